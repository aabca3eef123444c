/*
 * Checks the trajectory canvas from outside, through its getters, synthetic mouse and wheel input,
 * and single pixels of grabbed images. Test data starts as hand-made samples, is wrapped into one
 * path, handed to a canvas and then read back as numbers or colours. The pixel tests share a
 * canvas sized so that 1 mm is 1 pixel, which lets expected screen positions be worked out by
 * adding 30 to both bed coordinates. Tests build their own data and canvas, so they pass no state
 * to one another. Within a test the order matters: the trajectory is loaded before playback
 * starts, and a shown window is needed before wheel input can be sent.
 */
#include "common/TestMain.h"
#include "common/WidgetTestSupport.h"

#include "preview/SimColorMap.h"
#include "preview/TrajectorySimCanvas.h"
#include "preview/TrajectorySimData.h"

#include "ScreenScaleSupport.h"

#include <qpa/qwindowsysteminterface.h>

#include <cmath>
#include <memory>

// Qt Test stores table columns as QVariant, so these types must be known to the meta-type system
// before addColumn and QFETCH can use them, alone or inside a QVector.
Q_DECLARE_METATYPE(SimMapMode)
Q_DECLARE_METATYPE(SimSample)
Q_DECLARE_METATYPE(SimulationStatistics)

