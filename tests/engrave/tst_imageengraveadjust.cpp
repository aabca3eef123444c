// Adjust on a real document: the panel opens on the selected picture, its
// previews are rendered on the global pool one at a time, and Apply writes
// the settings, the size and the layer's density as one undo step.

#include "document/DeleteItemsCommand.h"
#include "engrave/ImageEngraveMode.h"
#include "engrave/EngravePipeline.h"
#include "engrave/ImageEngravePanel.h"
#include "firmware/FirmwareJob.h"
#include "io/PictureExport.h"
#include "job/JobItem.h"
#include "job/Performer.h"

#include "ImageToolTestSupport.h"
#include "common/TestMain.h"

#include <QComboBox>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSemaphore>
#include <QSpinBox>
#include <QThread>
#include <QThreadPool>

#include <cmath>

using namespace ImageToolTest;

namespace {

// Milliseconds, so one minute. The waiting macros return as soon as their condition holds; a run
// spends this long only when something never arrives.
constexpr int previewTimeout = 60000;

// QGraphicsScene::items() lists by stacking, topmost first, so a test that expects two pictures
// must not take an index for a particular one.
QList<HV_ImageItem *> imagesIn(const QGraphicsScene &scene)
{
    QList<HV_ImageItem *> images;
    for (QGraphicsItem *item : scene.items()) {
        // The type value is checked first because static_cast does no check of its own; a
        // rectangle on the scene must not reach it.
        if (item->type() == HV_ImageItem::Type)
            images.append(static_cast<HV_ImageItem *>(item));
    }
    return images;
}

// Takes the first pixmap item in the preview view's scene. A null pixmap means that nothing is
// shown there, which the tests on cancelled and deleted pictures rely on. The panel must exist.
QPixmap shownPreview(const ImageEngravePanel *panel)
{
    auto *view = panel->findChild<QGraphicsView *>(QStringLiteral("previewView"));
    for (QGraphicsItem *item : view->scene()->items()) {
        if (auto *pixmap = dynamic_cast<QGraphicsPixmapItem *>(item))
            return pixmap->pixmap();
    }
    return QPixmap();
}

// Found by object name. The tests match the start of the text for the dots and its end for the
// burned share, so the order of the parts matters to them.
QString infoLine(const ImageEngravePanel *panel)
{
    return panel->findChild<QLabel *>(QStringLiteral("infoLabel"))->text();
}

// The "= W × H px · w × h in" line under the size fields.
QString sizeLine(const ImageEngravePanel *panel)
{
    // This label is told apart by its accessible name. Without a match the result is an empty
    // string, which fails the caller's startsWith check instead of crashing.
    for (QLabel *label : panel->findChildren<QLabel *>()) {
        if (label->accessibleName() == QLatin1String("Size in pixels"))
            return label->text();
    }
    return QString();
}

// Matches the visible text exactly and returns null when no button has it. The callers hand the
// result straight to QTest::mouseClick, so a changed button text has to be changed here too.
QPushButton *panelButton(const ImageEngravePanel *panel, const QString &text)
{
    for (QPushButton *button : panel->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Reads the layer, changes a copy and writes the whole layer back. The layer has to exist already,
// since the pointer is dereferenced unchecked; callers put an item on it first. Leaving out the
// name sets an empty one, so a named layer loses its name.
void setLayerDensity(HV_QGraphicsScene &scene, int paletteIndex, int dpi, const QString &name = QString())
{
    CutLayer layer = *scene.cutLayer(paletteIndex);
    layer.infill.scanlinesPerInch = dpi;
    layer.name = name;
    scene.setCutLayer(paletteIndex, layer);
}

QString outputLine(const ImageEngravePanel *panel)
{
    // Same search by accessible name as for the size line. This line is compared in full, and an
    // empty string stands for no such label.
    for (QLabel *label : panel->findChildren<QLabel *>()) {
        if (label->accessibleName() == QStringLiteral("Output"))
            return label->text();
    }
    return QString();
}

// The dots across and down of the job's one picture, as the job text
// carries them to the machine.
QSize jobPictureDots(const HV_QGraphicsScene &scene)
{
    // Goes the whole way from the scene through a snapshot to job text and back through the
    // parser, so the numbers are those written into the job and not those the item or the panel
    // claims.
    Performer performer(nullptr, takeJobSnapshot(scene), Preferences::JobOrder());
    const FirmwareJob::Job job = FirmwareJob::parse(performer.buildJobText([] { return false; }));
    // A default QSize is -1 x -1 and not valid, which serves as the mark for no picture found yet.
    // A job with no picture and one with two both give that invalid size, so neither can pass for
    // a real result.
    QSize dots;
    for (const FirmwareJob::Block &block : job.blocks) {
        if (block.kind != FirmwareJob::Block::Image)
            continue;
        if (dots.isValid())
            return QSize(); // more than one picture
        dots = QSize(int(block.pixelColumns), int(block.pixelRows));
    }
    return dots;
}

// 400 x 300 white pixels.
QImage greyPicture()
{
    return filledPicture(QSize(400, 300), Qt::white, QRect(), Qt::black, QImage::Format_Grayscale8);
}

// The engraving picture of the item's present settings, size and density.
QImage engravingOf(const HV_ImageItem *item)
{
    // Renders on the calling thread, so it gives the expected picture even while the pool is held.
    // It reads the item's settings at the moment of the call: take it after the change under test.
    // The identity transform fits the unturned items used here.
    return renderEngraveImage(item->currentImage(), QTransform(), item->sceneCorner(), item->engraveDpi(),
                              item->engraveSettings);
}

// Holds every thread of the global pool, so that tasks started meanwhile
// wait in its queue until the hold is let go. Qt converts large pictures on
// that pool too: while it holds, the pictures drawn or converted are grey
// ones, which need no conversion.
class PoolHold
{
public:
    // Starts one blocking task for each thread the pool may run. With 8 threads, 8 tasks start,
    // each releases one permit and then blocks, and the constructor returns once it has collected
    // all 8.
    PoolHold()
        : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        // The held tasks keep their own reference: they may still be
        // leaving the gate after the hold is gone.
        for (int i = 0; i < m_threads; ++i) {
            QThreadPool::globalInstance()->start([gates = m_gates] {
                gates->started.release();
                gates->open.acquire();
            });
        }
        // Blocks until the held tasks really occupy their threads, and so also until tasks that
        // were running before have ended. Without it a render started right after could still find
        // a free thread.
        m_gates->started.acquire(m_threads);
    }
    // Letting go here matters for failing tests too: a failed QVERIFY returns from the test, and
    // cleanup() would otherwise wait forever for tasks that are still blocked.
    ~PoolHold() { release(); }
    void release()
    {
        // A test may let go early and the destructor then calls this again; the flag keeps the
        // permits from being handed out twice.
        if (!m_released)
            m_gates->open.release(m_threads);
        m_released = true;
    }

private:
    struct Gates
    {
        // Counts the tasks that have got a thread; the constructor collects these permits.
        QSemaphore started;
        // What the held tasks block on. It starts with no permits, so they stay until release()
        // adds one for each of them.
        QSemaphore open;
    };
    int m_threads;
    std::shared_ptr<Gates> m_gates = std::make_shared<Gates>();
    bool m_released = false;
};

// What the view shows inside the item, away from the selection frame.
QColor shownInside(ImageToolFixture &fixture, const HV_ImageItem *item)
{
    // grab() paints the viewport on the spot, so this is what the canvas draws now, whichever
    // picture the item holds. The point lies 30 and 20 scene units inside the top left corner, so
    // the item must be larger than that; the ones used here are 200 x 150.
    const QImage shown = fixture.view.viewport()->grab().toImage();
    return shown.pixelColor(fixture.at(item->sceneBoundingRect().topLeft() + QPointF(30, 20)));
}

} // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each one and around
// each row of a _data slot. So every test starts from its own scene, undo stack, view and
// controller, and the only thing tests have in common is the global thread pool.
class TestImageEngraveAdjust : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void adjustNeedsOneSelectedPicture();
    void adjustOpensThePanelOnThePicture();
    void manyChangesInOneTurnStartOneTask();
    void changesDuringATaskGiveOneMoreWithTheNewest();
    void discardDuringATaskShowsNothing();
    void reopeningOnAnotherPictureDropsTheOldPreview();
    void deletingTheTargetHidesThePanel();
    void destroyedDuringATask();
    void canvasScalingFollowsBeyondTolerance();

