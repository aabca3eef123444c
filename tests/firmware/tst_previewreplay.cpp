/*
 * Checks how a laser job becomes the data a preview draws: blocks turn into passes with rows and
 * outlines, and a firmware replay turns into a timeline of timed entries. The early tests feed
 * small handmade jobs and results whose expected values can be worked out by hand. The later ones
 * build jobs from items or an imported drawing, send them through the job text and its parser, and
 * compare previewReplay with a direct replay of the same job. The last one also drives the native
 * contour streamer by itself, to show where and why it gives up.
 */
#include "common/TestMain.h"

#include "ReplayTestSupport.h"

#include "common/JobItemSupport.h"

#include "document/HV_QGraphicsScene.h"
#include "engrave/ImageEngraveMode.h"
#include "firmware/BufferSink.h"
#include "firmware/FirmwareJob.h"
#include "firmware/FirmwareReplay.h"
#include "firmware/NativeOutlineReplay.h"
#include "firmware/NativeQueue.h"
#include "firmware/OutlineBlock.h"
#include "firmware/PreviewReplay.h"
#include "firmware/ReplayHead.h"
#include "firmware/ReplayResult.h"
#include "firmware/StepGrid.h"
#include "firmware/native/NativeContourStreamer.h"
#include "firmware/native/NativeStreamConfig.h"
#include "io/FileController.h"
#include "job/JobItem.h"
#include "job/Performer.h"
#include "job/Preferences.h"
#include "machine/AdvanceConfigProperties.h"
#include "machine/MachineProfileFiles.h"
#include "view/HV_QGraphicsView.h"

#include <QFile>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <cmath>

using FirmwareReplay::MarkedPath;
using FirmwareReplay::Pass;
using FirmwareReplay::PreviewResult;
using FirmwareReplay::Result;
using FirmwareReplay::Sample;
using FirmwareReplay::Internal::previewTimeline;
using ReplayTest::FillRow;

namespace {

QPolygonF polyline(std::initializer_list<QPointF> points) { return QPolygonF(QVector<QPointF>(points)); }

// Times are seconds on the job's clock. The speed is the mean over the pass, so end must be later
// than start even for a pass of no length; the powered cut below covers 5 in 1 s and gets speed 5.
Pass pass(bool travel, int mark, double start, double end, QPointF from, QPointF to, double length,
          double power = 0.0)
{
    Pass p;
    p.isTravel = travel;
    p.markIndex = mark;
    p.startTime = start;
    p.endTime = end;
    p.startX = from.x();
    p.startY = from.y();
    p.endX = to.x();
    p.endY = to.y();
    p.length = length;
    p.maxSpeed = length / (end - start);
    p.maxPower = power;
    return p;
}

// The two points are placeholders: the tests read only the kind and the indices through a pass's
// markIndex, and take geometry from the pass itself.
MarkedPath markedPath(quint8 kind, int block, int item)
{
    MarkedPath path;
    path.points = {QPointF(0, 0), QPointF(1, 0)};
    path.kind = kind;
    path.blockIndex = block;
    path.itemIndex = item;
    return path;
}

// Travel, a powered cut, a standstill, a travel of no length, an unpowered
// cut, a fill line, and travel at the end: blocks 0 and 1 of three.
Result handMadeReplay()
{
    Result result;
    result.markedPaths = {markedPath(FirmwareReplay::Internal::Segment::Cut, 0, 0),
                          markedPath(FirmwareReplay::Internal::Segment::Cut, 1, 0),
                          markedPath(FirmwareReplay::Internal::Segment::FillLine, 1, 3)};
    // The standstill is not a pass but the gap between 2.0 and 2.2. The fill line's length of 3.1
    // differs on purpose from the 3 between its ends, so a test can tell which of the two is
    // counted.
    result.passes = {pass(true, -1, 0.0, 1.0, {0, 0}, {10, 0}, 10),
                     pass(false, 0, 1.0, 2.0, {10, 0}, {15, 0}, 5, 50),
                     pass(true, -1, 2.2, 3.2, {15, 0}, {15, 0}, 0),
                     pass(false, 1, 3.2, 4.0, {15, 0}, {15, 4}, 4, 0),
                     pass(false, 2, 4.0, 4.5, {0, 5}, {3, 5}, 3.1, 20),
                     pass(true, -1, 4.5, 5.0, {3, 5}, {1.234567, 2.345678}, 2)};
    // These points leave out the pass's own start, and the times count from the start of the pass,
    // not of the job. The timeline has to put (10, 0) at time 0 in front of them.
    result.passes[1].points = {QPointF(11, 0), QPointF(12, 0), QPointF(15, 0)};
    result.passes[1].times = {0.3f, 0.6f, 1.0f};
    result.totalTime = 5.0;
    result.notes = QStringList{QStringLiteral("a note")};
    return result;
}

InfillSettings engraving(double speed = 400)
{
    return ReplayTest::infillSettings(speed, 300, 40, 2, 0.3, true);
}

JobItem rectangleItem(const QRectF &rect, int layer, bool fill, bool cut)
{
    QPainterPath path;
    path.addRect(rect);
    InfillSettings infill = engraving();
    // 127 lines an inch is 25.4 / 127 = 0.2 mm between lines, so a square of 10 mm gets about 50
    // fill lines.
    infill.scanlinesPerInch = 127;
    return TestSupport::jobShape(path, layer, fill, cut, infill, ReplayTest::outlineSettings(20, 300, 10, 60));
}

JobItem circleItem(const QPointF &centre, double radius, int layer)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    // The item is not filled, so default engraving settings are enough here; only the outline
    // settings matter.
    return TestSupport::jobShape(path, layer, false, true, InfillSettings(),
                                 ReplayTest::outlineSettings(30, 300, 10, 60));
}

