/*
 * Turns SVG bytes into an ImportResult: vector blocks with placed pictures, or the whole page
 * drawn as one picture. importSvgFile reads the file, and expands it where asked, and
 * importSvgBytes picks the road. importAsVectors walks the document through readSvgDocument and
 * falls back to importRasterOnly when it got no content but the bytes name an image. Both roads
 * that draw call openPageToDraw, which holds the placed pictures to the memory bound, and then
 * drawnPage on the same PictureReader, in that order. Refusals and cancelling are left in the
 * result, so callers look there and not at a return value.
 */
#include "io/SvgImport.h"

#include "document/DocumentPicture.h"
#include "document/LayerPalette.h"
#include "io/ArtworkImportText.h"
#include "io/BoundedPicture.h"
#include "io/PictureReader.h"
#include "io/ImportFormat.h"
#include "io/ImportRequest.h"
#include "io/ImportResult.h"
#include "io/PictureSize.h"
#include "io/readers/SvgReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kInflateStep = 65536;
constexpr int kDetailColourNames = 6;
constexpr double kPictureDpi = 300.0;
// In pixels. At 300 DPI a page reaches it at 10000 * 25.4 / 300 = 846.7 mm; longer pages are drawn
// at a lower resolution.
constexpr double kMaxPictureSide = 10000.0;
// The share of the page's area a picture must cover to count as its background.
constexpr double kPageCoverage = 0.9;

using ArtworkImportText::tr;

// The display path gives the folder links are resolved against and the name used for the document;
// the bytes themselves reach the reader separately.
SvgReadOptions readerOptions(const QString &displayPath, const ImportOptions &options,
                             const std::atomic<bool> *cancel = nullptr)
{
    SvgReadOptions reader;
    reader.cancel = cancel;
    reader.pixelsPerInch = options.svgPixelsPerInch;
    reader.cleanup = options.cleanup;
    reader.baseFolder = QFileInfo(displayPath).absolutePath();
    reader.documentName = QFileInfo(displayPath).fileName();
    reader.clipToPage = options.fromConverter;
    reader.outlinesOnly = options.outlinesOnly;
    // Gradients are merged only on a converter's page, and there only when the pieces were not
    // asked for.
    reader.mergeGradients = options.fromConverter && !options.keepGradientPieces;
    reader.gradientsByLayerColour = options.layerPerColour;
    const ImportFormat own = detectImportFormat(displayPath);
    // Judged by the display path, so a document of another format handed over as SVG bytes gets no
    // group keys.
    reader.groupKeys = own == ImportFormat::Svg || own == ImportFormat::Svgz;
    reader.batchPictureRoom = options.pictureRoom;
    reader.pictures = options.pictures;
    reader.pictureScaledWithin = options.pictureScaledWithin;
    return reader;
}

// Ends a block's name so that groups of one colour but different kinds can be told apart; cut
// lines, the plain case, add nothing.
QString kindSuffix(int kind)
{
    switch (kind) {
    case CutLines: return QString();
    case FilledShapes: return QStringLiteral(" (filled)");
    case Text: return QStringLiteral(" (text)");
    default: return QStringLiteral(" (gradient)");
    }
}

// A group without a valid colour is named as black; importAsVectors counts it as black too.
QString colourName(const QColor &colour)
{
    return colour.isValid() ? colour.name() : QStringLiteral("#000000");
}

// A pixel with something to engrave: not transparent, and not near white.
bool inked(QRgb pixel)
{
    // One channel at 244 or below is enough: (255, 255, 244) is inked, (245, 245, 245) is not.
    // Below an alpha of 16 the colour does not matter.
    return qAlpha(pixel) >= 16 && (qRed(pixel) <= 244 || qGreen(pixel) <= 244 || qBlue(pixel) <= 244);
}

