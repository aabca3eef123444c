/*
 * Fits a transform from design coordinates to laser targets, using the marks that have both a
 * design and a capture, and turns the outcome into reports and label texts. Matching pairs the
 * marks by letter, a model is chosen, least squares solves it, and leaving out one mark at a time
 * checks it. The alignment runs this twice: once on the raw targets to judge the fit, then with
 * marker A's target as origin to get the transform for the job. The status and label functions
 * solve nothing themselves and read a result they are handed, so that result must come from the
 * same marks.
 */
#include "camera/RegistrationFit.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace RegistrationFit {

namespace {

// A capture may be read this far off before the marks count as disagreeing.
constexpr double kAgreementMm = 0.5;
// Auto keeps the even resize while no mark is missed by more than this.
constexpr double kEvenResizeGoodMm = 0.3;
// A smaller pivot counts as zero, which makes the system unsolvable instead of dividing by it.
constexpr double kPivotMin = 1e-10;
// Rows whose entry in the pivot column is this small are left as they are during elimination.
constexpr double kFactorMin = 1e-12;
// Compared with a sum of products of two lengths, so it is in square millimetres, not millimetres.
constexpr double kKeepSizeMin = 1e-9;
// The head stands on marker A when it was sent this close to A's target.
constexpr double kHeadOnMarkerMm = 0.01;

QString rfTr(const char *text)
{
    return QCoreApplication::translate("RegistrationFit", text);
}

// Fixed decimals without a minus sign on a value that rounds to zero, so a
// turn of -1e-12 degrees reads "0.000", not "-0.000".
QString fixedText(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    // With two decimals, -0.004 is first "-0.00" and loses its sign, while -0.01 holds a digit
    // other than zero and keeps it.
    if (text.startsWith(QLatin1Char('-'))
        && std::all_of(text.cbegin() + 1, text.cend(),
                       [](QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('.'); }))
        text.remove(0, 1);
    return text;
}

QString mm2(double value)
{
    return fixedText(value, 2);
}

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Marks that fix the model: two for a turn, with or without one scale, and
// three for the affine map. Only the marks beyond these can check it.
int marksToFixModel(FitMethod method)
{
    return method == FitMethod::KeepSize || method == FitMethod::ResizeEvenly ? 2 : 3;
}

// Finds the turn in closed form. Taking both means away removes the shift, and the summed dot and
// cross products then give the best angle. Centred marks (10,0) and (-10,0) with targets (0,10)
// and (0,-10) give dot 0 and cross 200, a turn of 90 degrees. On failure the output transform is
// untouched.
bool fitKeepSize(const QList<MarkMatch> &matches, QTransform *transform)
{
    const int count = matches.size();
    if (count == 0)
        return false;
    QPointF designMean;
    QPointF targetMean;
    for (const MarkMatch &m : matches) {
        designMean += m.design;
        targetMean += m.laserTarget;
    }
    designMean /= count;
    targetMean /= count;
    double dot = 0.0;
    double cross = 0.0;
    for (const MarkMatch &m : matches) {
        const QPointF d = m.design - designMean;
        const QPointF t = m.laserTarget - targetMean;
        dot += d.x() * t.x() + d.y() * t.y();
        cross += d.x() * t.y() - d.y() * t.x();
    }
    // Both sums vanish when there is a single mark or all designs coincide. atan2(0, 0) would then
    // return 0 and pass for a real angle.
    if (std::hypot(dot, cross) < kKeepSizeMin)
        return false;
    const double angle = std::atan2(cross, dot);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // The shift carries the turned design mean onto the target mean. QTransform computes x as
    // m11*x + m21*y + dx, which is why the minus sine goes third in its argument list.
    const double dx = targetMean.x() - (c * designMean.x() - s * designMean.y());
    const double dy = targetMean.y() - (s * designMean.x() + c * designMean.y());
    *transform = QTransform(c, s, -s, c, dx, dy);
    return true;
}

// Least squares over equation rows of N unknowns: the normal equations,
// summed row by row, then solved as one augmented system.
template<int N>
class NormalEquations
{
public:
    // Adds one equation to the sums: the row times itself into the square part, the row times the
    // right side into the last column. The storage stays N by N+1 however many marks are added.
    void addRow(const double (&row)[N], double rightSide)
    {
        for (int i = 0; i < N; ++i) {
            for (int j = 0; j < N; ++j)
                m_augmented[i * (N + 1) + j] += row[i] * row[j];
            m_augmented[i * (N + 1) + N] += row[i] * rightSide;
        }
    }

