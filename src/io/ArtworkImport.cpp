/*
 * Turns one path into a finished import result, with an escaping exception becoming an error note.
 * A cancelled batch and anything but an ordinary file are turned away first; then the format is
 * detected and one reader fills the result. Readers report through that shared result and return
 * no verdict, so the picture bound, the layer plan and the outline count come after them, in that
 * order, and work on whatever they left.
 */
#include "io/ArtworkImport.h"

#include "io/PictureReader.h"

#include "app/BusyRunner.h"
#include "document/DocumentPicture.h"
#include "io/ArtworkImportText.h"
#include "io/ConverterRunner.h"
#include "io/CorelDrawImport.h"
#include "io/DxfImport.h"
#include "io/HpglImport.h"
#include "io/IllustratorImport.h"
#include "io/ImageImport.h"
#include "io/ImportFormat.h"
#include "io/ImportRequest.h"
#include "io/PdfImport.h"
#include "io/PictureReader.h"
#include "io/PostScriptImport.h"
#include "io/SvgImport.h"

#include <QFile>
#include <QFileInfo>

#include <exception>
#include <new>

namespace {

// The limit itself passes silently: 30000 outlines bring no warning, 30001 do, and neither stops
// the import.
constexpr int kManyOutlines = 30000;

using ArtworkImportText::tr;

// Gives fewer bytes than asked for a short file and none for one that cannot be opened, so callers
// compare the result and never index into it.
QByteArray firstBytes(const QString &path, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(count);
}

void refuseUnknown(const QString &path, ImportResult &result)
{
    const QByteArray start = firstBytes(path, 16);
    const QString suffix = lowerSuffix(path);
    if (suffix == QLatin1String("zip")) {
        result.addError(tr("This is a ZIP archive. Unzip it and import the files inside."));
    } else if (start.startsWith("gAAAAA")) {
        // The Base64url text of a Fernet token: version byte 0x80, then the
        // first zero bytes of its time stamp.
        result.addError(tr("This file is encrypted by the program that made it and cannot be read. Export the "
                           "design from that program as PLT, DXF or SVG."));
    } else {
        result.addError(tr("This file type (.%1) is not supported.").arg(suffix));
    }
}

// The leading bytes choose between the PDF and the PostScript reader; the artwork data is tried
// only when that reader brought nothing.
void importIllustrator(const QString &path, const ImportOptions &options, const std::atomic<bool> *cancel,
                       ImportResult &result)
{
    // Exactly these four bytes count; a file too short or unreadable compares unequal and goes to
    // the PostScript side.
    const bool pdfCompatible = firstBytes(path, 4) == "%PDF";
    if (pdfCompatible)
        importPdfPages(path, path, options, cancel, result, QStringLiteral("AI"));
    else
        importPostScript(path, options, cancel, result, QStringLiteral("AI (PostScript)"));
    // Both flags are asked because the shared one may be raised after the reader returned without
    // marking the result.
    if (!result.hasContent() && !result.cancelled && !isCancelled(cancel))
        importAiArtworkData(path, result, !pdfCompatible, cancel);
    if (!pdfCompatible && result.hasErrors()) {
        result.addInfo(tr("If this Illustrator file will not import, save it again with \"Create PDF Compatible "
                          "File\" ticked."));
    }
}

void readByFormat(const QString &path, const ImportOptions &options, const std::atomic<bool> *cancel,
                  ImportResult &result)
{
    // There is no default, so a new format without its own case would come back with neither
    // content nor a note.
    switch (result.format) {
    case ImportFormat::Unknown: refuseUnknown(path, result); break;
    case ImportFormat::Image: importImageFile(path, options, result, cancel); break;
    case ImportFormat::Svg: importSvgFile(path, false, options, result, cancel); break;
    case ImportFormat::Svgz: importSvgFile(path, true, options, result, cancel); break;
    case ImportFormat::Dxf: importDxfFile(path, options, result, cancel); break;
    case ImportFormat::Pdf: importPdfPages(path, path, options, cancel, result, QStringLiteral("PDF")); break;
    case ImportFormat::Ai: importIllustrator(path, options, cancel, result); break;
    case ImportFormat::Eps: importPostScript(path, options, cancel, result, QStringLiteral("EPS")); break;
    case ImportFormat::Cdr: importCorelDraw(path, options, cancel, result); break;
    case ImportFormat::Hpgl: importHpglFile(path, result, cancel); break;
    case ImportFormat::Ivd: result.addError(tr("This is a Inkvane document. Use Open to load it.")); break;
    }
}

// Whatever road brought a picture, it enters a document only within the
// bound the document reader opens pictures in.
void refuseOversizedPictures(const QString &path, ImportResult &result)
{
    // Only a kept picture moves the iterator on; erase already gives the next one. With the second
    // of three too large, the first and third stay and one error is added.
    for (auto it = result.images.begin(); it != result.images.end();) {
        if (DocumentPicture::fits(it->image)) {
            ++it;
            continue;
        }
        // Worded before the erase, which destroys the picture whose size is told.
        result.addError(DocumentPicture::tooLargeText(QFileInfo(path).fileName(), it->image.size()));
        it = result.images.erase(it);
    }
}

ImportResult dispatch(const QString &path, const std::atomic<bool> *cancel, const ImportOptions &options)
{
    ImportResult result;
    result.source = path;
    if (isCancelled(cancel)) {
        result.cancelled = true;
        return result;
    }
    // Folders, pipes and devices count as missing: reading a pipe could
    // block the import for ever.
    if (!QFileInfo(path).isFile()) {
        result.addError(tr("The file does not exist."));
        return result;
    }

    // One reader for the file: the format question goes to the one that
    // then reads it.
    PictureReader own;
    own.setCancel(cancel);
    // A copy, since the caller's options are const. A reader the caller brought is kept; otherwise
    // the local one serves, which outlives the calls below.
    ImportOptions withReader = options;
    if (!withReader.pictures)
        withReader.pictures = &own;
    result.format = detectImportFormat(path, withReader.pictures);
    readByFormat(path, withReader, cancel, result);
    // Comes before planLayers, so that no layer is planned for a picture that is then dropped.
    refuseOversizedPictures(path, result);

    if (isCancelled(cancel))
        result.cancelled = true;
    result.planLayers();
    const int outlines = result.pathCount();
    if (outlines > kManyOutlines) {
        result.addWarning(tr("This drawing has %L1 outlines - usually shading, gradients or very fine detail. It "
                             "imports, but the canvas will be slow to draw while it is on screen.")
                              .arg(outlines));
    }
    return result;
}

} // namespace

// Needs a non-null exception. bad_alloc is caught ahead of its base class std::exception, and
// whatever gives no usable text falls through to the general wording at the end.
QString importFailureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc &) {
        return BusyRunnerDetail::outOfMemoryText();
    } catch (const std::exception &exception) {
        // Exceptions that pool workers rethrow carry no text of their own.
        const QString text = QString::fromLocal8Bit(exception.what());
        if (!text.isEmpty() && text != QLatin1String("std::exception"))
            return text;
    } catch (...) {
    }
    return BusyRunnerDetail::failedText();
}

ImportResult guardedImport(const QString &path, const std::function<ImportResult()> &work)
{
    QString failure;
    try {
        return work();
    } catch (...) {
        failure = importFailureText(std::current_exception());
    }
    // A fresh result: whatever the work had gathered was lost when the exception unwound it.
    ImportResult result;
    result.source = path;
    result.addError(failure);
    return result;
}

ImportResult importArtworkFile(const QString &path, const std::atomic<bool> *cancel, const ImportOptions &options)
{
    return guardedImport(path, [&]() { return dispatch(path, cancel, options); });
}