// Stripes four pixels wide, shifted a pixel a row.
JobItem imageItem(const QRectF &rect, int layer)
{
    // Row 0 is black for x 0 to 3 and white for x 4 to 7, and row 1 starts with white, so every
    // row is the inverse of the one above. Each row therefore has several separate burnt spans.
    QImage image(40, 10, QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.scanLine(y)[x] = ((x / 4 + y) % 2) ? 255 : 0;
    }
    InfillSettings infill = engraving(300);
    // 254 lines an inch is a pitch of 0.1 mm.
    infill.scanlinesPerInch = 254;
    return TestSupport::jobPicture(image, rect, layer, EngravePassThrough, infill);
}

struct BuiltJob
{
    FirmwareJob::Job job;
    QList<int> layers;
};

// Goes through the job text and the parser rather than handing structures over directly, so the
// replay sees what the text really holds. The layers come from the same performer after the build,
// one for each block, which designEndToEnd checks.
BuiltJob builtJob(const QList<JobItem> &items)
{
    // The order is set here and not loaded from the preferences, so these jobs do not change with
    // the settings stored on the machine running the tests.
    Preferences::JobOrder order;
    order.engraveFirst = true;
    Performer performer(nullptr, items, order);
    const QString text = performer.buildJobText([] { return false; });
    BuiltJob built;
    built.job = FirmwareJob::parse(text);
    built.layers = performer.passLayers();
    return built;
}

// An SVG drawing imported onto a fresh document through the import commands,
// with their default layers and placement, then built into a job.
BuiltJob importedJob(const QByteArray &svg)
{
    // Every failure below returns this default job instead of reporting an error: no temporary
    // folder, a short write, a timeout, or a finished count other than 1. A caller has to check
    // that the job holds something, as namePlateFrameFallsBack does with its list of cuts.
    BuiltJob built;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("drawing.svg"));
    QFile file(path);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(svg) != svg.size())
        return built;
    // Closing flushes the buffered bytes; without it the import could read an incomplete file
    // although write() reported the full size.
    file.close();
    HV_QGraphicsScene scene;
    HV_QGraphicsView view;
    view.setDocumentScene(&scene);
    FileController controller(&view, &view);
    controller.setImportPreviewEnabled(false);
    controller.setImportSummaryDialogsEnabled(false);
    // The spy has to be connected before the import starts. wait() counts only signals that arrive
    // while it is waiting, so this relies on the import finishing from the event loop and not
    // inside importFilePaths().
    QSignalSpy finished(&controller, &FileController::importBatchFinished);
    controller.importFilePaths({path});
    if (!finished.wait(60000) || finished.first().first().toInt() != 1)
        return built;
    // Unlike builtJob, this uses the stored job order, as the drawing is meant to take the path of
    // a real document.
    Performer performer(nullptr, takeJobSnapshot(scene), Preferences::load().jobOrder());
    built.job = FirmwareJob::parse(performer.buildJobText([] { return false; }));
    built.layers = performer.passLayers();
    return built;
}

// What the head's own stream of a contour ends with: the points given one by
// one after the travel to its start, as the head gives them.
struct ContourStream
{
    // Starts as Running so that the loop over the points can begin; any other status ends it.
    InkvaneNativePath::NativeStreamStatus status = InkvaneNativePath::NativeStreamStatus::Running;
    std::string errorMessage;
    FirmwareMirror::NativePlanning::NativePlanStatus lastPlan;
    bool fallbackAvailable = false;
    QPointF fallbackStart;
    quint64 fallbackStartIndex = 0;
};

// Feeds one contour to a streamer outside replayNativeOutline, so that a test can read the
// planner's own status, which the replay reduces to a note. The contour must have at least one
// point, because its first point is used unchecked.
ContourStream streamContour(const FirmwareReplay::Internal::OutlineBlock &block, const QPolygonF &contour,
                            const FirmwareReplay::Machine &machine)
{
    using namespace FirmwareReplay::Internal;
    BufferSink sink;
    Head head(machine);
    // The travel comes first because the queue takes its start position from head.x and head.y.
    // Built earlier, it would begin at the old position instead of the contour's start.
    head.moveTo(contour.first().x(), contour.first().y(), block.travelSpeed, block.machine, true, sink);
    NativeQueue queue(sink, block.maxPower, block.minPower, head.x, head.y);
    // The streamer calls back into the queue through the raw pointer given here, so the queue is
    // declared first and outlives it.
    InkvaneNativePath::NativeContourStreamer streamer(streamConfig(block, head, queue), &NativeQueue::onStepCommand,
                                                      &queue);
    ContourStream stream;
    streamer.start({contour.first().x(), contour.first().y()});
    // Point 0 went in with start(), so the loop begins at 1. It stops at the first status that is
    // not Running, and finish() is then skipped, which leaves the failure details as they were
    // when the stream gave up.
    for (int i = 1; i < contour.size() && stream.status == InkvaneNativePath::NativeStreamStatus::Running; ++i)
        stream.status = streamer.addPoint({contour.at(i).x(), contour.at(i).y()});
    if (stream.status == InkvaneNativePath::NativeStreamStatus::Running)
        stream.status = streamer.finish();
    stream.errorMessage = streamer.errorMessage();
    stream.lastPlan = streamer.lastPlanStatus();
    stream.fallbackAvailable = streamer.fallbackAvailable();
    stream.fallbackStart = QPointF(streamer.fallbackStart().x, streamer.fallbackStart().y);
    stream.fallbackStartIndex = streamer.fallbackStartIndex();
    return stream;
}

