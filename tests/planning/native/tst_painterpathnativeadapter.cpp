/*
 * Checks how a QPainterPath turns into native paths of lines and cubic curves, and which error
 * comes back when it cannot. Ordinary shapes are drawn with the painter path's own calls, while
 * malformed element lists are fed in through Qt's stream format. Most cases then go through one
 * helper with fixed tolerances, so the gaps in the tests are chosen to fall on either side of
 * those values. A result holds either paths or errors, and both name elements by their index in
 * the painter path, counting each MoveTo and each point of a curve.
 */
#include "common/TestMain.h"

#include "planning/native/QPainterPathNativeAdapter.h"

#include <QByteArray>
#include <QDataStream>
#include <QPainterPath>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

namespace geo = FiberInkvane::NativeGeometry;
namespace plan = FiberInkvane::NativePlanning;
using Code = plan::QPainterPathAdapterErrorCode;
// Stands for an error tied to no element or no subpath; toString writes it as "none".
constexpr std::uint64_t kNoIndex = plan::QPainterPathAdapterError::kNone;

// A painter path with exactly these elements, as the drawing API cannot
// build them: read back from the stream form Qt writes.
QPainterPath streamedPath(const std::vector<std::pair<QPainterPath::ElementType, QPointF>> &elements)
{
    QByteArray bytes;
    {
        // The casts fix the width of each field: Qt reads a 32-bit count, then a 32-bit type and
        // two doubles per element, so a size_t or qreal written as it stands could shift
        // everything after it.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << int(elements.size());
        for (const auto &[type, point] : elements)
            out << int(type) << double(point.x()) << double(point.y());
        // Ends the stream form with the index where the current subpath starts and the fill rule.
        // Zero is a valid index for any list that is not empty, and it matters only to later
        // drawing calls, which no streamed path here gets.
        out << int(0) << int(Qt::OddEvenFill);
    }
    QPainterPath path;
    QDataStream in(bytes);
    in >> path;
    return path;
}

plan::QPainterPathNativeAdapter convert(const QPainterPath &path)
{
    // The options are, in order, the tolerance, the snap distance that closes a subpath and the
    // distance a MoveTo may bridge. The gaps of 0.005 and 0.02, and the jumps of 0.05 and 0.2,
    // depend on 0.01 and 0.1; change them together.
    return plan::QPainterPathNativeAdapter::convert(path, plan::QPainterPathNativeAdapterOptions{1e-7, 0.01, 0.1});
}

} // namespace

// Qt Test runs the private slots in the order declared and finds the rows of negativeOption by the
// _data suffix, so the two names must change together.
class TestPainterPathNativeAdapter : public QObject
{
    Q_OBJECT
private slots:
    void emptyPath();
    void negativeOption_data();
    void negativeOption();
    void closeSubpathKeepsClosingLine();
    void snapClosesSmallGaps();
    void moveToBridgesIgnoresOrSplits();
    void emptySubpathStillCounts();
    void curveToNearTheEnd();
    void malformedElements();
    void nonFiniteCoordinates();
};

void TestPainterPathNativeAdapter::emptyPath()
{
    const plan::QPainterPathNativeAdapter result = convert(QPainterPath());
    QVERIFY(result.isValid());
    QVERIFY(result.paths.empty());
    QCOMPARE(plan::QPainterPathNativeAdapter::toString(result),
             std::string("QPainterPathNativeAdapter{valid=true,paths=0,errors=[]}"));
}

void TestPainterPathNativeAdapter::negativeOption_data()
{
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<double>("snap");
    QTest::addColumn<double>("bridge");
    // Each row spoils one option and keeps the other two at convert's values, so the error can
    // come from that option alone. NaN needs its own row because it compares false with
    // everything: a check for "less than zero" would let it pass.
    QTest::newRow("negative snap") << 1e-7 << -0.01 << 0.1;
    QTest::newRow("negative tolerance") << -1e-7 << 0.01 << 0.1;
    QTest::newRow("NaN bridge") << 1e-7 << 0.01 << std::numeric_limits<double>::quiet_NaN();
}

void TestPainterPathNativeAdapter::negativeOption()
{
    QFETCH(double, tolerance);
    QFETCH(double, snap);
    QFETCH(double, bridge);
    QPainterPath path;
    // On an empty path lineTo first adds a MoveTo at the origin, so this is a sound path and only
    // the options can be refused.
    path.lineTo(10, 0);
    const plan::QPainterPathNativeAdapter result =
        plan::QPainterPathNativeAdapter::convert(path, plan::QPainterPathNativeAdapterOptions{tolerance, snap, bridge});
    QCOMPARE(result.errors.size(), std::size_t(1));
    QVERIFY(result.paths.empty());
    QCOMPARE(result.errors.front().code, Code::InvalidClosureTolerance);
    // The options are refused as a whole, whichever one is bad, so the error names no element and
    // no subpath.
    QCOMPARE(result.errors.front().element, kNoIndex);
    QCOMPARE(result.errors.front().subpath, kNoIndex);
    QCOMPARE(plan::QPainterPathNativeAdapter::toString(result),
             std::string("QPainterPathNativeAdapter{valid=false,paths=0,errors=[QPainterPathAdapterError{code="
                         "InvalidClosureTolerance,element=none,subpath=none}]}"));
}

