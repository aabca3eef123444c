/*
 * Drives the main window with key presses, menu triggers and button clicks, and checks what
 * reaches the shown document, the stored preferences, the panels and the status notices. Each test
 * gets its own window from init(), which first empties the settings and the scene clipboard so
 * that no test depends on the one before it. Message boxes and file dialogs are answered by
 * responders in place of a user: m_answer is the reply to the next box and m_boxes keeps the
 * requests. cleanup() destroys the window while the box responder is still set, so a question
 * asked during teardown gets an answer.
 */
#include "app/MainCentralWidget.h"
#include "app/MainMenu.h"
#include "app/MainWindow.h"
#include "app/MessageBoxes.h"
#include "app/ToolButton.h"
#include "app/TopPanel.h"
#include "app/ToggleSwitch.h"
#include "dialogs/InkvaneFileDialog.h"
#include "dialogs/PreferencesDialog.h"
#include "io/FileController.h"
#include "io/ImportRequest.h"
#include "job/Preferences.h"
#include "machine/BedSize.h"
#include "machine/panels/MovePage.h"
#include "document/DrawingTool.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneClipboard.h"
#include "view/DocumentTabBar.h"
#include "view/HV_QGraphicsView.h"
#include "view/panels/RightPanel.h"

#include "common/TestMain.h"
#include "document/SceneTestItems.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QUndoStack>

#include <memory>

namespace {

// Every item of the document, children included, with where it lies: a
// shortcut that reached the document changes one of them.
QStringList documentState(HV_QGraphicsScene &scene)
{
    QStringList state;
    for (QGraphicsItem *item : scene.plotObjects(Qt::AscendingOrder)) {
        const QRectF box = item->sceneBoundingRect();
        // The scene rectangle shows a move or a resize and the last field, 0 or 1, a change of
        // selection; an item added or removed changes the number of lines.
        state << QStringLiteral("%1 %2,%3 %4x%5 %6")
                     .arg(item->type())
                     .arg(box.x())
                     .arg(box.y())
                     .arg(box.width())
                     .arg(box.height())
                     .arg(item->isSelected());
    }
    // Undoing lowers the index but keeps the count, so both are recorded: "undo 2/2" turns into
    // "undo 1/2" even where no item looks different.
    state << QStringLiteral("undo %1/%2").arg(scene.undoStack()->index()).arg(scene.undoStack()->count());
    return state;
}

HV_PathItem *openShape(double x)
{
    auto *item = new HV_PathItem(zigZagPath(3, 5, 4).translated(x, 0));
    // QGraphicsItem ignores setSelected() without this flag, and the tests count the selected
    // items.
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    return item;
}

} // namespace

class TestMainActions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shortcutsLeaveTheDocumentAloneWhileTyping_data();
    void shortcutsLeaveTheDocumentAloneWhileTyping();
    void shortcutsReachTheDocument();
    void addImagesShortcut();
    void selectOpenShapes_data();
    void selectOpenShapes();
    void disabledEntries();
    void preferencesEntry_data();
    void preferencesEntry();
    void copyInOneTabEnablesPasteInAnother();
    void exitAsksAboutUnsavedWork();

private:
    MainCentralWidget *hub() const { return m_window->mainCentralWidget(); }
    MainMenu *menu() const { return hub()->topPanel->mainMenu; }
    HV_QGraphicsScene *shown() const { return hub()->scene(); }

    std::unique_ptr<MainWindow> m_window;
    // The requests in the order they were made since init(), so a test can check both how often
    // the program asked and the wording.
    QList<MessageBoxes::Request> m_boxes;
    // The responder reads this at the moment a box is asked for, so a test may change it between
    // two boxes.
    QMessageBox::StandardButton m_answer = QMessageBox::Cancel;
};

