/*
 * Builds laser job texts from small hand-made drawings and checks what comes out. The helpers at
 * the top turn paths and images into job entries with fixed settings; a Performer then builds them
 * either through buildJobText in the calling thread, or through runThread on its own thread with
 * the result arriving by signal. The text is compared literally, parsed back into blocks with
 * FirmwareJob::parse, or walked header by header with headerTexts. The Performer's result getters
 * are read after a build has ended and describe that build. The later tests cancel and interrupt
 * builds, and the last one checks random scenes against segments worked out separately from the
 * scene.
 */
#include "common/TestMain.h"

#include "common/JobItemSupport.h"
#include "common/JobTextSupport.h"
#include "document/CutLayer.h"
#include "document/HV_GroupItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneTestItems.h"
#include "engrave/ImageEngraveMode.h"
#include "firmware/FirmwareJob.h"
#include "geometry/PathFlattening.h"
#include "job/JobItem.h"
#include "job/JobText.h"
#include "job/Performer.h"

#include <QGraphicsRectItem>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <cmath>
#include <limits>

using Snapshot = QList<JobItem>;
using Order = Preferences::JobOrder;

// QTest data columns pass their values through the metatype system;
// openContoursLeaveTheFillBlock_data has a QPainterPath column that depends on it.
Q_DECLARE_METATYPE(Snapshot)
Q_DECLARE_METATYPE(QPainterPath)

namespace {

// Answer for the question buildJobText keeps asking while it works: true abandons the build, so
// this one lets it run to its end.
const std::function<bool()> never = [] { return false; };

// These three messages are compared whole with the reason a failed build gives, so a change of
// wording in the job code has to be repeated here.
const QString kOutOfMemory = QStringLiteral(
    "The computer ran out of memory while preparing the job. Try a smaller design or a lower DPI.");
const QString kInvalidSettings = QStringLiteral("The settings of a layer hold a value that is not a valid "
                                                "number. Check its speeds, powers and offsets, then try again.");
// Counted in hundredths of a millimetre from -10 mm, as writtenUnit does, the range runs from 0 to
// 2097151, which is 2^21 - 1.
const QString kOutOfRange = QStringLiteral("An outline is outside the firmware coordinate range (-10.00 to "
                                           "20961.51 mm). Reposition or split the drawing before preparing "
                                           "the job.");

// Only engraveFirst has no default, so each caller states whether engraving is pulled ahead of
// cutting; the other flags are named where a test depends on them.
Order jobOrder(bool engraveFirst, bool innerFirst = true, bool reduceTravel = true, bool orderByGroup = false)
{
    Order order;
    order.engraveFirst = engraveFirst;
    order.innerFirst = innerFirst;
    order.reduceTravel = reduceTravel;
    order.orderByGroup = orderByGroup;
    return order;
}

// The fixed numbers reappear literally in the expected block headers: travel speed 300 as s300,
// engraving speed 500 as s500, dot time 100 as p100, power 4 as P4 and the reverse offset as
// r0.300. Changing one here means changing those texts too.
InfillSettings infill(int linesPerInch, int endToEnd, int pattern, int airAssist)
{
    InfillSettings settings;
    settings.infillTravelSpeed = 300;
    settings.engraveSpeed = 500;
    settings.dotTime = 100;
    settings.infillPower = 4;
    settings.scanlinesPerInch = linesPerInch;
    settings.endToEnd = endToEnd;
    settings.drawPattern = pattern;
    settings.reverseOffset = 0.3;
    settings.bandSelection = 2;
    settings.airAssist = airAssist;
    return settings;
}

// The cut header in filledAndOutlinedRectangle spells these out as s300, s25.5 and p10P60. The
// number of passes decides how many times the cut block is written.
OutlineSettings outline(int passes)
{
    OutlineSettings settings;
    settings.outlineTravelSpeed = 300;
    settings.cutSpeed = 25.5;
    settings.minPower = 10;
    settings.maxPower = 60;
    settings.passes = passes;
    return settings;
}

// addPolygon does not close the figure, so the path stays open unless the caller repeats the first
// point at the end.
QPainterPath polylinePath(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QVector<QPointF>(points)));
    return path;
}

// Ten lines per inch puts the engraving rows 2.54 mm apart, so a shape of a few millimetres gets
// few enough rows to count by hand.
JobItem shape(const QPainterPath &path, int paletteIndex, bool fill, bool cut)
{
    return TestSupport::jobShape(path, paletteIndex, fill, cut, infill(10, 2, 2, 2), outline(1));
}

JobItem rectangle(const QRectF &rect, int paletteIndex, bool fill, bool cut)
{
    return shape(rectPath(rect), paletteIndex, fill, cut);
}

// At 254 lines per inch one row is 0.1 mm high. Tests that need another resolution overwrite
// infill or scanlinesPerInch afterwards.
JobItem picture(const QImage &image, const QRectF &sceneRect, int paletteIndex, int mode)
{
    return TestSupport::jobPicture(image, sceneRect, paletteIndex, mode, infill(254, 0, 0, 0));
}

// In an 8-bit grey image the fill value is the pixel byte itself: 0 gives black, 255 white.
QImage greyImage(int width, int height, int grey)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(grey);
    return image;
}

// Encodes with the job code's own JobText function, so a text built from this checks which contour
// stands where and in what order, not the encoding of the points.
QString contour(const QPolygonF &polyline)
{
    QString text;
    JobText::appendContourRecords(text, polyline);
    return text;
}

// Closed by repeating the first corner. The starting corner and the direction matter, because the
// encoded result is compared character by character with the Performer's text.
QPolygonF rectPolygon(const QRectF &rect)
{
    return QPolygonF({rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft(), rect.topLeft()});
}

// Outcome of one threaded build. A finished job shows as prepared 1 and failed 0 with text set, a
// refused one as the reverse with reason set; whichever signal did not arrive leaves its string
// null.
struct ThreadRun
{
    int prepared = 0;
    int failed = 0;
    QString text;
    QString reason;
};

// Starts the Performer's own thread and waits for it to end.
ThreadRun runThread(Performer &performer)
{
    // Both spies must be connected before start, or a short build could emit unseen. They record
    // in the emitting thread, so their contents are read after the join. A timeout is merely
    // logged, because QVERIFY returns without a value and cannot be used in a function that
    // returns a struct.
    QSignalSpy prepared(&performer, &Performer::runProcessPrepared);
    QSignalSpy failed(&performer, &Performer::runProcessFailed);
    performer.start();
    // Joined rather than waited for by the spy: on a busy or small machine the
    // thread can end before the spy starts waiting, and the spy then waits
    // for a second end that never comes.
    if (!performer.wait(120000))
        qWarning() << "the build did not end";
    ThreadRun run;
    run.prepared = prepared.count();
    run.failed = failed.count();
    if (!prepared.isEmpty())
        run.text = prepared.first().first().toString();
    if (!failed.isEmpty())
        run.reason = failed.first().first().toString();
    return run;
}

// For tests that need just the text: the Performer is gone on return, and its counters and pass
// layers with it.
QString buildText(const Snapshot &snapshot, const Order &order = jobOrder(true))
{
    Performer performer(nullptr, snapshot, order);
    return performer.buildJobText(never);
}

// The job unit a coordinate read back from the job text was written as.
quint32 writtenUnit(double mm) { return quint32(std::lround((mm + 10.0) * 100.0)); }

using Segment = QPair<quint64, quint64>;

