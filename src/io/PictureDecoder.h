#pragma once

#include "io/PictureSize.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QImageReader;

// One picture from outside, decoded with Qt's image readers and plugins in
// two steps: what its reader tells before decoding, and then, once the one
// who asked has judged that, its pixels. This runs in the picture reader
// program, where a decoder that crashes or holds too much ends that process
// alone, never in the program itself.
class PictureDecoder
{
public:
    struct Source
    {
        QString path;      // a file, opened as QImageReader opens a name (in the
                           // reader, from the descriptor the program handed over)
        QByteArray bytes;  // or the picture itself, when no path is given
        // For a page given by its bytes: the folder it came from, which its
        // relative links are taken against (empty: the working folder).
        QString folder;
        QByteArray format; // the reader to use; empty: by name and content
        bool contentDecidesFormat = false;
        bool autoTransform = false;
        // Drawn on white, for readers that draw (a page of SVG).
        bool onWhite = false;
        // The format the picture is handed over in; invalid: as decoded.
        qint32 handedFormat = QImage::Format_Invalid;
    };

    struct Header
    {
        bool canRead = false;
        QByteArray format;
        // When it cannot be read: the reader's own words.
        QString errorString;
        PictureSize::Told told;
        // For a drawing (an SVG page): what the pictures it places take,
        // which its reader decodes before it draws anything, and even to
        // tell its page's size. Nothing known where the search could not
        // tell; an empty size for other pictures.
        PictureSize::Told placed;
    };

    // Memory for a picture of this size and format (laid out as QImage lays
    // it out), or a null picture when none is to be had there.
    using Allocator = std::function<QImage(const QSize &, QImage::Format)>;

    PictureDecoder();
    ~PictureDecoder();
    PictureDecoder(const PictureDecoder &) = delete;
    PictureDecoder &operator=(const PictureDecoder &) = delete;

    // Opens the source and asks its reader what it holds; nothing is
    // decoded but what telling the size needs.
    Header open(const Source &source);
    // Decodes the opened picture, straight into memory from `allocate` when
    // it decodes at the size and in the format it told, and closes it.
    // `scaledSize`, when valid, is the size to decode to. Null, with the
    // reader's words in `error`, when it cannot be decoded.
    QImage read(const QSize &scaledSize, const Allocator &allocate, QString *error);
    // The picture last read came from data that ends before its last row (a
    // JPEG cut short): the decoder filled the rest with grey.
    bool endedEarly() const { return m_endedEarly; }

private:
    QByteArray m_bytes;
    QBuffer m_buffer;
    std::unique_ptr<QImageReader> m_reader;
    Header m_header;
    QImage::Format m_handedFormat = QImage::Format_Invalid;
    bool m_endedEarly = false;
};
