/*
 * Runs one FileController through saving, opening, clearing, exporting and busy states, and checks
 * the files on disk, the message boxes shown and what is left in the scene. init() binds a
 * temporary folder, a scene, a view and a controller together, and collects message boxes in
 * m_boxes, so a test reads their wording there and picks the reply through m_answer. File windows
 * are answered by a responder, which has to be installed before the call that opens the window.
 * Several tests swap or destroy the current document from inside a responder, timer or observer,
 * to check that work begun for one drawing does not land in another.
 */
#include "common/DescriptorLimit.h"
#include "common/FileWindowSupport.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "BoundDocumentView.h"
#include "DocumentFileSupport.h"
#include "app/MessageBoxes.h"
#include "dialogs/InkvaneFileDialog.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneItems.h"
#include "io/FileController.h"
#include "view/HV_QGraphicsView.h"

#include <QAtomicInt>
#include <QDialogButtonBox>
#include <QGraphicsPathItem>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QUndoStack>

namespace {

// Leaves the scene with one more undo step, so a scene filled this way counts as modified until it
// is saved or cleared. Tests rely on this: two calls give an undo count of 2.
void addSquare(HV_QGraphicsScene &scene, double x, int paletteIndex = 0)
{
    auto *item = new HV_PathItem(squarePath(x, 0));
    item->paletteIndex = paletteIndex;
    scene.addItem(item);
    // The item is already in the scene; this call records the addition on the undo stack, which
    // addItem() alone does not do.
    scene.addItemsWithUndo({item}, QStringLiteral("Add"));
}

// Counts what a user would call the drawing. Children, tagged overlays and the selection box with
// its handles are in scene.items() too, but isDocumentItem() is false for them and adds 0.
int documentItemCount(const HV_QGraphicsScene &scene)
{
    int count = 0;
    for (const QGraphicsItem *item : scene.items())
        count += isDocumentItem(item);
    return count;
}

// Answers the file window as a user would: in the folder, types the name
// and presses the accept button. An empty name cancels.
InkvaneFileDialog::DialogResponder typeName(const QString &folder, const QString &name,
                                             QStringList *captions = nullptr)
{
    // Captures by value, because the responder runs long after this call has returned. The
    // captions pointer is copied, not the list, so the caller's list must outlive the responder.
    return [=](InkvaneFileDialog &dialog) {
        // Adds two entries per window, title first and then the filters joined by ";;". This comes
        // before the cancel branch, so a cancelled window is recorded as well.
        if (captions)
            *captions << dialog.windowTitle() << dialog.nameFilters().join(QStringLiteral(";;"));
        if (name.isEmpty()) {
            dialog.reject();
            return dialog.result();
        }
        // The folder is set before the name is typed, since the tests give names relative to it,
        // even one with a slash such as "plan.ivd/Plan".
        dialog.setDirectory(folder);
        return acceptFileWindowWithName(dialog, name);
    };
}

} // namespace

// Qt Test calls the private slots in the order declared and wraps each test, and each data row of
// a test, in init() and cleanup(). A slot ending in _data is not a test; it supplies the rows for
// the slot of the same name.
class TestFileController : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void documentItems();
    void displayNameAndModifiedState();
    void alreadyOpenComesBeforeNothingToSave();
    void emptyDrawingOverAFileIsRefused();
    void emptyDrawingToANewPathIsWritten();
    void saveMarksTheDocumentSaved();
    void failedSaveShowsSaveFailed();
    void clearAsksBeforeDiscarding_data();
    void clearAsksBeforeDiscarding();
    void clearWithoutDocumentItemsDoesNotAsk();
    void clearWhenTheDocumentChangesWhileAsking_data();
    void clearWhenTheDocumentChangesWhileAsking();
    void loadWhenTheDocumentChangesWhileReading();
    void documentClosedWhilePicturesDecode();
    void loadShowsOpenFailedForADamagedFile();
    void documentAtTheDescriptorLimitIsRefused_data();
    void documentAtTheDescriptorLimitIsRefused();
    void saveAtTheDescriptorLimitIsRefused();
    void loadBindsTheFileAndSelectsItsItems();
    void openAsksForADocument();
    void saveAsNamesTheDocument_data();
    void saveAsNamesTheDocument();
    void saveAsBelowAFileKeepsThePath();
    void untitledSaveAsksForAName();
    void exportSuggestion();
    void fileWindowOutlivingItsDocumentWritesNothing_data();
    void fileWindowOutlivingItsDocumentWritesNothing();
    void busyCursorAndNotice();
    void importOptionsAreStored();