    void applyMakesAnAdjustedCopy();
    void passThroughShowsTheDotsTheJobSends();
    void passThroughLeavesTheLayerDensity();
    void applyAgainWithoutChangesPushesNothing();
    void applyEditsAnAdjustedPictureInPlace();
    void layerDensityUpTo1200IsKept();
    void sharedImagesLayerStaysOn();
    void withoutAFreeLayerTheCopySharesTheSource();
    void layerLabels_data();
    void layerLabels();

    void applyShowsTheLastPictureUntilThePoolDelivers_data();
    void applyShowsTheLastPictureUntilThePoolDelivers();
    void undoAndRedoDuringARender_data();
    void undoAndRedoDuringARender();
    void deletedOrClosedDuringARender_data();
    void deletedOrClosedDuringARender();
    void outputRightAfterApplyIsTheNewPicture();
    void layerDensityChangeRendersOnThePool();
    void pictureEditsRenderOnThePool();

private:
    HV_ImageItem *addPicture(const QImage &picture, double mmPerPixel, const QString &name, int paletteIndex = 0);
    // A picture whose dithered preview takes a while on the pool.
    HV_ImageItem *addSlowPicture();
    // An item already adjusted, with its engraving picture shown.
    HV_ImageItem *addAdjustedPicture();
    void openOn(HV_ImageItem *item);
    // Opens the panel on the item, makes one change there and applies it.
    void applyInPanel(HV_ImageItem *item, const QString &change);
    void waitForQuiet();
    // Null until Adjust has opened a panel for the first time. It asks the controller on every
    // call, so it must not be used once the fixture or its controller has been reset.
    ImageEngravePanel *panel() const { return m_fixture->controller->engravePanel(); }

    // Owns the document and the tools around it. Two tests take it apart early, one by resetting
    // the controller and one by resetting the whole fixture.
    std::unique_ptr<ImageToolFixture> m_fixture;
};

void TestImageEngraveAdjust::init()
{
    m_fixture = std::make_unique<ImageToolFixture>();
}

// The order counts: the fixture goes first, so tasks still on the pool finish without a document
// to deliver to, and then the pool is drained so that none of them runs on into the next test.
void TestImageEngraveAdjust::cleanup()
{
    m_fixture.reset();
    QThreadPool::globalInstance()->waitForDone();
}

HV_ImageItem *TestImageEngraveAdjust::addPicture(const QImage &picture, double mmPerPixel, const QString &name,
                                                 int paletteIndex)
{
    // Scene units are millimetres, so the scale sets the real size: 200 x 100 pixels at 0.5 mm per
    // pixel become 100 x 50 mm. The sizes and dot counts expected by the tests follow from this.
    HV_ImageItem *item = placedImage(picture, mmPerPixel, QPointF(10, 10), name);
    // Set before the item goes into the scene, so that the item arrives on its intended layer.
    item->paletteIndex = paletteIndex;
    addToScene(*m_fixture->scene, {item});
    return item;
}

HV_ImageItem *TestImageEngraveAdjust::addSlowPicture()
{
    // 2000 pixels at 0.1 mm are 200 mm, and at 600 DPI that makes 200 / 25.4 * 600, about 4724
    // dots each way or some 22 million to dither. This gives a test time to act while the preview
    // is still running.
    HV_ImageItem *item = addPicture(filledPicture(QSize(2000, 2000), Qt::white), 0.1, QStringLiteral("slow.png"));
    // Comes after the picture is added, because the layer must exist by then. It changes layer 0
    // for other pictures on it as well.
    setLayerDensity(*m_fixture->scene, 0, 600);
    ImageEngraveSettings jarvis;
    jarvis.mode = EngraveJarvis;
    item->setEngraveSettings(jarvis);
    return item;
}

// Returns null when the rendered size is not as expected or the picture does not arrive in time.
// QVERIFY cannot be used for this, since it returns without a value; callers check the pointer
// instead.
HV_ImageItem *TestImageEngraveAdjust::addAdjustedPicture()
{
    // 200 x 150 mm: 2000 x 1500 dots at the layer's 254 DPI.
    HV_ImageItem *item = addPicture(greyPicture(), 0.5, QStringLiteral("wide.png"));
    setLayerDensity(*m_fixture->scene, 0, 254);
    ImageEngraveSettings threshold;
    threshold.mode = EngraveThreshold;
    // The mark that makes Apply change this item in place. Without it Apply would leave the item
    // as it is and work on a copy.
    threshold.adjusted = true;
    item->setEngraveSettings(threshold);
    const QImage expected = engravingOf(item);
    if (expected.size() != QSize(2000, 1500))
        return nullptr;
    // Waits for the first picture to land, so that a difference seen later comes from the test's
    // own change and not from this first render.
    const bool shown = QTest::qWaitFor([&] { return item->processedImage() == expected; }, previewTimeout);
    return shown ? item : nullptr;
}

