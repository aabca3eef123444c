/*
 * Checks how a vector network is built from a painter path, validated, evaluated, edited and
 * streamed. The evaluation and editing slots start from sampleNetwork(), a two-node lens with one
 * curved and one straight segment. For the reader, StreamForm and lensHeader() build raw bytes
 * without the network's own writer, and sentinel() is the read target that shows whether a failed
 * read touched it. Segments refer to nodes by 0-based index, while loops name segments by 1-based
 * entries whose sign gives the direction of travel.
 */
#include "common/TestMain.h"

#include "geometry/VectorNetwork.h"

#include <QDataStream>
#include <QPainterPath>

#include <limits>

namespace {

using Loop = QVector<qint32>;

// Writes stream fields one by one, so that a test can state a (possibly
// broken) stream form field by field.
class StreamForm
{
public:
    // The writers return the form itself, so a whole stream can be chained in one expression.
    // bytes() ends such a chain and returns its own byte array, which outlives a temporary form.
    StreamForm &i(qint32 value) { return put(value); }
    // The double parameters matter: put() picks the encoding from its argument type, so integer
    // literals such as p(0, 0) must become doubles here to take eight bytes each and not four.
    StreamForm &p(double x, double y) { return put(x).put(y); }
    StreamForm &b(bool value) { return put(value); }
    StreamForm &node(double x, double y, qint32 kind = 0) { return p(x, y).i(kind); }
    // A straight segment: two node indices followed by two zero handles. A test that needs a bad
    // handle has to write the segment's fields by hand.
    StreamForm &line(qint32 from, qint32 to) { return i(from).i(to).p(0, 0).p(0, 0); }
    QByteArray bytes() const { return m_bytes; }

private:
    template<typename T>
    StreamForm &put(T value)
    {
        // A new stream per field gives the same bytes as one stream over the whole form, because
        // QDataStream puts nothing before, between or after plain values.
        QByteArray field;
        QDataStream stream(&field, QIODevice::WriteOnly);
        stream << value;
        m_bytes += field;
        return *this;
    }

    QByteArray m_bytes;
};

// Two nodes joined both ways: the smallest closed network.
StreamForm lensHeader(qint32 version, qint32 fillRule = 0, qint32 pathLoops = 1)
{
    // Stops right after the segments, so the caller must append the loops and, for version 2, the
    // fills. The usual tail i(1).i(2).i(1).i(2) reads as one loop with two entries, 1 and 2. The
    // pathLoops value in the header has to agree with the loop count written later, unless the
    // mismatch is what the row tests.
    StreamForm form;
    form.i(version).i(fillRule).i(pathLoops).i(2).node(0, 0).node(1, 2).i(2).line(0, 1).line(1, 0);
    return form;
}

// Builds a path through QPainterPath's own stream operator, which takes the elements as they are
// listed. The drawing calls could not produce such sequences, since cubicTo() adds its three
// elements together and lineTo() first supplies a missing move.
QPainterPath pathFromElements(const QVector<QPair<QPainterPath::ElementType, QPointF>> &elements)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(elements.size());
    for (const auto &element : elements)
        out << qint32(element.first) << element.second.x() << element.second.y();
    // The two numbers that close a streamed path: the index of the element where the current
    // subpath starts, then the fill rule.
    out << qint32(0) << qint32(Qt::OddEvenFill);
    QDataStream in(bytes);
    QPainterPath path;
    in >> path;
    return path;
}

// Differs from a default network in its node, its kind and its fill rule, so a reader that clears
// its target before failing is told apart from one that leaves it alone.
VectorNetwork sentinel()
{
    VectorNetwork network;
    network.nodes = {{{7, 7}, VectorNodeKind::MirrorAngle}};
    network.fillRule = 1;
    return network;
}

// Handles are offsets from their own node. Segment 0 leaves (0, 0) with control point (0.5, 0) and
// reaches (1, 2) with control point (1, 2) + (0, -0.5) = (1, 1.5). Segment 1 has two zero handles
// and runs straight back. The loop entries 1 and 2 name segments 0 and 1, both travelled from
// start to end.
VectorNetwork sampleNetwork()
{
    VectorNetwork network;
    network.fillRule = 1;
    network.pathLoopCount = 1;
    network.nodes = {{{0, 0}, VectorNodeKind::FreeHandles}, {{1, 2}, VectorNodeKind::MirrorAngleAndLength}};
    network.segments = {{0, 1, {0.5, 0}, {0, -0.5}}, {1, 0, {}, {}}};
    network.loops = {Loop{1, 2}};
    return network;
}

} // namespace