namespace {

// Builds a laser-on sample. The velocity is put wholly into vx, so the sample moves along +x at
// the given speed, and flags such as accelValid keep their defaults until a test sets them.
SimSample cutSample(double x, double y, float speed = 10.0f, float power = 50.0f)
{
    SimSample s;
    s.x = x;
    s.y = y;
    s.speed = speed;
    s.power = power;
    s.vx = speed;
    return s;
}

// Builds on cutSample with power 0 and then sets the travel flag. Tests rely on that flag to keep
// a sample out of cut speeds, errors and power per speed.
SimSample travelSample(double x, double y, float speed = 100.0f)
{
    SimSample s = cutSample(x, y, speed, 0.0f);
    s.travel = true;
    return s;
}

// One path through the given samples' points, starting at sample 0.
TrajectorySimData onePath(const QVector<SimSample> &samples, int kind = 0)
{
    // The polygon and the sample list describe the same points, so a path of n samples has n - 1
    // segments. Tests that need more paths append to paths, pathKinds and pathStartSamples
    // afterwards and must keep the three lists in step, unless the mismatch is what they test.
    TrajectorySimData data;
    QPolygonF path;
    for (const SimSample &s : samples)
        path << QPointF(s.x, s.y);
    data.paths << path;
    data.pathKinds << kind;
    data.pathStartSamples << 0;
    data.samples = samples;
    // 1 ms per sample, so four samples last 0.004 s.
    data.samplePeriod = 0.001;
    return data;
}

// Samples every `step` mm along y = `y` from x = `from` to x = `to`.
QVector<SimSample> cutLine(double from, double to, double step, double y)
{
    // The speed is ten times the number of samples already in the list: 0, 10, 20 and so on.
    // cutLine(100, 300, 10, y) gives 21 samples, the last with speed 200, so sample i has the
    // velocity value i / 20.
    QVector<SimSample> samples;
    // The small tolerance keeps the end point in when repeated adding of step lands slightly above
    // to.
    for (double x = from; x <= to + 1e-9; x += step)
        samples << cutSample(x, y, float(samples.size() * 10));
    return samples;
}

// The device pixel at the centre of a logical pixel.
QColor pixelAt(const QImage &image, double x, double y)
{
    // At ratio 1 the result is the pixel floor(x) itself; at ratio 2 it is the second of the two
    // device pixels, so x = 130.5 reads device column 261. Callers can therefore give logical
    // coordinates at both ratios.
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(int((std::floor(x) + 0.5) * ratio), int((std::floor(y) + 0.5) * ratio));
}

// Compares the three channels one by one and ignores alpha; a difference equal to the tolerance
// still passes.
bool closeTo(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Gives "r,g,b" for failure messages. The result is a temporary, so callers use constData() inside
// the same full expression.
QByteArray describe(const QColor &c)
{
    return QByteArray::number(c.red()) + ',' + QByteArray::number(c.green()) + ','
           + QByteArray::number(c.blue());
}

// These repeat colours that the canvas uses for an untouched area and for a sample without a
// mapped value. If the canvas changes them, they must change here too.
const QColor backgroundColour(245, 245, 248);
const QColor fallbackColour(0, 184, 148);

// A shown 670 x 544 canvas over a 610 x 458 bed: scale 1, bed point (x, y)
// on screen at (x + 30, y + 30).
struct BedCanvas
{
    // The side margins are 30 each (670 - 610 = 60). Vertically 544 - 458 = 86 is left over, 30
    // above and 56 below. Another size changes the scale, after which screen() no longer holds;
    // legendBar does this and uses fixed widget coordinates instead.
    explicit BedCanvas(QSize size = QSize(670, 544))
    {
        canvas.setObjectName(QStringLiteral("trajectorySimCanvas"));
        canvas.resize(size);
        canvas.setBedRect(QRectF(0, 0, 610, 458));
        // Without the design path, a probed pixel can show the bed, the grid or the trajectory but
        // no design outline on top.
        canvas.setShowDesignPath(false);
        canvas.show();
        // Wheel tests need the native window behind windowHandle(), and it must be exposed before
        // input or paint events are counted on.
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    }

    // setTrajectory empties the lists of the object it is given. Taking the data by value means
    // that the caller's copy stays intact.
    void load(TrajectorySimData data) { canvas.setTrajectory(data); }

    // grab() renders the widget at once, so a test sees the current state without waiting for a
    // paint event. The image carries the device pixel ratio that pixelAt reads.
    QImage image() { return canvas.grab().toImage(); }

    // Logical screen position of a bed point.
    static QPointF screen(double x, double y) { return QPointF(x + 30, y + 30); }

    TrajectorySimCanvas canvas;
};

// Shared by the drawing tests that must hold at both ratios. They create the ScreenScale before
// the canvas, so the ratio is in force when the widget is made and the canvas is destroyed first.
void addScaleRows()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("ratio 1") << qreal(1);
    QTest::newRow("ratio 2") << qreal(2);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
// _data fills the table for the slot of the same name, which then runs once per row; the two must
// agree on column names and types, since QFETCH looks columns up by name at run time.
class TestTrajectorySimCanvas : public QObject
{
    Q_OBJECT
private slots:
    // Data.
    void setTrajectoryTakesTheDataOver();
    void clearKeepsTheViewSettings();
    void scales_data();
    void scales();
    void contentRect_data();
    void contentRect();
    void pathKindAt_data();
    void pathKindAt();
    void pathStartsPastTheSamples();

    // View and input.
    void baseScaleAndMapping();
    void orbitProjection();
    void wheelZoom_data();
    void wheelZoom();
    void wheelKeepsThePointUnderThePointer();
    void orbitDragTurnsAndTilts();
    void panningButtons_data();
    void panningButtons();

    // Colours.
    void sampleColour_data();
    void sampleColour();
    void errorScaleFallsBackToTheLimit();
    void velocityColoursOnScreen_data();
    void velocityColoursOnScreen();
    void otherColourMapRedrawsTheTrail();

    // Playback.
    void advancePlayback();
    void pausedPlaybackResumesWhereItStood();
    void nothingPlaysWithoutSamples();
    void replayStartsWithAnEmptyTrail();
    void colouredModeShowsTheWholePath();
    void headMarkerFollowsPlayback();

    // Statistics.
    void statistics_data();
    void statistics();
    void cachedStatisticsComeFromTheReplayTotals();

    // Drawing.
    void areaOutlineAndLabelColours();
    void gridSpacing_data();
    void gridSpacing();
    void legendBar_data();
    void legendBar();
    void statusText_data();
    void statusText();
    void noDesignLoaded();
    void partialLaserSegments_data();
    void partialLaserSegments();
    void hiddenTravelIsNotDrawn();
    void startMarkerSitsOnTheFirstCuttingSample_data();
    void startMarkerSitsOnTheFirstCuttingSample();
};

void TestTrajectorySimCanvas::setTrajectoryTakesTheDataOver()
{
    TrajectorySimCanvas canvas;
    QList<QPainterPath> shapes;
    QPainterPath shape;
    shape.addRect(0, 0, 10, 10);
    shapes << shape;
    // Set before the trajectory so that the test can show further down that loading a trajectory
    // leaves the design shapes alone.
    canvas.setDesignShapes(shapes);

    TrajectorySimData data = onePath({cutSample(0, 0), cutSample(10, 0), travelSample(20, 5)});
    data.samplePoints = {QPointF(0, 0), QPointF(10, 0), QPointF(20, 5)};
    data.pathErrors = {0.01f, 0.02f, 0.0f};
    data.accelerations = {1, 2, 3};
    data.jerks = {4, 5, 6};
    data.samplePeriod = 0.0; // not above 0: the canvas takes 1 ms
    data.cutSpeedLimit = 150;
    data.maxPositionError = 0.08;
    data.plannerText = QStringLiteral("Legacy firmware");
    data.notesText = QStringLiteral("first\nsecond");
    canvas.setTrajectory(data);

    // The per-sample and per-path lists are moved out of the caller's object, so code that calls
    // setTrajectory must not read them afterwards. Texts such as plannerText are still there.
    QVERIFY(data.paths.isEmpty());
    QVERIFY(data.pathKinds.isEmpty());
    QVERIFY(data.samples.isEmpty());
    QVERIFY(data.samplePoints.isEmpty());
    QVERIFY(data.pathErrors.isEmpty());
    QVERIFY(data.accelerations.isEmpty());
    QVERIFY(data.jerks.isEmpty());
    QVERIFY(data.pathStartSamples.isEmpty());
    QCOMPARE(data.plannerText, QStringLiteral("Legacy firmware"));

    QCOMPARE(canvas.samples().size(), 3);
    QCOMPARE(canvas.smoothPath().size(), 3);
    QCOMPARE(canvas.paths().size(), 1);
    // One path of three points has two segments.
    QCOMPARE(canvas.segmentCount(), 2);
    QCOMPARE(canvas.samplePeriod(), 0.001);
    QCOMPARE(canvas.limits().maxSpeed, 150.0);
    QCOMPARE(canvas.limits().maxPositionError, 0.08);
    QCOMPARE(canvas.diagnosticsText(), QStringLiteral("Legacy firmware"));
    QCOMPARE(canvas.noticeText(), QStringLiteral("first\nsecond"));
    QCOMPARE(canvas.designShapes(), shapes);
    QVERIFY(canvas.hasData());
    QCOMPARE(canvas.playState(), SimPlayState::Stopped);
    // A freshly loaded trajectory stands at its end: the index counts the samples played, so 3
    // means that the last sample, number 2, has been reached.
    QCOMPARE(canvas.playbackIndex(), 3);
    QCOMPARE(canvas.progressPercent(), 100.0);
}

void TestTrajectorySimCanvas::clearKeepsTheViewSettings()
{
    TrajectorySimCanvas canvas;
    canvas.resize(670, 544);
    canvas.setBedRect(QRectF(0, 0, 300, 200));
    canvas.setColourMap(3);
    canvas.setShowTravel(false);
    canvas.setThreeDView(true);
    canvas.setZHopMode(ZHopMode::Smooth);
    canvas.setPlanningMethod(FiberInkvane::TrajectoryPlanning::Method::NativePathV1);
    // The line runs 100 mm past the 300 mm wide bed and its last speed is 400. Both the content
    // rectangle and the speed scale thus differ from the values expected after clear(), so the
    // checks below can't pass by chance.
    TrajectorySimData data = onePath(cutLine(0, 400, 10, 10));
    canvas.setTrajectory(data);
    canvas.setMapMode(int(SimMapMode::Velocity));

    canvas.clear();
    QVERIFY(!canvas.hasData());
    QVERIFY(canvas.samples().isEmpty());
    QVERIFY(canvas.paths().isEmpty());
    QVERIFY(canvas.designShapes().isEmpty());
    QCOMPARE(canvas.playbackIndex(), 0);
    QCOMPARE(canvas.mapMode(), SimMapMode::Toolpath);
    // 100 is the speed scale used when no sample gives one; the "all speeds 0" row of scales_data
    // expects the same.
    QCOMPARE(canvas.speedScale(), 100.0);
    QCOMPARE(canvas.contentRect(), QRectF(0, 0, 300, 200));
    QCOMPARE(canvas.progressPercent(), 0.0);
    QVERIFY(!canvas.hasCachedStatistics());
    // What the window set survives.
    QCOMPARE(canvas.bedRect(), QRectF(0, 0, 300, 200));
    QCOMPARE(canvas.colourMap(), 3);
    QVERIFY(!canvas.showTravel());
    QVERIFY(canvas.isThreeDView());
    QCOMPARE(canvas.zHopMode(), ZHopMode::Smooth);
    QCOMPARE(canvas.planningMethod(), FiberInkvane::TrajectoryPlanning::Method::NativePathV1);
}

void TestTrajectorySimCanvas::scales_data()
{
    // Per-sample values are divided by these scales to find a colour, so a scale must not come out
    // as 0. The first row covers that: with nothing but zeros the scales fall back to 100, 1 and
    // 1.
    QTest::addColumn<QVector<SimSample>>("samples");
    QTest::addColumn<QVector<float>>("accelerations");
    QTest::addColumn<double>("speedScale");
    QTest::addColumn<double>("powerPerSpeedScale");
    QTest::addColumn<double>("accelerationScale");

    QTest::newRow("all speeds 0") << QVector<SimSample>{cutSample(0, 0, 0, 50), cutSample(1, 0, 0, 50)}
                                  << QVector<float>{0, 0} << 100.0 << 1.0 << 1.0;
    // Travel counts for the speed scale, not for power per speed; speeds
    // of 0.5 mm/s and below are left out of it.
    QTest::newRow("travel and slow samples")
        << QVector<SimSample>{cutSample(0, 0, 20, 40), travelSample(1, 0, 300), cutSample(2, 0, 0.5f, 50),
                              cutSample(3, 0, 10, 30)}
        << QVector<float>{100, 2500, 0, 50} << 300.0 << 3.0 << 2500.0;
}

void TestTrajectorySimCanvas::scales()
{
    QFETCH(QVector<SimSample>, samples);
    QFETCH(QVector<float>, accelerations);
    QFETCH(double, speedScale);
    QFETCH(double, powerPerSpeedScale);
    QFETCH(double, accelerationScale);

    TrajectorySimCanvas canvas;
    TrajectorySimData data = onePath(samples);
    data.accelerations = accelerations;
    canvas.setTrajectory(data);
    QCOMPARE(canvas.speedScale(), speedScale);
    QCOMPARE(canvas.powerPerSpeedScale(), powerPerSpeedScale);
    QCOMPARE(canvas.accelerationScale(), accelerationScale);
    QCOMPARE(canvas.jerkScale(), 1.0); // no jerk series
}

void TestTrajectorySimCanvas::contentRect_data()
{
    QTest::addColumn<QList<QPolygonF>>("paths");
    QTest::addColumn<QRectF>("bed");
    QTest::addColumn<QRectF>("content");

    const QRectF bed(0, 0, 610, 458);
    // A rectangle of no width is widened to 1 mm about its centre, from x = 50 to 49.5..50.5, so
    // that a scale can still be computed from it. No bed is set here, so the path alone decides.
    QTest::newRow("vertical line") << QList<QPolygonF>{QPolygonF(QVector<QPointF>{QPointF(50, 10), QPointF(50, 90)})}
                                   << QRectF() << QRectF(49.5, 10, 1, 80);
    QTest::newRow("inside the bed") << QList<QPolygonF>{QPolygonF(QVector<QPointF>{QPointF(20, 30), QPointF(120, 80)})}
                                    << bed << bed;
    // The content is the union of bed and path: x from -40 to 610 is 650 wide, y from 0 to 500 is
    // 500 high.
    QTest::newRow("partly outside the bed")
        << QList<QPolygonF>{QPolygonF(QVector<QPointF>{QPointF(-40, 100), QPointF(200, 500)})} << bed
        << QRectF(-40, 0, 650, 500);
    // An empty polygon must add nothing; counting it as a point or rectangle of its own could
    // distort the union.
    QTest::newRow("no points") << QList<QPolygonF>{QPolygonF()} << bed << bed;
}

void TestTrajectorySimCanvas::contentRect()
{
    QFETCH(QList<QPolygonF>, paths);
    QFETCH(QRectF, bed);
    QFETCH(QRectF, content);

    TrajectorySimCanvas canvas;
    canvas.setBedRect(bed);
    TrajectorySimData data;
    data.paths = paths;
    canvas.setTrajectory(data);
    QCOMPARE(canvas.contentRect(), content);
}

void TestTrajectorySimCanvas::pathKindAt_data()
{
    // The path at a sample is the last one whose start is not above that sample. The result is -1
    // if there is no such path and 0 if the path exists but has no entry in the kinds list.
    QTest::addColumn<QList<int>>("kinds");
    QTest::addColumn<int>("sample");
    QTest::addColumn<int>("kind");

    // Path starts 10, 20, 30.
    QTest::newRow("before the first start") << QList<int>{2, 1, 0} << 9 << -1;
    QTest::newRow("negative") << QList<int>{2, 1, 0} << -1 << -1;
    QTest::newRow("on a start") << QList<int>{2, 1, 0} << 20 << 1;
    QTest::newRow("inside a path") << QList<int>{2, 1, 0} << 15 << 2;
    // The third kind is 2 here and not 0, so the row can tell a kind that was really read from the
    // 0 given for a missing one. The data has no samples at all, so the lookup has no upper end.
    QTest::newRow("after the last start") << QList<int>{2, 1, 2} << 500 << 2;
    // Sample 25 belongs to the second path, which starts at 20, but the list holds one kind.
    QTest::newRow("kind missing") << QList<int>{2} << 25 << 0;
}

void TestTrajectorySimCanvas::pathKindAt()
{
    QFETCH(QList<int>, kinds);
    QFETCH(int, sample);
    QFETCH(int, kind);

    TrajectorySimCanvas canvas;
    TrajectorySimData data;
    data.paths = {QPolygonF(), QPolygonF(), QPolygonF()};
    data.pathKinds = kinds;
    data.pathStartSamples = {10, 20, 30};
    canvas.setTrajectory(data);
    QCOMPARE(canvas.pathKindAt(sample), kind);

    canvas.clear();
    QCOMPARE(canvas.pathKindAt(sample), -1); // no path starts at all
}

void TestTrajectorySimCanvas::pathStartsPastTheSamples()
{
    // A negative start and one past the samples give clamped and empty
    // ranges; short series give fallback colours, never reads past a
    // vector's end.
    BedCanvas bed;
    bed.canvas.setShowMachinePath(true);
    // Kind 2 is for the first path. With the starts -4, 2 and 40 over three samples, the first
    // path covers samples 0 and 1, the second covers sample 2 and the third covers none.
    TrajectorySimData data = onePath({cutSample(100, 60.5), cutSample(200, 60.5), cutSample(300, 60.5)}, 2);
    for (SimSample &s : data.samples)
        s.accelValid = true;
    data.paths << QPolygonF() << QPolygonF();
    data.pathKinds << 1; // one kind short
    data.pathStartSamples = {-4, 2, 40};
    data.accelerations = {1.0f};
    bed.load(data);
    // The lookup works on the starts as given: -4 is not above 0, so sample 0 is in the first
    // path. Sample 39 is still in the second path, and 40 opens the third, which has no kind.
    QCOMPARE(bed.canvas.pathKindAt(0), 2);
    QCOMPARE(bed.canvas.pathKindAt(2), 1);
    QCOMPARE(bed.canvas.pathKindAt(39), 1);
    QCOMPARE(bed.canvas.pathKindAt(40), 0);
    bed.canvas.setMapMode(int(SimMapMode::Acceleration));
    // The series holds a value for sample 0 but ends before sample 2, so one gets a mapped colour
    // and the other the fallback.
    QVERIFY(bed.canvas.sampleColour(0) != fallbackColour);
    QCOMPARE(bed.canvas.sampleColour(2), fallbackColour);
    // The centre of the start marker, on sample 0 at bed point (100, 60.5). Finding it shows that
    // drawing got through the odd ranges and still placed the first run.
    QCOMPARE(pixelAt(bed.image(), 130, 90), QColor(0xEC, 0xFD, 0xF3));
}

void TestTrajectorySimCanvas::baseScaleAndMapping()
{
    TrajectorySimCanvas canvas;
    canvas.resize(670, 544);
    canvas.setBedRect(QRectF(0, 0, 610, 458));
    canvas.fitToContent();
    QCOMPARE(canvas.contentRect(), QRectF(0, 0, 610, 458));
    QCOMPARE(canvas.baseScale(), 1.0);
    QCOMPARE(canvas.mapToScreen(QPointF(100, 50)), QPointF(130, 80));
    // The top-down view ignores the height.
    QCOMPARE(canvas.mapToScreen(QPointF(100, 50), 7.0f), QPointF(130, 80));

    // Content narrower than the room: centred, scale from the height.
    canvas.setBedRect(QRectF(0, 0, 100, 229));
    canvas.fitToContent();
    QCOMPARE(canvas.baseScale(), 2.0);
    QCOMPARE(canvas.mapToScreen(QPointF(0, 0)), QPointF(235, 30));
}

void TestTrajectorySimCanvas::orbitProjection()
{
    TrajectorySimCanvas canvas;
    canvas.resize(670, 544);
    canvas.setBedRect(QRectF(0, 0, 610, 458));
    canvas.fitToContent();
    canvas.setThreeDView(true);
    // Turning the 3D view on also turns the machine path on.
    QVERIFY(canvas.showMachinePath());
    QCOMPARE(canvas.yaw(), 30.0);
    QCOMPARE(canvas.pitch(), 60.0);

    // The content's centre lies at the widget's centre; a point 10 mm to the
    // right turns by the yaw and shrinks vertically by the pitch; height
    // lifts a point by z x 5 x sin(pitch).
    const QPointF centre = canvas.mapToScreen(QPointF(305, 229));
    // In this view the centre goes to the middle of the whole widget, (335, 272). The top-down
    // view would put it at (335, 259), because its bottom margin is larger than its top one.
    QCOMPARE(centre, QPointF(335, 272));
    // With yaw 30 and pitch 60 the 10 mm step becomes 10 x cos 30 = 8.66 pixels to the right and
    // 10 x sin 30 x cos 60 = 2.5 down; the factor 0.5 below is that cos 60.
    const QPointF right = canvas.mapToScreen(QPointF(315, 229));
    QVERIFY(qAbs(right.x() - (335 + 10 * std::cos(M_PI / 6))) < 1e-9);
    QVERIFY(qAbs(right.y() - (272 + 10 * std::sin(M_PI / 6) * 0.5)) < 1e-9);
    // A height of 2 lifts the point by 2 x 5 x sin 60 = 8.66 pixels. Screen y grows downwards,
    // hence the minus sign.
    const QPointF lifted = canvas.mapToScreen(QPointF(305, 229), 2.0f);
    QVERIFY(qAbs(lifted.y() - (272 - 2 * 5 * std::sin(M_PI / 3))) < 1e-9);
}

void TestTrajectorySimCanvas::wheelZoom_data()
{
    // The zoom is 1.15 to the power of delta / 120, kept within 1 to 500. Both lists hold one
    // entry per wheel event and must be equally long, because the test indexes them together.
    QTest::addColumn<QList<QPoint>>("angleDeltas");
    QTest::addColumn<QList<QPoint>>("pixelDeltas");
    QTest::addColumn<double>("zoom");

    QTest::newRow("one notch") << QList<QPoint>{QPoint(0, 120)} << QList<QPoint>{QPoint()} << 1.15;
    // With no angle delta the pixel delta counts, and 60 pixels are worth one notch of 120.
    QTest::newRow("pixel delta of 60") << QList<QPoint>{QPoint()} << QList<QPoint>{QPoint(0, 60)} << 1.15;
    QTest::newRow("two notches") << QList<QPoint>{QPoint(0, 120), QPoint(0, 120)}
                                 << QList<QPoint>{QPoint(), QPoint()} << 1.15 * 1.15;
    // 60 notches at once would give 1.15^60, which is over 4000, so the upper limit has to step
    // in.
    QTest::newRow("never past 500") << QList<QPoint>{QPoint(0, 120 * 60)} << QList<QPoint>{QPoint()}
                                    << 500.0;
    // One notch in and three out would give 1.15^-2, about 0.76. The zoom stops at 1, and the test
    // also expects the pan left by the first notch to be gone.
    QTest::newRow("never below 1") << QList<QPoint>{QPoint(0, 120), QPoint(0, -360)}
                                   << QList<QPoint>{QPoint(), QPoint()} << 1.0;
    QTest::newRow("horizontal only") << QList<QPoint>{QPoint(120, 0)} << QList<QPoint>{QPoint()} << 1.0;
}

void TestTrajectorySimCanvas::wheelZoom()
{
    QFETCH(QList<QPoint>, angleDeltas);
    QFETCH(QList<QPoint>, pixelDeltas);
    QFETCH(double, zoom);

    BedCanvas bed;
    bed.load(onePath(cutLine(100, 300, 10, 60)));
    const QPoint at(200, 150);
    for (int i = 0; i < angleDeltas.size(); ++i) {
        // The event enters where the platform plugin would deliver it, so it takes the normal
        // route through the window to the widget. It needs the position both in the window and on
        // the screen.
        QWindowSystemInterface::handleWheelEvent(bed.canvas.windowHandle(), at, bed.canvas.mapToGlobal(at),
                                                 pixelDeltas.at(i), angleDeltas.at(i));
        // Delivers the wheel event before the next one is sent, so notches build on each other and
        // the zoom read below is final.
        QCoreApplication::processEvents();
    }
    QVERIFY2(qAbs(bed.canvas.zoom() - zoom) < 1e-12, (QByteArray::number(bed.canvas.zoom(), 'g', 17)).constData());
    // At zoom 1 the content fits the widget, so no shift may remain.
    if (zoom == 1.0)
        QCOMPARE(bed.canvas.pan(), QPointF(0, 0));
}

void TestTrajectorySimCanvas::wheelKeepsThePointUnderThePointer()
{
    BedCanvas bed;
    bed.load(onePath(cutLine(100, 300, 10, 60)));
    const QPoint at(200, 150);
    const QPointF under(170, 120); // the bed point at (200, 150)
    // Checked after every notch and not just at the end, so a small error per step can't hide.
    // Keeping a point still while the scale grows means changing the pan as well, which the last
    // check confirms.
    for (int notch = 0; notch < 3; ++notch) {
        QWindowSystemInterface::handleWheelEvent(bed.canvas.windowHandle(), at, bed.canvas.mapToGlobal(at),
                                                 QPoint(), QPoint(0, 120));
        QCoreApplication::processEvents();
        const QPointF screen = bed.canvas.mapToScreen(under);
        QVERIFY(qAbs(screen.x() - at.x()) < 1e-9 && qAbs(screen.y() - at.y()) < 1e-9);
    }
    QVERIFY(bed.canvas.pan() != QPointF(0, 0));
}

void TestTrajectorySimCanvas::orbitDragTurnsAndTilts()
{
    BedCanvas bed;
    bed.canvas.setThreeDView(true);
    WidgetPointer pointer(&bed.canvas);

    // Half a degree per pixel. Horizontal travel changes the yaw and vertical travel the pitch, so
    // these straight drags test one angle at a time; each drag starts from the angle the one
    // before it left behind.
    pointer.drag(QPoint(300, 300), QPoint(300, 244)); // 56 px up: pitch 60 + 28
    QCOMPARE(bed.canvas.pitch(), 88.0);
    pointer.drag(QPoint(300, 300), QPoint(300, 280)); // another 20 px up stops at 90
    QCOMPARE(bed.canvas.pitch(), 90.0);
    // 400 pixels down are 200 degrees, far past the lower limit. The end point lies below the 544
    // pixel high widget, and the drag still counts.
    pointer.drag(QPoint(300, 200), QPoint(300, 600)); // far down stops at 5
    QCOMPARE(bed.canvas.pitch(), 5.0);

    // 120 pixels to the left are -60 degrees. The yaw is not limited like the pitch but kept
    // within one full turn.
    pointer.drag(QPoint(400, 300), QPoint(280, 300)); // yaw 30 - 60 wraps to 330
    QCOMPARE(bed.canvas.yaw(), 330.0);
    pointer.drag(QPoint(200, 300), QPoint(300, 300)); // 330 + 50 wraps to 20
    QCOMPARE(bed.canvas.yaw(), 20.0);
    QCOMPARE(bed.canvas.pan(), QPointF(0, 0));

    bed.canvas.resetView();
    QCOMPARE(bed.canvas.yaw(), 30.0);
    QCOMPARE(bed.canvas.pitch(), 60.0);
}

void TestTrajectorySimCanvas::panningButtons_data()
{
    // The pan is the sum of the pointer's steps: (20, -10) and then (20, -15) make (40, -25). The
    // left button does not pan in the top-down view, and in the orbit view the right button pans
    // without turning.
    QTest::addColumn<bool>("orbit");
    QTest::addColumn<int>("button");
    QTest::addColumn<QPointF>("pan");

    QTest::newRow("top-down, right") << false << int(Qt::RightButton) << QPointF(40, -25);
    QTest::newRow("top-down, middle") << false << int(Qt::MiddleButton) << QPointF(40, -25);
    QTest::newRow("top-down, left") << false << int(Qt::LeftButton) << QPointF(0, 0);
    QTest::newRow("orbit, right") << true << int(Qt::RightButton) << QPointF(40, -25);
}

void TestTrajectorySimCanvas::panningButtons()
{
    QFETCH(bool, orbit);
    QFETCH(int, button);
    QFETCH(QPointF, pan);

    BedCanvas bed;
    bed.canvas.setThreeDView(orbit);
    const double yaw = bed.canvas.yaw();
    const double pitch = bed.canvas.pitch();
    WidgetPointer pointer(&bed.canvas);
    const QPoint from(300, 300);
    const QPoint to(340, 275);
    pointer.press(from, Qt::NoModifier, Qt::MouseButton(button));
    pointer.move(QPoint(320, 290));
    pointer.move(to);
    pointer.release(to, Qt::NoModifier, Qt::MouseButton(button));
    QCOMPARE(bed.canvas.pan(), pan);
    QCOMPARE(bed.canvas.yaw(), yaw);
    QCOMPARE(bed.canvas.pitch(), pitch);

    // A move without a button held does nothing.
    pointer.move(QPoint(100, 100));
    QCOMPARE(bed.canvas.pan(), pan);
}

void TestTrajectorySimCanvas::sampleColour_data()
{
    QTest::addColumn<SimMapMode>("mode");
    QTest::addColumn<SimSample>("sample");
    QTest::addColumn<QVector<float>>("series"); // acceleration, jerk or error, one value
    QTest::addColumn<double>("value");          // < 0: the fallback colour

    // Speed 50 and power 40 against the second sample's 200 and 80 give different fractions, 0.25
    // and 0.5, so a mix-up of the two modes shows.
    SimSample fast = cutSample(0, 0, 50, 40);
    fast.accelValid = true;
    fast.jerkValid = true;
    SimSample crawling = cutSample(0, 0, 0.05f, 30);
    crawling.accelValid = true;
    SimSample travel = travelSample(0, 0, 50);
    const QVector<float> none;

    // The scales come from a second sample: speed 200, power 80, series 4.
    QTest::newRow("toolpath") << SimMapMode::Toolpath << fast << none << -1.0;
    QTest::newRow("velocity") << SimMapMode::Velocity << fast << none << 50.0 / 200;
    QTest::newRow("power") << SimMapMode::Power << fast << none << 40.0 / 80;
    // The sample's own ratio is 30 / 0.05 = 600 while the second sample has 80 / 200 = 0.4. The
    // value has to stop at 1, the top of the colour map.
    QTest::newRow("power per speed, crawling") << SimMapMode::PowerPerVelocity << crawling << none << 1.0;
    // Value 1 over the scale 4. The jerk row uses 3 over 4, so the two can't be confused.
    QTest::newRow("acceleration") << SimMapMode::Acceleration << fast << QVector<float>{1.0f} << 0.25;
    QTest::newRow("acceleration not valid")
        << SimMapMode::Acceleration << travel << QVector<float>{1.0f} << -1.0;
    QTest::newRow("acceleration series short") << SimMapMode::Acceleration << fast << none << -1.0;
    QTest::newRow("jerk") << SimMapMode::Jerk << fast << QVector<float>{3.0f} << 0.75;
    // Errors may be negative; their size counts, so -1 over 4 gives 0.25. Acceleration and jerk
    // ask for their valid flags, the error asks for a sample that is not travel.
    QTest::newRow("error") << SimMapMode::Error << fast << QVector<float>{-1.0f} << 0.25;
    QTest::newRow("error on travel") << SimMapMode::Error << travel << QVector<float>{-1.0f} << -1.0;
    QTest::newRow("error series short") << SimMapMode::Error << fast << none << -1.0;
}

void TestTrajectorySimCanvas::sampleColour()
{
    QFETCH(SimMapMode, mode);
    QFETCH(SimSample, sample);
    QFETCH(QVector<float>, series);
    QFETCH(double, value);

    // Sample 1 sets the scales and sample 0 is the one looked up.
    SimSample scaleSample = cutSample(10, 0, 200, 80);
    scaleSample.accelValid = true;
    scaleSample.jerkValid = true;
    TrajectorySimData data = onePath({sample, scaleSample});
    // The power scale comes with the data and is set by hand here, to match the power of the
    // second sample.
    data.powerScaleMax = 80;
    // Only a series of the full length is read for the error; the others are
    // read wherever they reach.
    if (!series.isEmpty()) {
        data.accelerations = {series.first(), 4.0f};
        data.jerks = {series.first(), 4.0f};
        data.pathErrors = {series.first(), 4.0f};
    }
    TrajectorySimCanvas canvas;
    canvas.setColourMap(2);
    canvas.setTrajectory(data);
    canvas.setMapMode(int(mode));

    const QColor expected = value < 0 ? fallbackColour : colorMapColor(colorMapTable(2), value);
    // Sample 0 gets the expected colour; -1 and 2 lie just outside the two samples and must give
    // the fallback without an access to the lists.
    QCOMPARE(canvas.sampleColour(0), expected);
    QCOMPARE(canvas.sampleColour(-1), fallbackColour);
    QCOMPARE(canvas.sampleColour(2), fallbackColour);
}

void TestTrajectorySimCanvas::errorScaleFallsBackToTheLimit()
{
    TrajectorySimCanvas canvas;
    TrajectorySimData data = onePath({cutSample(0, 0), cutSample(1, 0), travelSample(2, 0)});
    data.pathErrors = {0.0f, 0.0f, 0.5f}; // only the travel sample has an error
    data.maxPositionError = 0.08;
    canvas.setTrajectory(data);
    // Outside the Error mode the travel sample still counts. In Error mode travel is left out, the
    // remaining errors are 0, and the limit of 0.08 takes over so that there is no division by 0.
    // Sample 0 is then 0 / 0.08, the bottom of the map.
    QCOMPARE(canvas.errorScale(), double(0.5f)); // the raw series maximum
    canvas.setMapMode(int(SimMapMode::Error));
    QCOMPARE(canvas.errorScale(), 0.08);
    QCOMPARE(canvas.sampleColour(0), colorMapColor(colorMapTable(1), 0.0));

    // The lists in data were emptied by the first setTrajectory, so the object is filled anew.
    data = onePath({cutSample(0, 0), cutSample(1, 0)});
    data.pathErrors = {-0.02f, 0.01f};
    data.maxPositionError = 0.08;
    canvas.setTrajectory(data);
    canvas.setMapMode(int(SimMapMode::Error));
    // The largest cut error by size is used as soon as it is above 0, even when it is below the
    // limit. The cast matters: the series holds floats, and 0.02f widened to double is not close
    // enough to 0.02 for QCOMPARE.
    QCOMPARE(canvas.errorScale(), double(0.02f));
    QCOMPARE(canvas.sampleColour(0), colorMapColor(colorMapTable(1), 1.0));
}

void TestTrajectorySimCanvas::velocityColoursOnScreen_data()
{
    addScaleRows();
}

void TestTrajectorySimCanvas::velocityColoursOnScreen()
{
    QFETCH(qreal, ratio);
    // Must come before the canvas, as the widget takes its pixel ratio from the screen.
    ScreenScale scale(ratio);
    BedCanvas bed;
    // 10 mm segments on the pixel row's centre; the speed grows by 10 a sample.
    const QVector<SimSample> samples = cutLine(100, 300, 10, 60.5);
    bed.load(onePath(samples));
    bed.canvas.setMapMode(int(SimMapMode::Velocity));
    QCOMPARE(bed.canvas.playbackIndex(), samples.size());

    const QImage image = bed.image();
    QCOMPARE(image.devicePixelRatio(), ratio);
    const double speedScale = (samples.size() - 1) * 10.0;
    // Leaves out three samples at both ends, so what is drawn around the ends of the line does not
    // cover a probed pixel.
    for (int i = 3; i < samples.size() - 3; i += 4) {
        // The segment that ends on sample i takes the colour of sample i. Going back 5.5 mm from
        // its end lands about halfway along it and on a pixel centre. For i = 3 this is x = 124.5
        // on the bed, 154.5 on screen, with the value 30 / 200 = 0.15.
        const QPointF middle = BedCanvas::screen(samples.at(i).x - 5.5, 60.5);
        const QColor expected = colorMapColor(colorMapTable(1), samples.at(i).speed / speedScale);
        const QColor seen = pixelAt(image, middle.x(), middle.y());
        QVERIFY2(closeTo(seen, expected, 2), (describe(seen) + " for " + describe(expected)).constData());
    }
}

void TestTrajectorySimCanvas::otherColourMapRedrawsTheTrail()
{
    BedCanvas bed;
    const QVector<SimSample> samples = cutLine(100, 300, 10, 60.5);
    bed.load(onePath(samples));
    bed.canvas.setMapMode(int(SimMapMode::Velocity));
    // Sample 8 has speed 80 on a scale of 200, so both colour maps are read at 0.4.
    const QPointF middle = BedCanvas::screen(samples.at(8).x - 5.5, 60.5);
    const double value = samples.at(8).speed / bed.canvas.speedScale();
    QCOMPARE(pixelAt(bed.image(), middle.x(), middle.y()), colorMapColor(colorMapTable(1), value));

    // Delivers paints still pending from the load and the mode change, which the counter would
    // otherwise take for a reaction to setColourMap.
    QCoreApplication::processEvents();
    PaintCounter paints(&bed.canvas);
    // Map 1 is already in use, so setting it again must not cause a repaint.
    bed.canvas.setColourMap(1);
    QCoreApplication::processEvents();
    QCOMPARE(paints.paints, 0);

    bed.canvas.setColourMap(2);
    // update() requests are merged and delivered later, so the paint is waited for. The image is
    // read after that to show that the drawn trail took the new colours.
    QTRY_VERIFY_WITH_TIMEOUT(paints.paints > 0, 10000);
    QCOMPARE(pixelAt(bed.image(), middle.x(), middle.y()), colorMapColor(colorMapTable(2), value));
}

void TestTrajectorySimCanvas::advancePlayback()
{
    TrajectorySimCanvas canvas;
    canvas.resize(670, 544);
    TrajectorySimData data = onePath(cutLine(0, 249, 1, 10));
    canvas.setTrajectory(data);
    QCOMPARE(canvas.samples().size(), 250);
    // The return value tells whether playback has finished, not whether it moved, so it is false
    // for a stopped canvas even with the index at the end.
    QVERIFY(!canvas.advancePlayback(5)); // stopped: nothing moves
    QCOMPARE(canvas.playbackIndex(), 250);

    canvas.startPlayback();
    QCOMPARE(canvas.playState(), SimPlayState::Playing);
    // Starting from the end rewinds to 0; otherwise there would be nothing left to play.
    QCOMPARE(canvas.playbackIndex(), 0);
    QVERIFY(!canvas.advancePlayback(240));
    QVERIFY(!canvas.advancePlayback(5));
    QCOMPARE(canvas.playbackIndex(), 245);
    QCOMPARE(canvas.playState(), SimPlayState::Playing);
    // 245 + 20 = 265 is cut to the 250 samples, and reaching that count is what finishes playback.
    QVERIFY(canvas.advancePlayback(20));
    QCOMPARE(canvas.playbackIndex(), 250);
    QCOMPARE(canvas.playState(), SimPlayState::Finished);
    QVERIFY(canvas.advancePlayback(1)); // still finished
    QCOMPARE(canvas.progressPercent(), 100.0);

    // The index may be anything from 0 to the number of samples, both included, since it counts
    // played samples and does not name one.
    canvas.setPlaybackIndex(400);
    QCOMPARE(canvas.playbackIndex(), 250);
    canvas.setPlaybackIndex(-3);
    QCOMPARE(canvas.playbackIndex(), 0);
}

void TestTrajectorySimCanvas::pausedPlaybackResumesWhereItStood()
{
    TrajectorySimCanvas canvas;
    TrajectorySimData data = onePath(cutLine(0, 249, 1, 10));
    canvas.setTrajectory(data);
    canvas.startPlayback();
    canvas.advancePlayback(100);
    canvas.setPlayState(SimPlayState::Paused);
    QVERIFY(!canvas.advancePlayback(10));
    QCOMPARE(canvas.playbackIndex(), 100);
    // Resuming from a pause keeps the index at 100, in contrast to a start after stopping at the
    // end, which goes back to 0. A second call while playing must not rewind either.
    canvas.startPlayback();
    QCOMPARE(canvas.playState(), SimPlayState::Playing);
    QCOMPARE(canvas.playbackIndex(), 100);
    canvas.startPlayback(); // already playing
    QCOMPARE(canvas.playbackIndex(), 100);
    QCOMPARE(canvas.progressPercent(), 40.0);
}

void TestTrajectorySimCanvas::nothingPlaysWithoutSamples()
{
    TrajectorySimCanvas canvas;
    TrajectorySimData data;
    // The path has points but no samples. Playback needs samples, so hasData() is false and
    // startPlayback leaves the state alone.
    data.paths << QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(10, 0)});
    canvas.setTrajectory(data);
    QVERIFY(!canvas.hasData());
    canvas.startPlayback();
    QCOMPARE(canvas.playState(), SimPlayState::Stopped);
    QVERIFY(!canvas.advancePlayback(10));
    QCOMPARE(canvas.playbackIndex(), 0);
    QCOMPARE(canvas.progressPercent(), 0.0);
    // In a coloured mode the index jumps to the end of the samples, which is 0 here.
    canvas.setMapMode(int(SimMapMode::Velocity));
    QCOMPARE(canvas.playbackIndex(), 0);
}