    // The solver works in place and destroys the sums, so an object can be solved once and takes
    // no further rows afterwards.
    bool solve(double (&solution)[N])
    {
        return solveLinearSystem(m_augmented, N, solution);
    }

private:
    // Must start at zero because addRow only adds to it.
    double m_augmented[N * (N + 1)] = {};
};

bool fitAffine(const QList<MarkMatch> &matches, QTransform *transform)
{
    // Each mark gives two rows, one for x and one for y, which share no unknowns. Three marks not
    // in a line therefore give six equations for six unknowns and are met exactly; marks in a line
    // make the system singular.
    NormalEquations<6> equations;
    for (const MarkMatch &m : matches) {
        const double x = m.design.x();
        const double y = m.design.y();
        equations.addRow({x, y, 1.0, 0.0, 0.0, 0.0}, m.laserTarget.x());
        equations.addRow({0.0, 0.0, 0.0, x, y, 1.0}, m.laserTarget.y());
    }
    // Solved in the order x factors, x shift, y factors, y shift. QTransform wants them by column,
    // hence the reordered indices below.
    double u[6];
    if (!equations.solve(u))
        return false;
    *transform = QTransform(u[0], u[3], u[1], u[4], u[2], u[5]);
    return true;
}

struct ModelChoice
{
    FitMethod method = FitMethod::ResizeEvenly;
    QString note;
};

// Auto stretches only when four marks show a stretch the even resize cannot
// follow, the stretch at least halves the largest miss, and each mark is
// predicted by the other three.
FitMethod autoMethod(const QList<MarkMatch> &matches)
{
    // Three marks are always met by the affine map, so its miss of about 0 would beat the even
    // resize without proving a stretch.
    if (matches.size() < 4)
        return FitMethod::ResizeEvenly;
    QTransform similarity;
    QTransform affine;
    if (!fitSimilarity(matches, &similarity) || !fitTransform(matches, FitMethod::ResizeAndStretch, &affine))
        return FitMethod::ResizeEvenly;
    const double evenMiss = largestFitResidual(matches, similarity);
    if (evenMiss <= kEvenResizeGoodMm)
        return FitMethod::ResizeEvenly;
    // With an even miss of 0.8 mm the stretch has to get below 0.4 mm. Written as a negation, the
    // test also turns down a result that is not a number.
    if (!(largestFitResidual(matches, affine) < evenMiss / 2.0))
        return FitMethod::ResizeEvenly;
    return leaveOneOutError(matches, FitMethod::ResizeAndStretch) <= kAgreementMm ? FitMethod::ResizeAndStretch
                                                                                   : FitMethod::ResizeEvenly;
}

ModelChoice chooseModel(const QList<MarkMatch> &matches, FitMode mode)
{
    ModelChoice choice;
    switch (mode) {
    case FitMode::KeepSize:
        choice.method = FitMethod::KeepSize;
        break;
    case FitMode::ResizeEvenly:
        choice.method = FitMethod::ResizeEvenly;
        break;
    case FitMode::ResizeAndStretch:
        // With three marks the stretch would leave no mark over to check it. The note tells the
        // user about the swap and is appended to the fit summary.
        if (matches.size() >= 4) {
            choice.method = FitMethod::ResizeAndStretch;
        } else {
            choice.method = FitMethod::ResizeEvenly;
            choice.note = rfTr("Resize and stretch needs 4 marks to be checked; resized evenly instead");
        }
        break;
    case FitMode::Auto:
        choice.method = autoMethod(matches);
        break;
    }
    return choice;
}

QString matchLabel(const MarkMatch &m)
{
    return m.approximate ? m.letter + QLatin1Char('~') : m.letter;
}

QStringList matchedLetters(const QList<MarkMatch> &matches)
{
    QStringList letters;
    for (const MarkMatch &m : matches)
        letters << m.letter;
    return letters;
}

// Keep size cannot follow a print resized evenly: when the even resize
// explains the disagreement, say so instead of blaming one mark.
template<typename Value>
bool holdsAnyLetter(const QMap<QString, Value> &byLetter)
{
    // Only the known letters count; entries under other keys don't make a document one with marks.
    const QStringList letters = markLetters();
    return std::any_of(letters.cbegin(), letters.cend(),
                       [&byLetter](const QString &letter) { return byLetter.contains(letter); });
}

QString keepSizeNoteFor(const QList<MarkMatch> &matches)
{
    QTransform similarity;
    // An empty result means the even resize doesn't explain the disagreement either, and callers
    // then go on to report the marks instead of the size.
    if (!fitSimilarity(matches, &similarity)
        || leaveOneOutError(matches, FitMethod::ResizeEvenly) > kAgreementMm)
        return QString();
    // The length of the mapped unit x vector is the scale: 1.02 reads as "2.00 % larger", 0.98 as
    // "2.00 % smaller".
    const double scale = std::hypot(similarity.m11(), similarity.m12());
    return rfTr("The print is %1 % %2 than the design, which Keep size cannot follow: choose Resize evenly or "
                "Auto.")
        .arg(mm2(std::fabs(scale - 1.0) * 100.0), scale > 1.0 ? rfTr("larger") : rfTr("smaller"));
}

} // namespace

