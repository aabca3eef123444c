#include "io/PictureDecoder.h"

#include "document/DocumentPicture.h"
#include "io/BoundedPicture.h"
#include "io/PictureStructure.h"

#include <QImageReader>

PictureDecoder::PictureDecoder() = default;
PictureDecoder::~PictureDecoder() = default;

PictureDecoder::Header PictureDecoder::open(const Source &source)
{
    m_reader.reset();
    m_buffer.close();
    m_bytes.clear();
    m_header = Header();
    m_handedFormat = QImage::Format_Invalid;
    m_endedEarly = false;
    if (source.path.isEmpty()) {
        m_bytes = source.bytes;
        m_buffer.setBuffer(&m_bytes);
        m_buffer.open(QIODevice::ReadOnly);
        m_reader = std::make_unique<QImageReader>(&m_buffer, source.format);
    } else {
        m_reader = std::make_unique<QImageReader>(source.path, source.format);
    }
    m_reader->setDecideFormatFromContent(source.contentDecidesFormat);
    m_reader->setAutoTransform(source.autoTransform);
    if (source.onWhite)
        m_reader->setBackgroundColor(Qt::white);
    m_handedFormat = DocumentPicture::isFormat(source.handedFormat)
        ? QImage::Format(source.handedFormat)
        : QImage::Format_Invalid;
    // Asked first: once a reader has failed to read its header it names no
    // format at all.
    m_header.format = m_reader->format();
    if (!m_reader->canRead()) {
        // Nothing is decoded, but only reading tells the reader's reason.
        m_reader->read();
        m_header.errorString = m_reader->errorString();
        m_reader.reset();
        return m_header;
    }
    m_header.canRead = true;
    m_header.told = PictureSize::beforeDecoding(*m_reader, &m_header.placed);
    if (m_header.told.unreadable)
        m_header.errorString = BoundedPicture::unreadableText();
    return m_header;
}

QImage PictureDecoder::read(const QSize &scaledSize, const Allocator &allocate, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return QImage();
    };
    if (!m_reader || !m_header.canRead)
        return fail(BoundedPicture::unreadableText());
    if (m_header.told.unreadable) {
        m_reader.reset();
        return fail(m_header.errorString);
    }
    QImage image;
    if (scaledSize.isValid()) {
        m_reader->setScaledSize(scaledSize);
    } else if (allocate && m_header.told.known()) {
        // Decoders that find a picture of the very size and format they
        // decode to fill it in place: the picture is written once, where it
        // is handed over. Asked again here: the reader keeps its answer.
        const int format = PictureSize::formatValueOf(*m_reader);
        if (format != QImage::Format_Invalid && DocumentPicture::isFormat(format)
            && m_reader->size() == m_header.told.size)
            image = allocate(m_header.told.size, QImage::Format(format));
    }
    const bool read = m_reader->read(&image);
    const QString why = m_reader->errorString();
    // The JPEG decoder takes a file cut short for one that ends there, and
    // fills the rows it lacks with grey without a word.
    if (read && !image.isNull() && (m_header.format == "jpeg" || m_header.format == "jpg")
        && m_reader->device())
        m_endedEarly = PictureStructure::jpegEndsEarly(*m_reader->device());
    m_reader.reset();
    if (!read || image.isNull())
        return fail(why.isEmpty() ? BoundedPicture::unreadableText() : why);
    if (m_handedFormat != QImage::Format_Invalid && image.format() != m_handedFormat)
        image = std::move(image).convertToFormat(m_handedFormat);
    return image;
}