void TestTrajectorySimCanvas::replayStartsWithAnEmptyTrail()
{
    BedCanvas bed;
    bed.canvas.setShowMachinePath(true);
    const QVector<SimSample> samples = cutLine(100, 300, 10, 60.5);
    bed.load(onePath(samples));
    // Lies on the segment from sample 10 (x = 200) to sample 11 (x = 210), clear of the grid line
    // at 200. The first probe proves that the trail is there before the test looks for its
    // absence.
    const QPointF middle = BedCanvas::screen(205.5, 60.5);
    QCOMPARE(pixelAt(bed.image(), middle.x(), middle.y()), QColor(31, 41, 55));

    bed.canvas.startPlayback();
    bed.canvas.advancePlayback(int(samples.size()));
    QCOMPARE(bed.canvas.playState(), SimPlayState::Finished);
    bed.canvas.startPlayback();
    QCOMPARE(bed.canvas.playbackIndex(), 0);
    // The finished trail must be wiped when the replay starts, not merely be drawn over later.
    QCOMPARE(pixelAt(bed.image(), middle.x(), middle.y()), backgroundColour);

    // The trail grows segment by segment from the head.
    bed.canvas.advancePlayback(12);
    QCOMPARE(pixelAt(bed.image(), middle.x(), middle.y()), QColor(31, 41, 55));
    const QPointF ahead = BedCanvas::screen(255.5, 60.5);
    QCOMPARE(pixelAt(bed.image(), ahead.x(), ahead.y()), backgroundColour);
}