private:
    // Gives a full path inside the temporary folder without creating anything, so "Jobs/plan.ivd"
    // is a usable name although no Jobs folder exists.
    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Members are destroyed in reverse order of declaration, so the controller goes before the
    // view, the view before the scene, and the folder last. cleanup() keeps the same order; a
    // reordering here should keep it too.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HV_QGraphicsScene> m_scene;
    std::unique_ptr<HV_QGraphicsView> m_view;
    std::unique_ptr<FileController> m_controller;
    // Requests in the order shown. Tests check the size before indexing, so a missing box fails a
    // comparison and does not read past the end.
    QList<MessageBoxes::Request> m_boxes;
    // Reply to each box answered by the responder from init(). A test that installs its own
    // message box responder bypasses it.
    QMessageBox::StandardButton m_answer = QMessageBox::Ok;
};

void TestFileController::init()
{
    // When this fails, Qt Test does not run the test function, so the tests can use the four
    // pointers without checking them.
    QVERIFY(bindDocumentView(m_dir, m_scene, m_view, m_controller));
    m_boxes.clear();
    m_answer = QMessageBox::Ok;
    // The program's own file window, answered by the tests.
    InkvaneFileDialog::setNativeOpenSetting(false);
    // m_answer is read when a box is shown, not when the responder is installed, so a test may
    // change it at any point before the call that asks.
    MessageBoxes::setResponder([this](const MessageBoxes::Request &request) {
        m_boxes.append(request);
        return m_answer;
    });
}

void TestFileController::cleanup()
{
    // The responders go first: those installed by tests may refer to locals of a test function
    // that has already returned. Some tests have reset the view or scene themselves by now, and
    // resetting an empty pointer does nothing.
    MessageBoxes::setResponder({});
    InkvaneFileDialog::setDialogResponder({});
    m_controller.reset();
    m_view.reset();
    m_scene.reset();
}

// This slot hides the free function of the same name inside the class, which is why another test
// has to write ::documentItems().
void TestFileController::documentItems()
{
    QVERIFY(!isDocumentItem(nullptr));
    QGraphicsPathItem plain;
    QVERIFY(isDocumentItem(&plain));
    // Having a parent is what rules this item out. It is declared after its parent so that it is
    // destroyed first and detaches itself; in the opposite order the parent would delete an object
    // living on the stack.
    QGraphicsPathItem child(&plain);
    QVERIFY(!isDocumentItem(&child));
    // The same item stops being part of the document once it carries the overlay tag, so the test
    // depends on data, not on the item's type.
    plain.setData(overlayItemDataKey, true);
    QVERIFY(!isDocumentItem(&plain));
    int furniture = 0;
    for (const QGraphicsItem *item : m_scene->items()) {
        if (item->type() == selectionBoxItemType || item->type() == selectionHandleItemType) {
            QVERIFY(!isDocumentItem(item));
            ++furniture;
        }
    }
    // Without this the loop would pass on a scene that has no selection items at all.
    QVERIFY(furniture > 0);
}

void TestFileController::displayNameAndModifiedState()
{
    QSignalSpy changed(m_controller.get(), &FileController::documentChanged);
    m_controller->setCurrentDocument(m_scene.get(), QString());
    // takeFirst() removes the signal it checks, so the next comparison sees a later one. The
    // arguments are the display name and the modified flag, and an empty path is shown as
    // "Untitled".
    QCOMPARE(changed.takeFirst(), QVariantList({QStringLiteral("Untitled"), false}));

    // An undo step without content is no modification.
    auto *item = new HV_PathItem(squarePath());
    m_scene->addItem(item);
    m_scene->addItemsWithUndo({item}, QStringLiteral("Add"));
    // The item leaves the scene without an undo step. The stack stays dirty while the drawing is
    // empty, so isModified() cannot be answered from the stack alone.
    m_scene->removePlotItem(item);
    delete item;
    QVERIFY(!m_scene->undoStack()->isClean());
    QVERIFY(!m_controller->isModified());

    addSquare(*m_scene, 0);
    m_controller->setDocumentPath(path("Jobs/plan.ivd"));
    // The display name is the file name without its folder. A signal emitted by the edits above
    // would come out first here, still named "Untitled", and fail the comparison.
    QCOMPARE(changed.takeFirst(), QVariantList({QStringLiteral("plan.ivd"), true}));
    // Marking as saved makes the undo stack clean and announces the document again with the flag
    // off; no file is written by this test.
    m_controller->markSaved();
    QCOMPARE(changed.takeFirst(), QVariantList({QStringLiteral("plan.ivd"), false}));
    QVERIFY(m_scene->undoStack()->isClean());
}

