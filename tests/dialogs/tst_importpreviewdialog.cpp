/*
 * Exercises the import preview window with small files written to a temporary folder: which option
 * widgets each format shows, how option changes trigger a new read, and what the final import
 * request contains. Reading runs on the global thread pool, and previewLoaded tells the test that
 * a result has arrived, so most tests build a dialog, wait for that signal, change a widget and
 * wait again. The last steps compare widget states with buildRequest(). After each test the pool
 * is drained so that no read crosses into the next one.
 */
#include "common/ImportTestSupport.h"
#include "common/SlowDxfReading.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "dialogs/ImportPreviewDialog.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThreadPool>

using namespace TestSupport;

namespace {

// Lists the widgets whose visibility depends on the file format. optionsShownPerFormat walks the
// whole list for each row, so a widget that the row does not name must be hidden; a new format
// option has to be added here to be covered.
const QStringList kFormatWidgets{
    QStringLiteral("imageDpiCheck"), QStringLiteral("imageDpiSpin"),     QStringLiteral("svgScaleCombo"),
    QStringLiteral("dxfUnitCombo"),  QStringLiteral("pageList"),         QStringLiteral("asPictureCheck"),
    QStringLiteral("outlinesOnlyCheck"), QStringLiteral("gradientCheck"), QStringLiteral("layersCombo")};

// The page is 300 mm wide with a view box of 300 units, so one unit in the content equals one
// millimetre.
QByteArray svgOf(const QByteArray &content)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300mm\" height=\"300mm\" viewBox=\"0 0 300 300\">"
        + content + "</svg>";
}

// Lays the squares out in rows of 50 with a pitch of 5 and a side of 4, so neighbours stay 1 unit
// apart and do not touch. Index 1499 lands at x = 10 + 5 * 49 = 255 and y = 10 + 5 * 29 = 155,
// still inside the 300-unit page. Each call starts again at (10, 10), so two calls joined in one
// drawing overlap.
QByteArray rects(int count, const QByteArray &style)
{
    QByteArray body;
    for (int i = 0; i < count; ++i) {
        body += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"4\" height=\"4\" %3/>")
                    .arg(10 + 5 * (i % 50))
                    .arg(10 + 5 * (i / 50))
                    .arg(QString::fromLatin1(style))
                    .toLatin1();
    }
    return body;
}

QRectF bed()
{
    return QRectF(0, 0, 600, 400);
}

} // namespace

class TestImportPreviewDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void optionsShownPerFormat_data();
    void optionsShownPerFormat();
    void uncheckingEveryPageReadsPageOne();
    void staleReadIsDropped();
    void outputTickSurvivesAnOptionChange();
    void requestLeavesUntickedFilesOut();
    void cancelStillStoresTheShowAgainChoice();
    void closingStopsTheReading();
    void cutLinesBanner_data();
    void cutLinesBanner();
    void notesArePrefixed();

private:
    // The returned path is also the key under which buildRequest() files the options, so tests
    // keep it for later lookups.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        writeFile(path, bytes);
        return path;
    }
    // Waits for the read of the file that is running now.
    static bool waitLoaded(QSignalSpy &spy) { return spy.wait(60000); }

    // One folder serves the whole class and is not emptied between tests, so files from earlier
    // tests remain beside new ones.
    QTemporaryDir m_dir;
};

void TestImportPreviewDialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Fixes the number format, because cutLinesBanner expects the thousands separator in "1,540"
    // whatever the machine's own locale is.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestImportPreviewDialog::cleanup()
{
    // Reads a test left running finish before the next test's files change.
    QThreadPool::globalInstance()->waitForDone();
    // Finished reads may have left events queued for this thread; running them here keeps them out
    // of the next test.
    QCoreApplication::processEvents();
}