void TestMainActions::init()
{
    m_boxes.clear();
    m_answer = QMessageBox::Cancel;
    MessageBoxes::setResponder([this](const MessageBoxes::Request &request) {
        m_boxes.append(request);
        return m_answer;
    });
    // The clipboard is shared between documents and outlives the window. The copy test expects
    // Paste to start disabled, so nothing may be left over from an earlier test.
    clearSceneClipboard();
    // Every window starts from the stored defaults.
    QSettings().clear();
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    // Shortcuts with window context fire only in the active window. When this check fails, Qt Test
    // skips the test function but still runs cleanup().
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestMainActions::cleanup()
{
    // Set before the window goes, so that a question about unsaved changes is answered with
    // Discard whatever the test left in m_answer.
    m_answer = QMessageBox::Discard;
    m_window.reset();
    MessageBoxes::setResponder({});
    InkvaneFileDialog::setDialogResponder({});
    InkvaneFileDialog::setNativeResponder({});
    clearSceneClipboard();
}

void TestMainActions::shortcutsLeaveTheDocumentAloneWhileTyping_data()
{
    QTest::addColumn<QKeySequence>("keys");
    // The key text is also the row name, so a failure names the shortcut that got through to the
    // document.
    for (const char *keys : {"Ctrl+Z", "Ctrl+C", "Ctrl+V", "Ctrl+X", "Ctrl+D", "Ctrl+A", "Del", "Ctrl+G",
                             "Ctrl+Shift+G", "Alt+B", "Alt+V"})
        QTest::newRow(keys) << QKeySequence(QLatin1String(keys));
}

void TestMainActions::shortcutsLeaveTheDocumentAloneWhileTyping()
{
    QFETCH(QKeySequence, keys);
    HV_QGraphicsScene *scene = shown();
    // The setup gives the shortcuts something to act on: undo entries, a selected group and a
    // filled clipboard. With an empty document, many of them would change nothing and the test
    // would pass without proving anything.
    const QList<QGraphicsItem *> shapes{makeRectItem(QRectF(0, 0, 10, 10)), makeRectItem(QRectF(20, 0, 10, 10))};
    addToScene(*scene, shapes);
    scene->selectItems(shapes);
    scene->groupSelection();
    scene->selectItems(scene->selectedItems());
    scene->copySelection();
    QVERIFY(!sceneClipboard().items.isEmpty());

    // Stands in for a click with the text tool: the tool's signal is emitted directly, and the
    // scene answers by opening a text editor at that point.
    emit scene->drawingTool()->textRequested(QPointF(50, 50));
    QVERIFY(scene->isEditingText());
    QTest::keyClicks(hub()->view()->viewport(), QStringLiteral("ab"));
    // Taken after the typing, so the text item is part of the baseline and a later difference
    // comes from the shortcut alone.
    const QStringList before = documentState(*scene);
    QTest::keySequence(m_window.get(), keys);
    // Lets posted events run first, so that a change made with a delay is seen by the comparison
    // too.
    QCoreApplication::processEvents();
    QCOMPARE(documentState(*scene), before);
    QVERIFY(scene->isEditingText());
}

// The counterpart of the typing test: with no text being edited, the same kind of shortcut must
// act on the document.
void TestMainActions::shortcutsReachTheDocument()
{
    HV_QGraphicsScene *scene = shown();
    addToScene(*scene, {makeRectItem(QRectF(0, 0, 10, 10))});
    hub()->view()->setFocus();
    QTest::keySequence(m_window.get(), QKeySequence(QStringLiteral("Ctrl+A")));
    QCOMPARE(scene->selectedItems().size(), 1);
    QTest::keySequence(m_window.get(), QKeySequence(QStringLiteral("Ctrl+D")));
    // addToScene() pushed the first undo entry and Ctrl+D the second, which is why the text is
    // looked up at index 1.
    QCOMPARE(scene->undoStack()->count(), 2);
    QCOMPARE(scene->undoStack()->text(1), QStringLiteral("Duplicate"));
    QTest::keySequence(m_window.get(), QKeySequence(QStringLiteral("Ctrl+Z")));
    // Undo steps the index back from 2 to 1; the entry itself stays on the stack for a redo.
    QCOMPARE(scene->undoStack()->index(), 1);
}

void TestMainActions::addImagesShortcut()
{
    QStringList captions;
    // Both kinds of file dialog are caught, so the test does not depend on which one the program
    // opens. Each is turned down at once, as no file is needed to check the caption.
    InkvaneFileDialog::setDialogResponder([&captions](InkvaneFileDialog &dialog) {
        captions << dialog.windowTitle();
        dialog.reject();
        return dialog.result();
    });
    InkvaneFileDialog::setNativeResponder([&captions](const InkvaneFileDialog::NativeRequest &request) {
        captions << request.caption;
        return InkvaneFileDialog::NativeAnswer();
    });
    QTest::keySequence(m_window.get(), QKeySequence(QStringLiteral("Ctrl+Shift+I")));
    // Comparing with a list of one also proves that a single dialog was opened.
    QCOMPARE(captions, QStringList{QStringLiteral("Add Images")});
}

void TestMainActions::selectOpenShapes_data()
{
    QTest::addColumn<bool>("fill");
    // The number of open shapes placed beside one closed rectangle; "selected" is how many of them
    // the action should leave selected.
    QTest::addColumn<int>("open");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<int>("selected");
    QTest::newRow("none") << false << 0 << QStringLiteral("No open shapes found.") << 0;
    QTest::newRow("three") << false << 3 << QStringLiteral("3 open shape(s) selected.") << 3;
    // Open shapes on a line layer are not filled.
    QTest::newRow("none set to fill") << true << 3 << QStringLiteral("No open shapes are set to Fill.") << 0;
}

void TestMainActions::selectOpenShapes()
{
    QFETCH(bool, fill);
    QFETCH(int, open);
    QFETCH(QString, notice);
    QFETCH(int, selected);
    // The closed rectangle is there in each row and must stay out of both the count and the
    // selection.
    QList<QGraphicsItem *> items{makeRectItem(QRectF(0, 0, 10, 10))};
    // The shapes lie 30 apart: three of them start from x offsets 20, 50 and 80.
    for (int i = 0; i < open; ++i)
        items << openShape(20 + 30 * i);
    addToScene(*shown(), items);
    // Created after the items are added, so notices caused by the setup are not counted.
    QSignalSpy notices(hub(), &MainCentralWidget::statusNotice);
    (fill ? menu()->selectOpenFillShapesAction : menu()->selectOpenShapesAction)->trigger();
    QCOMPARE(notices.size(), 1);
    // The first argument of the first recorded signal.
    QCOMPARE(notices.first().first().toString(), notice);
    QCOMPARE(shown()->selectedItems().size(), selected);
}

void TestMainActions::disabledEntries()
{
    // In a new window with empty settings these two entries are disabled; the loop below requires
    // that the other actions are all enabled.
    QVERIFY(!menu()->zoomToAreaAction->isEnabled());
    QVERIFY(!menu()->recentFilesMenu->isEnabled());
    QVERIFY(!menu()->recentFilesMenu->menuAction()->isEnabled());
    const QList<QAction *> actions = menu()->findChildren<QAction *>();
    // Guards the loop: if the search found few actions or none, the checks below would pass
    // without testing the menu.
    QVERIFY(actions.size() > 30);
    for (QAction *action : actions) {
        if (action == menu()->zoomToAreaAction || action == menu()->recentFilesMenu->menuAction())
            continue;
        QVERIFY2(action->isEnabled(), qPrintable(action->objectName()));
    }
}

void TestMainActions::preferencesEntry_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("save") << true;
    QTest::newRow("cancel") << false;
}