// Gives a segment one key whichever way it is drawn. Each end packs x into the upper and y into
// the lower 32 bits, and the smaller end comes first: with writtenUnit, (10, 0) to (10, 10) has
// the ends (2000, 1000) and (2000, 2000). The unit function is a parameter because design
// coordinates go through JobText::jobUnit, while coordinates read back from a text are rounded by
// writtenUnit. Coordinates must not lie below -10 mm, as the units are unsigned.
Segment segmentKey(const QPointF &a, const QPointF &b, quint32 (*unit)(double))
{
    const quint64 ka = (quint64(unit(a.x())) << 32) | unit(a.y());
    const quint64 kb = (quint64(unit(b.x())) << 32) | unit(b.y());
    return ka < kb ? Segment(ka, kb) : Segment(kb, ka);
}

// Every segment of a cut block, by job units; those within one unit left out.
QList<Segment> blockSegments(const FirmwareJob::Block &block)
{
    QList<Segment> segments;
    for (const QPolygonF &polyline : block.contours) {
        // Written as i + 1 < size so that an empty polyline or a single point yields no segment.
        for (int i = 0; i + 1 < polyline.size(); ++i) {
            const Segment key = segmentKey(polyline.at(i), polyline.at(i + 1), writtenUnit);
            if (key.first != key.second)
                segments.append(key);
        }
    }
    return segments;
}

// The headers of a job text (blocks, rows, return), read as the reader steps
// over the binary runs by their announced lengths.
QStringList headerTexts(const QString &text, QString *error)
{
    // Walks the raw text without FirmwareJob::parse, as a second opinion on the lengths. The
    // expected shape is H, then blocks, then the return command: a cut block is O...e, a binary
    // run and Q; an engrave block is I...e, rows of y...e each with its run, and Q. On an error
    // the headers gathered so far are returned.
    QStringList headers;
    int pos = 0;
    // Takes the text from pos up to the next e and moves pos behind it; the e is not part of the
    // result. This relies on a header holding no other e, so numbers with an exponent would break
    // it.
    const auto header = [&]() {
        const int end = text.indexOf(QLatin1Char('e'), pos);
        if (end < 0)
            return QString();
        const QString found = text.mid(pos, end - pos);
        pos = end + 1;
        headers.append(found);
        return found;
    };
    // Number after the last letter of a row header, which is the byte length of the run behind it:
    // "y2.5400x0.0000x10.0000s500l16" gives 16.
    const auto lastNumber = [](const QString &found) {
        const int at = found.lastIndexOf(QRegularExpression(QStringLiteral("[a-zA-Z]")));
        return found.mid(at + 1).toInt();
    };
    if (!text.startsWith(QLatin1Char('H'))) {
        *error = QStringLiteral("no home command");
        return headers;
    }
    pos = 1;
    while (pos < text.size()) {
        const QChar letter = text.at(pos);
        if (letter == QLatin1Char('O')) {
            const QString found = header();
            // Splitting at the letters leaves an empty field 0 before the O, so field 12 is the
            // number after o, the length of the contour run. For
            // "O20.0000y30.0000s300x10.0000y5.0000s25.5x100y100p10P60i1o36b0d0r0" it is 36. With
            // too few fields value() gives an empty string and a length of 0. A length reaching
            // past the end makes mid() return nothing, so both errors usually show as a missing Q.
            const QStringList fields = found.split(QRegularExpression(QStringLiteral("[a-zA-Z]")));
            pos += fields.value(12).toInt();
            if (text.mid(pos, 1) != QLatin1String("Q")) {
                *error = QStringLiteral("cut block not closed at %1").arg(pos);
                return headers;
            }
            ++pos;
        } else if (letter == QLatin1Char('I')) {
            header();
            // The run has to be jumped by its length, not searched for its end: its bytes may
            // happen to equal y, Q or e.
            while (pos < text.size() && text.at(pos) == QLatin1Char('y'))
                pos += lastNumber(header());
            if (text.mid(pos, 1) != QLatin1String("Q")) {
                *error = QStringLiteral("engrave block not closed at %1").arg(pos);
                return headers;
            }
            ++pos;
        } else if (letter == QLatin1Char('x')) {
            // The return command must be the last thing in the text. The shortest text that passes
            // is the empty job, Hx0y0s20e, which yields the single header x0y0s20.
            header();
            if (pos != text.size())
                *error = QStringLiteral("text after the return command");
            return headers;
        } else {
            *error = QStringLiteral("unexpected %1 at %2").arg(letter).arg(pos);
            return headers;
        }
    }
    *error = QStringLiteral("no return command");
    return headers;
}

// How an open path stands beside a closed shape on a Fill layer.
enum class OpenBeside { Item, GroupMember, SamePath };

// A closed shape on Fill layer 1 (its engraving rows written against the
// block's left edge), with an open path reaching past it on every side
// when withOpen.
void fillShapeScene(HV_QGraphicsScene &scene, const QPainterPath &closed, OpenBeside how, bool withOpen)
{
    // From (0, 0) by (200, 0) to (200, 150), an L that encloses the box of the closed shapes, 50
    // to 80 by 40 to 60. If it took part in the fill it would move the block's origin and size.
    // Without withOpen the value of how changes nothing.
    QPainterPath open;
    open.moveTo(0, 0);
    open.lineTo(200, 0);
    open.lineTo(200, 150);
    QPainterPath shape = closed;
    QList<QGraphicsItem *> topLevel;
    HV_GroupItem *group = nullptr;
    if (withOpen && how == OpenBeside::GroupMember) {
        group = new HV_GroupItem;
        scene.addItem(group);
        topLevel.append(group);
    }
    // Here the open contour becomes part of the one item's own path, so it cannot be left out by
    // dropping an item; the fill has to separate the contours within a path.
    if (withOpen && how == OpenBeside::SamePath)
        shape.addPath(open);
    // A group member is added to the scene right here because topLevel, the list handed to
    // addToScene, holds just the group in that case.
    const auto add = [&](const QPainterPath &path) {
        auto *item = new HV_PathItem(path);
        item->paletteIndex = 1;
        if (group) {
            scene.addItem(item);
            group->addMember(item);
        } else {
            topLevel.append(item);
        }
    };
    add(shape);
    if (withOpen && how != OpenBeside::SamePath)
        add(open);
    addToScene(scene, topLevel);
    // The layer is copied, changed and then set back, so the scene receives the new settings
    // through setCutLayer.
    CutLayer layer = *scene.cutLayer(1);
    layer.mode = CutLayerFill;
    // Fifty lines per inch puts the rows 0.508 mm apart, roughly 39 of them over the 20 mm high
    // shapes, which is what the row check in openContoursLeaveTheFillBlock counts on.
    layer.infill = infill(50, 0, 0, 2);
    scene.setCutLayer(1, layer);
}

} // namespace

// Qt Test runs the private slots in the order declared; a slot with a _data twin runs once for
// each row the twin adds. As the class is defined in a .cpp file, its moc output has to be
// included at the bottom.
class TestPerformer : public QObject
{
    Q_OBJECT

private slots:
    void emptySnapshotGivesTheEmptyJob();
    void filledAndOutlinedRectangle_data();
    void filledAndOutlinedRectangle();
    void passThroughImage();
    void blockOrder_data();
    void blockOrder();
    void outlineRange_data();
    void outlineRange();
    void fillsMergePerLayerAndFillRule_data();
    void fillsMergePerLayerAndFillRule();
    void openContoursInFills_data();
    void openContoursInFills();
    void openContoursLeaveTheFillBlock_data();
    void openContoursLeaveTheFillBlock();
    void narrowStretchesCountPerThread();
    void sharedEdgeCutOncePerGroup_data();
    void sharedEdgeCutOncePerGroup();
    void outlinesGroupedByTopGroup_data();
    void outlinesGroupedByTopGroup();
    void passes_data();
    void passes();
    void powerLimitsWrittenInOrder_data();
    void powerLimitsWrittenInOrder();
    void orderFlagsReachTheResults();
    void unrenderableImage_data();
    void unrenderableImage();
    void invalidSettingsFail_data();
    void invalidSettingsFail();
    void cancelAtEveryQuestion();
    void interruptionRightAfterStart();
    void randomDocuments_data();
    void randomDocuments();
};