// "negative" clicks a switch, so applying it twice would turn it back; "black" moves the black
// point to 40. Another word applies the panel unchanged. A check that fails in here leaves only
// this helper: the test is marked as failed but carries on after the call.
void TestImageEngraveAdjust::applyInPanel(HV_ImageItem *item, const QString &change)
{
    openOn(item);
    if (change == QLatin1String("negative"))
        panel()->findChild<QAbstractButton *>(QStringLiteral("negativeSwitch"))->click();
    else if (change == QLatin1String("black"))
        panel()->findChild<QSlider *>(QStringLiteral("blackSlider"))->setValue(40);
    QTest::mouseClick(panelButton(panel(), QStringLiteral("Apply")), Qt::LeftButton);
    QVERIFY(!panel()->isVisible());
}

// Takes the user's way, selecting the picture and clicking the button, so the checks in the
// controller take part. As in the other helpers, a failed check does not stop the calling test.
void TestImageEngraveAdjust::openOn(HV_ImageItem *item)
{
    m_fixture->select({item});
    m_fixture->bar.adjustButton()->click();
    QVERIFY(panel());
    QVERIFY(panel()->isVisible());
}

void TestImageEngraveAdjust::waitForQuiet()
{
    // Three stages have to be over: a change that is only scheduled, a task that is running, and
    // the panel's own work on a delivered preview. Checking for a running task alone could return
    // in the gap before a scheduled one starts. The controller must still exist.
    ImageToolController *controller = m_fixture->controller.get();
    // The panel makes what it shows of a delivered preview on the pool too.
    QTRY_VERIFY_WITH_TIMEOUT(!controller->isPreviewRunning() && !controller->isPreviewScheduled()
                                 && (!panel() || !panel()->previewPending()),
                             previewTimeout);
}

void TestImageEngraveAdjust::adjustNeedsOneSelectedPicture()
{
    // The button is enabled even on an empty scene, so it is the click that has to refuse when
    // there is not exactly one picture selected.
    QVERIFY(m_fixture->bar.adjustButton()->isEnabled());
    HV_ImageItem *a = addPicture(filledPicture(QSize(20, 10), Qt::white), 1.0, QStringLiteral("a.png"));
    HV_ImageItem *b = addPicture(filledPicture(QSize(20, 10), Qt::white), 1.0, QStringLiteral("b.png"));
    // Two pictures are on the scene but neither has been selected by the test.
    m_fixture->bar.adjustButton()->click();
    QVERIFY(!panel());
    m_fixture->select({a, b});
    m_fixture->bar.adjustButton()->click();
    QVERIFY(!panel());
    QVERIFY(!m_fixture->controller->isAdjusting());
}

void TestImageEngraveAdjust::adjustOpensThePanelOnThePicture()
{
    // The black part is 50 x 100 of 200 x 100 pixels, which is the 25% expected in the info line
    // below. At 0.5 mm per pixel the picture measures 100 x 50 mm.
    HV_ImageItem *item = addPicture(filledPicture(QSize(200, 100), Qt::white, QRect(0, 0, 50, 100)), 0.5,
                                    QStringLiteral("x.png"));
    openOn(item);
    QCOMPARE(panel()->targetSize(), QSizeF(100, 50));
    QCOMPARE(panel()->dpi(), item->engraveDpi());
    // The test has set no settings on the item, so this is the mode a new picture starts with.
    QCOMPARE(panel()->settings().mode, int(EngraveThreshold));
    QVERIFY(m_fixture->controller->isAdjusting());
    waitForQuiet();
    QTRY_VERIFY_WITH_TIMEOUT(!shownPreview(panel()).isNull(), previewTimeout);
    QVERIFY(infoLine(panel()).endsWith(QStringLiteral("25% burned")));
    QVERIFY(!panel()->findChild<QLabel *>(QStringLiteral("busyLabel"))->isVisible());
    // Only Apply writes anything.
    QCOMPARE(m_fixture->stack()->count(), 1);
}

void TestImageEngraveAdjust::manyChangesInOneTurnStartOneTask()
{
    openOn(addPicture(filledPicture(QSize(400, 400), Qt::gray), 0.25, QStringLiteral("g.png")));
    waitForQuiet();
    const int before = m_fixture->controller->previewRunCount();
    // Opening the panel accounts for this first run; the changes below are counted from here.
    QCOMPARE(before, 1);
    auto *black = panel()->findChild<QSlider *>(QStringLiteral("blackSlider"));
    // Twenty changes without a return to the event loop. Each one may ask for a preview, but they
    // have to join in a single scheduled run.
    for (int value = 1; value <= 20; ++value)
        black->setValue(value);
    // Scheduled and not yet started: the task begins from the event loop, which is what lets the
    // changes of one turn collapse into one.
    QVERIFY(m_fixture->controller->isPreviewScheduled());
    waitForQuiet();
    QCOMPARE(m_fixture->controller->previewRunCount(), before + 1);
}

void TestImageEngraveAdjust::changesDuringATaskGiveOneMoreWithTheNewest()
{
    openOn(addSlowPicture());
    waitForQuiet();
    // The leading space is needed: without it "10% burned" or "100% burned" would match as well.
    QVERIFY(infoLine(panel()).endsWith(QStringLiteral(" 0% burned")));
    const int before = m_fixture->controller->previewRunCount();

    auto *black = panel()->findChild<QSlider *>(QStringLiteral("blackSlider"));
    black->setValue(1);
    // The next changes must come while this task is under way, so the test waits for it to start
    // and not for it to end.
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture->controller->isPreviewRunning(), previewTimeout);
    black->setValue(2);
    black->setValue(3);
    auto *negative = panel()->findChild<QAbstractButton *>(QStringLiteral("negativeSwitch"));
    negative->click();
    QVERIFY(negative->isChecked());
    waitForQuiet();
    // Counting from 1 the result is 3: one run for black point 1, and one for the final state
    // after values 2, 3 and the negative. Starting a run for each change would give 5.
    QCOMPARE(m_fixture->controller->previewRunCount(), before + 2);
    // The negative of white burns everything: the newest settings were drawn.
    QVERIFY2(infoLine(panel()).endsWith(QStringLiteral("100% burned")), qPrintable(infoLine(panel())));
    QVERIFY(!panel()->findChild<QLabel *>(QStringLiteral("busyLabel"))->isVisible());
}

