// The text tool inside the main window: one controller per shown document,
// new text in the bar's family and size on the text layer, the tool switch
// arming it, and what the conversions leave for the user to see.

#include "app/MainCentralWidget.h"
#include "app/MainWindow.h"
#include "app/MessageBoxes.h"
#include "app/ToolButton.h"
#include "app/TopPanel.h"
#include "document/CutLayer.h"
#include "document/HV_PathItem.h"
#include "io/FileController.h"
#include "tools/TextToolBar.h"
#include "tools/TextToolController.h"
#include "view/DocumentTabBar.h"
#include "view/panels/CutsLayersPanel.h"
#include "view/panels/LeftPanel.h"
#include "view/panels/RightPanel.h"

#include "TextToolTestSupport.h"
#include "common/TestMain.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontComboBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUndoStack>

#include <memory>

using namespace TextToolTest;

// init() builds a fresh MainWindow for each test and cleanup() destroys it, so no document,
// selection or armed tool carries over. The helpers look the window's parts up again at each call:
// after a document switch shown() gives another scene, so a test keeps item pointers, not the
// scene.
class TestTextToolWiring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void topPanelHoldsTheBarHidden();
    void everyDocumentGetsItsOwnController();
    void switchingDocumentsLeavesTheOtherTextsAlone();
    void toolSwitchArmsTheController();
    void newTextTakesTheBarsFamilySizeAndLayer();
    void textTypedAfterAConversionStaysInSight();
    void formattingASavedDocumentAsksBeforeClosing();

private:
    MainCentralWidget *hub() const { return m_window->mainCentralWidget(); }
    HV_QGraphicsScene *shown() const { return hub()->scene(); }
    TextToolBar *bar() const { return hub()->topPanel->textToolBar; }
    // Types a text at the point the way the canvas's text mode does.
    HV_TextItem *typeText(const QPointF &at, const QString &text);

    // Owned here and built anew in init(); cleanup() destroys it while a responder that answers
    // Discard is in place.
    std::unique_ptr<MainWindow> m_window;
    // The requests answered by the responder from init(), in the order they were asked.
    QList<MessageBoxes::Request> m_boxes;
};

void TestTextToolWiring::initTestCase()
{
    // A failure in initTestCase() makes QtTest skip the tests of this class, so a missing font is
    // reported once with its remedy.
    QVERIFY2(registerInter(), "Inter is missing: run scripts/install-deps.sh (fonts-inter)");
}