// Whether any pixel of an indexed picture is inked: each colour of its table
// is judged once, and only the indices of inked colours are looked for.
bool indexedPictureInked(const QImage &picture)
{
    const QVector<QRgb> table = picture.colorTable();
    const int depth = picture.depth();
    // Every index the depth can hold, 2 or 256, even if the table is shorter, so the lookups by
    // pixel below stay in range.
    const int entries = 1 << depth;
    QVector<bool> inkedEntry(entries, false);
    bool any = false;
    bool all = true;
    for (int i = 0; i < entries; ++i) {
        // An index past the table reads as black, as Qt draws it.
        inkedEntry[i] = inked(i < table.size() ? table.at(i) : qRgb(0, 0, 0));
        any = any || inkedEntry[i];
        all = all && inkedEntry[i];
    }
    // With no inked colour, or with nothing but inked ones, the answer is known without looking at
    // a pixel.
    if (!any)
        return false;
    if (all)
        return true;
    const int width = picture.width();
    if (depth == 8) {
        for (int y = 0; y < picture.height(); ++y) {
            const uchar *line = picture.constScanLine(y);
            for (int x = 0; x < width; ++x) {
                if (inkedEntry[line[x]])
                    return true;
            }
        }
        return false;
    }
    // One bit a pixel, one of the two entries inked: a byte is looked into
    // only when it holds that entry's bit, padding bits past the width aside.
    const bool lsb = picture.format() == QImage::Format_MonoLSB;
    // Exactly one of the two entries is inked here. If it is entry 1, blank pixels are 0 bits and
    // a blank byte is 0x00; if it is entry 0, a blank byte is 0xff.
    const uchar wanted = inkedEntry[1] ? 0x00 : 0xff; // a byte of only the blank entry
    const int fullBytes = width / 8;
    const int restBits = width % 8;
    // Marks the pixels of the last, partly used byte. A width of 10 leaves 2 bits: 0xC0 with the
    // first pixel in the high bit, 0x03 with it in the low bit.
    uchar restMask = 0;
    for (int bit = 0; bit < restBits; ++bit)
        restMask |= uchar(lsb ? 1u << bit : 0x80u >> bit);
    for (int y = 0; y < picture.height(); ++y) {
        const uchar *line = picture.constScanLine(y);
        for (int i = 0; i < fullBytes; ++i) {
            if (line[i] != wanted)
                return true;
        }
        if (restBits > 0 && (line[fullBytes] & restMask) != (wanted & restMask))
            return true;
    }
    return false;
}

// A picture with nothing to engrave: every pixel transparent or near white.
// Read from the picture's own pixels, whatever its format: a converted copy
// of a page-sized picture would cost several times the picture itself.
bool isBlankPicture(const QImage &picture)
{
    switch (picture.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
        return !indexedPictureInked(picture);
    // The same limit as in inked(), with one channel and no alpha to ask about.
    case QImage::Format_Grayscale8:
        for (int y = 0; y < picture.height(); ++y) {
            const uchar *line = picture.constScanLine(y);
            for (int x = 0; x < picture.width(); ++x) {
                if (line[x] <= 244)
                    return false;
            }
        }
        return true;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        for (int y = 0; y < picture.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                if (inked(line[x]))
                    return false;
            }
        }
        return true;
    default:
        break;
    }
    // Other formats are converted a band of rows at a time: the band wraps
    // the picture's own rows, so only the band is ever copied.
    constexpr int bandRows = 64;
    for (int y = 0; y < picture.height(); y += bandRows) {
        // The last band may be shorter: 150 rows go as 64, 64 and 22.
        const int rows = std::min(bandRows, picture.height() - y);
        // The band borrows the rows and does not own them, so `picture` has to outlive it.
        QImage band(picture.constScanLine(y), picture.width(), rows, picture.bytesPerLine(), picture.format());
        band.setColorTable(picture.colorTable());
        const QImage converted = band.convertToFormat(QImage::Format_ARGB32);
        if (converted.isNull())
            return false; // what cannot be read is kept, never judged blank
        for (int row = 0; row < rows; ++row) {
            const QRgb *line = reinterpret_cast<const QRgb *>(converted.constScanLine(row));
            for (int x = 0; x < converted.width(); ++x) {
                if (inked(line[x]))
                    return false;
            }
        }
    }
    return true;
}

// The transform takes picture pixels to page millimetres, and only what lies on the page counts.
// On a page of 100 x 100 mm a picture over 95 x 95 mm covers 9025 of the 9000 needed; one over 94
// x 95 mm, with 8930, falls short. A turned picture is judged by its bounding rectangle.
bool coversPage(const SvgImage &picture, double pageWidth, double pageHeight)
{
    const QRectF page(0, 0, pageWidth, pageHeight);
    const QRectF covered =
        picture.transform.mapRect(QRectF(0, 0, picture.image.width(), picture.image.height())) & page;
    return covered.width() * covered.height() >= kPageCoverage * pageWidth * pageHeight;
}