// Qt Test runs the private slots as test functions. A slot named like another plus _data supplies
// its rows and is matched by name, so the two must be renamed together or QFETCH finds no columns.
class TestVectorNetwork : public QObject
{
    Q_OBJECT

private slots:
    void moveOnlyGivesOneNode();
    void closingRules_data();
    void closingRules();
    void curvesKeepTheirHandles();
    void passingThroughStartDoesNotClose();
    void truncatedCurveIsSkipped();
    void invalidNetworks_data();
    void invalidNetworks();
    void pointOnSegment();
    void segmentPaths();
    void degreeAndHandles();
    void setNodePosition();
    void copiesAreIndependent();

    void streamBytes_data();
    void streamBytes();
    void corruptStreams_data();
    void corruptStreams();
    void truncatedStreamLeavesReadPastEnd();
    void streamAtTheLimitsIsAccepted();
};

// A lone move still leaves a node behind, and a node without segments or loops is a valid network.
void TestVectorNetwork::moveOnlyGivesOneNode()
{
    QPainterPath path;
    path.moveTo(3, 4);
    const VectorNetwork network = VectorNetwork::fromPainterPath(path);
    QCOMPARE(network.nodes.size(), 1);
    QCOMPARE(network.nodes.at(0).position, QPointF(3, 4));
    QCOMPARE(network.nodes.at(0).kind, VectorNodeKind::FreeHandles);
    QVERIFY(network.segments.isEmpty());
    QVERIFY(network.loops.isEmpty());
    QVERIFY(network.isValid());
}

void TestVectorNetwork::closingRules_data()
{
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("last");
    QTest::addColumn<bool>("closes");

    QTest::newRow("exact") << QPointF(0, 5) << QPointF(0, 5) << true;
    // A purely relative comparison would reject this row, because no relative margin around 0
    // admits 1e-13. Coordinates near zero therefore need an absolute tolerance as well.
    QTest::newRow("within 1e-12 of zero") << QPointF(0, 5) << QPointF(1e-13, 5) << true;
    // The pair 1e-11 and 1e-13 brackets the relative tolerance: the first must stay open, the
    // second must snap shut.
    QTest::newRow("relative 1e-11") << QPointF(1, 5) << QPointF(1 + 1e-11, 5) << false;
    QTest::newRow("relative 1e-13") << QPointF(1, 5) << QPointF(1 + 1e-13, 5) << true;
}

void TestVectorNetwork::closingRules()
{
    QFETCH(QPointF, start);
    QFETCH(QPointF, last);
    QFETCH(bool, closes);

    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // Two lines, out to (4, 0) and back to a point at or near the start. Both outcomes have two
    // segments; what changes is whether the second one ends at node 0 or at a new node 2.
    path.moveTo(start);
    path.lineTo(4, 0);
    path.lineTo(last);
    const VectorNetwork network = VectorNetwork::fromPainterPath(path);
    QVERIFY(network.isValid());
    // Winding fill is stored as 1, the value strokePath() and the stream format also use.
    QCOMPARE(network.fillRule, 1);
    QCOMPARE(network.segments.size(), 2);
    QCOMPARE(network.segments.at(0).startNode, 0);
    QCOMPARE(network.segments.at(0).endNode, 1);
    QCOMPARE(network.segments.at(1).startNode, 1);
    if (closes) {
        QCOMPARE(network.nodes.size(), 2);
        QCOMPARE(network.segments.at(1).endNode, 0);
        // A closed subpath becomes a loop at once and counts as a path loop, without a call to
        // rebuildLoops().
        QCOMPARE(network.loops, QVector<Loop>{Loop({1, 2})});
        QCOMPARE(network.pathLoopCount, 1);
    } else {
        QCOMPARE(network.nodes.size(), 3);
        QCOMPARE(network.segments.at(1).endNode, 2);
        QVERIFY(network.loops.isEmpty());
        QCOMPARE(network.pathLoopCount, 0);
    }
}

