#include "io/PictureStructure.h"

#include <QIODevice>

#include <cstring>

namespace PictureStructure {

namespace {

quint16 littleEndian16(const QByteArray &bytes, int at)
{
    return quint16(uchar(bytes.at(at)) | (uchar(bytes.at(at + 1)) << 8));
}

bool isPixelDepth(int bits)
{
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// The device's bytes one at a time, read in blocks.
class ByteStream
{
public:
    explicit ByteStream(QIODevice &device)
        : m_device(device)
    {
    }

    // The next byte, or -1 at the end.
    int next()
    {
        if (m_at == m_block.size()) {
            m_block = m_device.read(blockBytes);
            m_at = 0;
            if (m_block.isEmpty())
                return -1;
        }
        return uchar(m_block.at(m_at++));
    }

    // The first byte that is not 0xFF: a marker's code after its fill
    // bytes. -1 at the end.
    int nextPastFill()
    {
        int byte = next();
        while (byte == 0xFF)
            byte = next();
        return byte;
    }

    // False when the end came first.
    bool skip(qint64 count)
    {
        for (; count > 0; --count) {
            if (next() < 0)
                return false;
        }
        return true;
    }

    // Reads up to and with the next byte of this value; false at the end.
    bool passNext(uchar value)
    {
        for (;;) {
            const char *from = m_block.constData() + m_at;
            const void *found = std::memchr(from, value, size_t(m_block.size() - m_at));
            if (found) {
                m_at += int(static_cast<const char *>(found) - from) + 1;
                return true;
            }
            m_block = m_device.read(blockBytes);
            m_at = 0;
            if (m_block.isEmpty())
                return false;
        }
    }

private:
    static constexpr qint64 blockBytes = 65536;
    QIODevice &m_device;
    QByteArray m_block;
    int m_at = 0;
};

} // namespace

TgaKind tgaKind(const QByteArray &firstBytes)
{
    if (firstBytes.size() < 18)
        return TgaKind::None;
    const int mapType = uchar(firstBytes.at(1));
    const int imageType = uchar(firstBytes.at(2));
    const int mapEntryBits = uchar(firstBytes.at(7));
    const int pixelBits = uchar(firstBytes.at(16));
    const bool mapped = imageType == 1 || imageType == 9;
    if (mapType > 1 || (mapped && mapType != 1) || littleEndian16(firstBytes, 12) == 0
        || littleEndian16(firstBytes, 14) == 0 || !isPixelDepth(pixelBits)
        || (mapType == 1 && (littleEndian16(firstBytes, 5) == 0 || !isPixelDepth(mapEntryBits))))
        return TgaKind::None;
    switch (imageType) {
    case 2: return TgaKind::TrueColour;
    case 3: return TgaKind::Grey;
    case 1:
    case 9:
    case 10:
    case 11: return TgaKind::CompressedOrColourMapped;
    default: return TgaKind::None;
    }
}

bool endsWithTgaFooter(const QByteArray &lastBytes)
{
    return lastBytes.endsWith(QByteArray("TRUEVISION-XFILE.\0", 18)) && lastBytes.size() >= tgaFooterBytes;
}

bool jpegEndsEarly(QIODevice &device)
{
    if (!device.isReadable() || !device.seek(0))
        return false;
    ByteStream bytes(device);
    if (bytes.next() != 0xFF || bytes.next() != 0xD8)
        return false;
    bool imageDataBegun = false;
    for (;;) {
        int code = -1;
        if (imageDataBegun) {
            // Entropy-coded data (or, between the scans of a progressive
            // file, nothing) runs to the next 0xFF that is neither a stuffed
            // zero nor a restart marker.
            for (;;) {
                if (!bytes.passNext(0xFF))
                    return true;
                code = bytes.nextPastFill();
                if (code < 0)
                    return true;
                if (code != 0x00 && !(code >= 0xD0 && code <= 0xD7))
                    break;
            }
        } else {
            // Segments follow each other marker to marker; anything else
            // here is damage a decoder reports itself.
            if (bytes.next() != 0xFF)
                return false;
            code = bytes.nextPastFill();
            if (code < 0)
                return false;
        }
        if (code == 0xD9)
            return false; // the end of the image
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            continue; // markers without a length
        const int high = bytes.next();
        const int low = high < 0 ? -1 : bytes.next();
        if (low < 0 || !bytes.skip(((high << 8) | low) - 2))
            return imageDataBegun;
        if (code == 0xDA)
            imageDataBegun = true;
    }
}

} // namespace PictureStructure
