#pragma once

#include <QHash>
#include <QList>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <memory>

class ConverterHost;
class ConverterSession;

struct ImportOptions;
struct ImportResult;

// What pdfinfo reports of a PDF file.
struct PdfInfo
{
    int pageCount = 0;    // 0 when unknown
    double widthMm = -1;  // size of the first page; -1 when unknown
    double heightMm = -1;
};

// The size of one page as pdfinfo tells it.
struct PdfPageSize
{
    QSizeF points;    // the media box
    int rotation = 0; // 0, 90, 180 or 270 degrees
};

// The sizes of the pages from `first` to `last`, by pdfinfo (at most 30 s);
// a page is missing when pdfinfo is missing, cancelled, too slow or silent.
// With a host (ConverterSession's), pdfinfo runs in its sandbox.
QHash<int, PdfPageSize> queryPdfPageSizes(const QString &path, int first, int last, const std::atomic<bool> *cancel,
                                          const std::shared_ptr<ConverterHost> &host = nullptr);

// Runs pdfinfo on the file (at most 30 s); the defaults when it is missing,
// cancelled, too slow or silent.
PdfInfo queryPdfInfo(const QString &path, const std::atomic<bool> *cancel,
                     const std::shared_ptr<ConverterHost> &host = nullptr);

// The page count of a PDF or Illustrator file (at least 1); 1 for every
// other format. Blocks while pdfinfo runs.
int importPageCount(const QString &path);

// The requested pages that exist, ascending and each once; {1} when none
// is left. Pages that do not exist are skipped with a warning in the result.
QList<int> selectImportPages(const QList<int> &requested, int pageCount, ImportResult &result);

// Converts the chosen pages of the PDF one by one (as SVG read by the SVG
// road, or as 300 DPI pictures) and lays them side by side in the result.
// The display path is the file the user chose; it differs from the PDF only
// when that is a converted temporary file. The label names the file kind in
// messages ("PDF", "AI", "EPS", "AI (PostScript)"). The runs are those of
// `session` when given (the PDF then lies beneath its folder, or is one of
// its inputs), else of a session of their own.
void importPdfPages(const QString &pdfPath, const QString &displayPath, const ImportOptions &options,
                    const std::atomic<bool> *cancel, ImportResult &result, const QString &label,
                    const ConverterSession *session = nullptr);

// "1,3": page numbers for the details lines.
QString joinedPageNumbers(const QList<int> &pages);

// The warnings for a file of several pages read without a page choice.
QString unchosenPagesWarning(int pageCount);
QString onlyFirstPageWarning(int pageCount);

// Appends the page results to the result, moving each page 10 mm to the
// right of the one before when there are several.
void mergePageResults(ImportResult &result, const QList<ImportResult> &pageResults, const QList<int> &pages);