void TestImportPreviewDialog::optionsShownPerFormat_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("shown");
    const QStringList pdfLike{QStringLiteral("pageList"), QStringLiteral("asPictureCheck"),
                              QStringLiteral("outlinesOnlyCheck"), QStringLiteral("gradientCheck"),
                              QStringLiteral("layersCombo")};
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");

    QTest::newRow("picture") << "a.png" << png
                             << QStringList{QStringLiteral("imageDpiCheck"), QStringLiteral("imageDpiSpin")};
    QTest::newRow("svg") << "a.svg" << svgOf(rects(1, "fill=\"none\" stroke=\"black\""))
                         << QStringList{QStringLiteral("svgScaleCombo"), QStringLiteral("asPictureCheck"),
                                        QStringLiteral("outlinesOnlyCheck")};
    // A drawing with an empty entities section is enough, since the row checks which widgets
    // appear and not what was read.
    QTest::newRow("dxf") << "a.dxf" << QByteArray("0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n")
                         << QStringList{QStringLiteral("dxfUnitCombo")};
    // No bytes are given because optionsShownPerFormat has writeA4Pdf produce a real document for
    // names ending in .pdf.
    QTest::newRow("pdf") << "a.pdf" << QByteArray() << pdfLike;
    QTest::newRow("eps") << "a.eps" << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n") << pdfLike;
    // The length is passed because the header contains zero bytes; without it the array would end
    // at the first of them.
    QTest::newRow("cdr") << "a.cdr" << QByteArray("RIFF\xe8\x03\0\0CDR9", 12)
                         << QStringList{QStringLiteral("pageList"), QStringLiteral("asPictureCheck"),
                                        QStringLiteral("outlinesOnlyCheck")};
    QTest::newRow("plotter") << "a.plt" << QByteArray("IN;PU0,0;PD400,400;") << QStringList();
    QTest::newRow("unknown") << "a.xyz" << QByteArray("hello") << QStringList();
}

void TestImportPreviewDialog::optionsShownPerFormat()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, shown);
    const QString path = m_dir.filePath(name);
    if (name.endsWith(QLatin1String(".pdf")))
        QVERIFY(writeA4Pdf(path, {QRectF(50, 50, 100, 100)}));
    else
        QVERIFY(writeFile(path, bytes));

    ImportPreviewDialog dialog({path}, ImportOptions(), BedTopLeft, bed());
    // The dialog is never shown, so isVisible() would be false for every child. isHidden() tells
    // whether a widget was itself hidden, which works without opening the window.
    for (const QString &widget : kFormatWidgets) {
        auto *found = dialog.findChild<QWidget *>(widget);
        QVERIFY2(found, qPrintable(widget));
        // The two sides must differ: a widget is either listed and not hidden, or not listed and
        // hidden.
        QVERIFY2(found->isHidden() != shown.contains(widget), qPrintable(widget));
    }
    // The cleanup choice and the placement never depend on the format.
    QVERIFY(!dialog.findChild<QWidget *>(QStringLiteral("cleanupCheck"))->isHidden());
    QVERIFY(!dialog.findChild<QWidget *>(QStringLiteral("moreButton"))->isHidden());
    QVERIFY(!dialog.findChild<QWidget *>(QStringLiteral("placementCombo"))->isHidden());
}