void TestTrajectorySimCanvas::colouredModeShowsTheWholePath()
{
    TrajectorySimCanvas canvas;
    TrajectorySimData data = onePath(cutLine(0, 4999, 1, 10));
    canvas.setTrajectory(data);
    canvas.startPlayback();
    // Stops far from the end of the 5000 samples, so the jump made by the change of mode is plain
    // to see.
    canvas.advancePlayback(10);
    canvas.setMapMode(int(SimMapMode::Velocity));
    QCOMPARE(canvas.playbackIndex(), 5000);
    QCOMPARE(canvas.playState(), SimPlayState::Playing); // the window pauses, not the canvas
    // Going back to the plain mode does not bring the earlier index of 10 back.
    canvas.setMapMode(int(SimMapMode::Toolpath));
    QCOMPARE(canvas.playbackIndex(), 5000);
}

void TestTrajectorySimCanvas::headMarkerFollowsPlayback()
{
    BedCanvas bed;
    const QVector<SimSample> samples = cutLine(100, 300, 10, 60.5);
    bed.load(onePath(samples));
    bed.canvas.startPlayback();
    // The head stands on the last sample played, which is the index minus 1.
    bed.canvas.advancePlayback(9); // the head on sample 8
    QPointF head = BedCanvas::screen(samples.at(8).x, 60.5);
    QCOMPARE(pixelAt(bed.image(), head.x(), head.y()), QColor(0, 224, 255));
    // With the Toolpath mode and the machine path off the trail stays empty,
    // but the head still moves.
    bed.canvas.advancePlayback(4);
    head = BedCanvas::screen(samples.at(12).x, 60.5);
    QCOMPARE(pixelAt(bed.image(), head.x(), head.y()), QColor(0, 224, 255));
    // On the segment that ends on sample 10, which the head has passed by now, and 5.5 mm before
    // that sample so that the head marker doesn't cover it.
    const QPointF behind = BedCanvas::screen(samples.at(10).x - 5.5, 60.5);
    QCOMPARE(pixelAt(bed.image(), behind.x(), behind.y()), backgroundColour);
}

