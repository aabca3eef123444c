/*
 * Drives a real JobPreviewCanvas on screen and checks what it paints and how its view moves. Each
 * test shows its own canvas, waits for the window to be exposed, hands over a job with setJob()
 * and then reads back the scale, the offset, the frame or the pixels of a grabbed image. Pictures
 * of large drawings arrive after the call that asks for them, and wheel input goes through the
 * window system, so those tests poll or run the event loop before they compare. The grid setting
 * outlives a canvas and is kept off outside the one test that needs it.
 */
#include "common/TestMain.h"

#include "preview/JobPreviewCanvas.h"
#include "view/CanvasSettings.h"

#include "JobPreviewTestSupport.h"

#include <QImage>
#include <QSignalSpy>

#include <qpa/qwindowsysteminterface.h>

#include <cmath>

namespace {

// Pixels within 30 of the colour in every channel, inside the rectangle.
int canvasPixelsNear(const QImage &image, const QRect &area, const QColor &colour)
{
    int count = 0;
    // Clipping to the image keeps pixelColor() within valid coordinates when the area reaches past
    // an edge.
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) <= 30 && qAbs(c.green() - colour.green()) <= 30
                && qAbs(c.blue() - colour.blue()) <= 30)
                ++count;
        }
    }
    return count;
}

const QColor strokeText(0x50, 0x58, 0x64);

// A canvas on screen at a size where a 300 x 200 mm workspace fits at
// exactly 2 pixels per mm, its corner at pixel (28, 28).
struct ShownCanvas
{
    ShownCanvas()
    {
        // 656 is 300 * 2 + 56 and 456 is 200 * 2 + 56, which leaves 28 pixels on every side. Tests
        // that name fixed pixels depend on this size.
        canvas.resize(656, 456);
        canvas.show();
    }
    JobPreviewCanvas canvas;
};

} // namespace

class TestJobPreviewCanvas : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void largeDrawingWaitsForItsPicture();
    void pictureOfAnOlderJobIsDropped();
    void gridFollowsTheSetting();
    void wheelNotchZoomsAboutTheCursor();
    void wheelAtTheScaleLimitChangesNothing();
    void followingZoomsInAndRefitsAtTheEnd();
    void clearedCanvasPaintsOnlyTheBackground();
    void endOfJobDrawsTheFinishedColour();
};

void TestJobPreviewCanvas::initTestCase()
{
    // A default-constructed QSettings picks its store from these two names, so they are set before
    // the first CanvasSettings call.
    QCoreApplication::setOrganizationName(QStringLiteral("Halvik"));
    QCoreApplication::setApplicationName(QStringLiteral("InkvaneCanvasTest"));
    // The grid test expects to start without lines, and grid lines would also add pixels to the
    // colour counts.
    CanvasSettings::setShowPreviewGrid(false);
}

void TestJobPreviewCanvas::largeDrawingWaitsForItsPicture()
{
    ShownCanvas shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.canvas));
    // 200 contours of 100 lines give the 20,000 lines checked below.
    const JobPreviewTest::Job job = JobPreviewTest::cutJob(200, 100);
    QVERIFY(shown.canvas.setJob(job.passes, job.timeline, JobMachineModel(), {}, QRectF(0, 0, 300, 200)));
    QCOMPARE(shown.canvas.lineCount(), 20000);

    // The strip at the top right, 28 pixels high, ends where the sheet begins, so line work cannot
    // be counted as text.
    const QRect textArea(shown.canvas.width() - 260, 0, 260, 28);
    const QImage waiting = shown.canvas.grab().toImage();
    // The canvas has painted once by now, yet it has no picture and shows the text instead. The
    // polling further down lets events run until the picture is there.
    QVERIFY(shown.canvas.currentFrame().image.isNull());
    QVERIFY(canvasPixelsNear(waiting, textArea, strokeText) > 20);

    QTRY_VERIFY_WITH_TIMEOUT(!shown.canvas.currentFrame().image.isNull(), 30000);
    const QImage drawn = shown.canvas.grab().toImage();
    // Once the picture has arrived, the waiting text must be gone completely.
    QCOMPARE(canvasPixelsNear(drawn, textArea, strokeText), 0);
    // The picture holds the pending line work (#878787 at alpha 160 on white).
    QVERIFY(canvasPixelsNear(drawn, QRect(70, 80, 400, 300), QColor(0xAF, 0xAF, 0xAF)) > 100);
}