bool FitResult::disagrees() const
{
    // An unsolved fit never counts as disagreeing, so callers have to test solved separately. A
    // mismatch of exactly the limit still agrees.
    return solved && mismatchError > kAgreementMm;
}

QStringList markLetters()
{
    // This order is also the order of the matches, and so of the entries in reports and of
    // precedence when two marks miss equally.
    return {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};
}

FitMode clampFitMode(int mode)
{
    // A number below the range becomes Auto and one above it ResizeAndStretch, so the cast doesn't
    // see a value outside the two ends.
    return FitMode(std::clamp(mode, int(FitMode::Auto), int(FitMode::ResizeAndStretch)));
}

QString fitMethodName(FitMethod method)
{
    switch (method) {
    case FitMethod::ResizeEvenly:
        return rfTr("Resize evenly");
    case FitMethod::ResizeAndStretch:
        return rfTr("Resize and stretch");
    case FitMethod::KeepSize:
        break;
    }
    return rfTr("Keep size");
}

// Keeps only letters that have both a design and a capture. A given origin is subtracted from the
// laser target alone; the head position stays in raw coordinates and is used for reporting.
QList<MarkMatch> matchMarks(const Marks &marks, const QPointF *origin)
{
    QList<MarkMatch> matches;
    for (const QString &letter : markLetters()) {
        const auto design = marks.designs.constFind(letter);
        const auto capture = marks.captures.constFind(letter);
        if (design == marks.designs.cend() || capture == marks.captures.cend())
            continue;
        MarkMatch m;
        m.letter = letter;
        m.design = design->centre;
        m.approximate = design->approximate;
        m.head = capture->head;
        m.laserTarget = origin ? capture->laserTarget - *origin : capture->laserTarget;
        matches << m;
    }
    return matches;
}

// Gauss-Jordan elimination with row swaps, done in place on n rows of n + 1 values, the last being
// the right side. The input is overwritten even on failure, while the solution is written only on
// success.
bool solveLinearSystem(double *augmented, int n, double *solution)
{
    const int width = n + 1;
    auto at = [augmented, width](int row, int column) -> double & { return augmented[row * width + column]; };
    for (int k = 0; k < n; ++k) {
        // The largest entry at or below the diagonal becomes the pivot, which limits rounding
        // errors and gets past a zero on the diagonal. The last column has no row below to swap
        // with, so its pivot is only tested.
        if (k < n - 1) {
            int pivot = k;
            double best = std::fabs(at(k, k));
            for (int r = k + 1; r < n; ++r) {
                if (std::fabs(at(r, k)) > best) {
                    best = std::fabs(at(r, k));
                    pivot = r;
                }
            }
            if (best < kPivotMin)
                return false;
            if (pivot != k) {
                for (int c = k; c < width; ++c)
                    std::swap(at(k, c), at(pivot, c));
            }
        } else if (std::fabs(at(k, k)) < kPivotMin) {
            return false;
        }
        // Copied first, because the loop's first step turns the diagonal entry itself into 1.
        // Columns left of k are already cleared and can be skipped.
        const double divisor = at(k, k);
        for (int c = k; c < width; ++c)
            at(k, c) /= divisor;
        // Clearing the rows above as well as below makes back substitution unnecessary: the last
        // column ends up holding the solution.
        for (int r = 0; r < n; ++r) {
            const double factor = at(r, k);
            if (r == k || std::fabs(factor) < kFactorMin)
                continue;
            for (int c = k; c < width; ++c)
                at(r, c) -= factor * at(k, c);
        }
    }
    for (int i = 0; i < n; ++i)
        solution[i] = at(i, n);
    return true;
}

