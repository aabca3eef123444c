#include "io/PdfImport.h"

#include "document/DocumentPicture.h"
#include "io/ArtworkImportText.h"
#include "io/BoundedPicture.h"
#include "io/PictureReader.h"
#include "io/ConverterProcess.h"
#include "io/ConverterSession.h"
#include "io/ConverterRunner.h"
#include "io/ImportFormat.h"
#include "io/ImportRequest.h"
#include "io/ImportResult.h"
#include "io/SvgImport.h"
#include "platform/PlainFile.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kPdfInfoTimeoutMs = 30000;
constexpr double kPictureDpi = 300.0;
constexpr double kPageGapMm = 10.0;

using ArtworkImportText::tr;

bool traceImport()
{
    return !qEnvironmentVariableIsEmpty("INKVANE_TRACE_IMPORT");
}

void rewordBlankPage(ImportResult &page, const QString &label)
{
    const QString noPaths = tr("No drawable paths were found in this SVG.");
    const QString blank = label == QLatin1String("AI")
        ? tr("This AI file's PDF-compatible page is blank. Export the artwork as SVG or DXF, or save the AI "
             "again with visible PDF content.")
        : tr("The %1 page contains no drawable artwork.").arg(label);
    for (ImportNote &note : page.notes) {
        if (note.severity == ImportNote::Error && note.text == noPaths)
            note.text = blank;
    }
}

// True when the SVG text ends with its root element closed, blanks after it
// aside: a converter that stops while it writes (out of memory, say) leaves
// the document open, whatever its exit code says.
bool svgEndsWhole(const QByteArray &bytes)
{
    int end = bytes.size();
    while (end > 0 && QChar::isSpace(uchar(bytes.at(end - 1))))
        --end;
    if (end == 0 || bytes.at(end - 1) != '>')
        return false;
    const int tag = bytes.lastIndexOf('<', end - 1);
    if (tag < 0)
        return false;
    QByteArray name = bytes.mid(tag + 1, end - 1 - (tag + 1));
    if (name.startsWith('/'))
        name = name.mid(1);
    else if (!name.endsWith('/'))
        return false; // an element opened last
    name = name.simplified();
    const int blank = name.indexOf(' ');
    if (blank >= 0)
        name.truncate(blank);
    if (name.endsWith('/'))
        name.chop(1);
    const int colon = name.indexOf(':');
    return (colon < 0 ? name : name.mid(colon + 1)) == "svg";
}

// What the converter said beside its work, less Poppler's reports of the
// damage it read past: a warning ("Syntax Error: Invalid XRef entry 60") is
// no reason for what went wrong.
QString withoutWarnings(const QString &said)
{
    QStringList kept;
    for (const QString &line : said.split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (!text.isEmpty() && !text.startsWith(QLatin1String("Syntax Warning:"))
            && !text.startsWith(QLatin1String("Syntax Error:")))
            kept << text;
    }
    return kept.join(QLatin1Char('\n'));
}

// A run that ended well but left no whole output failed all the same, in
// the converter's own words when it said any that are not a warning.
void addUnfinishedOutput(ImportResult &pageResult, const ConverterProcess &run, const QString &label,
                         const QString &silentText)
{
    const QString said = withoutWarnings(run.errorOutput());
    pageResult.addError(said.isEmpty() ? silentText : tr("The %1 could not be converted: %2").arg(label, said));
}

// One page's pdftocairo run, started ahead of its turn. Members are
// destroyed bottom-up: a run still going is killed before its folder goes.
struct PageConversion
{
    int page = 0;
    QString tool; // empty when pdftocairo was not found
    std::unique_ptr<QTemporaryDir> folder;
    QString output;
    std::unique_ptr<ConverterProcess> run;
};

