// The image tool row as the main window wires it: one controller for the
// shown document, replaced with every tab switch.

#include "app/MainCentralWidget.h"
#include "app/MainWindow.h"
#include "app/MessageBoxes.h"
#include "app/ToolButton.h"
#include "app/TopPanel.h"
#include "document/CropBoxItem.h"
#include "document/DocumentPictureTotal.h"
#include "document/DrawingTool.h"
#include "document/HV_ImageItem.h"
#include "document/HV_QGraphicsScene.h"
#include "engrave/ImageEngravePanel.h"
#include "engrave/ImageToolController.h"
#include "view/DocumentTabBar.h"
#include "view/HV_QGraphicsView.h"
#include "view/panels/ImageToolBar.h"

#include "common/TestMain.h"
#include "common/WidgetTestSupport.h"
#include "document/SceneTestItems.h"

#include <QPointer>
#include <QScopeGuard>
#include <QUndoStack>

#include <memory>

namespace {

// items() lists child items as well, so a frame is counted wherever it hangs in the item tree. The
// cast gives null for other items, which add 0.
int cropFramesIn(const QGraphicsScene &scene)
{
    int frames = 0;
    for (QGraphicsItem *item : scene.items())
        frames += dynamic_cast<CropBoxItem *>(item) ? 1 : 0;
    return frames;
}

} // namespace

// Each test gets its own main window and works it through the buttons of the image row, as a user
// would. Scene and controller belong to the shown document, so the helpers ask the hub on each
// call: a pointer kept across a tab switch or a close may be to another document's object, or to
// one that is gone.
class TestImageToolWiring : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aSelectedPictureShowsTheRow();
    void switchingTabsDropsTheCropAndBindsAFreshController();
    void closingTheTabWhileAToolRuns_data();
    void closingTheTabWhileAToolRuns();
    void adjustOpensOverTheWindowAndGoesWithTheTab();
    void editPastThePictureTotalIsToldOnceTakenBack();

private:
    MainCentralWidget *hub() const { return m_window->mainCentralWidget(); }
    HV_QGraphicsScene *shown() const { return hub()->scene(); }
    ImageToolBar *images() const { return hub()->topPanel->imageToolBar; }
    // The picture is shown at half size from (20, 20), so 40 x 20 pixels cover the scene from (20,
    // 20) to (40, 30); the positions used in the tests depend on this. The selection is refreshed
    // at once, so that the row has caught up when this returns.
    HV_ImageItem *addSelectedPicture(const QImage &picture)
    {
        auto *image = new HV_ImageItem(picture, QStringLiteral("photo.png"), QTransform::fromScale(0.5, 0.5));
        image->setPos(20, 20);
        addToScene(*shown(), {image});
        shown()->selectItems({image});
        shown()->refreshSelectionNow();
        return image;
    }

    std::unique_ptr<MainWindow> m_window;
};

void TestImageToolWiring::init()
{
    // Set before the window exists. Discard answers any question about unsaved changes, so tabs
    // and windows with edits can close without a person.
    MessageBoxes::setResponder([](const MessageBoxes::Request &) { return MessageBoxes::Answer(QMessageBox::Discard); });
    m_window = std::make_unique<MainWindow>();
    m_window->resize(1600, 900);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestImageToolWiring::cleanup()
{
    // The window goes first, so that a question asked while it closes still finds the responder.
    m_window.reset();
    MessageBoxes::setResponder({});
}

// The row is hidden while nothing is selected and appears with the picture.
void TestImageToolWiring::aSelectedPictureShowsTheRow()
{
    QVERIFY(hub()->imageToolController);
    QVERIFY(images()->isHidden());
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::black);
    HV_ImageItem *image = addSelectedPicture(picture);
    QVERIFY(images()->isVisible());
    QVERIFY(images()->adjustButton()->isEnabled());
    QVERIFY(images()->photoStudioButton()->isEnabled());

    QTest::mouseClick(images()->invertButton(), Qt::LeftButton);
    // Black has grey value 0, and inverting gives 255 - 0 = 255.
    QCOMPARE(qGray(image->currentImage().pixel(0, 0)), 255);
    QCOMPARE(shown()->undoStack()->undoText(), QStringLiteral("Invert Image"));
    // The top panel's Undo takes it back.
    QTest::mouseClick(hub()->topPanel->undoButton, Qt::LeftButton);
    QCOMPARE(image->currentImage(), picture);
}

