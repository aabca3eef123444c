#include "io/BoundedPicture.h"

#include "document/DocumentPicture.h"
#include "io/PictureSize.h"

#include <QCoreApplication>
#include <QImageReader>

BoundedPicture BoundedPicture::read(QImageReader &reader, qint64 room)
{
    if (room < 0 || room > DocumentPicture::maxDecodedBytes)
        room = DocumentPicture::maxDecodedBytes;
    BoundedPicture result;
    // Asked first: once a reader has failed to read its header it names no
    // format at all.
    const QByteArray format = reader.format();
    if (!reader.canRead()) {
        // Nothing is decoded, but only reading tells the reader's reason.
        reader.read();
        result.errorString = reader.errorString();
        return result;
    }
    const PictureSize::Told told = PictureSize::beforeDecoding(reader);
    if (told.unreadable) {
        result.errorString = unreadableText();
        return result;
    }
    // A picture of one of the plain formats whose headers tell no size is
    // damaged there, and its reader fails on those very headers: decoding
    // costs nothing and gives the reader's own words for the damage.
    if (!told.known() && !PictureSize::decodesOnePicture(format)) {
        result.outcome = SizeUnknown;
        return result;
    }
    if (told.known() && told.bytes() > room) {
        result.outcome = TooLarge;
        result.size = told.size;
        return result;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        result.errorString = reader.errorString();
        return result;
    }
    if (!DocumentPicture::fits(image) || DocumentPicture::decodedBytes(image.size(), image.depth()) > room) {
        result.outcome = TooLarge;
        result.size = image.size();
        return result;
    }
    result.outcome = Read;
    result.image = std::move(image);
    return result;
}

QString BoundedPicture::unreadableText()
{
    // In the image reader's own words for data it cannot decode.
    return QCoreApplication::translate("QImageReader", "Unable to read image data");
}

QString BoundedPicture::refusalText(const QString &fileName) const
{
    if (outcome == TooLarge)
        return DocumentPicture::tooLargeText(fileName, size);
    if (outcome == SizeUnknown)
        return sizeUnknownText(fileName);
    if (outcome == NoReader)
        return errorString;
    return QString();
}

QString BoundedPicture::sizeUnknownText(const QString &fileName)
{
    return QCoreApplication::translate("BoundedPicture",
                                       "%1 holds a picture whose size cannot be told before it is read, so it "
                                       "was not opened. Save the picture as PNG or JPEG first.")
        .arg(fileName);
}