void TestVectorNetwork::curvesKeepTheirHandles()
{
    // The closing curve's end handle is measured from the path's own end
    // point, not from the start node it snaps to.
    QPainterPath path;
    path.moveTo(1, 1);
    path.cubicTo(QPointF(2, 0), QPointF(4, 0), QPointF(5, 1));
    // The last point misses the start by 1e-14, inside the closing tolerance, so it gets no node
    // of its own and the network keeps two nodes for two curves.
    path.cubicTo(QPointF(5, 3), QPointF(1, 3), QPointF(1, 1 + 1e-14));
    const VectorNetwork network = VectorNetwork::fromPainterPath(path);
    QCOMPARE(network.nodes.size(), 2);
    QCOMPARE(network.segments.size(), 2);
    // Control points turn into offsets from the nearer end: (2, 0) - (1, 1) = (1, -1) at the start
    // and (4, 0) - (5, 1) = (-1, -1) at the end.
    QCOMPARE(network.segments.at(0).startHandle, QPointF(1, -1));
    QCOMPARE(network.segments.at(0).endHandle, QPointF(-1, -1));
    QCOMPARE(network.segments.at(1).endNode, 0);
    QCOMPARE(network.segments.at(1).startHandle, QPointF(0, 2));
    QCOMPARE(network.segments.at(1).endHandle.x(), 0.0);
    QCOMPARE(network.segments.at(1).endHandle.y(), 2 - 1e-14);
    QCOMPARE(network.loops, QVector<Loop>{Loop({1, 2})});
}

// Closing is decided at the end of a subpath, not whenever it touches its start. The first subpath
// returns to (0, 0) midway and goes on to (0, 1), so it stays open with four nodes, two of them at
// the same position. The second is closed by closeSubpath(), which adds the line back to (5, 5).
void TestVectorNetwork::passingThroughStartDoesNotClose()
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(1, 0);
    path.lineTo(0, 0);
    path.lineTo(0, 1);
    path.moveTo(5, 5);
    path.lineTo(6, 5);
    path.lineTo(6, 6);
    path.closeSubpath();
    const VectorNetwork network = VectorNetwork::fromPainterPath(path);
    QVERIFY(network.isValid());
    QCOMPARE(network.nodes.size(), 4 + 3);
    QCOMPARE(network.segments.at(1).endNode, 2); // a second node at the start point
    QCOMPARE(network.nodes.at(2).position, QPointF(0, 0));
    QCOMPARE(network.segments.size(), 3 + 3);
    // The open subpath uses segments 0 to 2, so the triangle has segments 3 to 5 and its loop
    // entries are 4, 5 and 6.
    QCOMPARE(network.loops, QVector<Loop>{Loop({4, 5, 6})});
    // Node numbers go on across subpaths as well: the second one starts at node 4, and its last
    // segment returns there.
    QCOMPARE(network.segments.at(5).endNode, 4);
    QCOMPARE(network.pathLoopCount, 1);
}

void TestVectorNetwork::truncatedCurveIsSkipped()
{
    // A curve element without its two data elements, and stray elements
    // before the first move, can only come from a stream.
    using E = QPainterPath;
    // The leading line and the lone curve data are dropped, and so is the final curve, which has
    // one data element where two are needed. What remains is (0, 0), (1, 0), (2, 0): three nodes
    // and two segments.
    const QPainterPath path = pathFromElements({{E::LineToElement, {5, 5}},
                                                {E::MoveToElement, {0, 0}},
                                                {E::LineToElement, {1, 0}},
                                                {E::CurveToDataElement, {7, 7}},
                                                {E::LineToElement, {2, 0}},
                                                {E::CurveToElement, {3, 0}},
                                                {E::CurveToDataElement, {4, 0}}});
    // Confirms that the path kept all seven elements, so the skipping below is done by
    // fromPainterPath() and not by the path's own reader.
    QCOMPARE(path.elementCount(), 7);
    const VectorNetwork network = VectorNetwork::fromPainterPath(path);
    QCOMPARE(network.nodes.size(), 3);
    QCOMPARE(network.segments.size(), 2);
    QCOMPARE(network.nodes.at(2).position, QPointF(2, 0));
    QVERIFY(network.isValid());
}

