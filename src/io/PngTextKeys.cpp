/*
 * Cleans a picture's text keys for the PNG writer, a key counting as writable when cleaning leaves
 * it unchanged. Otherwise the result borrows the given picture's pixels, which must outlive it.
 */
#include "io/PngTextKeys.h"

#include <QColorSpace>
#include <QStringList>

namespace {

// The writer's keyword length, and what a keyword may hold besides spaces.
constexpr int maxKeywordLength = 79;

bool keywordHolds(QChar c)
{
    const ushort u = c.unicode();
    // Space (0x20) and no-break space (0xA0) both fail, so they act as separators.
    return (u > 0x20 && u < 0x7f) || u > 0xa0;
}

} // namespace

QString writablePngTextKey(const QString &key)
{
    QString out;
    out.reserve(qMin(key.size(), maxKeywordLength));
    // A pending separator, written only before a later kept character: two spaces, "a", DEL,
    // space, "b", space gives "a b".
    bool space = false;
    for (const QChar c : key.leftRef(maxKeywordLength)) {
        if (keywordHolds(c)) {
            if (space && !out.isEmpty())
                out += QLatin1Char(' ');
            out += c;
            space = false;
        } else {
            space = true;
        }
    }
    return out;
}

QImage withWritablePngText(const QImage &picture)
{
    const QStringList keys = picture.textKeys();
    bool writable = true;
    for (const QString &key : keys)
        writable = writable && writablePngTextKey(key) == key;
    if (writable)
        return picture;

    // A header of its own over the picture's pixels: a photo's rows are not
    // copied to drop a key. The writer only reads them.
    QImage cleaned(const_cast<uchar *>(picture.constBits()), picture.width(), picture.height(),
                   picture.bytesPerLine(), picture.format());
    // The image was built over writable memory; over read-only data these setters would detach and
    // copy the pixels.
    cleaned.setColorTable(picture.colorTable());
    cleaned.setDotsPerMeterX(picture.dotsPerMeterX());
    cleaned.setDotsPerMeterY(picture.dotsPerMeterY());
    cleaned.setOffset(picture.offset());
    cleaned.setColorSpace(picture.colorSpace());
    cleaned.setDevicePixelRatio(picture.devicePixelRatio());
    QStringList cleanedKeys;
    for (const QString &key : keys) {
        if (writablePngTextKey(key) == key) {
            cleaned.setText(key, picture.text(key));
            cleanedKeys.append(key);
        }
    }
    // Runs second so unchanged keys claim their names first; of several keys cleaned alike, the
    // first wins.
    for (const QString &key : keys) {
        const QString writableKey = writablePngTextKey(key);
        if (writableKey != key && !writableKey.isEmpty() && !cleanedKeys.contains(writableKey)) {
            cleaned.setText(writableKey, picture.text(key));
            cleanedKeys.append(writableKey);
        }
    }
    return cleaned;
}
