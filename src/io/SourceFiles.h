#pragma once

#include "io/PictureDecoder.h"
#include "io/PictureReaderProtocol.h"
#include "platform/UniqueDescriptor.h"

#include <vector>

// The files the picture reader's decoding of a source opens, found and
// opened here, in the program, to be handed to the reader by descriptor:
// the file a source names (or the one Qt's image reader falls back to, the
// name with a picture suffix), and where that or the source's bytes are an
// SVG document, every file its image elements link, as Qt's renderer
// resolves them, through the SVG documents they link in turn. Only plain
// files of the user's are opened, looked at before (a pipe or a device
// would hold the reader, and opening a device is an act of its own), never
// a view the kernel gives of a process or of the system (here they would be
// this program's own memory and environment), and only for reading.
namespace SourceFiles {

struct Opened
{
    PictureReaderProtocol::HandedFile file;
    Platform::UniqueDescriptor descriptor;
};

// At most PictureReaderProtocol::mostHandedFiles, each file once however
// often it is linked.
std::vector<Opened> of(const PictureDecoder::Source &source);

// Whether the first bytes are those Qt's SVG reader takes for a document.
bool looksLikeSvg(const QByteArray &head);

} // namespace SourceFiles
