/*
 * Checks how registration marks captured on a printed sheet become a transform from design to bed,
 * and what the user reads about the result. The tests build synthetic marks with sheetMarks() from
 * a Sheet whose placement is known beforehand, pass them to solveRegistrationFit() and compare the
 * transform, errors and messages with that placement. Later tests carry the same marks, or the
 * FitResult made from them, on into registrationAlignment(), fitStatus() and captureLabel(). Most
 * tests are table driven, with a _data slot filling rows that its partner fetches. The fixture
 * class has no fields, so the tests don't depend on each other's order.
 */
#include "common/TestMain.h"

#include "camera/RegistrationFit.h"

#include <QRegularExpression>

#include <cmath>

using RegistrationFit::FitMethod;
using RegistrationFit::FitMode;
using RegistrationFit::FitResult;
using RegistrationFit::Marks;

namespace {

// Marks at the corners of a 200 x 100 mm rectangle, lettered as the canvas
// letters them: A top-left, B top-right, C bottom-right, D bottom-left.
QPointF cornerMark(QChar letter)
{
    // A letter other than A, B or C gets D's corner, so a typing slip in a test string yields a
    // second mark at D instead of a failure.
    switch (letter.unicode()) {
    case 'A':
        return {10.0, 10.0};
    case 'B':
        return {210.0, 10.0};
    case 'C':
        return {210.0, 110.0};
    default:
        return {10.0, 110.0};
    }
}

// The head stands a little beside the laser target, so that the texts show
// which of the two they print.
const QPointF kHeadBesideTarget(1.0, 2.0);

// Describes one simulated print: where it lies, which capture is misread, and where its marks are
// in the design. A default Sheet lies untransformed, has no misread mark and takes its design
// marks from cornerMark(). It is copied into test tables, so it has to stay default constructible
// and copyable.
struct Sheet
{
    QTransform placement;  // design mm to bed mm: how the printed sheet lies
    QString offLetter;     // one capture read beside its printed mark
    // In bed mm and added after the placement, so it neither turns nor scales with the sheet: (0,
    // 2) is 2 mm off on the bed whatever the rotation.
    QPointF off;
    QString approximate;   // letters whose design centre is only an estimate
    // Overrides cornerMark() letter by letter. A letter missing here still falls back to its
    // corner of the rectangle.
    QMap<QString, QPointF> designs;
};

// The design marks named in `designed` and the captures named in `captured`,
// each capture where the placement puts its design mark (or the corner mark
// when the letter has no design mark).
Marks sheetMarks(const QString &designed, const QString &captured, const Sheet &sheet)
{
    // The two loops are independent, so `designed` and `captured` may name different letters. That
    // is how the tests make a design mark nobody captured, or a capture whose design mark is gone.
    Marks marks;
    for (const QChar letter : designed) {
        const QString key(letter);
        const QPointF centre = sheet.designs.value(key, cornerMark(letter));
        // The second member marks the centre as approximate, which the fit texts show as a ~ after
        // the letter.
        marks.designs.insert(key, {centre, sheet.approximate.contains(letter)});
    }
    for (const QChar letter : captured) {
        const QString key(letter);
        // Looked up in sheet.designs, not in the marks just built, so a capture gets a position
        // even when its letter is absent from `designed`.
        QPointF target = sheet.placement.map(sheet.designs.value(key, cornerMark(letter)));
        if (key == sheet.offLetter)
            target += sheet.off;
        // The head position is derived after the offset was added, so a misread mark moves head
        // and laser target together and they stay (1, 2) mm apart.
        marks.captures.insert(key, {target + kHeadBesideTarget, target});
    }
    return marks;
}

// A sheet read without error: captures lie exactly where the placement maps the design, so a model
// able to follow that placement must leave no error beyond rounding.
Sheet placedBy(const QTransform &placement)
{
    Sheet sheet;
    sheet.placement = placement;
    return sheet;
}

// Like placedBy(), but the capture of `letter` is displaced by `off`. The design mark itself stays
// put, so the fit sees a wrong reading, not a different design.
Sheet withOffMark(const QTransform &placement, const QString &letter, const QPointF &off)
{
    Sheet sheet = placedBy(placement);
    sheet.offLetter = letter;
    sheet.off = off;
    return sheet;
}

// A sheet turned by `degrees` and shifted, printed at `scaleX` x `scaleY`.
QTransform placement(double degrees, double scaleX = 1.0, double scaleY = 1.0)
{
    // QTransform products apply the left factor first: scale along the design's own axes, then
    // turn, then shift. In another order a stretched sheet would also be skewed after the turn.
    // For example, placement(90) takes (10, 10) to (-10, 10) by the turn and on to (27.5, 32.25)
    // by the shift.
    return QTransform::fromScale(scaleX, scaleY) * QTransform().rotate(degrees) * QTransform::fromTranslate(37.5, 22.25);
}

// Two fixed decimals, the form in which the tested messages print millimetres. Expected texts
// built with it must round the same way as those messages.
QString mm(double value)
{
    return QString::number(value, 'f', 2);
}

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Design points over the whole 200 x 100 mm sheet and around it.
QList<QPointF> designGrid()
{
    // The steps land exactly on both limits (-20 + 10 * 26 = 240 and -20 + 10 * 16 = 140), giving
    // 11 x 11 = 121 points. Comparing transforms over them also catches a map that is right near
    // the marks but wrong further out.
    QList<QPointF> points;
    for (double x = -20.0; x <= 240.0; x += 26.0) {
        for (double y = -20.0; y <= 140.0; y += 16.0)
            points << QPointF(x, y);
    }
    return points;
}

// Expected at the end of the summary when the stretch is asked for with three marks, and expected
// to be absent when the requested model was really used.
const QString kEvenNote = QStringLiteral("Resize and stretch needs 4 marks to be checked; resized evenly instead");
// The details text of a fit that has enough matched marks but whose positions don't determine the
// model.
const QString kInLine = QStringLiteral("The markers may be in a line, or two letters may share one mark.");
// Appended to an alignment error when there is no solved fit. It begins with a blank line because
// the error sentence and its full stop come before it.
const QString kFindMarks = QStringLiteral(
    "\n\nThis document has registration marks, so the job is aligned to the printed sheet once three or four "
    "of them are found on it: press Find Marks in the Camera window. To start again on a new sheet, press New "
    "Sheet there.");

} // namespace

// addColumn() and QFETCH pass values through Qt's metatype system, so types used as columns are
// declared to it. The macro has to stand at global scope, outside the unnamed namespace, and
// before the first table that uses the type.
Q_DECLARE_METATYPE(FitMode)
Q_DECLARE_METATYPE(FitMethod)
Q_DECLARE_METATYPE(Sheet)