void TestPerformer::emptySnapshotGivesTheEmptyJob()
{
    // An empty drawing is a success, not a failure: the text is the home command followed directly
    // by the return, and fullRunData holds the same string the signal carried.
    Performer performer(nullptr, Snapshot(), jobOrder(true));
    const ThreadRun run = runThread(performer);
    QCOMPARE(run.prepared, 1);
    QCOMPARE(run.failed, 0);
    QCOMPARE(run.text, QStringLiteral("Hx0y0s20e"));
    QCOMPARE(performer.fullRunData(), run.text);
    QVERIFY(performer.passLayers().isEmpty());
}

void TestPerformer::filledAndOutlinedRectangle_data()
{
    QTest::addColumn<bool>("engraveFirst");
    QTest::newRow("engrave first") << true;
    QTest::newRow("layer order") << false;
}

void TestPerformer::filledAndOutlinedRectangle()
{
    QFETCH(bool, engraveFirst);
    const QRectF rect(20, 30, 10, 5);
    // One entry that is both filled and outlined gives one fill block and then a cut block per
    // pass. As a single layer is involved, the fill precedes the cut whichever way engraveFirst is
    // set, so both data rows expect the same text.
    JobItem entry = rectangle(rect, 0, true, true);
    entry.outlineSettings = outline(2);

    Performer performer(nullptr, {entry}, jobOrder(engraveFirst));
    const ThreadRun run = runThread(performer);
    QCOMPARE(run.failed, 0);
    const QString cut = QStringLiteral("O20.0000y30.0000s300x10.0000y5.0000s25.5x100y100p10P60i1o36b0d0r0e")
        + contour(rectPolygon(rect)) + QStringLiteral("Q");
    // The rows on the top edge and below the bottom are empty.
    const QString expected = QStringLiteral("H")
        + QStringLiteral("I20.0000y30.0000s300x10.0000y5.0000s500x10.0000y5.0000p100P4i0o0b2d2r0.300e")
        + QStringLiteral("y2.5400x0.0000x10.0000s500l16e") + QStringLiteral("0020.0000030.000") + QStringLiteral("Q")
        + cut + cut + QStringLiteral("x0y0s20e");
    QCOMPARE(run.text, expected);
    // One entry per written block, here the fill and two passes, so that a position in the job can
    // be traced back to its layer.
    QCOMPARE(performer.passLayers(), QList<int>({0, 0, 0}));
    QCOMPARE(performer.openFillContours(), 0);
    QCOMPARE(performer.narrowFillStretches(), 0);
    QCOMPARE(performer.emptyCutLayers(), 0);
    QVERIFY(!performer.distanceOrderReplaced());
    QVERIFY(!performer.cutOrderLeftAsDrawn());
}

void TestPerformer::passThroughImage()
{
    // White but for one black pixel, the second of the top line. The expected text therefore has a
    // single row, from x1 to x2 with a run of one byte, and nothing for the blank second line.
    QImage image = greyImage(4, 2, 255);
    image.scanLine(0)[1] = 0;
    JobItem entry = picture(image, QRectF(10, 20, 4, 2), 0, EngravePassThrough);
    entry.infill = infill(10, 0, 0, 0);
    Performer performer(nullptr, {entry}, jobOrder(true));
    const QString text = performer.buildJobText(never);
    QCOMPARE(text, QStringLiteral("H") + QStringLiteral("I10.0000y20.0000s300x4.0000y2.0000s500x4y2p100P4i2o2b2d0r0.300e")
                       + QStringLiteral("y0.0000x1x2s135l1e") + QString(QChar(0)) + QStringLiteral("Q")
                       + QStringLiteral("x0y0s20e"));
    QCOMPARE(performer.passLayers(), QList<int>({0}));
    QVERIFY(performer.reason().isEmpty());
}

void TestPerformer::blockOrder_data()
{
    QTest::addColumn<bool>("engraveFirst");
    QTest::addColumn<QList<int>>("passLayers");
    QTest::addColumn<QList<int>>("kinds");
    // With engraveFirst the engravings keep the snapshot's order, picture before fill, and the cut
    // follows. Without it the layers come in the order they first appear: layer 7 leads because
    // its outline is the first entry, and its fill comes along although it is the last one.
    QTest::newRow("engrave first") << true << QList<int>{2, 7, 7}
                                   << QList<int>{FirmwareJob::Block::Image, FirmwareJob::Block::Fill,
                                                 FirmwareJob::Block::Cut};
    QTest::newRow("layer order") << false << QList<int>{7, 7, 2}
                                 << QList<int>{FirmwareJob::Block::Fill, FirmwareJob::Block::Cut,
                                               FirmwareJob::Block::Image};
}

void TestPerformer::blockOrder()
{
    QFETCH(bool, engraveFirst);
    QFETCH(QList<int>, passLayers);
    QFETCH(QList<int>, kinds);
    QImage image = greyImage(4, 4, 0);
    // The two entries of layer 7 stand apart with the picture between them, so a build that merely
    // kept the snapshot's order would match neither data row.
    const Snapshot snapshot{rectangle(QRectF(0, 0, 10, 10), 7, false, true),
                            picture(image, QRectF(20, 0, 4, 4), 2, EngraveThreshold),
                            rectangle(QRectF(40, 0, 10, 10), 7, true, false)};
    Performer performer(nullptr, snapshot, jobOrder(engraveFirst));
    const FirmwareJob::Job job = FirmwareJob::parse(performer.buildJobText(never));
    QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
    QCOMPARE(performer.passLayers(), passLayers);
    QList<int> written;
    for (const FirmwareJob::Block &block : job.blocks)
        written.append(block.kind);
    QCOMPARE(written, kinds);
}

void TestPerformer::outlineRange_data()
{
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<bool>("refused");

    // The upper limit is tested one hundredth of a millimetre apart, the lower one with a
    // thousandth: -10.001 is refused although it would round to -10.00. The last row puts a fill
    // at -50 mm, which is accepted because the range applies to the outlines that are cut.
    QTest::newRow("largest coordinate") << QPointF(0, 0) << QPointF(20961.51, 10) << true << false;
    QTest::newRow("beyond the largest") << QPointF(0, 0) << QPointF(20961.52, 10) << true << true;
    QTest::newRow("smallest coordinate") << QPointF(-10, -10) << QPointF(5, 5) << true << false;
    QTest::newRow("below the smallest") << QPointF(-10.001, 0) << QPointF(5, 5) << true << true;
    QTest::newRow("below in y") << QPointF(0, -10.5) << QPointF(5, 5) << true << true;
    QTest::newRow("fills are not checked") << QPointF(-50, 0) << QPointF(-40, 10) << false << false;
}

void TestPerformer::outlineRange()
{
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(bool, cut);
    QFETCH(bool, refused);
    // The first rectangle is valid in each row, so a refusal shows that one bad outline stops the
    // whole job instead of being left out of it.
    const Snapshot snapshot{rectangle(QRectF(1, 1, 2, 2), 0, false, true),
                            rectangle(QRectF(from, to), 1, !cut, cut)};
    Performer performer(nullptr, snapshot, jobOrder(true));
    const ThreadRun run = runThread(performer);
    QCOMPARE(run.failed, refused ? 1 : 0);
    QCOMPARE(run.prepared, refused ? 0 : 1);
    QCOMPARE(run.reason, refused ? kOutOfRange : QString());
    QCOMPARE(performer.reason(), run.reason);
    // After a refusal no text may remain in the Performer, neither a partial one nor that of the
    // valid rectangle.
    if (refused) {
        QVERIFY(performer.fullRunData().isEmpty());
        return;
    }
    const FirmwareJob::Job job = FirmwareJob::parse(run.text);
    QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
    QCOMPARE(job.blocks.size(), 2);
    if (cut) {
        // The far corner lands on the last but one job unit.
        const QRectF bounds = job.blocks.last().contours.first().boundingRect();
        QCOMPARE(JobText::jobUnit(bounds.right()), JobText::jobUnit(to.x()));
        QCOMPARE(JobText::jobUnit(bounds.left()), JobText::jobUnit(from.x()));
    }
}

