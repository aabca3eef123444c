/*
 * Exercises a genetic nesting search that places polygon parts, some with holes, on a sheet. Small
 * tests call the static helpers for angles, mutation, hash and diversity directly. The larger ones
 * run runGA and check its three outputs: the flat list of placed contours, plus the best fitness
 * and the placement count per generation. Because the search is random, those tests check
 * properties that must hold for whatever layout comes out, using edge lengths to recognise turned
 * parts and Clipper areas to find overlaps. The constructor arguments are sheet, contours,
 * population size, generations, mutation rate and spacing, in that order.
 */
#include "common/TestMain.h"

#include "planning/legacy/nesting/PolygonNesting.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>

namespace {

// The ring is left open: four corners without a repeated first point. Its edges run w, h, w, h, an
// order that sameEdges relies on.
QPolygonF box(double x, double y, double w, double h)
{
    return QPolygonF({QPointF(x, y), QPointF(x + w, y), QPointF(x + w, y + h), QPointF(x, y + h)});
}

QVector<double> edgeLengths(const QPolygonF &polygon)
{
    // The modulo adds the closing edge from the last point back to the first. An empty polygon
    // skips the loop and gives an empty list.
    QVector<double> lengths;
    for (int i = 0; i < polygon.size(); ++i) {
        const QPointF d = polygon.at((i + 1) % polygon.size()) - polygon.at(i);
        lengths.append(std::hypot(d.x(), d.y()));
    }
    return lengths;
}

// Compares edge lengths index by index, so turning or moving a part does not matter but the
// starting corner does: 20 x 10 gives 20, 10, 20, 10 and does not match 10 x 20. Angles are not
// compared.
bool sameEdges(const QPolygonF &a, const QPolygonF &b)
{
    const QVector<double> la = edgeLengths(a);
    const QVector<double> lb = edgeLengths(b);
    if (la.size() != lb.size())
        return false;
    for (int i = 0; i < la.size(); ++i) {
        // Placed points lie on the 0.001 grid: an edge may be 2 grid steps
        // off, which must not fail on the last bit of a double.
        if (std::fabs(la.at(i) - lb.at(i)) > 0.002 + 1e-9)
            return false;
    }
    return true;
}

ClipperLib::Paths pathsOf(const PolygonGroup &group)
{
    // The outer contour goes first and the holes follow as plain extra paths; the even-odd rule in
    // clippedArea is what turns them into holes.
    ClipperLib::Paths paths{PolygonNesting::toPath(group.outer)};
    for (const QPolygonF &hole : group.holes)
        paths.push_back(PolygonNesting::toPath(hole));
    return paths;
}

// Returns the area in squared integer path units. With 1000 steps per unit, one square unit counts
// as 1e6.
double clippedArea(const ClipperLib::Paths &subject, const ClipperLib::Paths &clip, ClipperLib::ClipType type)
{
    ClipperLib::Clipper clipper;
    clipper.AddPaths(subject, ClipperLib::ptSubject, true);
    clipper.AddPaths(clip, ClipperLib::ptClip, true);
    ClipperLib::Paths solution;
    clipper.Execute(type, solution, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    // Clipper gives holes the opposite orientation and so a negative area, which means the signed
    // sum already subtracts them. Taking the absolute value per path instead would add the holes.
    double area = 0;
    for (const ClipperLib::Path &path : solution)
        area += ClipperLib::Area(path);
    return std::fabs(area);
}

// Twelve parts of distinct shapes (no hole is congruent to any outer
// contour), two of them with holes: 14 contours, given 100 units apart so that
// no part lies in another.
QVector<QPolygonF> twelveParts()
{
    const QVector<QVector<QPolygonF>> parts{
        {box(0, 0, 60, 50), box(15, 15, 30, 20)},
        {box(0, 0, 80, 40)},
        {box(0, 0, 70, 30)},
        {box(0, 0, 50, 50)},
        {box(0, 0, 40, 25)},
        {QPolygonF({QPointF(0, 0), QPointF(60, 0), QPointF(0, 45)})},
        {QPolygonF({QPointF(0, 0), QPointF(50, 0), QPointF(50, 15), QPointF(15, 15), QPointF(15, 40),
                    QPointF(0, 40)})},
        {box(0, 0, 35, 35), box(12, 12, 11, 11)},
        {box(0, 0, 45, 20)},
        {QPolygonF({QPointF(10, 0), QPointF(30, 0), QPointF(40, 17), QPointF(30, 34), QPointF(10, 34),
                    QPointF(0, 17)})},
        {box(0, 0, 25, 15)},
        {box(0, 0, 90, 20)},
    };
    QVector<QPolygonF> contours;
    // Moving a hole by the same offset as its outer contour keeps it inside. The widest part
    // measures 90, so a pitch of 100 leaves a gap of at least 10 between neighbours.
    for (int i = 0; i < parts.size(); ++i) {
        for (const QPolygonF &contour : parts.at(i))
            contours.append(contour.translated(100.0 * i, 0));
    }
    return contours;
}

// Matches a placed outer contour to the input part it was made from.
int matchingGroup(const QPolygonF &outer, const QVector<PolygonGroup> &inputs)
{
    for (int i = 0; i < inputs.size(); ++i) {
        if (sameEdges(outer, inputs.at(i).outer))
            return i;
    }
    return -1;
}

} // namespace

// Qt Test runs the private slots as test functions; a slot ending in _data fills the table of rows
// for the test of the same name.
class TestNestingSearch : public QObject
{
    Q_OBJECT
private slots:
    void candidateAngles_data();
    void candidateAngles();
    void onePartOnASheet();
    void noMutationKeepsTheInitialBest();
    void noContours();
    void populationBelowOne();
    void noGenerations();
    void angleMutationWithoutGroupsChangesNothing();
    void angleMutationOfAnUnturnablePart();
    void swapKeepsTheHash();
    void fitnessOfAPlacement();
    void layoutProperties_data();
    void layoutProperties();
    void partsKeepTheirShapeOverManyGenerations();
    void searchStartsThroughTheMetaObject();
    void fitnessDiversity_data();
    void fitnessDiversity();
};

// The lists are compared element by element, so the order of the angles counts as well as their
// values. A contour without points still yields the single angle 0.
void TestNestingSearch::candidateAngles_data()
{
    QTest::addColumn<QPolygonF>("polygon");
    QTest::addColumn<QVector<double>>("angles");
    QTest::newRow("10 x 10") << box(0, 0, 10, 10) << QVector<double>{0, 45, 135, 225, 315};
    QTest::newRow("20 x 10") << box(0, 0, 20, 10) << QVector<double>{0, 90, 270, 180};
    QTest::newRow("10 x 20") << box(0, 0, 10, 20) << QVector<double>{0, 90, 270, 180};
    QTest::newRow("12 x 10") << box(0, 0, 12, 10) << QVector<double>{0};
    QTest::newRow("empty") << QPolygonF() << QVector<double>{0};
}

void TestNestingSearch::candidateAngles()
{
    QFETCH(QPolygonF, polygon);
    QFETCH(QVector<double>, angles);
    QCOMPARE(PolygonNesting::candidateAngles(polygon), angles);
}

void TestNestingSearch::onePartOnASheet()
{
    PolygonNesting nesting(box(0, 0, 100, 100), {box(0, 0, 10, 10)}, 4, 3, 0.5, 0.0);
    QSignalSpy completed(&nesting, &PolygonNesting::nestingCompleted);
    // The outputs start with stale entries on purpose: runGA has to replace them, since appending
    // would break the size checks below.
    QVector<QPolygonF> best{box(1, 1, 1, 1), box(2, 2, 2, 2)};
    QVector<double> fitness{7.0};
    QVector<int> placements{7};
    nesting.runGA(best, fitness, placements);
    QCOMPARE(completed.size(), 1);
    QCOMPARE(fitness.size(), 3);
    // One 10 x 10 part on a 100 x 100 sheet gives 2 * 100 / 10000 - 1 + 1 / 1 = 0.02. The
    // tolerance leaves room for the small change in area when turned corners are rounded to the
    // grid.
    for (const double value : qAsConst(fitness))
        QVERIFY2(std::fabs(value - 0.02) <= 1e-6, qPrintable(QString::number(value, 'g', 17)));
    QCOMPARE(placements, QVector<int>({1, 1, 1}));
    QCOMPARE(best.size(), 1);
    QVERIFY(sameEdges(best.first(), box(0, 0, 10, 10)));
}

namespace {

// A Qt message handler is a plain function without a context argument, so the target list is
// reached through this pointer. While it is null, messages are dropped.
QStringList *capturedTraces = nullptr;

void captureTrace(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (capturedTraces)
        capturedTraces->append(message);
}

} // namespace

void TestNestingSearch::noMutationKeepsTheInitialBest()
{
    PolygonNesting nesting(box(0, 0, 100, 60), {box(0, 0, 60, 20), box(70, 0, 30, 30), box(0, 40, 50, 12)}, 6,
                           4, 0.0, 0.0);
    QStringList traces;
    capturedTraces = &traces;
    const QtMessageHandler previous = qInstallMessageHandler(captureTrace);
    QVector<QPolygonF> best;
    QVector<double> fitness;
    QVector<int> placements;
    nesting.runGA(best, fitness, placements);
    // Restore the handler and clear the pointer before the first check: a failing QVERIFY or
    // QCOMPARE returns from the function at once, which would leave the pointer aimed at the
    // destroyed local list.
    qInstallMessageHandler(previous);
    capturedTraces = nullptr;

    // Without mutation no offspring is evaluated: every placement run belongs
    // to the initial population, before the first generation.
    const int firstGeneration = traces.indexOf(QStringLiteral("Generation 1 of 4"));
    // Greater than 0 rather than at least 0, because traces of the initial population must come
    // before this one.
    QVERIFY(firstGeneration > 0);
    const QRegularExpression placementRun(QStringLiteral("Number of polygon groups to place: \\d+"));
    QVERIFY(traces.indexOf(placementRun) >= 0);
    QVERIFY(traces.indexOf(placementRun) < firstGeneration);
    QCOMPARE(traces.indexOf(placementRun, firstGeneration), -1);

    // The best of the initial population is the first best, and it stays.
    QCOMPARE(fitness.size(), 4);
    for (const double value : qAsConst(fitness))
        QCOMPARE(value, fitness.first());
    // The first best counts as new once; a second such trace would mean that a later generation
    // had replaced it.
    QCOMPARE(traces.filter(QStringLiteral("New best fitness:")).size(), 1);
    QCOMPARE(placements.size(), 4);
}

// With nothing to place, the search still runs its three generations and reports completion. It
// records negative infinity as fitness and 0 placements for each, and empties the old best
// solution.
void TestNestingSearch::noContours()
{
    PolygonNesting nesting(box(0, 0, 100, 100), {}, 4, 3, 1.0, 0.0);
    QSignalSpy completed(&nesting, &PolygonNesting::nestingCompleted);
    QVector<QPolygonF> best{box(0, 0, 1, 1)};
    QVector<double> fitness;
    QVector<int> placements;
    nesting.runGA(best, fitness, placements);
    QCOMPARE(completed.size(), 1);
    QVERIFY(best.isEmpty());
    QCOMPARE(fitness.size(), 3);
    for (const double value : qAsConst(fitness))
        QVERIFY(std::isinf(value) && value < 0);
    QCOMPARE(placements, QVector<int>({0, 0, 0}));
}

// A population of 0 or less ends the run before any progress is reported. The three outputs are
// still cleared and nestingCompleted is still emitted once, so a caller waiting for the signal
// does not hang.
void TestNestingSearch::populationBelowOne()
{
    for (const int size : {0, -3}) {
        PolygonNesting nesting(box(0, 0, 100, 100), {box(0, 0, 10, 10)}, size, 3, 0.5, 0.0);
        QSignalSpy completed(&nesting, &PolygonNesting::nestingCompleted);
        QSignalSpy progress(&nesting, &PolygonNesting::progressUpdated);
        QVector<QPolygonF> best{box(0, 0, 1, 1)};
        QVector<double> fitness{1.0};
        QVector<int> placements{1};
        nesting.runGA(best, fitness, placements);
        QCOMPARE(completed.size(), 1);
        QVERIFY(progress.isEmpty());
        QVERIFY(best.isEmpty());
        QVERIFY(fitness.isEmpty());
        QVERIFY(placements.isEmpty());
    }
}

// The best layout comes from the initial population, so it exists even with 0 generations. The two
// lists with one entry per generation come back empty.
void TestNestingSearch::noGenerations()
{
    PolygonNesting nesting(box(0, 0, 100, 100), {box(0, 0, 20, 10)}, 3, 0, 0.5, 0.0);
    QVector<QPolygonF> best;
    QVector<double> fitness{1.0};
    QVector<int> placements{1};
    nesting.runGA(best, fitness, placements);
    QVERIFY(fitness.isEmpty());
    QVERIFY(placements.isEmpty());
    QCOMPARE(best.size(), 1);
}

void TestNestingSearch::angleMutationWithoutGroupsChangesNothing()
{
    // An angle without a group is a mismatched individual that mutate must leave alone. Mutation
    // is random, so one call could miss the branch that matters; 50 calls make that unlikely.
    for (int i = 0; i < 50; ++i) {
        NestingIndividual empty;
        empty.angles = {45.0};
        PolygonNesting::mutate(empty);
        QVERIFY(empty.groups.isEmpty());
        QCOMPARE(empty.angles, QVector<double>({45.0}));
    }
}

void TestNestingSearch::angleMutationOfAnUnturnablePart()
{
    // 12 x 10 may only stand at 0, and one group cannot be swapped.
    NestingIndividual individual;
    individual.groups = {PolygonGroup{box(0, 0, 12, 10), {}}};
    individual.angles = {0.0};
    // The candidate list for 12 x 10 is just {0}, as in candidateAngles_data, so repeated mutation
    // has no other angle to choose.
    for (int i = 0; i < 50; ++i) {
        PolygonNesting::mutate(individual);
        QCOMPARE(individual.angles, QVector<double>({0.0}));
    }
}

// The hash must depend on which angle belongs to which part but not on the order of the parts.
// Groups and angles are therefore swapped together, which keeps the pairs intact.
void TestNestingSearch::swapKeepsTheHash()
{
    NestingIndividual individual;
    individual.groups = {PolygonGroup{box(0, 0, 20, 10), {}}, PolygonGroup{box(0, 0, 12, 10), {}}};
    individual.angles = {90.0, 0.0};
    const quint64 hash = PolygonNesting::individualHash(individual);
    std::swap(individual.groups[0], individual.groups[1]);
    std::swap(individual.angles[0], individual.angles[1]);
    QCOMPARE(PolygonNesting::individualHash(individual), hash);
    // After the swap, index 0 holds the 12 x 10 part. Turning it from 0 to 90 changes a pair, so
    // the hash has to change.
    individual.angles[0] = 90.0;
    QVERIFY(PolygonNesting::individualHash(individual) != hash);
}

void TestNestingSearch::fitnessOfAPlacement()
{
    // The 20 x 20 contour lies inside the 40 x 40 one and becomes its hole, so three contours form
    // two groups. The used area is 1600 - 400 = 1200 plus 100.
    const QVector<QPolygonF> contours{box(0, 0, 40, 40), box(10, 10, 20, 20), box(50, 0, 10, 10)};
    PolygonNesting nesting(box(0, 0, 100, 100), contours, 1, 1, 0.0, 0.0);
    const QVector<PolygonGroup> placed = nesting.placeGroups(PolygonNesting::groupPolygons(contours));
    QCOMPARE(placed.size(), 2);
    // U = 1200 + 100, S = 10000, P = 2, T = 3.
    QCOMPARE(nesting.calculateFitness(placed), 2.0 * 1300 / 10000 - 1 + 2.0 / 3);
}

void TestNestingSearch::layoutProperties_data()
{
    QTest::addColumn<double>("spacing");
    QTest::newRow("touching") << 0.0;
    QTest::newRow("2 units apart") << 2.0;
}

void TestNestingSearch::layoutProperties()
{
    QFETCH(double, spacing);
    const QVector<QPolygonF> contours = twelveParts();
    const QVector<PolygonGroup> inputs = PolygonNesting::groupPolygons(contours);
    // The 14 contours fold into 12 groups because two of them are holes.
    QCOMPARE(inputs.size(), 12);
    const QPolygonF sheetPolygon = box(0, 0, 300, 200);
    const ClipperLib::Path sheet = PolygonNesting::toPath(sheetPolygon);

    // Every run builds a new search, so the properties are checked on several random layouts
    // instead of one.
    for (int run = 0; run < 5; ++run) {
        PolygonNesting nesting(sheetPolygon, contours, 4, 3, 0.5, spacing);
        QVector<QPolygonF> best;
        QVector<double> fitness;
        QVector<int> placements;
        nesting.runGA(best, fitness, placements);
        QCOMPARE(fitness.size(), 3);
        // The list holds the best fitness so far, which may stand still but not fall from one
        // generation to the next.
        for (int g = 1; g < fitness.size(); ++g)
            QVERIFY(fitness.at(g) >= fitness.at(g - 1));

        // The flat solution is each placed outer followed by its own holes.
        QVector<PolygonGroup> placed;
        // The step depends on the part found: a plain part takes one entry, a part with one hole
        // takes two. The index therefore moves on at the end of the body.
        for (int i = 0; i < best.size();) {
            const int source = matchingGroup(best.at(i), inputs);
            QVERIFY2(source >= 0, qPrintable(QStringLiteral("run %1: contour %2 matches no part").arg(run).arg(i)));
            PolygonGroup group{best.at(i), {}};
            const QVector<QPolygonF> &holes = inputs.at(source).holes;
            QVERIFY(i + holes.size() < best.size() + 1);
            for (int h = 0; h < holes.size(); ++h) {
                QVERIFY(sameEdges(best.at(i + 1 + h), holes.at(h)));
                group.holes.append(best.at(i + 1 + h));
            }
            placed.append(group);
            i += 1 + holes.size();
        }
        QCOMPARE(placed.size(), placements.last());

        double used = 0;
        for (int i = 0; i < placed.size(); ++i) {
            const ClipperLib::Paths part = pathsOf(placed.at(i));
            // Subtracting the sheet leaves whatever sticks out of it, so the area must be exactly
            // 0.
            QCOMPARE(clippedArea(part, {sheet}, ClipperLib::ctDifference), 0.0);
            // A union with no clip paths gives the area of the part itself less its holes;
            // dividing by 1e6 turns grid squares into square units.
            used += clippedArea(part, {}, ClipperLib::ctUnion) / 1e6;

            ClipperLib::ClipperOffset offsetter(2.0, 0.25);
            offsetter.AddPaths(part, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
            ClipperLib::Paths grown;
            // Offsets are in grid steps, so a spacing of 2 becomes 2000. Only one part of a pair
            // is grown, by the full spacing, so an overlap with the other means that the gap is
            // too small.
            offsetter.Execute(grown, spacing * 1000);
            // Stopping at j < i visits each pair once. The limit of 1.0 is one grid square, a
            // millionth of a square unit, which lets parts touch. A part lying in the hole of
            // another does not count as overlap.
            for (int j = 0; j < i; ++j) {
                const ClipperLib::Paths other = pathsOf(placed.at(j));
                QVERIFY(clippedArea(other, part, ClipperLib::ctIntersection) <= 1.0);
                if (spacing > 0)
                    QVERIFY(clippedArea(other, grown, ClipperLib::ctIntersection) <= 1.0);
            }
        }

        // 60000 is the 300 x 200 sheet. If all twelve parts fit, they use 18874, and the fitness
        // is 0.629 - 1 + 12 / 14, about 0.486.
        const double expected = 2 * used / 60000.0 - 1 + double(placed.size()) / contours.size();
        QVERIFY2(std::fabs(fitness.last() - expected) < 1e-9,
                 qPrintable(QStringLiteral("%1 against %2").arg(fitness.last()).arg(expected)));
    }
}

void TestNestingSearch::partsKeepTheirShapeOverManyGenerations()
{
    // Mutated offspring turn their inherited, placed parts again; the parts
    // must not drift off their shape as grid roundings pile up.
    const QVector<QPolygonF> contours{box(0, 0, 50, 50), box(100, 0, 30, 29), box(200, 0, 40, 10)};
    PolygonNesting nesting(box(0, 0, 200, 200), contours, 4, 40, 1.0, 0.0);
    QVector<QPolygonF> best;
    QVector<double> fitness;
    QVector<int> placements;
    nesting.runGA(best, fitness, placements);
    QCOMPARE(best.size(), 3);
    // The contours have no holes, so each entry is a part of its own. Comparing with the original
    // inputs, not with an earlier generation, is what exposes drift that builds up in small steps.
    for (const QPolygonF &placed : qAsConst(best)) {
        const bool matches = std::any_of(contours.begin(), contours.end(),
                                         [&](const QPolygonF &input) { return sameEdges(placed, input); });
        QVERIFY(matches);
    }
}

void TestNestingSearch::searchStartsThroughTheMetaObject()
{
    PolygonNesting nesting(box(0, 0, 100, 100), {box(0, 0, 20, 10)}, 2, 2, 0.5, 0.0);
    QSignalSpy completed(&nesting, &PolygonNesting::nestingCompleted);
    QVector<QPolygonF> best;
    QVector<double> fitness;
    QVector<int> placements;
    // The call finds runGA by name, so the method must be known to the meta-object system and the
    // Q_ARG types must match its signature, references included. A direct connection runs it
    // before invokeMethod returns, so the outputs are filled for the checks below.
    QVERIFY(QMetaObject::invokeMethod(&nesting, "runGA", Qt::DirectConnection,
                                      Q_ARG(QVector<QPolygonF> &, best), Q_ARG(QVector<double> &, fitness),
                                      Q_ARG(QVector<int> &, placements)));
    QCOMPARE(completed.size(), 1);
    QCOMPARE(best.size(), 1);
    QCOMPARE(placements, QVector<int>({1, 1}));
}

void TestNestingSearch::fitnessDiversity_data()
{
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<double>("diversity");
    QTest::newRow("none") << QVector<double>{} << 0.0;
    QTest::newRow("equal") << QVector<double>{0.4, 0.4, 0.4} << 0.0;
    // The measure is spread relative to the mean: 1 and 3 both lie 1 away from their mean of 2,
    // which gives 0.5. For 0, 0, 9 the spread exceeds the mean of 3, so the result is held at 1.
    // An empty population must give 0 instead of dividing by zero.
    QTest::newRow("spread") << QVector<double>{1.0, 3.0} << 0.5;
    QTest::newRow("capped") << QVector<double>{0.0, 0.0, 9.0} << 1.0;
}

void TestNestingSearch::fitnessDiversity()
{
    QFETCH(QVector<double>, values);
    QFETCH(double, diversity);
    QVector<NestingIndividual> population;
    for (const double value : qAsConst(values)) {
        NestingIndividual individual;
        individual.fitness = value;
        population.append(individual);
    }
    QCOMPARE(PolygonNesting::fitnessDiversity(population), diversity);
}

// Q_OBJECT is used in a .cpp file here, so the generated moc code has to be included after the
// class definition.
INKVANE_TEST_MAIN(TestNestingSearch)
#include "tst_nestingsearch.moc"