class TestRegistrationFit : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the table for a test by its name plus _data and runs the test once for each
    // row. Renaming one of a pair without the other leaves QFETCH without data. Slots without a
    // _data partner run once.
    void solveLinearSystem_data();
    void solveLinearSystem();
    void clampFitMode_data();
    void clampFitMode();
    void fitMethodName_data();
    void fitMethodName();
    void fitFollowsTheSheet_data();
    void fitFollowsTheSheet();
    void autoChoosesTheModel_data();
    void autoChoosesTheModel();
    void keepSizeNamesAnEvenResize_data();
    void keepSizeNamesAnEvenResize();
    void unsolvableModel_data();
    void unsolvableModel();
    void tooFewMatches_data();
    void tooFewMatches();
    void mismatchedMark_data();
    void mismatchedMark();
    void summaryAndDetails();
    void originShiftsTheTargets();
    void alignmentNotAligned_data();
    void alignmentNotAligned();
    void alignmentBlocked_data();
    void alignmentBlocked();
    void alignmentPutsTheDesignOnTheSheet_data();
    void alignmentPutsTheDesignOnTheSheet();
    void alignmentUsedAnyway();
    void headOnMarkerA_data();
    void headOnMarkerA();
    void fitStatusLines_data();
    void fitStatusLines();
    void mismatchLabel_data();
    void mismatchLabel();
    void captureLabels_data();
    void captureLabels();
};

void TestRegistrationFit::solveLinearSystem_data()
{
    // Row by row, n coefficients followed by the right-hand side: 4 * 5 = 20 values for four
    // unknowns, 6 * 7 = 42 for six.
    QTest::addColumn<QVector<double>>("augmented");
    QTest::addColumn<QVector<double>>("solution"); // empty: the system has no single solution

    // x + 2y - z + w = 2, 2x - y + z = 6, -x + y + 3z + 2w = 10, 4x + w = 9: (2, 1, 3, 1)
    QTest::newRow("4 unknowns") << QVector<double>{1, 2, -1, 1, 2, 2, -1, 1, 0, 6, -1, 1, 3, 2, 10, 4, 0, 0, 1, 9}
                                << QVector<double>{2, 1, 3, 1};
    // A zero on the diagonal needs the rows swapped.
    QTest::newRow("zero pivot first") << QVector<double>{0, 1, 0, 0, 3, 1, 0, 0, 0, 5, 0, 0, 1, 0, 7, 0, 0, 0, 1, 9}
                                      << QVector<double>{5, 3, 7, 9};
    // The first two equations are the same including their right-hand side, so there are
    // infinitely many solutions. In the row after this one the fourth equation is the sum of the
    // first three on the left but has 4 instead of 6 on the right, so there is none. Both must be
    // refused.
    QTest::newRow("two equal rows")
        << QVector<double>{1, 2, 3, 4, 1, 1, 2, 3, 4, 1, 0, 1, 0, 0, 2, 0, 0, 1, 0, 3} << QVector<double>{};
    // The last pivot is found without a search and must still be checked.
    QTest::newRow("last pivot zero")
        << QVector<double>{1, 0, 0, 0, 1, 0, 1, 0, 0, 2, 0, 0, 1, 0, 3, 1, 1, 1, 0, 4} << QVector<double>{};
    // Each row holds six coefficients and the right-hand side, hence the stride of 7. With 2 on
    // the diagonal and 2 * (i + 1) on the right, unknown i comes out as i + 1.
    QVector<double> six(42, 0.0);
    for (int i = 0; i < 6; ++i) {
        six[i * 7 + i] = 2.0;
        six[i * 7 + 6] = 2.0 * (i + 1);
    }
    six[0 * 7 + 5] = 1e-3; // a small coupling that elimination must carry
    // The sixth unknown is 6, so the coupling adds 1e-3 * 6 to the first equation: 2 * 1 + 0.006 =
    // 2.006. A solver that dropped the coupling would return 1.003 instead of 1, far outside the
    // 1e-12 tolerance.
    six[0 * 7 + 6] += 6e-3;
    QTest::newRow("6 unknowns") << six << QVector<double>{1, 2, 3, 4, 5, 6};
}

void TestRegistrationFit::solveLinearSystem()
{
    QFETCH(QVector<double>, augmented);
    QFETCH(QVector<double>, solution);
    const int n = augmented.size() == 42 ? 6 : 4;
    // Prefilled with a value that is in no expected solution, so an unknown the solver forgot to
    // write fails the comparison.
    QVector<double> found(n, -99.0);
    const bool solved = RegistrationFit::solveLinearSystem(augmented.data(), n, found.data());
    // An empty expected solution stands for a system that must be refused. The loop below then has
    // nothing to compare, so the contents of `found` after a failure are left unspecified.
    QCOMPARE(solved, !solution.isEmpty());
    for (int i = 0; i < solution.size(); ++i)
        QVERIFY2(std::fabs(found[i] - solution[i]) < 1e-12, qPrintable(QString::number(i)));
}

void TestRegistrationFit::clampFitMode_data()
{
    // The mode arrives as a plain int so that numbers outside the enum can be tried: those below 0
    // end at Auto, those above 3 at ResizeAndStretch.
    QTest::addColumn<int>("mode");
    QTest::addColumn<FitMode>("clamped");
    QTest::newRow("-2") << -2 << FitMode::Auto;
    QTest::newRow("0") << 0 << FitMode::Auto;
    QTest::newRow("1") << 1 << FitMode::KeepSize;
    QTest::newRow("2") << 2 << FitMode::ResizeEvenly;
    QTest::newRow("3") << 3 << FitMode::ResizeAndStretch;
    QTest::newRow("7") << 7 << FitMode::ResizeAndStretch;
}

void TestRegistrationFit::clampFitMode()
{
    QFETCH(int, mode);
    QFETCH(FitMode, clamped);
    QCOMPARE(RegistrationFit::clampFitMode(mode), clamped);
}

void TestRegistrationFit::fitMethodName_data()
{
    // FitMethod counts from 0 for Keep size, whereas FitMode has Auto at 0 and KeepSize at 1. The
    // two numberings are one apart and must not be cast into each other.
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << QStringLiteral("Keep size");
    QTest::newRow("1") << 1 << QStringLiteral("Resize evenly");
    QTest::newRow("2") << 2 << QStringLiteral("Resize and stretch");
    QTest::newRow("other") << 5 << QStringLiteral("Keep size");
    QTest::newRow("negative") << -1 << QStringLiteral("Keep size");
}

void TestRegistrationFit::fitMethodName()
{
    QFETCH(int, method);
    QFETCH(QString, name);
    // The cast deliberately makes values outside the named methods, such as 5 and -1. They must
    // still give a printable name, and that is Keep size.
    QCOMPARE(RegistrationFit::fitMethodName(FitMethod(method)), name);
}