void TestTextToolWiring::init()
{
    m_boxes.clear();
    // Answers at once, so a question cannot hold the test up waiting for a user, and keeps the
    // request so that the test can check its wording. Cancel means that a close which asks does
    // not go through.
    MessageBoxes::setResponder([this](const MessageBoxes::Request &request) {
        m_boxes.append(request);
        return QMessageBox::Cancel;
    });
    m_window = std::make_unique<MainWindow>();
    // At its own size: on the offscreen screen of 800 x 600 it opens fitted smaller.
    m_window->resize(1280, 800);
    m_window->show();
    // Waits for the window system, since later steps count on a laid-out window that can take the
    // focus.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestTextToolWiring::cleanup()
{
    // Swapped before the window goes: a question about unsaved texts asked during the teardown
    // then gets Discard instead of the Cancel that init() installed. The empty responder is set
    // only after the window is gone.
    MessageBoxes::setResponder([](const MessageBoxes::Request &) { return QMessageBox::Discard; });
    m_window.reset();
    MessageBoxes::setResponder({});
}

HV_TextItem *TestTextToolWiring::typeText(const QPointF &at, const QString &text)
{
    // Goes through begin, insert and finish, so the text meets the same path as one typed on the
    // canvas. Returns null when no text came under editing, which callers check before using the
    // item.
    hub()->beginTextEditing(at);
    HV_TextItem *item = hub()->textBeingEdited();
    if (!item)
        return nullptr;
    // textCursor() returns a copy. Inserting through it changes the document, but the item's own
    // caret moves behind the new text only when the cursor is set back.
    QTextCursor cursor = item->textCursor();
    cursor.insertText(text);
    item->setTextCursor(cursor);
    hub()->finishTextEditing();
    return item;
}

void TestTextToolWiring::topPanelHoldsTheBarHidden()
{
    QVERIFY(bar());
    QCOMPARE(bar()->parentWidget(), hub()->topPanel->bannerRow);
    // isHidden() reports the bar's own state, whether or not its parents are on screen, so it does
    // not depend on the row around it.
    QVERIFY(bar()->isHidden());
    QVERIFY(hub()->textToolController);

    HV_TextItem *text = addText(*shown(), QStringLiteral("Shown"), QPointF(20, 20));
    select(*shown(), {text});
    QVERIFY(!bar()->isHidden());
    QVERIFY(bar()->isEnabled());
    // The width comes from the layout, which may settle only after some events have run, hence the
    // retry.
    QTRY_VERIFY(bar()->width() > 200);
    select(*shown(), {});
    QVERIFY(bar()->isHidden());
}

void TestTextToolWiring::everyDocumentGetsItsOwnController()
{
    // A QPointer turns null when its object is destroyed, so the end of the old controller can be
    // seen without touching a dead object.
    QPointer<TextToolController> first = hub()->textToolController;
    QVERIFY(first);
    hub()->newPlainDocument();
    QPointer<TextToolController> second = hub()->textToolController;
    QVERIFY(second && second != first);
    // The old one goes with the next turn of the event loop.
    QTRY_VERIFY(!first);
    QCOMPARE(second->parent(), hub());
}

void TestTextToolWiring::switchingDocumentsLeavesTheOtherTextsAlone()
{
    HV_TextItem *plain = addText(*shown(), QStringLiteral("Plain"), QPointF(20, 20));
    select(*shown(), {plain});
    const int firstId = hub()->currentDocumentId();

    hub()->newPlainDocument();
    HV_TextItem *bold = addText(*shown(), QStringLiteral("Bold"), QPointF(20, 20));
    // The range 0 to 4 covers the whole word, so the bar has one weight to show for the selection.
    QTextCharFormat weight;
    weight.setFontWeight(QFont::Bold);
    formatRange(bold, 0, 4, weight);
    select(*shown(), {bold});
    QVERIFY(bar()->boldBtn->isChecked());

    // The new document's controller unchecks Bold; the old one must not hear it.
    hub()->switchToDocument(firstId);
    // The first document kept its selection of the plain text, and the bar shows that text's
    // weight again.
    QVERIFY(!bar()->boldBtn->isChecked());
    QCOMPARE(bold->currentCharFormat().fontWeight(), int(QFont::Bold));
    // Lets events queued by the switch run first, so that the click is tested against the settled
    // state.
    QCoreApplication::processEvents();
    // The click turns Bold on for the selected text of the shown document, which was not bold
    // until now.
    bar()->boldBtn->click();
    QCOMPARE(plain->currentCharFormat().fontWeight(), int(QFont::Bold));
    QCOMPARE(bold->currentCharFormat().fontWeight(), int(QFont::Bold));
}

void TestTextToolWiring::toolSwitchArmsTheController()
{
    // With no text selected and another tool active, the bar has nothing to act on.
    QVERIFY(!bar()->isEnabled());
    hub()->leftPanel->setActiveTool(LeftPanel::Text);
    QVERIFY(hub()->textToolController->isArmed());
    QVERIFY(!bar()->isHidden());
    QVERIFY(bar()->isEnabled());

    // A document opened with the text tool chosen starts with it armed.
    hub()->newPlainDocument();
    QVERIFY(hub()->textToolController->isArmed());
    QVERIFY(bar()->isEnabled());

    // No text is selected at this point, so leaving the tool takes away the last reason to show
    // the bar.
    hub()->leftPanel->setActiveTool(LeftPanel::Select);
    QVERIFY(!hub()->textToolController->isArmed());
    QVERIFY(!bar()->isEnabled());
    QVERIFY(bar()->isHidden());
}

void TestTextToolWiring::newTextTakesTheBarsFamilySizeAndLayer()
{
    hub()->leftPanel->setActiveTool(LeftPanel::Text);
    bar()->fontFamilyCombo->setCurrentFont(QFont(QStringLiteral("DejaVu Sans")));
    // Stops here if the combo did not take the family, rather than blaming the new text further
    // down.
    QCOMPARE(bar()->fontFamilyCombo->currentFont().family(), QStringLiteral("DejaVu Sans"));
    // Only the edit field is set, with no entry picked from the list, so the size has to be read
    // from the typed text.
    bar()->fontSizeCombo->setEditText(QStringLiteral("24"));
    HV_TextItem *text = typeText(QPointF(40, 40), QStringLiteral("Label"));
    QVERIFY(text);
    QCOMPARE(text->fontSize(), 24.0);
    QCOMPARE(text->font().family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(text->paletteIndex, 7);
    // Palette index 7 is the layer named Text, which the other tests refer to by number only.
    QCOMPARE(shown()->cutLayer(7)->name, QStringLiteral("Text"));
    QCOMPARE(shown()->undoStack()->undoText(), QStringLiteral("Add Text"));
    QCOMPARE(shown()->selectionCache(), QList<QGraphicsItem *>({text}));

    // A size that is no number leaves new text at the item's own size.
    bar()->fontSizeCombo->setEditText(QStringLiteral("big"));
    HV_TextItem *unsized = typeText(QPointF(40, 80), QStringLiteral("Plain"));
    QVERIFY(unsized);
    QCOMPARE(unsized->fontSize(), 10.0);
    // The first text was still selected when the size field changed, and must keep its 24.
    QCOMPARE(text->fontSize(), 24.0);
}

void TestTextToolWiring::textTypedAfterAConversionStaysInSight()
{
    HV_TextItem *source = addText(*shown(), QStringLiteral("Sign"), QPointF(20, 20), 20);
    select(*shown(), {source});
    bar()->toVectorBtn->click();
    // The conversion goes on after the click returns, so the test polls the controller for up to
    // 60 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!hub()->textToolController->isBusy(), 60000);
    QCOMPARE(shown()->undoStack()->undoText(), QStringLiteral("Text to Vector"));
    // The source is hidden but stays on its layer. The text typed next therefore joins a layer
    // that already holds a hidden item.
    QVERIFY(!source->isVisible());
    QCOMPARE(source->paletteIndex, 7);

    HV_TextItem *typed = typeText(QPointF(20, 80), QStringLiteral("After"));
    QVERIFY(typed);
    QCOMPARE(typed->paletteIndex, 7);
    QVERIFY(typed->isVisible());
    QCOMPARE(shown()->selectionCache(), QList<QGraphicsItem *>({typed}));
    // Hiding the source must not switch off the whole layer, or the new text would vanish with it.
    QVERIFY(shown()->cutLayer(7)->show);

    // The layer's row offers the hidden source back.
    CutsLayersPanel *layers = hub()->rightPanel->layersPanel();
    QTableWidget *table = layers->table();
    // The rows follow the layer list, once the panel has caught up with it.
    QTRY_COMPARE(table->rowCount(), shown()->cutLayers().size());
    // Rows stand in the order of cutLayers(), so the index found there is the table row. It stays
    // -1 if no layer has index 7, which the check below catches.
    int row = -1;
    for (int r = 0; r < shown()->cutLayers().size(); ++r) {
        if (shown()->cutLayers().at(r)->paletteIndex == 7)
            row = r;
    }
    QVERIFY(row >= 0 && row < table->rowCount());
    // The middle of the row in viewport coordinates, because an item view receives its pointer
    // events on the viewport.
    const QPoint point(table->viewport()->width() / 2, table->rowViewportPosition(row) + table->rowHeight(row) / 2);
    QContextMenuEvent request(QContextMenuEvent::Mouse, point, table->viewport()->mapToGlobal(point));
    // sendEvent() delivers at once, so the menu is there on the next line. This works only while
    // the panel opens it without blocking; a menu run in its own loop would hold the test here.
    QApplication::sendEvent(table->viewport(), &request);
    auto *menu = layers->findChild<QMenu *>();
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("Show 1 hidden object(s)"));
    menu->close();
}

void TestTextToolWiring::formattingASavedDocumentAsksBeforeClosing()
{
    QTemporaryDir dir;
    HV_TextItem *text = addText(*shown(), QStringLiteral("Saved"), QPointF(20, 20));
    const QString file = dir.filePath(QStringLiteral("label.ivd"));
    QVERIFY(hub()->fileController->writeDocument(file));
    // writeDocument() is followed by setting the path and the saved mark by hand. The question at
    // the end takes the name label.ivd from the document's file.
    hub()->fileController->setDocumentPath(file);
    hub()->fileController->markSaved();
    QVERIFY(shown()->undoStack()->isClean());
    // The label in the tab's frame is the unsaved mark: hidden after saving, shown once the text
    // is formatted.
    QLabel *dot = hub()->tabBar->tabFrame(hub()->currentDocumentId())->findChild<QLabel *>();
    QVERIFY(dot->isHidden());
    const int steps = shown()->undoStack()->count();

    select(*shown(), {text});
    bar()->boldBtn->click();
    QCOMPARE(text->currentCharFormat().fontWeight(), int(QFont::Bold));
    // The formatting puts no command on the scene's undo stack, so the stack alone could not tell
    // that the document has changed.
    QCOMPARE(shown()->undoStack()->count(), steps);
    QVERIFY(!dot->isHidden());

    // A second document makes the close concern one tab of two, and going back to the first id
    // gives the "tab 1" in the question.
    hub()->newPlainDocument();
    hub()->switchToDocument(hub()->tabBar->documentIds().first());
    // Sent as the tab bar's signal instead of a click on its close button. The responder records
    // the question and answers Cancel.
    emit hub()->tabBar->documentCloseRequested(hub()->currentDocumentId());
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().text, QStringLiteral("Save changes to label.ivd (tab 1) before closing?"));
}

INKVANE_TEST_MAIN(TestTextToolWiring)
#include "tst_texttoolwiring.moc"