// Time up to the end of the last pass. It can be less than totalTime, which is why timesAddUp
// compares it with the last pass's end and not with the total.
double timelineWork(const JobTimeline &timeline)
{
    return timeline.travelTime + timeline.engraveTime + timeline.cutTime;
}

} // namespace

// Qt Test runs the private slots in the order declared here. There is no shared fixture: each test
// builds its own job and machine, so any of them can be run alone.
class TestPreviewReplay : public QObject
{
    Q_OBJECT

private slots:
    void passesOfBlocks();
    void imageAndFillSpans();
    void metatypes();
    void timelineOfPasses();
    void timelinePointsFromSamples();
    void previewModeTakesPassPoints();
    void cancelledReplayHasNoTimeline();
    void designEndToEnd();
    void timesAddUp_data();
    void timesAddUp();
    void namePlateFrameFallsBack();
};

void TestPreviewReplay::passesOfBlocks()
{
    const FirmwareJob::Job job = ReplayTest::parsedJob(
        {ReplayTest::cutBlockText({polyline({{1, 2}, {3, 4}, {5, 2}}), polyline({{8, 8}, {9, 9}})},
                                  ReplayTest::outlineSettings(25, 200, 5, 45)),
         ReplayTest::fillBlockText(QRectF(10, 10, 20, 5), engraving(), {FillRow{0, 0, 20, {}}}),
         ReplayTest::imageBlockText(QRectF(0, 0, 1, 1), engraving(350), {{0, 255}})});
    QCOMPARE(job.blocks.size(), 3);
    // Two layers for three blocks: the block without a layer gets -1 instead of being dropped or
    // read past the end of the list.
    const QList<JobPass> passes = FirmwareReplay::previewPasses(job, {4, 7});
    QCOMPARE(passes.size(), 3);
    QCOMPARE(passes.at(0).layer, 4);
    QCOMPARE(passes.at(1).layer, 7);
    QCOMPARE(passes.at(2).layer, -1);

    const JobPass &cut = passes.at(0);
    // Pass kinds are 0 for a fill, 1 for an image and 2 for a cut. They are not the kinds of
    // timeline entries, where 0 is travel and 1 is any engraving.
    QCOMPARE(cut.kind, 2);
    QCOMPARE(cut.speed, 25.0);
    QCOMPARE(cut.travelSpeed, 200.0);
    // The block has the powers 5 and 45, and the pass carries the higher one.
    QCOMPARE(cut.power, 45.0);
    QCOMPARE(cut.direction, 0);
    QVERIFY(!cut.overscan);
    QCOMPARE(cut.reverseOffset, 0.0);
    QVERIFY(cut.rows.isEmpty());
    // Both polylines stay separate outlines, in the order of the block, and the open line of two
    // points is kept as it is.
    QCOMPARE(cut.outlines.size(), 2);
    QCOMPARE(cut.outlines.at(0), job.blocks.at(0).contours.at(0));
    QCOMPARE(cut.outlines.at(1).size(), 2);

    const JobPass &fill = passes.at(1);
    QCOMPARE(fill.kind, 0);
    QCOMPARE(fill.speed, 400.0);
    QCOMPARE(fill.power, 40.0);
    QCOMPARE(fill.direction, 2);
    QVERIFY(fill.overscan);
    QCOMPARE(fill.reverseOffset, 0.3);
    QVERIFY(fill.outlines.isEmpty());
    QCOMPARE(fill.rows.size(), 1);
    QCOMPARE(passes.at(2).kind, 1);
}

void TestPreviewReplay::imageAndFillSpans()
{
    // Four pixels 0.1 mm wide from x = 10: the first three burn.
    const FirmwareJob::Job job = ReplayTest::parsedJob(
        {ReplayTest::imageBlockText(QRectF(10, 20, 0.4, 0.2), engraving(), {{0, 0, 0, 255}, {255, 255, 255, 255}}),
         ReplayTest::fillBlockText(QRectF(5, 6, 20, 2), engraving(),
                                   {FillRow{1.5, 2, 12, {QPointF(9, 7), QPointF(11, 15)}}})});
    const QList<JobPass> passes = FirmwareReplay::previewPasses(job, {});
    const JobPass &image = passes.at(0);
    QCOMPARE(image.rows.size(), 2);
    // A row's range covers the whole picture, 10 to 10.4, while its spans cover only what burns:
    // three black pixels of 0.1 mm give the pair 10 and 10.3. Spans are a flat list of from and to
    // values, so its size is twice the number of spans.
    const JobPass::Row &burnt = image.rows.at(0);
    QCOMPARE(burnt.y, 20.0);
    QVERIFY(std::fabs(burnt.xFrom - 10.0) < 1e-12);
    QVERIFY(std::fabs(burnt.xTo - 10.4) < 1e-12);
    QCOMPARE(burnt.spans.size(), 2);
    QVERIFY(std::fabs(burnt.spans.at(0) - 10.0) < 1e-12);
    QVERIFY(std::fabs(burnt.spans.at(1) - 10.3) < 1e-12);
    // Rows lie 0.2 / 2 = 0.1 mm apart, counted from the top edge. The white row stays in the list
    // with no spans, so row indices still match the picture's rows.
    QVERIFY(std::fabs(image.rows.at(1).y - 20.1) < 1e-12);
    QVERIFY(image.rows.at(1).spans.isEmpty());

    // The row's height and range are offsets from the box at (5, 6): 6 + 1.5 = 7.5, 5 + 2 = 7 and
    // 5 + 12 = 17. The spans are positions already and are not shifted, and the one given
    // backwards as 9 to 7 comes out as 7 to 9.
    const JobPass::Row &fill = passes.at(1).rows.first();
    QCOMPARE(fill.y, 7.5);
    QCOMPARE(fill.xFrom, 7.0);
    QCOMPARE(fill.xTo, 17.0);
    QCOMPARE(fill.spans, (QList<double>{7, 9, 11, 15}));
}