void TestRegistrationFit::fitFollowsTheSheet_data()
{
    QTest::addColumn<QString>("designed");
    QTest::addColumn<QTransform>("sheet");
    QTest::addColumn<FitMode>("mode");
    QTest::addColumn<FitMethod>("method");
    QTest::addColumn<QString>("summaryStart");

    // Only the start of the summary is given in the rows. This one goes on into the per-mark
    // errors to fix their order and format, while the others stop after the method and the number
    // of marks.
    QTest::newRow("keep size, turned") << "ABCD" << placement(3.0) << FitMode::KeepSize << FitMethod::KeepSize
                                       << "Keep size with 4 marks: RMS 0.00 mm, Max 0.00 mm (A=0.00 mm, B=0.00 mm";
    QTest::newRow("keep size, three marks") << "ABC" << placement(-120.0) << FitMode::KeepSize
                                            << FitMethod::KeepSize << "Keep size with 3 marks:";
    QTest::newRow("resize evenly, 2 % larger") << "ABCD" << placement(5.0, 1.02, 1.02) << FitMode::ResizeEvenly
                                               << FitMethod::ResizeEvenly << "Resize evenly with 4 marks:";
    QTest::newRow("resize and stretch") << "ABCD" << placement(-2.0, 1.01, 0.995) << FitMode::ResizeAndStretch
                                        << FitMethod::ResizeAndStretch << "Resize and stretch with 4 marks:";
    // A sheet skewed as no rotation and scale can be: only the affine map follows it.
    QTest::newRow("resize and stretch, skewed")
        << "ABCD" << QTransform(1.0, 0.01, 0.02, 0.99, 5.0, 6.0) << FitMode::ResizeAndStretch
        << FitMethod::ResizeAndStretch << "Resize and stretch with 4 marks:";
    // The same sheet as in the Resize evenly row. Auto must reach the same method, but the summary
    // adds (Auto) so the user can tell a chosen model from a requested one.
    QTest::newRow("auto, 2 % larger") << "ABCD" << placement(5.0, 1.02, 1.02) << FitMode::Auto
                                      << FitMethod::ResizeEvenly << "Resize evenly (Auto) with 4 marks:";
    QTest::newRow("auto, three marks") << "ABD" << placement(90.0, 0.99, 0.99) << FitMode::Auto
                                       << FitMethod::ResizeEvenly << "Resize evenly (Auto) with 3 marks:";
}

void TestRegistrationFit::fitFollowsTheSheet()
{
    QFETCH(QString, designed);
    QFETCH(QTransform, sheet);
    QFETCH(FitMode, mode);
    QFETCH(FitMethod, method);
    QFETCH(QString, summaryStart);

    // The same letters are designed and captured, so each mark takes part and the known placement
    // is the exact answer.
    const FitResult fit = RegistrationFit::solveRegistrationFit(sheetMarks(designed, designed, placedBy(sheet)), mode);
    QVERIFY(fit.solved);
    QCOMPARE(fit.method, method);
    QCOMPARE(fit.matchedCount, designed.size());
    QVERIFY2(fit.summary.startsWith(summaryStart), qPrintable(fit.summary));
    // None of these rows may fall back to another model: the stretch rows have the four marks they
    // need.
    QVERIFY(!fit.summary.contains(kEvenNote));
    QVERIFY(fit.largestError < 1e-6);
    QVERIFY(fit.rms < 1e-6);
    QVERIFY(fit.mismatchError < 1e-6);
    QVERIFY(!fit.disagrees());
    QVERIFY(fit.keepSizeNote.isEmpty());
    // Small errors at the marks don't prove the map right in between and around them, so it is
    // compared with the placement over the whole grid.
    for (const QPointF &p : designGrid())
        QVERIFY(distance(fit.transform.map(p), sheet.map(p)) < 1e-6);
}

void TestRegistrationFit::autoChoosesTheModel_data()
{
    QTest::addColumn<double>("wider");
    QTest::addColumn<double>("dLower"); // mark D captured this far below its print
    QTest::addColumn<FitMethod>("method");
    // Largest error the even resize leaves. At 1 % wider, corners lie 100 and 50 mm from the
    // centre, and the best even scale is (10000 * 1.01 + 2500) / 12500 = 1.008. That misses by 100
    // * 0.002 = 0.2 mm across and 50 * 0.008 = 0.4 mm down, together 0.45 mm.
    QTest::addColumn<double>("evenResizeMiss");

    // Four marks of the 200 x 100 mm rectangle printed wider but not taller.
    QTest::newRow("1 % wider") << 1.01 << 0.0 << FitMethod::ResizeAndStretch << 0.45;
    // Half the widening halves the miss to 0.22 mm. A stretch would follow this sheet exactly, yet
    // Auto is expected to keep the simpler model while the even resize is this close.
    QTest::newRow("0.5 % wider") << 1.005 << 0.0 << FitMethod::ResizeEvenly << 0.22;
    // The stretch more than halves the miss, but only when each mark is
    // predicted by the other three within 0.5 mm.
    QTest::newRow("1 % wider, D 0.3 mm off") << 1.01 << 0.3 << FitMethod::ResizeAndStretch << 0.45;
    // A least-squares stretch spreads D's 0.8 mm as 0.2 mm over each of the four corners, less
    // than half of 0.48. But three corners of a rectangle predict the fourth exactly, so leaving a
    // mark out shows the full 0.8 mm, above 0.5, and the stretch is rejected. With 0.3 mm it
    // passes.
    QTest::newRow("1 % wider, D 0.8 mm off") << 1.01 << 0.8 << FitMethod::ResizeEvenly << 0.48;
}

void TestRegistrationFit::autoChoosesTheModel()
{
    QFETCH(double, wider);
    QFETCH(double, dLower);
    QFETCH(FitMethod, method);
    QFETCH(double, evenResizeMiss);

    const Marks marks = sheetMarks("ABCD", "ABCD", withOffMark(placement(0.0, wider, 1.0), "D", QPointF(0, dLower)));
    // Solved first to confirm that the row really has the even-resize miss it was written for.
    // Otherwise a wrong premise could make Auto's choice look right by accident.
    const FitResult even = RegistrationFit::solveRegistrationFit(marks, FitMode::ResizeEvenly);
    QVERIFY(even.solved);
    QVERIFY2(std::fabs(even.largestError - evenResizeMiss) < 0.01, qPrintable(QString::number(even.largestError)));

    const FitResult fit = RegistrationFit::solveRegistrationFit(marks, FitMode::Auto);
    QVERIFY(fit.solved);
    QCOMPARE(fit.method, method);
    QVERIFY2(fit.summary.startsWith(RegistrationFit::fitMethodName(method) + " (Auto) with 4 marks: "),
             qPrintable(fit.summary));
    // Auto must report what the model it settled on reports when requested directly, so that
    // explicit fit serves as the expected value.
    const FitResult chosen = method == FitMethod::ResizeAndStretch
        ? RegistrationFit::solveRegistrationFit(marks, FitMode::ResizeAndStretch)
        : even;
    // QCOMPARE on doubles is relative, so for errors near zero it practically asks for the
    // identical computation, not merely another tiny number.
    QCOMPARE(fit.largestError, chosen.largestError);
    QCOMPARE(fit.mismatchError, chosen.mismatchError);
    // The stretch can only be exact when D was read at its print. With D displaced, an error
    // remains in the chosen model too.
    if (dLower == 0.0 && method == FitMethod::ResizeAndStretch)
        QVERIFY(fit.largestError < 1e-6);
}

