/*
 * Drives FileController against a live scene and view, and checks what reaches the canvas, the
 * undo stack, the summary lines and the message boxes. Batch tests write small files to a
 * temporary folder, hand them to importFilePaths() or importSVG() and wait for
 * importBatchFinished, whose two arguments are the files imported and the files failed. Placement
 * tests skip the reading: they build an ImportResult by hand and pass it straight to
 * commitImportResult(). Dialogs and message boxes are answered by responders installed globally,
 * so init() and cleanup() must set and clear them around each test. A signal spy has to exist
 * before the import starts, or early signals are lost.
 */
#include "common/ChildPeak.h"
#include "common/ImportTestSupport.h"
#include "common/NestedUseSvg.h"
#include "common/SlowDxfReading.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "BoundDocumentView.h"
#include "DocumentFileSupport.h"
#include "app/AppSettings.h"
#include "app/MessageBoxes.h"
#include "dialogs/ImportPageDialog.h"
#include "dialogs/ImportPreviewDialog.h"
#include "dialogs/InkvaneFileDialog.h"
#include "document/CutLayer.h"
#include "document/HV_GroupItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "io/ArtworkImport.h"
#include "io/FileController.h"
#include "io/ImportResult.h"
#include "view/HV_QGraphicsView.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUndoStack>
#include <qpa/qwindowsysteminterface.h>

#include <signal.h>

#include <stdexcept>

using namespace TestSupport;

namespace {


// One user unit is one millimetre here, because the 200 mm page has a viewBox of 200. The squares
// start at x = 10, 22, 34 and so on, 8 wide with a gap of 4, so they stay separate shapes; sixteen
// fit on the page, the last ending at 198. Extra markup goes in just before the closing tag.
QByteArray svgWithRects(int count, const QByteArray &extra = QByteArray())
{
    QByteArray body = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200mm\" height=\"200mm\" "
                      "viewBox=\"0 0 200 200\">";
    for (int i = 0; i < count; ++i) {
        body += QStringLiteral("<rect x=\"%1\" y=\"10\" width=\"8\" height=\"8\" fill=\"none\" stroke=\"#000000\"/>")
                    .arg(10 + 12 * i)
                    .toLatin1();
    }
    return body + extra + "</svg>";
}

QPainterPath square(double x, double y, double side = 10)
{
    QPainterPath path;
    path.addRect(x, y, side, side);
    return path;
}

// The two lists run in parallel: layers[i] is the palette index of paths[i], so both need the same
// length. An empty groupPath stands for paths the file did not group.
ImportBlock block(const QList<QPainterPath> &paths, const QList<int> &layers, const QStringList &groupPath = {})
{
    ImportBlock result;
    result.paths = paths;
    result.layers = layers;
    result.groupPath = groupPath;
    return result;
}

// Builds what a reader would hand over, so that placement can be tested without a file.
// planLayers() comes last because it works on the blocks; outputFlagsOfNewLayersOnly() then edits
// the entries in result.layers.
ImportResult resultOf(const QString &source, const QList<ImportBlock> &blocks)
{
    ImportResult result;
    result.source = source;
    result.format = ImportFormat::Svg;
    result.blocks = blocks;
    result.planLayers();
    return result;
}

// QGraphicsScene::items() also lists the children of groups, so the count is the same whether or
// not an import was grouped. The order is the stacking order from the top down, which is why
// callers that compare values sort them first.
QList<HV_PathItem *> pathItems(const HV_QGraphicsScene &scene)
{
    QList<HV_PathItem *> items;
    for (QGraphicsItem *item : scene.items()) {
        if (auto *path = dynamic_cast<HV_PathItem *>(item))
            items.append(path);
    }
    return items;
}

// Puts a small picture on the given layer, to make that layer one that holds an image. The scene
// owns the item once addItem() has taken it.
HV_ImageItem *addPicture(HV_QGraphicsScene &scene, int paletteIndex)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::gray);
    auto *item = new HV_ImageItem(image, QStringLiteral("photo"), QTransform());
    scene.addItem(item);
    scene.assignItemToLayer(item, paletteIndex);
    return item;
}

// Holds Shift down as the platform sees it, for as long as the object lives.
class ShiftHeld
{
public:
    // Synchronous delivery means the key press has been handled when the constructor returns, so a
    // modifier query on the next line already sees it. The window is borrowed and must outlive
    // this object.
    explicit ShiftHeld(QWindow *window)
        : m_window(window)
    {
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
            m_window, QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    }
    // Releasing in the destructor also covers a failed QCOMPARE, which returns from the test
    // function early. Without it Shift would stay down for the tests that follow.
    ~ShiftHeld()
    {
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
            m_window, QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    }

private:
    QWindow *m_window;
};

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() before and cleanup()
// after each test or data row. A slot ending in _data supplies the rows for the test of the same
// name. Helpers therefore belong in the plain private section, where they are not taken for tests.
class TestFileImport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void ownDocumentsGoToTheOpener();
    void onlyOwnDocumentsStartNothing();
    void batchWithADamagedFile();
    void warningsGiveOneNotice();
    void noteThatNamesItsFileNamesItOnce();
    void cleanFilesGiveNoNotice();
    void closingTheDocumentAbandonsTheBatch();
    void closingTheDocumentStopsTheReader();
    void quittingStopsTheReader();
    void cancelledPageQuestionDropsTheFile();
    void noPageQuestionWithoutSummaryDialogs();
    void pageQuestionOutlivingItsDocumentImportsNothing_data();
    void pageQuestionOutlivingItsDocumentImportsNothing();
    void dialogRoad_data();
    void dialogRoad();
    void failingTaskStillFinishesTheBatch();
    void committedNothingCountsAsFailed();

    void linesMoveOffPictureLayers();
    void linesOffPictureLayersWhenEveryLayerIsUsed();
    void groupsRebuildTheFilesGrouping();
    void nestedUsesPlaceTheFilesGroupsInOrder();
    void singlePathIsNotGrouped();
    void groupTakesTheMostFrequentLayer();
    void outputFlagsOfNewLayersOnly();
    void picturesOnly();
    void blockedSignalsStayBlocked();

private:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir->filePath(name);
        writeFile(path, bytes);
        return path;
    }
    // Gives each page one rectangle of its own width, 100, 140, 180 points and so on, so that the
    // width of an imported path tells which page it came from.
    QString writePdf(const QString &name, int pages)
    {
        QList<QRectF> rects;
        for (int page = 0; page < pages; ++page)
            rects.append(QRectF(50, 50, 100 + 40 * page, 60));
        const QString path = m_dir->filePath(name);
        writeA4Pdf(path, rects);
        return path;
    }
    // QSignalSpy::wait() counts only signals that arrive during the wait. This works for a batch
    // that ends through the event loop; a batch that ended inside importFilePaths() or never
    // started would run into the 60 second limit and return false.
    bool runBatch(const QStringList &files, QSignalSpy &finished)
    {
        m_controller->importFilePaths(files);
        return finished.wait(60000);
    }

    // Members are destroyed in reverse order: the controller goes before the view, the view before
    // the scene, and the folder with the test files last. cleanup() keeps the same order.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HV_QGraphicsScene> m_scene;
    std::unique_ptr<HV_QGraphicsView> m_view;
    std::unique_ptr<FileController> m_controller;
    // Collects what the responder from init() was asked to show. An empty list at the end of a
    // test means that no message box came up.
    QList<MessageBoxes::Request> m_boxes;
};

// A failed QVERIFY here makes Qt Test skip the test function, so tests may use the four pointers
// without checking them.
void TestFileImport::init()
{
    QVERIFY(bindDocumentView(m_dir, m_scene, m_view, m_controller));
    m_boxes.clear();
    // Answering in place of the user keeps a modal box from blocking the run. The lambda holds
    // this object, so cleanup() has to remove it again.
    MessageBoxes::setResponder([this](const MessageBoxes::Request &request) {
        m_boxes.append(request);
        return QMessageBox::Ok;
    });
    // With the system's own file dialog there would be no InkvaneFileDialog for a responder to
    // fill in, which dialogRoad() depends on.
    InkvaneFileDialog::setNativeOpenSetting(false);
}

void TestFileImport::cleanup()
{
    // The responders go first, because several of them refer to local variables of the test
    // function that has just returned.
    MessageBoxes::setResponder({});
    InkvaneFileDialog::setDialogResponder({});
    ImportPageDialog::setDialogResponder({});
    ImportPreviewDialog::setDialogResponder({});
    m_controller.reset();
    m_view.reset();
    m_scene.reset();
}

void TestFileImport::ownDocumentsGoToTheOpener()
{
    // The length of 8 is needed because the bytes contain zeros: without it QByteArray would stop
    // at the first one and keep four characters.
    const QString document = write(QStringLiteral("drawing.ivd"), QByteArray("IVD6\0\0\0\x13", 8));
    const QString svg = write(QStringLiteral("a.svg"), svgWithRects(1));
    QSignalSpy opened(m_controller.get(), &FileController::openIntoNewDocumentRequested);
    QSignalSpy finished(m_controller.get(), &FileController::importBatchFinished);
    QVERIFY(runBatch({document, svg}, finished));
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened.first().first().toString(), document);
    // Only the drawing counts as part of the batch: one imported, none failed. The document handed
    // to the opener appears in neither number.
    QCOMPARE(finished.first(), (QVariantList{1, 0}));
    QCOMPARE(pathItems(*m_scene).size(), 1);
}

void TestFileImport::onlyOwnDocumentsStartNothing()
{
    const QString first = write(QStringLiteral("one.ivd"), QByteArray("IVD6\0\0\0\x13", 8));
    const QString second = write(QStringLiteral("two.ivd"), QByteArray("IVD1\0\0\0\x13", 8));
    QSignalSpy opened(m_controller.get(), &FileController::openIntoNewDocumentRequested);
    QSignalSpy finished(m_controller.get(), &FileController::importBatchFinished);
    QSignalSpy notices(m_controller.get(), &FileController::importNotice);
    m_controller->importFilePaths({first, second});
    QCOMPARE(opened.count(), 2);
    QVERIFY(!m_controller->importInProgress());
    // No finishing signal is expected, so there is nothing to wait for. Handling pending events
    // gives a queued signal the chance to arrive before the counts are checked for zero.
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 0);
    QCOMPARE(notices.count(), 0);
}