// The entry runs the Preferences window; its Save stores the record and the
// bed and applies both at once, Cancel changes nothing.
void TestMainActions::preferencesEntry()
{
    QFETCH(bool, save);
    const QRectF sheetBefore = hub()->view()->sheetRect();
    bool seen = false;
    // Queued before the trigger, because trigger() does not return until the modal window is
    // closed. The timer fires inside the event loop of that window, finds it as the active modal
    // widget and works its controls.
    QTimer::singleShot(0, this, [&seen, save] {
        auto *dialog = qobject_cast<PreferencesDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        seen = true;
        dialog->findChild<QComboBox *>(QStringLiteral("svgPixelsCombo"))->setCurrentIndex(1);
        QTest::mouseClick(dialog->findChild<ToggleSwitch *>(QStringLiteral("importCleanupSwitch")), Qt::LeftButton);
        dialog->findChild<QDoubleSpinBox *>(QStringLiteral("bedWidthSpin"))->setValue(700);
        QTest::mouseClick(dialog->findChild<ToggleSwitch *>(QStringLiteral("zAxisSwitch")), Qt::LeftButton);
        // Both rows make the same four edits and differ in this click alone, so the cancel row
        // proves that edits are dropped and not merely absent.
        QTest::mouseClick(dialog->findChild<QPushButton *>(save ? QStringLiteral("saveButton")
                                                                : QStringLiteral("cancelButton")),
                          Qt::LeftButton);
    });
    menu()->preferencesAction->trigger();
    // A failed check inside the timer function leaves only that function, and the function might
    // not run at all; this flag shows that the window was really found.
    QVERIFY(seen);

    // Read afresh from the settings, then compared with the options the file controller uses now:
    // saving must both store the values and apply them without a restart.
    const Preferences stored = Preferences::load();
    const ImportOptions options = hub()->fileController->currentImportOptions();
    QCOMPARE(stored.svgPixelsPerInch, save ? 72.0 : 96.0);
    QCOMPARE(stored.importCleanup, !save);
    QCOMPARE(options.svgPixelsPerInch, stored.svgPixelsPerInch);
    QCOMPARE(options.cleanup, stored.importCleanup);
    // The bed of model 1 goes from its default width of 610 to 700, and the canvas sheet has to
    // follow in the same step.
    QCOMPARE(bedWidthForModel(1), save ? 700.0 : 610.0);
    QCOMPARE(hub()->view()->sheetRect().width(), save ? 700.0 : sheetBefore.width());
    // The Move page shows the Z axis as the stored choice says.
    QCOMPARE(hub()->rightPanel->movePage()->isZAxisShown(), !save);
    // A bed left alone is not written.
    QVERIFY(!QSettings().contains(bedSizeKey(2, QStringLiteral("width"))));
}