PictureReader::Source pageSource(const QByteArray &bytes, QImage::Format handed, const QString &displayPath)
{
    PictureReader::Source source;
    source.bytes = bytes;
    // Its links as the walker takes them: against the document's folder.
    source.folder = QFileInfo(displayPath).absolutePath();
    source.format = "svg";
    source.onWhite = true;
    source.handedFormat = handed;
    return source;
}

// The page opened by the picture reader, to be drawn by it: Qt's renderer
// decodes every picture the page places before it draws anything (and even
// to tell the page's size), by its own reading of their links, so those
// pictures keep to the bound as well; the reader tells what they take
// before it decodes one. False, with the refusal in the result, when the
// page cannot be drawn within the bound; `cancelled` set when the batch was.
bool openPageToDraw(PictureReader &pictures, const QByteArray &bytes, QImage::Format handed,
                    const QString &displayPath, qint64 batchRoom, ImportResult &result,
                    PictureReader::Opened *opened)
{
    *opened = pictures.open(pageSource(bytes, handed, displayPath));
    const QString name = QFileInfo(displayPath).fileName();
    // Only a reader that failed or was cancelled ends the import here. Other outcomes return true
    // and leave it to drawnPage to give a null picture, which the caller reports in its own words.
    switch (opened->status) {
    case PictureReader::Status::NotStarted:
    case PictureReader::Status::Failed:
        result.addError(opened->failure);
        return false;
    case PictureReader::Status::Cancelled:
        result.cancelled = true;
        return false;
    case PictureReader::Status::Done:
        break;
    default:
        // The reader stopped on the page itself: drawn it never is.
        return true;
    }
    const PictureSize::Told &placed = opened->header.placed;
    if (!opened->header.canRead)
        return true;
    // Asked before the two comparisons below, which need a known size to mean anything.
    if (!placed.known()) {
        result.addError(BoundedPicture::sizeUnknownText(name));
        return false;
    }
    if (placed.bytes() > DocumentPicture::maxDecodedBytes) {
        result.addError(DocumentPicture::tooLargeText(name, placed.size));
        return false;
    }
    // A negative room means that the batch sets no limit. The bound above is for this page alone,
    // this one for what the batch has left.
    if (batchRoom >= 0 && placed.bytes() > batchRoom) {
        result.addError(DocumentPicture::tooManyText(name));
        return false;
    }
    return true;
}

// The page drawn on white at `size` by the picture reader that opened it;
// null, with the reason in `failure` where there is one to tell, when it
// cannot be drawn.
QImage drawnPage(PictureReader &pictures, const PictureReader::Opened &opened, const QSize &size, ImportResult &result)
{
    // Nothing is asked of the reader for a page it could not open; the null picture tells the
    // caller.
    if (opened.status != PictureReader::Status::Done || !opened.header.canRead || opened.header.told.unreadable)
        return QImage();
    const PictureReader::Picture picture = pictures.read(size);
    // Cancelling also gives no usable picture, so callers look at `result.cancelled` before they
    // test for null, or they would report an error for it.
    if (picture.status == PictureReader::Status::Cancelled)
        result.cancelled = true;
    return picture.image;
}

// The arguments are one row of a transform, the step in millimetres of one pixel along an axis, so
// its length holds for turned pictures too: 0.25 mm a pixel gives 25.4 / 0.25 = 101.6 DPI. A step
// of almost no length gets the value at the 1e-9 limit instead of a division by zero.
double rowDpi(double a, double b)
{
    const double length = std::hypot(a, b);
    return length <= 1e-9 ? 2.54e10 : 25.4 / length;
}