void TestVectorNetwork::invalidNetworks_data()
{
    QTest::addColumn<VectorNetwork>("network");
    QTest::addColumn<bool>("valid");

    // Each broken row starts again from this network and spoils one field, so a wrong answer
    // points at a single rule. Forgetting the reset between rows would let an earlier fault decide
    // a later row.
    const VectorNetwork good = sampleNetwork();
    QTest::newRow("good") << good << true;
    QTest::newRow("default") << VectorNetwork() << true;

    VectorNetwork n = good;
    n.pathLoopCount = 2;
    QTest::newRow("path loops above loop count") << n << false;
    n = good;
    n.pathLoopCount = -1;
    QTest::newRow("negative path loops") << n << false;
    n = good;
    // The kinds run from 0 to 2, and the cast lets a test store a value just outside either end.
    n.nodes[1].kind = VectorNodeKind(3);
    QTest::newRow("kind 3") << n << false;
    n = good;
    n.nodes[1].kind = VectorNodeKind(-1);
    QTest::newRow("kind -1") << n << false;
    n = good;
    n.nodes[0].position.setY(std::numeric_limits<double>::infinity());
    QTest::newRow("infinite node") << n << false;
    n = good;
    n.segments[0].startHandle.setX(std::numeric_limits<double>::quiet_NaN());
    QTest::newRow("nan handle") << n << false;
    n = good;
    // With two nodes the valid indices are 0 and 1, so 2 is the first one out of range.
    n.segments[1].endNode = 2;
    QTest::newRow("node out of range") << n << false;
    n = good;
    n.loops = {Loop{}};
    QTest::newRow("empty loop") << n << false;
    n = good;
    // An entry carries its direction in its sign, so 0 could name neither a segment nor a
    // direction and is refused.
    n.loops = {Loop{1, 0}};
    QTest::newRow("entry 0") << n << false;
    n = good;
    // Entries are one higher than segment indices: 3 would mean segment 2, but the network has
    // segments 0 and 1.
    n.loops = {Loop{1, 3}};
    QTest::newRow("entry past segments") << n << false;
    n = good;
    // Segment 0 alone runs from node 0 to node 1 and does not come back.
    n.loops = {Loop{1}};
    QTest::newRow("open loop") << n << false;
    n = good;
    // Entry 1 arrives at node 1, but -2 is segment 1 backwards and sets out from node 0, so the
    // two do not join.
    n.loops = {Loop{1, -2}};
    QTest::newRow("broken chain") << n << false;
    n = good;
    // Segment 1 backwards goes from node 0 to 1 and segment 0 backwards from 1 to 0. That is the
    // same lens travelled the other way, and it is valid.
    n.loops = {Loop{-2, -1}};
    QTest::newRow("reversed loop") << n << true;
    n = good;
    n.fills = {{{std::numeric_limits<double>::quiet_NaN(), 0}, true}};
    QTest::newRow("nan fill") << n << false;
    n = good;
    n.fillRule = 2;
    QTest::newRow("fill rule 2") << n << false;
    n = good;
    n.fillRule = -1;
    QTest::newRow("fill rule -1") << n << false;
}

void TestVectorNetwork::invalidNetworks()
{
    QFETCH(VectorNetwork, network);
    QFETCH(bool, valid);
    QCOMPARE(network.isValid(), valid);
}

void TestVectorNetwork::pointOnSegment()
{
    VectorNetwork network = sampleNetwork();
    // Straight segments are interpolated linearly: a quarter of the way from (1, 2) to (0, 0) is
    // (0.75, 1.5). Treating the zero handles as a cubic would give the same line at another speed,
    // with x = 0.84375 here.
    QCOMPARE(network.pointOnSegment(1, 0.25), QPointF(0.75, 1.5));
    QCOMPARE(network.pointOnSegment(1, 2.0), QPointF(-1, -2)); // not clamped
    // P0 (0,0), P1 (0.5,0), P2 (1,1.5), P3 (1,2) at t = 0.5.
    QCOMPARE(network.pointOnSegment(0, 0.5), QPointF(0.1875 + 0.375 + 0.125, 0.5625 + 0.25));
    QCOMPARE(network.pointOnSegment(0, 0.0), QPointF(0, 0));
    QCOMPARE(network.pointOnSegment(0, 1.0), QPointF(1, 2));
}