void TestTrajectorySimCanvas::statistics_data()
{
    QTest::addColumn<QVector<SimSample>>("samples");
    QTest::addColumn<QVector<float>>("errors");
    QTest::addColumn<SimulationStatistics>("expected");

    SimulationStatistics powers;
    powers.totalTime = 0.004;
    powers.travelTime = 0.001;
    powers.maxCutSpeed = 20;
    powers.maxTravelSpeed = 300;
    // The first cut sample has power 0 and is left out of the minimum, which would be 0 otherwise.
    powers.minPower = 30;
    powers.maxPower = 50;
    powers.sampleCount = 4;
    QTest::newRow("powers 0, 30, 50")
        << QVector<SimSample>{cutSample(0, 0, 10, 0), cutSample(1, 0, 20, 30), cutSample(2, 0, 5, 50),
                              travelSample(3, 0, 300)}
        << QVector<float>{} << powers;

    SimulationStatistics faint;
    faint.totalTime = 0.002;
    faint.maxCutSpeed = 10;
    // A power of 0.005 counts for the maximum but is too small for the minimum, so the minimum
    // stays at 0.
    faint.minPower = 0;
    faint.maxPower = 0.005f;
    faint.sampleCount = 2;
    QTest::newRow("only 0.005")
        << QVector<SimSample>{cutSample(0, 0, 10, 0.005f), cutSample(1, 0, 10, 0.005f)}
        << QVector<float>{} << faint;

    SimSample accelerating = cutSample(0, 0, 10, 100);
    // The components 3 and 4 give an acceleration of 5. The jerk of 6 and 8 would give 10 if its
    // flag were ignored.
    accelerating.ax = 3;
    accelerating.ay = 4;
    accelerating.accelValid = true;
    accelerating.jx = 6;
    accelerating.jy = 8; // jerkValid false: not counted
    SimSample infinite = cutSample(1, 0, 10, 100);
    // An infinite value must be skipped although it is marked valid; as a maximum it would hide
    // the real 5.
    infinite.ax = qInf();
    infinite.accelValid = true;
    SimSample travelling = travelSample(2, 0, 40);
    // Far above the cut's 5, so the row fails if travel is counted. The travel sample's error of
    // 0.9 has the same purpose: the cut errors 0.01 and 0.03 give a mean of 0.02 and a maximum of
    // 0.03.
    travelling.ax = 300;
    travelling.accelValid = true;
    SimulationStatistics motion;
    motion.totalTime = 0.003;
    motion.travelTime = 0.001;
    motion.maxCutSpeed = 10;
    motion.maxTravelSpeed = 40;
    motion.maxAcceleration = 5;
    motion.minPower = 100;
    motion.maxPower = 100;
    motion.sampleCount = 3;
    motion.errorValid = true;
    motion.maxError = 0.03;
    motion.meanError = 0.02;
    QTest::newRow("accelerations and errors")
        << QVector<SimSample>{accelerating, infinite, travelling} << QVector<float>{0.01f, 0.03f, 0.9f}
        << motion;

    // Copied once motion is complete, so this row differs from the one above in nothing but the
    // errors. Two errors for three samples can't be matched up, so none are used.
    SimulationStatistics shortSeries = motion;
    shortSeries.errorValid = false;
    shortSeries.maxError = 0;
    shortSeries.meanError = 0;
    QTest::newRow("error series of another length")
        << QVector<SimSample>{accelerating, infinite, travelling} << QVector<float>{0.01f, 0.03f}
        << shortSeries;

    QTest::newRow("no samples") << QVector<SimSample>{} << QVector<float>{0.5f} << SimulationStatistics();
}

