/*
 * Finds the density recorded in a JPEG's header segments and pairs it with pixels decoded
 * elsewhere. jpegStoredDensity walks the segments from the start of the file: a usable JFIF
 * density ends the walk at once, while an EXIF one is held back until the headers end, because a
 * JFIF segment may still follow. Both segment readers get the payload after the length field and
 * check its size before they read from it.
 */
#include "platform/StoredJpeg.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <cstring>

namespace Platform {

namespace {

quint16 read16(const uchar *p, bool bigEndian)
{
    return bigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
}

quint32 read32(const uchar *p, bool bigEndian)
{
    return bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
}

constexpr double centimetresPerInch = 2.54;

// Leaves the outputs alone when it returns false. Units of 2 are per centimetre: 118 becomes 118 *
// 2.54 = 299.72 dots per inch.
bool jfifDensity(const uchar *p, int size, double &dpiX, double &dpiY)
{
    // "JFIF\0", version (2), units (1), X density (2), Y density (2)
    if (size < 12 || memcmp(p, "JFIF\0", 5) != 0)
        return false;
    const int units = p[7];
    if (units != 1 && units != 2)
        return false;
    const double scale = units == 2 ? centimetresPerInch : 1.0;
    dpiX = read16(p + 8, true) * scale;
    dpiY = read16(p + 10, true) * scale;
    return true;
}

bool exifDensity(const uchar *p, int size, double &dpiX, double &dpiY)
{
    if (size < 14 || memcmp(p, "Exif\0\0", 6) != 0)
        return false;
    // Offsets inside EXIF count from this TIFF header, not from the payload, so every bound below
    // is checked against `length`.
    const uchar *tiff = p + 6;
    const qint64 length = size - 6;
    bool bigEndian;
    if (tiff[0] == 'M' && tiff[1] == 'M')
        bigEndian = true;
    else if (tiff[0] == 'I' && tiff[1] == 'I')
        bigEndian = false;
    else
        return false;
    if (read16(tiff + 2, bigEndian) != 42)
        return false;
    // Held in 64 bits, so that adding to an offset near the 32-bit maximum cannot wrap past the
    // check.
    const qint64 directory = read32(tiff + 4, bigEndian);
    if (directory + 2 > length)
        return false;
    const int count = read16(tiff + directory, bigEndian);
    double resolution[2] = {0.0, 0.0};
    bool found[2] = {false, false};
    int unit = 2; // inches, when the file does not say
    for (int i = 0; i < count; ++i) {
        // The entries follow a two-byte count and take 12 bytes each: with the directory at 8,
        // entry 1 starts at 8 + 2 + 12 = 22.
        const qint64 entry = directory + 2 + qint64(i) * 12;
        if (entry + 12 > length)
            break;
        const uchar *e = tiff + entry;
        const int tag = read16(e, bigEndian);
        const int type = read16(e + 2, bigEndian);
        const quint32 values = read32(e + 4, bigEndian);
        // Tags 282 and 283 are XResolution and YResolution. Type 5 is a rational, eight bytes
        // long, so the entry holds an offset to it and not the value.
        if ((tag == 282 || tag == 283) && type == 5 && values == 1) {
            const qint64 offset = read32(e + 8, bigEndian);
            if (offset + 8 > length)
                continue;
            const quint32 numerator = read32(tiff + offset, bigEndian);
            const quint32 denominator = read32(tiff + offset + 4, bigEndian);
            if (denominator == 0)
                continue;
            // The tag less 282 gives index 0 for X and 1 for Y; 300 over 1 is stored as 300.
            resolution[tag - 282] = double(numerator) / double(denominator);
            found[tag - 282] = true;
        } else if (tag == 296 && type == 3 && values == 1) {
            // A 16-bit value fits in the entry itself, in the first two bytes of the value field.
            unit = read16(e + 8, bigEndian);
        }
    }
    // One of the two is enough; the other is then reported as 0.
    if (!found[0] && !found[1])
        return false;
    if (unit != 2 && unit != 3)
        return false; // no absolute unit
    const double scale = unit == 3 ? centimetresPerInch : 1.0;
    dpiX = resolution[0] * scale;
    dpiY = resolution[1] * scale;
    return true;
}

} // namespace

// Writes dpiX and dpiY only when it returns true, so the caller's values survive a failure.
bool jpegStoredDensity(const QByteArray &data, double &dpiX, double &dpiY)
{
    const uchar *bytes = reinterpret_cast<const uchar *>(data.constData());
    const qint64 size = data.size();
    if (size < 4 || bytes[0] != 0xff || bytes[1] != 0xd8)
        return false;
    bool haveExif = false;
    double exifX = 0.0;
    double exifY = 0.0;
    qint64 pos = 2;
    while (pos + 4 <= size) {
        if (bytes[pos] != 0xff)
            break; // not a marker: the headers are over or damaged
        const uchar marker = bytes[pos + 1];
        if (marker == 0xff) {
            // Moves by one byte, so the 0xff just seen as the marker's code is tried as the start
            // of the marker.
            ++pos; // fill byte
            continue;
        }
        if (marker == 0xda || marker == 0xd9)
            break; // image data follows: no more headers
        // These markers stand alone, with no length field to read.
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            pos += 2;
            continue;
        }
        const int length = read16(bytes + pos + 2, true);
        // The length counts its own two bytes, so less than 2 is damage; a segment running past
        // the data ends the walk too.
        if (length < 2 || pos + 2 + length > size)
            break;
        const uchar *payload = bytes + pos + 4;
        const int payloadSize = length - 2;
        if (marker == 0xe0 && jfifDensity(payload, payloadSize, dpiX, dpiY))
            return true;
        // An APP1 segment may hold something other than EXIF; the search goes on until one yields
        // a density.
        if (marker == 0xe1 && !haveExif)
            haveExif = exifDensity(payload, payloadSize, exifX, exifY);
        // The two bytes are the marker, which the length leaves out: from position 2, a length of
        // 16 leads to 20.
        pos += 2 + length;
    }
    if (!haveExif)
        return false;
    dpiX = exifX;
    dpiY = exifY;
    return true;
}

StoredJpeg storedJpegOf(QImage decoded, const QByteArray &data)
{
    StoredJpeg result;
    QImage pixels = std::move(decoded);
    if (pixels.isNull() || pixels.width() <= 0 || pixels.height() <= 0)
        return result;
    pixels = std::move(pixels).convertToFormat(QImage::Format_RGB32);
    if (pixels.isNull())
        return result;
    // The decoder's own reading of the density is not ours: start from the
    // default and let the caller apply what the file records.
    const QImage fresh(1, 1, QImage::Format_RGB32);
    pixels.setDotsPerMeterX(fresh.dotsPerMeterX());
    pixels.setDotsPerMeterY(fresh.dotsPerMeterY());
    result.pixels = std::move(pixels);
    // The result can be ignored: without a density both fields keep their 0.
    jpegStoredDensity(data, result.dpiX, result.dpiY);
    return result;
}

} // namespace Platform