void TestJobPreviewCanvas::pictureOfAnOlderJobIsDropped()
{
    ShownCanvas shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.canvas));
    const JobPreviewTest::Job job = JobPreviewTest::cutJob(100, 100);
    QVERIFY(shown.canvas.setJob(job.passes, job.timeline, JobMachineModel(), {}, QRectF(0, 0, 300, 200)));
    // Both conditions matter: the job's own picture has to be in place and nothing may be running,
    // or the later comparison could see a change that has nothing to do with the stale request.
    QTRY_VERIFY_WITH_TIMEOUT(!shown.canvas.isRenderInFlight() && !shown.canvas.currentFrame().image.isNull(),
                             30000);
    const QString shownKey = shown.canvas.currentFrame().key;

    JobPreviewCanvas::RenderFrame older;
    older.key = QStringLiteral("older job");
    older.scale = shown.canvas.scale();
    // One behind the latest serial marks the frame as belonging to an earlier request. The scale
    // is the current one, so it is not the scale that sets the frame apart.
    older.serial = shown.canvas.requestedSerial() - 1;
    shown.canvas.requestRender(older, 0, -1);
    // The stale request does start, so the test covers a result being dropped on completion, not a
    // request being refused.
    QVERIFY(shown.canvas.isRenderInFlight());
    QTRY_VERIFY_WITH_TIMEOUT(!shown.canvas.isRenderInFlight(), 30000);
    QCOMPARE(shown.canvas.currentFrame().key, shownKey);
    QCOMPARE(shown.canvas.currentFrame().serial, shown.canvas.requestedSerial());
}

void TestJobPreviewCanvas::gridFollowsTheSetting()
{
    // The step in mm grows as the scale shrinks, so the lines stay about equally far apart on
    // screen: 10 * 2 and 20 * 1 are both 20 pixels, and 1 * 18 is 18.
    QCOMPARE(JobPreviewCanvas::minorGridStep(2.0), 10.0);
    QCOMPARE(JobPreviewCanvas::minorGridStep(1.0), 20.0);
    QCOMPARE(JobPreviewCanvas::minorGridStep(18.0), 1.0);

    ShownCanvas shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.canvas));
    // A single 1 mm travel is enough of a job to show the sheet and leaves the sampled columns
    // empty.
    JobTimeline timeline;
    JobTimeline::Entry travel;
    travel.endX = 1;
    timeline.entries << travel;
    QVERIFY(shown.canvas.setJob({}, timeline, JobMachineModel(), {}, QRectF(0, 0, 300, 200)));
    QCOMPARE(shown.canvas.scale(), 2.0);
    // With the corner at 28, 10 mm lands at 28 + 10 * 2 = 48 and 50 mm at 28 + 50 * 2 = 128. The
    // columns sampled below follow from this.
    QCOMPARE(shown.canvas.toView(QPointF(10, 50)), QPointF(48, 128));

    const auto columnTouched = [&](int column) {
        const QImage image = shown.canvas.grab().toImage();
        int marked = 0;
        // Between the horizontal lines at 90 and 100 mm.
        for (int y = 211; y < 226; ++y) {
            // A line centred on a pixel boundary may fall on either side of it, so both
            // neighbouring columns are looked at. The rows 211 to 225 stay clear of the horizontal
            // lines at 208 and 228.
            for (int x = column - 1; x <= column; ++x)
                if (image.pixelColor(x, y) != QColor(Qt::white))
                    ++marked;
        }
        return marked > 0;
    };
    QVERIFY(!columnTouched(48));
    // Nothing is called on the canvas itself after this, so the next grab has to pick up the new
    // setting on its own.
    CanvasSettings::setShowPreviewGrid(true);
    QVERIFY(columnTouched(48));  // 10 mm: minor
    QVERIFY(columnTouched(128)); // 50 mm: major
    QVERIFY(!columnTouched(39)); // 5.5 mm: none
    // Row 218 is half way between two horizontal lines. Either column of each pair may hold the
    // line, hence the two comparisons.
    const QImage image = shown.canvas.grab().toImage();
    // The major line is darker than the minor one.
    QVERIFY(image.pixelColor(128, 218).lightness() < image.pixelColor(48, 218).lightness()
            || image.pixelColor(127, 218).lightness() < image.pixelColor(47, 218).lightness());
    // Puts back the state that initTestCase() set up for the tests that follow.
    CanvasSettings::setShowPreviewGrid(false);
}