std::unique_ptr<PageConversion> startPageConversion(const QString &pdfPath, int page, bool asPicture,
                                                    const ConverterSession &session)
{
    auto job = std::make_unique<PageConversion>();
    job->page = page;
    job->tool = findConverterTool(QStringLiteral("pdftocairo"));
    if (job->tool.isEmpty())
        return job;
    job->folder = session.runFolder();
    if (!job->folder->isValid())
        return job;

    // Absolute paths only: a relative name that begins with "-" would be
    // taken for an option.
    const QString input = QFileInfo(pdfPath).absoluteFilePath();
    const QString number = QString::number(page);
    job->output = job->folder->filePath(asPicture ? QStringLiteral("page.png") : QStringLiteral("page.svg"));
    const QStringList arguments = asPicture
        ? QStringList{QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-singlefile"),
                      QStringLiteral("-f"), number, QStringLiteral("-l"), number, input,
                      job->folder->filePath(QStringLiteral("page"))}
        : QStringList{QStringLiteral("-svg"), QStringLiteral("-f"), number, QStringLiteral("-l"), number, input,
                      job->output};
    job->run = std::make_unique<ConverterProcess>(job->tool, arguments, ConverterFiles{{input}, job->folder->path()},
                                                  false, session.host());
    job->run->start();
    return job;
}

// Waits for the page's run and reads what it wrote into the page result.
void finishPageConversion(PageConversion &job, const QString &displayPath, const ImportOptions &pageOptions,
                          const std::atomic<bool> *cancel, ImportResult &pageResult, const QString &label)
{
    if (job.tool.isEmpty()) {
        pageResult.addError(tr("%1 import needs Poppler's pdftocairo, which was not found. Install poppler-utils, "
                               "or place pdftocairo in the tools folder beside Inkvane.")
                                .arg(label));
        return;
    }
    if (!job.run) {
        pageResult.addError(tr("No temporary folder could be created."));
        return;
    }
    if (!job.run->wait(cancel)) {
        QString error = job.run->error();
        if (error.contains(QLatin1String("password"), Qt::CaseInsensitive))
            error = tr("The PDF is password protected. Open it in a PDF reader, save an unprotected copy and "
                       "import that.");
        pageResult.addError(tr("The %1 could not be converted: %2").arg(label, error));
        return;
    }

    if (pageOptions.asPicture) {
        // The page's size in the file sets the picture's: a page of a few
        // metres is gigabytes at this resolution.
        PictureReader::Source source;
        source.path = job.output;
        PictureReader own;
        own.setCancel(cancel);
        BoundedPicture read = (pageOptions.pictures ? *pageOptions.pictures : own).readBounded(source);
        if (read.outcome == BoundedPicture::Cancelled) {
            pageResult.cancelled = true;
            return;
        }
        const QString refusal = read.refusalText(QFileInfo(displayPath).fileName());
        if (!refusal.isEmpty()) {
            pageResult.addError(refusal);
            return;
        }
        const QImage picture = std::move(read.image);
        if (picture.isNull()) {
            addUnfinishedOutput(pageResult, *job.run, label, tr("The %1 converter produced no picture.").arg(label));
            return;
        }
        addPictureAtResolution(pageResult, picture, displayPath, 300);
        pageResult.addInfo(tr("Imported as a picture (300 DPI), not as vectors."));
        pageResult.details = QStringLiteral("picture");
        return;
    }

    // A plain file alone: a link or a pipe where the page belongs is no
    // page (and a pipe whose writer is gone would be waited on for ever).
    QFile svg;
    const int opened = Platform::openPlainFileToRead(job.output, false);
    if (opened < 0 || !svg.open(opened, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (opened >= 0)
            ::close(opened);
        pageResult.addError(tr("The %1 converter produced no output.").arg(label));
        return;
    }
    if (svg.size() > kMaxConverterOutputBytes) {
        pageResult.addError(
            tr("The %1 could not be converted: %2").arg(label, converterOutputTooLargeText(job.tool)));
        return;
    }
    const qint64 converterMs = job.run->elapsedMs();
    QElapsedTimer reading;
    reading.start();
    const QByteArray bytes = svg.readAll();
    svg.close();
    if (!svgEndsWhole(bytes)) {
        const QString tool = QFileInfo(job.tool).fileName();
        addUnfinishedOutput(pageResult, *job.run, label,
                            tr("The %1 could not be converted: %2")
                                .arg(label, tr("%1 wrote an SVG that ends before its document does.").arg(tool)));
        return;
    }
    importSvgBytes(bytes, displayPath, pageOptions, pageResult, cancel);
    if (!pageResult.hasContent())
        rewordBlankPage(pageResult, label);
    if (traceImport()) {
        qInfo().noquote() << QStringLiteral("[trace] page %1: converter %2 ms, our reading %3 ms (%4 MB of SVG)")
                                 .arg(job.page)
                                 .arg(converterMs)
                                 .arg(reading.elapsed())
                                 .arg(QString::number(bytes.size() / 1048576.0, 'f', 1));
    }
}

// Pages converted at the same time: the converters run while the pages
// before them are read, without crowding out the rest of the machine.
int pagesConvertedAhead()
{
    return std::clamp(QThread::idealThreadCount() / 2, 2, 4);
}

} // namespace