void TestRegistrationFit::keepSizeNamesAnEvenResize_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("degrees");
    QTest::addColumn<QString>("note");

    QTest::newRow("2 % larger") << 1.02 << 0.0
                                << "The print is 2.00 % larger than the design, which Keep size cannot follow: "
                                   "choose Resize evenly or Auto.";
    QTest::newRow("2 % larger, turned") << 1.02 << 33.0
                                        << "The print is 2.00 % larger than the design, which Keep size cannot "
                                           "follow: choose Resize evenly or Auto.";
    QTest::newRow("3 % smaller") << 0.97 << -4.0
                                 << "The print is 3.00 % smaller than the design, which Keep size cannot follow: "
                                    "choose Resize evenly or Auto.";
}

void TestRegistrationFit::keepSizeNamesAnEvenResize()
{
    QFETCH(double, scale);
    QFETCH(double, degrees);
    QFETCH(QString, note);

    // Equal scale both ways. A corner lies hypot(100, 50) = 111.8 mm from the centre, so at 2 %
    // Keep size misses each by about 2.24 mm. The fit is still solved, but the marks disagree.
    const Marks marks = sheetMarks("ABCD", "ABCD", placedBy(placement(degrees, scale, scale)));
    const FitResult keep = RegistrationFit::solveRegistrationFit(marks, FitMode::KeepSize);
    QVERIFY(keep.solved);
    QCOMPARE(keep.method, FitMethod::KeepSize);
    QVERIFY(keep.disagrees());
    QCOMPARE(keep.keepSizeNote, note);
    // With the size as the explanation, no single mark may be blamed, or the user would be sent to
    // capture a good mark again.
    QVERIFY(keep.mismatchedMark.isEmpty());
    // Keep size follows the turn all the same.
    QVERIFY(std::fabs(std::atan2(keep.transform.m12(), keep.transform.m11()) * 180.0 / M_PI - degrees) < 1e-6);

    // The advice in the note is tested as well: the same marks under Auto must fit without error
    // and without a note.
    const FitResult automatic = RegistrationFit::solveRegistrationFit(marks, FitMode::Auto);
    QVERIFY(automatic.solved);
    QCOMPARE(automatic.method, FitMethod::ResizeEvenly);
    QVERIFY(automatic.largestError < 1e-6);
    QVERIFY(automatic.mismatchError < 1e-6);
    QVERIFY(automatic.keepSizeNote.isEmpty());
}

void TestRegistrationFit::unsolvableModel_data()
{
    QTest::addColumn<Sheet>("sheet");
    QTest::addColumn<FitMode>("mode");
    QTest::addColumn<QString>("summary");

    Sheet inLine = placedBy(placement(10.0));
    // Points on one line say nothing about the size across that line, so the six numbers of a
    // stretch can't be determined.
    inLine.designs = {{"A", {0, 0}}, {"B", {50, 0}}, {"C", {100, 0}}, {"D", {150, 0}}};
    QTest::newRow("stretch, marks in a line") << inLine << FitMode::ResizeAndStretch
                                              << "The resize and stretch fit could not be solved";
    Sheet shared = placedBy(placement(10.0));
    // With the four marks at one point there is no spread from which a turn or a size could be
    // read. Captures are made from the same design points, so they coincide too.
    shared.designs = {{"A", {40, 40}}, {"B", {40, 40}}, {"C", {40, 40}}, {"D", {40, 40}}};
    QTest::newRow("even, one place") << shared << FitMode::ResizeEvenly
                                     << "The resize evenly fit could not be solved";
    QTest::newRow("keep size, one place") << shared << FitMode::KeepSize << "The keep size fit could not be solved";
}

void TestRegistrationFit::unsolvableModel()
{
    QFETCH(Sheet, sheet);
    QFETCH(FitMode, mode);
    QFETCH(QString, summary);

    const FitResult fit = RegistrationFit::solveRegistrationFit(sheetMarks("ABCD", "ABCD", sheet), mode);
    QVERIFY(!fit.solved);
    // The count tells this failure from having too few marks: four were matched, but their
    // positions are no use.
    QCOMPARE(fit.matchedCount, 4);
    QCOMPARE(fit.summary, summary);
    QCOMPARE(fit.details, kInLine);
    // A failed fit leaves an identity transform and zero errors, the same values a perfect fit
    // could have. Callers therefore have to look at `solved` before they use either.
    QVERIFY(fit.transform.isIdentity());
    QCOMPARE(fit.largestError, 0.0);
    QCOMPARE(fit.mismatchError, 0.0);
}

void TestRegistrationFit::tooFewMatches_data()
{
    QTest::addColumn<QString>("designed");
    QTest::addColumn<QString>("captured");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("details");

    // Only letters present both as design mark and as capture count as matched. Here that is A and
    // C, one short of the three needed.
    QTest::newRow("two of four") << "ABCD" << "AC" << "Need at least 3 matched markers, found 2"
                                 << "Need 3 or 4 marks on the mark layer that are captured. Matched: A, C";
    // A capture whose letter lost its design mark takes no part.
    QTest::newRow("capture without mark") << "ABC" << "ABD" << "Need at least 3 matched markers, found 2"
                                          << "Need 3 or 4 marks on the mark layer that are captured. Matched: A, B";
    QTest::newRow("none") << "AB" << "CD" << "Need at least 3 matched markers, found 0"
                          << "Need 3 or 4 marks on the mark layer that are captured. Matched: none";
}

void TestRegistrationFit::tooFewMatches()
{
    QFETCH(QString, designed);
    QFETCH(QString, captured);
    QFETCH(QString, summary);
    QFETCH(QString, details);

    const FitResult fit =
        RegistrationFit::solveRegistrationFit(sheetMarks(designed, captured, placedBy(placement(0))), FitMode::Auto);
    QVERIFY(!fit.solved);
    QCOMPARE(fit.summary, summary);
    QCOMPARE(fit.details, details);
    // The expected count is read from the last character of the summary, which works because it is
    // a single digit.
    QCOMPARE(fit.matchedCount, summary.right(1).toInt());
}

void TestRegistrationFit::mismatchedMark_data()
{
    QTest::addColumn<QString>("designed");
    QTest::addColumn<FitMode>("mode");
    QTest::addColumn<QString>("offLetter");
    QTest::addColumn<QString>("named");

    // Any of the four letters must be nameable, so both models get a row for each. addRow() takes
    // a printf-style format, hence qPrintable for the letter.
    for (const QString &letter : RegistrationFit::markLetters()) {
        QTest::addRow("even, %s off", qPrintable(letter)) << "ABCD" << FitMode::ResizeEvenly << letter << letter;
        QTest::addRow("keep size, %s off", qPrintable(letter)) << "ABCD" << FitMode::KeepSize << letter << letter;
    }
    // Three marks, or the stretch, tell that the marks disagree, not which.
    QTest::newRow("even, three marks") << "ABC" << FitMode::ResizeEvenly << "B" << "";
    // Here the fourth capture is missing as well as the fourth design mark, so Keep size too has
    // no majority of marks to judge D by.
    QTest::newRow("keep size, three marks") << "ABD" << FitMode::KeepSize << "D" << "";
    // Leaving out one of four marks leaves three, and a stretch passes through three exactly,
    // whichever was left out. No choice stands out as the right one, so no letter is named.
    QTest::newRow("stretch, four marks") << "ABCD" << FitMode::ResizeAndStretch << "C" << "";
}