void TestTrajectorySimCanvas::statistics()
{
    QFETCH(QVector<SimSample>, samples);
    QFETCH(QVector<float>, errors);
    QFETCH(SimulationStatistics, expected);

    const SimulationStatistics s = computeSimulationStatistics(samples, errors, 0.001, 0, 0);
    QCOMPARE(s.totalTime, expected.totalTime);
    QCOMPARE(s.travelTime, expected.travelTime);
    QCOMPARE(s.maxCutSpeed, expected.maxCutSpeed);
    QCOMPARE(s.maxTravelSpeed, expected.maxTravelSpeed);
    QCOMPARE(s.maxAcceleration, expected.maxAcceleration);
    QCOMPARE(s.maxJerk, expected.maxJerk);
    QCOMPARE(s.minPower, expected.minPower);
    QCOMPARE(s.maxPower, expected.maxPower);
    QCOMPARE(s.sampleCount, expected.sampleCount);
    QCOMPARE(s.errorValid, expected.errorValid);
    // The errors are added up from floats, so they are compared with a tolerance in place of
    // QCOMPARE's tighter one.
    QVERIFY(qAbs(s.maxError - expected.maxError) < 1e-7);
    QVERIFY(qAbs(s.meanError - expected.meanError) < 1e-7);

}

void TestTrajectorySimCanvas::cachedStatisticsComeFromTheReplayTotals()
{
    // The two samples alone would give 0.002 s, a speed of 10 and a power of 50. The totals below
    // are all different, so a statistic worked out from the samples would fail.
    TrajectorySimData data = onePath({cutSample(0, 0, 10, 50), cutSample(5, 0, 10, 50)});
    data.totalTime = 12.5;
    data.cutMaxSpeed = 150;
    data.cutMaxAcceleration = 2900;
    data.cutMaxJerk = 29000;
    data.travelMaxSpeed = 400;
    data.travelTime = 3.25;
    data.minPower = 12;
    data.maxPower = 80;
    data.pathCount = 1;
    data.segmentCount = 1;
    data.stepCount = 12500; // the replay stored every 8th of 12500 steps, say
    data.hasPathError = true;
    data.maxPathError = 0.04;
    data.meanPathError = 0.01;
    TrajectorySimCanvas canvas;
    canvas.setTrajectory(data);
    QVERIFY(canvas.hasCachedStatistics());
    const SimulationStatistics s = canvas.statistics();
    QCOMPARE(s.totalTime, 12.5);
    QCOMPARE(s.maxCutSpeed, 150.0);
    QCOMPARE(s.maxAcceleration, 2900.0);
    QCOMPARE(s.maxJerk, 29000.0);
    QCOMPARE(s.maxTravelSpeed, 400.0);
    QCOMPARE(s.travelTime, 3.25);
    QCOMPARE(s.minPower, 12.0f);
    QCOMPARE(s.maxPower, 80.0f);
    QCOMPARE(s.pathCount, 1);
    QCOMPARE(s.segmentCount, 1);
    // The sample count reports the replay's steps, not the two samples stored.
    QCOMPARE(s.sampleCount, 12500);
    QVERIFY(s.errorValid);
    QCOMPARE(s.maxError, 0.04);
    QCOMPARE(s.meanError, 0.01);
}