void TestVectorNetwork::segmentPaths()
{
    const VectorNetwork network = sampleNetwork();
    // Indices on both sides of the range give an empty path, so a caller can pass one without
    // checking it first.
    QVERIFY(network.segmentPath(-1, false).isEmpty());
    QVERIFY(network.segmentPath(2, false).isEmpty());

    const QPainterPath forwards = network.segmentPath(0, false);
    // One move plus the three elements that QPainterPath keeps for a cubic.
    QCOMPARE(forwards.elementCount(), 4);
    QCOMPARE(QPointF(forwards.elementAt(0)), QPointF(0, 0));
    QCOMPARE(QPointF(forwards.elementAt(1)), QPointF(0.5, 0));
    QCOMPARE(QPointF(forwards.elementAt(2)), QPointF(1, 1.5));
    QCOMPARE(QPointF(forwards.elementAt(3)), QPointF(1, 2));

    const QPainterPath backwards = network.segmentPath(0, true);
    // Reversing has to swap the two control points along with the ends; swapping the ends alone
    // would draw a different curve.
    QCOMPARE(QPointF(backwards.elementAt(0)), QPointF(1, 2));
    QCOMPARE(QPointF(backwards.elementAt(1)), QPointF(1, 1.5));
    QCOMPARE(QPointF(backwards.elementAt(2)), QPointF(0.5, 0));
    QCOMPARE(QPointF(backwards.elementAt(3)), QPointF(0, 0));

    const QPainterPath line = network.segmentPath(1, true);
    QCOMPARE(line.elementCount(), 2);
    // A segment without handles comes out as a line element and not as a flat cubic. Reversed,
    // segment 1 runs from (0, 0) to (1, 2).
    QCOMPARE(line.elementAt(1).type, QPainterPath::LineToElement);
    QCOMPARE(QPointF(line.elementAt(1)), QPointF(1, 2));
}

void TestVectorNetwork::degreeAndHandles()
{
    VectorNetwork network = sampleNetwork();
    network.nodes.append({{3, 3}, VectorNodeKind::FreeHandles});
    network.segments.append({2, 2, {}, {}});
    QCOMPARE(network.nodeDegree(0), 2);
    QCOMPARE(network.nodeDegree(2), 2); // a segment from a node to itself counts twice
    QVERIFY(network.nodeHasHandles(0));
    // Node 1 owns the end handle of segment 0. A handle belongs to the node at its own end, so the
    // straight segment 1 adds nothing here.
    QVERIFY(network.nodeHasHandles(1));
    QVERIFY(!network.nodeHasHandles(2));
    // A NaN handle must count as present. If it passed for zero, the segment would be taken as
    // straight and the bad value would go unnoticed.
    network.segments[2].endHandle.setY(std::numeric_limits<double>::quiet_NaN());
    QVERIFY(network.nodeHasHandles(2));
    QVERIFY(!network.segments.at(2).isStraight());
}

void TestVectorNetwork::setNodePosition()
{
    VectorNetwork network = sampleNetwork();
    const VectorNetwork before = network;
    network.setNodePosition(-1, QPointF(9, 9));
    // Index 2 is one past the last node. Both calls must leave the network exactly as it was.
    network.setNodePosition(2, QPointF(9, 9));
    QCOMPARE(network, before);
    network.setNodePosition(1, QPointF(4, 4));
    QCOMPARE(network.nodes.at(1).position, QPointF(4, 4));
    QCOMPARE(network.nodes.at(1).kind, VectorNodeKind::MirrorAngleAndLength);
    // Since handles are offsets, the curve follows its node without a change to any segment.
    QCOMPARE(network.segments, before.segments);
}

void TestVectorNetwork::copiesAreIndependent()
{
    VectorNetwork network = sampleNetwork();
    // Taken before the edit, so the checks below fail if the two networks share node data after
    // one of them is changed.
    const VectorNetwork copy = network;
    network.setNodePosition(0, QPointF(-1, -1));
    QCOMPARE(copy.nodes.at(0).position, QPointF(0, 0));
    QVERIFY(copy != network);
}

void TestVectorNetwork::streamBytes_data()
{
    QTest::addColumn<bool>("withFills");
    QTest::addColumn<QByteArray>("hex");

    // The expected layout is spelled out as hex digits: 8 for a 32-bit integer, 16 for a double
    // and 2 for a bool. Each list is preceded by its count, and a loop has a count of its own.
    // This text is the stored format, so a change that breaks it would also stop saved networks
    // from being read.
    const QByteArray common = "00000001" // fill rule
                              "00000001" // path loop count
                              "00000002"
                              "0000000000000000" "0000000000000000" "00000000"
                              "3ff0000000000000" "4000000000000000" "00000002"
                              "00000002"
                              "00000000" "00000001" "3fe0000000000000" "0000000000000000"
                              "0000000000000000" "bfe0000000000000"
                              "00000001" "00000000" "0000000000000000" "0000000000000000"
                              "0000000000000000" "0000000000000000"
                              "00000001"
                              "00000002" "00000001" "00000002";
    // The writer chooses the version by content: without fills it writes version 1, which ends
    // after the loops. With fills it writes version 2, which has the same body followed by the
    // fill list.
    QTest::newRow("version 1") << false << QByteArray("00000001" + common);
    QTest::newRow("version 2") << true
                               << QByteArray("00000002" + common + "00000002"
                                             "3fe0000000000000" "3fd0000000000000" "01"
                                             "3ff0000000000000" "3ff0000000000000" "00");
}