void TestRegistrationFit::mismatchedMark()
{
    QFETCH(QString, designed);
    QFETCH(FitMode, mode);
    QFETCH(QString, offLetter);
    QFETCH(QString, named);

    // hypot(1.2, 1.6) = 2.0, a round distance in a direction that is along neither axis.
    const Sheet sheet = withOffMark(placement(12.0, 1.0, 1.0), offLetter, QPointF(1.2, -1.6)); // 2 mm off
    const FitResult fit = RegistrationFit::solveRegistrationFit(sheetMarks(designed, designed, sheet), mode);
    QVERIFY(fit.solved);
    QVERIFY(fit.disagrees());
    QVERIFY2(fit.mismatchError > 0.5, qPrintable(QString::number(fit.mismatchError)));
    QCOMPARE(fit.mismatchedMark, named);
    // A single misread mark must not be taken for a print of another size, even when Keep size was
    // requested.
    QVERIFY(fit.keepSizeNote.isEmpty());
    if (!named.isEmpty()) {
        // The other marks agree exactly, so they put the off mark its 2 mm away.
        QVERIFY2(std::fabs(fit.mismatchError - 2.0) < 1e-6, qPrintable(QString::number(fit.mismatchError)));
    }
}

void TestRegistrationFit::summaryAndDetails()
{
    // Turned a quarter to the right: x' = 300 - y, y' = 20 + x.
    Sheet sheet = placedBy(QTransform(0, 1, -1, 0, 300, 20));
    // Worked through the turn: A goes to (300, 20), B to (300, 120) and C to (300 - 50, 20 + 100)
    // = (250, 120). Those are the T values expected below, and H is (1, 2) more.
    sheet.designs = {{"A", {0, 0}}, {"B", {100, 0}}, {"C", {100, 50}}};
    sheet.approximate = "B";
    const Marks marks = sheetMarks("ABC", "ABC", sheet);

    const FitResult keep = RegistrationFit::solveRegistrationFit(marks, FitMode::KeepSize);
    QVERIFY(keep.solved);
    QCOMPARE(keep.summary, "Keep size with 3 marks: RMS 0.00 mm, Max 0.00 mm (A=0.00 mm, B~=0.00 mm, C=0.00 mm)");
    QCOMPARE(keep.details,
             "Fit: Keep size. Turned 90.000°, size 100.000 % across, 100.000 % down\n"
             "D=design, H=head, T=laser target, M=mapped, E=error (mm), ~=approximate design centre\n"
             "A  D(0.00,0.00)  H(301.00,22.00)  T(300.00,20.00)  M(300.00,20.00)  E=0.000\n"
             "B~  D(100.00,0.00)  H(301.00,122.00)  T(300.00,120.00)  M(300.00,120.00)  E=0.000\n"
             "C  D(100.00,50.00)  H(251.00,122.00)  T(250.00,120.00)  M(250.00,120.00)  E=0.000");

    // With three marks the stretch isn't refused: it is solved as an even resize, and the summary
    // names that method and says why.
    const FitResult stretch = RegistrationFit::solveRegistrationFit(marks, FitMode::ResizeAndStretch);
    QVERIFY(stretch.solved);
    QCOMPARE(stretch.summary, "Resize evenly with 3 marks: RMS 0.00 mm, Max 0.00 mm (A=0.00 mm, B~=0.00 mm, "
                              "C=0.00 mm). " + kEvenNote);

    // A and C read 0.3 mm out along the diagonal, away from each other: the
    // mean and the turn stay, and each of the two is 0.42 mm off.
    Sheet unturned = placedBy(QTransform());
    unturned.designs = {{"A", {0, 0}}, {"B", {100, 0}}, {"C", {100, 100}}, {"D", {0, 100}}};
    Marks uneven = sheetMarks("ABCD", "ABCD", unturned);
    // Only the laser target changes and the head stays, so the error in the summary also shows
    // that the fit works from the laser target. Two marks off by 0.3 * sqrt(2) = 0.42 mm and two
    // exact ones give an RMS of sqrt(2 * 0.18 / 4) = 0.30 mm.
    uneven.captures["A"].laserTarget = QPointF(0.3, 0.3);
    uneven.captures["C"].laserTarget = QPointF(99.7, 99.7);
    const FitResult fit = RegistrationFit::solveRegistrationFit(uneven, FitMode::KeepSize);
    QVERIFY(fit.solved);
    QCOMPARE(fit.summary, "Keep size with 4 marks: RMS 0.30 mm, Max 0.42 mm (A=0.42 mm, B=0.00 mm, C=0.42 mm, "
                          "D=0.00 mm)");
    QVERIFY2(fit.details.startsWith("Fit: Keep size. Turned 0.000°, size 100.000 % across, 100.000 % down\n"),
             qPrintable(fit.details));
    QVERIFY2(fit.details.endsWith("\nD  D(0.00,100.00)  H(1.00,102.00)  T(0.00,100.00)  M(0.00,100.00)  E=0.000"),
             qPrintable(fit.details));
}

void TestRegistrationFit::originShiftsTheTargets()
{
    // The small misreading of D keeps the errors above zero. With a perfect sheet, comparing the
    // errors of the two fits would say little.
    const Sheet sheet = withOffMark(placement(-7.0, 1.01, 1.01), "D", QPointF(0.3, 0.2));
    const Marks marks = sheetMarks("ABCD", "ABCD", sheet);
    const QPointF origin = marks.captures.value("A").laserTarget;
    const FitResult plain = RegistrationFit::solveRegistrationFit(marks, FitMode::Auto);
    // With an origin, the targets are taken relative to it. The resulting transform gives offsets
    // from that point, while distances, and so the method and the errors, stay as they were.
    const FitResult fromA = RegistrationFit::solveRegistrationFit(marks, FitMode::Auto, &origin);
    QVERIFY(plain.solved);
    QVERIFY(fromA.solved);
    QCOMPARE(fromA.method, plain.method);
    QVERIFY(std::fabs(fromA.largestError - plain.largestError) < 1e-9);
    QVERIFY(std::fabs(fromA.mismatchError - plain.mismatchError) < 1e-9);
    // Adding the origin back must give the plain fit at each grid point. registrationAlignment()
    // is tested further down for the same relation, with marker A as the origin.
    for (const QPointF &p : designGrid())
        QVERIFY(distance(origin + fromA.transform.map(p), plain.transform.map(p)) < 1e-9);
}

void TestRegistrationFit::alignmentNotAligned_data()
{
    QTest::addColumn<QString>("designed");
    QTest::addColumn<QString>("captured");

    QTest::newRow("nothing captured") << "ABCD" << "";
    QTest::newRow("captures but no marks") << "" << "ABCD";
    QTest::newRow("nothing at all") << "" << "";
}