void TestImageEngraveAdjust::discardDuringATaskShowsNothing()
{
    HV_ImageItem *item = addSlowPicture();
    openOn(item);
    // No event loop runs between the click and this check, so opening starts its preview at once,
    // unlike later changes in the panel, which are scheduled first.
    QVERIFY(m_fixture->controller->isPreviewRunning());
    QTest::mouseClick(panelButton(panel(), QStringLiteral("Cancel")), Qt::LeftButton);
    QVERIFY(!panel()->isVisible());
    QVERIFY(!m_fixture->controller->isAdjusting());
    waitForQuiet();
    // No preview had been delivered before Cancel, so a pixmap here could only come from the
    // cancelled task, whose result has to be dropped when it arrives.
    QVERIFY(shownPreview(panel()).isNull());
    QCOMPARE(item->engraveSettings.mode, int(EngraveJarvis));
    QVERIFY(!item->engraveSettings.adjusted);
}

void TestImageEngraveAdjust::reopeningOnAnotherPictureDropsTheOldPreview()
{
    HV_ImageItem *slow = addSlowPicture();
    HV_ImageItem *small = addPicture(filledPicture(QSize(40, 20), Qt::black), 1.0, QStringLiteral("s.png"));
    openOn(slow);
    QVERIFY(m_fixture->controller->isPreviewRunning());
    // Opened on the second picture while the preview of the first is still being made.
    openOn(small);
    waitForQuiet();
    // One run for each picture: the second waits for the first to end, and the first one's result
    // must not take its place.
    QCOMPARE(m_fixture->controller->previewRunCount(), 2);
    // Both pictures lie on layer 0, which addSlowPicture set to 600 DPI. 40 mm gives 40 / 25.4 *
    // 600 = 944.9, so 945 dots, and 20 mm gives 472.4, so 472.
    QVERIFY2(infoLine(panel()).startsWith(QStringLiteral("945 × 472 dots")), qPrintable(infoLine(panel())));
    QVERIFY(infoLine(panel()).endsWith(QStringLiteral("100% burned")));
}

void TestImageEngraveAdjust::deletingTheTargetHidesThePanel()
{
    HV_ImageItem *item = addSlowPicture();
    openOn(item);
    QVERIFY(m_fixture->controller->isPreviewRunning());
    // Goes through the undo stack, so the item leaves the scene but lives on in the command and
    // can be brought back below.
    m_fixture->stack()->push(new DeleteItemsCommand(m_fixture->scene.get(), {item}, QStringLiteral("Delete")));
    QTRY_VERIFY_WITH_TIMEOUT(!panel()->isVisible(), 10000);
    QVERIFY(!m_fixture->controller->isAdjusting());
    waitForQuiet();
    QVERIFY(shownPreview(panel()).isNull());
    // Bringing the picture back does not reopen anything.
    m_fixture->stack()->undo();
    // Lets queued reactions to the item's return run first; checking at once would miss a panel
    // that reopens from the event loop.
    QCoreApplication::processEvents();
    QVERIFY(!panel()->isVisible());
}

void TestImageEngraveAdjust::destroyedDuringATask()
{
    openOn(addSlowPicture());
    QVERIFY(m_fixture->controller->isPreviewRunning());
    // A QPointer turns null when its object is deleted. The panel has to be remembered this way
    // because panel() goes through the controller, which is gone after the next line.
    const QPointer<ImageEngravePanel> shown = panel();
    m_fixture->controller.reset();
    QVERIFY(shown.isNull());
    // Handles whatever the task has posted in the meantime, now that the receiver is gone.
    // cleanup() then waits for the task itself.
    QCoreApplication::processEvents();
}

void TestImageEngraveAdjust::canvasScalingFollowsBeyondTolerance()
{
    HV_ImageItem *item = addPicture(filledPicture(QSize(200, 100), Qt::white), 0.5, QStringLiteral("x.png"));
    openOn(item);
    waitForQuiet();
    const int runs = m_fixture->controller->previewRunCount();
    QSignalSpy changed(m_fixture->scene.get(), &QGraphicsScene::changed);

    // Makes the width 100.004 mm. Standing on the left, the scale applies in the item's own
    // coordinates before its placement. The difference of 0.004 mm lies within the tolerance, so
    // the panel has to stay at 100 and schedule nothing.
    item->setTransform(QTransform::fromScale(100.004 / 100.0, 1.0) * item->transform());
    // The scene reports changes from the event loop. Without waiting for the signal the checks
    // below would pass before the controller could have noticed the new size.
    QVERIFY(changed.wait(10000));
    QCoreApplication::processEvents();
    QCOMPARE(panel()->targetSize(), QSizeF(100, 50));
    QVERIFY(!m_fixture->controller->isPreviewScheduled());

    // Relative to the present width: 100.004 * 100.01 / 100.004 = 100.01 mm. The difference from
    // the panel's 100 is now 0.01 mm, and it has to follow.
    item->setTransform(QTransform::fromScale(100.01 / 100.004, 1.0) * item->transform());
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(panel()->targetSize().width() - 100.01) < 1e-9, 10000);
    QCOMPARE(panel()->findChild<QDoubleSpinBox *>(QStringLiteral("widthField"))->value(), 100.01);
    waitForQuiet();
    // Taking over the new size costs exactly one preview, even though it also changes the width
    // field.
    QCOMPARE(m_fixture->controller->previewRunCount(), runs + 1);
    QVERIFY(panel()->isVisible());
}

