#pragma once

#include "io/HandedFiles.h"
#include "io/PictureDecoder.h"
#include "io/PictureReaderProtocol.h"
#include "platform/SharedMapping.h"

#include <QByteArray>

// The picture reader's side of its protocol: answers the program's requests
// one after another. The picture's bytes are read from the memory file the
// program handed over, its files from the descriptors beside them, and the
// decoded picture is written into the memory file the program handed over
// with the request to decode, sealed then: the reader makes none of its own.
class PictureReaderService
{
public:
    struct Answer
    {
        QByteArray payload;
    };

    PictureReaderService() = default;
    PictureReaderService(const PictureReaderService &) = delete;
    PictureReaderService &operator=(const PictureReaderService &) = delete;

    // Set, from any thread, when an allocation was refused: the watch is
    // cleared before each decode and read after it.
    void setMemoryWatch(bool *refused) { m_memoryRefused = refused; }

    // False when the request is none of the protocol's: the reader ends.
    bool answer(PictureReaderProtocol::Message request, Answer *answer);

private:
    // The request's source, its bytes mapped and its files handed; false
    // when what came with it is not what it says.
    bool takeSource(PictureReaderProtocol::SourceRequest &request, PictureReaderProtocol::Message &message,
                    Platform::SharedMapping *bytes);
    QByteArray format(const PictureDecoder::Source &source);
    // Decodes into `handed`, the memory file the program made for the picture.
    Answer read(const QSize &scaledSize, Platform::UniqueDescriptor handed);

    PictureDecoder m_decoder;
    HandedFiles m_files;
    // The bytes of the picture last opened, which the decoder reads in place.
    Platform::SharedMapping m_bytes;
    bool *m_memoryRefused = nullptr;
};