void TestRegistrationFit::alignmentNotAligned()
{
    QFETCH(QString, designed);
    QFETCH(QString, captured);

    // The head is claimed to be at marker A to show that this claim alone has no effect when there
    // is nothing to align.
    const RegistrationAlignment alignment = RegistrationFit::registrationAlignment(
        sheetMarks(designed, captured, placedBy(placement(4.0))), FitMode::Auto, false, true, QPointF());
    // Invalid with an empty error means registration isn't in use for this job. Invalid with an
    // error text, as in alignmentBlocked(), means it is in use but the job must not run yet.
    // Callers have to keep the two apart.
    QVERIFY(!alignment.valid);
    QVERIFY(alignment.error.isEmpty());
    QVERIFY(alignment.documentToMachine.isIdentity());
    QCOMPARE(alignment.markerA, QPointF());
    QVERIFY(alignment.fitReport.isEmpty());
    QVERIFY(!alignment.headOnMarkerA);
}

void TestRegistrationFit::alignmentBlocked_data()
{
    QTest::addColumn<QString>("designed");
    QTest::addColumn<QString>("captured");
    QTest::addColumn<Sheet>("sheet");
    QTest::addColumn<FitMode>("mode");
    QTest::addColumn<QString>("error"); // %1: the marks' disagreement with two decimals

    // Read without error, so rows using it are blocked by something other than a misread mark.
    const Sheet lying = placedBy(placement(8.0));
    QTest::newRow("two matched") << "ABCD" << "AB" << lying << FitMode::Auto
                                 << "Need at least 3 matched markers, found 2." + kFindMarks;
    Sheet inLine = lying;
    inLine.designs = {{"A", {0, 0}}, {"B", {50, 0}}, {"C", {100, 0}}, {"D", {150, 0}}};
    QTest::newRow("in a line") << "ABCD" << "ABCD" << inLine << FitMode::ResizeAndStretch
                               << "The resize and stretch fit could not be solved." + kFindMarks;
    // B, C and D are enough to solve the fit, yet the job is blocked, because its coordinates
    // start from the captured position of A.
    QTest::newRow("A not captured") << "ABCD" << "BCD" << lying << FitMode::Auto
                                    << "Capture marker A before running. An aligned job starts from marker A, so A "
                                       "is its origin.";
    QTest::newRow("one mark off")
        << "ABCD" << "ABCD" << withOffMark(placement(8.0), "B", QPointF(0.0, 2.0)) << FitMode::ResizeEvenly
        << "Mark B doesn't match the others: it is 2.00 mm from where they put it.\n\nIn the Camera window press "
           "Find B Again, or Use This Fit Anyway.";
    QTest::newRow("three marks disagree")
        << "ABC" << "ABC" << withOffMark(placement(8.0), "C", QPointF(2.0, 0.0)) << FitMode::ResizeEvenly
        << "The registration marks don't agree: by up to %1 mm.\n\nIn the Camera window press Find Marks Again, "
           "or Use This Fit Anyway.";
    QTest::newRow("printed larger, keep size")
        << "ABCD" << "ABCD" << placedBy(placement(8.0, 1.02, 1.02)) << FitMode::KeepSize
        << "The registration marks disagree by up to %1 mm. The print is 2.00 % larger than the design, which Keep "
           "size cannot follow: choose Resize evenly or Auto.\n\nChange Fit in the Camera window (Show advanced "
           "settings), or press Use This Fit Anyway there.";
}

void TestRegistrationFit::alignmentBlocked()
{
    QFETCH(QString, designed);
    QFETCH(QString, captured);
    QFETCH(Sheet, sheet);
    QFETCH(FitMode, mode);
    QFETCH(QString, error);

    const Marks marks = sheetMarks(designed, captured, sheet);
    const RegistrationAlignment alignment =
        RegistrationFit::registrationAlignment(marks, mode, false, false, QPointF());
    // In these rows the disagreement isn't a round number, so it is taken from the fit itself,
    // which also ties the message to the fit's own figure. In "2.00 % larger" the % is followed by
    // a space, so arg() leaves it alone.
    if (error.contains("%1"))
        error = error.arg(mm(RegistrationFit::solveRegistrationFit(marks, mode).mismatchError));
    QVERIFY(!alignment.valid);
    QCOMPARE(alignment.error, error);
}

void TestRegistrationFit::alignmentPutsTheDesignOnTheSheet_data()
{
    QTest::addColumn<QString>("designed");
    QTest::addColumn<QTransform>("sheet");
    QTest::addColumn<FitMode>("mode");

    QTest::newRow("keep size, turned") << "ABCD" << placement(17.0) << FitMode::KeepSize;
    QTest::newRow("auto, 2 % larger, turned") << "ABCD" << placement(-95.0, 1.02, 1.02) << FitMode::Auto;
    QTest::newRow("auto, stretched") << "ABCD" << placement(3.0, 1.01, 1.0) << FitMode::Auto;
    QTest::newRow("stretch, skewed") << "ABCD" << QTransform(1.0, 0.01, 0.02, 0.99, 5.0, 6.0)
                                     << FitMode::ResizeAndStretch;
    QTest::newRow("three marks") << "ABC" << placement(180.0, 0.98, 0.98) << FitMode::Auto;
}

void TestRegistrationFit::alignmentPutsTheDesignOnTheSheet()
{
    QFETCH(QString, designed);
    QFETCH(QTransform, sheet);
    QFETCH(FitMode, mode);

    const Marks marks = sheetMarks(designed, designed, placedBy(sheet));
    const RegistrationAlignment alignment = RegistrationFit::registrationAlignment(marks, mode, false, false, QPointF());
    QVERIFY2(alignment.error.isEmpty(), qPrintable(alignment.error));
    QVERIFY(alignment.valid);
    // Marker A is the captured laser target in bed mm, not the head position, which stands (1, 2)
    // mm away.
    QCOMPARE(alignment.markerA, sheet.map(cornerMark('A')));
    QCOMPARE(alignment.fitReport, RegistrationFit::solveRegistrationFit(marks, mode).summary);
    QVERIFY(!alignment.headOnMarkerA);
    for (const QPointF &p : designGrid()) {
        // documentToMachine gives offsets from marker A, not bed positions. Using it without
        // adding markerA would put the job at the wrong place by the whole position of A.
        const QPointF onBed = alignment.markerA + alignment.documentToMachine.map(p);
        QVERIFY2(distance(onBed, sheet.map(p)) < 0.01,
                 qPrintable(QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y())));
    }
}

void TestRegistrationFit::alignmentUsedAnyway()
{
    const Marks marks = sheetMarks("ABCD", "ABCD", withOffMark(placement(30.0), "C", QPointF(-2.0, 0.5)));
    const FitResult fit = RegistrationFit::solveRegistrationFit(marks, FitMode::ResizeEvenly);
    QVERIFY(fit.disagrees());
    // The same marks without the override must be refused first, so that the result below is known
    // to come from the flag.
    QVERIFY(!RegistrationFit::registrationAlignment(marks, FitMode::ResizeEvenly, false, false, QPointF()).valid);

    const RegistrationAlignment alignment =
        RegistrationFit::registrationAlignment(marks, FitMode::ResizeEvenly, true, false, QPointF());
    QVERIFY(alignment.error.isEmpty());
    QVERIFY(alignment.valid);
    QCOMPARE(alignment.fitReport, fit.summary);
    // With C misread, the fit doesn't pass exactly through the capture of A either. Marker A is
    // only the point offsets are counted from: the sum must equal the fitted transform and must
    // not be shifted to make A match.
    for (const QPointF &p : designGrid())
        QVERIFY(distance(alignment.markerA + alignment.documentToMachine.map(p), fit.transform.map(p)) < 1e-9);
}