void TestMainActions::copyInOneTabEnablesPasteInAnother()
{
    HV_QGraphicsScene *first = shown();
    QGraphicsItem *shape = makeRectItem(QRectF(0, 0, 10, 10));
    addToScene(*first, {shape});
    // The new document becomes the shown one. Nothing has been copied and nothing is selected in
    // it, so Copy and Paste are both disabled.
    hub()->newPlainDocument();
    QVERIFY(!hub()->topPanel->pasteButton->isEnabled());
    QVERIFY(!hub()->topPanel->copyButton->isEnabled());
    hub()->switchToDocument(hub()->tabBar->documentIds().first());
    first->selectItems({shape});
    first->refreshSelectionNow();
    QTRY_VERIFY(hub()->topPanel->copyButton->isEnabled());
    QVERIFY(hub()->topPanel->deleteButton->isEnabled());
    // Selecting enables Copy and Delete; Paste has to wait until something is on the clipboard.
    QVERIFY(!hub()->topPanel->pasteButton->isEnabled());
    QTest::mouseClick(hub()->topPanel->copyButton, Qt::LeftButton);
    QVERIFY(hub()->topPanel->pasteButton->isEnabled());
    hub()->switchToDocument(hub()->tabBar->documentIds().last());
    // Paste follows the clipboard that the tabs share, whereas Copy follows the selection of the
    // shown document, which is empty here.
    QVERIFY(hub()->topPanel->pasteButton->isEnabled());
    QVERIFY(!hub()->topPanel->copyButton->isEnabled());
    QTest::mouseClick(hub()->topPanel->pasteButton, Qt::LeftButton);
    QVERIFY(shown()->hasContent());
    // Each document has its own undo stack, so the paste is the only entry in this one.
    QCOMPARE(shown()->undoStack()->count(), 1);
}

void TestMainActions::exitAsksAboutUnsavedWork()
{
    addToScene(*shown(), {makeRectItem(QRectF(0, 0, 10, 10))});
    m_answer = QMessageBox::Cancel;
    QTest::keySequence(m_window.get(), QKeySequence(QStringLiteral("Ctrl+Q")));
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().text, QStringLiteral("Save changes to Untitled (tab 1) before closing?"));
    // Cancel has to stop the whole exit, so the window is still there for the second attempt.
    QVERIFY(m_window->isVisible());
    m_answer = QMessageBox::Discard;
    QTest::keySequence(m_window.get(), QKeySequence(QStringLiteral("Ctrl+Q")));
    // The work is still unsaved after the Cancel, so the program must ask again instead of
    // remembering the first answer.
    QCOMPARE(m_boxes.size(), 2);
    QTRY_VERIFY(!m_window->isVisible());
}

INKVANE_TEST_MAIN(TestMainActions)
#include "tst_mainactions.moc"