// Solves x' = a*x - b*y + tx and y' = b*x + a*y + ty. Sharing a and b between both rows ties turn
// and scale together, so the result can neither stretch nor mirror. With a = 0 and b = 2, the
// point (1,0) goes to (0,2): a quarter turn at double size. It fails if all designs coincide.
bool fitSimilarity(const QList<MarkMatch> &matches, QTransform *transform)
{
    NormalEquations<4> equations;
    for (const MarkMatch &m : matches) {
        const double x = m.design.x();
        const double y = m.design.y();
        equations.addRow({x, -y, 1.0, 0.0}, m.laserTarget.x());
        equations.addRow({y, x, 0.0, 1.0}, m.laserTarget.y());
    }
    double u[4];
    if (!equations.solve(u))
        return false;
    *transform = QTransform(u[0], u[1], -u[1], u[0], u[2], u[3]);
    return true;
}

bool fitTransform(const QList<MarkMatch> &matches, FitMethod method, QTransform *transform)
{
    switch (method) {
    case FitMethod::KeepSize:
        return fitKeepSize(matches, transform);
    case FitMethod::ResizeEvenly:
        return fitSimilarity(matches, transform);
    case FitMethod::ResizeAndStretch:
        break;
    }
    return fitAffine(matches, transform);
}

double largestFitResidual(const QList<MarkMatch> &matches, const QTransform &transform)
{
    // An empty list gives 0, as does a perfect fit.
    double largest = 0.0;
    for (const MarkMatch &m : matches)
        largest = std::max(largest, distance(transform.map(m.design), m.laserTarget));
    return largest;
}

// Refits without each mark in turn and measures how far that fit puts the missing mark from its
// target. An ordinary residual understates a bad mark because the mark pulls the fit towards
// itself. The letter pointer may be null; otherwise it receives the worst mark, or an empty string
// if no miss was above 0.
double leaveOneOutError(const QList<MarkMatch> &matches, FitMethod method, QString *letter)
{
    if (letter)
        letter->clear();
    // Here 0 means that nothing could be checked, not that the marks agree. It applies to three
    // marks with the stretch.
    if (matches.size() <= marksToFixModel(method))
        return 0.0;
    double largest = 0.0;
    for (int left = 0; left < matches.size(); ++left) {
        QList<MarkMatch> others = matches;
        others.removeAt(left);
        QTransform transform;
        // A remaining set that cannot fix the model, such as three marks in a line for the
        // stretch, adds nothing to the error.
        if (!fitTransform(others, method, &transform))
            continue;
        const MarkMatch &m = matches.at(left);
        const double miss = distance(transform.map(m.design), m.laserTarget);
        // Strictly greater, so on a tie the earlier letter is kept.
        if (miss > largest) {
            largest = miss;
            if (letter)
                *letter = m.letter;
        }
    }
    return largest;
}