void TestRegistrationFit::headOnMarkerA_data()
{
    QTest::addColumn<bool>("headAtMarkA");
    QTest::addColumn<QPointF>("sentBesideA");
    QTest::addColumn<bool>("onMarkerA");

    QTest::newRow("sent to A") << true << QPointF() << true;
    // hypot(0.005, 0.005) = 0.007 mm still counts as standing on A, while 0.02 mm in the next row
    // doesn't. The tolerance absorbs rounding of the position sent to the machine.
    QTest::newRow("0.007 mm beside") << true << QPointF(0.005, -0.005) << true;
    QTest::newRow("0.02 mm beside") << true << QPointF(0.0, 0.02) << false;
    // The position matches A exactly here, but the flag says the head is no longer there, and the
    // flag wins.
    QTest::newRow("moved since") << false << QPointF() << false;
}

void TestRegistrationFit::headOnMarkerA()
{
    QFETCH(bool, headAtMarkA);
    QFETCH(QPointF, sentBesideA);
    QFETCH(bool, onMarkerA);

    const QTransform sheet = placement(-40.0, 1.01, 1.01);
    const RegistrationAlignment alignment = RegistrationFit::registrationAlignment(
        sheetMarks("ABCD", "ABCD", placedBy(sheet)), FitMode::Auto, false, headAtMarkA,
        sheet.map(cornerMark('A')) + sentBesideA);
    QVERIFY(alignment.valid);
    QCOMPARE(alignment.headOnMarkerA, onMarkerA);
}

void TestRegistrationFit::fitStatusLines_data()
{
    QTest::addColumn<QString>("designed");
    QTest::addColumn<QString>("captured");
    QTest::addColumn<Sheet>("sheet");
    QTest::addColumn<bool>("useFitAnyway");
    QTest::addColumn<QString>("counted");
    QTest::addColumn<QString>("closing"); // empty: the fit fails

    const Sheet lying = placedBy(placement(-3.0));
    // 2 mm off, so the marks disagree. One row keeps the fit blocked, the other releases it
    // through the override.
    const Sheet offB = withOffMark(placement(-3.0), "B", QPointF(2.0, 0.0));
    const QString aligned = QStringLiteral("Frame, Run and Send now align the job to these marks, starting from "
                                           "marker A. Registration marks are not cut.");
    QTest::newRow("two captures") << "ABCD" << "AB" << lying << false
                                  << "Captured markers: 2. Capture at least 3 matched markers to solve alignment."
                                  << "";
    QTest::newRow("agree, with A") << "ABCD" << "ABCD" << lying << false
                                   << "Captured markers: 4 (A, B, C, D)." << aligned;
    QTest::newRow("agree, without A") << "ABCD" << "BCD" << lying << false << "Captured markers: 3 (B, C, D)."
                                      << "Capture marker A: an aligned job starts from it.";
    // Counts captures, not matches: D is listed although it has no design mark, while the fit
    // itself rests on A, B and C.
    QTest::newRow("capture without mark") << "ABC" << "ABCD" << lying << false
                                          << "Captured markers: 4 (A, B, C, D)." << aligned;
    QTest::newRow("disagree") << "ABCD" << "ABCD" << offB << false << "Captured markers: 4 (A, B, C, D)."
                              << "Not used until the mark is captured again, or Use This Fit Anyway is pressed.";
    QTest::newRow("disagree, used anyway") << "ABCD" << "ABCD" << offB << true
                                           << "Captured markers: 4 (A, B, C, D)." << aligned;
}

void TestRegistrationFit::fitStatusLines()
{
    QFETCH(QString, designed);
    QFETCH(QString, captured);
    QFETCH(Sheet, sheet);
    QFETCH(bool, useFitAnyway);
    QFETCH(QString, counted);
    QFETCH(QString, closing);

    const Marks marks = sheetMarks(designed, captured, sheet);
    const FitResult fit = RegistrationFit::solveRegistrationFit(marks, FitMode::ResizeEvenly);
    const RegistrationFit::FitStatus status = RegistrationFit::fitStatus(marks, fit, useFitAnyway, {});
    if (closing.isEmpty()) {
        QVERIFY(!fit.solved);
        QCOMPARE(status.status, counted);
        // On failure the details carry the fit's summary and details on two lines, because the
        // status line above gives only a count and advice.
        QCOMPARE(status.details, "Need at least 3 matched markers, found 2\nNeed 3 or 4 marks on the mark layer "
                                 "that are captured. Matched: A, B");
    } else {
        QVERIFY(fit.solved);
        // For a solved fit the status has three parts in this order: what was captured, how well
        // it fits, and what happens next or is still missing.
        QCOMPARE(status.status, counted + '\n' + fit.summary + '\n' + closing);
        QCOMPARE(status.details, fit.details);
    }
    // Follows the disagreement alone. It stays true after the fit is used anyway, so the user goes
    // on seeing that the marks don't agree.
    QCOMPARE(status.mismatchVisible, fit.disagrees());
}

void TestRegistrationFit::mismatchLabel_data()
{
    QTest::addColumn<QString>("designed");
    QTest::addColumn<Sheet>("sheet");
    QTest::addColumn<FitMode>("mode");
    QTest::addColumn<bool>("useFitAnyway");
    QTest::addColumn<QStringList>("refound");
    QTest::addColumn<QString>("mismatch"); // %1: the disagreement with two decimals; empty: they agree
    QTest::addColumn<QString>("mismatchedMark");

    // A 2 mm displacement that the other three marks contradict exactly, so with four marks and an
    // even resize the text can state 2.00 mm outright.
    const Sheet offB = withOffMark(placement(21.0), "B", QPointF(0.0, -2.0));
    const QString findAgain = QStringLiteral("Mark B is 2.00 mm from where the other marks put it: it may have "
                                             "been read while the head was still moving. Press Find B Again "
                                             "(above).");
    QTest::newRow("agree") << "ABCD" << placedBy(placement(21.0)) << FitMode::ResizeEvenly << false
                           << QStringList() << "" << "";
    QTest::newRow("B off") << "ABCD" << offB << FitMode::ResizeEvenly << false << QStringList() << findAgain << "B";
    // The letters searched again are compared exactly.
    QTest::newRow("B off, another refound") << "ABCD" << offB << FitMode::ResizeEvenly << false
                                            << QStringList{"C", "b"} << findAgain << "B";
    QTest::newRow("B off, found twice")
        << "ABCD" << offB << FitMode::ResizeEvenly << false << QStringList{"B"}
        << "Mark B is 2.00 mm from where the other marks put it, and was found there twice. Check that mark on "
           "the sheet (smudged, or printed off?). If it looks right, Use This Fit Anyway."
        << "B";
    // B was also found twice here, but accepting the fit takes precedence over the advice to check
    // the mark. The mark is still reported as B.
    QTest::newRow("B off, used anyway") << "ABCD" << offB << FitMode::ResizeEvenly << true << QStringList{"B"}
                                        << "Using this fit anyway: the marks disagree by up to 2.00 mm." << "B";
    QTest::newRow("three marks")
        << "ABC" << offB << FitMode::ResizeEvenly << false << QStringList()
        << "The 3 marks don't agree: by up to %1 mm. One was captured wrong, but with this fit 3 marks cannot show "
           "which: capture them again, or use this fit anyway. A fourth mark would show which one."
        << "";
    // The same sheet as in the B rows, fitted with the stretch: the disagreement remains but the
    // letter is lost, and the text names the setting that would bring it back.
    QTest::newRow("four marks, stretch")
        << "ABCD" << offB << FitMode::ResizeAndStretch << false << QStringList()
        << "The 4 marks don't agree: by up to %1 mm. One was captured wrong, but with this fit 4 marks cannot show "
           "which: capture them again, or use this fit anyway. With Fit set to Resize evenly, four marks show which "
           "one."
        << "";
    QTest::newRow("printed larger, keep size")
        << "ABCD" << placedBy(placement(21.0, 1.02, 1.02)) << FitMode::KeepSize << false << QStringList()
        << "The marks disagree by up to %1 mm. The print is 2.00 % larger than the design, which Keep size cannot "
           "follow: choose Resize evenly or Auto."
        << "";
}

