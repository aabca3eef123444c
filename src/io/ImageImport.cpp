/*
 * Reads a raster file into one image with a resolution, from which its physical size follows. The
 * import turns away empty files and pictures too large for the remaining room, has the picture
 * reader decode the rest, and turns the outcome into a cancelled flag, an error or an image. The
 * resolution is the user's, the file's, or a guess from the pixel count. The file's header is
 * examined apart from the decoded image, because a QImage carries a resolution even when its file
 * gave none.
 */
#include "io/ImageImport.h"

#include "document/DocumentPicture.h"
#include "io/ArtworkImportText.h"
#include "io/BoundedPicture.h"
#include "io/ImportRequest.h"
#include "io/ImportResult.h"
#include "io/PictureReader.h"
#include "io/PictureSize.h"
#include "io/PictureStructure.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QtEndian>

#include <algorithm>

namespace {

// Limits the search for a resolution to the first 256 KiB; one stated further in counts as not
// stated.
constexpr qint64 kHeaderBytes = 262144;
constexpr int kUntrustedDotsPerMetre = 2835; // 72 DPI, what many programs write by default
constexpr double kMinDpi = 1;
constexpr double kMaxDpi = 9600;

using ArtworkImportText::tr;

// True for formats whose decoded resolution is not to be believed, whatever the image says.
bool formatHasNoResolution(const QByteArray &format)
{
    static const QSet<QByteArray> formats = {"gif", "pbm", "pgm", "ppm", "xbm",  "xpm",
                                             "ico", "cur", "tga", "wbmp", "webp", "icns"};
    return formats.contains(format.toLower());
}

// The caller must make sure that four bytes exist from this position on.
quint32 bigEndian32(const QByteArray &bytes, qint64 at)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(bytes.constData() + at));
}

// Chunk lengths come from the file: offsets are 64-bit so that a length
// near 4 GiB cannot wrap the walk back into the bytes already seen.
bool pngStatesResolution(const QByteArray &bytes)
{
    const qint64 length = bytes.size();
    if (length <= 15)
        return false;
    // Skips the 8-byte PNG signature. The loop condition then guarantees the 8 bytes of a chunk's
    // length and type before they are read.
    qint64 offset = 8;
    while (offset + 7 < length) {
        const qint64 dataLength = bigEndian32(bytes, offset);
        const QByteArray type = bytes.mid(int(offset + 4), 4);
        // The data starts 8 bytes into the chunk with two 4-byte densities, so the unit byte is at
        // offset + 16. Unit 1 means per metre; 0 gives only the pixels' aspect ratio, which is no
        // resolution.
        if (type == "pHYs")
            return offset + 16 < length && bytes.at(int(offset + 16)) == 1;
        // The PNG standard puts pHYs before the image data, so there is nothing left to look for.
        if (type == "IDAT" || type == "IEND")
            return false;
        // The 12 covers length, type and checksum: the 13-byte IHDR at 8 leads to 33. Even an
        // empty chunk moves the walk forward, so it ends.
        offset += dataLength + 12;
    }
    return false;
}

bool jpegStatesResolution(const QByteArray &bytes)
{
    // The length is given so that the zero byte belongs to the pattern. From the match, 5 bytes of
    // name and 2 of version put the unit at i + 7 and the horizontal density at i + 8.
    const int i = bytes.indexOf(QByteArray("JFIF\0", 5));
    if (i < 0 || i + 11 >= bytes.size())
        return false;
    const char units = bytes.at(i + 7);
    const quint16 density = qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(bytes.constData() + i + 8));
    // Units 1 and 2 are dots per inch and per centimetre; 0 marks a bare aspect ratio.
    return (units == 1 || units == 2) && density != 0;
}

// Looks at the horizontal pixels per metre, a signed number at bytes 38 to 41. The caller must
// have checked the length first.
bool bmpStatesResolution(const QByteArray &bytes)
{
    return qFromLittleEndian<qint32>(reinterpret_cast<const uchar *>(bytes.constData() + 38)) > 0;
}