// Follows the page ticks from {1} to {1, 2}, then {2}, then none. An empty choice is not passed
// on: the dialog falls back to page 1 and ticks it again, so list and request agree.
void TestImportPreviewDialog::uncheckingEveryPageReadsPageOne()
{
    const QString pdf = m_dir.filePath(QStringLiteral("pages.pdf"));
    QVERIFY(writeA4Pdf(pdf, {QRectF(50, 50, 100, 100), QRectF(50, 50, 200, 100), QRectF(50, 50, 300, 100)}));
    ImportPreviewDialog dialog({pdf}, ImportOptions(), BedTopLeft, bed());
    QSignalSpy loaded(&dialog, &ImportPreviewDialog::previewLoaded);
    QVERIFY(waitLoaded(loaded));
    auto *pages = dialog.findChild<QListWidget *>(QStringLiteral("pageList"));
    QCOMPARE(pages->count(), 3);
    QVERIFY(!pages->isHidden());
    QCOMPARE(pages->item(0)->text(), QStringLiteral("Page 1"));
    QCOMPARE(pages->item(0)->checkState(), Qt::Checked);

    pages->item(1)->setCheckState(Qt::Checked);
    // Each tick starts a new read, and the spy's wait() looks for a signal that arrives during the
    // call. Every change therefore gets its own wait before the next one is made.
    QVERIFY(waitLoaded(loaded));
    QCOMPARE(dialog.buildRequest().fileOptions.value(pdf).pages, (QList<int>{1, 2}));
    pages->item(0)->setCheckState(Qt::Unchecked);
    QVERIFY(waitLoaded(loaded));
    pages->item(1)->setCheckState(Qt::Unchecked);
    QVERIFY(waitLoaded(loaded));
    QCOMPARE(dialog.buildRequest().fileOptions.value(pdf).pages, QList<int>{1});
    QCOMPARE(pages->item(0)->checkState(), Qt::Checked);
    QCOMPARE(pages->item(1)->checkState(), Qt::Unchecked);
    QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("infoLabel"))->text().contains(QStringLiteral("page 1 of 3")));
}

void TestImportPreviewDialog::staleReadIsDropped()
{
    const QString svg = write(QStringLiteral("stale.svg"), svgOf(rects(3, "fill=\"none\" stroke=\"black\"")));
    ImportPreviewDialog dialog({svg}, ImportOptions(), BedTopLeft, bed());
    QSignalSpy loaded(&dialog, &ImportPreviewDialog::previewLoaded);
    QVERIFY(waitLoaded(loaded));
    loaded.clear();
    // Both reads start before the event loop runs again, so the first is already outdated when its
    // result could be delivered. Its result must be dropped, leaving one signal for two calls.
    dialog.loadFile(svg);
    dialog.loadFile(svg);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    // A second pass picks up events that the first one may itself have queued, so a late extra
    // signal would still be counted.
    QCoreApplication::processEvents();
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(loaded.first().first().toString(), svg);
}

// Black squares and a red circle give two table rows. Column 0 holds the layer number and column 3
// the output tick. Changing the cleanup option reads the file again and refills the table, and the
// tick removed by the user has to come through that.
void TestImportPreviewDialog::outputTickSurvivesAnOptionChange()
{
    const QString svg = write(QStringLiteral("two.svg"), svgOf(rects(2, "fill=\"none\" stroke=\"#000000\"")
                                                               + "<circle cx=\"200\" cy=\"200\" r=\"20\" fill=\"none\" "
                                                                 "stroke=\"#ff0000\"/>"));
    ImportPreviewDialog dialog({svg}, ImportOptions(), BedTopLeft, bed());
    QSignalSpy loaded(&dialog, &ImportPreviewDialog::previewLoaded);
    QVERIFY(waitLoaded(loaded));
    auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("layerTable"));
    QCOMPARE(table->rowCount(), 2);
    const QString firstLayer = table->item(0, 0)->text();
    QCOMPARE(table->item(0, 3)->checkState(), Qt::Checked);
    table->item(0, 3)->setCheckState(Qt::Unchecked);

    dialog.findChild<QCheckBox *>(QStringLiteral("cleanupCheck"))->click();
    QVERIFY(waitLoaded(loaded));
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->text(), firstLayer);
    QCOMPARE(table->item(0, 3)->checkState(), Qt::Unchecked);
    QCOMPARE(table->item(1, 3)->checkState(), Qt::Checked);
    const ImportRequest request = dialog.buildRequest();
    // Just the layer that was switched off is recorded. The lookup below uses true as its default,
    // so a missing entry would fail the test instead of passing for an unticked layer.
    QCOMPARE(request.fileOptions.value(svg).layerOutput.size(), 1);
    QVERIFY(!request.fileOptions.value(svg).layerOutput.value(firstLayer.toInt(), true));
    QVERIFY(!request.options.cleanup);
}

