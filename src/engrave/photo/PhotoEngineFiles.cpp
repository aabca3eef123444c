// Picture files of the photo preparation, and the two picture forms built
// from them: the export form and the resampled photo.
#include "engrave/photo/PhotoEngine.h"

#include "document/DocumentPicture.h"
#include "engrave/photo/PhotoProfile.h"
#include "io/BoundedPicture.h"
#include "io/PictureReader.h"
#include "platform/StoredJpeg.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QSize>
#include <QTransform>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace PhotoEngine {

namespace {

quint16 read16(const uchar *p, bool bigEndian)
{
    return bigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
}

quint32 read32(const uchar *p, bool bigEndian)
{
    return bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
}

void write32(uchar *p, quint32 value, bool bigEndian)
{
    if (bigEndian)
        qToBigEndian(value, p);
    else
        qToLittleEndian(value, p);
}

// 11806 dots per metre are 299.87 dots per inch; the writer would store 300.
constexpr int fractionalTiffDotsPerMetre = 11806;
constexpr quint32 fractionalTiffNumerator = 299872;
constexpr quint32 fractionalTiffDenominator = 1000;

bool validJpegDpi(double dpi)
{
    return std::isfinite(dpi) && dpi > 0.0 && dpi <= 9600.0;
}

QImage withStoredDensity(Platform::StoredJpeg jpeg)
{
    if (jpeg.pixels.isNull())
        return QImage();
    // Resolutions are single precision where they come from; out-of-range
    // ones keep the default.
    const double dpiX = float(jpeg.dpiX);
    const double dpiY = float(jpeg.dpiY);
    if (validJpegDpi(dpiX))
        jpeg.pixels.setDotsPerMeterX(qRound(dpiX / 0.0254));
    if (validJpegDpi(dpiY))
        jpeg.pixels.setDotsPerMeterY(qRound(dpiY / 0.0254));
    return jpeg.pixels;
}

} // namespace

QImage loadImage(const QString &path, QString &error)
{
    // Whatever road decodes it, a picture is measured first: a file of a few
    // kilobytes can ask for gigabytes. The picture reader decodes it.
    const QString name = QFileInfo(path).fileName();
    PictureReader pictures;
    PictureReader::Source source;
    source.path = path;
    source.autoTransform = true;
    const PictureReader::Opened opened = pictures.open(source);
    if (opened.status == PictureReader::Status::NotStarted) {
        error = opened.failure;
        return QImage();
    }
    QFile file(path);
    if (opened.status == PictureReader::Status::Done && opened.header.format == "jpeg"
        && file.open(QIODevice::ReadOnly)) {
        // This road makes every JPEG opaque RGB32, a grey one at four times
        // its decoded size: that picture is the one held, and the one bounded.
        const QSize size = opened.header.told.size;
        if (size.isValid() && !DocumentPicture::fits(size, QImage::Format_RGB32)) {
            error = DocumentPicture::tooLargeText(name, size);
            return QImage();
        }
        // A JPEG as its data stores it, orientation not applied; the same
        // bytes give its pixels and its density.
        const QByteArray data = file.readAll();
        file.close();
        PictureReader::Source stored;
        stored.bytes = data;
        stored.format = "jpeg";
        BoundedPicture read = pictures.readBounded(stored);
        if (read.outcome == BoundedPicture::Read) {
            QImage picture = withStoredDensity(Platform::storedJpegOf(std::move(read.image), data));
            if (!picture.isNull())
                return picture;
        } else if (read.outcome != BoundedPicture::Unreadable) {
            error = read.refusalText(name);
            return QImage();
        }
    }
    BoundedPicture read = pictures.readBounded(source);
    if (read.outcome != BoundedPicture::Read)
        error = read.outcome == BoundedPicture::Unreadable ? read.errorString : read.refusalText(name);
    return std::move(read.image);
}