void TestImageEngraveAdjust::applyMakesAnAdjustedCopy()
{
    HV_ImageItem *item = addPicture(filledPicture(QSize(200, 100), Qt::white), 0.5, QStringLiteral("x.png"));
    const int steps = m_fixture->stack()->count();
    openOn(item);
    panel()->findChild<QComboBox *>(QStringLiteral("dpiField"))->setEditText(QStringLiteral("300"));
    panel()->findChild<QSpinBox *>(QStringLiteral("dotTimeField"))->setValue(250);
    auto *width = panel()->findChild<QDoubleSpinBox *>(QStringLiteral("widthField"));
    // Only the width is set; the height of 25 mm expected below follows from keeping the 2 to 1
    // proportions.
    width->setValue(50.0);
    QTest::mouseClick(panelButton(panel(), QStringLiteral("Apply")), Qt::LeftButton);
    QVERIFY(!panel()->isVisible());

    QCOMPARE(m_fixture->stack()->count(), steps + 1);
    // Commands count from 0, so the former count is the index of the step just pushed.
    QCOMPARE(m_fixture->stack()->text(steps), QStringLiteral("Adjust Image"));
    const QList<HV_ImageItem *> images = imagesIn(*m_fixture->scene);
    QCOMPARE(images.size(), 2);
    // Which of the two comes first depends on their stacking, so the copy is found as the one that
    // is not the source.
    HV_ImageItem *copy = images.at(0) == item ? images.at(1) : images.at(0);
    QCOMPARE(copy->sourceName, QStringLiteral("Adjusted: x.png"));
    // The source is on layer 0, so the copy goes to the next free one. The density and dot time
    // chosen in the panel land on that layer.
    QCOMPARE(copy->paletteIndex, 1);
    QVERIFY(copy->engraveSettings.adjusted);
    QCOMPARE(m_fixture->scene->selectionCache(), QList<QGraphicsItem *>{copy});
    QVERIFY(std::abs(copy->sceneCorner().width() - 50.0) < 1e-9);
    QVERIFY(std::abs(copy->sceneCorner().height() - 25.0) < 1e-9);
    QCOMPARE(item->sceneCorner(), QSizeF(100, 50));

    const CutLayer *dither = m_fixture->scene->cutLayer(1);
    QVERIFY(dither);
    QCOMPARE(dither->name, QStringLiteral("Dither"));
    QCOMPARE(dither->infill.scanlinesPerInch, 300);
    QCOMPARE(dither->infill.dotTime, 250);
    const CutLayer *source = m_fixture->scene->cutLayer(0);
    // The source was alone on its layer, so the whole layer is switched off and the item itself is
    // not marked hidden. A layer shared with another picture is treated differently, see
    // sharedImagesLayerStaysOn.
    QVERIFY(!source->output);
    QVERIFY(!source->show);
    QVERIFY(!item->hiddenIndividually);

    // A single undo has to take back the copy, the new layer and the switching off together.
    m_fixture->stack()->undo();
    QCOMPARE(imagesIn(*m_fixture->scene), QList<HV_ImageItem *>{item});
    QVERIFY(m_fixture->scene->cutLayer(0)->output);
    QVERIFY(m_fixture->scene->cutLayer(0)->show);
    QVERIFY(item->isVisible());
    QVERIFY(!item->engraveSettings.adjusted);
}

void TestImageEngraveAdjust::passThroughShowsTheDotsTheJobSends()
{
    // A 400 x 300 photo at 96 dpi (105.8 x 79.4 mm) on a layer of 264 DPI.
    HV_ImageItem *item = addPicture(filledPicture(QSize(400, 300), Qt::white, QRect(0, 0, 100, 300)), 25.4 / 96,
                                    QStringLiteral("photo.png"));
    setLayerDensity(*m_fixture->scene, 0, 264);
    ImageEngraveSettings passThrough;
    passThrough.mode = EngravePassThrough;
    item->setEngraveSettings(passThrough);
    openOn(item);
    waitForQuiet();
    QCOMPARE(outputLine(panel()), QStringLiteral("400 × 300 dots"));
    QVERIFY2(infoLine(panel()).startsWith(QStringLiteral("400 × 300 dots   ·   96 DPI   ·   105.8 × 79.4 mm")),
             qPrintable(infoLine(panel())));
    // The item already carries the pass-through setting, so the job agrees with the panel before
    // anything is applied: one dot for each of the 400 x 300 pixels, which over 105.8 mm makes 96
    // DPI.
    QCOMPARE(jobPictureDots(*m_fixture->scene), QSize(400, 300));

    // Threshold resizes the same photo to the layer's 264 DPI, here and in
    // the job alike.
    auto *modes = panel()->findChild<QComboBox *>(QStringLiteral("modeList"));
    modes->setCurrentIndex(modes->findData(int(EngraveThreshold)));
    // Checked without waiting, since this line is worked out from size and density and not from
    // the preview. 400 pixels at 96 per inch are 4.17 inches, times 264 gives 1100; 300 pixels
    // give 825.
    QCOMPARE(outputLine(panel()), QStringLiteral("1100 × 825 dots"));
    waitForQuiet();
    QVERIFY2(infoLine(panel()).startsWith(QStringLiteral("1100 × 825 dots   ·   264 DPI   ·   105.8 × 79.4 mm")),
             qPrintable(infoLine(panel())));
    QTest::mouseClick(panelButton(panel(), QStringLiteral("Apply")), Qt::LeftButton);
    // Apply made a copy and switched off the source's layer. If both pictures were still sent, the
    // helper would return an invalid size and this would fail.
    QCOMPARE(jobPictureDots(*m_fixture->scene), QSize(1100, 825));
}

void TestImageEngraveAdjust::passThroughLeavesTheLayerDensity()
{
    HV_ImageItem *item = addPicture(filledPicture(QSize(400, 300), Qt::white, QRect(0, 0, 100, 300)), 25.4 / 96,
                                    QStringLiteral("photo.png"));
    setLayerDensity(*m_fixture->scene, 0, 264);
    openOn(item);
    auto *modes = panel()->findChild<QComboBox *>(QStringLiteral("modeList"));
    modes->setCurrentIndex(modes->findData(int(EngravePassThrough)));
    auto *dpiField = panel()->findChild<QComboBox *>(QStringLiteral("dpiField"));
    // The pixel count follows the mode at once: pass-through keeps the picture's own 400 x 300,
    // whatever the layer's density.
    QVERIFY2(sizeLine(panel()).startsWith(QStringLiteral("= 400 × 300 px")), qPrintable(sizeLine(panel())));
    // Unused here, kept for the other modes.
    QVERIFY(!dpiField->isEnabled());
    QCOMPARE(dpiField->currentText(), QStringLiteral("264"));
    QTest::mouseClick(panelButton(panel(), QStringLiteral("Apply")), Qt::LeftButton);
    QVERIFY(!panel()->isVisible());
    // Apply leaves the new copy as the one selected item. A different selection gives null here
    // and fails the check below.
    HV_ImageItem *copy = m_fixture->scene->selectionCache().size() == 1
        ? dynamic_cast<HV_ImageItem *>(m_fixture->scene->selectionCache().first())
        : nullptr;
    QVERIFY(copy);
    QCOMPARE(copy->engraveSettings.mode, int(EngravePassThrough));
    // Neither the source's layer nor the copy's may take on the 96 DPI that pass-through works out
    // to; both keep 264.
    for (int layer : {item->paletteIndex, copy->paletteIndex})
        QCOMPARE(m_fixture->scene->cutLayer(layer)->infill.scanlinesPerInch, 264);

    // Another mode takes the density up again.
    openOn(copy);
    modes = panel()->findChild<QComboBox *>(QStringLiteral("modeList"));
    modes->setCurrentIndex(modes->findData(int(EngraveThreshold)));
    dpiField = panel()->findChild<QComboBox *>(QStringLiteral("dpiField"));
    QVERIFY(dpiField->isEnabled());
    QCOMPARE(dpiField->currentText(), QStringLiteral("264"));
    QVERIFY2(sizeLine(panel()).startsWith(QStringLiteral("= 1100 × 825 px")), qPrintable(sizeLine(panel())));
}