// Separates options that belong to one file from those for the whole import: the picture tick ends
// up in the first file's entry, while the general options keep asPicture off and carry the 72
// pixels per inch through from the constructor. An unticked file disappears from both the file
// list and the option map.
void TestImportPreviewDialog::requestLeavesUntickedFilesOut()
{
    const QString first = write(QStringLiteral("first.svg"), svgOf(rects(1, "fill=\"none\" stroke=\"black\"")));
    const QString second = write(QStringLiteral("second.svg"), svgOf(rects(2, "fill=\"none\" stroke=\"black\"")));
    ImportOptions options;
    options.svgPixelsPerInch = 72;
    ImportPreviewDialog dialog({first, second}, options, AsInFile, bed());
    QSignalSpy loaded(&dialog, &ImportPreviewDialog::previewLoaded);
    QVERIFY(waitLoaded(loaded));
    dialog.findChild<QCheckBox *>(QStringLiteral("asPictureCheck"))->click();
    QVERIFY(waitLoaded(loaded));

    auto *files = dialog.findChild<QListWidget *>(QStringLiteral("fileList"));
    auto *import = dialog.findChild<QPushButton *>(QStringLiteral("importButton"));
    files->item(1)->setCheckState(Qt::Unchecked);
    QVERIFY(import->isEnabled());
    const ImportRequest request = dialog.buildRequest();
    QCOMPARE(request.files, QStringList{first});
    QCOMPARE(request.fileOptions.keys(), QStringList{first});
    QVERIFY(request.fileOptions.value(first).asPicture);
    QVERIFY(!request.options.asPicture);
    QCOMPARE(request.options.svgPixelsPerInch, 72.0);
    QCOMPARE(request.placement, AsInFile);

    // With no file ticked there is nothing to import and the button goes off; ticking either file
    // brings it back.
    files->item(0)->setCheckState(Qt::Unchecked);
    QVERIFY(!import->isEnabled());
    files->item(1)->setCheckState(Qt::Checked);
    QVERIFY(import->isEnabled());
}

void TestImportPreviewDialog::cancelStillStoresTheShowAgainChoice()
{
    ImportPreviewDialog::setAlwaysPreviewSetting(false);
    {
        // The inner block ends the dialog's life before the final check. Right after reject() the
        // setting still reads false, and it reads true once the dialog has been destroyed, so the
        // choice is stored between those two points.
        ImportPreviewDialog dialog({}, ImportOptions(), BedTopLeft, bed());
        auto *showAgain = dialog.findChild<QCheckBox *>(QStringLiteral("showAgainCheck"));
        QVERIFY(!showAgain->isChecked());
        showAgain->click();
        dialog.reject();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.buildRequest().files.isEmpty());
        QVERIFY(!ImportPreviewDialog::alwaysPreviewSetting());
    }
    QVERIFY(ImportPreviewDialog::alwaysPreviewSetting());
    ImportPreviewDialog::setAlwaysPreviewSetting(false);
}

void TestImportPreviewDialog::closingStopsTheReading()
{
    const QString dxf = write(QStringLiteral("site.dxf"), slowJoinDrawing());
    ReadingWatch watch;
    ImportPreviewDialog dialog({dxf}, ImportOptions(), BedTopLeft, bed());
    QSignalSpy loaded(&dialog, &ImportPreviewDialog::previewLoaded);
    // Waits until the reading has really begun. Rejecting earlier could catch a job that is still
    // queued, which would not show that a running one stops.
    QTRY_VERIFY_WITH_TIMEOUT(ReadingWatch::underWay(), 60000);
    QElapsedTimer closing;
    closing.start();
    dialog.reject();
    // Nothing else runs on the pool here: its threads are idle once the
    // reading ends, which it does at once instead of a minute later.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(120000));
    // Far less than the minute, far more than a loaded machine takes.
    QVERIFY2(closing.elapsed() < 30000, qPrintable(QStringLiteral("the reading went on for %1 ms").arg(closing.elapsed())));
    // Gives a wrongly delivered result the chance to arrive before the signals are counted;
    // without this the zero would prove little.
    QCoreApplication::processEvents();
    QCOMPARE(loaded.count(), 0);
}