QString joinedPageNumbers(const QList<int> &pages)
{
    QStringList numbers;
    for (int page : pages)
        numbers.append(QString::number(page));
    return numbers.join(QLatin1Char(','));
}

QString unchosenPagesWarning(int pageCount)
{
    return tr("The file has %1 pages; page 1 was imported. Hold Shift and click Import to choose pages.")
        .arg(pageCount);
}

QString onlyFirstPageWarning(int pageCount)
{
    return tr("Only page 1 of %1 was imported.").arg(pageCount);
}

namespace {

// pdfinfo's report on the file, with the options given first; empty when
// it is missing, cancelled, too slow or silent.
QString pdfInfoOutput(const QString &path, const QStringList &options, const std::atomic<bool> *cancel,
                      const std::shared_ptr<ConverterHost> &host)
{
    const QString tool = findConverterTool(QStringLiteral("pdfinfo"));
    if (tool.isEmpty() || isCancelled(cancel))
        return QString();
    // Absolute paths only: a relative name that begins with "-" would be
    // taken for an option. It reads the file and writes nowhere.
    const QString input = QFileInfo(path).absoluteFilePath();
    ConverterProcess run(tool, options + QStringList{input}, ConverterFiles{{input}, QString()}, true, host);
    run.setTimeLimitMs(kPdfInfoTimeoutMs);
    if (!run.start())
        return QString();
    run.wait(cancel);
    if (run.wasStopped())
        return QString();
    return QString::fromLocal8Bit(run.takeOutput());
}

// The picture pdftocairo renders of a page at this many dots per inch.
QSize renderedPageSize(const QSizeF &points, int rotation, double dpi)
{
    const double width = std::ceil(points.width() * dpi / 72.0);
    const double height = std::ceil(points.height() * dpi / 72.0);
    constexpr double most = 2147483647.0;
    const QSize size(int(std::min(width, most)), int(std::min(height, most)));
    return rotation % 180 == 0 ? size : size.transposed();
}

// Pages rendered as pictures that the document could not hold are refused
// before the converter draws them: at 300 DPI a page of a few metres is
// gigabytes, and minutes of the converter's time. False with the refusal in
// the result.
bool picturePagesFit(const QString &pdfPath, const QString &displayPath, const QList<int> &pages, qint64 room,
                     const std::atomic<bool> *cancel, ImportResult &result, const std::shared_ptr<ConverterHost> &host)
{
    const qint64 total = DocumentPicture::maxTotalDecodedBytes();
    room = room < 0 ? total : std::min(room, total);
    const QHash<int, PdfPageSize> sizes = queryPdfPageSizes(pdfPath, pages.first(), pages.last(), cancel, host);
    const QString name = QFileInfo(displayPath).fileName();
    qint64 held = 0;
    for (const int page : pages) {
        const auto known = sizes.constFind(page);
        if (known == sizes.cend())
            continue; // measured once rendered, as before
        const QSize size = renderedPageSize(known->points, known->rotation, kPictureDpi);
        const qint64 bytes = DocumentPicture::decodedBytes(size, 32);
        if (bytes > DocumentPicture::maxDecodedBytes) {
            result.addError(DocumentPicture::tooLargeText(name, size));
            return false;
        }
        held += bytes;
    }
    if (held > room) {
        result.addError(DocumentPicture::tooManyText(name));
        return false;
    }
    return true;
}

} // namespace