void TestPerformer::fillsMergePerLayerAndFillRule_data()
{
    QTest::addColumn<int>("secondPalette");
    QTest::addColumn<int>("secondRule");
    QTest::addColumn<int>("blocks");
    // Fills merge when both the layer and the fill rule agree. The rule has to count because one
    // merged path can carry just one. Entries with the palette index -1 belong to no layer and
    // stay apart even with equal rules.
    QTest::newRow("one layer, one rule") << 3 << int(Qt::OddEvenFill) << 1;
    QTest::newRow("one layer, two rules") << 3 << int(Qt::WindingFill) << 2;
    QTest::newRow("two layers") << 4 << int(Qt::OddEvenFill) << 2;
    QTest::newRow("no layer") << -1 << int(Qt::OddEvenFill) << 2;
}

void TestPerformer::fillsMergePerLayerAndFillRule()
{
    QFETCH(int, secondPalette);
    QFETCH(int, secondRule);
    QFETCH(int, blocks);
    // For the row without a layer both entries get -1; otherwise the first is on layer 3 and the
    // second decides whether they match.
    JobItem first = rectangle(QRectF(0, 0, 10, 10), secondPalette < 0 ? -1 : 3, true, false);
    JobItem second = rectangle(QRectF(20, 0, 10, 10), secondPalette, true, false);
    second.fillPath.setFillRule(Qt::FillRule(secondRule));
    // The first entry's settings stand for a merged fill.
    second.infill.engraveSpeed = 100;
    const FirmwareJob::Job job = FirmwareJob::parse(buildText({first, second}));
    QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
    QCOMPARE(job.blocks.size(), blocks);
    QCOMPARE(job.blocks.first().workSpeed, 500.0);
    if (blocks == 1) {
        // One set of rows over both rectangles, each row crossing both.
        const FirmwareJob::Block &block = job.blocks.first();
        // The merged block spans 0 to 30 mm. At 10 mm height the rows fall at 0, 2.54, 5.08 and
        // 7.62 mm; the one on the top edge is empty, which leaves three. Each has two stretches,
        // as the gap from 10 to 20 mm is not engraved.
        QCOMPARE(block.width, 30.0);
        QCOMPARE(block.rows.size(), 3);
        for (const FirmwareJob::ScanRow &row : block.rows)
            QCOMPARE(row.spans, QVector<QPointF>({QPointF(0, 10), QPointF(20, 30)}));
    } else {
        QCOMPARE(job.blocks.last().workSpeed, 100.0);
        QCOMPARE(job.blocks.last().originX, 20.0);
    }
}

void TestPerformer::openContoursInFills_data()
{
    QTest::addColumn<bool>("withSquare");
    QTest::newRow("square and open path") << true;
    QTest::newRow("open path only") << false;
}

void TestPerformer::openContoursInFills()
{
    QFETCH(bool, withSquare);
    Snapshot snapshot;
    if (withSquare)
        snapshot.append(rectangle(QRectF(0, 0, 10, 10), 1, true, false));
    // Its last point (60, 10) is not joined to its first (50, 0), so the path encloses nothing
    // that could be filled.
    snapshot.append(shape(polylinePath({{50, 0}, {60, 0}, {60, 10}}), 1, true, false));

    // Expected messages must be announced before the build, and Qt Test fails the test if one of
    // them does not come. Without the square a second warning is due, because the block has no
    // rows left and is omitted.
    QTest::ignoreMessage(QtWarningMsg, "Performer: skipped 1 open contour(s) in a fill");
    if (!withSquare)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^Performer: no scan rows for the fill at QRectF\\(50,0 10x10\\) -- "
                                               "block omitted \\(open contours are not engravable\\)$")));
    Performer performer(nullptr, snapshot, jobOrder(true));
    const FirmwareJob::Job job = FirmwareJob::parse(performer.buildJobText(never));
    QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
    QCOMPARE(job.blocks.size(), withSquare ? 1 : 0);
    QCOMPARE(performer.openFillContours(), 1);
    // A gap is the line that would close the contour, running from its last point to its first.
    QCOMPARE(performer.openFillGaps(), QList<QLineF>({QLineF(60, 10, 50, 0)}));
    if (withSquare) {
        // The block and its rows hold the square alone.
        QCOMPARE(job.blocks.first().originX, 0.0);
        QCOMPARE(job.blocks.first().width, 10.0);
        QCOMPARE(job.blocks.first().height, 10.0);
        for (const FirmwareJob::ScanRow &row : job.blocks.first().rows)
            QCOMPARE(row.spans, QVector<QPointF>({QPointF(0, 10)}));
    }
}

void TestPerformer::openContoursLeaveTheFillBlock_data()
{
    QTest::addColumn<QPainterPath>("closed");
    QTest::addColumn<int>("how");
    // Spans 50 to 80 by 40 to 60, the same box as the rectangle, but its rows differ in length, so
    // an error in the rows' offsets would show as well.
    QPainterPath ellipse;
    ellipse.addEllipse(QPointF(65, 50), 15, 10);
    QTest::newRow("rectangle, open path beside it") << rectPath(QRectF(50, 40, 30, 20)) << int(OpenBeside::Item);
    QTest::newRow("rectangle, open path in its group")
        << rectPath(QRectF(50, 40, 30, 20)) << int(OpenBeside::GroupMember);
    QTest::newRow("rectangle, open contour in its path")
        << rectPath(QRectF(50, 40, 30, 20)) << int(OpenBeside::SamePath);
    QTest::newRow("ellipse, open path beside it") << ellipse << int(OpenBeside::Item);
    QTest::newRow("ellipse, open contour in its path") << ellipse << int(OpenBeside::SamePath);
}

void TestPerformer::openContoursLeaveTheFillBlock()
{
    QFETCH(QPainterPath, closed);
    QFETCH(int, how);
    HV_QGraphicsScene alone;
    fillShapeScene(alone, closed, OpenBeside(how), false);
    HV_QGraphicsScene withOpen;
    fillShapeScene(withOpen, closed, OpenBeside(how), true);

    // The scene holding just the closed shape provides the reference text; the scene with the open
    // path must give the identical one, so nothing about the expected rows is written down by
    // hand.
    Performer single(nullptr, takeJobSnapshot(alone), jobOrder(true));
    const QString expected = single.buildJobText(never);
    const FirmwareJob::Job job = FirmwareJob::parse(expected);
    QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
    QCOMPARE(job.blocks.size(), 1);
    // Guards against an empty comparison: two texts without rows would be equal too.
    QVERIFY(job.blocks.first().rows.size() > 10);

    QTest::ignoreMessage(QtWarningMsg, "Performer: skipped 1 open contour(s) in a fill");
    Performer performer(nullptr, takeJobSnapshot(withOpen), jobOrder(true));
    // The header, every row and its stretch: those of the closed shape alone.
    QCOMPARE(performer.buildJobText(never), expected);
    QCOMPARE(performer.openFillContours(), 1);
    QCOMPARE(performer.openFillGaps(), QList<QLineF>({QLineF(200, 150, 0, 0)}));
}