void TestTrajectorySimCanvas::areaOutlineAndLabelColours()
{
    // At ratio 2 the work area's 1.5-pixel outline covers two whole device
    // columns around the bed's left edge (x = 30), and the text's stems
    // cover whole pixels.
    ScreenScale scale(2);
    BedCanvas bed;
    // The bed alone is the content: no paths, and "No design loaded".
    bed.canvas.fitToContent();
    bed.canvas.refresh();
    const QImage image = bed.image();
    // Device row 518, between the horizontal grid lines at 200 and 250 mm, so the row shows the
    // vertical outline without a grid line across it.
    const int y = int(2 * BedCanvas::screen(0, 229).y());
    // The outline is 3 device pixels wide around the boundary at 60, from 58.5 to 61.5: columns 59
    // and 60 are fully covered, their neighbours by half. Column 54 is well outside the bed.
    QCOMPARE(image.pixelColor(59, y), QColor(QStringLiteral("#C0C0D0")));
    QCOMPARE(image.pixelColor(60, y), QColor(QStringLiteral("#C0C0D0")));
    QCOMPARE(image.pixelColor(54, y), backgroundColour);

    // "No design loaded" in the middle of the canvas.
    QColor darkest = Qt::white;
    for (int dy = -40; dy <= 40; ++dy) {
        for (int dx = -200; dx <= 200; ++dx) {
            const QColor seen = image.pixelColor(670 + dx, 544 + dy);
            if (seen.lightness() < darkest.lightness())
                darkest = seen;
        }
    }
    QCOMPARE(darkest, QColor(QStringLiteral("#666680")));
}

void TestTrajectorySimCanvas::gridSpacing_data()
{
    // The spacing grows with the size of the content, and the major lines are five times as far
    // apart. The finer column names a place where a denser grid would have a line but this one
    // must not.
    QTest::addColumn<QRectF>("content");
    QTest::addColumn<double>("spacing"); // mm
    QTest::addColumn<double>("major");   // mm
    QTest::addColumn<double>("finer");   // a line of the next finer grid, mm

    QTest::newRow("501 x 100: 50 mm") << QRectF(0, 0, 501, 100) << 50.0 << 250.0 << 20.0;
    QTest::newRow("610 x 458: 50 mm") << QRectF(0, 0, 610, 458) << 50.0 << 250.0 << 30.0;
    QTest::newRow("300 x 200: 10 mm") << QRectF(0, 0, 300, 200) << 10.0 << 50.0 << 5.0;
    QTest::newRow("2000.5 x 100: 100 mm") << QRectF(0, 0, 2000.5, 100) << 100.0 << 500.0 << 50.0;
}

void TestTrajectorySimCanvas::gridSpacing()
{
    QFETCH(QRectF, content);
    QFETCH(double, spacing);
    QFETCH(double, major);
    QFETCH(double, finer);

    TrajectorySimCanvas canvas;
    canvas.resize(700, 500);
    canvas.setBedRect(content);
    canvas.fitToContent();
    const QImage image = canvas.grab().toImage();
    // A row between horizontal lines; a line half a pixel wide darkens one
    // of the pixel columns around it.
    const double y = canvas.mapToScreen(QPointF(0, 0.37 * spacing)).y();
    const auto shade = [&](double x) {
        const double sx = canvas.mapToScreen(QPointF(x, 0)).x();
        int darkest = 255;
        // The mapped position seldom falls on a whole pixel, so one pixel on either side is
        // checked too and the darkest red value counts.
        for (int dx = -1; dx <= 1; ++dx)
            darkest = std::min(darkest, pixelAt(image, sx + dx, y).red());
        return darkest;
    };

    const int minor = shade(spacing);
    const int majorShade = shade(major);
    // 245 is the background's red, so anything lower is a line. Major lines must be darker than
    // minor ones.
    QVERIFY2(minor < 245, (QByteArray::number(minor)).constData());
    QVERIFY2(majorShade < minor, (QByteArray::number(majorShade)).constData());
    QCOMPARE(shade(spacing * 1.5), 245);
    QCOMPARE(shade(finer), 245);
    // The corner lies in the margin, where neither the grid nor the outline reaches.
    QCOMPARE(image.pixelColor(3, 3), backgroundColour);
}

void TestTrajectorySimCanvas::legendBar_data()
{
    addScaleRows();
}

void TestTrajectorySimCanvas::legendBar()
{
    QFETCH(qreal, ratio);
    ScreenScale scale(ratio);
    // At 300 pixels high the bed is scaled to about 285 pixels wide and ends near x = 477, so
    // column 630 holds nothing but background until the legend appears.
    BedCanvas bed(QSize(670, 300));
    bed.load(onePath(cutLine(100, 300, 10, 60.5)));
    const int x = 670 - 40;

    QImage image = bed.image();
    QCOMPARE(pixelAt(image, x, 100), backgroundColour); // none in the Toolpath mode

    bed.canvas.setColourMap(2);
    bed.canvas.setMapMode(int(SimMapMode::Velocity));
    image = bed.image();
    // 220 rows, the top row the value 1. A one-pixel line on a whole
    // coordinate covers two half rows: at ratio 1 each pixel row keeps a
    // quarter of the white box under it, at ratio 2 the rows are exact.
    for (const int r : {1, 50, 110, 200, 218}) {
        // Values fall from top to bottom: row 110 of 220 is 0.5.
        QColor expected = colorMapColor(colorMapTable(2), 1.0 - r / 220.0);
        if (ratio == 1) {
            // Two half-covering lines leave 1/2 x 1/2 = 1/4 of the white box, so the colour is
            // three parts bar and one part white.
            expected = QColor((expected.red() * 3 + 254) / 4, (expected.green() * 3 + 254) / 4,
                              (expected.blue() * 3 + 254) / 4);
        }
        const QColor seen = pixelAt(image, x, 30 + r);
        QVERIFY2(closeTo(seen, expected, 6), (QByteArray::number(r) + ": " + describe(seen)).constData());
    }
    // Just past the 220 rows, but still inside the white box: the background's 245 would not pass
    // the limit of 250.
    const QColor below = pixelAt(image, x, 30 + 222);
    QVERIFY2(below.red() > 250 && below.green() > 250, (describe(below)).constData());
}

void TestTrajectorySimCanvas::statusText_data()
{
    QTest::addColumn<int>("paths");
    QTest::addColumn<int>("pointsPerPath");
    QTest::addColumn<int>("samples");
    QTest::addColumn<QRectF>("bed");
    QTest::addColumn<int>("wheel");
    QTest::addColumn<QString>("text");

    const QString times = QString(QChar(0x00D7));
    // The points are (0, 0), (20, 10) and (40, 20), hence 2 segments and a job of 40 x 20. At zoom
    // 1 no percentage is shown, and without a bed neither its size nor the job's position.
    QTest::newRow("no bed") << 1 << 3 << 3 << QRectF() << 0
                            << QStringLiteral("1 paths  |  2 segs  |  3 steps  |  Job 40.0 %1 20.0 mm").arg(times);
    // 1.15^(348 / 120) is 1.4998.
    QTest::newRow("no bed, zoomed") << 1 << 3 << 3 << QRectF() << 348
                                    << QStringLiteral("1 paths  |  2 segs  |  3 steps  |  Job 40.0 %1 20.0 "
                                                      "mm  |  150%")
                                           .arg(times);
    // 1.15^(595 / 120) is 1.9996.
    QTest::newRow("bed, zoomed") << 3 << 41 << 4500 << QRectF(0, 0, 610, 458) << 595
                                 << QStringLiteral("3 paths  |  120 segs  |  4500 steps  |  Bed 610.0 %1 "
                                                   "458.0 mm  |  Job 100.0 %1 50.0 mm at X 20.0, Y "
                                                   "30.0  |  200%")
                                        .arg(times);
}

