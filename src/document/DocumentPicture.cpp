#include "document/DocumentPicture.h"

#include "document/HV_ImageItem.h"
#include "engrave/EngravePipeline.h"
#include "platform/PhysicalMemory.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>
#include <QStandardPaths>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <limits>

namespace DocumentPicture {

qint64 decodedBytes(const QSize &size, int bitsPerPixel)
{
    if (size.isEmpty() || bitsPerPixel <= 0)
        return 0;
    // A picture in memory pads each row to 32 bits: a 1-bit picture one
    // pixel wide takes 4 bytes a row, not one bit. Sizes come from file
    // headers: up to 2^31 - 1 each way, 64 bits a pixel, so the row fits.
    const qint64 rowBytes = (qint64(size.width()) * bitsPerPixel + 31) / 32 * 4;
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    if (rowBytes > most / size.height())
        return most;
    return rowBytes * size.height();
}

bool isFormat(int format)
{
    return format >= int(QImage::Format_Invalid) && format < int(QImage::NImageFormats);
}

int depthOf(QImage::Format format)
{
    if (!isFormat(int(format)) || format == QImage::Format_Invalid)
        return 32;
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    return depth > 0 ? depth : 32;
}

bool fits(const QSize &size, QImage::Format format)
{
    return decodedBytes(size, depthOf(format)) <= maxDecodedBytes;
}

QImage::Format storedFormat(const QImage &image)
{
    if (image.isNull())
        return QImage::Format_Invalid;
    // The PNG writer picks colour type and bit depth from the format and the
    // colour table alone, and the reader its format from those: one pixel
    // of the same kind, stored and asked back, meets the very same rules.
    QImage probe(1, 1, image.format());
    if (probe.isNull())
        return QImage::Format_ARGB32;
    if (image.colorCount() > 0)
        probe.setColorTable(image.colorTable());
    probe.fill(0);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(probe))
            return QImage::Format_ARGB32;
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QImage::Format format = QImageReader(&buffer, "png").imageFormat();
    return format == QImage::Format_Invalid ? QImage::Format_ARGB32 : format;
}

bool fits(const QImage &image)
{
    return image.isNull() || fits(image.size(), storedFormat(image));
}

bool fits(const HV_ImageItem &item)
{
    return fits(item.initialImage) && fits(item.currentImage());
}

qint64 maxTotalDecodedBytes()
{
    if (QStandardPaths::isTestModeEnabled()) {
        bool given = false;
        const qint64 total = qEnvironmentVariable("INKVANE_TEST_PICTURE_TOTAL").toLongLong(&given);
        if (given && total > 0)
            return total;
    }
    constexpr qint64 most = qint64(4) << 30;
    const qint64 physical = Platform::physicalMemoryBytes();
    return physical > 0 ? std::min(most, physical / 2) : most;
}

namespace {

// The stored format hangs on the format alone where there is no colour
// table; asking the PNG writer costs an encoding each time.
QImage::Format heldFormat(const QImage &image)
{
    if (image.colorCount() > 0)
        return storedFormat(image);
    static QMutex mutex;
    static QHash<int, QImage::Format> known;
    const QMutexLocker lock(&mutex);
    const auto found = known.constFind(int(image.format()));
    if (found != known.cend())
        return *found;
    const QImage::Format format = storedFormat(image);
    known.insert(int(image.format()), format);
    return format;
}

} // namespace

qint64 heldBytes(const QImage &image)
{
    if (image.isNull())
        return 0;
    // The PNG writer stores the picture's text, and the reader keeps it.
    qint64 text = 0;
    const QStringList keys = image.textKeys();
    for (const QString &key : keys)
        text += key.toUtf8().size() + image.text(key).toUtf8().size();
    return decodedBytes(image.size(), depthOf(heldFormat(image))) + text;
}

qint64 engravingBytes(const QTransform &scene, const QSize &picture, int dpi)
{
    if (picture.isEmpty())
        return 0;
    const QPointF origin = scene.map(QPointF(0, 0));
    const QPointF across = scene.map(QPointF(picture.width(), 0)) - origin;
    const QPointF down = scene.map(QPointF(0, picture.height())) - origin;
    const QSizeF corner(std::hypot(across.x(), across.y()), std::hypot(down.x(), down.y()));
    const QSize dots = engraveRasterSize(corner, dpi);
    constexpr qint64 bytesPerDot = 3;
    return dots.isValid() ? bytesPerDot * dots.width() * dots.height() : 0;
}

QString itemName(const HV_ImageItem &item)
{
    if (!item.sourceName.trimmed().isEmpty())
        return item.sourceName;
    const QPointF corner = item.sceneBoundingRect().topLeft();
    return QCoreApplication::translate("DocumentPicture", "at %1, %2 mm")
        .arg(corner.x(), 0, 'f', 1)
        .arg(corner.y(), 0, 'f', 1);
}

QString tooManyText(const QString &fileName)
{
    return QCoreApplication::translate("DocumentPicture", "%1 holds more pictures than Inkvane can open at once.")
        .arg(fileName);
}

QString tooLargeText(const QString &fileName, const QSize &size)
{
    return QCoreApplication::translate("DocumentPicture", "%1 holds a picture too large to open (%2 \u00d7 %3 pixels).")
        .arg(fileName)
        .arg(size.width())
        .arg(size.height());
}

QString tooLargeToKeepText(const QSize &size)
{
    return QCoreApplication::translate("DocumentPicture",
                                       "This picture is too large for a document (%1 \u00d7 %2 pixels). Choose a "
                                       "lower resolution or a smaller size.")
        .arg(size.width())
        .arg(size.height());
}

} // namespace DocumentPicture