void TestPerformer::narrowStretchesCountPerThread()
{
    const auto thinFills = [](int count) {
        Snapshot snapshot;
        for (int i = 0; i < count; ++i) {
            // A strip 0.02 mm wide and 2 mm high. The index -1 keeps the strips from merging, so
            // each is a fill of its own and the count must grow in proportion to their number.
            JobItem entry = rectangle(QRectF(i, 0, 0.02, 2), -1, true, false);
            entry.infill.scanlinesPerInch = 254;
            snapshot.append(entry);
        }
        return snapshot;
    };
    // The message handler belongs to the whole process, so this silences the builds on both
    // threads; thousands of strips could otherwise flood the log.
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    Performer single(nullptr, thinFills(1), jobOrder(true));
    single.buildJobText(never);
    const int alone = single.narrowFillStretches();

    Performer many(nullptr, thinFills(3000), jobOrder(true));
    many.buildJobText(never);
    const int manyAlone = many.narrowFillStretches();

    // The same builds while another runs on its own thread.
    QSignalSpy prepared(&many, &Performer::runProcessPrepared);
    // The same Performer builds a second time, now on its own thread. Its count must equal
    // manyAlone afterwards, so a build has to start counting from zero again.
    many.start();
    int rounds = 0;
    QList<int> counts;
    // Repeats the small build while the large one runs. The test for rounds gives at least one
    // repetition even if the large build ends first. If the two threads shared a counter, some of
    // the collected counts would differ from alone.
    while (!many.isFinished() || rounds == 0) {
        single.buildJobText(never);
        counts.append(single.narrowFillStretches());
        ++rounds;
    }
    QVERIFY(many.wait(120000));
    QCOMPARE(prepared.count(), 1);
    qInstallMessageHandler(previous);

    QVERIFY(alone > 0);
    QCOMPARE(manyAlone, 3000 * alone);
    QCOMPARE(many.narrowFillStretches(), manyAlone);
    // Builds a list of the same length that holds alone in each place, so one deviating round is
    // enough to fail.
    QCOMPARE(counts, QVector<int>(rounds, alone).toList());
}

void TestPerformer::sharedEdgeCutOncePerGroup_data()
{
    QTest::addColumn<int>("secondPalette");
    QTest::addColumn<int>("cuts");
    // Within a layer the shared edge is cut once; on two layers each square keeps its full
    // outline, since the layers may cut with different settings.
    QTest::newRow("one layer") << 0 << 1;
    QTest::newRow("two layers") << 1 << 2;
}

void TestPerformer::sharedEdgeCutOncePerGroup()
{
    QFETCH(int, secondPalette);
    QFETCH(int, cuts);
    const Snapshot snapshot{rectangle(QRectF(0, 0, 10, 10), 0, false, true),
                            rectangle(QRectF(10, 0, 10, 10), secondPalette, false, true)};
    const FirmwareJob::Job job = FirmwareJob::parse(buildText(snapshot));
    QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
    QList<Segment> all;
    for (const FirmwareJob::Block &block : job.blocks)
        all += blockSegments(block);
    QCOMPARE(all.count(segmentKey(QPointF(10, 0), QPointF(10, 10), JobText::jobUnit)), cuts);
    // Two squares have eight sides and share one, so there are seven different segments. Six are
    // not shared, and the shared one is cut once or twice, which makes 7 or 8 in all.
    QCOMPARE(all.size(), 6 + cuts);
    QCOMPARE(QSet<Segment>(all.cbegin(), all.cend()).size(), 7);
}

void TestPerformer::outlinesGroupedByTopGroup_data()
{
    QTest::addColumn<bool>("orderByGroup");
    QTest::addColumn<int>("blocks");
    QTest::newRow("by group") << true << 2;
    QTest::newRow("by layer") << false << 1;
}

void TestPerformer::outlinesGroupedByTopGroup()
{
    QFETCH(bool, orderByGroup);
    QFETCH(int, blocks);
    // Two bare items serve as the groups' identities; they are in no scene and have no members.
    // They are declared before the snapshot that points to them and outlive the build.
    QGraphicsRectItem groupA;
    QGraphicsRectItem groupB;
    Snapshot snapshot;
    for (int i = 0; i < 4; ++i) {
        JobItem entry = rectangle(QRectF(i * 20, 0, 10, 10), 5, false, true);
        // Even entries belong to the first group and odd ones to the second, so neighbouring
        // squares are in different groups and the snapshot's order alone would not separate them.
        entry.topGroup = i % 2 ? &groupB : &groupA;
        snapshot.append(entry);
    }
    const FirmwareJob::Job job = FirmwareJob::parse(buildText(snapshot, jobOrder(true, true, true, orderByGroup)));
    QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
    QCOMPARE(job.blocks.size(), blocks);
    if (orderByGroup) {
        // The first group's squares are at 0 and 40, the second's at 20 and 60.
        QCOMPARE(job.blocks.at(0).originX, 0.0);
        // From the left edge of the square at 0 to the right edge of the one at 40, which is 50;
        // the second group runs from 20 to 70.
        QCOMPARE(job.blocks.at(0).width, 50.0);
        QCOMPARE(job.blocks.at(1).originX, 20.0);
        QCOMPARE(job.blocks.at(1).width, 50.0);
    }
    for (const FirmwareJob::Block &block : job.blocks)
        QCOMPARE(block.contours.size(), 4 / blocks);
}

void TestPerformer::passes_data()
{
    QTest::addColumn<int>("passes");
    QTest::addColumn<int>("written");
    // The number of passes is held between 1 and 50: 0 and -4 both give one cut, 3 stays 3 and 80
    // becomes 50.
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("80") << 80 << 50;
    QTest::newRow("negative") << -4 << 1;
}

void TestPerformer::passes()
{
    QFETCH(int, passes);
    QFETCH(int, written);
    JobItem entry = rectangle(QRectF(0, 0, 5, 5), 9, true, true);
    entry.outlineSettings.passes = passes;
    Performer performer(nullptr, {entry}, jobOrder(false));
    const FirmwareJob::Job job = FirmwareJob::parse(performer.buildJobText(never));
    QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
    // The fill is written once however many passes there are, so with 3 passes there are 4 blocks:
    // the fill at index 0 and the cuts from 1 on.
    QCOMPARE(job.blocks.size(), 1 + written);
    QCOMPARE(performer.passLayers(), QList<int>(QVector<int>(1 + written, 9).toList()));
    // Each further pass must repeat the contours of the first cut in the same order and direction.
    for (int i = 2; i < job.blocks.size(); ++i)
        QCOMPARE(job.blocks.at(i).contours, job.blocks.at(1).contours);
}

void TestPerformer::powerLimitsWrittenInOrder_data()
{
    QTest::addColumn<double>("minPower");
    QTest::addColumn<double>("maxPower");
    QTest::addColumn<QString>("written");
    QTest::newRow("in order") << 10.0 << 60.0 << QStringLiteral("p10P60");
    // A maximum below the minimum is not refused; the two are written the other way round, so that
    // p carries the smaller and P the larger value.
    QTest::newRow("maximum below minimum") << 4.0 << 1.0 << QStringLiteral("p1P4");
    QTest::newRow("equal") << 4.0 << 4.0 << QStringLiteral("p4P4");
}

void TestPerformer::powerLimitsWrittenInOrder()
{
    QFETCH(double, minPower);
    QFETCH(double, maxPower);
    QFETCH(QString, written);
    JobItem entry = rectangle(QRectF(20, 30, 10, 5), 0, false, true);
    entry.outlineSettings.minPower = minPower;
    entry.outlineSettings.maxPower = maxPower;
    // Kept for comparison after the build: the exchange may happen in the text alone, and the
    // snapshot must still show the limits as they were entered.
    const JobItem stored = entry;
    Performer performer(nullptr, {entry}, jobOrder(true));
    const QString text = performer.buildJobText(never);
    // Adding 4 skips "y100", so the piece starts at the p. It takes one character more than the
    // expected text, the i that follows, so that P4 is not mistaken for the start of P40.
    QCOMPARE(text.mid(text.indexOf(QLatin1String("y100p")) + 4, written.size() + 1), written + QLatin1Char('i'));
    QCOMPARE(performer.snapshot().first().outlineSettings, stored.outlineSettings);
}