void TestPreviewReplay::metatypes()
{
    // Qt looks up argument types by these exact names when a signal is queued between threads, so
    // the strings have to match the way the types are written in signals.
    qRegisterMetaType<JobPass>("JobPass");
    qRegisterMetaType<QList<JobPass>>("QList<JobPass>");
    qRegisterMetaType<JobTimeline>("JobTimeline");
    QVERIFY(QMetaType::type("JobPass") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("QList<JobPass>") != QMetaType::UnknownType);
    JobTimeline timeline;
    timeline.totalTime = 12.5;
    timeline.entries.append(JobTimeline::Entry());
    // A round trip through QVariant copies the timeline, entries included.
    const JobTimeline back = QVariant::fromValue(timeline).value<JobTimeline>();
    QCOMPARE(back.totalTime, 12.5);
    QCOMPARE(back.entries.size(), 1);
    // A default timeline has no entries and all totals 0.
    const JobTimeline empty;
    QVERIFY(empty.entries.isEmpty() && empty.totalTime == 0.0 && empty.openFillContours == 0);
}

void TestPreviewReplay::timelineOfPasses()
{
    const JobTimeline timeline = previewTimeline(handMadeReplay(), 3, true);
    QVERIFY(timeline.limitsFromConfig);
    QCOMPARE(timeline.notes, QStringList{QStringLiteral("a note")});
    QCOMPARE(timeline.totalTime, 5.0);
    // The travel of no length is left out; its second still counts.
    QCOMPARE(timeline.entries.size(), 5);
    // The gap from 2.0 to 2.2 counts as travel: 1.0 + 0.2 + 1.0 + 0.5 = 2.7. With 1.8 of cutting
    // and 0.5 of engraving this makes the full 5.0, so no time is lost between passes.
    QVERIFY(std::fabs(timeline.travelTime - (1.0 + 0.2 + 1.0 + 0.5)) < 1e-12);
    QVERIFY(std::fabs(timeline.cutTime - 1.8) < 1e-12);
    QCOMPARE(timeline.cutLength, 5.0); // the unpowered cut is time, not length
    QCOMPARE(timeline.engraveTime, 0.5);
    QCOMPARE(timeline.engraveLength, 3.0); // start to end, not the path
    QCOMPARE(timeline.travelLength, 12.0);
    QCOMPARE(timeline.passTimes.size(), 3);
    // Travel and standstill count for the block they lead to. Block 0 gets 1.0 + 1.0; block 1 gets
    // 0.2 + 1.0 + 0.8 + 0.5, and also the last 0.5, since no marked pass follows it. Block 2 has
    // no passes and still keeps a place with 0.
    QVERIFY(std::fabs(timeline.passTimes.at(0) - 2.0) < 1e-12);
    QVERIFY(std::fabs(timeline.passTimes.at(1) - 3.0) < 1e-12);
    QCOMPARE(timeline.passTimes.at(2), 0.0);
    // The end position is rounded to the machine's step grid and is not the raw end of the last
    // pass.
    QCOMPARE(timeline.endX, FirmwareMotion::onStepGrid(1.234567));
    QCOMPARE(timeline.endY, FirmwareMotion::onStepGrid(2.345678));

    const JobTimeline::Entry &travel = timeline.entries.at(0);
    QCOMPARE(travel.kind, 0);
    QCOMPARE(travel.blockIndex, 0); // the block the travel leads to
    QCOMPARE(travel.itemIndex, -1);
    QCOMPARE(travel.points, (QVector<QPointF>{QPointF(0, 0), QPointF(10, 0)}));
    QCOMPARE(travel.times, (QVector<double>{0.0, 1.0}));

    const JobTimeline::Entry &cut = timeline.entries.at(1);
    QCOMPARE(cut.kind, 2);
    QCOMPARE(cut.blockIndex, 0);
    QCOMPARE(cut.itemIndex, 0);
    QCOMPARE(cut.maxPower, 50.0);
    QCOMPARE(cut.speed, cut.maxSpeed);
    QVERIFY(!cut.isLine);
    // The pass's start is put in front of its three stored points, giving four points and four
    // times, the first at 0.
    QCOMPARE(cut.points, (QVector<QPointF>{QPointF(10, 0), QPointF(11, 0), QPointF(12, 0), QPointF(15, 0)}));
    QCOMPARE(cut.times.size(), 4);
    // The stored times are floats, and 0.3f is not exactly 0.3 as a double, hence the tolerance.
    QVERIFY(std::fabs(cut.times.at(1) - 0.3) < 1e-7 && std::fabs(cut.times.at(2) - 0.6) < 1e-7);
    QCOMPARE(cut.times.last(), 1.0);

    // Index 3 and not 4, because the travel of no length made no entry: travel, cut, unpowered
    // cut, fill line, travel.
    const JobTimeline::Entry &line = timeline.entries.at(3);
    QCOMPARE(line.kind, 1);
    QVERIFY(line.isLine);
    QCOMPARE(line.blockIndex, 1);
    QCOMPARE(line.itemIndex, 3);
    QCOMPARE(line.length, 3.0);
    // Nothing marked follows the last travel: it belongs to the block before.
    QCOMPARE(timeline.entries.at(4).blockIndex, 1);
}