void TestPainterPathNativeAdapter::closeSubpathKeepsClosingLine()
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(10, 0);
    path.cubicTo(12, 0, 12, 10, 10, 10);
    path.lineTo(0, 10);
    // The path stands at (0, 10), so Qt appends a LineTo back to (0, 0) as element 6. The cubic
    // takes elements 2 to 4, which is why the line after it is element 5.
    path.closeSubpath();
    const plan::QPainterPathNativeAdapter result = convert(path);
    QVERIFY(result.isValid());
    QCOMPARE(result.paths.size(), std::size_t(1));
    const geo::NativePath &native = result.paths.front();
    QVERIFY(native.isClosed());
    QCOMPARE(native.segments.size(), std::size_t(4));
    const auto *closing = std::get_if<geo::NativeLine>(&native.segments.back().primitive);
    QVERIFY(closing);
    QCOMPARE(closing->end.x, 0.0);
    QCOMPARE(closing->end.y, 0.0);
    // Each primitive names its element: the line, the CurveTo, the lines.
    QCOMPARE(native.segments[0].provenance.sourceElement, quint64(1));
    QCOMPARE(native.segments[1].provenance.sourceElement, quint64(2));
    QCOMPARE(native.segments[2].provenance.sourceElement, quint64(5));
    QCOMPARE(native.segments[3].provenance.sourceElement, quint64(6));
    QVERIFY(std::get_if<geo::NativeCubicBezier>(&native.segments[1].primitive));
}

void TestPainterPathNativeAdapter::snapClosesSmallGaps()
{
    // With a snap distance of 0.01, the gap of 0.005 closes the path and the gap of 0.02 leaves it
    // open.
    for (const auto &[gap, closed] : {std::pair<double, bool>{0.005, true}, {0.02, false}}) {
        QPainterPath path;
        path.moveTo(0, 0);
        path.lineTo(10, 0);
        path.lineTo(10, 10);
        path.lineTo(0, gap);
        const plan::QPainterPathNativeAdapter result = convert(path);
        QVERIFY(result.isValid());
        const geo::NativePath &native = result.paths.front();
        QCOMPARE(native.isClosed(), closed);
        const auto *last = std::get_if<geo::NativeLine>(&native.segments.back().primitive);
        // Snapping moves the end of the last line onto the start, from y = 0.005 to 0, and adds no
        // closing segment: the last one still comes from element 3. An open path keeps its end as
        // drawn.
        QCOMPARE(last->end.y, closed ? 0.0 : gap);
        QCOMPARE(native.segments.back().provenance.sourceElement, quint64(3));
    }
}

void TestPainterPathNativeAdapter::moveToBridgesIgnoresOrSplits()
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(10, 0);
    path.moveTo(10, 0.05); // element 2: bridged
    path.lineTo(20, 0);
    path.moveTo(20, 0); // element 4: the same point, ignored
    path.lineTo(30, 0);
    path.moveTo(30, 0.2); // element 6: a new subpath
    path.lineTo(40, 0);
    const plan::QPainterPathNativeAdapter result = convert(path);
    QVERIFY(result.isValid());
    QCOMPARE(result.paths.size(), std::size_t(2));
    const geo::NativePath &first = result.paths[0];
    // Lines from elements 1, 3 and 5 plus the bridge, which is credited to the MoveTo that caused
    // it, element 2. The MoveTo to the same point leaves no segment.
    QCOMPARE(first.segments.size(), std::size_t(4));
    QCOMPARE(first.segments[1].provenance.sourceElement, quint64(2));
    const auto *bridge = std::get_if<geo::NativeLine>(&first.segments[1].primitive);
    QVERIFY(bridge);
    QCOMPARE(bridge->end.y, 0.05);
    QCOMPARE(first.segments[3].provenance.sourceElement, quint64(5));
    QCOMPARE(result.paths[1].segments.size(), std::size_t(1));
    QCOMPARE(result.paths[1].segments[0].provenance.sourceElement, quint64(7));

    // The subpath index of an error after the split is k + 1.
    path.setElementPositionAt(7, std::numeric_limits<double>::infinity(), 0);
    const plan::QPainterPathNativeAdapter failed = convert(path);
    QCOMPARE(failed.errors.front().code, Code::NonFiniteCoordinate);
    QCOMPARE(failed.errors.front().element, quint64(7));
    QCOMPARE(failed.errors.front().subpath, quint64(1));
    // One error discards the whole result, even the first subpath, which was complete before
    // element 7.
    QVERIFY(failed.paths.empty());
}