void TestPerformer::orderFlagsReachTheResults()
{
    Snapshot snapshot;
    // Squares of 1 mm on a 3 mm grid, a hundred to a line. They do not touch, so no edges are
    // shared and 4001 separate contours must remain. At this number the test expects the distance
    // ordering to be replaced by another method, but the cuts still to be ordered.
    for (int i = 0; i < 4001; ++i)
        snapshot.append(rectangle(QRectF(i % 100 * 3, i / 100 * 3, 1, 1), 0, false, true));
    Performer performer(nullptr, snapshot, jobOrder(true, false, true));
    const FirmwareJob::Job job = FirmwareJob::parse(performer.buildJobText(never));
    QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
    QCOMPARE(job.blocks.size(), 1);
    QCOMPARE(job.blocks.first().contours.size(), 4001);
    QVERIFY(performer.distanceOrderReplaced());
    QVERIFY(!performer.cutOrderLeftAsDrawn());
}

void TestPerformer::unrenderableImage_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<int>("linesPerInch");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("fails");

    // 8000 x 140,000 dots: beyond what the pipeline renders, narrow enough for a block.
    QTest::newRow("raster refused") << QSizeF(40, 700) << 5080 << int(EngraveThreshold) << true;
    // Wider than a block carries: left out like any such picture.
    QTest::newRow("too wide") << QSizeF(41, 700) << 5080 << int(EngraveThreshold) << false;
    // These rows have no resolution or no usable size. Nothing can be drawn from them, yet they
    // count as pictures to leave out, not as a failure of the job.
    QTest::newRow("no resolution") << QSizeF(40, 700) << 0 << int(EngraveThreshold) << false;
    QTest::newRow("no size") << QSizeF(0, 700) << 254 << int(EngraveThreshold) << false;
    QTest::newRow("pass-through without size") << QSizeF(-1, 2) << 254 << int(EngravePassThrough) << false;
}

void TestPerformer::unrenderableImage()
{
    QFETCH(QSizeF, size);
    QFETCH(int, linesPerInch);
    QFETCH(int, mode);
    QFETCH(bool, fails);
    JobItem entry = picture(greyImage(4, 70, 0), QRectF(QPointF(0, 0), size), 2, mode);
    // Set outright so that the zero and negative sizes reach the build exactly as the data row
    // gives them.
    entry.imageSize = size;
    entry.infill.scanlinesPerInch = linesPerInch;
    // The outline on the same layer shows what becomes of the rest of the job: it is cut when the
    // picture is dropped, but nothing is delivered when rendering the picture fails.
    const Snapshot snapshot{entry, rectangle(QRectF(0, 0, 5, 5), 2, false, true)};
    Performer performer(nullptr, snapshot, jobOrder(true));
    const ThreadRun run = runThread(performer);
    QCOMPARE(run.failed, fails ? 1 : 0);
    QCOMPARE(run.reason, fails ? kOutOfMemory : QString());
    if (!fails) {
        // The picture is dropped, the rest of the job built.
        QCOMPARE(run.prepared, 1);
        QCOMPARE(performer.passLayers(), QList<int>({2}));
        QCOMPARE(FirmwareJob::parse(run.text).blocks.first().kind, qint32(FirmwareJob::Block::Cut));
    }
}

void TestPerformer::invalidSettingsFail_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("fails");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("engraving speed NaN") << "engraveSpeed" << nan << true;
    QTest::newRow("engraving speed infinite") << "engraveSpeed" << inf << true;
    QTest::newRow("engraving speed 1e10") << "engraveSpeed" << 1e10 << true;
    // The engraving speed has to fit a signed 32-bit integer once its fraction is cut off:
    // 2147483648 does not, while 2147483647.9 becomes 2147483647 and passes.
    QTest::newRow("engraving speed 2^31") << "engraveSpeed" << 2147483648.0 << true;
    QTest::newRow("engraving speed just fits") << "engraveSpeed" << 2147483647.9 << false;
    QTest::newRow("infill travel -infinite") << "infillTravelSpeed" << -inf << true;
    QTest::newRow("infill power NaN") << "infillPower" << nan << true;
    QTest::newRow("reverse offset infinite") << "reverseOffset" << inf << true;
    QTest::newRow("image engraving speed 1e10") << "imageEngraveSpeed" << 1e10 << true;
    QTest::newRow("image power NaN") << "imagePower" << nan << true;
    QTest::newRow("cut speed NaN") << "cutSpeed" << nan << true;
    // The cut speed is not turned into such an integer, so 1e10 is valid here; it is written out
    // in full digits, without an exponent.
    QTest::newRow("cut speed 1e10") << "cutSpeed" << 1e10 << false;
    QTest::newRow("outline travel infinite") << "outlineTravelSpeed" << inf << true;
    QTest::newRow("maximum power NaN") << "maxPower" << nan << true;
    QTest::newRow("minimum power -infinite") << "minPower" << -inf << true;
}

void TestPerformer::invalidSettingsFail()
{
    QFETCH(QString, field);
    QFETCH(double, value);
    QFETCH(bool, fails);
    // Each kind of block has an entry on a layer of its own, so the one bad value sits in exactly
    // one of them and the two others are valid.
    JobItem fill = rectangle(QRectF(0, 0, 10, 10), 1, true, false);
    JobItem cut = rectangle(QRectF(0, 0, 10, 10), 2, false, true);
    JobItem image = picture(greyImage(2, 2, 0), QRectF(20, 0, 2, 2), 3, EngraveThreshold);
    // The names starting with "image" put the value into the picture's infill instead of the
    // fill's, because both kinds of engraving read the same settings type.
    if (field == QLatin1String("engraveSpeed"))
        fill.infill.engraveSpeed = value;
    else if (field == QLatin1String("infillTravelSpeed"))
        fill.infill.infillTravelSpeed = value;
    else if (field == QLatin1String("infillPower"))
        fill.infill.infillPower = value;
    else if (field == QLatin1String("reverseOffset"))
        fill.infill.reverseOffset = value;
    else if (field == QLatin1String("imageEngraveSpeed"))
        image.infill.engraveSpeed = value;
    else if (field == QLatin1String("imagePower"))
        image.infill.infillPower = value;
    else if (field == QLatin1String("cutSpeed"))
        cut.outlineSettings.cutSpeed = value;
    else if (field == QLatin1String("outlineTravelSpeed"))
        cut.outlineSettings.outlineTravelSpeed = value;
    else if (field == QLatin1String("maxPower"))
        cut.outlineSettings.maxPower = value;
    else if (field == QLatin1String("minPower"))
        cut.outlineSettings.minPower = value;

    Performer performer(nullptr, {fill, cut, image}, jobOrder(true));
    const ThreadRun run = runThread(performer);
    QCOMPARE(run.failed, fails ? 1 : 0);
    QCOMPARE(run.reason, fails ? kInvalidSettings : QString());
    if (fails)
        return;
    QCOMPARE(run.prepared, 1);
    const FirmwareJob::Job job = FirmwareJob::parse(run.text);
    QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
    QCOMPARE(job.blocks.size(), 3);
    QVERIFY(!run.text.contains(QLatin1String("nan")) && !run.text.contains(QLatin1String("inf")));
    // With engraving first and the fill leading the snapshot, block 0 is the fill, whose row
    // carries the speed with its fraction cut off.
    if (field == QLatin1String("cutSpeed"))
        QVERIFY(run.text.contains(QLatin1String("s10000000000x100y100")));
    else
        QCOMPARE(job.blocks.at(0).rows.first().speed, 2147483647.0);
}