void TestPreviewReplay::timelinePointsFromSamples()
{
    Result result;
    // With a stride of 2, sample i belongs to tick 2 * (i + 1), so the first one is at 2 ms with x
    // = 0.2. The passes have no points of their own here, so the timeline has to fill them in from
    // the samples.
    result.stride = 2;
    result.passes = {pass(true, -1, 0.0, 0.01, {0, 0}, {1, 0}, 1), pass(true, -1, 0.01, 0.02, {1, 0}, {2, 0}, 1)};
    result.passes[1].startTime = 0.01;
    for (int i = 0; i < 10; ++i) {
        Sample sample;
        sample.x = float(0.2 * (i + 1));
        result.samples.append(sample);
    }
    result.totalTime = 0.02;
    const JobTimeline timeline = previewTimeline(result, 0, false);
    QCOMPARE(timeline.entries.size(), 2);
    // Samples strictly inside each pass: ticks 2, 4, 6, 8 and 12 to 18.
    const JobTimeline::Entry &first = timeline.entries.at(0);
    // Four inner samples plus the two ends of the pass. The sample at tick 10 lies on the border
    // between the passes and goes into neither, otherwise a point would appear twice.
    QCOMPARE(first.points.size(), 6);
    QCOMPARE(first.times.size(), 6);
    QVERIFY(std::fabs(first.times.at(1) - 0.002) < 1e-12);
    QVERIFY(std::fabs(first.times.at(4) - 0.008) < 1e-12);
    QVERIFY(std::fabs(first.points.at(4).x() - 0.8) < 1e-6);
    QCOMPARE(first.times.last(), 0.01);
    const JobTimeline::Entry &second = timeline.entries.at(1);
    QCOMPARE(second.points.size(), 6);
    // Times start again at 0 for each entry: tick 12 is 12 ms - 10 ms = 2 ms into the second pass,
    // where x is 1.2.
    QVERIFY(std::fabs(second.times.at(1) - 0.002) < 1e-12);
    QVERIFY(std::fabs(second.points.at(1).x() - 1.2) < 1e-6);
    QCOMPARE(second.points.last(), QPointF(2, 0));
    // The number of blocks passed in sets the size of passTimes, so with 0 the times of both
    // passes are simply not attributed.
    QCOMPARE(timeline.passTimes.size(), 0);
}

void TestPreviewReplay::previewModeTakesPassPoints()
{
    const FirmwareJob::Job job =
        ReplayTest::parsedJob({ReplayTest::cutBlockText({polyline({{10, 10}, {60, 10}, {60, 40}, {10, 40}, {10, 10}})},
                                                        ReplayTest::outlineSettings(50, 300, 10, 60))},
                              true, true);
    const FirmwareReplay::Machine machine;
    // The last argument selects the preview mode: true takes the points stored with the passes,
    // false takes the samples of a full replay. Everything else is equal, so differences come from
    // the mode alone.
    const PreviewResult coarse =
        FirmwareReplay::previewReplay(job, {2}, machine, FirmwareReplay::LegacyFirmware, nullptr, true);
    const PreviewResult fine =
        FirmwareReplay::previewReplay(job, {2}, machine, FirmwareReplay::LegacyFirmware, nullptr, false);
    QVERIFY(coarse.error.isEmpty() && fine.error.isEmpty());

    // The powered cut (a few unpowered milliseconds come first).
    const auto cutEntry = [](const JobTimeline &timeline) {
        // With no cut in the timeline this returns an empty entry, which the check for more than
        // 10 points then rejects.
        JobTimeline::Entry longest;
        for (const JobTimeline::Entry &entry : timeline.entries) {
            if (entry.kind == 2 && entry.duration > longest.duration)
                longest = entry;
        }
        return longest;
    };
    const JobTimeline::Entry c = cutEntry(coarse.timeline);
    const JobTimeline::Entry f = cutEntry(fine.timeline);
    QVERIFY(c.points.size() > 10);
    QCOMPARE(c.points.size(), c.times.size());
    QCOMPARE(f.points.size(), f.times.size());
    // Stored samples lie on the 1 ms clock; the pass points between ticks
    // are spread at least 2.5 ms over two.
    for (int i = 1; i + 1 < f.times.size(); ++i) {
        // Entry times are relative, so the entry's start is added before looking for whole
        // milliseconds. The first and last points are skipped because they are the ends of the
        // pass, which may fall between ticks.
        const double tick = (f.startTime + f.times.at(i)) / 0.001;
        QVERIFY2(std::fabs(tick - std::round(tick)) < 1e-6, qPrintable(QString::number(tick)));
    }
    QVERIFY(f.points.size() > c.points.size());
    for (int i = 2; i + 1 < c.times.size(); ++i)
        QVERIFY(c.times.at(i) - c.times.at(i - 2) > 0.0025 - 1e-7);
    // Coarse travel: one segment a move, so the same cut at other times.
    QVERIFY(coarse.totalTime > 0 && fine.totalTime > 0);
    // Only whole milliseconds count. The small addition guards against rounding: a quotient of
    // 2999.9999999999 would otherwise be cut to 2999.
    QCOMPARE(coarse.tickCount, quint64(std::trunc(coarse.totalTime / 0.001 + 1e-9)));
    // The preview mode reports no cut acceleration, so 0 here means not measured and not a smooth
    // cut.
    QCOMPARE(coarse.maxCutAccel, 0.0);
    QVERIFY(fine.maxCutAccel > 0.0);
    QVERIFY(std::fabs(coarse.timeline.cutLength - fine.timeline.cutLength) < 0.01);
    // The rectangle is 50 by 30, a perimeter of 160; the margin leaves room for rounded corners
    // and the short unpowered start.
    QVERIFY(std::fabs(coarse.timeline.cutLength - 160.0) < 0.5);
}