void TestPainterPathNativeAdapter::emptySubpathStillCounts()
{
    // Two MoveTo elements in a row can only come from the stream, as QPainterPath::moveTo
    // overwrites a MoveTo that is last. The first one draws nothing yet counts as subpath 0, so
    // the stray curve point at element 3 is reported in subpath 1.
    const QPainterPath path = streamedPath({{QPainterPath::MoveToElement, {0, 0}},
                                            {QPainterPath::MoveToElement, {5, 5}},
                                            {QPainterPath::LineToElement, {9, 5}},
                                            {QPainterPath::CurveToDataElement, {1, 1}}});
    // Makes sure Qt read back all the elements, since the indices below rely on it.
    QCOMPARE(path.elementCount(), 4);
    const plan::QPainterPathNativeAdapter result = convert(path);
    QCOMPARE(result.errors.size(), std::size_t(1));
    QCOMPARE(result.errors.front().code, Code::UnexpectedCurveData);
    QCOMPARE(result.errors.front().element, quint64(3));
    QCOMPARE(result.errors.front().subpath, quint64(1));

    // Drawn with the ordinary calls, the second moveTo replaces the first, and one path comes out.
    QPainterPath plain;
    plain.moveTo(0, 0);
    plain.moveTo(5, 5);
    plain.lineTo(9, 5);
    QCOMPARE(convert(plain).paths.size(), std::size_t(1));
}

void TestPainterPathNativeAdapter::curveToNearTheEnd()
{
    // A cubic needs its CurveTo and two data elements, but the list ends after one. The error
    // names the CurveTo at element 2, as there is no later element to blame.
    const QPainterPath path = streamedPath({{QPainterPath::MoveToElement, {0, 0}},
                                            {QPainterPath::LineToElement, {5, 0}},
                                            {QPainterPath::CurveToElement, {6, 1}},
                                            {QPainterPath::CurveToDataElement, {7, 1}}});
    const plan::QPainterPathNativeAdapter result = convert(path);
    QCOMPARE(result.errors.size(), std::size_t(1));
    QCOMPARE(result.errors.front().code, Code::IncompleteCubic);
    QCOMPARE(result.errors.front().element, quint64(2));
    QCOMPARE(result.errors.front().subpath, quint64(0));
    QCOMPARE(plan::QPainterPathNativeAdapter::toString(result),
             std::string("QPainterPathNativeAdapter{valid=false,paths=0,errors=[QPainterPathAdapterError{code="
                         "IncompleteCubic,element=2,subpath=0}]}"));
}

void TestPainterPathNativeAdapter::malformedElements()
{
    const plan::QPainterPathNativeAdapter noMove =
        convert(streamedPath({{QPainterPath::LineToElement, {0, 0}}, {QPainterPath::LineToElement, {5, 0}}}));
    QCOMPARE(noMove.errors.front().code, Code::MissingInitialMoveTo);
    QCOMPARE(noMove.errors.front().element, quint64(0));
    // No MoveTo has opened a subpath yet, so there is no index to give.
    QCOMPARE(noMove.errors.front().subpath, kNoIndex);

    const plan::QPainterPathNativeAdapter noData = convert(streamedPath({{QPainterPath::MoveToElement, {0, 0}},
                                                                         {QPainterPath::CurveToElement, {6, 1}},
                                                                         {QPainterPath::CurveToDataElement, {7, 1}},
                                                                         {QPainterPath::LineToElement, {8, 0}}}));
    QCOMPARE(noData.errors.front().code, Code::ExpectedCurveData);
    // Here the list is long enough, but a LineTo sits where the second data element belongs, so
    // the error names that element and not the CurveTo at 1.
    QCOMPARE(noData.errors.front().element, quint64(3));
}

void TestPainterPathNativeAdapter::nonFiniteCoordinates()
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(10, 0);
    // The bad value is set afterwards because the drawing calls ignore points that are not finite.
    path.setElementPositionAt(0, std::numeric_limits<double>::quiet_NaN(), 0);
    plan::QPainterPathNativeAdapter result = convert(path);
    QCOMPARE(result.errors.front().code, Code::NonFiniteCoordinate);
    QCOMPARE(result.errors.front().element, quint64(0));
    // A bad first MoveTo opens no subpath, whereas the bad line end below lies in subpath 0.
    QCOMPARE(result.errors.front().subpath, kNoIndex);

    // Element 0 is made finite again, or it would be reported before element 1.
    path.setElementPositionAt(0, 0, 0);
    path.setElementPositionAt(1, 10, std::numeric_limits<double>::quiet_NaN());
    result = convert(path);
    QCOMPARE(result.errors.front().code, Code::NonFiniteCoordinate);
    QCOMPARE(result.errors.front().element, quint64(1));
    QCOMPARE(result.errors.front().subpath, quint64(0));
}

INKVANE_TEST_MAIN(TestPainterPathNativeAdapter)
#include "tst_painterpathnativeadapter.moc"