void TestFileImport::batchWithADamagedFile()
{
    const QString a = write(QStringLiteral("a.svg"), svgWithRects(2));
    const QString b = write(QStringLiteral("b.svg"), svgWithRects(3));
    // The name and the signature say PNG, but 64 filler bytes follow where the picture data should
    // be. Placed between two good files, it shows that a failure does not end the batch.
    const QString damaged = write(QStringLiteral("damaged.png"), QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'x'));
    QSignalSpy finished(m_controller.get(), &FileController::importBatchFinished);
    QSignalSpy notices(m_controller.get(), &FileController::importNotice);
    m_controller->importFilePaths({a, damaged, b});
    QVERIFY(m_controller->importInProgress());
    // The notice is there before the event loop has run, so importFilePaths() sends it itself,
    // before any file can have finished.
    QCOMPARE(notices.count(), 1);
    QCOMPARE(notices.first().first().toString(),
             QStringLiteral("Importing 3 file(s)... large drawings can take a minute."));
    QVERIFY(finished.wait(60000));
    QVERIFY(!m_controller->importInProgress());
    QCOMPARE(finished.first(), (QVariantList{2, 1}));

    QUndoStack *undo = m_scene->undoStack();
    // Each file that worked gets one undo step, and the damaged one leaves none. The two steps
    // hold 2 and 3 paths: 5 on the canvas, and 2 after the last step is undone.
    QCOMPARE(undo->count(), 2);
    QCOMPARE(undo->text(0), QStringLiteral("Import a.svg"));
    QCOMPARE(undo->text(1), QStringLiteral("Import b.svg"));
    QCOMPARE(pathItems(*m_scene).size(), 5);
    undo->undo();
    QCOMPARE(pathItems(*m_scene).size(), 2);

    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().title, QStringLiteral("Import"));
    QCOMPARE(m_boxes.first().icon, QMessageBox::Warning);
    QCOMPARE(m_boxes.first().text, QStringLiteral("2 of 3 file(s) imported."));
    const QStringList summary = m_controller->lastImportSummary();
    QVERIFY(!summary.isEmpty());
    QVERIFY2(summary.first().startsWith(QStringLiteral("damaged.png: ")), qPrintable(summary.first()));
    // The box shows at most the first six summary lines directly and offers the complete list as
    // details, so a long batch cannot fill the screen.
    QCOMPARE(m_boxes.first().informativeText, summary.mid(0, 6).join(QLatin1Char('\n')));
    QCOMPARE(m_boxes.first().detailedText, summary.join(QLatin1Char('\n')));
}

void TestFileImport::warningsGiveOneNotice()
{
    const QString a = write(QStringLiteral("a.svg"),
                            svgWithRects(2, "<foreignObject width=\"5\" height=\"5\"><p>x</p></foreignObject>"
                                            "<use href=\"other.svg#shape\"/>"));
    QSignalSpy finished(m_controller.get(), &FileController::importBatchFinished);
    QSignalSpy notices(m_controller.get(), &FileController::importNotice);
    QVERIFY(runBatch({a}, finished));
    // The two elements that are left out cost the file nothing: it still counts as imported. They
    // give one summary line each, and the closing notice tells of them instead of a message box.
    QCOMPARE(finished.first(), (QVariantList{1, 0}));
    QCOMPARE(m_controller->lastImportSummary().size(), 2);
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(notices.last().first().toString(), QStringLiteral("a.svg: 2 shape(s), 0 picture(s) - 2 notes to check"));
}

void TestFileImport::noteThatNamesItsFileNamesItOnce()
{
    const QString large = write(QStringLiteral("large.png"), uniformPng(20000, 20000, 2, 8));
    QSignalSpy finished(m_controller.get(), &FileController::importBatchFinished);
    QVERIFY(runBatch({large}, finished));
    QCOMPARE(finished.first(), (QVariantList{0, 1}));
    // Other messages get the file name and a colon in front, as "damaged.png: " does. This one
    // already begins with the name, so the prefix must not be added a second time.
    QCOMPARE(m_controller->lastImportSummary(),
             QStringList{QStringLiteral("large.png holds a picture too large to open (20000 \u00d7 20000 pixels).")});
}

void TestFileImport::cleanFilesGiveNoNotice()
{
    const QString a = write(QStringLiteral("a.svg"), svgWithRects(1));
    const QString b = write(QStringLiteral("b.svg"), svgWithRects(2));
    QSignalSpy finished(m_controller.get(), &FileController::importBatchFinished);
    QSignalSpy notices(m_controller.get(), &FileController::importNotice);
    QVERIFY(runBatch({a, b}, finished));
    QCOMPARE(finished.first(), (QVariantList{2, 0}));
    // Two notices are expected, the one at the start and one without text at the end, which
    // replaces the "Importing" message when there is nothing to report.
    QCOMPARE(notices.count(), 2);
    QCOMPARE(notices.at(0).first().toString(), QStringLiteral("Importing 2 file(s)... large drawings can take a minute."));
    QCOMPARE(notices.at(1).first().toString(), QString());
    QVERIFY(m_boxes.isEmpty());
    // Both are selected and laid side by side, 10 mm apart.
    const QList<QGraphicsItem *> selected = m_scene->selectedItems();
    // The first file holds one path, which stays a plain item; the second holds two, which become
    // one group. That makes two selected items for three paths.
    QCOMPARE(selected.size(), 2);
}