void TestTrajectorySimCanvas::statusText()
{
    QFETCH(int, paths);
    QFETCH(int, pointsPerPath);
    QFETCH(int, samples);
    QFETCH(QRectF, bed);
    QFETCH(int, wheel);
    QFETCH(QString, text);

    // Paths side by side over 20 + (0..100) x 30 + (0..50), or 40 x 20 alone.
    TrajectorySimData data;
    for (int p = 0; p < paths; ++p) {
        QPolygonF path;
        for (int i = 0; i < pointsPerPath; ++i) {
            // Runs from 0 to 1 inclusive, so pointsPerPath must be at least 2.
            const double t = double(i) / (pointsPerPath - 1);
            // With three paths, x runs from 20 to 20 + 2 x 40 + 20 = 120 and y from 30 to 80,
            // which is the 100 x 50 job in the text.
            path << (paths == 1 ? QPointF(t * 40, t * 20) : QPointF(20 + p * 40 + t * 20, 30 + t * 50));
        }
        data.paths << path;
    }
    // Default samples are enough, as the text uses just their number.
    data.samples.resize(samples);
    TrajectorySimCanvas canvas;
    canvas.setBedRect(bed);
    canvas.setTrajectory(data);
    if (wheel != 0) {
        // The window is shown just for the rows with wheel input, which needs a window handle.
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        const QPoint at(100, 100);
        QWindowSystemInterface::handleWheelEvent(canvas.windowHandle(), at, canvas.mapToGlobal(at), QPoint(),
                                                 QPoint(0, wheel));
        QCoreApplication::processEvents();
    }
    QCOMPARE(canvas.statusText(), text);
}

void TestTrajectorySimCanvas::noDesignLoaded()
{
    BedCanvas bed;
    // Counts pixels dark enough to be text around the widget's centre at (335, 272). The limit of
    // 180 lies above the text's red of 102 and below that of the grid lines crossing the area, as
    // the count of 0 at the end requires.
    const auto darkPixels = [](const QImage &image) {
        int dark = 0;
        for (int y = 250; y < 295; ++y) {
            for (int x = 250; x < 420; ++x)
                dark += image.pixelColor(x, y).red() < 180 ? 1 : 0;
        }
        return dark;
    };
    // Bed set, no paths: the text in the middle of the widget.
    QVERIFY(darkPixels(bed.image()) > 50);

    // The path runs near the bed's lower left corner, far from the counted area, so a count of 0
    // means that the text has gone.
    bed.load(onePath(cutLine(10, 30, 10, 400)));
    QCOMPARE(darkPixels(bed.image()), 0);
}

void TestTrajectorySimCanvas::partialLaserSegments_data()
{
    addScaleRows();
}

void TestTrajectorySimCanvas::partialLaserSegments()
{
    QFETCH(qreal, ratio);
    ScreenScale scale(ratio);
    const QColor fill(15, 118, 110);

    const auto draw = [&](int from, int to) {
        // A fresh canvas per drawing, so no trail is carried over from the previous one. The
        // grabbed image outlives it.
        auto bed = std::make_unique<BedCanvas>();
        bed->canvas.setShowMachinePath(true);
        SimSample last = cutSample(356, 60.5);
        last.partialValid = true;
        // The on and off points are kept in the sample that ends the segment, as 255ths of its
        // length: 64 and 191 are about 64 and 192 mm along the 256 mm.
        last.laserOnStart = quint8(from);
        last.laserOnEnd = quint8(to);
        bed->load(onePath({cutSample(100, 60.5), last}, 1));
        return bed->image();
    };
    // 256 mm = 256 px: 255ths of the segment fall close to whole pixels.
    const auto along = [](double mm) { return BedCanvas::screen(100 + mm, 60.5); };
    const auto solidFillIn = [&](const QImage &image, double fromMm, double toMm) {
        int solid = 0;
        for (double mm = fromMm; mm < toMm; mm += 1.0) {
            const QPointF p = along(mm);
            solid += closeTo(pixelAt(image, p.x(), p.y()), fill, 2) ? 1 : 0;
        }
        return solid;
    };
    // Dashes are a bluish grey, with blue clearly above red, and gaps show the light ground. Both
    // must be found to prove a dashed line and not a solid grey or an empty one.
    const auto lighterIn = [&](const QImage &image, double fromMm, double toMm) {
        int dashGaps = 0;
        int dashes = 0;
        for (double mm = fromMm; mm < toMm; mm += 1.0) {
            const QPointF p = along(mm);
            const QColor c = pixelAt(image, p.x(), p.y());
            dashGaps += c.red() > 230 ? 1 : 0;
            dashes += c.red() < 200 && c.blue() > c.red() + 10 ? 1 : 0;
        }
        return qMakePair(dashes, dashGaps);
    };

    // Laser on for the middle half: grey dashes, solid fill, grey dashes
    // (the direction arrow sits at 0.72 of the segment).
    QImage image = draw(64, 191);
    // Every probe from 65 to 178 mm has to be filled. The stretch from 178 to 188 is skipped
    // because the arrow's tip is at 0.72 x 256 = 184, and the last stretch ends just before the
    // laser goes off.
    QCOMPARE(solidFillIn(image, 65, 178), 113);
    QCOMPARE(solidFillIn(image, 188, 191), 3);
    QCOMPARE(solidFillIn(image, 2, 60), 0);
    QCOMPARE(solidFillIn(image, 196, 252), 0);
    auto dashed = lighterIn(image, 2, 60);
    QVERIFY(dashed.first > 10 && dashed.second > 5);

    // The laser turns off before it turns on: the whole segment is scan motion.
    image = draw(191, 64);
    QCOMPARE(solidFillIn(image, 2, 252), 0);
    dashed = lighterIn(image, 2, 252);
    QVERIFY(dashed.first > 60 && dashed.second > 30);

    // Without the flag the segment is drawn whole.
    auto bed = std::make_unique<BedCanvas>();
    bed->canvas.setShowMachinePath(true);
    bed->load(onePath({cutSample(100, 60.5), cutSample(356, 60.5)}, 1));
    QCOMPARE(solidFillIn(bed->image(), 10, 178), 168);
    QCOMPARE(solidFillIn(bed->image(), 188, 246), 58);
}

void TestTrajectorySimCanvas::hiddenTravelIsNotDrawn()
{
    BedCanvas bed;
    bed.canvas.setShowMachinePath(true);
    // A cut, then a travel move along a pixel row away from the grid.
    bed.load(onePath({cutSample(90, 20), cutSample(100, 60.5), travelSample(305, 60.5),
                      travelSample(305, 200)}));
    const auto travelPixels = [&]() {
        const QImage image = bed.image();
        int marked = 0;
        for (double mm = 112; mm < 295; mm += 1.0) {
            // Skips bed positions 149 to 151, 199 to 201 and 249 to 251. Of the 183 probes 174
            // remain, starting past the end of the cut at 100 and stopping before the turn at 305.
            if (std::fmod(mm + 1.0, 50.0) < 3.0)
                continue; // the grid's columns
            const QPointF p = BedCanvas::screen(mm, 60.5);
            marked += pixelAt(image, p.x(), p.y()) != backgroundColour ? 1 : 0;
        }
        return marked;
    };
    // Well below the number of probes, which leaves room for gaps in the travel line. The later
    // count has to be exactly 0.
    QVERIFY(travelPixels() > 50);
    bed.canvas.setShowTravel(false);
    QCOMPARE(travelPixels(), 0);
}

void TestTrajectorySimCanvas::startMarkerSitsOnTheFirstCuttingSample_data()
{
    addScaleRows();
}

void TestTrajectorySimCanvas::startMarkerSitsOnTheFirstCuttingSample()
{
    QFETCH(qreal, ratio);
    ScreenScale scale(ratio);
    BedCanvas bed;
    // Two paths; each gives its first run of laser samples.
    TrajectorySimData data = onePath({travelSample(10, 10), travelSample(50, 20), cutSample(100, 50),
                                      cutSample(300, 50), travelSample(400, 300), cutSample(400, 400),
                                      cutSample(500, 400), travelSample(600, 450), cutSample(600, 300)});
    data.paths << QPolygonF(QVector<QPointF>{QPointF(400, 400), QPointF(500, 400)});
    data.pathKinds << 0;
    data.pathStartSamples << 4;
    bed.load(std::move(data));
    QCOMPARE(bed.canvas.mapToScreen(QPointF(100, 50)), QPointF(130, 80));
    const QImage image = bed.image();
    QCOMPARE(pixelAt(image, 130, 80), QColor(0xEC, 0xFD, 0xF3));
    // The end marker ends the last path's run, not its samples.
    QCOMPARE(pixelAt(image, 530, 430), QColor(0xFE, 0xF3, 0xF2));
    // The arrow points along the first run, its tip 0.72 of the way to the
    // run's second sample.
    const QColor arrow = pixelAt(image, 130 + 0.72 * 200 - 4, 80);
    QVERIFY2(closeTo(arrow, QColor(0x06, 0x76, 0x47), 2), (describe(arrow)).constData());
}

// The class has Q_OBJECT and is declared in a .cpp file, so the moc output must be included below
// it in this same file.
INKVANE_TEST_MAIN(TestTrajectorySimCanvas)
#include "tst_trajectorysimcanvas.moc"