// Both reasons to refuse hold at once: the file is open elsewhere, and the drawing is empty while
// the file has content. One box titled "Already Open" shows which check comes first.
void TestFileController::alreadyOpenComesBeforeNothingToSave()
{
    const QByteArray previous("previous");
    QVERIFY(TestSupport::writeFile(path("plan.ivd"), previous));
    m_controller->setCurrentDocument(m_scene.get(), path("plan.ivd"));
    QStringList asked;
    m_controller->isOpenElsewhere = [&asked](const QString &p) {
        asked << p;
        return true;
    };
    m_controller->saveDocument();
    // The hook is asked once, with the full path, while the box names just the file.
    QCOMPARE(asked, QStringList(path("plan.ivd")));
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].title, QStringLiteral("Already Open"));
    QCOMPARE(m_boxes[0].text,
             QStringLiteral("plan.ivd is open in another tab. Close it first, or save under another name."));
    QCOMPARE(m_boxes[0].icon, QMessageBox::Information);
    QCOMPARE(TestSupport::readFile(path("plan.ivd")), previous);
}

void TestFileController::emptyDrawingOverAFileIsRefused()
{
    const QByteArray previous("previous");
    QVERIFY(TestSupport::writeFile(path("plan.ivd"), previous));
    m_controller->setCurrentDocument(m_scene.get(), path("plan.ivd"));
    // Answering no takes the save past the open-elsewhere check, so the refusal that follows comes
    // from the empty drawing.
    m_controller->isOpenElsewhere = [](const QString &) { return false; };
    m_controller->saveDocument();
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].title, QStringLiteral("Nothing to Save"));
    QCOMPARE(m_boxes[0].text, QStringLiteral("The drawing is empty, so plan.ivd was not changed."));
    QCOMPARE(TestSupport::readFile(path("plan.ivd")), previous);
}

// An empty drawing is refused when it would replace an existing file; with no file at the path
// there is nothing to lose and it is saved. isOpenElsewhere is left unset here, so a save has to
// work without the hook.
void TestFileController::emptyDrawingToANewPathIsWritten()
{
    m_controller->setCurrentDocument(m_scene.get(), path("new.ivd"));
    m_controller->saveDocument();
    QVERIFY(m_boxes.isEmpty());
    // The expected file is a header with no records after it, compared byte for byte, so a change
    // to what the header holds shows up here.
    HandMadeDocument expected;
    expected.header(DocumentFormat::formatVersion, {}, 0);
    QCOMPARE(TestSupport::readFile(path("new.ivd")), expected.bytes);
}

void TestFileController::saveMarksTheDocumentSaved()
{
    addSquare(*m_scene, 0);
    m_controller->setCurrentDocument(m_scene.get(), path("plan.ivd"));
    // Binding a path does not count as saving: the undo step from addSquare() still makes the
    // document modified.
    QVERIFY(m_controller->isModified());
    QSignalSpy changed(m_controller.get(), &FileController::documentChanged);
    m_controller->saveDocument();
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(TestSupport::readFile(path("plan.ivd")).startsWith("IVD6"));
    QVERIFY(m_scene->undoStack()->isClean());
    QCOMPARE(changed.last(), QVariantList({QStringLiteral("plan.ivd"), false}));
}

void TestFileController::failedSaveShowsSaveFailed()
{
    QVERIFY(TestSupport::writeFile(path("plan.ivd"), "a file"));
    addSquare(*m_scene, 0);
    // A path below a plain file cannot be opened whatever the user's rights are, so the failure
    // does not depend on file permissions.
    const QString below = path("plan.ivd/inner.ivd");
    m_controller->setCurrentDocument(m_scene.get(), below);
    m_controller->saveDocument();
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].title, QStringLiteral("Save Failed"));
    QCOMPARE(m_boxes[0].text, QStringLiteral("Could not open %1 for writing.").arg(below));
    QCOMPARE(m_boxes[0].icon, QMessageBox::Warning);
    // After a failed save the path and the dirty undo stack both stay, so the document still
    // counts as unsaved and the save can be repeated.
    QCOMPARE(m_controller->documentPath, below);
    QVERIFY(!m_scene->undoStack()->isClean());
}

void TestFileController::clearAsksBeforeDiscarding_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("cleared");
    // The button travels as an int, which Qt Test can store without registering the type, and is
    // cast back where it becomes m_answer.
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << false;
    QTest::newRow("discard") << int(QMessageBox::Discard) << true;
}

