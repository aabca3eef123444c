/*
 * Runs PDF files through importArtworkFile() and compares the notes, pages, blocks, pictures and
 * details it returns. The import has pdftocairo draw the pages as SVG or PNG and takes page counts
 * and sizes from pdfinfo. Some tests use the installed programs on small PDFs written here; others
 * put a shell script in pdftocairo's place through ConverterTools, to bring about output or
 * failures the real one does not give on demand. selectImportPages() and mergePageResults() are
 * also tested directly, without a converter. The tests share one temporary folder, so each uses
 * file names of its own there.
 */
#include "common/ImportTestSupport.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "io/ArtworkImport.h"
#include "io/ImportRequest.h"
#include "io/PdfImport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

using TestSupport::ConverterTools;
using TestSupport::notesOf;
using TestSupport::writeA4Pdf;

namespace {

// Starts from a null rectangle, which |= ignores, so the first path with an extent sets the bounds
// and a block without paths gives a null one.
QRectF blockBounds(const ImportBlock &block)
{
    QRectF bounds;
    for (const QPainterPath &path : block.paths)
        bounds |= path.boundingRect();
    return bounds;
}

// Five pages whose rectangles differ in place and size.
QList<QRectF> fivePages()
{
    // In points, as x, y, width and height. Page 3, at i = 2, gets (90, 100, 160, 70).
    QList<QRectF> pages;
    for (int i = 0; i < 5; ++i)
        pages.append(QRectF(50 + 20 * i, 80 + 10 * i, 100 + 30 * i, 60 + 5 * i));
    return pages;
}

// A PDF of empty pages of these sizes in points, with its cross-reference
// table: a page of 100 x 100 inches in some 400 bytes.
QByteArray pdfOfPages(const QList<QSizeF> &pages)
{
    // Objects are numbered by their place in this list plus one: the catalog is 1, the page tree 2
    // and the pages start at 3. The references written into the dictionaries rely on that order.
    QList<QByteArray> objects;
    QByteArray kids;
    for (int i = 0; i < pages.size(); ++i)
        kids += QByteArray::number(3 + i) + " 0 R ";
    objects.append("<</Type/Catalog/Pages 2 0 R>>");
    objects.append("<</Type/Pages/Kids[" + kids.trimmed() + "]/Count " + QByteArray::number(pages.size()) + ">>");
    for (const QSizeF &page : pages) {
        // Format 'f' without decimals writes 2e6 as 2000000, since PDF numbers have no exponent
        // form. Fractions of a point are rounded away.
        objects.append("<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + QByteArray::number(page.width(), 'f', 0) + " "
                       + QByteArray::number(page.height(), 'f', 0) + "]>>");
    }
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, because the table holds the byte position where
        // each object starts. The header is 9 bytes long, so the first offset is 9.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj" + objects.at(i) + "endobj\n";
    }
    const int table = pdf.size();
    // The count is one above the number of objects, for entry 0, the head of the free list.
    // Entries must be exactly 20 bytes long, hence the space before each line end and the padding
    // to ten digits: 9 becomes 0000000009.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // startxref gives the position of the table itself, so it has to be noted before the table is
    // written.
    pdf += "trailer<</Size " + QByteArray::number(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n"
        + QByteArray::number(table) + "\n%%EOF\n";
    return pdf;
}

} // namespace

class TestPdfImport : public QObject
{
    Q_OBJECT
private slots:
    void a4PageDetails();
    void severalPagesWithoutChoice();
    void chosenPagesLaidSideBySide();
    void passwordProtectedFile();
    void blankPage();
    void pagesAsPictures();
    void pageTooLargeAsPictureIsNotRendered_data();
    void pageTooLargeAsPictureIsNotRendered();
    void pageCount();
    void relativeNameThatLooksLikeAnOption();
    void missingConverter();
    void oversizedConverterOutput();
    void pageChoiceWithoutPageCount_data();
    void pageChoiceWithoutPageCount();
    void mergedNotesKeptOnce();
    void cancelWhileConvertingLeavesNothingBehind();
    void failingPageEndsTheImportWithoutPageCount();
    void outputNotWholeFailsWhateverTheExitCode_data();
    void outputNotWholeFailsWhateverTheExitCode();
    void outputThatIsNoPlainFileIsRefused_data();
    void outputThatIsNoPlainFileIsRefused();

private:
    // Shared by the tests and deleted with its contents when the test object goes. A new test
    // needs a file name that no other one uses.
    QTemporaryDir folder;
};