void TestPreviewReplay::cancelledReplayHasNoTimeline()
{
    const FirmwareJob::Job job = ReplayTest::parsedJob(
        {ReplayTest::cutBlockText({polyline({{10, 10}, {60, 10}})}, ReplayTest::outlineSettings(50, 300, 10, 60))});
    FirmwareReplay::Progress progress;
    // Cancelled before it begins, so the outcome does not depend on timing. The passes come from
    // the job alone and are still filled in; a cancel leaves the timeline empty and is reported by
    // its flag, not as an error.
    progress.cancel = true;
    const PreviewResult preview =
        FirmwareReplay::previewReplay(job, {0}, FirmwareReplay::Machine(), FirmwareReplay::FinalFirmware, &progress, true);
    QVERIFY(preview.cancelled);
    QCOMPARE(preview.passes.size(), 1);
    QVERIFY(preview.timeline.entries.isEmpty());
    QVERIFY(preview.timeline.passTimes.isEmpty());
    QVERIFY(preview.replayNotes.isEmpty());
    QVERIFY(preview.error.isEmpty());
}

void TestPreviewReplay::designEndToEnd()
{
    const QRectF square(20, 30, 10, 10);
    const BuiltJob built = builtJob({rectangleItem(square, 3, true, true), circleItem(QPointF(80, 60), 12, 5),
                                     imageItem(QRectF(120, 20, 8, 2), 1)});
    QVERIFY(built.job.error.isEmpty());
    QCOMPARE(built.layers.size(), built.job.blocks.size());
    FirmwareReplay::Machine machine;
    machine.bedWidth = 600;
    machine.bedHeight = 400;
    for (const FirmwareReplay::Firmware firmware : {FirmwareReplay::LegacyFirmware, FirmwareReplay::FinalFirmware}) {
        const PreviewResult preview =
            FirmwareReplay::previewReplay(built.job, built.layers, machine, firmware, nullptr, true);
        QVERIFY(preview.error.isEmpty());
        QCOMPARE(preview.passes.size(), built.job.blocks.size());
        for (int i = 0; i < preview.passes.size(); ++i)
            QCOMPARE(preview.passes.at(i).layer, built.layers.at(i));
        const JobTimeline &timeline = preview.timeline;
        // The square's and the circle's outlines, each cut once.
        const double expectedCut = 40.0 + 2 * M_PI * 12;
        QVERIFY2(std::fabs(timeline.cutLength - expectedCut) < 1.0, qPrintable(QString::number(timeline.cutLength)));
        QVERIFY(timeline.engraveTime > 0.0);
        QVERIFY(timeline.engraveLength > 0.0);
        // The job ends back at the origin.
        QCOMPARE(timeline.endX, 0.0);
        QCOMPARE(timeline.endY, 0.0);
        // Both firmwares plan these outlines themselves.
        QVERIFY2(timeline.notes.isEmpty(), qPrintable(timeline.notes.join('\n')));
        for (const JobTimeline::Entry &entry : timeline.entries) {
            // This holds for travel too, including the last move back to the origin, so an entry's
            // block index can be used on the passes without a further check.
            QVERIFY(entry.blockIndex >= 0 && entry.blockIndex < preview.passes.size());
            if (entry.kind == 2)
                QCOMPARE(preview.passes.at(entry.blockIndex).kind, 2);
            // Entry kind 1 covers fills and images alike, so the pass may be of kind 0 or 1 but
            // not a cut.
            if (entry.kind == 1)
                QVERIFY(preview.passes.at(entry.blockIndex).kind != 2);
        }
    }

    // The simulation of the same job follows its outlines closely.
    for (const FirmwareReplay::Firmware firmware : {FirmwareReplay::LegacyFirmware, FirmwareReplay::FinalFirmware}) {
        const Result simulated = FirmwareReplay::replay(built.job, machine, firmware, nullptr, 2000000, true, false);
        QCOMPARE(simulated.contourError.size(), simulated.samples.size());
        QVector<float> cutErrors;
        for (int i = 0; i < simulated.samples.size(); ++i) {
            const Sample &sample = simulated.samples.at(i);
            // Cut samples without power are left out, since they mark nothing and would distort
            // the error figures.
            if (sample.kind == FirmwareReplay::Internal::Segment::Cut && sample.power > 0.0f)
                cutErrors.append(simulated.contourError.at(i));
        }
        // Also guards the indexing below, which needs at least one value.
        QVERIFY(cutErrors.size() > 1000);
        std::sort(cutErrors.begin(), cutErrors.end());
        // After sorting, the middle value is the median and the last one the maximum. The median
        // has the tight bound for the bulk of the path, while the maximum allows a few samples to
        // stray further.
        QVERIFY2(cutErrors.at(cutErrors.size() / 2) < 0.05f,
                 qPrintable(QString::number(cutErrors.at(cutErrors.size() / 2))));
        QVERIFY2(cutErrors.last() < 0.5f, qPrintable(QString::number(cutErrors.last())));
    }
}