// A crop that was started but not applied must vanish with the switch: no frame, no undo step, no
// changed pixels and no tool left on.
void TestImageToolWiring::switchingTabsDropsTheCropAndBindsAFreshController()
{
    HV_QGraphicsScene *first = shown();
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkGray);
    HV_ImageItem *image = addSelectedPicture(picture);
    // Counted after the picture was added and before the crop starts, so that any step left behind
    // by the crop would show.
    const int entries = first->undoStack()->count();
    QTest::mouseClick(images()->cropButton(), Qt::LeftButton);
    QCOMPARE(cropFramesIn(*first), 1);
    // Becomes null when the controller is destroyed, which tells a new controller from one that
    // was merely bound again.
    QPointer<ImageToolController> old = hub()->imageToolController;
    // (25, 25) lies inside the picture's 20 to 40 by 20 to 30. The frame no longer covers the
    // whole picture, so a crop applied by mistake would change the image compared below.
    old->cropBox()->resizeFromCorner(2, QPointF(25, 25));

    const int firstId = hub()->currentDocumentId();
    hub()->newPlainDocument();

    QVERIFY(old.isNull());
    QVERIFY(hub()->imageToolController);
    QVERIFY(shown() != first);
    // The first scene lives on behind its tab, so it can still be examined through the pointer
    // taken earlier.
    QCOMPARE(cropFramesIn(*first), 0);
    QCOMPARE(first->undoStack()->count(), entries);
    QCOMPARE(image->currentImage(), picture);
    QCOMPARE(first->drawingTool()->mode(), int(DrawingTool::Select));
    QVERIFY(!images()->cropButton()->isChecked());

    // The new controller works on the document shown now.
    hub()->switchToDocument(firstId);
    QCOMPARE(shown(), first);
    shown()->selectItems({image});
    shown()->refreshSelectionNow();
    QTest::mouseClick(images()->trimButton(), Qt::LeftButton);
    QTest::mouseClick(images()->cropButton(), Qt::LeftButton);
    QCOMPARE(hub()->imageToolController->toolTarget(), image);
    QCOMPARE(cropFramesIn(*first), 1);
}

void TestImageToolWiring::closingTheTabWhileAToolRuns_data()
{
    QTest::addColumn<bool>("erase");
    QTest::newRow("crop") << false;
    QTest::newRow("erase mid-stroke") << true;
}

// Closes the shown document while its tool still holds on to it, then finishes the mouse gesture
// on the canvas, which by then shows the other document.
void TestImageToolWiring::closingTheTabWhileAToolRuns()
{
    QFETCH(bool, erase);
    const int firstId = hub()->currentDocumentId();
    hub()->newPlainDocument();
    const int secondId = hub()->currentDocumentId();
    // Tells when the scene is really deleted, which need not have happened when closeDocument()
    // returns.
    QPointer<HV_QGraphicsScene> second = shown();
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::black);
    addSelectedPicture(picture);
    HV_QGraphicsView *canvas = hub()->view();
    WidgetPointer pointer(canvas->viewport());
    if (erase) {
        QTest::mouseClick(images()->eraseButton(), Qt::LeftButton);
        // Both points are on the picture: at half scale (22, 22) is pixel (4, 4) and (24, 23) is
        // pixel (8, 6). The button stays down, so the stroke is still open when the tab closes.
        pointer.press(canvas->mapFromScene(QPointF(22, 22)));
        pointer.move(canvas->mapFromScene(QPointF(24, 23)));
        QVERIFY(hub()->imageToolController->isStrokeOpen());
    } else {
        QTest::mouseClick(images()->cropButton(), Qt::LeftButton);
        QCOMPARE(cropFramesIn(*second), 1);
    }

    hub()->closeDocument(secondId);
    QTRY_VERIFY(second.isNull());
    QCOMPARE(hub()->currentDocumentId(), firstId);
    // The rest of the gesture arrives after the close. It must neither reach the deleted document
    // nor start a tool in the one now shown. In the crop row no press came before it.
    pointer.move(canvas->mapFromScene(QPointF(26, 23)));
    pointer.release(canvas->mapFromScene(QPointF(26, 23)));
    QVERIFY(!images()->cropButton()->isChecked());
    QVERIFY(!images()->eraseButton()->isChecked());
    QCOMPARE(shown()->drawingTool()->mode(), int(DrawingTool::Select));
    QCOMPARE(cropFramesIn(*shown()), 0);
}