void TestPdfImport::a4PageDetails()
{
    const QString path = folder.filePath(QStringLiteral("a4.pdf"));
    QVERIFY(writeA4Pdf(path, {QRectF(100, 100, 200, 300)}));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QVERIFY2(!result.hasErrors(), qPrintable(notesOf(result, ImportNote::Error).join('\n')));
    QCOMPARE(result.format, ImportFormat::Pdf);
    // Only the start is compared; what follows may change. The page is 595 x 842 points, A4 in
    // whole points, and 595 * 25.4 / 72 = 209.90, which is why it does not read 210 x 297.
    QVERIFY2(result.details.startsWith(
                 QStringLiteral("PDF, page 1 of 1, 209.90 x 297.04 mm; page 209.90 x 297.04 mm, 1 colour(s)")),
             qPrintable(result.details));
    QCOMPARE(result.pageCount, 1);
    QCOMPARE(result.pages, QList<int>{1});
    QCOMPARE(result.blocks.size(), 1);
    // A single imported page takes the file's name without its suffix and gets no page group.
    QCOMPARE(result.blocks.first().name, QStringLiteral("a4"));
    QVERIFY(result.blocks.first().groupPath.isEmpty());
    // 200 x 300 pt drawn at 100, 100 pt from the top-left corner.
    const QRectF bounds = result.boundingRect();
    // Points to millimetres is a factor of 25.4 / 72: 100 pt gives 35.28, 200 pt 70.56 and 300 pt
    // 105.83. The margin of 0.2 mm leaves room for rounding by the converter.
    QVERIFY2(qAbs(bounds.left() - 35.28) < 0.2 && qAbs(bounds.top() - 35.28) < 0.2, qPrintable(result.details));
    QVERIFY(qAbs(bounds.width() - 70.56) < 0.2 && qAbs(bounds.height() - 105.83) < 0.2);
    QVERIFY(result.layers.size() == 1 && result.layers.first().output);
}

void TestPdfImport::severalPagesWithoutChoice()
{
    const QString path = folder.filePath(QStringLiteral("three.pdf"));
    QVERIFY(writeA4Pdf(path, fivePages().mid(0, 3)));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QVERIFY(!result.hasErrors());
    QCOMPARE(result.pages, QList<int>{1});
    QCOMPARE(result.pageCount, 3);
    // The whole list is compared, so the order counts and a further warning would fail the test.
    QCOMPARE(notesOf(result, ImportNote::Warning),
             QStringList({QStringLiteral("The file has 3 pages; page 1 was imported. Hold Shift and click Import "
                                         "to choose pages."),
                          QStringLiteral("Only page 1 of 3 was imported.")}));
    QCOMPARE(result.blocks.size(), 1);
    // Although the file has three pages, only one was taken, so the name gets no page suffix.
    QCOMPARE(result.blocks.first().name, QStringLiteral("three"));
    QVERIFY(result.details.startsWith(QStringLiteral("PDF, page 1 of 3, ")));
}

void TestPdfImport::chosenPagesLaidSideBySide()
{
    const QString path = folder.filePath(QStringLiteral("five.pdf"));
    QVERIFY(writeA4Pdf(path, fivePages()));
    ImportOptions options;
    // Out of order, with a duplicate and a page past the end: 3, 1, 3, 7 comes down to 1, 3 and
    // one warning about 7.
    options.pages = {3, 1, 3, 7};
    const ImportResult result = importArtworkFile(path, nullptr, options);
    QVERIFY(!result.hasErrors());
    QCOMPARE(notesOf(result, ImportNote::Warning),
             QStringList{QStringLiteral("Page 7 does not exist (the file has 5); skipped.")});
    QCOMPARE(result.pages, QList<int>({1, 3}));
    QCOMPARE(result.pageCount, 5);
    QVERIFY2(result.details.startsWith(QStringLiteral("PDF, page 1,3 of 5, ")), qPrintable(result.details));
    QCOMPARE(result.blocks.size(), 2);
    QCOMPARE(result.blocks.at(0).name, QStringLiteral("five - page 1"));
    QCOMPARE(result.blocks.at(1).name, QStringLiteral("five - page 3"));
    // value(0) gives an empty string for an empty list where at(0) would assert, so a lost group
    // shows up as a plain mismatch.
    QCOMPARE(result.blocks.at(0).groupPath.value(0), QStringLiteral("page1"));
    QCOMPARE(result.blocks.at(1).groupPath.value(0), QStringLiteral("page3"));

    const QRectF first = blockBounds(result.blocks.at(0));
    const QRectF third = blockBounds(result.blocks.at(1));
    QVERIFY(qAbs(first.left()) < 1e-6 && qAbs(first.top()) < 1e-6);
    // Pages are set side by side by the bounds of their artwork, not by their paper size. Page 1's
    // rectangle is 100 pt or 35.28 mm wide, so page 3's starts at about 45.28 mm.
    QVERIFY2(qAbs(third.left() - (first.right() + 10)) < 1e-6, qPrintable(QString::number(third.left())));
    QVERIFY(qAbs(third.top()) < 1e-6);
    // Page 3's rectangle is 160 pt wide.
    QVERIFY(qAbs(third.width() - 160 * 25.4 / 72) < 0.2);
}