void TestImageEngraveAdjust::applyAgainWithoutChangesPushesNothing()
{
    addPicture(filledPicture(QSize(200, 100), Qt::white), 0.5, QStringLiteral("x.png"));
    openOn(imagesIn(*m_fixture->scene).first());
    QTest::mouseClick(panelButton(panel(), QStringLiteral("Apply")), Qt::LeftButton);
    waitForQuiet();
    HV_ImageItem *copy = m_fixture->controller->singleSelectedImage();
    QVERIFY(copy && copy->engraveSettings.adjusted);

    const int steps = m_fixture->stack()->count();
    // The copy is marked as adjusted, so this second Apply works in place and has nothing to
    // write.
    openOn(copy);
    QTest::mouseClick(panelButton(panel(), QStringLiteral("Apply")), Qt::LeftButton);
    // The step itself is still pushed, so the count grows by one. What has to be empty is the
    // step: it holds no child commands, and no further copy is made.
    QCOMPARE(m_fixture->stack()->count(), steps + 1);
    const QUndoCommand *macro = m_fixture->stack()->command(steps);
    QCOMPARE(macro->text(), QStringLiteral("Adjust Image"));
    QCOMPARE(macro->childCount(), 0);
    QCOMPARE(imagesIn(*m_fixture->scene).size(), 2);
}

void TestImageEngraveAdjust::applyEditsAnAdjustedPictureInPlace()
{
    HV_ImageItem *item = addPicture(filledPicture(QSize(200, 100), Qt::white), 0.5, QStringLiteral("done.png"));
    ImageEngraveSettings adjusted = item->engraveSettings;
    adjusted.adjusted = true;
    item->setEngraveSettings(adjusted);
    openOn(item);
    panel()->findChild<QSpinBox *>(QStringLiteral("dotTimeField"))->setValue(400);
    panel()->findChild<QSlider *>(QStringLiteral("blackSlider"))->setValue(30);
    panel()->findChild<QDoubleSpinBox *>(QStringLiteral("widthField"))->setValue(200.0);
    const int steps = m_fixture->stack()->count();
    QTest::mouseClick(panelButton(panel(), QStringLiteral("Apply")), Qt::LeftButton);

    QCOMPARE(m_fixture->stack()->count(), steps + 1);
    // One child for each kind of change made above: the picture's settings (black point), its size
    // (width) and its layer (dot time).
    QCOMPARE(m_fixture->stack()->command(steps)->childCount(), 3);
    QCOMPARE(imagesIn(*m_fixture->scene).size(), 1);
    QCOMPARE(item->engraveSettings.blackPoint, 30);
    QVERIFY(std::abs(item->sceneCorner().width() - 200.0) < 1e-9);
    QCOMPARE(m_fixture->scene->cutLayer(0)->infill.dotTime, 400);
    // All three go back with one undo: the width to 200 pixels * 0.5 mm = 100 mm, the black point
    // and the layer's dot time to their starting values of 0 and 100.
    m_fixture->stack()->undo();
    QCOMPARE(item->engraveSettings.blackPoint, 0);
    QVERIFY(std::abs(item->sceneCorner().width() - 100.0) < 1e-9);
    QCOMPARE(m_fixture->scene->cutLayer(0)->infill.dotTime, 100);
}

void TestImageEngraveAdjust::layerDensityUpTo1200IsKept()
{
    HV_ImageItem *item = addPicture(filledPicture(QSize(200, 100), Qt::white), 0.5, QStringLiteral("fine.png"));
    setLayerDensity(*m_fixture->scene, 0, 1100);
    ImageEngraveSettings adjusted = item->engraveSettings;
    adjusted.adjusted = true;
    item->setEngraveSettings(adjusted);
    QCOMPARE(item->engraveDpi(), 1100);
    openOn(item);
    QCOMPARE(panel()->dpi(), 1100);
    waitForQuiet();
    QTRY_VERIFY_WITH_TIMEOUT(infoLine(panel()).contains(QStringLiteral("1100 DPI")), previewTimeout);
    // 100 mm at 1100 DPI is 100 / 25.4 * 1100 = 4330.7, so 4331 dots, and 50 mm gives 2165. A
    // density cut down by the panel's field would show up as fewer dots.
    QVERIFY(infoLine(panel()).startsWith(QStringLiteral("4331 × 2165 dots")));

    const int steps = m_fixture->stack()->count();
    QTest::mouseClick(panelButton(panel(), QStringLiteral("Apply")), Qt::LeftButton);
    // An empty step shows that the panel read the density back unchanged. Had it been limited on
    // the way, Apply would have written the lower value to the layer.
    QCOMPARE(m_fixture->stack()->command(steps)->childCount(), 0);
    QCOMPARE(m_fixture->scene->cutLayer(0)->infill.scanlinesPerInch, 1100);
}

void TestImageEngraveAdjust::sharedImagesLayerStaysOn()
{
    HV_ImageItem *adjusted = addPicture(filledPicture(QSize(200, 100), Qt::white), 0.5, QStringLiteral("one.png"));
    HV_ImageItem *other = addPicture(filledPicture(QSize(200, 100), Qt::black), 0.5, QStringLiteral("two.png"));
    // Makes sure of the case under test: a layer of pictures alone, which still must not be
    // switched off because a second picture uses it.
    QVERIFY(m_fixture->scene->layerHoldsOnlyImages(0));
    openOn(adjusted);
    QTest::mouseClick(panelButton(panel(), QStringLiteral("Apply")), Qt::LeftButton);

    const CutLayer *layer = m_fixture->scene->cutLayer(0);
    QVERIFY(layer->output);
    QVERIFY(layer->show);
    QVERIFY(other->isVisible());
    QVERIFY(m_fixture->scene->outputPlotObjects().contains(other));
    // With the layer left on, the source has to be hidden as a single item, both on the canvas and
    // in the output.
    QVERIFY(!adjusted->isVisible());
    QVERIFY(!m_fixture->scene->outputPlotObjects().contains(adjusted));
}