void TestVectorNetwork::streamBytes()
{
    QFETCH(bool, withFills);
    QFETCH(QByteArray, hex);

    VectorNetwork network = sampleNetwork();
    if (withFills)
        network.fills = {{{0.5, 0.25}, true}, {{1, 1}, false}};

    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // Writer and reader fix the same stream version, so the encoding does not depend on the Qt
        // release the test is built with.
        out.setVersion(QDataStream::Qt_5_12);
        out << network;
    }
    QCOMPARE(bytes.toHex(), hex);

    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_12);
    // Reading into a network that already has content also shows that old nodes are replaced and
    // not added to.
    VectorNetwork read = sentinel();
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    // The reader must consume exactly what the writer produced, or data stored after the network
    // would be read from the wrong place.
    QVERIFY(in.atEnd());
    QCOMPARE(read, network);
}

void TestVectorNetwork::corruptStreams_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // A complete, valid lens for reference: rows below break one field.
    QTest::newRow("version 0") << lensHeader(0).i(1).i(2).i(1).i(2).bytes();
    QTest::newRow("version 3") << lensHeader(3).i(1).i(2).i(1).i(2).bytes();
    // The stream ends straight after the count. Getting ReadCorruptData and not ReadPastEnd shows
    // that the limit is checked before the first item is read.
    QTest::newRow("node count 1,000,001") << StreamForm().i(1).i(0).i(0).i(1000001).bytes();
    QTest::newRow("node count -1") << StreamForm().i(1).i(0).i(0).i(-1).bytes();
    QTest::newRow("segment count 1,000,001")
        << StreamForm().i(1).i(0).i(0).i(1).node(0, 0).i(1000001).bytes();
    QTest::newRow("segment count -2") << StreamForm().i(1).i(0).i(0).i(1).node(0, 0).i(-2).bytes();
    QTest::newRow("loop count 1,000,001") << lensHeader(1, 0, 0).i(1000001).bytes();
    QTest::newRow("loop count -1") << lensHeader(1, 0, 0).i(-1).bytes();
    // The limit applies to the entries of all loops together. The first loop has 2 and the second
    // announces 1,999,999, which would pass alone but makes 2,000,001 in total.
    QTest::newRow("loop entries 2,000,001")
        << lensHeader(1, 0, 0).i(2).i(2).i(1).i(2).i(1999999).bytes();
    QTest::newRow("loop size -1") << lensHeader(1, 0, 0).i(1).i(-1).bytes();
    QTest::newRow("fill count 1,000,001") << lensHeader(2).i(1).i(2).i(1).i(2).i(1000001).bytes();
    QTest::newRow("fill count -1") << lensHeader(2).i(1).i(2).i(1).i(2).i(-1).bytes();
    // From here on most faults sit in streams that are complete and well formed, so it is the
    // content that must be refused and not a missing byte.
    QTest::newRow("kind 3") << StreamForm().i(1).i(0).i(0).i(1).node(0, 0, 3).i(0).i(0).bytes();
    QTest::newRow("kind -1") << StreamForm().i(1).i(0).i(0).i(1).node(0, 0, -1).i(0).i(0).bytes();
    QTest::newRow("fill rule 2") << lensHeader(1, 2).i(1).i(2).i(1).i(2).bytes();
    QTest::newRow("segment names node N")
        << StreamForm().i(1).i(0).i(0).i(2).node(0, 0).node(1, 1).i(1).line(0, 2).i(0).bytes();
    QTest::newRow("negative node index")
        << StreamForm().i(1).i(0).i(0).i(2).node(0, 0).node(1, 1).i(1).line(-1, 1).i(0).bytes();
    QTest::newRow("loop entry 0") << lensHeader(1).i(1).i(2).i(1).i(0).bytes();
    QTest::newRow("loop entry past segments") << lensHeader(1).i(1).i(2).i(1).i(3).bytes();
    // The single entry 1 travels from node 0 to node 1 and stops there.
    QTest::newRow("loop does not close") << lensHeader(1).i(1).i(1).i(1).bytes();
    QTest::newRow("empty loop") << lensHeader(1, 0, 0).i(1).i(0).bytes();
    // The header promises two path loops while the stream holds one loop.
    QTest::newRow("path loops above loops") << lensHeader(1, 0, 2).i(1).i(2).i(1).i(2).bytes();
    QTest::newRow("negative path loops") << lensHeader(1, 0, -1).i(1).i(2).i(1).i(2).bytes();
    QTest::newRow("nan node")
        << StreamForm().i(1).i(0).i(0).i(1).node(std::numeric_limits<double>::quiet_NaN(), 0).i(0).i(0).bytes();
    // The segment goes from node 0 to itself and is written field by field, because line() has no
    // way to set a handle.
    QTest::newRow("infinite handle") << StreamForm()
                                            .i(1).i(0).i(0).i(1).node(0, 0).i(1).i(0).i(0)
                                            .p(std::numeric_limits<double>::infinity(), 0).p(0, 0).i(0)
                                            .bytes();
    QTest::newRow("nan fill point") << lensHeader(2).i(1).i(2).i(1).i(2).i(1)
                                           .p(0, std::numeric_limits<double>::quiet_NaN()).b(true)
                                           .bytes();
}