void TestPdfImport::passwordProtectedFile()
{
    const QString open = folder.filePath(QStringLiteral("open.pdf"));
    const QString locked = folder.filePath(QStringLiteral("locked.pdf"));
    QVERIFY(writeA4Pdf(open, {QRectF(10, 10, 50, 50)}));
    // Ghostscript writes an encrypted copy. The user password is the one needed to open a file, so
    // the converter, which has none, cannot read it.
    QVERIFY(TestSupport::runProgram(QStringLiteral("gs"),
                                    {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                                     QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=pdfwrite"),
                                     QStringLiteral("-sOwnerPassword=owner"), QStringLiteral("-sUserPassword=user"),
                                     QStringLiteral("-sOutputFile=") + locked, open}));
    const ImportResult result = importArtworkFile(locked, nullptr, ImportOptions());
    QCOMPARE(notesOf(result, ImportNote::Error),
             QStringList{QStringLiteral("The PDF could not be converted: The PDF is password protected. Open it in "
                                        "a PDF reader, save an unprotected copy and import that.")});
    // A refused file leaves neither artwork nor a details line, so a caller cannot take it for an
    // empty drawing.
    QVERIFY(result.blocks.isEmpty());
    QVERIFY(result.details.isEmpty());
}

void TestPdfImport::blankPage()
{
    const QString path = folder.filePath(QStringLiteral("blank.pdf"));
    // The null rectangle leaves the page without artwork. Such a page ends in an error, not in an
    // empty result without a note.
    QVERIFY(writeA4Pdf(path, {QRectF()}));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QCOMPARE(notesOf(result, ImportNote::Error),
             QStringList{QStringLiteral("The PDF page contains no drawable artwork.")});
    QVERIFY(result.layers.isEmpty());
}

void TestPdfImport::pagesAsPictures()
{
    const QString path = folder.filePath(QStringLiteral("pictures.pdf"));
    QVERIFY(writeA4Pdf(path, fivePages().mid(0, 2)));
    ImportOptions options;
    options.asPicture = true;
    options.pages = {1, 2};
    const ImportResult result = importArtworkFile(path, nullptr, options);
    QVERIFY(!result.hasErrors());
    QCOMPARE(result.images.size(), 2);
    QVERIFY(result.blocks.isEmpty());
    // Unlike blocks, pictures keep the file's suffix in their name. 595 x 842 points at 300 DPI
    // come to 2479.2 x 3508.3 pixels, so one pixel of difference is allowed for rounding.
    for (const ImportImage &image : result.images) {
        QCOMPARE(image.name, QStringLiteral("pictures.pdf"));
        QCOMPARE(image.dpiX, 300.0);
        QCOMPARE(image.dpiY, 300.0);
        QVERIFY(image.dpiKnown);
        // A4 at 300 DPI.
        QVERIFY(qAbs(image.image.width() - 2480) <= 1 && qAbs(image.image.height() - 3508) <= 1);
    }
    // The second page lies 10 mm to the right of the first.
    QVERIFY(qAbs(result.images.at(1).rectMm().left() - (result.images.at(0).rectMm().right() + 10)) < 1e-6);
    // Both pages give this note, and merging keeps it once.
    QCOMPARE(notesOf(result, ImportNote::Info).count(QStringLiteral("Imported as a picture (300 DPI), not as vectors.")),
             1);
    QVERIFY2(result.details.endsWith(QStringLiteral("; picture")), qPrintable(result.details));
}