void TestFileController::clearAsksBeforeDiscarding()
{
    QFETCH(int, answer);
    QFETCH(bool, cleared);
    addSquare(*m_scene, 0, 2);
    addSquare(*m_scene, 20, 7);
    m_scene->setActivePalette(11);
    m_controller->setCurrentDocument(m_scene.get(), path("plan.ivd"));
    // A tagged overlay belongs to the scene but not to the drawing. It is left out of the count of
    // 2 after Cancel, and has to survive the clearing after Discard.
    auto *overlay = new QGraphicsPathItem(squarePath());
    overlay->setData(overlayItemDataKey, true);
    m_scene->addItem(overlay);
    m_answer = QMessageBox::StandardButton(answer);
    // The fitted transform is noted before the view is scaled by 4, so that clearing must really
    // restore it; comparing an untouched view would prove nothing.
    m_view->zoomToSheet();
    const QTransform sheetTransform = m_view->transform();
    m_view->scale(4, 4);

    QCOMPARE(m_controller->clearCurrentDocument(), cleared);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].title, QStringLiteral("Discard Drawing?"));
    QCOMPARE(m_boxes[0].text, QStringLiteral("The current drawing has not been saved.\nDiscard it and continue?"));
    QCOMPARE(m_boxes[0].buttons, QMessageBox::Discard | QMessageBox::Cancel);
    QCOMPARE(m_boxes[0].defaultButton, QMessageBox::Cancel);

    if (!cleared) {
        // Cancel leaves everything in place: both squares, both undo steps and the bound path.
        QCOMPARE(documentItemCount(*m_scene), 2);
        QCOMPARE(m_scene->undoStack()->count(), 2);
        QCOMPARE(m_controller->documentPath, path("plan.ivd"));
        return;
    }
    QCOMPARE(documentItemCount(*m_scene), 0);
    // The stack is emptied, not just marked clean, so undo cannot bring squares of the discarded
    // drawing back.
    QCOMPARE(m_scene->undoStack()->count(), 0);
    QVERIFY(m_scene->cutLayers().isEmpty());
    QCOMPARE(m_view->transform(), sheetTransform);
    QVERIFY(!m_view->isUserZoomed());
    QCOMPARE(overlay->scene(), m_scene.get());
    QVERIFY(m_controller->documentPath.isEmpty());
}

void TestFileController::clearWithoutDocumentItemsDoesNotAsk()
{
    auto *overlay = new QGraphicsPathItem(squarePath());
    overlay->setData(overlayItemDataKey, true);
    m_scene->addItem(overlay);
    // An overlay alone is not worth a question, so clearing succeeds at once.
    QVERIFY(m_controller->clearCurrentDocument());
    QVERIFY(m_boxes.isEmpty());

    // With no document bound there is nothing to clear, and the result is false, again without
    // touching a scene.
    m_controller->setCurrentDocument(nullptr, QString());
    QVERIFY(!m_controller->clearCurrentDocument());
}

void TestFileController::clearWhenTheDocumentChangesWhileAsking_data()
{
    QTest::addColumn<bool>("closed"); // the document closes; otherwise another one becomes current
    QTest::newRow("another tab") << false;
    QTest::newRow("closed") << true;
}

// Discard answers the question about one drawing; it clears no other one.
void TestFileController::clearWhenTheDocumentChangesWhileAsking()
{
    QFETCH(bool, closed);
    addSquare(*m_scene, 0);
    m_controller->setCurrentDocument(m_scene.get(), path("plan.ivd"));
    HV_QGraphicsScene other;
    addSquare(other, 0);
    addSquare(other, 20);
    // Replaces the responder from init(), so it has to record the request itself. The change
    // happens while the question is open, after the controller has decided to ask and before it
    // gets the answer.
    MessageBoxes::setResponder([&](const MessageBoxes::Request &request) {
        m_boxes.append(request);
        if (closed) {
            // The controller lets go of the scene first, then the view goes, then the scene, as
            // when a tab is closed.
            m_controller->setCurrentDocument(nullptr, QString());
            m_view.reset();
            m_scene.reset();
        } else {
            m_controller->setCurrentDocument(&other, path("other.ivd"));
        }
        return QMessageBox::Discard;
    });
    // The answer is Discard, yet the result is false, because the drawing asked about is no longer
    // the current one.
    QVERIFY(!m_controller->clearCurrentDocument());
    QCOMPARE(m_boxes.size(), 1);
    // The other drawing keeps both squares, and in the "another tab" row the original keeps its
    // one.
    QCOMPARE(documentItemCount(other), 2);
    if (!closed)
        QCOMPARE(documentItemCount(*m_scene), 1);
}

// A file opens into the drawing it was opened for, or into none.
void TestFileController::loadWhenTheDocumentChangesWhileReading()
{
    {
        HV_QGraphicsScene source;
        for (int i = 0; i < 40; ++i)
            addSquare(source, i * 5.0, 4);
        // Writing needs a scene and a target path, so a controller built with two null pointers is
        // enough. The block ends before the reading starts, which leaves the file as the sole
        // trace of the source scene.
        FileController writer(nullptr, nullptr);
        writer.setCurrentDocument(&source, QString());
        QVERIFY(writer.writeDocument(path("plan.ivd")));
    }
    addSquare(*m_scene, 0);
    m_controller->setCurrentDocument(m_scene.get(), path("current.ivd"));
    HV_QGraphicsScene other;
    addSquare(other, 0);
    // Runs at the first turn of the event loop the reading lets through.
    bool switched = false;
    // A zero timer fires once control returns to the event loop, so it cannot run before
    // loadDocumentFromPath() is entered. The controller is its context object, which drops the
    // call if the controller is gone.
    QTimer::singleShot(0, m_controller.get(), [&] {
        m_controller->setCurrentDocument(&other, path("other.ivd"));
        switched = true;
    });
    QVERIFY(!m_controller->loadDocumentFromPath(path("plan.ivd")));
    // Shows that the switch took place during the reading. Without this check a load that failed
    // for some other reason could look like a pass.
    QVERIFY(switched);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].title, QStringLiteral("Open Failed"));
    QCOMPARE(m_boxes[0].text, QStringLiteral("There is no document to open into."));
    QCOMPARE(documentItemCount(other), 1);
    QCOMPARE(documentItemCount(*m_scene), 1);
    // The path is neither the file that was read nor the one bound at the start: the failed load
    // leaves the new document's binding alone.
    QCOMPARE(m_controller->documentPath, path("other.ivd"));
}