void TestJobPreviewCanvas::wheelNotchZoomsAboutTheCursor()
{
    ShownCanvas shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.canvas));
    const JobPreviewTest::Job job = JobPreviewTest::cutJob(4, 10);
    QVERIFY(shown.canvas.setJob(job.passes, job.timeline, JobMachineModel(), {}, QRectF(0, 0, 300, 200)));
    const double before = shown.canvas.scale();
    const QPoint cursor(200, 150);
    // The job point under the cursor, here ((200 - 28) / 2, (150 - 28) / 2) = (86, 61) mm, must
    // still be under it after the zoom.
    const QPointF under = shown.canvas.fromView(cursor);

    QWindowSystemInterface::handleWheelEvent(shown.canvas.windowHandle(), QPointF(cursor),
                                             shown.canvas.mapToGlobal(cursor), QPoint(), QPoint(0, 120));
    // The event passes through the window system's queue, so the new scale is waited for. One
    // notch is an angle delta of 120 and multiplies the scale by 1.2, from 2 to 2.4.
    QTRY_VERIFY(shown.canvas.scale() != before);
    QVERIFY(qAbs(shown.canvas.scale() / before - 1.2) < 1e-9);
    const QPointF after = shown.canvas.fromView(cursor);
    QVERIFY(qAbs(after.x() - under.x()) < 1e-9 && qAbs(after.y() - under.y()) < 1e-9);

    // A resize no longer refits a view the user zoomed.
    shown.canvas.resize(700, 500);
    QTRY_COMPARE(shown.canvas.size(), QSize(700, 500));
    QVERIFY(qAbs(shown.canvas.scale() / before - 1.2) < 1e-9);
    // A double click does.
    QTest::mouseDClick(&shown.canvas, Qt::LeftButton, Qt::NoModifier, cursor);
    // The fit leaves 56 pixels in each direction: 700 - 56 = 644 and 500 - 56 = 444. The smaller
    // ratio wins, here the width with about 2.15 against 2.22.
    QCOMPARE(shown.canvas.scale(), std::min(644.0 / 300.0, 444.0 / 200.0));
}

void TestJobPreviewCanvas::wheelAtTheScaleLimitChangesNothing()
{
    ShownCanvas shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.canvas));
    JobTimeline timeline;
    JobTimeline::Entry travel;
    travel.endX = 1;
    timeline.entries << travel;
    QVERIFY(shown.canvas.setJob({}, timeline, JobMachineModel(), {}, QRectF(0, 0, 300, 200)));
    // Sixty notches at once reach the top of the scale.
    QWindowSystemInterface::handleWheelEvent(shown.canvas.windowHandle(), QPointF(100, 100),
                                             shown.canvas.mapToGlobal(QPoint(100, 100)), QPoint(),
                                             QPoint(0, 120 * 60));
    // At 1.2 a notch, sixty notches would take the scale from 2 to over 100,000, so the limit of
    // 1e4 is what stops it.
    QTRY_COMPARE(shown.canvas.scale(), 1e4);
    // Zooming about the cursor also moves the offset. At the limit the offset must stay put too,
    // or the sheet would drift with each further notch.
    const QPointF offset = shown.canvas.offset();
    QWindowSystemInterface::handleWheelEvent(shown.canvas.windowHandle(), QPointF(100, 100),
                                             shown.canvas.mapToGlobal(QPoint(100, 100)), QPoint(), QPoint(0, 120));
    // No change is expected, so there is nothing to poll for. The events are run explicitly, as
    // the comparisons would otherwise pass before the notch was handled.
    QCoreApplication::processEvents();
    QCOMPARE(shown.canvas.scale(), 1e4);
    QCOMPARE(shown.canvas.offset(), offset);
}