void TestImageEngraveAdjust::withoutAFreeLayerTheCopySharesTheSource()
{
    // Puts a rectangle on each of the 30 layers but number 7, which the picture takes, so that
    // Apply finds no free layer for its copy.
    for (int index = 0; index < 30; ++index) {
        if (index != 7)
            addToScene(*m_fixture->scene, {makeRectItem(QRectF(0, index, 5, 0.5), index)});
    }
    HV_ImageItem *item = addPicture(filledPicture(QSize(200, 100), Qt::white), 0.5, QStringLiteral("x.png"), 7);
    setLayerDensity(*m_fixture->scene, 7, 300, QStringLiteral("Slate"));
    QCOMPARE(m_fixture->scene->cutLayers().size(), 30);
    openOn(item);
    panel()->findChild<QComboBox *>(QStringLiteral("dpiField"))->setEditText(QStringLiteral("500"));
    QTest::mouseClick(panelButton(panel(), QStringLiteral("Apply")), Qt::LeftButton);

    HV_ImageItem *copy = m_fixture->controller->singleSelectedImage();
    QVERIFY(copy && copy != item);
    QCOMPARE(copy->paletteIndex, 7);
    const CutLayer *layer = m_fixture->scene->cutLayer(7);
    // The 500 DPI asked for in the panel is not written, because the copy shares the layer with
    // its source and the layer's density and name are to stay as they were.
    QCOMPARE(layer->infill.scanlinesPerInch, 300);
    QCOMPARE(layer->name, QStringLiteral("Slate"));
    QVERIFY(layer->output);
    // The layer still carries the copy and has to stay on, so the source is hidden on its own.
    QVERIFY(item->hiddenIndividually);
}

void TestImageEngraveAdjust::layerLabels_data()
{
    QTest::addColumn<int>("paletteIndex");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    // The number is written with two digits, 5 as C05, and a name follows after a dot only when
    // the layer has one.
    QTest::newRow("named") << 5 << QStringLiteral("Wood") << QStringLiteral("C05 · Wood");
    QTest::newRow("unnamed") << 5 << QString() << QStringLiteral("C05");
    QTest::newRow("two digits") << 12 << QString() << QStringLiteral("C12");
    QTest::newRow("no layer") << -1 << QString() << QStringLiteral("No layer");
}

void TestImageEngraveAdjust::layerLabels()
{
    QFETCH(int, paletteIndex);
    QFETCH(QString, name);
    QFETCH(QString, label);
    auto *item = new HV_ImageItem(filledPicture(QSize(10, 10), Qt::white), QStringLiteral("l.png"), QTransform());
    item->paletteIndex = paletteIndex;
    // An index of -1 has no layer for setLayerDensity to change, so that item stays out of the
    // scene.
    if (paletteIndex >= 0) {
        addToScene(*m_fixture->scene, {item});
        setLayerDensity(*m_fixture->scene, paletteIndex, 254, name);
    }
    QCOMPARE(m_fixture->controller->layerLabel(item), label);
    QCOMPARE(m_fixture->controller->layerLabel(nullptr), QStringLiteral("No layer"));
    // An item that never went into the scene has no owner, so the test deletes it itself; the
    // others are left to the fixture.
    if (paletteIndex < 0)
        delete item;
}

INKVANE_TEST_MAIN(TestImageEngraveAdjust)
void TestImageEngraveAdjust::applyShowsTheLastPictureUntilThePoolDelivers_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("an adjusted picture, in place") << true;
    QTest::newRow("a first adjustment, as a copy") << false;
}

void TestImageEngraveAdjust::applyShowsTheLastPictureUntilThePoolDelivers()
{
    QFETCH(bool, inPlace);
    HV_ImageItem *item = inPlace
        ? addAdjustedPicture()
        : addPicture(greyPicture(), 0.5, QStringLiteral("wide.png"));
    QVERIFY(item);
    // In the copy's case this is the source's picture, and the copy has to start out with it until
    // its own has been rendered.
    const QImage before = item->processedImage();
    QCOMPARE(shownInside(*m_fixture, item), QColor(Qt::white));

    applyInPanel(item, QStringLiteral("negative"));
    HV_ImageItem *target = m_fixture->controller->singleSelectedImage();
    QVERIFY(target && target->engraveSettings.invert);
    QCOMPARE(target == item, inPlace);
    // Back in the event loop at once, with the last picture.
    QCOMPARE(target->processedImage(), before);
    {
        // However long the render takes, the old picture stays on the canvas.
        PoolHold hold;
        // This runs the event loop, so paints and posted results are handled while the pool is
        // held. The old picture therefore has to survive real repaints and not just a moment
        // without events.
        QTRY_VERIFY(target->processedRenderPending());
        QCOMPARE(target->processedImage(), before);
        QCOMPARE(shownInside(*m_fixture, target), QColor(Qt::white));
    }
    // The negative of white burns everything.
    const QImage expected = engravingOf(target);
    QTRY_COMPARE_WITH_TIMEOUT(target->processedImage(), expected, previewTimeout);
    // Checked for being set first, since an unset thread id would also differ from the current
    // one.
    QVERIFY(target->processedRenderThread());
    QVERIFY(target->processedRenderThread() != QThread::currentThreadId());
    // Drawn small, the new picture shows once its reduction has landed from
    // the pool too; until then the reduction of the last one is drawn.
    QTRY_COMPARE_WITH_TIMEOUT(shownInside(*m_fixture, target), QColor(Qt::black), previewTimeout);
}

void TestImageEngraveAdjust::undoAndRedoDuringARender_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("undo") << QStringList{"negative", "undo"};
    QTest::newRow("undo and redo") << QStringList{"negative", "undo", "redo"};
    QTest::newRow("a second apply") << QStringList{"negative", "black"};
    QTest::newRow("a second apply and its undo") << QStringList{"negative", "black", "undo"};
    // The longest path: black undone, negative undone, negative redone. The item ends up inverted
    // with its black point back at 0, so the renders asked for with black point 40 must not win.
    QTest::newRow("both undone, one redone") << QStringList{"negative", "black", "undo", "undo", "redo"};
}

void TestImageEngraveAdjust::undoAndRedoDuringARender()
{
    QFETCH(QStringList, steps);
    HV_ImageItem *item = addAdjustedPicture();
    QVERIFY(item);
    {
        // Each step comes while the first step's render is still in flight.
        PoolHold hold;
        for (const QString &step : steps) {
            if (step == QLatin1String("undo"))
                m_fixture->stack()->undo();
            else if (step == QLatin1String("redo"))
                m_fixture->stack()->redo();
            else
                applyInPanel(item, step);
            // Lets each step ask for its render before the next one comes; without it the steps
            // would fold into one request and there would be nothing to overtake.
            QCoreApplication::processEvents();
        }
        QVERIFY(item->processedRenderPending());
    }
    const QImage expected = engravingOf(item);
    QTRY_COMPARE_WITH_TIMEOUT(item->processedImage(), expected, previewTimeout);
    // Nothing older lands after it.
    QTRY_VERIFY_WITH_TIMEOUT(!item->processedRenderPending(), previewTimeout);
    // Drains the pool and then hands out what was posted. A result from an earlier step that is
    // still on its way would replace the picture here, and the last comparison would notice it.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(item->processedImage(), expected);
}