void TestRegistrationFit::mismatchLabel()
{
    QFETCH(QString, designed);
    QFETCH(Sheet, sheet);
    QFETCH(FitMode, mode);
    QFETCH(bool, useFitAnyway);
    QFETCH(QStringList, refound);
    QFETCH(QString, mismatch);
    QFETCH(QString, mismatchedMark);

    const Marks marks = sheetMarks(designed, designed, sheet);
    const FitResult fit = RegistrationFit::solveRegistrationFit(marks, mode);
    QVERIFY(fit.solved);
    const RegistrationFit::FitStatus status = RegistrationFit::fitStatus(marks, fit, useFitAnyway, refound);
    // Rows without the placeholder state their distance literally. For the others it comes from
    // the fit, since it has no round value.
    if (mismatch.contains("%1"))
        mismatch = mismatch.arg(mm(fit.mismatchError));
    QCOMPARE(status.mismatch, mismatch);
    QCOMPARE(status.mismatchVisible, !mismatch.isEmpty());
    // The button goes away once the fit has been accepted, while the mismatch text remains and
    // then says so.
    QCOMPARE(status.useAnywayVisible, !mismatch.isEmpty() && !useFitAnyway);
    QCOMPARE(status.mismatchedMark, mismatchedMark);
}

void TestRegistrationFit::captureLabels_data()
{
    QTest::addColumn<QString>("designed");
    QTest::addColumn<QString>("captured");
    QTest::addColumn<Sheet>("sheet");
    QTest::addColumn<FitMode>("mode");
    // These are regular expressions, one for each letter in the order of markLetters(). Literal
    // parentheses have to be escaped, as in the row where C is off.
    QTest::addColumn<QStringList>("labels"); // patterns for A to D

    const Sheet lying = placedBy(placement(50.0));
    QTest::newRow("fits") << "ABCD" << "ABC" << lying << FitMode::Auto
                          << QStringList{"A: captured - fits within 0.00 mm", "B: captured - fits within 0.00 mm",
                                         "C: captured - fits within 0.00 mm", "D: not captured"};
    // Two matches give no fit, so a captured mark can only be reported as captured, with no figure
    // for how well it fits.
    QTest::newRow("fit fails") << "ABCD" << "AD" << lying << FitMode::Auto
                               << QStringList{"A: captured", "B: not captured", "C: not captured", "D: captured"};
    // D has no design mark left, so it takes no part and has nothing to fit.
    QTest::newRow("capture without mark") << "ABC" << "ABCD" << lying << FitMode::Auto
                                          << QStringList{"A: captured - fits within 0.00 mm",
                                                         "B: captured - fits within 0.00 mm",
                                                         "C: captured - fits within 0.00 mm", "D: captured"};
    QTest::newRow("C off") << "ABCD" << "ABCD" << withOffMark(placement(50.0), "C", QPointF(2.0, 0.0))
                           << FitMode::ResizeEvenly
                           << QStringList{"A: captured - fits within 0\\.\\d\\d mm",
                                          "B: captured - fits within 0\\.\\d\\d mm",
                                          "C: captured - does not match the others \\(2\\.00 mm\\)",
                                          "D: captured - fits within 0\\.\\d\\d mm"};
    // The keep-size note, not one mark, explains the disagreement.
    QTest::newRow("printed larger, keep size")
        << "ABCD" << "ABCD" << placedBy(placement(50.0, 1.02, 1.02)) << FitMode::KeepSize
        << QStringList{"A: captured - fits within 2\\.\\d\\d mm", "B: captured - fits within 2\\.\\d\\d mm",
                       "C: captured - fits within 2\\.\\d\\d mm", "D: captured - fits within 2\\.\\d\\d mm"};
}

void TestRegistrationFit::captureLabels()
{
    QFETCH(QString, designed);
    QFETCH(QString, captured);
    QFETCH(Sheet, sheet);
    QFETCH(FitMode, mode);
    QFETCH(QStringList, labels);

    const Marks marks = sheetMarks(designed, captured, sheet);
    const FitResult fit = RegistrationFit::solveRegistrationFit(marks, mode);
    const QStringList letters = RegistrationFit::markLetters();
    for (int i = 0; i < letters.size(); ++i) {
        const RegistrationFit::CaptureLabel label = RegistrationFit::captureLabel(letters[i], marks, fit);
        // Anchored so that the pattern must cover the entire label. Otherwise "A: captured" would
        // also accept "A: captured - fits within 0.00 mm", and the rows about marks without a fit
        // would prove nothing.
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(labels[i]));
        QVERIFY2(pattern.match(label.text).hasMatch(), qPrintable(label.text));
        // A letter without a capture has no position to show. The loop moves on before the lookup
        // below, which would return a default position for it.
        if (!captured.contains(letters[i])) {
            QVERIFY(label.toolTip.isEmpty());
            continue;
        }
        const RegistrationFit::MarkPosition position = marks.captures.value(letters[i]);
        // The tooltip depends on the capture alone: it is expected even when the fit failed or the
        // letter has no design mark. Head and target differ by (1, 2) mm, so printing them the
        // wrong way round would be noticed.
        QCOMPARE(label.toolTip, QStringLiteral("Head (%1, %2), laser target (%3, %4)")
                                    .arg(mm(position.head.x()), mm(position.head.y()),
                                         mm(position.laserTarget.x()), mm(position.laserTarget.y())));
    }
}

// The class with Q_OBJECT is defined in this .cpp and not in a header, so the moc output is
// included below. Without it the class's meta-object would be undefined at link time.
INKVANE_TEST_MAIN(TestRegistrationFit)

#include "tst_registrationfit.moc"