void importAsPicture(const QByteArray &bytes, const QString &displayPath, const ImportOptions &options,
                     ImportResult &result, const std::atomic<bool> *cancel)
{
    // Read here only for its error and the page's size in millimetres; the paths found are not
    // used.
    const SvgReadResult read = readSvgDocument(bytes, readerOptions(displayPath, options));
    if (!read.error.isEmpty()) {
        result.addError(read.error);
        return;
    }
    PictureReader own;
    own.setCancel(cancel);
    // A reader given in the options is used in place of one made for this import alone.
    PictureReader &pictures = options.pictures ? *options.pictures : own;
    PictureReader::Opened opened;
    if (!openPageToDraw(pictures, bytes, QImage::Format_RGB32, displayPath, options.pictureRoom, result, &opened))
        return;
    const double width = read.widthMm;
    const double height = read.heightMm;
    // Written as a negation so that a size that is not a number is refused as well.
    if (!(width > 0) || !(height > 0)) {
        result.addError(tr("The page could not be drawn as a picture."));
        return;
    }
    double dpi = kPictureDpi;
    const double longer = std::max(width, height);
    // The longer side sets the resolution for both, which keeps the page's shape: 1189 mm would
    // need 14043 pixels at 300 DPI, so it is drawn at 10000 * 25.4 / 1189 = 213.6 DPI.
    if (longer * kPictureDpi / 25.4 > kMaxPictureSide)
        dpi = kMaxPictureSide * 25.4 / longer;
    // At least one pixel, however thin the page. At 300 DPI 210 mm gives 2480 pixels.
    const int pixelsWide = std::max(1, int(std::lround(width * dpi / 25.4)));
    const int pixelsHigh = std::max(1, int(std::lround(height * dpi / 25.4)));
    // Drawn by the picture reader, which decodes the pictures the page places.
    const QImage picture = drawnPage(pictures, opened, QSize(pixelsWide, pixelsHigh), result);
    if (result.cancelled)
        return;
    if (picture.isNull()) {
        result.addError(tr("The page could not be drawn as a picture."));
        return;
    }

    // Stored with the resolution it was drawn at, so that it keeps the page's size in millimetres.
    addPictureAtResolution(result, picture, displayPath, dpi);
    result.addInfo(tr("Imported as a picture (%1 DPI), not as vectors.").arg(QString::number(dpi, 'f', 0)));
    result.details = QStringLiteral("picture, page %1 x %2 mm")
                         .arg(QString::number(width, 'f', 2), QString::number(height, 'f', 2));
}

// An SVG that only places raster pictures comes in as one rendered picture.
void importRasterOnly(const QByteArray &bytes, const QString &displayPath, const ImportOptions &options,
                      ImportResult &result, const std::atomic<bool> *cancel)
{
    PictureReader own;
    own.setCancel(cancel);
    PictureReader &pictures = options.pictures ? *options.pictures : own;
    PictureReader::Opened opened;
    if (!openPageToDraw(pictures, bytes, QImage::Format_Invalid, displayPath, options.pictureRoom, result, &opened))
        return;
    // The size the reader told on opening; it decides both the bound and the drawing below.
    const QSize size = opened.header.told.size;
    if (opened.status != PictureReader::Status::Done || !opened.header.canRead || !size.isValid()
        || size.width() < 1 || size.height() < 1) {
        result.addError(tr("The SVG could not be rendered."));
        return;
    }
    // The bound for the page's own pixels; openPageToDraw has looked only at the pictures it
    // places. It is held against the full size even where a preview draws less.
    if (!DocumentPicture::fits(size, QImage::Format_ARGB32_Premultiplied)) {
        result.addError(DocumentPicture::tooLargeText(QFileInfo(displayPath).fileName(), size));
        return;
    }
    // A preview draws the page at its own size: the pictures it places the
    // renderer decodes whole all the same, in the reader.
    const QSize drawn = options.pictureScaledWithin.isValid()
        ? size.boundedTo(size.scaled(options.pictureScaledWithin, Qt::KeepAspectRatio)).expandedTo(QSize(1, 1))
        : size;
    // The preview size keeps the page's shape and does not enlarge it: within 500 x 500, a page of
    // 2000 x 1000 is drawn at 500 x 250, one of 200 x 100 stays as it is, and one of 5000 x 1
    // keeps a height of 1.
    const QImage picture = drawnPage(pictures, opened, drawn, result);
    if (result.cancelled)
        return;
    if (picture.isNull()) {
        result.addError(tr("The SVG could not be rendered."));
        return;
    }
    // The resolution shrinks with the drawing, so the size on the page stays the same: 1000 pixels
    // drawn as 250 get 24 DPI, and both are 10.4 inches wide.
    addPictureAtResolution(result, picture, displayPath, 96.0 * drawn.width() / size.width());
    result.addInfo(tr("The SVG holds only a raster image; it was imported as an image."));
}