bool patchTiffResolution(QByteArray &tiff)
{
    const qint64 size = tiff.size();
    if (size < 8)
        return false;
    uchar *data = reinterpret_cast<uchar *>(tiff.data());
    bool bigEndian;
    if (data[0] == 'I' && data[1] == 'I')
        bigEndian = false;
    else if (data[0] == 'M' && data[1] == 'M')
        bigEndian = true;
    else
        return false;
    if (read16(data + 2, bigEndian) != 42)
        return false;
    const qint64 directory = read32(data + 4, bigEndian);
    if (directory + 2 > size)
        return false;
    const quint32 count = read16(data + directory, bigEndian);
    if (count == 0 || directory + 14 > size)
        return false;
    int patched = 0;
    for (quint32 i = 0; i < count; ++i) {
        const qint64 entry = directory + 2 + qint64(i) * 12;
        if (entry + 12 > size)
            break;
        const uchar *e = data + entry;
        const quint32 tag = read16(e, bigEndian);
        if ((tag != 282 && tag != 283) || read16(e + 2, bigEndian) != 5 || read32(e + 4, bigEndian) != 1)
            continue;
        const qint64 offset = read32(e + 8, bigEndian);
        if (offset + 8 > size)
            continue;
        write32(data + offset, fractionalTiffNumerator, bigEndian);
        write32(data + offset + 4, fractionalTiffDenominator, bigEndian);
        ++patched;
    }
    return patched == 2;
}

bool saveImage(const QImage &image, const QString &path, QString &error)
{
    QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (format == "tif")
        format = "tiff";
    if (format != "bmp" && format != "png" && format != "tiff") {
        error = QStringLiteral("Use a .bmp, .png, .tif, or .tiff filename.");
        return false;
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    const bool patch = format == "tiff" && image.dotsPerMeterX() == fractionalTiffDotsPerMetre
        && image.dotsPerMeterY() == fractionalTiffDotsPerMetre;

    // Encoded in memory first: a save file takes a short write silently, so
    // only a write whose length is checked may reach it.
    QByteArray encoded;
    {
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        if (!writer.write(image)) {
            error = writer.errorString();
            file.cancelWriting();
            return false;
        }
    }
    if (patch && !patchTiffResolution(encoded)) {
        error = QStringLiteral("Could not preserve fractional TIFF resolution.");
        file.cancelWriting();
        return false;
    }
    // A short write may sit in the buffer until flushed.
    if (file.write(encoded) != encoded.size() || !file.flush()) {
        error = patch ? QStringLiteral("Could not preserve fractional TIFF resolution.") : file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

QImage exportImage(const QImage &output, const PhotoProfile &profile)
{
    if (!profile.photoGravExport || output.isNull())
        return output;
    QImage exported = output;
    const bool oneBit = exported.format() == QImage::Format_Mono || exported.format() == QImage::Format_MonoLSB;
    if (oneBit && profile.mirrorHorizontal && exported.width() % 8 == 0) {
        // One byte to the left; the vacated byte is left unburnt (all bits
        // set, palette entry 1, white), so the mirrored edge gains no band.
        const int bytes = exported.width() / 8;
        for (int y = 0; y < exported.height(); ++y) {
            uchar *row = exported.scanLine(y);
            std::memmove(row, row + 1, size_t(bytes - 1));
            row[bytes - 1] = 0xff;
        }
    }
    if (profile.dpi == 300) {
        exported.setDotsPerMeterX(fractionalTiffDotsPerMetre);
        exported.setDotsPerMeterY(fractionalTiffDotsPerMetre);
    }
    return exported;
}

QImage resampleImage(const QImage &source, const QSize &targetSize, const QTransform &mapping, double m11,
                     double m12, double m21, double m22, bool axisAligned)
{
    if (axisAligned) {
        const int a = qRound(m11);
        const int b = qRound(m12);
        const int c = qRound(m21);
        const int d = qRound(m22);
        const QSize intermediate = b == 0 ? targetSize : targetSize.transposed();
        QImage scaled = source.size() == intermediate
            ? source
            : source.scaled(intermediate, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (a == 1 && b == 0 && c == 0 && d == 1)
            return scaled;
        return scaled.transformed(QTransform(a, b, c, d, 0, 0), Qt::FastTransformation);
    }

    QImage canvas(targetSize, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return canvas;
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(mapping * QTransform::fromScale(targetSize.width(), targetSize.height()));
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(source.size())), source);
    painter.end();
    return canvas;
}

} // namespace PhotoEngine