bool fileStatesResolution(const QImage &image, const QString &path, PictureReader *pictures)
{
    if (path.isEmpty()) {
        // Without a file to examine, a resolution counts as stated only if it differs from what Qt
        // gives a newly made image.
        const QImage fresh(1, 1, QImage::Format_ARGB32);
        return image.dotsPerMeterX() != fresh.dotsPerMeterX() || image.dotsPerMeterY() != fresh.dotsPerMeterY();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.read(kHeaderBytes);
    file.close();
    if (bytes.startsWith("\x89PNG"))
        return pngStatesResolution(bytes);
    if (bytes.startsWith("\xff\xd8"))
        return jpegStatesResolution(bytes);
    if (bytes.startsWith("BM") && bytes.size() > 45)
        return bmpStatesResolution(bytes);
    // The other formats by what their content is, as the picture reader's
    // readers find it: no reader here is handed the file.
    PictureReader own;
    PictureReader::Source source;
    source.path = path;
    const PictureReader::Opened format = (pictures ? *pictures : own).formatByContent(source);
    // No header field is checked here: a recognised format outside the list is taken to state its
    // resolution. A reader that could not answer counts as not stated.
    return format.status == PictureReader::Status::Done && !format.header.format.isEmpty()
        && !formatHasNoResolution(format.header.format);
}

// What kind of TGA the file is, when that is why the image reader could not
// read it; empty for every other file.
QString unreadableTgaKind(const QString &path)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("tga"), Qt::CaseInsensitive) != 0)
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray header = file.read(18);
    switch (PictureStructure::tgaKind(header)) {
    case PictureStructure::TgaKind::CompressedOrColourMapped: return tr("a compressed or colour-mapped TGA");
    case PictureStructure::TgaKind::Grey: return tr("a grey TGA");
    case PictureStructure::TgaKind::TrueColour:
        // The size comes first so that the seek cannot aim before the start of the file, and the
        // seek must precede the read of the footer.
        if (file.size() < PictureStructure::tgaFooterBytes || !file.seek(file.size() - PictureStructure::tgaFooterBytes)
            || PictureStructure::endsWithTgaFooter(file.read(PictureStructure::tgaFooterBytes)))
            return QString(); // damaged: the reader's own words tell it
        return tr("a TGA without the footer of the format's second version");
    case PictureStructure::TgaKind::None: break;
    }
    return QString();
}

double guessedResolution(const QImage &image)
{
    // The longer side decides: 1199 pixels give 96 DPI, 1200 give 300.
    return std::max(image.width(), image.height()) < 1200 ? 96.0 : 300.0;
}

} // namespace

double imageResolution(const QImage &image, bool *statedByFile, const QString &path, PictureReader *pictures)
{
    const int x = image.dotsPerMeterX();
    const int y = image.dotsPerMeterY();
    double candidate = 0;
    // Dots per metre times 0.0254 gives DPI, so 11811 on both axes is about 300. Two usable axes
    // are averaged; a single one stands for both.
    if (x >= 1 && y >= 1)
        candidate = (double(x) + double(y)) / 2.0 * 0.0254;
    else if (x >= 1 || y >= 1)
        candidate = double(std::max(x, y)) * 0.0254;

    const bool stated = fileStatesResolution(image, path, pictures);
    // 2835 on both axes, about 72 DPI, is treated as a program's default and leads to the guess
    // even if the header states it.
    const bool untrusted = x == kUntrustedDotsPerMetre && y == kUntrustedDotsPerMetre;
    // The lower limit also rejects a candidate still at 0 because neither axis had a value.
    if (stated && !untrusted && candidate >= kMinDpi && candidate <= kMaxDpi) {
        if (statedByFile)
            *statedByFile = true;
        return candidate;
    }
    if (statedByFile)
        *statedByFile = false;
    return guessedResolution(image);
}