void TestVectorNetwork::corruptStreams()
{
    QFETCH(QByteArray, bytes);

    QDataStream in(bytes);
    VectorNetwork network = sentinel();
    in >> network;
    // Bad content has to set the stream's status, since that is how a caller learns that the
    // untouched network is not the one that was stored.
    QCOMPARE(in.status(), QDataStream::ReadCorruptData);
    QCOMPARE(network, sentinel());
}

void TestVectorNetwork::truncatedStreamLeavesReadPastEnd()
{
    const QByteArray whole = lensHeader(1).i(1).i(2).i(1).i(2).bytes();
    {
        QDataStream in(whole);
        VectorNetwork network;
        in >> network;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(network.segments.size(), 2);
    }
    // Cuts inside the first node's x (bytes 16 to 23), inside its y (bytes 24 to 31) and one byte
    // before the end, within the last loop entry. The last cut shows that even an almost complete
    // network is not handed over.
    for (int cut : {20, 30, whole.size() - 1}) {
        QDataStream in(whole.left(cut));
        VectorNetwork network = sentinel();
        in >> network;
        // A short read keeps QDataStream's own status and is not reported as corrupt, so callers
        // can tell missing data from bad data.
        QCOMPARE(in.status(), QDataStream::ReadPastEnd);
        QCOMPARE(network, sentinel());
    }
}

void TestVectorNetwork::streamAtTheLimitsIsAccepted()
{
    // 1,000,000 nodes and fill seeds and 2,000,000 loop entries in all, all
    // on one segment from node 0 to itself.
    QByteArray bytes;
    {
        // One stream writes about 8 million fields here; StreamForm would create a byte array and
        // a stream for each of them.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << qint32(2) << qint32(0) << qint32(2) << qint32(1000000);
        for (int i = 0; i < 1000000; ++i)
            out << double(i) << 0.0 << qint32(0);
        out << qint32(1) << qint32(0) << qint32(0) << 0.0 << 1.0 << 1.0 << 0.0;
        out << qint32(2);
        for (int loop = 0; loop < 2; ++loop) {
            // Each pass over the segment starts and ends at node 0, so any number of entries in
            // either direction forms a closed chain. The second loop runs backwards to cover
            // negative entries too.
            out << qint32(1000000);
            for (int i = 0; i < 1000000; ++i)
                out << qint32(loop == 0 ? 1 : -1);
        }
        out << qint32(1000000);
        for (int i = 0; i < 1000000; ++i)
            out << 0.5 << 0.5 << (i % 2 == 0);
    }
    QDataStream in(bytes);
    VectorNetwork network;
    in >> network;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(network.nodes.size(), 1000000);
    QCOMPARE(network.loops.size(), 2);
    QCOMPARE(network.loops.at(1).size(), 1000000);
    QCOMPARE(network.fills.size(), 1000000);
}

INKVANE_TEST_MAIN(TestVectorNetwork)
#include "tst_vectornetwork.moc"