QHash<int, PdfPageSize> queryPdfPageSizes(const QString &path, int first, int last, const std::atomic<bool> *cancel,
                                          const std::shared_ptr<ConverterHost> &host)
{
    QHash<int, PdfPageSize> sizes;
    if (first < 1 || last < first)
        return sizes;
    const QString output = pdfInfoOutput(
        path, {QStringLiteral("-f"), QString::number(first), QStringLiteral("-l"), QString::number(last)}, cancel, host);
    static const QRegularExpression size(QStringLiteral("^Page\\s+(\\d+) size:\\s+([\\d.]+(?:e[+-]?\\d+)?) x "
                                                        "([\\d.]+(?:e[+-]?\\d+)?) pts"),
                                         QRegularExpression::MultilineOption);
    static const QRegularExpression rotation(QStringLiteral("^Page\\s+(\\d+) rot:\\s+(-?\\d+)"),
                                             QRegularExpression::MultilineOption);
    QRegularExpressionMatchIterator pages = size.globalMatch(output);
    while (pages.hasNext()) {
        const QRegularExpressionMatch match = pages.next();
        const QSizeF points(match.captured(2).toDouble(), match.captured(3).toDouble());
        if (points.width() > 0 && points.height() > 0)
            sizes[match.captured(1).toInt()].points = points;
    }
    QRegularExpressionMatchIterator turns = rotation.globalMatch(output);
    while (turns.hasNext()) {
        const QRegularExpressionMatch match = turns.next();
        const auto page = sizes.find(match.captured(1).toInt());
        if (page != sizes.end())
            page->rotation = ((match.captured(2).toInt() % 360) + 360) % 360;
    }
    return sizes;
}