// The pictures decode while the event loop runs; the document they were
// for closes meanwhile. The work is given up (the reader is asked for no
// picture after the one in hand), and nothing of what went is touched:
// the items read are deleted with the reading, none reaches a scene.
void TestFileController::documentClosedWhilePicturesDecode()
{
    const QString file = path("three.ivd");
    {
        HandMadeDocument document;
        document.header(DocumentFormat::formatVersion, {}, 0);
        for (int item = 0; item < 3; ++item) {
            // The first colour byte is 1, 2 or 3, so no two records carry the same picture. At
            // 8192 by 8192 pixels of 3 bytes each picture comes to 201,326,592 bytes, or 192 MiB,
            // which keeps decoding busy long enough for the close to arrive in between.
            const char colour[3] = {char(item + 1), char(100), char(200)};
            const QByteArray png = uniformPng(8192, 8192, 2, 8, QByteArray(colour, 3));
            // Scaled by 0.01, a picture is 81.92 units wide, and the positions are 100 apart, so
            // the pictures do not overlap.
            document.imageRecord(png, png, QPointF(item * 100.0, 0), item, QTransform::fromScale(0.01, 0.01));
        }
        QVERIFY(TestSupport::writeFile(file, document.bytes));
    }
    addSquare(*m_scene, 0);
    m_controller->setCurrentDocument(m_scene.get(), path("current.ivd"));
    // Atomic because the observer can be called from a pool thread while this function's thread is
    // inside readDocument().
    QAtomicInt decodes;
    m_controller->pictureDecodeObserver = [&] {
        // fetchAndAddOrdered() returns the value before the addition, so the first decode alone
        // sees 0 and requests the close. The call is queued to the controller's thread, since a
        // scene must not be destroyed from a worker.
        if (decodes.fetchAndAddOrdered(1) == 0)
            QMetaObject::invokeMethod(m_controller.get(), [this] { m_scene.reset(); }, Qt::QueuedConnection);
    };
    QString error;
    // readDocument() reports through the string and shows no box, unlike loadDocumentFromPath();
    // the empty m_boxes at the end checks that.
    QVERIFY(!m_controller->readDocument(file, &error));
    QVERIFY(!m_scene);
    QCOMPARE(error, QStringLiteral("There is no document to open into."));
    // The work, left to itself, ends at its next step.
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY(decodes.loadAcquire() < 3);
    QCOMPARE(m_boxes.size(), 0);
}

void TestFileController::loadShowsOpenFailedForADamagedFile()
{
    addSquare(*m_scene, 0);
    m_controller->setCurrentDocument(m_scene.get(), path("current.ivd"));
    HandMadeDocument file;
    file.header(DocumentFormat::formatVersion, {}, 0);
    // The file ends right after the type of a record, with no body. Its header is intact, so it is
    // recognised as a document and reported as damaged.
    file.out << qint32(DocumentFormat::pathType);
    QVERIFY(TestSupport::writeFile(path("plan.ivd"), file.bytes));

    QVERIFY(!m_controller->loadDocumentFromPath(path("plan.ivd")));
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].title, QStringLiteral("Open Failed"));
    QCOMPARE(m_boxes[0].text, QStringLiteral("plan.ivd is damaged and could not be read."));
    // A load that fails part of the way keeps the drawing and its path as they were.
    QCOMPARE(m_controller->documentPath, path("current.ivd"));
    QCOMPARE(documentItemCount(*m_scene), 1);

    QVERIFY(TestSupport::writeFile(path("zero.ivd"), QByteArray()));
    QVERIFY(!m_controller->loadDocumentFromPath(path("zero.ivd")));
    // An empty file has no header to recognise, so it gets a different message from the damaged
    // one. last() is used because the first box is still in the list.
    QCOMPARE(m_boxes.last().text, QStringLiteral("zero.ivd is not a Inkvane document."));
}

void TestFileController::documentAtTheDescriptorLimitIsRefused_data()
{
    QTest::addColumn<bool>("open");
    QTest::newRow("Open") << true;
    QTest::newRow("reading a saved document") << false;
}

