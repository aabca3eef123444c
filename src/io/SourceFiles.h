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

// A file an SVG page links is handed only where it is a picture (PNG, JPEG,
// GIF, BMP, TIFF, WebP, ICO, ICNS, PNM and XPM by their signatures; TGA by
// its header, XBM by its defines and WBMP by a header whose size fits the
// file, each also by its suffix) or a page itself, and never from below a
// hidden folder of the home folder; any other link is drawn as a picture
// that is missing. Names and suffixes are those of the file opened, every
// link followed. The source's own file is handed whatever it is: the user
// or the program chose it.
//
// At most PictureReaderProtocol::mostHandedFiles, each file once however
// often it is linked.
std::vector<Opened> of(const PictureDecoder::Source &source);

// Whether the first bytes are those Qt's SVG reader takes for a document.
bool looksLikeSvg(const QByteArray &head);
// Whether they are a page's (compressed or not): Qt's SVG reader takes
// them for a document, and its first element, past the declaration,
// comments, processing instructions and DOCTYPE, is svg.
bool isSvgPage(const QByteArray &head);

// Whether a file of `fileSize` bytes with these first bytes (up to 4096),
// opened at `path`, is a picture, by the rules above.
bool isPicture(const QByteArray &head, const QString &path, qint64 fileSize);
// Whether it is one a page may link: a picture, or a page.
bool isPictureOrPage(const QByteArray &head, const QString &path, qint64 fileSize);

// Whether the picture a page links at `path` may be handed to the reader:
// a plain file outside the hidden folders of the home folder whose first
// bytes tell a picture or a page. For the roads that follow a page's
// links themselves and ask the reader for each linked file by its name.
bool mayHandLinked(const QString &path);

} // namespace SourceFiles