void TestImageEngraveAdjust::deletedOrClosedDuringARender_data()
{
    QTest::addColumn<bool>("closeDocument");
    QTest::newRow("the item deleted") << false;
    QTest::newRow("the document closed") << true;
}

void TestImageEngraveAdjust::deletedOrClosedDuringARender()
{
    QFETCH(bool, closeDocument);
    HV_ImageItem *item = addAdjustedPicture();
    QVERIFY(item);
    // The panel's own preview done first: closing waits for it.
    openOn(item);
    // Has to come before the hold: a preview stuck behind the held threads would keep the document
    // from closing.
    waitForQuiet();
    {
        PoolHold hold;
        panel()->findChild<QAbstractButton *>(QStringLiteral("negativeSwitch"))->click();
        QTest::mouseClick(panelButton(panel(), QStringLiteral("Apply")), Qt::LeftButton);
        QTRY_VERIFY(item->processedRenderPending());
        if (closeDocument) {
            // Happens while the item's render still waits in the pool's queue, so taking the
            // document down must not wait for that render or it would hang.
            m_fixture.reset();
        } else {
            // Deleted, and the deletion dropped from the stack with its item.
            m_fixture->stack()->push(new DeleteItemsCommand(m_fixture->scene.get(), {item}, QStringLiteral("Delete")));
            m_fixture->stack()->clear();
        }
    }
    // The render runs to its end on its own copies; nothing receives it.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // With the document closed there is no scene left to ask; that row passes by getting here
    // without a crash.
    if (!closeDocument)
        QVERIFY(m_fixture->scene->pictureItems().isEmpty());
}

void TestImageEngraveAdjust::outputRightAfterApplyIsTheNewPicture()
{
    HV_ImageItem *item = addAdjustedPicture();
    QVERIFY(item);
    const QString jobBefore = Performer(nullptr, takeJobSnapshot(*m_fixture->scene), Preferences::JobOrder())
                                  .buildJobText([] { return false; });
    PoolHold hold;
    applyInPanel(item, QStringLiteral("negative"));
    QTRY_VERIFY(item->processedRenderPending());
    const QImage expected = engravingOf(item);
    // Shows that the item still holds the picture from before Apply, so a right result below must
    // come from a fresh render and not from the pool.
    QVERIFY(expected != item->processedImage());

    // The export and the tracing take it rendered where they ask.
    QCOMPARE(item->engraveImage(), expected);
    // The thread id of the last render is this thread's own: with the pool held, waiting for it
    // would never have ended.
    QCOMPARE(item->processedRenderThread(), QThread::currentThreadId());
    const QImage exported = exportPictureOf(m_fixture->scene.get(), {item});
    QCOMPARE(exported.size(), expected.size());
    // Converted to one grey byte per pixel first, because QImage compares equal only when the
    // formats fit, and the export may use another.
    QCOMPARE(exported.convertToFormat(QImage::Format_Grayscale8), expected);
    // Let go before the drawing below, as Qt may convert a large picture on the pool and would
    // wait there for a thread.
    hold.release();

    // A picture drawn of copies (a group, a turned picture) draws theirs.
    const QImage drawn = renderExportPicture(m_fixture->scene.get(), {item});
    QCOMPARE(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), QColor(Qt::black));
    // The job renders the item's settings itself.
    const QString jobAfter = Performer(nullptr, takeJobSnapshot(*m_fixture->scene), Preferences::JobOrder())
                                 .buildJobText([] { return false; });
    QVERIFY(jobAfter != jobBefore);

    // The render that was in flight lands on a picture already up to date.
    QTRY_VERIFY_WITH_TIMEOUT(!item->processedRenderPending(), previewTimeout);
    // Its result matches what engraveImage() has already stored, so its arrival must not change
    // the picture.
    QCOMPARE(item->processedImage(), expected);
}

void TestImageEngraveAdjust::layerDensityChangeRendersOnThePool()
{
    HV_ImageItem *item = addAdjustedPicture();
    QVERIFY(item);
    // Half of 254 DPI, so the 200 x 150 mm picture goes from 2000 x 1500 to 1000 x 750 dots.
    setLayerDensity(*m_fixture->scene, 0, 127);
    // repaint() paints at once without the event loop. The size checked next must still be the old
    // one: the paint may ask for a new render but not wait for it or make it here.
    m_fixture->view.viewport()->repaint();
    QCOMPARE(item->processedImage().size(), QSize(2000, 1500));
    QTRY_COMPARE_WITH_TIMEOUT(item->processedImage().size(), QSize(1000, 750), previewTimeout);
    QVERIFY(item->processedRenderThread() != QThread::currentThreadId());
}

void TestImageEngraveAdjust::pictureEditsRenderOnThePool()
{
    HV_ImageItem *item = addAdjustedPicture();
    QVERIFY(item);
    m_fixture->select({item});
    const QImage white = item->processedImage();
    // Each step starts from the result of the one before, so all three have to produce a picture
    // that differs from the one on show.
    for (const QString &step : {QStringLiteral("invert"), QStringLiteral("undo"), QStringLiteral("redo")}) {
        const QImage before = item->processedImage();
        if (step == QLatin1String("invert"))
            m_fixture->bar.invertButton()->click();
        else if (step == QLatin1String("undo"))
            m_fixture->stack()->undo();
        else
            m_fixture->stack()->redo();
        // No events have run since the click or the undo, so the edit must have returned with the
        // old picture still in place.
        QCOMPARE(item->processedImage(), before);
        const QImage expected = engravingOf(item);
        // Guards the wait below: if the expected picture were the same as the old one, the wait
        // would succeed without a render.
        QVERIFY2(expected != before, qPrintable(step));
        QTRY_COMPARE_WITH_TIMEOUT(item->processedImage(), expected, previewTimeout);
        QVERIFY(item->processedRenderThread() != QThread::currentThreadId());
    }
    // After invert, undo and redo the picture is inverted again, so it must differ from the white
    // one at the start.
    QVERIFY(item->processedImage() != white);
}

#include "tst_imageengraveadjust.moc"