void TestPreviewReplay::timesAddUp_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("previewMode");
    // Four seeds in two modes give eight rows, each named after its seed so that a failing job can
    // be built again.
    for (quint32 seed = 1; seed <= 4; ++seed) {
        QTest::addRow("seed %u, preview mode", seed) << seed << true;
        QTest::addRow("seed %u, samples", seed) << seed << false;
    }
}

void TestPreviewReplay::timesAddUp()
{
    QFETCH(quint32, seed);
    QFETCH(bool, previewMode);
    QRandomGenerator random(seed);
    QList<JobItem> items;
    // Two to six items, each a filled rectangle with or without a cut, a circle or a small
    // picture, spread over layers 0 to 3. They may overlap or share a layer.
    const int count = 2 + random.bounded(5);
    for (int i = 0; i < count; ++i) {
        const QRectF rect(random.bounded(200.0), random.bounded(150.0), 2 + random.bounded(20.0),
                          2 + random.bounded(12.0));
        switch (random.bounded(3)) {
        case 0:
            items.append(rectangleItem(rect, random.bounded(4), true, random.bounded(2) == 0));
            break;
        case 1:
            items.append(circleItem(rect.center(), rect.height() / 2, random.bounded(4)));
            break;
        default:
            items.append(imageItem(QRectF(rect.topLeft(), QSizeF(4, 1)), random.bounded(4)));
        }
    }
    const BuiltJob built = builtJob(items);
    QVERIFY(built.job.error.isEmpty());
    const FirmwareReplay::Machine machine;
    // Odd and even seeds select different firmwares, so each firmware is run in both modes.
    const auto firmware = FirmwareReplay::Firmware(seed % 2);
    const PreviewResult preview =
        FirmwareReplay::previewReplay(built.job, built.layers, machine, firmware, nullptr, previewMode);
    // Replays the same job in the same mode without the preview layer, which gives the timeline
    // something independent of its own sums to agree with.
    const Result replayed = FirmwareReplay::replay(built.job, machine, firmware, nullptr, 2000000, false, previewMode);
    QVERIFY(!replayed.passes.isEmpty());
    const JobTimeline &timeline = preview.timeline;
    QVERIFY2(std::fabs(timelineWork(timeline) - replayed.passes.last().endTime) < 1e-6,
             qPrintable(QStringLiteral("%1 against %2").arg(timelineWork(timeline)).arg(replayed.passes.last().endTime)));
    double attributed = 0.0;
    for (double seconds : timeline.passTimes)
        attributed += seconds;
    // The blocks may be given less than the total, as the job can last longer than its last pass,
    // but never more.
    QVERIFY(attributed <= timeline.totalTime + 1e-9);
    QCOMPARE(timeline.totalTime, replayed.totalTime);
    QCOMPARE(preview.tickCount, replayed.tickCount);
}