void TestPdfImport::pageTooLargeAsPictureIsNotRendered_data()
{
    QTest::addColumn<QList<QSizeF>>("pages");
    QTest::addColumn<QList<int>>("chosen");
    QTest::addColumn<QString>("error");
    const QSizeF a4(595, 842);
    // 7200 / 72 = 100 inches, and at 300 DPI that makes the 30000 pixels in the message. The
    // two-million-point page below gives 8333333.3, reported as 8333334 because part pixels are
    // rounded up.
    const QSizeF hundredInches(7200, 7200);
    const QString tooLarge = QStringLiteral("plan.pdf holds a picture too large to open (30000 \u00d7 30000 pixels).");
    QTest::newRow("one page of 100 x 100 inches") << QList<QSizeF>{hundredInches} << QList<int>{} << tooLarge;
    // The size that matters is that of the chosen page, not of the first, which would fit.
    QTest::newRow("second page of two") << QList<QSizeF>{a4, hundredInches} << QList<int>{2} << tooLarge;
    // pdfinfo tells such a size as "2e+06 x 2e+06 pts".
    QTest::newRow("page of two million points")
        << QList<QSizeF>{QSizeF(2e6, 2e6)} << QList<int>{}
        << QStringLiteral("plan.pdf holds a picture too large to open (8333334 \u00d7 8333334 pixels).");
    // Each 54 x 54 inches, 1 GB at 300 DPI: within the bound one by one,
    // more than a document holds together.
    const QSizeF large(3888, 3888);
    // 54 inches at 300 DPI are 16200 pixels, so a page takes 16200 * 16200 * 4 bytes, about 1.05
    // GB. None is refused alone; their sum is, and with a different message.
    QTest::newRow("five pages within the bound each")
        << QList<QSizeF>{large, large, large, large, large} << QList<int>{1, 2, 3, 4, 5}
        << QStringLiteral("plan.pdf holds more pictures than Inkvane can open at once.");
}