void TestPerformer::cancelAtEveryQuestion()
{
    // The snapshot mixes the kinds of work a build can do, so that its questions come from many
    // stages: fills, a dithered picture, a circle inside a square, two passes, an entry without a
    // layer, and two open lines that meet at (10, 30).
    QPainterPath circle;
    circle.addEllipse(QPointF(50, 50), 5, 5);
    JobItem image = picture(greyImage(8, 8, 0), QRectF(70, 0, 8, 8), 4, EngraveFloydSteinberg);
    JobItem inner = shape(circle, 1, true, true);
    inner.outlineSettings.passes = 2;
    const Snapshot snapshot{rectangle(QRectF(0, 0, 30, 20), 0, true, true),
                            rectangle(QRectF(40, 40, 20, 20), 1, false, true), inner,
                            shape(polylinePath({{0, 30}, {10, 30}}), 1, false, true),
                            shape(polylinePath({{10, 30}, {10, 35}}), 1, false, true), image,
                            rectangle(QRectF(0, 60, 5, 5), -1, false, true)};
    // The three orders differ in whether engraving leads, whether inner shapes go first, whether
    // travel is reduced and whether groups are kept together, as the questions asked may depend on
    // these.
    for (const Order &order : {jobOrder(true), jobOrder(false, false, true, true), jobOrder(true, false, false)}) {
        Performer performer(nullptr, snapshot, order);
        int questions = 0;
        // A full build that counts how often it is asked. The number gives the range for the loop
        // below and need not be known beforehand.
        const QString full = performer.buildJobText([&questions] {
            ++questions;
            return false;
        });
        QVERIFY(FirmwareJob::parse(full).error.isEmpty());
        QVERIFY(questions > 10);
        // Cancels at the first question, then at the second, up to the last. Even a yes to the
        // last question must leave no text. One build is run per question, so the time grows
        // quickly with a larger snapshot.
        for (int k = 1; k <= questions; ++k) {
            int asked = 0;
            // Answers yes at question k and at any asked after it, as a cancelled job stays
            // cancelled.
            const QString text = performer.buildJobText([&asked, k] { return ++asked >= k; });
            QVERIFY2(text.isEmpty(), qPrintable(QStringLiteral("question %1 of %2").arg(k).arg(questions)));
            QVERIFY(performer.fullRunData().isEmpty());
        }
        // A later build of the same inputs, here or in another Performer, is the same.
        QCOMPARE(performer.buildJobText(never), full);
        Performer again(nullptr, snapshot, order);
        const ThreadRun run = runThread(again);
        QCOMPARE(run.text, full);
        QCOMPARE(again.passLayers(), performer.passLayers());
        QCOMPARE(again.openFillGaps(), performer.openFillGaps());
    }
}

void TestPerformer::interruptionRightAfterStart()
{
    // Twenty thousand small open shapes on three layers, half of them filled as well, keep the
    // build busy long enough for the interruption to arrive before it ends.
    Snapshot snapshot;
    for (int i = 0; i < 20000; ++i)
        snapshot.append(shape(polylinePath({{double(i % 200), double(i / 200)}, {i % 200 + 0.5, i / 200 + 0.7},
                                            {i % 200 + 0.2, double(i / 200)}}),
                              i % 3, i % 2 == 0, true));
    Performer performer(nullptr, snapshot, jobOrder(true));
    QSignalSpy prepared(&performer, &Performer::runProcessPrepared);
    QSignalSpy failed(&performer, &Performer::runProcessFailed);
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    performer.start();
    // Has to come after start: QThread ignores the request while the thread is not running.
    performer.requestInterruption();
    // Joined: the interrupted thread may well end before a spy could start waiting.
    const bool ended = performer.wait(120000);
    // Put back before the checks, because a failing check returns at once and would leave later
    // tests without messages.
    qInstallMessageHandler(previous);
    QVERIFY(ended);
    // An interruption is neither a success nor a failure, so the thread must end without either
    // signal.
    QCOMPARE(prepared.count(), 0);
    QCOMPARE(failed.count(), 0);
}

namespace {

// A document of rectangles, circles and open polylines on a 1 mm grid, on
// random layers with random settings, some in nested groups.
void fillRandomScene(HV_QGraphicsScene &scene, quint32 seed)
{
    // The seed fixes the whole document. The draws are taken in sequence, so adding, removing or
    // moving one changes the documents of all seeds.
    QRandomGenerator random(seed);
    // Both ends are included; bounded leaves out its upper limit, hence the + 1.
    const auto between = [&random](int low, int high) { return random.bounded(low, high + 1); };
    QList<int> palettes;
    const int layerCount = between(1, 5);
    // Draws again when an index is already taken, so the layers are distinct. An index stays below
    // 30, which the layer marks set further down rely on.
    while (palettes.size() < layerCount) {
        const int index = between(0, 29);
        if (!palettes.contains(index))
            palettes.append(index);
    }

    QList<QGraphicsItem *> topLevel;
    QList<HV_GroupItem *> groups;
    for (int g = between(0, 3); g > 0; --g) {
        auto *group = new HV_GroupItem;
        scene.addItem(group);
        // A group can join just those created before it, so nesting may go several levels deep but
        // cannot form a circle.
        if (!groups.isEmpty() && random.bounded(2) == 0)
            groups.at(random.bounded(groups.size()))->addMember(group);
        else
            topLevel.append(group);
        groups.append(group);
    }
    // Coarse steps make shapes share edges and repeat each other.
    const auto step = [&between](int low, int high) { return 5 * between(low, high); };
    // Declared outside the loop so that the default branch can use the path of the round before,
    // which gives exact duplicates.
    QPainterPath path;
    for (int i = between(6, 24); i > 0; --i) {
        switch (i > 1 && random.bounded(6) == 0 ? 3 : random.bounded(3)) {
        case 0:
            path = QPainterPath();
            path.addRect(step(0, 16), step(0, 16), step(1, 4), step(1, 4));
            break;
        case 1:
            path = QPainterPath();
            path.addEllipse(QPointF(between(10, 90), between(10, 90)), between(1, 10), between(1, 10));
            break;
        // Two to six points on a 5 mm grid. They may coincide or run back over themselves, and the
        // line stays open unless it happens to end where it began.
        case 2: {
            QPolygonF points;
            for (int p = between(2, 6); p > 0; --p)
                points.append(QPointF(step(0, 20), step(0, 20)));
            path = QPainterPath();
            path.addPolygon(points);
            break;
        }
        default:
            break; // the previous shape once more
        }
        auto *item = new HV_PathItem(path);
        item->paletteIndex = palettes.at(random.bounded(palettes.size()));
        if (!groups.isEmpty() && random.bounded(3) == 0) {
            scene.addItem(item);
            groups.at(random.bounded(groups.size()))->addMember(item);
        } else {
            topLevel.append(item);
        }
    }
    addToScene(scene, topLevel);

    // Rounds to the given number of decimals, so a draw of 3.14159 becomes 3.1 with one decimal.
    const auto decimal = [&random](double low, double high, int decimals) {
        const double scale = std::pow(10.0, decimals);
        return std::round((low + random.generateDouble() * (high - low)) * scale) / scale;
    };
    for (int index : palettes) {
        CutLayer layer = *scene.cutLayer(index);
        layer.mode = between(1, 3);
        // About one layer in eight is not output, and about one in eight is hidden, so some
        // documents have layers that may be missing from the job.
        layer.output = random.bounded(8) != 0;
        layer.show = random.bounded(8) != 0;
        layer.infill.engraveSpeed = decimal(1, 1000, 1);
        layer.infill.infillTravelSpeed = decimal(1, 1000, 1);
        layer.infill.infillPower = decimal(0, 100, 1);
        layer.infill.scanlinesPerInch = between(10, 120);
        layer.infill.dotTime = 1000 + index; // tells the layer of an engraving block
        layer.infill.endToEnd = random.bounded(2) * 2;
        layer.infill.drawPattern = between(0, 5);
        layer.infill.reverseOffset = decimal(-3, 3, 2);
        layer.infill.bandSelection = random.bounded(2) * 2;
        layer.infill.airAssist = random.bounded(2) * 2;
        layer.outline.cutSpeed = decimal(0.5, 500, 1);
        layer.outline.outlineTravelSpeed = decimal(1, 1000, 1);
        // Starts at index so that the maximum does not fall below the minimum set next. Otherwise
        // the limits would be written exchanged and the first one would no longer name the layer.
        layer.outline.maxPower = decimal(index, 100, 1);
        layer.outline.minPower = index; // tells the layer of a cut block
        // Runs past both ends of the permitted 1 to 50 passes, so the random jobs meet those
        // limits too.
        layer.outline.passes = between(0, 60);
        scene.setCutLayer(index, layer);
    }
}

// Recovers the layer from the marks fillRandomScene left in the settings. The p field is read as
// minPower for both kinds of block: in a cut it is the index itself, in an engraving the dot time,
// so 1003 means layer 3.
int blockLayer(const FirmwareJob::Block &block)
{
    return block.kind == FirmwareJob::Block::Cut ? int(block.minPower) : int(block.minPower) - 1000;
}

} // namespace