void TestPreviewReplay::namePlateFrameFallsBack()
{
    // A frame of 116 x 36 mm with rounded corners, two holes, a filled star
    // and a line of filled text, imported, built and replayed the way
    // Preview and Simulate do it.
    const QByteArray svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120mm\" height=\"40mm\" viewBox=\"0 0 120 40\">"
        "<rect x=\"2\" y=\"2\" width=\"116\" height=\"36\" rx=\"5\" ry=\"5\" fill=\"none\" stroke=\"#ff0000\" "
        "stroke-width=\"0.1\"/>"
        "<circle cx=\"9\" cy=\"20\" r=\"3\" fill=\"none\" stroke=\"#ff0000\" stroke-width=\"0.1\"/>"
        "<circle cx=\"111\" cy=\"20\" r=\"3\" fill=\"none\" stroke=\"#ff0000\" stroke-width=\"0.1\"/>"
        "<polygon points=\"25,12 26.9,17.4 32.6,17.5 28.1,21 29.7,26.5 25,23.3 20.3,26.5 21.9,21 17.4,17.5 23.1,17.4\" "
        "fill=\"#000000\" stroke=\"none\"/>"
        "<text x=\"38\" y=\"24\" font-family=\"DejaVu Sans\" font-size=\"9\" fill=\"#000000\">J. DOE 42</text>"
        "</svg>";
    const BuiltJob built = importedJob(svg);
    QVERIFY(built.job.error.isEmpty());
    const AdvanceConfigProperties config = defaultAdvanceConfig(storedMachineModel());
    // Limits and bed size come from the default configuration of the stored machine model, where
    // the other tests use a default Machine.
    FirmwareReplay::Machine machine{FirmwareReplay::MachineLimits(config)};
    machine.bedWidth = config.workspaceSizeX;
    machine.bedHeight = config.workspaceSizeY;
    const QString handedOn =
        QStringLiteral("1 cut(s) handed to the Legacy planner by the machine (Native could not plan them)");

    // At the default 30 mm/s, Preview and Simulate both hand one cut on.
    QList<int> cutBlocks;
    for (int b = 0; b < built.job.blocks.size(); ++b) {
        if (built.job.blocks.at(b).kind == FirmwareJob::Block::Cut) {
            // The durations below depend on this speed, so a change of the default shows up here
            // first and not as a puzzling failure further down.
            QCOMPARE(built.job.blocks.at(b).workSpeed, 30.0);
            cutBlocks.append(b);
        }
    }
    QVERIFY(!cutBlocks.isEmpty());
    const PreviewResult preview =
        FirmwareReplay::previewReplay(built.job, built.layers, machine, FirmwareReplay::FinalFirmware, nullptr, true);
    QVERIFY(preview.error.isEmpty());
    QCOMPARE(preview.timeline.notes, QStringList{handedOn});
    const Result simulated =
        FirmwareReplay::replay(built.job, machine, FirmwareReplay::FinalFirmware, nullptr, 2000000, true, false);
    QCOMPARE(simulated.notes, QStringList{handedOn});

    // It is the frame, whose long edges (106 mm, 3.5 s at 30 mm/s) outlast
    // the 1.6 s that one native plan may hold.
    int frames = 0;
    for (int b : qAsConst(cutBlocks)) {
        const FirmwareReplay::Internal::OutlineBlock block =
            FirmwareReplay::Internal::outlineBlock(built.job.blocks.at(b), b, machine);
        for (int c = 0; c < block.contours.size(); ++c) {
            const QRectF box = block.contours.at(c).boundingRect();
            // The frame measures 116 by 36 and the holes only 6 by 6, so the size of the box is
            // enough to tell it from the other cuts.
            const bool frame = box.width() > 115 && box.height() > 35;
            frames += frame;
            // A new head, sink and list of notes for each contour, so that a contour handed on
            // cannot affect the result of the next one.
            FirmwareReplay::Internal::Head head(machine);
            FirmwareReplay::Internal::BufferSink sink;
            QStringList notes;
            FirmwareReplay::Internal::replayNativeOutline(block, c, head, sink, &notes);
            QCOMPARE(notes, frame ? QStringList{"fallback"} : QStringList());
            QVERIFY(!head.stopped);
            if (!frame)
                continue;

            // The head's stream gives up on the frame's longest edge alone:
            // cut down to that one segment, its plan still needs more output
            // samples than the head lets a plan hold, and the rest of the
            // frame from the edge's start on is what is handed on.
            const QPolygonF &contour = block.contours.at(c);
            // The index of the longest edge's end point; the edge starts at longest - 1. On a tie
            // the strict comparison keeps the earlier edge, which is the one the stream reaches
            // first.
            int longest = 1;
            for (int i = 2; i < contour.size(); ++i) {
                if (QLineF(contour.at(i - 1), contour.at(i)).length()
                    > QLineF(contour.at(longest - 1), contour.at(longest)).length())
                    longest = i;
            }
            const double edge = QLineF(contour.at(longest - 1), contour.at(longest)).length();
            // 320 samples 5 ms apart span 319 gaps, or 1.595 s. An edge that takes longer at full
            // cutting speed cannot fit, whatever the acceleration adds.
            QVERIFY2(edge / block.cutSpeed > 319 * 0.005, qPrintable(QString::number(edge)));
            const ContourStream stream = streamContour(block, contour, machine);
            QCOMPARE(stream.status, InkvaneNativePath::NativeStreamStatus::Failed);
            QCOMPARE(stream.errorMessage,
                     std::string("Trajectory exceeds the configured fixed-cadence output sample limit"));
            QCOMPARE(stream.lastPlan.category, 8u);
            QCOMPARE(stream.lastPlan.code, 29u);
            QCOMPARE(stream.lastPlan.limit, 320.0);
            // A lower bound: 106 mm at 30 mm/s is 3.53 s, or about 707 samples, against the limit
            // of 320. Speeding up and slowing down can only add to it.
            QVERIFY(stream.lastPlan.value >= edge / block.cutSpeed / 0.005 + 1);
            QVERIFY(stream.fallbackAvailable);
            // The rest starts exactly at a point of the contour, so there is no gap or overlap at
            // the handover. The index names the first point still to be reached, the edge's end,
            // and is therefore one higher than that of the start.
            QCOMPARE(stream.fallbackStart, contour.at(longest - 1));
            QCOMPARE(stream.fallbackStartIndex, quint64(longest));
        }
    }
    // The checks above run only for a frame, so without this they would pass unnoticed if the
    // import produced none or split it up.
    QCOMPARE(frames, 1);

    // Cut faster, the edges fit into a plan and nothing is handed on; the
    // same outlines are cut either way, up to how each planner rounds the
    // corners.
    FirmwareJob::Job faster = built.job;
    for (int b : qAsConst(cutBlocks))
        faster.blocks[b].workSpeed = 80.0;
    const PreviewResult fast =
        FirmwareReplay::previewReplay(faster, built.layers, machine, FirmwareReplay::FinalFirmware, nullptr, true);
    QVERIFY(fast.error.isEmpty());
    QVERIFY2(fast.timeline.notes.isEmpty(), qPrintable(fast.timeline.notes.join('\n')));
    // The frame and the two holes come to about 333 mm, so half a percent allows roughly 1.7 mm of
    // difference at the corners.
    QVERIFY2(std::fabs(fast.timeline.cutLength - preview.timeline.cutLength) < 0.005 * preview.timeline.cutLength,
             qPrintable(QStringLiteral("%1 against %2").arg(fast.timeline.cutLength).arg(preview.timeline.cutLength)));
}

// Q_OBJECT is used inside a .cpp here, so the moc output has to be included at the end, after the
// class it refers to; without it the class would not link.
INKVANE_TEST_MAIN(TestPreviewReplay)
#include "tst_previewreplay.moc"