void TestFileImport::closingTheDocumentAbandonsTheBatch()
{
    ConverterTools tools;
    // A script under the converter's name takes its place and just waits. The first file is thus
    // reliably still being converted when the document is closed.
    const QString stayingConverter = tools.addScript(QStringLiteral("pdftocairo"), tools.waitingLine());
    const QString pdf = writePdf(QStringLiteral("slow.pdf"), 1);
    const QString svg = write(QStringLiteral("later.svg"), svgWithRects(1));
    // A batch before this one leaves its lines, which the abandoned one must clear.
    const QString warned = write(QStringLiteral("warned.svg"),
                                 svgWithRects(1, "<foreignObject width=\"5\" height=\"5\"><p>x</p></foreignObject>"));
    QSignalSpy finished(m_controller.get(), &FileController::importBatchFinished);
    QVERIFY(runBatch({warned}, finished));
    QCOMPARE(m_controller->lastImportSummary().size(), 1);
    // The spy still holds the signal of the earlier batch. Unless it is emptied, finished.first()
    // further down would return the wrong counts.
    finished.clear();

    m_controller->importFilePaths({pdf, svg});
    QTRY_VERIFY_WITH_TIMEOUT(TestSupport::runningDescendants(stayingConverter).size() == 1, 30000);
    const pid_t converter = pid_t(TestSupport::runningDescendants(stayingConverter).first());
    // kill() treats zero and negative numbers as process groups, so the check at the end would
    // test something else if the number were not a single process.
    QVERIFY(converter > 0);

    // The expected message has to be announced before it is logged. Qt Test also fails the test if
    // it does not come.
    QTest::ignoreMessage(QtInfoMsg, "[import] abandoned: the document was closed");
    // The view lets go of the scene before the scene is destroyed, so it is not left pointing at a
    // deleted object.
    m_view->setDocumentScene(nullptr);
    m_scene.reset();
    QVERIFY(finished.wait(30000));
    // Both files count as failed: the one in conversion and the one after it.
    QCOMPARE(finished.first(), (QVariantList{0, 2}));
    QVERIFY(m_controller->lastImportSummary().isEmpty());
    QVERIFY(!m_controller->importInProgress());
    // The converter was stopped, not left to run out its time.
    QTRY_VERIFY_WITH_TIMEOUT(::kill(converter, 0) != 0, 10000);
}

void TestFileImport::closingTheDocumentStopsTheReader()
{
    const QString dxf = write(QStringLiteral("site.dxf"), slowJoinDrawing());
    ReadingWatch watch;
    QSignalSpy finished(m_controller.get(), &FileController::importBatchFinished);
    m_controller->importFilePaths({dxf});
    // Closing earlier might catch the batch before the reader has begun, and then the test would
    // say nothing about stopping a running reader.
    QTRY_VERIFY_WITH_TIMEOUT(ReadingWatch::underWay(), 60000);

    QTest::ignoreMessage(QtInfoMsg, "[import] abandoned: the document was closed");
    QElapsedTimer closing;
    closing.start();
    m_view->setDocumentScene(nullptr);
    m_scene.reset();
    // The limit is far above the time a full reading takes. A reader that ignores the stop
    // therefore fails the time check below, with its duration in the message, and not this wait.
    QVERIFY(finished.wait(120000));
    const qint64 took = closing.elapsed();
    QCOMPARE(finished.first(), (QVariantList{0, 1}));
    QVERIFY(!m_controller->importInProgress());
    // Read to its end the drawing takes a minute; a loaded machine takes
    // far less to stop.
    QVERIFY2(took < 30000, qPrintable(QStringLiteral("the reader went on for %1 ms").arg(took)));
}

void TestFileImport::quittingStopsTheReader()
{
    // The program's end waits for the pool's threads: a reader that went on
    // would keep the process alive. The child quits mid-way, as the main
    // window's end does: the controller and the document go, nobody waits.
    if (!ChildPeak::inChild()) {
        QElapsedTimer whole;
        whole.start();
        // Runs this same test again in a child process, where inChild() is true and the part below
        // is executed. The long limit lets a slow child end, so that its time can be reported.
        const ChildPeak::Run run = ChildPeak::runCurrentTest(180000);
        QVERIFY2(run.passed, qPrintable(run.failure));
        // Start, reading and end, far below the minute the join alone takes,
        // on a loaded machine too.
        QVERIFY2(whole.elapsed() < 30000, qPrintable(QStringLiteral("the child took %1 ms").arg(whole.elapsed())));
        return;
    }
    const QString dxf = write(QStringLiteral("site.dxf"), slowJoinDrawing());
    // The reader goes on past this function while the program ends and the
    // test log closes: the watch stays until the end, so none of the
    // reader's warnings ever reaches that log.
    static ReadingWatch watch;
    m_controller->importFilePaths({dxf});
    QTRY_VERIFY_WITH_TIMEOUT(ReadingWatch::underWay(), 60000);
    // cleanup() still runs after this in the child. Resetting pointers that are already empty does
    // nothing, so the order here only has to match the one there.
    m_controller.reset();
    m_view.reset();
    m_scene.reset();
    // Whether the reader is still on its way here depends on how soon the
    // stop reaches it on a busy machine; either way the end must not wait
    // for the join, which the parent's clock checks.
}

void TestFileImport::cancelledPageQuestionDropsTheFile()
{
    const QString first = writePdf(QStringLiteral("first.pdf"), 3);
    const QString second = writePdf(QStringLiteral("second.pdf"), 2);
    QStringList asked;
    ImportPageDialog::setDialogResponder([&asked](ImportPageDialog &dialog) {
        asked.append(dialog.findChild<QLabel *>(QStringLiteral("importPageText"))->text());
        // The name has been appended already, so a size of 1 means the first question: it is
        // cancelled, and the second is accepted.
        return asked.size() == 1 ? int(QDialog::Rejected) : int(QDialog::Accepted);
    });
    QSignalSpy finished(m_controller.get(), &FileController::importBatchFinished);
    QSignalSpy notices(m_controller.get(), &FileController::importNotice);
    QVERIFY(runBatch({first, second}, finished));
    QCOMPARE(asked.size(), 2);
    QVERIFY(asked.at(0).contains(QStringLiteral("<b>first.pdf</b> is a document with 3 pages")));
    QVERIFY(asked.at(1).contains(QStringLiteral("<b>second.pdf</b> is a document with 2 pages")));
    // The notice speaks of one file, so the questions are asked before the batch is announced. A
    // file dropped at its question is not a failure either: the batch ends with 1 and 0.
    QCOMPARE(notices.first().first().toString(), QStringLiteral("Importing 1 file(s)... large drawings can take a minute."));
    QCOMPARE(finished.first(), (QVariantList{1, 0}));
    QCOMPARE(m_scene->undoStack()->text(0), QStringLiteral("Import second.pdf"));
}