// With one descriptor left, for the file itself, a document of pictures is
// refused as a reader that could not be started; the document open stays
// as it was, and once descriptors are back the same file opens.
void TestFileController::documentAtTheDescriptorLimitIsRefused()
{
    QFETCH(bool, open);
    addSquare(*m_scene, 0);
    m_controller->setCurrentDocument(m_scene.get(), path("current.ivd"));
    HandMadeDocument file;
    file.header(DocumentFormat::formatVersion, {}, 0);
    const QByteArray png = storedSmallPng(qRgb(10, 20, 30));
    file.imageRecord(png, png);
    QVERIFY(TestSupport::writeFile(path("pictures.ivd"), file.bytes));
    // Gives both entry points one shape. In the Open row the error string is not filled in; the
    // text comes from the message box and is copied into error below, so the same checks serve
    // both rows.
    const auto read = [&](QString *error) {
        if (open)
            return m_controller->loadDocumentFromPath(path("pictures.ivd"));
        return m_controller->readDocument(path("pictures.ivd"), error);
    };

    QString error;
    bool opened = true;
    {
        // The block keeps the limit to this one call. It is lifted before the comparisons, and
        // before the second reading, which needs the descriptors back.
        DescriptorLimit limit(1);
        QVERIFY(limit.isActive());
        opened = read(&error);
    }
    QVERIFY(!opened);
    if (open) {
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].title, QStringLiteral("Open Failed"));
        error = m_boxes[0].text;
    }
    // Checked in two pieces, the fixed beginning and the system's own reason inside the brackets,
    // so the rest of the wording may vary.
    QVERIFY2(error.startsWith(QStringLiteral("Inkvane's picture reader could not be started (")), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("Too many open files")), qPrintable(error));
    QCOMPARE(documentItemCount(*m_scene), 1);
    QCOMPARE(m_controller->documentPath, path("current.ivd"));

    // The same call with the limit gone: success here shows that the file was good and the refusal
    // came from the limit.
    QVERIFY2(read(&error), qPrintable(error));
    const QList<QGraphicsItem *> items = ::documentItems(*m_scene);
    // One item, a picture: the square that survived the refusal is replaced by the file's content,
    // not joined by it, through either entry point.
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first()->type(), int(HV_ImageItem::Type));
}

// With the descriptors all taken, Save says the file could not be opened
// for writing, and the file there stays as it was.
void TestFileController::saveAtTheDescriptorLimitIsRefused()
{
    QVERIFY(TestSupport::writeFile(path("plan.ivd"), QByteArray("old content")));
    addSquare(*m_scene, 0);
    m_controller->setCurrentDocument(m_scene.get(), path("plan.ivd"));
    QString error;
    bool written = true;
    {
        // None is left here, where the picture test leaves one for the document, so the failure
        // comes at opening the target.
        DescriptorLimit limit(0);
        QVERIFY(limit.isActive());
        written = m_controller->writeDocument(path("plan.ivd"), &error);
    }
    QVERIFY(!written);
    QCOMPARE(error, QStringLiteral("Could not open %1 for writing.").arg(path("plan.ivd")));
    // The old content proves that the failed attempt did not truncate the file. It is read after
    // the limit ends, since reading needs a descriptor too.
    QCOMPARE(TestSupport::readFile(path("plan.ivd")), QByteArray("old content"));
    QVERIFY2(m_controller->writeDocument(path("plan.ivd"), &error), qPrintable(error));
}

void TestFileController::loadBindsTheFileAndSelectsItsItems()
{
    {
        HV_QGraphicsScene source;
        addSquare(source, 0, 4);
        addSquare(source, 20, 4);
        FileController writer(nullptr, nullptr);
        writer.setCurrentDocument(&source, QString());
        QVERIFY(writer.writeDocument(path("plan.ivd")));
    }
    m_view->zoomToSheet();
    const QTransform sheetTransform = m_view->transform();
    // Moves the view away from the fitted transform, so the comparison after loading shows that
    // opening a file fits the sheet again.
    m_view->scale(0.25, 0.25);
    QSignalSpy changed(m_controller.get(), &FileController::documentChanged);
    QVERIFY(m_controller->loadDocumentFromPath(path("plan.ivd")));
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(m_view->transform(), sheetTransform);
    QCOMPARE(m_controller->documentPath, path("plan.ivd"));
    // Loaded items do not count as changes: the last signal carries the new name with the modified
    // flag off.
    QCOMPARE(changed.last(), QVariantList({QStringLiteral("plan.ivd"), false}));
    QCOMPARE(m_scene->selectedItems().size(), 2);
}