PdfInfo queryPdfInfo(const QString &path, const std::atomic<bool> *cancel, const std::shared_ptr<ConverterHost> &host)
{
    PdfInfo info;
    const QString output = pdfInfoOutput(path, {}, cancel, host);
    static const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)"),
                                          QRegularExpression::MultilineOption);
    // pdfinfo writes a million points or more with an exponent: "2e+06".
    static const QRegularExpression size(
        QStringLiteral("^Page size:\\s+([\\d.]+(?:e[+-]?\\d+)?) x ([\\d.]+(?:e[+-]?\\d+)?) pts"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch pagesMatch = pages.match(output);
    if (pagesMatch.hasMatch())
        info.pageCount = pagesMatch.captured(1).toInt();
    const QRegularExpressionMatch sizeMatch = size.match(output);
    if (sizeMatch.hasMatch()) {
        info.widthMm = sizeMatch.captured(1).toDouble() * 25.4 / 72.0;
        info.heightMm = sizeMatch.captured(2).toDouble() * 25.4 / 72.0;
    }
    return info;
}

int importPageCount(const QString &path)
{
    // PDF and AI are told by their first bytes: no picture reader is asked
    // about a picture here, on the window's thread.
    const ImportFormat format = detectImportFormatBySignature(path);
    if (format != ImportFormat::Pdf && format != ImportFormat::Ai)
        return 1;
    return std::max(1, queryPdfInfo(path, nullptr).pageCount);
}

QList<int> selectImportPages(const QList<int> &requested, int pageCount, ImportResult &result)
{
    QList<int> pages;
    for (int page : requested) {
        if (page < 1 || (pageCount > 0 && page > pageCount)) {
            result.addWarning(tr("Page %1 does not exist (the file has %2); skipped.").arg(page).arg(pageCount));
            continue;
        }
        if (!pages.contains(page))
            pages.append(page);
    }
    std::sort(pages.begin(), pages.end());
    if (pages.isEmpty())
        pages.append(1);
    return pages;
}

void importPdfPages(const QString &pdfPath, const QString &displayPath, const ImportOptions &options,
                    const std::atomic<bool> *cancel, ImportResult &result, const QString &label,
                    const ConverterSession *given)
{
    // Every run of the file in one sandbox: pdfinfo's and each page's.
    std::unique_ptr<ConverterSession> own;
    if (!given) {
        own = std::make_unique<ConverterSession>(
            QStringList{findConverterTool(QStringLiteral("pdftocairo")), findConverterTool(QStringLiteral("pdfinfo"))},
            QStringList{pdfPath});
    }
    const ConverterSession &session = given ? *given : *own;
    // The first pages' conversions start while pdfinfo counts the pages:
    // what it reports only takes pages away from those asked for (page 1
    // when none was), and a page it rules out is dropped, its run killed.
    const int ahead = pagesConvertedAhead();
    std::deque<std::unique_ptr<PageConversion>> early;
    if (!options.asPicture && !isCancelled(cancel)) {
        QList<int> likely;
        for (const int page : options.pages.isEmpty() ? QList<int>{1} : options.pages) {
            if (page >= 1 && !likely.contains(page))
                likely.append(page);
        }
        std::sort(likely.begin(), likely.end());
        for (int k = 0; k < likely.size() && k < ahead; ++k)
            early.push_back(startPageConversion(pdfPath, likely.at(k), false, session));
    }
    const PdfInfo info = queryPdfInfo(pdfPath, cancel, session.host());
    const QList<int> pages = selectImportPages(options.pages, info.pageCount, result);
    if (options.pages.isEmpty() && info.pageCount > 1) {
        result.addWarning(unchosenPagesWarning(info.pageCount));
    }

    if (options.asPicture && !picturePagesFit(pdfPath, displayPath, pages, options.pictureRoom, cancel, result,
                                              session.host()))
        return;

    ImportOptions pageOptions = options;
    pageOptions.svgPixelsPerInch = 72;
    pageOptions.fromConverter = true;

    // Each page is one converter run; the next pages' runs are started
    // before the current one is read. Returning early kills the runs still
    // going and removes their folders.
    std::deque<std::unique_ptr<PageConversion>> running;
    int started = 0;
    QList<ImportResult> pageResults;
    for (int i = 0; i < pages.size(); ++i) {
        while (started < pages.size() && started < i + ahead) {
            const int page = pages.at(started);
            while (!early.empty() && early.front()->page < page)
                early.pop_front();
            // A run already started is waited for (and tells of a cancel);
            // after a cancel no other is started.
            if (!early.empty() && early.front()->page == page) {
                running.push_back(std::move(early.front()));
                early.pop_front();
            } else if (isCancelled(cancel)) {
                break;
            } else {
                running.push_back(startPageConversion(pdfPath, page, options.asPicture, session));
            }
            ++started;
        }
        early.clear();
        if (running.empty())
            return;
        std::unique_ptr<PageConversion> job = std::move(running.front());
        running.pop_front();
        ImportResult pageResult;
        finishPageConversion(*job, displayPath, pageOptions, cancel, pageResult, label);
        job.reset();
        if (pageResult.hasErrors()) {
            result.notes += pageResult.notes;
            return;
        }
        pageResults.append(pageResult);
        if (isCancelled(cancel))
            return;
    }

    mergePageResults(result, pageResults, pages);
    result.pageCount = std::max(1, info.pageCount);
    result.pages = pages;

    QString details = label;
    if (info.pageCount > 0)
        details += QStringLiteral(", page %1 of %2").arg(joinedPageNumbers(pages)).arg(info.pageCount);
    if (info.widthMm > 0 && info.heightMm > 0) {
        details += QStringLiteral(", %1 x %2 mm")
                       .arg(QString::number(info.widthMm, 'f', 2), QString::number(info.heightMm, 'f', 2));
    }
    details += QStringLiteral("; ") + pageResults.value(0).details;
    result.details = details;

    if (pages.size() < info.pageCount && options.pages.isEmpty())
        result.addWarning(onlyFirstPageWarning(info.pageCount));
}

void mergePageResults(ImportResult &result, const QList<ImportResult> &pageResults, const QList<int> &pages)
{
    const int count = pageResults.size();
    double offset = 0;
    for (int i = 0; i < count; ++i) {
        ImportResult page = pageResults.at(i);
        const int number = pages.value(i, i + 1);
        const QRectF bounds = page.boundingRect();
        if (count > 1 && (bounds.width() != 0 || bounds.height() != 0)) {
            const QTransform move = QTransform::fromTranslate(offset - bounds.left(), -bounds.top());
            for (ImportBlock &block : page.blocks) {
                for (QPainterPath &path : block.paths)
                    path = move.map(path);
            }
            for (ImportImage &image : page.images) {
                image.transform = image.placement() * move;
                image.hasTransform = true;
            }
            offset += bounds.width() + kPageGapMm;
        }
        for (ImportBlock &block : page.blocks) {
            if (count > 1) {
                block.name += QStringLiteral(" - page %1").arg(number);
                block.groupPath.prepend(QStringLiteral("page%1").arg(number));
            }
            result.blocks.append(block);
        }
        result.images += page.images;
        result.hasEffects = result.hasEffects || page.hasEffects;
        result.outlinedShapes += page.outlinedShapes;
        result.filledShapes += page.filledShapes;
        result.simplifiedGradients += page.simplifiedGradients;
        for (const ImportNote &note : qAsConst(page.notes)) {
            const bool known = std::any_of(result.notes.cbegin(), result.notes.cend(), [&note](const ImportNote &n) {
                return n.severity == note.severity && n.text == note.text;
            });
            if (!known)
                result.notes.append(note);
        }
    }
}