void TestFileImport::noPageQuestionWithoutSummaryDialogs()
{
    const QString pdf = writePdf(QStringLiteral("pages.pdf"), 3);
    int asked = 0;
    ImportPageDialog::setDialogResponder([&asked](ImportPageDialog &) {
        ++asked;
        return int(QDialog::Accepted);
    });
    m_controller->setImportSummaryDialogsEnabled(false);
    QSignalSpy finished(m_controller.get(), &FileController::importBatchFinished);
    QVERIFY(runBatch({pdf}, finished));
    QCOMPARE(asked, 0);
    QCOMPARE(finished.first(), (QVariantList{1, 0}));
    // Page 1 holds one rectangle 100 pt wide; the others are wider.
    const QList<HV_PathItem *> paths = pathItems(*m_scene);
    QCOMPARE(paths.size(), 1);
    // Paths are in millimetres, and 72 points make 25.4 mm. Page 1 gives 100 × 25.4 / 72 = 35.28
    // mm, which this turns back into 100; pages 2 and 3 would give 140 and 180. Rounding takes up
    // small differences from the conversion.
    QCOMPARE(qRound(paths.first()->path().boundingRect().width() * 72 / 25.4), 100);
    // Still warned of the pages it did not read.
    QVERIFY(!m_controller->lastImportSummary().isEmpty());
}

void TestFileImport::pageQuestionOutlivingItsDocumentImportsNothing_data()
{
    QTest::addColumn<bool>("closed"); // the document closes; otherwise another one becomes current
    QTest::newRow("another tab") << false;
    QTest::newRow("closed") << true;
}

// The pages are chosen for one drawing; they reach no other one.
void TestFileImport::pageQuestionOutlivingItsDocumentImportsNothing()
{
    QFETCH(bool, closed);
    const QString pdf = writePdf(QStringLiteral("pages.pdf"), 3);
    HV_QGraphicsScene other;
    int asked = 0;
    // The document changes while the question is still open, and the question is accepted
    // afterwards. The acceptance must then have no effect, in either row.
    ImportPageDialog::setDialogResponder([&](ImportPageDialog &) {
        ++asked;
        if (closed) {
            m_controller->setCurrentDocument(nullptr, QString());
            m_scene.reset();
        } else {
            m_controller->setCurrentDocument(&other, QString());
        }
        return int(QDialog::Accepted);
    });
    QSignalSpy finished(m_controller.get(), &FileController::importBatchFinished);
    m_controller->importFilePaths({pdf});
    // The question is asked inside importFilePaths(), so its outcome is settled when that call
    // returns and no waiting is needed.
    QCOMPARE(asked, 1);
    QVERIFY(!m_controller->importInProgress());
    QVERIFY(finished.isEmpty());
    QVERIFY(pathItems(other).isEmpty());
    // In the closed row m_scene is empty by now and must not be dereferenced.
    if (!closed)
        QVERIFY(pathItems(*m_scene).isEmpty());
}

// The preview is expected when it is enabled and either Shift is held or the setting asks for it.
// The last two rows show that switching it off outweighs both.
void TestFileImport::dialogRoad_data()
{
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("alwaysPreview");
    QTest::addColumn<bool>("previewEnabled");
    QTest::addColumn<bool>("previewShown");
    QTest::newRow("plain") << false << false << true << false;
    QTest::newRow("shift held") << true << false << true << true;
    QTest::newRow("always preview") << false << true << true << true;
    QTest::newRow("shift held, preview off") << true << false << false << false;
    QTest::newRow("always preview, preview off") << false << true << false << false;
}

void TestFileImport::dialogRoad()
{
    QFETCH(bool, shift);
    QFETCH(bool, alwaysPreview);
    QFETCH(bool, previewEnabled);
    QFETCH(bool, previewShown);
    const QString svg = write(QStringLiteral("a.svg"), svgWithRects(1));
    // Emptied beforehand, so that the folder found further down can only have been stored by this
    // run.
    AppSettings::setImportLastFolder(QString());
    ImportPreviewDialog::setAlwaysPreviewSetting(alwaysPreview);
    m_controller->setImportPreviewEnabled(previewEnabled);

    QStringList captions;
    InkvaneFileDialog::setDialogResponder([&](InkvaneFileDialog &dialog) {
        captions << dialog.windowTitle();
        dialog.setDirectory(m_dir->path());
        dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("a.svg"));
        auto *box = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        // The button is found by its role and not by its text. Clicking it lets the dialog do its
        // own checks, and returning dialog.result() passes on what it decided, so a refused name
        // is not reported as accepted.
        for (QAbstractButton *button : box->buttons()) {
            if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
                button->click();
        }
        return dialog.result();
    });
    QStringList previewed;
    ImportPreviewDialog::setDialogResponder([&previewed](ImportPreviewDialog &dialog) {
        // Records which files the preview was given and then cancels it, so in these rows no batch
        // may start.
        previewed = dialog.buildRequest().files;
        return int(QDialog::Rejected);
    });

    QSignalSpy finished(m_controller.get(), &FileController::importBatchFinished);
    {
        std::unique_ptr<ShiftHeld> held;
        if (shift)
            held = std::make_unique<ShiftHeld>(m_view->windowHandle());
        // Checks the precondition in both directions: the simulated key press is visible to the
        // application, and in the other rows no Shift is left over from before.
        QCOMPARE(QApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier), shift);
        // Shift has to be down while this call runs, and the block around it releases the key
        // before the waiting starts.
        m_controller->importSVG();
    }
    QCOMPARE(captions, QStringList{QStringLiteral("Add SVG")});
    QCOMPARE(AppSettings::importLastFolder(), QFileInfo(svg).absolutePath());
    if (previewShown) {
        QCOMPARE(previewed, QStringList{svg});
        QVERIFY(!m_controller->importInProgress());
        QCOMPARE(finished.count(), 0);
    } else {
        QVERIFY(previewed.isEmpty());
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first(), (QVariantList{1, 0}));
    }
}