void TestImageToolWiring::adjustOpensOverTheWindowAndGoesWithTheTab()
{
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    addSelectedPicture(picture);
    QTest::mouseClick(images()->adjustButton(), Qt::LeftButton);
    const QPointer<ImageEngravePanel> panel = hub()->imageToolController->engravePanel();
    QVERIFY(panel);
    QVERIFY(panel->isVisible());
    // Being a child window of the main window is what keeps the panel above it.
    QCOMPARE(panel->window()->parentWidget()->window(), m_window.get());
    // The size as shown, not in pixels: 40 x 20 at scale 0.5 is 20 x 10.
    QCOMPARE(panel->targetSize(), QSizeF(20, 10));

    // A tab switch replaces the controller, and its panel goes with it.
    hub()->newPlainDocument();
    QVERIFY(panel.isNull());
}

// Inverting two copies of one picture gives the document two pictures more
// than it has room for. The warning comes once the edit is taken back and
// its step gone, titled with the edit.
void TestImageToolWiring::editPastThePictureTotalIsToldOnceTakenBack()
{
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkGray);
    HV_ImageItem *image = addSelectedPicture(picture);
    QGraphicsItem *copy = HV_QGraphicsScene::cloneItem(image, false);
    addToScene(*shown(), {copy});
    shown()->selectItems({image, copy});
    shown()->refreshSelectionNow();
    // Leaves room for 100 bytes beyond what the document holds now, while a 40 x 20 picture of 4
    // bytes a pixel takes 3200. The limit is set after the copy is in place, so only the edit can
    // pass it.
    qputenv("INKVANE_TEST_PICTURE_TOTAL", QByteArray::number(DocumentPictureTotal(shown()).bytes() + 100));
    // A failed check returns from the test early. The guard clears the variable then too, so the
    // limit cannot reach later tests.
    const auto restore = qScopeGuard([] { qunsetenv("INKVANE_TEST_PICTURE_TOTAL"); });
    QUndoStack *stack = shown()->undoStack();
    const int steps = stack->count();
    QList<MessageBoxes::Request> boxes;
    // No stack has -1 steps, so this value would show that the responder never ran.
    int stepsAtTheBox = -1;
    QImage shownAtTheBox;
    // Records the state at the moment of the warning. Looking only afterwards could not tell
    // whether the edit was taken back before the box or behind it.
    MessageBoxes::setResponder([&](const MessageBoxes::Request &request) {
        boxes.append(request);
        stepsAtTheBox = stack->count();
        // The cast holds because the copy was cloned from an HV_ImageItem.
        shownAtTheBox = static_cast<HV_ImageItem *>(copy)->currentImage();
        return MessageBoxes::Answer(QMessageBox::Ok);
    });

    QTest::mouseClick(images()->invertButton(), Qt::LeftButton);
    // The picture is back as soon as the click returns, while the box may come later and is waited
    // for.
    QCOMPARE(image->currentImage(), picture);
    QTRY_COMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().title, QStringLiteral("Invert Image"));
    QCOMPARE(boxes.first().text, QStringLiteral("The edited artwork holds more pictures than Inkvane can open at once."));
    QCOMPARE(stepsAtTheBox, steps);
    QCOMPARE(shownAtTheBox, picture);
    QCOMPARE(stack->count(), steps);
    // One more pass of the event loop, in which a second warning would turn up.
    QCoreApplication::processEvents();
    QCOMPARE(boxes.size(), 1);
}

INKVANE_TEST_MAIN(TestImageToolWiring)
#include "tst_imagetoolwiring.moc"