FitResult solveRegistrationFit(const Marks &marks, FitMode mode, const QPointF *origin)
{
    FitResult result;
    const QList<MarkMatch> matches = matchMarks(marks, origin);
    const int count = matches.size();
    result.matchedCount = count;
    // Two marks would fix an even resize but leave none to check it. The summary and details are
    // filled in on this path too, since the status texts show them for unsolved fits.
    if (count < 3) {
        const QStringList letters = matchedLetters(matches);
        result.summary = rfTr("Need at least 3 matched markers, found %1").arg(count);
        result.details = rfTr("Need 3 or 4 marks on the mark layer that are captured. Matched: %1")
                             .arg(letters.isEmpty() ? rfTr("none") : letters.join(QLatin1String(", ")));
        return result;
    }

    const ModelChoice choice = chooseModel(matches, mode);
    result.method = choice.method;
    const QString name = fitMethodName(choice.method);
    QTransform transform;
    if (!fitTransform(matches, choice.method, &transform)) {
        result.summary = rfTr("The %1 fit could not be solved").arg(name.toLower());
        result.details = rfTr("The markers may be in a line, or two letters may share one mark.");
        return result;
    }

    QStringList entries;
    QStringList lines;
    double largest = 0.0;
    double squares = 0.0;
    for (const MarkMatch &m : matches) {
        const QPointF mapped = transform.map(m.design);
        const double error = distance(mapped, m.laserTarget);
        largest = std::max(largest, error);
        squares += error * error;
        entries << rfTr("%1=%2 mm").arg(matchLabel(m), mm2(error));
        lines << QStringLiteral("%1  D(%2,%3)  H(%4,%5)  T(%6,%7)  M(%8,%9)  E=%10")
                     .arg(matchLabel(m), mm2(m.design.x()), mm2(m.design.y()), mm2(m.head.x()), mm2(m.head.y()),
                          mm2(m.laserTarget.x()), mm2(m.laserTarget.y()), mm2(mapped.x()), mm2(mapped.y()),
                          fixedText(error, 3));
    }
    result.transform = transform;
    result.largestError = largest;
    // Errors of 0.3, 0.4 and 0 mm give the root of 0.25 / 3, about 0.29 mm.
    result.rms = std::sqrt(squares / std::max(count, 1));

    QString mismatched;
    result.mismatchError = leaveOneOutError(matches, choice.method, &mismatched);
    // A culprit can be named only with at least two marks to spare. Four marks with an even resize
    // leave 4 - 2 = 2, so the worst one is named; three marks with it, or four with the stretch,
    // leave 1, and then any of them could be the bad one.
    if (count - marksToFixModel(choice.method) > 1)
        result.mismatchedMark = mismatched;
    // When a change of size explains the mismatch, the mark's name is dropped so that no text asks
    // for a good mark to be captured again.
    if (choice.method == FitMethod::KeepSize && result.mismatchError > kAgreementMm) {
        result.keepSizeNote = keepSizeNoteFor(matches);
        if (!result.keepSizeNote.isEmpty())
            result.mismatchedMark.clear();
    }

    result.summary = rfTr("%1%2 with %3 marks: RMS %4 mm, Max %5 mm (%6)%7")
                         .arg(name, mode == FitMode::Auto ? rfTr(" (Auto)") : QString(), QString::number(count),
                              mm2(result.rms), mm2(largest), entries.join(QLatin1String(", ")),
                              choice.note.isEmpty() ? QString() : QLatin1String(". ") + choice.note);
    // The turn is the direction of the mapped x axis. Size across and down are the lengths of the
    // mapped x and y unit vectors, which differ only for the stretch.
    result.details = rfTr("Fit: %1. Turned %2°, size %3 % across, %4 % down\n"
                          "D=design, H=head, T=laser target, M=mapped, E=error (mm), ~=approximate design centre\n"
                          "%5")
                         .arg(name,
                              fixedText(std::atan2(transform.m12(), transform.m11()) * 180.0 / M_PI, 3),
                              fixedText(std::hypot(transform.m11(), transform.m12()) * 100.0, 3),
                              fixedText(std::hypot(transform.m21(), transform.m22()) * 100.0, 3),
                              lines.join(QLatin1Char('\n')));
    result.solved = true;
    return result;
}