void TestFileImport::failingTaskStillFinishesTheBatch()
{
    const QString a = write(QStringLiteral("a.svg"), svgWithRects(1));
    const QString b = write(QStringLiteral("b.svg"), svgWithRects(1));
    // The return type must be written out. The body only throws, so the compiler would otherwise
    // deduce void and the lambda would not fit importReader.
    m_controller->importReader = [](const QString &, const std::atomic<bool> *, const ImportOptions &) -> ImportResult {
        throw std::bad_alloc();
    };
    QSignalSpy finished(m_controller.get(), &FileController::importBatchFinished);
    QSignalSpy notices(m_controller.get(), &FileController::importNotice);
    QVERIFY(runBatch({a, b}, finished));
    QCOMPARE(finished.first(), (QVariantList{0, 2}));
    QVERIFY(!m_controller->importInProgress());
    // A failing reader must leave nothing behind: the starting notice is replaced by one without
    // text, the two failures share a single summary line, and the wait cursor is gone.
    QCOMPARE(notices.last().first().toString(), QString());
    QCOMPARE(m_controller->lastImportSummary().size(), 1);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().text, QStringLiteral("0 of 2 file(s) imported."));
    QCOMPARE(m_boxes.first().informativeText, m_controller->lastImportSummary().first());
    QVERIFY(pathItems(*m_scene).isEmpty());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestFileImport::committedNothingCountsAsFailed()
{
    const QString a = write(QStringLiteral("a.svg"), svgWithRects(1));
    const QString empty = write(QStringLiteral("empty.svg"), svgWithRects(1));
    // The path is captured by value, so the reader does not depend on this function's local
    // variable. Other files go through the real importArtworkFile(), which makes the batch a mix
    // of success and failure.
    m_controller->importReader = [empty](const QString &path, const std::atomic<bool> *cancel,
                                         const ImportOptions &options) {
        if (path != empty)
            return importArtworkFile(path, cancel, options);
        // Paths without a single element: nothing reaches the canvas.
        return resultOf(path, {block({QPainterPath(), QPainterPath()}, {0, 0})});
    };
    QSignalSpy finished(m_controller.get(), &FileController::importBatchFinished);
    QVERIFY(runBatch({a, empty}, finished));
    // Reading succeeds for both files, and the second result even lists two paths. It counts as
    // failed because placing it puts nothing on the canvas, so success is judged after the
    // placement.
    QCOMPARE(finished.first(), (QVariantList{1, 1}));
    QCOMPARE(m_controller->lastImportSummary(), QStringList{QStringLiteral("empty.svg: nothing drawable was found.")});
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().text, QStringLiteral("1 of 2 file(s) imported."));
}

void TestFileImport::linesMoveOffPictureLayers()
{
    // Layer 3 holds a picture, so lines meant for it have to go elsewhere. With 4 and 5 taken, the
    // next free one is 6: the import's {3, 5, 3} becomes {6, 5, 6}, or {5, 6, 6} once sorted.
    addPicture(*m_scene, 3);
    // Layer 4 exists already and 5 is used by the import itself.
    auto *other = new HV_PathItem(square(0, 0));
    m_scene->addItem(other);
    m_scene->assignItemToLayer(other, 4);
    const ImportResult result = resultOf(QStringLiteral("/x/art.svg"),
                                         {block({square(0, 0), square(20, 0), square(40, 0)}, {3, 5, 3})});
    const QRectF placed = m_controller->commitImportResult(m_scene.get(), result, QPointF(), {});
    QVERIFY(!placed.isNull());
    QList<int> layers;
    for (const HV_PathItem *item : pathItems(*m_scene)) {
        if (item != other)
            layers.append(item->paletteIndex);
    }
    std::sort(layers.begin(), layers.end());
    QCOMPARE(layers, (QList<int>{5, 6, 6}));
    // The summary shows the bare file name although the source is a path, and one line covers both
    // of the moved squares.
    QCOMPARE(m_controller->lastImportSummary(),
             QStringList{QStringLiteral("art.svg: lines for layer 03 went to layer 06, because layer 03 holds an image "
                                        "and an engrave and a cut need separate settings.")});
}

void TestFileImport::linesOffPictureLayersWhenEveryLayerIsUsed()
{
    // Fills the indexes 0 to 29, with the picture on 3 and a path on each of the others, so that
    // no unused layer among them can take the lines.
    for (int index = 0; index < 30; ++index) {
        if (index == 3) {
            addPicture(*m_scene, 3);
        } else {
            auto *item = new HV_PathItem(square(index * 12, 0));
            m_scene->addItem(item);
            m_scene->assignItemToLayer(item, index);
        }
    }
    // Asked before the import, so that the answer rests on the same layers the import will find.
    const int expected = m_scene->nextUsableLayerIndex(3);
    const ImportResult result = resultOf(QStringLiteral("art.svg"), {block({square(0, 50)}, {3})});
    m_controller->commitImportResult(m_scene.get(), result, QPointF(), {});
    const QList<QGraphicsItem *> selected = m_scene->selectedItems();
    QCOMPARE(selected.size(), 1);
    // A single path is placed without a group, so the selected item is the path itself and carries
    // the layer it was moved to.
    QCOMPARE(plotObjectOf(selected.first())->paletteIndex, expected);
    QCOMPARE(m_controller->lastImportSummary().size(), 1);
    QVERIFY(m_controller->lastImportSummary().first().startsWith(QStringLiteral("art.svg: lines for layer 03 went to")));
}