// pdftocairo takes the best part of a minute and gigabytes to draw such a
// page at 300 DPI, only for the picture to be refused: pdfinfo tells each
// page's size first.
void TestPdfImport::pageTooLargeAsPictureIsNotRendered()
{
    QFETCH(QList<QSizeF>, pages);
    QFETCH(QList<int>, chosen);
    QFETCH(QString, error);
    const QByteArray pdf = pdfOfPages(pages);
    // Shows how small a file can ask for so large a picture, so the size of the file on disk tells
    // nothing about the cost of drawing it.
    if (pages.size() == 1)
        QVERIFY2(pdf.size() < 500, qPrintable(QString::number(pdf.size())));
    QTemporaryDir own;
    QVERIFY(own.isValid());
    const QString path = own.filePath(QStringLiteral("plan.pdf"));
    QVERIFY(TestSupport::writeFile(path, pdf));
    // A converter whose start is seen: it is never to be started.
    ConverterTools tools;
    // Only pdftocairo is replaced; pdfinfo must still be found, or the page size would not be
    // known beforehand.
    tools.addScript(QStringLiteral("pdftocairo"), "exit 1");
    ImportOptions options;
    options.asPicture = true;
    options.pages = chosen;
    // Started after the PDF and the script are written, so only the import itself is timed.
    QElapsedTimer timer;
    timer.start();
    const ImportResult result = importArtworkFile(path, nullptr, options);
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(notesOf(result, ImportNote::Error), QStringList{error});
    QVERIFY(result.images.isEmpty());
    QVERIFY(!tools.wasStarted(QStringLiteral("pdftocairo")));
    // pdfinfo alone takes milliseconds, a loaded machine's seconds: far less
    // than the drawing of such a page.
    QVERIFY2(elapsed < 30000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
}

void TestPdfImport::pageCount()
{
    const QString five = folder.filePath(QStringLiteral("count.pdf"));
    QVERIFY(writeA4Pdf(five, fivePages()));
    QCOMPARE(importPageCount(five), 5);
    const QString svg = folder.filePath(QStringLiteral("count.svg"));
    QVERIFY(TestSupport::writeFile(svg, "<svg xmlns='http://www.w3.org/2000/svg'/>"));
    // A file that is not a PDF, or that cannot be found, counts as one page; the function has no
    // other way of reporting a failure.
    QCOMPARE(importPageCount(svg), 1);
    QCOMPARE(importPageCount(folder.filePath(QStringLiteral("missing.pdf"))), 1);
}

void TestPdfImport::relativeNameThatLooksLikeAnOption()
{
    // Passed on as it stands, this name would be read by the command-line tools as an option. It
    // has to be used relative to the current folder, since a full path would hide the leading
    // dash.
    QVERIFY(writeA4Pdf(folder.filePath(QStringLiteral("-png")), {QRectF(10, 10, 50, 50)}));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    const ImportResult result = importArtworkFile(QStringLiteral("-png"), nullptr, ImportOptions());
    // Asked separately because the page count comes from pdfinfo, which has to cope with the same
    // name.
    const int pages = importPageCount(QStringLiteral("-png"));
    // Restored before the checks: a failing QVERIFY returns at once and would leave the tests
    // after this one in the wrong folder.
    QDir::setCurrent(previous);
    QVERIFY2(!result.hasErrors(), qPrintable(notesOf(result, ImportNote::Error).join('\n')));
    QCOMPARE(result.pathCount(), 1);
    QVERIFY(result.details.startsWith(QStringLiteral("PDF, page 1 of 1, 209.90 x 297.04 mm")));
    QCOMPARE(pages, 1);
}

void TestPdfImport::missingConverter()
{
    const QString path = folder.filePath(QStringLiteral("lonely.pdf"));
    QVERIFY(writeA4Pdf(path, {QRectF(10, 10, 50, 50)}));
    ConverterTools tools;
    // With the search path hidden, an installed pdftocairo is not found either, so the test gives
    // the same result on any machine.
    tools.hideSearchPath();
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QCOMPARE(notesOf(result, ImportNote::Error),
             QStringList{QStringLiteral("PDF import needs Poppler's pdftocairo, which was not found. Install "
                                        "poppler-utils, or place pdftocairo in the tools folder beside Inkvane.")});
    // The count stays at 1 even when nothing could be asked about the file.
    QCOMPARE(result.pageCount, 1);
}

void TestPdfImport::oversizedConverterOutput()
{
    // pdftocairo cannot be made to write 256 MB on demand: a stand-in tries
    // to leave a file of 300 MB where the page belongs, and is stopped as it
    // passes the cap.
    const QString path = folder.filePath(QStringLiteral("huge.pdf"));
    QVERIFY(writeA4Pdf(path, {QRectF(10, 10, 50, 50)}));
    ConverterTools tools;
    // The empty loop leaves the last argument, the output file, in $last. The 16 characters are
    // doubled 16 times to 1048576 bytes, and 300 such writes make 300 MB, well past the cap of
    // 256.
    tools.addScript(QStringLiteral("pdftocairo"), "for last; do :; done\n"
                                                  "s=0123456789abcdef\n"
                                                  "for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do s=$s$s; done\n"
                                                  "i=0; while [ $i -lt 300 ]; do printf %s \"$s\"; i=$((i+1)); done "
                                                  "> \"$last\"");
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QCOMPARE(notesOf(result, ImportNote::Error),
             QStringList{QStringLiteral("The PDF could not be converted: pdftocairo produced more than 256 MB of "
                                        "output and was stopped.")});
}

void TestPdfImport::pageChoiceWithoutPageCount_data()
{
    QTest::addColumn<QList<int>>("requested");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<QStringList>("warnings");
    // When no requested page exists, the choice falls back to page 1 instead of being empty.
    QTest::newRow("page 0") << QList<int>{0} << 4 << QList<int>{1}
                            << QStringList{QStringLiteral("Page 0 does not exist (the file has 4); skipped.")};
    // A count of 0 means unknown. No page can be ruled out then, so they are only sorted, and a
    // page that does not exist shows up later as a converter error.
    QTest::newRow("unknown count lets pages through") << QList<int>{9, 2} << 0 << QList<int>({2, 9}) << QStringList();
    // Page 1 is chosen without a word here; the warnings about the pages left out, checked in
    // severalPagesWithoutChoice(), are not added by this function.
    QTest::newRow("nothing asked") << QList<int>() << 3 << QList<int>{1} << QStringList();
}

void TestPdfImport::pageChoiceWithoutPageCount()
{
    QFETCH(QList<int>, requested);
    QFETCH(int, pageCount);
    QFETCH(QList<int>, pages);
    QFETCH(QStringList, warnings);
    // Takes the warnings; the chosen pages are the return value.
    ImportResult result;
    QCOMPARE(selectImportPages(requested, pageCount, result), pages);
    QCOMPARE(notesOf(result, ImportNote::Warning), warnings);
}

void TestPdfImport::mergedNotesKeptOnce()
{
    QList<ImportResult> pages;
    for (int i = 0; i < 2; ++i) {
        ImportResult page;
        QPainterPath square;
        // Page i's square starts at (5 + i, 7), away from the origin, so the merge has to move
        // both squares.
        square.addRect(5 + i, 7, 20, 20);
        page.blocks.append({QStringLiteral("art"), {square}, {0}, CutLines, QString(), {}});
        page.addWarning(QStringLiteral("Masks are ignored; masked artwork is imported whole."));
        // The info text differs from page to page while the warning is the same, so four notes
        // come down to three. Counts such as outlinedShapes are added up instead: 3 + 3 = 6.
        page.addInfo(QStringLiteral("page %1").arg(i));
        page.outlinedShapes = 3;
        pages.append(page);
    }
    ImportResult merged;
    // The last argument gives the page number for each result by position, and these numbers go
    // into the names and groups.
    mergePageResults(merged, pages, {2, 4});
    QCOMPARE(merged.notes.size(), 3);
    QCOMPARE(merged.outlinedShapes, 6);
    QCOMPARE(merged.blocks.at(1).name, QStringLiteral("art - page 4"));
    QCOMPARE(merged.blocks.at(1).groupPath, QStringList{QStringLiteral("page4")});
    // The first square is 20 mm wide and the gap 10, so the second starts at x = 30; its own
    // offset of (6, 7) is gone.
    QCOMPARE(merged.blocks.at(1).paths.first().boundingRect(), QRectF(30, 0, 20, 20));
}

void TestPdfImport::cancelWhileConvertingLeavesNothingBehind()
{
    const QString path = folder.filePath(QStringLiteral("slow.pdf"));
    QVERIFY(writeA4Pdf(path, {QRectF(10, 10, 50, 50)}));
    ConverterTools tools;
    // A script that keeps waiting holds the import inside the conversion until it is cancelled.
    const QString converter = tools.addScript(QStringLiteral("pdftocairo"), tools.waitingLine());
    const QDir temp(QDir::tempPath());
    // Listed after the tools have been set up, so the test's own files stand in both lists and
    // only what the import leaves behind makes a difference.
    const QStringList before = temp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Set by this thread while the import reads it in another, hence atomic.
    std::atomic<bool> cancel{false};
    QFuture<ImportResult> run =
        QtConcurrent::run([&]() { return importArtworkFile(path, &cancel, ImportOptions()); });
    // Cancelling only once the converter is seen running makes sure that a conversion is broken
    // off, not an import that has yet to start one.
    QTRY_VERIFY_WITH_TIMEOUT(!TestSupport::runningDescendants(converter).isEmpty(), 30000);
    // What tells the other tests a converter was never started sees this one.
    QVERIFY(tools.wasStarted(QStringLiteral("pdftocairo")));
    cancel = true;
    QTRY_VERIFY_WITH_TIMEOUT(run.isFinished(), 30000);
    const ImportResult result = run.result();
    QVERIFY(result.cancelled);
    QCOMPARE(notesOf(result, ImportNote::Error),
             QStringList{QStringLiteral("The PDF could not be converted: Cancelled.")});
    // The converter's temporary files must be gone by the time the import returns, on the
    // cancelled path too.
    QCOMPARE(temp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);

    // A converter that fails leaves nothing either, nor does a good run.
    tools.addScript(QStringLiteral("pdftocairo"), "exit 3");
    QVERIFY(importArtworkFile(path, nullptr, ImportOptions()).hasErrors());
    QCOMPARE(temp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

void TestPdfImport::failingPageEndsTheImportWithoutPageCount()
{
    const QString path = folder.filePath(QStringLiteral("two.pdf"));
    QVERIFY(writeA4Pdf(path, fivePages().mid(0, 2)));
    ConverterTools tools;
    // The real converter is copied before the search path is hidden, so it is still found while
    // pdfinfo is not.
    QVERIFY(!tools.addCopy(QStringLiteral("pdftocairo")).isEmpty());
    tools.hideSearchPath(); // no pdfinfo: the page count is unknown

    ImportOptions options;
    // With the count unknown, 9 cannot be skipped beforehand. The choice is sorted to 1, 2, 9, so
    // two good pages are converted before the failure.
    options.pages = {9, 1, 2};
    const ImportResult result = importArtworkFile(path, nullptr, options);
    const QStringList errors = notesOf(result, ImportNote::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("The PDF could not be converted: ")), qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(QLatin1String("9")), qPrintable(errors.first()));
    // Pages 1 and 2 were read, but a failing page drops everything.
    QVERIFY(result.blocks.isEmpty());
    // Pages and count are back at their defaults instead of naming the pages that had been read.
    QCOMPARE(result.pages, QList<int>{1});
    QCOMPARE(result.pageCount, 1);
    QVERIFY(result.details.isEmpty());

    // The same file without the bad page: an unknown page count alone does not stop an import.
    options.pages = {2};
    const ImportResult second = importArtworkFile(path, nullptr, options);
    QVERIFY(!second.hasErrors());
    QCOMPARE(second.pages, QList<int>{2});
    // With no count there is no "page 2 of n" to show, so the details go straight on after the
    // format.
    QCOMPARE(second.details.left(5), QStringLiteral("PDF; "));
}

void TestPdfImport::outputNotWholeFailsWhateverTheExitCode_data()
{
    QTest::addColumn<bool>("asPicture");
    QTest::addColumn<int>("kept"); // bytes of the real converter's output left; -1: all
    QTest::addColumn<QByteArray>("said"); // on its error output
    QTest::addColumn<QStringList>("errors");
    // One message for SVG and picture alike: an error the converter states itself is reported in
    // preference to the import's own finding that the output is not whole.
    const QStringList outOfMemory{QStringLiteral("The PDF could not be converted: cairo error: out of memory")};
    const QByteArray noMemory("cairo error: out of memory");
    QTest::newRow("SVG cut, error told") << false << 195 << noMemory << outOfMemory;
    QTest::newRow("SVG cut, nothing told")
        << false << 195 << QByteArray()
        << QStringList{QStringLiteral("The PDF could not be converted: pdftocairo wrote an SVG that ends before its "
                                      "document does.")};
    // An empty file is handled like a cut one; with an error told, that error is the reason given.
    QTest::newRow("SVG empty, error told") << false << 0 << noMemory << outOfMemory;
    // A report of damage read past is no reason.
    QTest::newRow("SVG cut, a warning told")
        << false << 195 << QByteArray("Syntax Error: Invalid XRef entry 60")
        << QStringList{QStringLiteral("The PDF could not be converted: pdftocairo wrote an SVG that ends before its "
                                      "document does.")};
    QTest::newRow("picture cut, error told") << true << 2000 << noMemory << outOfMemory;
    QTest::newRow("picture cut, nothing told")
        << true << 2000 << QByteArray() << QStringList{QStringLiteral("The PDF converter produced no picture.")};
    // Many damaged files a converter reads make it talk, and still convert.
    QTest::newRow("SVG whole, error told") << false << -1 << QByteArray("Syntax Error: Missing EOF") << QStringList();
    QTest::newRow("picture whole, error told") << true << -1 << QByteArray("Syntax Error: Missing EOF")
                                               << QStringList();
}

// The converter's exit code is not the last word: what it wrote must be a
// whole file of the kind asked for.
void TestPdfImport::outputNotWholeFailsWhateverTheExitCode()
{
    QFETCH(bool, asPicture);
    QFETCH(int, kept);
    QFETCH(QByteArray, said);
    QFETCH(QStringList, errors);
    const QString path = folder.filePath(QStringLiteral("letter.pdf"));
    QVERIFY(writeA4Pdf(path, {QRectF(50, 80, 100, 60)}));
    // What the real converter writes of the page, written again (whole or
    // cut) by a stand-in that then exits 0.
    const QString installed = QStandardPaths::findExecutable(QStringLiteral("pdftocairo"));
    // Looked up before the script is added, so this names the installed converter and not its
    // replacement.
    QVERIFY(!installed.isEmpty());
    QTemporaryDir converted;
    QVERIFY(converted.isValid());
    const QString page = converted.filePath(QStringLiteral("page"));
    // For SVG the last argument is the complete file name. With -singlefile, pdftocairo adds
    // ".png" to the name it is given but no page number, so the output can be found again. 300 is
    // the resolution the import uses for pictures.
    const QStringList arguments = asPicture
        ? QStringList{QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-singlefile"),
                      path, page}
        : QStringList{QStringLiteral("-svg"), path, page + QStringLiteral(".svg")};
    QVERIFY(TestSupport::runProgram(installed, arguments));
    QFile written(page + (asPicture ? QStringLiteral(".png") : QStringLiteral(".svg")));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QByteArray bytes = written.readAll();
    // The real output must be longer than the part kept, or the cut would change nothing and the
    // row would test a whole file. For -1 this only asks that there be some output.
    QVERIFY(bytes.size() > std::max(kept, 0));
    if (kept >= 0)
        bytes.truncate(kept);
    ConverterTools tools;
    // The output is the last argument, or for a picture the name it is given
    // without its ".png".
    const QByteArray output = asPicture ? "out=\"$last.png\"\n" : "out=\"$last\"\n";
    // The text goes between single quotes in the shell script, so a row's message must not contain
    // one.
    const QByteArray telling = said.isEmpty() ? QByteArray() : "echo '" + said + "' >&2\n";
    // The script writes its output first, then the message, and reports success, so the import can
    // notice the damage only from the file and the error text.
    tools.addScript(QStringLiteral("pdftocairo"), "for last; do :; done\n" + output + TestSupport::shellPrintf(bytes)
                                                      + " > \"$out\"\n" + telling + "exit 0");
    ImportOptions options;
    options.asPicture = asPicture;
    const ImportResult result = importArtworkFile(path, nullptr, options);
    QCOMPARE(notesOf(result, ImportNote::Error), errors);
    // It works both ways: a whole file must give artwork or a picture despite the converter's
    // complaints, and a cut one must leave nothing.
    QCOMPARE(result.hasContent(), errors.isEmpty());
}

void TestPdfImport::outputThatIsNoPlainFileIsRefused_data()
{
    // A shell line that runs once $other names a valid SVG and $last the place where the output
    // belongs.
    QTest::addColumn<QByteArray>("making");
    QTest::addColumn<QString>("reason"); // empty: any, as long as there is one
    // Tried by a program the converter runs in its own place (its filter
    // refuses both, in that program's words).
    QTest::newRow("a link to another SVG") << QByteArray("exec ln -s \"$other\" \"$last\"") << QString();
    QTest::newRow("a pipe") << QByteArray("exec mkfifo \"$last\"") << QString();
    // Here the import itself notices that there is no file, so its wording is known and compared
    // in full.
    QTest::newRow("nothing, exit code 0") << QByteArray("exit 0")
                                         << QStringLiteral("The PDF converter produced no output.");
}

// What pdftocairo leaves where the page belongs is read only as a plain file:
// a pipe whose writer is gone would be waited on for ever, a link would read
// whatever it names.
void TestPdfImport::outputThatIsNoPlainFileIsRefused()
{
    QFETCH(QByteArray, making);
    QFETCH(QString, reason);
    const QString path = folder.filePath(QStringLiteral("made.pdf"));
    QVERIFY(writeA4Pdf(path, {QRectF(10, 10, 50, 50)}));
    const QString other = folder.filePath(QStringLiteral("other.svg"));
    // A complete drawing with one rectangle. If the link were followed, the import would succeed
    // with this path instead of failing, so reading the wrong file cannot go unnoticed.
    QVERIFY(TestSupport::writeFile(other, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10mm\" height=\"10mm\">"
                                          "<rect width=\"5\" height=\"5\" stroke=\"#000\" fill=\"none\"/></svg>"));
    ConverterTools tools;
    // encodeName() gives the path in the bytes the file system uses. It stands between single
    // quotes, so the folder's path must not contain one.
    tools.addScript(QStringLiteral("pdftocairo"),
                    "other='" + QFile::encodeName(other) + "'\nfor last; do :; done\n" + making);
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    const QStringList errors = notesOf(result, ImportNote::Error);
    QCOMPARE(errors.size(), 1);
    // An error that ends in ": " would be the usual opening with no reason after it. This is the
    // only check on the wording for rows that leave the reason open.
    QVERIFY2(!errors.first().endsWith(QLatin1String(": ")), qPrintable(errors.first()));
    if (!reason.isEmpty())
        QCOMPARE(errors.first(), reason);
    QCOMPARE(result.pathCount(), 0);
}

INKVANE_TEST_MAIN(TestPdfImport)
#include "tst_pdfimport.moc"