void TestImportPreviewDialog::cutLinesBanner_data()
{
    QTest::addColumn<int>("outlined");
    QTest::addColumn<QString>("tick");
    QTest::addColumn<bool>("shown");
    // Each drawing also holds 1500 filled squares. 40 outlined ones make 40 of 1540, about 2.6
    // percent, and bring up the banner; 100 of 1600, 6.25 percent, do not.
    QTest::newRow("40 outlined") << 40 << QString() << true;
    QTest::newRow("100 outlined") << 100 << QString() << false;
    QTest::newRow("cut lines only") << 40 << QStringLiteral("outlinesOnlyCheck") << false;
    QTest::newRow("as a picture") << 40 << QStringLiteral("asPictureCheck") << false;
}

void TestImportPreviewDialog::cutLinesBanner()
{
    QFETCH(int, outlined);
    QFETCH(QString, tick);
    QFETCH(bool, shown);
    const QString svg = write(QStringLiteral("print-and-cut-%1.svg").arg(outlined),
                              svgOf(rects(1500, "fill=\"#3366cc\"") + rects(outlined, "fill=\"none\" stroke=\"black\"")));
    ImportPreviewDialog dialog({svg}, ImportOptions(), BedTopLeft, bed());
    QSignalSpy loaded(&dialog, &ImportPreviewDialog::previewLoaded);
    QVERIFY(waitLoaded(loaded));
    auto *banner = dialog.findChild<QLabel *>(QStringLiteral("suggestionLabel"));
    // Rows with a tick first confirm that the banner is there, so that its absence afterwards is
    // due to the option and not to the drawing.
    if (!tick.isEmpty()) {
        QVERIFY(!banner->isHidden());
        dialog.findChild<QCheckBox *>(tick)->click();
        QVERIFY(waitLoaded(loaded));
    }
    QCOMPARE(!banner->isHidden(), shown);
    if (shown) {
        // The text can be fixed because the one row that expects a banner has 40 outlined squares,
        // and 1500 + 40 gives the 1,540.
        QVERIFY2(banner->text().startsWith(QStringLiteral("Only 40 of the 1,540 shapes in this file have an outline")),
                 qPrintable(banner->text()));
    }
}

// The first file is never written, so its read fails, yet previewLoaded still fires and the
// failure appears as a "Problem:" line. The second file is read but contains an element that is
// skipped, which gives a "Warning:" line. With two files in the dialog the side-by-side note
// closes the text in both cases.
void TestImportPreviewDialog::notesArePrefixed()
{
    const QString gone = m_dir.filePath(QStringLiteral("gone.svg"));
    const QString warned = write(QStringLiteral("warned.svg"),
                                 svgOf(rects(1, "fill=\"none\" stroke=\"black\"")
                                       + "<foreignObject width=\"5\" height=\"5\"><p>x</p></foreignObject>"));
    ImportPreviewDialog dialog({gone, warned}, ImportOptions(), BedTopLeft, bed());
    QSignalSpy loaded(&dialog, &ImportPreviewDialog::previewLoaded);
    QVERIFY(waitLoaded(loaded));
    auto *notes = dialog.findChild<QPlainTextEdit *>(QStringLiteral("noteText"));
    const QString sideBySide =
        QStringLiteral("Files are laid out side by side when imported; this shows the selected file on its own.");
    QCOMPARE(notes->toPlainText(), QStringLiteral("Problem: The file does not exist.\n") + sideBySide);

    // Selecting another row starts the read of that file and replaces the notes of the missing
    // one.
    dialog.findChild<QListWidget *>(QStringLiteral("fileList"))->setCurrentRow(1);
    QVERIFY(waitLoaded(loaded));
    const QStringList lines = notes->toPlainText().split(QLatin1Char('\n'));
    QVERIFY(lines.contains(QStringLiteral("Warning: Embedded HTML (foreignObject) is not imported.")));
    QCOMPARE(lines.last(), sideBySide);
}

INKVANE_TEST_MAIN(TestImportPreviewDialog)
#include "tst_importpreviewdialog.moc"