void importImageFile(const QString &path, const ImportOptions &options, ImportResult &result,
                     const std::atomic<bool> *cancel)
{
    PictureReader::Source file;
    file.path = path;
    file.autoTransform = true;
    QByteArray format;
    const QString name = QFileInfo(path).fileName();
    if (QFileInfo(path).size() == 0) {
        result.addError(tr("%1: the file is empty.").arg(BoundedPicture::unreadableText()));
        return;
    }
    PictureReader own;
    // The flag is set on the local reader only; a reader from the options is used as its owner set
    // it up.
    own.setCancel(cancel);
    PictureReader &pictures = options.pictures ? *options.pictures : own;
    // A picture that alone keeps to the bound may still not fit beside the
    // pictures the same import read before it.
    if (options.pictureRoom >= 0 && options.pictureRoom < DocumentPicture::maxDecodedBytes) {
        const PictureReader::Opened opened = pictures.open(file);
        const PictureSize::Told &told = opened.header.told;
        // Refuses here only a picture that would fit alone but not in the room left. One over the
        // general bound, or whose header tells too little, goes on to the bounded read, which
        // gives its own reason. A negative room skips this check.
        if (opened.status == PictureReader::Status::Done && opened.header.canRead && !told.unreadable && told.known()
            && told.bytes() <= DocumentPicture::maxDecodedBytes && told.bytes() > options.pictureRoom) {
            result.addError(DocumentPicture::tooManyText(name));
            return;
        }
    }
    BoundedPicture read = pictures.readBounded(file, options.pictureRoom, &format, options.pictureScaledWithin);
    // Checked before the refusal and failure texts, so that a stopped read is not reported as an
    // error.
    if (read.outcome == BoundedPicture::Cancelled) {
        result.cancelled = true;
        return;
    }
    const QString refusal = read.refusalText(name);
    if (!refusal.isEmpty()) {
        result.addError(refusal);
        return;
    }
    // What remains is a failed decode. The TGA explanation is tried first because it tells the
    // user what to do; otherwise the reader's own message is used.
    if (read.outcome != BoundedPicture::Read) {
        const QString tgaKind = unreadableTgaKind(path);
        if (!tgaKind.isEmpty()) {
            result.addError(tr("%1: %2, which the image reader cannot read. Save it as PNG and import that.")
                                .arg(BoundedPicture::unreadableText(), tgaKind));
            return;
        }
        QString error = read.errorString;
        const QString suffix = QFileInfo(path).suffix().toLower();
        // The hint goes by the file's suffix, and is added only when Qt lists no plug-in for it.
        if (!QImageReader::supportedImageFormats().contains(suffix.toLatin1()))
            error += tr("\nNo image plugin for .%1 is installed (Qt qt5-image-formats-plugins).").arg(suffix);
        result.addError(error);
        return;
    }
    // Only the pixels are moved out; the early-end mark in the same object is still needed below.
    const QImage picture = std::move(read.image);

    bool stated = false;
    double dpi = imageResolution(picture, &stated, path, &pictures);
    // The user's value replaces whatever was found, and also counts as known, so no note about a
    // guess follows.
    const bool setByUser = options.imageDpi > 0;
    if (setByUser)
        dpi = options.imageDpi;

    ImportImage image;
    image.image = picture;
    image.name = name;
    image.dpiX = image.dpiY = dpi;
    image.dpiKnown = setByUser || stated;
    result.images.append(image);

    const QString source = setByUser ? QStringLiteral("set by you")
        : stated                     ? QStringLiteral("from file")
                                     : QStringLiteral("guessed");
    // Gives for example "PNG 32-bit 800x600 px, 96.000 DPI (guessed)".
    result.details = QStringLiteral("%1 %2-bit %3x%4 px, %5 DPI (%6)")
                         .arg(QString::fromLatin1(format.toUpper()))
                         .arg(picture.depth())
                         .arg(picture.width())
                         .arg(picture.height())
                         .arg(QString::number(dpi, 'f', 3), source);
    if (read.endsEarly)
        result.addWarning(tr("The picture in %1 ends early (the file is cut short); the rest of it is grey.").arg(name));
    if (!setByUser && !stated)
        result.addInfo(tr("No DPI in the file; assumed %1 DPI from its pixel size.").arg(QString::number(dpi, 'f', 0)));
}