void TestJobPreviewCanvas::followingZoomsInAndRefitsAtTheEnd()
{
    ShownCanvas shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.canvas));
    const JobPreviewTest::Job job = JobPreviewTest::cutJob(4, 10);
    QVERIFY(shown.canvas.setJob(job.passes, job.timeline, JobMachineModel(), {}, QRectF(0, 0, 300, 200)));
    const double fitted = shown.canvas.scale();
    // Turned on with playback to come, it zooms in on the head.
    shown.canvas.setFollowHead(true);
    QVERIFY(shown.canvas.isFollowing());
    QVERIFY(shown.canvas.scale() > fitted * 2);
    // Gives the head's place in view pixels at time t, so it can be compared with the width of the
    // canvas.
    const auto headAt = [&](double t) {
        const JobPreviewCanvas::HeadState head = shown.canvas.headStateAt(t);
        return shown.canvas.toView(QPointF(head.x, head.y));
    };
    // At time 0 the head is at the left end of the first contour and is centred across the view.
    QVERIFY(qAbs(headAt(0).x() - shown.canvas.width() / 2.0) < 1e-6);
    const double zoomed = shown.canvas.scale();
    // Later steps pan: the head stays in the middle half.
    shown.canvas.setTime(1.5);
    // At 1.5 s the head is half way along the second contour, at x = 20 + 200 * 0.5 = 120 mm, and
    // the view gets there without a change of scale.
    QCOMPARE(shown.canvas.scale(), zoomed);
    QVERIFY(headAt(1.5).x() >= shown.canvas.width() / 4.0 - 1e-6);
    QVERIFY(headAt(1.5).x() <= shown.canvas.width() * 3.0 / 4.0 + 1e-6);

    // The wheel does nothing while following.
    QWindowSystemInterface::handleWheelEvent(shown.canvas.windowHandle(), QPointF(100, 100),
                                             shown.canvas.mapToGlobal(QPoint(100, 100)), QPoint(), QPoint(0, 120));
    QCoreApplication::processEvents();
    QCOMPARE(shown.canvas.scale(), zoomed);

    // Reaching the total time ends following and brings back the scale of the whole sheet.
    shown.canvas.setTime(job.timeline.totalTime);
    QVERIFY(!shown.canvas.isFollowing());
    QCOMPARE(shown.canvas.scale(), fitted);
}

void TestJobPreviewCanvas::clearedCanvasPaintsOnlyTheBackground()
{
    ShownCanvas shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.canvas));
    const JobPreviewTest::Job job = JobPreviewTest::cutJob(4, 10);
    QVERIFY(shown.canvas.setJob(job.passes, job.timeline, JobMachineModel(), {}, QRectF(0, 0, 300, 200)));
    shown.canvas.clear();
    QVERIFY(!shown.canvas.hasDrawing());
    const QImage image = shown.canvas.grab().toImage();
    // The count has to equal the number of pixels in the image, so one pixel of leftover line work
    // fails the test.
    QCOMPARE(canvasPixelsNear(image, image.rect(), QColor(0xEF, 0xF2, 0xF6)), image.width() * image.height());
}

void TestJobPreviewCanvas::endOfJobDrawsTheFinishedColour()
{
    ShownCanvas shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.canvas));
    const JobPreviewTest::Job job = JobPreviewTest::cutJob(4, 10);
    QVERIFY(shown.canvas.setJob(job.passes, job.timeline, JobMachineModel(), {}, QRectF(0, 0, 300, 200)));
    // The sheet covers 28 to 628 by 28 to 428, so this rectangle stays two pixels inside its
    // edges.
    const QRect sheet(30, 30, 596, 396);
    shown.canvas.setTime(job.timeline.totalTime);
    QImage image = shown.canvas.grab().toImage();
    // The two colours differ by 44 in green and 70 in blue, so the tolerance of 30 cannot take one
    // for the other.
    QVERIFY(canvasPixelsNear(image, sheet, QColor(0xE2, 0x46, 0x46)) > 50);
    QCOMPARE(canvasPixelsNear(image, sheet, QColor(0xDD, 0x72, 0x00)), 0);
    // One millisecond before the end the last cut is still running, and the lines are back in the
    // pass colour. Time may therefore also be set backwards.
    shown.canvas.setTime(job.timeline.totalTime - 0.001);
    image = shown.canvas.grab().toImage();
    QVERIFY(canvasPixelsNear(image, sheet, QColor(0xDD, 0x72, 0x00)) > 50);
}

INKVANE_TEST_MAIN(TestJobPreviewCanvas)
#include "tst_jobpreviewcanvas.moc"