void importAsVectors(const QByteArray &bytes, const QString &displayPath, const ImportOptions &options,
                     ImportResult &result, const std::atomic<bool> *cancel)
{
    const SvgReadResult read = readSvgDocument(bytes, readerOptions(displayPath, options, cancel));
    // Looked at before the error and the groups, so that nothing of a walk that was stopped is
    // used.
    if (cancel && cancel->load()) {
        result.cancelled = true;
        return;
    }
    if (!read.error.isEmpty()) {
        result.addError(read.error);
        return;
    }

    // The layer given to each colour. -1 marks a colour that is listed but has no layer, and stays
    // if the assignment returns fewer layers than colours.
    QHash<QRgb, int> distinctLayers;
    if (options.distinctColours) {
        QList<QColor> colours;
        // Collected first and assigned together, each colour once in the order it appears. Groups
        // without paths are passed over, so they use up no layer.
        for (const SvgPathGroup &group : read.groups) {
            if (group.paths.isEmpty() || !group.colour.isValid() || distinctLayers.contains(group.colour.rgba()))
                continue;
            distinctLayers.insert(group.colour.rgba(), -1);
            colours.append(group.colour);
        }
        const QList<int> indices = assignLayersByColour(colours);
        for (int i = 0; i < colours.size() && i < indices.size(); ++i)
            distinctLayers.insert(colours.at(i).rgba(), indices.at(i));
    }

    const QString baseName = QFileInfo(displayPath).completeBaseName();
    // Counts the groups as read, those without paths included.
    const bool singleGroup = read.groups.size() < 2;
    // Colour names are equal exactly when their RGB values are: the set
    // holds those, cheaper to hash than the names.
    QSet<QRgb> colourNames;
    QStringList detailColours;
    for (const SvgPathGroup &group : read.groups) {
        if (group.paths.isEmpty())
            continue;
        const QString colour = colourName(group.colour);
        ImportBlock block;
        // With several groups a name reads like "logo - #ff0000 (filled)"; a single group takes
        // the file's name alone.
        block.name = singleGroup ? baseName : baseName + QStringLiteral(" - ") + colour + kindSuffix(group.kind);
        // A plain cast: the values of the group's kind and of ImportBlockKind have to agree.
        block.kind = ImportBlockKind(group.kind);
        block.colour = colour;
        block.paths = group.paths;
        // Empty parts are dropped, so "a//b" gives a and b, and an empty key gives an empty path.
        block.groupPath = group.groupKey.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Stays 0 for a group without a valid colour.
        int layer = 0;
        if (group.colour.isValid()) {
            // Without distinct colours the hash is empty, so this gives -1 and the nearest layer
            // is taken.
            const int remembered = distinctLayers.value(group.colour.rgba(), -1);
            layer = remembered >= 0 ? remembered : nearestLayerIndex(group.colour);
        }
        // One entry for each path, in step with `block.paths`.
        block.layers.reserve(block.paths.size());
        for (int i = 0; i < block.paths.size(); ++i)
            block.layers.append(layer);
        result.blocks.append(block);
        // Alpha is cut off, so colours that differ only in it count once, and an invalid colour
        // falls together with black.
        const QRgb rgb = group.colour.isValid() ? (group.colour.rgb() & 0xffffffu) : 0u;
        if (!colourNames.contains(rgb)) {
            colourNames.insert(rgb);
            if (detailColours.size() < kDetailColourNames)
                detailColours.append(colour);
        }
    }

    // Without a known size the page would be 0 x 0 mm, and coversPage would hold for every
    // picture, as 0 >= 0.
    const bool pageKnown = read.widthMm > 0 && read.heightMm > 0;
    int leftOut = 0;
    for (const SvgImage &picture : read.images) {
        if (picture.image.isNull())
            continue;
        // The pixels are scanned last, only for pictures that cover the page. A blank picture that
        // is all the document holds is kept: with no block and one picture it stays, with a block
        // or a second picture it is left out.
        if (pageKnown && coversPage(picture, read.widthMm, read.heightMm) && isBlankPicture(picture.image)
            && !(result.blocks.isEmpty() && read.images.size() < 2)) {
            ++leftOut;
            continue;
        }
        ImportImage image;
        image.image = picture.image;
        image.name = picture.label.isEmpty() ? QFileInfo(displayPath).fileName() : picture.label;
        image.transform = picture.transform;
        image.hasTransform = true;
        // The first row of the transform is the step of one pixel across, the second that of one
        // pixel down.
        image.dpiX = rowDpi(picture.transform.m11(), picture.transform.m12());
        image.dpiY = rowDpi(picture.transform.m21(), picture.transform.m22());
        image.dpiKnown = true;
        result.images.append(image);
    }
    if (leftOut > 0) {
        result.addInfo(tr("%n blank white background picture(s) the size of the page were left out; "
                          "there is nothing in them to engrave.",
                          leftOut));
    }

    for (const QString &warning : read.warnings)
        result.addWarning(warning);
    for (const QString &note : read.notes)
        result.addInfo(note);

    result.hasEffects = read.usesEffects;
    result.outlinedShapes = read.outlinedShapes;
    result.filledShapes = read.filledShapes;
    result.simplifiedGradients = read.gradientsSimplified;

    if (result.hasContent()) {
        // At most six colours are named and the rest counted: nine colours give six names and "+3
        // more".
        QStringList listed = detailColours;
        if (colourNames.size() > kDetailColourNames)
            listed.append(QStringLiteral("+%1 more").arg(colourNames.size() - kDetailColourNames));
        const QString colourList =
            listed.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(listed.join(QStringLiteral(", ")));
        const QString imageCount =
            read.images.isEmpty() ? QString() : QStringLiteral(", %1 image(s)").arg(read.images.size());
        result.details = QStringLiteral("page %1 x %2 mm, %3 colour(s)%4%5")
                             .arg(QString::number(read.widthMm, 'f', 2), QString::number(read.heightMm, 'f', 2))
                             .arg(colourNames.size())
                             .arg(colourList, imageCount);
        return;
    }
    // A search of the raw text, made only when the walk gave neither paths nor pictures to keep.
    if (bytes.contains("<image"))
        importRasterOnly(bytes, displayPath, options, result, cancel);
    else
        result.addError(tr("No drawable paths were found in this SVG."));
}

} // namespace