// Ends in one of three states: neither valid nor an error, when there are no marks to align by; an
// error text, when the job must not be aligned yet; or valid, with the transform filled in.
// Callers must tell the first two apart by the error text.
RegistrationAlignment registrationAlignment(const Marks &marks, FitMode mode, bool useFitAnyway,
                                            bool headAtMarkA, const QPointF &markAHeadTarget)
{
    RegistrationAlignment alignment;
    // A document without marks is never aligned, whatever was captured.
    if (!holdsAnyLetter(marks.captures) || !holdsAnyLetter(marks.designs))
        return alignment;

    // Solved on the raw targets; this result supplies the checks, the messages and the report.
    const FitResult fit = solveRegistrationFit(marks, mode);
    if (!fit.solved) {
        alignment.error =
            rfTr("%1.\n\nThis document has registration marks, so the job is aligned to the printed sheet once "
                 "three or four of them are found on it: press Find Marks in the Camera window. To start again "
                 "on a new sheet, press New Sheet there.")
                .arg(fit.summary.isEmpty() ? rfTr("Need at least 3 matched registration markers") : fit.summary);
        return alignment;
    }
    // useFitAnyway lifts only this check. An unsolved fit or a missing marker A still ends in an
    // error.
    if (fit.disagrees() && !useFitAnyway) {
        const QString disagreement = mm2(fit.mismatchError);
        if (!fit.keepSizeNote.isEmpty()) {
            alignment.error = rfTr("The registration marks disagree by up to %1 mm. %2").arg(disagreement, fit.keepSizeNote)
                + rfTr("\n\nChange Fit in the Camera window (Show advanced settings), or press Use This Fit "
                       "Anyway there.");
        } else {
            const QString first = fit.mismatchedMark.isEmpty()
                ? rfTr("The registration marks don't agree: by up to %1 mm.").arg(disagreement)
                : rfTr("Mark %1 doesn't match the others: it is %2 mm from where they put it.")
                      .arg(fit.mismatchedMark, disagreement);
            alignment.error = first
                + rfTr("\n\nIn the Camera window press Find %1 Again, or Use This Fit Anyway.")
                      .arg(fit.mismatchedMark.isEmpty() ? rfTr("Marks") : fit.mismatchedMark);
        }
        return alignment;
    }

    // Three marks B, C and D can solve the fit without A, so A's capture needs its own test.
    const auto markerA = marks.captures.constFind(QStringLiteral("A"));
    if (markerA == marks.captures.cend()) {
        alignment.error =
            rfTr("Capture marker A before running. An aligned job starts from marker A, so A is its origin.");
        return alignment;
    }
    // The origin shifts every target alike: the model and its errors stay.
    const QPointF origin = markerA->laserTarget;
    // With A's target at (100,50), a target at (200,50) becomes (100,0) and A's own becomes (0,0).
    // The transform then gives positions relative to marker A, which go together with the origin
    // stored in markerA.
    const FitResult fromA = solveRegistrationFit(marks, mode, &origin);
    if (!fromA.solved) {
        alignment.error = rfTr("Could not solve the alignment relative to marker A.");
        return alignment;
    }
    alignment.valid = true;
    alignment.documentToMachine = fromA.transform;
    alignment.markerA = origin;
    alignment.fitReport = fit.summary;
    // The caller's flag alone isn't enough: the target the head was sent to is compared with A's
    // present one, so capturing A elsewhere makes this false.
    alignment.headOnMarkerA = headAtMarkA && distance(markAHeadTarget, origin) <= kHeadOnMarkerMm;
    return alignment;
}