void TestPerformer::randomDocuments_data()
{
    QTest::addColumn<quint32>("seed");
    // Thirty documents, each built under 16 orders. The seed is in the row's name, so a failing
    // document can be run again by itself.
    for (quint32 seed = 1; seed <= 30; ++seed)
        QTest::addRow("seed %u", seed) << seed;
}

void TestPerformer::randomDocuments()
{
    QFETCH(quint32, seed);
    HV_QGraphicsScene scene;
    fillRandomScene(scene, seed);
    const Snapshot snapshot = takeJobSnapshot(scene);

    // What each layer cuts: the job-unit segments of its flattened outlines.
    QHash<int, QSet<Segment>> expectedSegments;
    QList<int> layerOrder;
    // Also notes the order in which layers first appear among the output objects, including those
    // that are not cut, because the engraving blocks are checked against it as well.
    for (HV_PlotObject *object : scene.outputPlotObjects()) {
        if (!layerOrder.contains(object->paletteIndex))
            layerOrder.append(object->paletteIndex);
        if (!(object->renderFlags & 2))
            continue;
        // Uses the transform to the scene, since an object inside nested groups has its path in
        // its own coordinates.
        const QPainterPath path = graphicsItemOf(object)->sceneTransform().map(object->outlinePath());
        for (const QPolygonF &polyline : flattenPath(path)) {
            for (int i = 0; i + 1 < polyline.size(); ++i) {
                // Converted with the job code's own rounding, so both sides compare on the same
                // grid. Segments that shrink to a single unit are dropped, as blockSegments does
                // with what it reads back.
                const Segment key = segmentKey(polyline.at(i), polyline.at(i + 1), JobText::jobUnit);
                if (key.first != key.second)
                    expectedSegments[object->paletteIndex].insert(key);
            }
        }
    }

    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // Each bit is one flag, so the 16 values cover every combination; 5, for instance, sets
    // engraveFirst and reduceTravel.
    for (int switches = 0; switches < 16; ++switches) {
        const Order order = jobOrder(switches & 1, switches & 2, switches & 4, switches & 8);
        Performer performer(nullptr, snapshot, order);
        const QString text = performer.buildJobText(never);
        const QString context = QStringLiteral("switches %1").arg(switches);
        QVERIFY2(performer.reason().isEmpty(), qPrintable(context));

        // The binary runs must fit seven bits as well, not just the headers.
        for (const QChar c : text)
            QVERIFY2(c.unicode() <= 127, qPrintable(context));
        QString walkError;
        const QStringList headers = headerTexts(text, &walkError);
        QVERIFY2(walkError.isEmpty(), qPrintable(context + QLatin1Char(' ') + walkError));
        // A header is a chain of single letters, each followed by a plain decimal number. A
        // missing number, nan or inf would not match.
        static const QRegularExpression numbers(QStringLiteral("^([A-Za-z]-?[0-9]+(\\.[0-9]+)?)+$"));
        for (const QString &header : headers)
            QVERIFY2(numbers.match(header).hasMatch(), qPrintable(context + QLatin1Char(' ') + header));

        const FirmwareJob::Job job = FirmwareJob::parse(text);
        QVERIFY2(job.error.isEmpty(), qPrintable(context + QLatin1Char(' ') + job.error));
        QVERIFY(job.home && job.returnToOrigin);

        QCOMPARE(job.blocks.size(), performer.passLayers().size());
        QHash<int, QSet<Segment>> cutSegments;
        bool cutSeen = false;
        int lastOrdinal = 0;
        int lastKind = 0;
        for (int b = 0; b < job.blocks.size(); ++b) {
            const FirmwareJob::Block &block = job.blocks.at(b);
            const int layer = blockLayer(block);
            QCOMPARE(layer, performer.passLayers().at(b));
            const bool isCut = block.kind == FirmwareJob::Block::Cut;
            // With engraving first, no engraving block may follow once a cut has been seen.
            // Otherwise the layers must follow layerOrder without going back, and within one layer
            // engraving (0) comes before cutting (1); a new layer may start with engraving again.
            if (order.engraveFirst) {
                QVERIFY2(isCut || !cutSeen, qPrintable(context));
            } else {
                const int ordinal = layerOrder.indexOf(layer);
                QVERIFY(ordinal >= 0);
                QVERIFY2(ordinal > lastOrdinal || (ordinal == lastOrdinal && int(isCut) >= lastKind),
                         qPrintable(context));
                lastOrdinal = ordinal;
                lastKind = int(isCut);
            }
            cutSeen = cutSeen || isCut;
            if (!isCut)
                continue;
            const QList<Segment> segments = blockSegments(block);
            // A smaller set than list means that some segment occurs twice, so this checks that a
            // single block does not cut the same line again.
            const QSet<Segment> distinct(segments.cbegin(), segments.cend());
            QVERIFY2(distinct.size() == segments.size(), qPrintable(context));
            // Merging into a set makes repeated passes harmless: they add the same segments again
            // and leave the layer's total unchanged.
            cutSegments[layer] += distinct;
            // Every point lies within the header's edges, in job units.
            const quint32 left = JobText::jobUnit(block.originX);
            const quint32 right = JobText::jobUnit(block.originX + block.width);
            const quint32 top = JobText::jobUnit(block.originY);
            const quint32 bottom = JobText::jobUnit(block.originY + block.height);
            for (const QPolygonF &polyline : block.contours) {
                for (const QPointF &point : polyline) {
                    const quint32 x = writtenUnit(point.x());
                    const quint32 y = writtenUnit(point.y());
                    QVERIFY2(x >= left && x <= right && y >= top && y <= bottom, qPrintable(context));
                }
            }
        }
        // Equality works in both directions: each layer's outlines are cut completely, and nothing
        // is cut that the scene does not contain, whatever the order chosen.
        QCOMPARE(cutSegments, expectedSegments);
    }
    qInstallMessageHandler(previous);
}

INKVANE_TEST_MAIN(TestPerformer)

#include "tst_performer.moc"