void TestFileController::openAsksForADocument()
{
    // One byte "x" is no valid document. The test still expects no error, since openDocument()
    // passes the path on without looking into the file.
    QVERIFY(TestSupport::writeFile(path("plan.ivd"), "x"));
    QStringList captions;
    InkvaneFileDialog::setDialogResponder(typeName(m_dir->path(), QStringLiteral("plan.ivd"), &captions));
    QSignalSpy requested(m_controller.get(), &FileController::openIntoNewDocumentRequested);
    m_controller->openDocument();
    QCOMPARE(captions, QStringList({QStringLiteral("Open Inkvane Document"),
                                    QStringLiteral("Inkvane Document (*.ivd);;All Files (*)")}));
    QCOMPARE(requested.size(), 1);
    QCOMPARE(requested[0].first().toString(), path("plan.ivd"));
    // Nothing is read here: the main window answers in a tab of its own.
    QCOMPARE(documentItemCount(*m_scene), 0);

    // An empty name cancels the window, and the signal count stays at 1.
    InkvaneFileDialog::setDialogResponder(typeName(m_dir->path(), QString()));
    m_controller->openDocument();
    QCOMPARE(requested.size(), 1);
}

void TestFileController::saveAsNamesTheDocument_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    // The extension is added unless the name already ends in it, ignoring case. "PLAN.IVD" is kept
    // as typed, while "plan.svg" becomes "plan.svg.ivd" because another extension is kept and not
    // replaced.
    QTest::newRow("no extension") << "Plan" << "Plan.ivd";
    QTest::newRow("extension in capitals") << "PLAN.IVD" << "PLAN.IVD";
    QTest::newRow("other extension") << "plan.svg" << "plan.svg.ivd";
}

void TestFileController::saveAsNamesTheDocument()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    addSquare(*m_scene, 0);
    m_controller->setCurrentDocument(m_scene.get(), path("old.ivd"));
    QStringList captions;
    InkvaneFileDialog::setDialogResponder(typeName(m_dir->path(), typed, &captions));
    QSignalSpy changed(m_controller.get(), &FileController::documentChanged);

    m_controller->saveDocumentAs();
    // value() gives an empty string when no window was opened, so that case fails as a comparison
    // and does not index out of range.
    QCOMPARE(captions.value(0), QStringLiteral("Save Inkvane Document"));
    QCOMPARE(captions.value(1), QStringLiteral("Inkvane Document (*.ivd)"));
    QVERIFY(m_boxes.isEmpty());
    // Save As moves the document to the new path. old.ivd was bound but never written, and it must
    // not appear as a side effect.
    QCOMPARE(m_controller->documentPath, path(written));
    QVERIFY(TestSupport::readFile(path(written)).startsWith("IVD6"));
    QVERIFY(!QFileInfo::exists(path("old.ivd")));
    QCOMPARE(changed.last(), QVariantList({written, false}));
    QVERIFY(m_scene->undoStack()->isClean());

    // A cancelled window changes nothing.
    InkvaneFileDialog::setDialogResponder(typeName(m_dir->path(), QString()));
    // The signals so far are counted rather than cleared, so any emission by the cancelled window
    // shows as a difference.
    const int emitted = changed.size();
    m_controller->saveDocumentAs();
    QCOMPARE(changed.size(), emitted);
    QCOMPARE(m_controller->documentPath, path(written));
}

void TestFileController::saveAsBelowAFileKeepsThePath()
{
    QVERIFY(TestSupport::writeFile(path("plan.ivd"), "a file"));
    addSquare(*m_scene, 0);
    m_controller->setCurrentDocument(m_scene.get(), path("current.ivd"));
    // The extension is added before the file is opened: "plan.ivd/Plan" becomes
    // "plan.ivd/Plan.ivd", the path named in the error. plan.ivd is a plain file, so nothing can
    // be created below it.
    InkvaneFileDialog::setDialogResponder(typeName(m_dir->path(), QStringLiteral("plan.ivd/Plan")));
    m_controller->saveDocumentAs();
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].title, QStringLiteral("Save Failed"));
    QCOMPARE(m_boxes[0].text, QStringLiteral("Could not open %1 for writing.").arg(path("plan.ivd/Plan.ivd")));
    // The new path is taken over after a successful write, so a failure leaves the document bound
    // to current.ivd and still unsaved.
    QCOMPARE(m_controller->documentPath, path("current.ivd"));
    QVERIFY(!m_scene->undoStack()->isClean());
}

// With no path bound, saveDocument() takes the Save As route, including the added extension:
// "first" is written as first.ivd.
void TestFileController::untitledSaveAsksForAName()
{
    addSquare(*m_scene, 0);
    InkvaneFileDialog::setDialogResponder(typeName(m_dir->path(), QStringLiteral("first")));
    m_controller->saveDocument();
    QCOMPARE(m_controller->documentPath, path("first.ivd"));
    QVERIFY(QFileInfo::exists(path("first.ivd")));
}