// Sets no transform: the size follows from the pixels and the resolution, the same on both axes.
void addPictureAtResolution(ImportResult &result, const QImage &picture, const QString &displayPath, double dpi)
{
    ImportImage image;
    image.image = picture;
    image.name = QFileInfo(displayPath).fileName();
    image.dpiX = image.dpiY = dpi;
    image.dpiKnown = true;
    result.images.append(image);
}

// On failure the result is empty and the reason is in `errorText`, which may be null. A stream
// that expands to nothing gives an empty result too, with `errorText` left as it was.
QByteArray gunzipBytes(const QByteArray &compressed, qint64 sizeLimit, QString *errorText)
{
    auto fail = [errorText](const QString &text) {
        if (errorText)
            *errorText = text;
        return QByteArray();
    };
    // A gzip header of 10 bytes and a trailer of 8 make 18 the least a whole file can have.
    if (compressed.size() <= 17 || !compressed.startsWith("\x1f\x8b"))
        return fail(tr("not gzip data"));

    z_stream stream{};
    // 31 is the largest window, 15, plus 16, which makes zlib expect a gzip wrapper and check its
    // trailer.
    if (inflateInit2(&stream, 31) != Z_OK)
        return fail(tr("decompressor could not start"));
    struct End {
        z_stream *stream;
        ~End() { inflateEnd(stream); }
    } end{&stream};

    // zlib's input pointer is not const in its plain form, but inflate only reads through it.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    QByteArray output;
    char buffer[kInflateStep];
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = kInflateStep;
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            return fail(tr("corrupt data (%1)").arg(status));
        const int produced = kInflateStep - int(stream.avail_out);
        // Tested before appending, so `output` does not grow past the limit however far a small
        // file would expand.
        if (output.size() + qint64(produced) > sizeLimit)
            return fail(tr("larger than %1 MB once expanded").arg(sizeLimit / 1048576));
        output.append(buffer, produced);
        // Ends with the first gzip member; bytes after it are not looked at.
        if (status == Z_STREAM_END)
            return output;
        if (produced == 0 && stream.avail_in == 0)
            return fail(tr("the file is truncated"));
    }
}

void importSvgFile(const QString &path, bool decompress, const ImportOptions &options, ImportResult &result,
                   const std::atomic<bool> *cancel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.addError(tr("The file could not be opened: %1").arg(file.errorString()));
        return;
    }
    QByteArray bytes = file.readAll();
    file.close();
    if (decompress) {
        QString error;
        bytes = gunzipBytes(bytes, kMaxSvgzBytes, &error);
        // The path fails on an empty result, not on the error text.
        if (bytes.isEmpty()) {
            result.addError(tr("The SVGZ could not be decompressed: %1").arg(error));
            return;
        }
    }
    // The path read from also serves as the display path, for names and for the folder of links.
    importSvgBytes(bytes, path, options, result, cancel);
}

void importSvgBytes(const QByteArray &bytes, const QString &displayPath, const ImportOptions &options,
                    ImportResult &result, const std::atomic<bool> *cancel)
{
    if (options.asPicture)
        importAsPicture(bytes, displayPath, options, result, cancel);
    else
        importAsVectors(bytes, displayPath, options, result, cancel);
}