// Five levels of groups of ten <use>: 100,000 paths in 11,111 groups, which
// the placement builds from the bottom up before they enter the scene.
void TestFileImport::nestedUsesPlaceTheFilesGroupsInOrder()
{
    constexpr int levels = 5;
    const QString svg = write(QStringLiteral("nested.svg"), nestedUseSvg(levels));
    QSignalSpy finished(m_controller.get(), &FileController::importBatchFinished);
    QVERIFY(runBatch({svg}, finished));
    QCOMPARE(finished.first(), (QVariantList{1, 0}));
    QCOMPARE(m_scene->selectionCache().size(), 1);
    auto *root = dynamic_cast<HV_GroupItem *>(m_scene->selectionCache().first());
    QVERIFY(root);
    QCOMPARE(root->name, QStringLiteral("nested.svg"));
    QVERIFY(!root->parentItem());

    // Every group holds the ten copies of the level below, in the file's order.
    int groups = 0;
    // Walks down from the root, one level per call: level 5 is the root, level 1 a group of paths,
    // level 0 a path without children. It has to be a std::function because the lambda calls
    // itself by name.
    const std::function<bool(QGraphicsItem *, int)> holdsLevel = [&](QGraphicsItem *item, int level) {
        if (level == 0)
            return item->type() == HV_PathItem::Type && item->childItems().isEmpty();
        ++groups;
        const QList<QGraphicsItem *> members = item->childItems();
        if (item->type() != HV_GroupItem::Type || members.size() != 10)
            return false;
        // all_of() stops at the first mismatch, so the group count is complete only if the whole
        // tree is right. Then it is 1 + 10 + 100 + 1,000 + 10,000 = 11,111.
        return std::all_of(members.cbegin(), members.cend(), [&](QGraphicsItem *member) {
            return member->parentItem() == item && holdsLevel(member, level - 1);
        });
    };
    QVERIFY(holdsLevel(root, levels));
    QCOMPARE(groups, 11111);

    // The canvas paints the paths in the file's order, each where the file puts it.
    QList<QGraphicsItem *> painted;
    // Ascending order goes from the bottom up, which is the order of painting. Groups are filtered
    // out, and only then is the static_cast in start() valid for the items in the list.
    for (QGraphicsItem *item : m_scene->plotObjects(Qt::AscendingOrder)) {
        if (item->type() == HV_PathItem::Type)
            painted.append(item);
    }
    QCOMPARE(painted.size(), 100000);
    const auto start = [](const QGraphicsItem *item) {
        return item->mapToScene(static_cast<const HV_PathItem *>(item)->path().elementAt(0));
    };
    // Positions are compared relative to the first path, so the place where the import puts the
    // whole drawing cancels out. The tolerance of 1e-6 takes up rounding from five nested
    // transforms.
    const QPointF first = start(painted.first());
    for (int n = 0; n < painted.size(); ++n) {
        const QPointF expected = nestedUsePathOrigin(n, levels);
        const QPointF found = start(painted[n]) - first;
        // QFAIL leaves the function, so only the first misplaced path is reported and not up to
        // 100,000 of them.
        if (std::abs(found.x() - expected.x()) > 1e-6 || std::abs(found.y() - expected.y()) > 1e-6)
            QFAIL(qPrintable(QStringLiteral("path %1 is painted at (%2, %3), the file puts it at (%4, %5)")
                                 .arg(n)
                                 .arg(found.x())
                                 .arg(found.y())
                                 .arg(expected.x())
                                 .arg(expected.y())));
    }
}

void TestFileImport::groupsRebuildTheFilesGrouping()
{
    // Both group paths begin with "page1", the level they share. The expected tree has no group
    // for it: the root, named after the file, directly holds the two inner groups for A and B with
    // two paths each.
    const QStringList a{QStringLiteral("page1"), QStringLiteral("A")};
    const QStringList b{QStringLiteral("page1"), QStringLiteral("B")};
    const ImportResult result = resultOf(QStringLiteral("/x/two.pdf"), {block({square(0, 0), square(20, 0)}, {0, 0}, a),
                                                                        block({square(0, 20), square(20, 20)}, {1, 1}, b)});
    m_controller->commitImportResult(m_scene.get(), result, QPointF(5, 5), {});
    const QList<QGraphicsItem *> top = m_scene->topLevelItems();
    QList<HV_GroupItem *> roots;
    for (QGraphicsItem *item : top) {
        if (auto *group = dynamic_cast<HV_GroupItem *>(item))
            roots.append(group);
    }
    QCOMPARE(roots.size(), 1);
    HV_GroupItem *root = roots.first();
    QCOMPARE(root->name, QStringLiteral("two.pdf"));
    QVERIFY(root->isSelected());
    const QList<QGraphicsItem *> members = root->childItems();
    QCOMPARE(members.size(), 2);
    for (QGraphicsItem *member : members) {
        auto *inner = dynamic_cast<HV_GroupItem *>(member);
        QVERIFY(inner);
        QCOMPARE(inner->childItems().size(), 2);
        for (QGraphicsItem *leaf : inner->childItems())
            QVERIFY(dynamic_cast<HV_PathItem *>(leaf));
    }
    QCOMPARE(m_scene->undoStack()->count(), 1);
    QCOMPARE(m_scene->undoStack()->text(0), QStringLiteral("Import two.pdf"));
}