void TestFileController::exportSuggestion()
{
    // The folder comes from the last export and not from the document, so binding a file under
    // Jobs does not change it.
    const QString folder = InkvaneFileDialog::lastFolder(InkvaneFileDialog::Export);
    QCOMPARE(m_controller->suggestedExportPath(QStringLiteral("svg")), QDir(folder).filePath(QStringLiteral("Untitled.svg")));
    m_controller->setDocumentPath(path("Jobs/box.v2.ivd"));
    // Just the last extension is dropped: "box.v2.ivd" gives "box.v2" and then "box.v2.dxf". An
    // empty extension leaves the bare name with no trailing dot.
    QCOMPARE(m_controller->suggestedExportPath(QStringLiteral("dxf")), QDir(folder).filePath(QStringLiteral("box.v2.dxf")));
    QCOMPARE(m_controller->suggestedExportPath(QString()), QDir(folder).filePath(QStringLiteral("box.v2")));
}

void TestFileController::fileWindowOutlivingItsDocumentWritesNothing_data()
{
    QTest::addColumn<bool>("exporting"); // Export; otherwise Save As
    QTest::addColumn<QString>("name");
    QTest::newRow("export") << true << QStringLiteral("out.png");
    QTest::newRow("save as") << false << QStringLiteral("named.ivd");
}

// The file named for one drawing gets no other drawing.
void TestFileController::fileWindowOutlivingItsDocumentWritesNothing()
{
    QFETCH(bool, exporting);
    QFETCH(QString, name);
    addSquare(*m_scene, 0);
    m_controller->setCurrentDocument(m_scene.get(), path("plan.ivd"));
    HV_QGraphicsScene other;
    addSquare(other, 0);
    addSquare(other, 40);
    const InkvaneFileDialog::DialogResponder typed = typeName(m_dir->path(), name);
    // The other drawing becomes current while the window is open, and the window is then accepted
    // normally. The command therefore has to compare the document it started with against the
    // current one after the window returns.
    InkvaneFileDialog::setDialogResponder([&](InkvaneFileDialog &dialog) {
        m_controller->setCurrentDocument(&other, path("other.ivd"));
        return typed(dialog);
    });
    const auto command = [&] {
        if (exporting)
            m_controller->exportDocument();
        else
            m_controller->saveDocumentAs();
    };
    command();
    QVERIFY(!QFileInfo::exists(path(name)));
    // The command is dropped silently: no file, no box, and the other drawing keeps its own path
    // and its unsaved state.
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(m_controller->documentPath, path("other.ivd"));
    QVERIFY(!other.undoStack()->isClean());

    // Without the switch the same answer writes the file.
    m_controller->setCurrentDocument(m_scene.get(), path("plan.ivd"));
    InkvaneFileDialog::setDialogResponder(typed);
    // Counterpart to the check above: it rules out that the file was missing because of an
    // unusable name or a command that never writes.
    command();
    QVERIFY(QFileInfo::exists(path(name)));
}

void TestFileController::busyCursorAndNotice()
{
    QSignalSpy notices(m_controller.get(), &FileController::importNotice);
    // Busy calls are nested on purpose. The second replaces the notice text but must not stack a
    // second cursor, because one endBusy() has to bring the normal cursor back.
    m_controller->beginBusy(QStringLiteral("Importing 2 files..."));
    m_controller->beginBusy(QStringLiteral("Importing 1 file..."));
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    m_controller->endBusy();
    QVERIFY(!QApplication::overrideCursor());
    // An endBusy() with the cursor already restored must do no harm.
    m_controller->endBusy();
    // Two begins and two ends give three notices in all: the two texts and one empty string, which
    // clears the notice.
    QCOMPARE(notices.size(), 3);
    QCOMPARE(notices[1].first().toString(), QStringLiteral("Importing 1 file..."));
    QCOMPARE(notices[2].first().toString(), QString());
}

void TestFileController::importOptionsAreStored()
{
    // 96 is the value before anything has been set, so this line must come ahead of
    // setImportOptions().
    QCOMPARE(m_controller->currentImportOptions().svgPixelsPerInch, 96.0);
    ImportOptions options;
    options.svgPixelsPerInch = 72;
    options.cleanup = false;
    options.pages = {2, 3};
    m_controller->setImportOptions(options);
    QCOMPARE(m_controller->currentImportOptions().svgPixelsPerInch, 72.0);
    QCOMPARE(m_controller->currentImportOptions().pages, QList<int>({2, 3}));
    QVERIFY(!m_controller->currentImportOptions().cleanup);
    // Setting options starts no import and queues no export, so both of these are still empty.
    QVERIFY(m_controller->lastImportSummary().isEmpty());
    QVERIFY(m_controller->takePendingExportPath().isEmpty());
}

INKVANE_TEST_MAIN(TestFileController)
#include "tst_filecontroller.moc"