// Builds the status line, the details and the mismatch text. The mismatch fields are set only for
// a solved fit whose marks disagree.
FitStatus fitStatus(const Marks &marks, const FitResult &fit, bool useFitAnyway, const QStringList &refoundMarks)
{
    FitStatus status;
    QStringList capturedLetters;
    for (const QString &letter : markLetters()) {
        if (marks.captures.contains(letter))
            capturedLetters << letter;
    }
    // Counts captures whether or not the letter has a design, so three may be shown as captured
    // while the fit still lacks a third match.
    const int captured = capturedLetters.size();
    const QString counted = captured < 3
        ? rfTr("Captured markers: %1. Capture at least 3 matched markers to solve alignment.").arg(captured)
        : rfTr("Captured markers: %1 (%2).").arg(QString::number(captured), capturedLetters.join(QLatin1String(", ")));

    if (!fit.solved) {
        status.status = counted;
        status.details = fit.details.isEmpty() ? fit.summary : fit.summary + QLatin1Char('\n') + fit.details;
        return status;
    }

    // The disagreement is tested before marker A, because the fit stays unused until that is
    // settled, even with A captured.
    const bool disagree = fit.disagrees();
    QString closing;
    if (disagree && !useFitAnyway)
        closing = rfTr("Not used until the mark is captured again, or Use This Fit Anyway is pressed.");
    else if (capturedLetters.contains(QStringLiteral("A")))
        closing = rfTr("Frame, Run and Send now align the job to these marks, starting from marker A. "
                       "Registration marks are not cut.");
    else
        closing = rfTr("Capture marker A: an aligned job starts from it.");
    status.status = counted + QLatin1Char('\n') + fit.summary + QLatin1Char('\n') + closing;
    status.details = fit.details;
    if (!disagree)
        return status;

    const QString error = mm2(fit.mismatchError);
    // The order matters. The user's override comes first, then the size explanation, then a named
    // mark, where one found again at the same place gets different advice from one not yet
    // retried. The last branch is for a mismatch that cannot be pinned on one mark.
    if (useFitAnyway) {
        status.mismatch = rfTr("Using this fit anyway: the marks disagree by up to %1 mm.").arg(error);
    } else if (!fit.keepSizeNote.isEmpty()) {
        status.mismatch = rfTr("The marks disagree by up to %1 mm. %2").arg(error, fit.keepSizeNote);
    } else if (!fit.mismatchedMark.isEmpty() && refoundMarks.contains(fit.mismatchedMark)) {
        status.mismatch = rfTr("Mark %1 is %2 mm from where the other marks put it, and was found there twice. "
                               "Check that mark on the sheet (smudged, or printed off?). If it looks right, Use "
                               "This Fit Anyway.")
                              .arg(fit.mismatchedMark, error);
    } else if (!fit.mismatchedMark.isEmpty()) {
        status.mismatch = rfTr("Mark %1 is %2 mm from where the other marks put it: it may have been read while "
                               "the head was still moving. Press Find %1 Again (above).")
                              .arg(fit.mismatchedMark, error);
    } else {
        status.mismatch = rfTr("The %1 marks don't agree: by up to %2 mm. One was captured wrong, but with this "
                               "fit %1 marks cannot show which: capture them again, or use this fit anyway. %3")
                              .arg(QString::number(fit.matchedCount), error,
                                   fit.matchedCount > 3
                                       ? rfTr("With Fit set to Resize evenly, four marks show which one.")
                                       : rfTr("A fourth mark would show which one."));
    }
    status.mismatchVisible = true;
    // The button goes away once its choice is in force, while the mismatch text stays visible as a
    // reminder.
    status.useAnywayVisible = !useFitAnyway;
    if (fit.keepSizeNote.isEmpty())
        status.mismatchedMark = fit.mismatchedMark;
    return status;
}

// The fit must have been solved without an origin, because its transform is compared with the raw
// laser target below.
CaptureLabel captureLabel(const QString &letter, const Marks &marks, const FitResult &fit)
{
    CaptureLabel label;
    const auto capture = marks.captures.constFind(letter);
    if (capture == marks.captures.cend()) {
        label.text = rfTr("%1: not captured").arg(letter);
        return label;
    }
    label.text = rfTr("%1: captured").arg(letter);
    const auto design = marks.designs.constFind(letter);
    if (fit.solved && design != marks.designs.cend()) {
        // The named mark shows its distance from where the others put it. The remaining marks show
        // their residual in the full fit, which includes them, so the two figures are not measured
        // alike.
        if (fit.disagrees() && letter == fit.mismatchedMark)
            label.text = rfTr("%1: captured - does not match the others (%2 mm)").arg(letter, mm2(fit.mismatchError));
        else
            label.text = rfTr("%1: captured - fits within %2 mm")
                             .arg(letter, mm2(distance(fit.transform.map(design->centre), capture->laserTarget)));
    }
    label.toolTip = rfTr("Head (%1, %2), laser target (%3, %4)")
                        .arg(mm2(capture->head.x()), mm2(capture->head.y()), mm2(capture->laserTarget.x()),
                             mm2(capture->laserTarget.y()));
    return label;
}

} // namespace RegistrationFit