void TestFileImport::singlePathIsNotGrouped()
{
    const ImportResult result = resultOf(QStringLiteral("one.svg"), {block({square(0, 0)}, {0})});
    const QRectF placed = m_controller->commitImportResult(m_scene.get(), result, QPointF(5, 7), {});
    // The square at (0, 0) moves by the given offset and keeps its side of 10, so the returned
    // rectangle is that of the shape alone, without any pen width.
    QCOMPARE(placed, QRectF(5, 7, 10, 10));
    const QList<QGraphicsItem *> top = m_scene->topLevelItems();
    QCOMPARE(top.size(), 1);
    QVERIFY(dynamic_cast<HV_PathItem *>(top.first()));
    QVERIFY(top.first()->isSelected());
}

void TestFileImport::groupTakesTheMostFrequentLayer()
{
    // Layers 3 and 5 hold two squares each, so this settles a tie, and it goes to 5. That is both
    // the higher index and the first to reach two in list order; this case alone does not tell
    // which of them decides.
    const ImportResult result = resultOf(
        QStringLiteral("mix.svg"), {block({square(0, 0), square(20, 0), square(40, 0), square(60, 0)}, {3, 5, 5, 3})});
    m_controller->commitImportResult(m_scene.get(), result, QPointF(), {});
    const QList<QGraphicsItem *> top = m_scene->topLevelItems();
    QCOMPARE(top.size(), 1);
    auto *group = dynamic_cast<HV_GroupItem *>(top.first());
    QVERIFY(group);
    QCOMPARE(group->paletteIndex, 5);
}

void TestFileImport::outputFlagsOfNewLayersOnly()
{
    auto *existing = new HV_PathItem(square(0, 0));
    m_scene->addItem(existing);
    m_scene->assignItemToLayer(existing, 2);
    m_scene->cutLayer(2)->output = false;

    ImportResult result = resultOf(QStringLiteral("flags.svg"),
                                   {block({square(0, 0), square(20, 0), square(40, 0)}, {2, 6, 7})});
    // The file asks for output on layers 2 and 6 and against it on 7; the choices passed below say
    // on for 2 and off for 6. Layer 2 existed before and stays off whatever both say, 6 follows
    // the choice over the file, and 7 has no choice, so the file's own flag applies.
    for (ImportLayerInfo &info : result.layers)
        info.output = info.paletteIndex != 7;
    m_controller->commitImportResult(m_scene.get(), result, QPointF(), {{2, true}, {6, false}});
    QCOMPARE(m_scene->cutLayer(2)->output, false);
    QCOMPARE(m_scene->cutLayer(6)->output, false);
    QCOMPARE(m_scene->cutLayer(7)->output, false);
}

void TestFileImport::picturesOnly()
{
    // Built by hand, because resultOf() marks its result as SVG and fills in blocks, while this
    // one must contain nothing but a picture.
    ImportResult result;
    result.source = QStringLiteral("/x/photo.png");
    result.format = ImportFormat::Image;
    ImportImage picture;
    picture.image = QImage(96, 48, QImage::Format_RGB32);
    picture.image.fill(Qt::darkGray);
    picture.name = QStringLiteral("photo.png");
    picture.positionMm = QPointF(10, 20);
    result.images.append(picture);
    const QRectF placed = m_controller->commitImportResult(m_scene.get(), result, QPointF(5, 5), {});
    // The position (10, 20) and the offset (5, 5) add up to (15, 25). No size is set on the
    // picture, and 96 × 48 pixels are expected to measure 25.4 × 12.7 mm, that is 96 pixels to the
    // inch.
    QCOMPARE(placed, QRectF(15, 25, 25.4, 12.7));
    QCOMPARE(m_scene->undoStack()->count(), 1);
    const QList<QGraphicsItem *> top = m_scene->topLevelItems();
    QCOMPARE(top.size(), 1);
    auto *image = dynamic_cast<HV_ImageItem *>(top.first());
    QVERIFY(image);
    QCOMPARE(image->pos(), QPointF(15, 25));
    // The transform carries the scale alone, 25.4 / 96 mm per pixel, and the place is kept in
    // pos(). A shift in the transform as well would move the picture twice.
    QCOMPARE(image->transform().m11(), 25.4 / 96);
    QCOMPARE(image->transform().dx(), 0.0);
    QVERIFY(m_scene->layerHoldsOnlyImages(image->paletteIndex));
    QVERIFY(image->isSelected());
}

// The same result is placed twice, once with the scene's signals blocked and once without. Placing
// must leave the state as it found it: switching signals on at the end would break the first
// check, leaving them blocked the second.
void TestFileImport::blockedSignalsStayBlocked()
{
    m_scene->blockSignals(true);
    const ImportResult result = resultOf(QStringLiteral("quiet.svg"), {block({square(0, 0), square(20, 0)}, {0, 1})});
    m_controller->commitImportResult(m_scene.get(), result, QPointF(), {});
    QVERIFY(m_scene->signalsBlocked());
    m_scene->blockSignals(false);
    m_controller->commitImportResult(m_scene.get(), result, QPointF(), {});
    QVERIFY(!m_scene->signalsBlocked());
}

INKVANE_TEST_MAIN(TestFileImport)
#include "tst_fileimport.moc"
