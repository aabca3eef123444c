/*
 * Runs the two firmware planners, FwV14Planner and FwCombinedPlanner, through the same travel
 * moves, then checks their filters and small math and text routines against values worked out by
 * hand. A travel row passes a request to a planner, which returns the peak speed and reports the
 * motion as timed pieces through a callback. The test rebuilds speed and progress from those
 * pieces and compares their total time with an SCurveMove set up from the same request. The
 * routine rows work differently: the calls happen while the table is built, so the test slot
 * merely compares stored results. Objects in that table are reused from row to row, which makes
 * the order of the statements part of the expected values.
 */
#include "common/TestMain.h"

#include "firmware/FwCombinedPlanner.h"
#include "firmware/FwV14Planner.h"

#include <QRandomGenerator>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

using FirmwareMotion::SCurveMove;
using FirmwareMotion::TravelCallback;
using FirmwareMotion::TravelRequest;

using TravelPlanner = double (*)(const TravelRequest &, TravelCallback, void *);

// Both types travel through QVariant between addColumn and QFETCH, which needs them declared as
// metatypes.
Q_DECLARE_METATYPE(TravelRequest)
Q_DECLARE_METATYPE(TravelPlanner)

namespace {

// Marks an expectation that a row leaves open. NaN compares unequal even to itself, so the test
// has to ask std::isnan instead of comparing with kNone.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// One callback report: the point where the piece ends and how long it takes in seconds. Its start
// is the end of the piece before, or the request's start for the first.
struct Piece
{
    double x, y, dt;
};

// The user pointer has to be the QVector<Piece> handed to the planner as its third argument; the
// cast does not check it.
void recordPiece(void *user, double x, double y, double dt)
{
    static_cast<QVector<Piece> *>(user)->append({x, y, dt});
}

TravelRequest travelRequest(double fromX, double fromY, double toX, double toY, double v, double a, double j,
                     bool coarse = false)
{
    TravelRequest request;
    request.startX = fromX;
    request.startY = fromY;
    request.endX = toX;
    request.endY = toY;
    request.maxSpeed = v;
    request.maxAccel = a;
    request.maxJerk = j;
    request.coarse = coarse ? 1 : 0;
    return request;
}

// Total time of a rest-to-rest move that reaches no limit: four jerk phases
// of ap / j, ap = (L j² / 2)^(1/3).
double jerkOnlyTime(double length, double jerk) { return 4.0 * std::cbrt(length * jerk * jerk / 2.0) / jerk; }

double jerkOnlyPeak(double length, double jerk)
{
    const double ap = std::cbrt(length * jerk * jerk / 2.0);
    return ap * ap / jerk;
}

// Takes the time from SCurveMove and not from the planner under test, so the sum of the planner's
// pieces has something separate to be held against.
double totalTime(const TravelRequest &r)
{
    SCurveMove move;
    move.setUp(r.startX, r.startY, r.endX, r.endY, r.maxSpeed, r.maxAccel, r.maxJerk);
    return move.totalTime;
}

QString text(const char *chars) { return QString::fromLatin1(chars); }

// Reverses in place, inside the byte array's own copy of the characters, so the literal passed in
// stays untouched.
QString reversed(const char *chars)
{
    QByteArray bytes(chars);
    FwV14Planner::reverseCharacters(bytes.data(), bytes.size());
    return QString::fromLatin1(bytes);
}

// The returned count leaves out the terminator. A missing '\0' right after the digits adds a "?"
// to the text, so the row fails on it. The longest int, -2147483648, needs 11 characters and the
// terminator, which fits the 16.
QString integerText(int value)
{
    char buffer[16];
    const int count = FwCombinedPlanner::writeInteger(value, buffer);
    return QString::fromLatin1(buffer, count) + (buffer[count] == '\0' ? QString() : QStringLiteral("?"));
}

} // namespace

// Qt Test runs a slot once per row of the slot with the same name and the suffix _data; the two
// moving average slots have no table and run once.
class TestFirmwareTravel : public QObject
{
    Q_OBJECT
private slots:
    void travel_data();
    void travel();
    void movingAverage();
    void movingAverageEmptiesAfterZeros();
    void exponentialAverageAlpha_data();
    void exponentialAverageAlpha();
    void firmwareRoutines_data();
    void firmwareRoutines();
};

void TestFirmwareTravel::travel_data()
{
    QTest::addColumn<TravelPlanner>("planner");
    QTest::addColumn<TravelRequest>("request");
    QTest::addColumn<bool>("withCallback");
    QTest::addColumn<int>("calls");       // -1: not checked
    QTest::addColumn<double>("time");     // NaN: not checked
    QTest::addColumn<double>("peak");     // NaN: not checked

    const struct
    {
        const char *name;
        TravelPlanner planner;
    } copies[] = {{"legacy", &FwV14Planner::planTravel}, {"combined", &FwCombinedPlanner::planTravel}};
    // Every row is made once per planner, so a difference between the two shows up under the name
    // of the one that strays.
    for (const auto &copy : copies) {
        // Neither speed nor acceleration is reached, whether the speed limit
        // (v < a²/j) or the acceleration limit decides first.
        QTest::addRow("%s: short, speed-limited branch", copy.name)
            << copy.planner << travelRequest(0, 0, 0.3, 0.4, 200, 3000, 30000) << true << -1
            << jerkOnlyTime(0.5, 30000) << jerkOnlyPeak(0.5, 30000);
        // Here a² / j = 3000² / 30000 = 300 lies below the speed limit of 400, where the row above
        // has 200 below 300. That order picks the branch; neither limit is reached in either row.
        QTest::addRow("%s: short, acceleration-limited branch", copy.name)
            << copy.planner << travelRequest(2, 1, 2, 2, 400, 3000, 30000) << true << -1 << jerkOnlyTime(1, 30000)
            << jerkOnlyPeak(1, 30000);
        // Four phases at jerk 1e8 over 0.002 mm last about 0.86 ms, less than one sampling period,
        // so a single piece has to carry the whole move.
        QTest::addRow("%s: under 1 ms", copy.name)
            << copy.planner << travelRequest(5, 5, 5.002, 5, 1000, 1e5, 1e8) << true << 1 << jerkOnlyTime(0.002, 1e8)
            << kNone;
        // A coarse request is answered with one piece from start to end. The 144 mm are long
        // enough for the full 400 mm/s.
        QTest::addRow("%s: coarse", copy.name)
            << copy.planner << travelRequest(0, 0, -120, 80, 400, 3000, 30000, true) << true << 1 << kNone << 400.0;
        // Without a callback the planner still returns the peak. Reaching 400 mm/s takes 400 /
        // 3000 + 3000 / 30000 = 0.233 s and 46.7 mm, and the same again to stop, so 100 mm just
        // leaves room for it.
        QTest::addRow("%s: peak speed only", copy.name)
            << copy.planner << travelRequest(0, 0, 100, 0, 400, 3000, 30000) << false << 0 << kNone << 400.0;
        // Start and end coincide: no piece, no time and no speed, and no division by the zero
        // length.
        QTest::addRow("%s: zero length", copy.name)
            << copy.planner << travelRequest(3, 3, 3, 3, 400, 3000, 30000) << true << 0 << 0.0 << 0.0;

        // Seeded inside the planner loop, so both planners get the same 24 moves.
        QRandomGenerator random(4711);
        for (int i = 0; i < 24; ++i) {
            const double angle = random.bounded(2.0 * M_PI);
            // Uniform in the logarithm, from 0.01 mm to 500 mm, so tiny moves come up as often as
            // long ones.
            const double length = std::exp(std::log(0.01) + random.bounded(std::log(50000.0)));
            const double x = random.bounded(400.0) - 200.0;
            const double y = random.bounded(400.0) - 200.0;
            const TravelRequest request =
                travelRequest(x, y, x + length * std::cos(angle), y + length * std::sin(angle),
                       5.0 + random.bounded(1000.0), 100.0 + random.bounded(20000.0),
                       1000.0 + random.bounded(300000.0));
            QTest::addRow("%s: random %d", copy.name, i) << copy.planner << request << true << -1 << kNone << kNone;
        }
    }
}

void TestFirmwareTravel::travel()
{
    QFETCH(TravelPlanner, planner);
    QFETCH(TravelRequest, request);
    QFETCH(bool, withCallback);
    QFETCH(int, calls);
    QFETCH(double, time);
    QFETCH(double, peak);

    QVector<Piece> pieces;
    const double returned = withCallback ? planner(request, recordPiece, &pieces) : planner(request, nullptr, nullptr);
    // The tolerance is relative for peaks above 1 and absolute below, which keeps the expected 0
    // of the zero-length row usable.
    if (!std::isnan(peak))
        QVERIFY2(std::fabs(returned - peak) <= 1e-9 * std::max(1.0, peak), qPrintable(QString::number(returned)));
    if (calls >= 0)
        QCOMPARE(pieces.size(), calls);
    // The expected time is checked on the SCurveMove first; the pieces are compared with this
    // total further down.
    const double total = totalTime(request);
    if (!std::isnan(time))
        QVERIFY2(std::fabs(total - time) <= 1e-12 * std::max(1.0, time), qPrintable(QString::number(total, 'g', 17)));
    // A zero-length move ends here with no pieces, which also keeps the projection below from
    // dividing by a length of 0.
    if (!withCallback || pieces.isEmpty())
        return;

    // Whatever the move, the pieces tile it in time, end exactly on the
    // target and never go back, and they keep to the speed and acceleration
    // limits.
    const double dx = request.endX - request.startX;
    const double dy = request.endY - request.startY;
    const double length = std::hypot(dx, dy);
    double sum = 0.0;
    double previousAlong = 0.0;
    double previousSpeed = 0.0;
    QPointF previous(request.startX, request.startY);
    for (int i = 0; i < pieces.size(); ++i) {
        const Piece &piece = pieces.at(i);
        QVERIFY(piece.dt > 0.0);
        sum += piece.dt;
        // Progress is the end point projected onto the direction of travel, in mm from the start.
        // It may fall back by rounding alone, 1e-9 mm.
        const double along = ((piece.x - request.startX) * dx + (piece.y - request.startY) * dy) / length;
        QVERIFY2(along >= previousAlong - 1e-9, qPrintable(QStringLiteral("piece %1 moves back").arg(i)));
        previousAlong = along;
        const double speed = std::hypot(piece.x - previous.x(), piece.y - previous.y()) / piece.dt;
        if (!request.coarse) {
            // Full 1 ms pieces alone are held to the speed limit; a shorter remainder at the end
            // is covered by the speed-change check that follows.
            if (std::fabs(piece.dt - 0.001) < 1e-12)
                QVERIFY2(speed <= request.maxSpeed * (1.0 + 1e-9), qPrintable(QString::number(speed)));
            // Mean speeds of neighbouring pieces may differ by what the acceleration limit allows
            // in 1 ms: 3 mm/s at 3000 mm/s². Starting previousSpeed at 0 puts the first piece
            // under the same rule, as the move begins at rest.
            QVERIFY2(std::fabs(speed - previousSpeed) <= request.maxAccel * 0.001 * (1.0 + 1e-6) + 1e-6,
                     qPrintable(QStringLiteral("piece %1: %2 after %3").arg(i).arg(speed).arg(previousSpeed)));
        }
        previousSpeed = speed;
        previous = QPointF(piece.x, piece.y);
    }
    QVERIFY2(std::fabs(sum - total) <= 1e-9, qPrintable(QString::number(sum - total)));
    QVERIFY(std::fabs(pieces.last().x - request.endX) <= 1e-9);
    QVERIFY(std::fabs(pieces.last().y - request.endY) <= 1e-9);
    // One piece per whole millisecond and one more for a remainder above 1e-9 s. The 0.5 mm move
    // lasts about 81.1 ms and so needs 82 pieces.
    if (!request.coarse && total >= 0.001)
        QCOMPARE(pieces.size(), int(std::floor(total / 0.001)) + (total - std::floor(total / 0.001) * 0.001 > 1e-9));
}

void TestFirmwareTravel::movingAverage()
{
    // With a length of 1 the average is the sample itself, also right after a jump from 1e6 to 0.
    FwV14Planner::MAFilter identity(1);
    for (float sample : {3.5f, -2.25f, 1e6f, 0.0f, 7.0f})
        QCOMPARE(identity.process(sample), sample);

    // A step becomes a ramp of the filter's length.
    FwCombinedPlanner::MAFilter ramp(8);
    // The divisor is the full length from the first sample on, as if zeros came before: 40 gives
    // 5, 10, 15 and so on, reaches 40 at the eighth sample and stays there.
    for (int i = 1; i <= 12; ++i)
        QCOMPARE(ramp.process(40.0f), 40.0f * float(std::min(i, 8)) / 8.0f);
}

// After as many zeros as the filter is long, nothing of the 5000 earlier samples may remain.
// QCOMPARE against 0.0 accepts an exact zero and no small residue, so drift in the running sum
// would fail here.
void TestFirmwareTravel::movingAverageEmptiesAfterZeros()
{
    QRandomGenerator random(99);
    FwV14Planner::MAFilter filter(37);
    for (int i = 0; i < 5000; ++i)
        filter.process(float(1.0 + random.bounded(199.0)));
    for (int i = 0; i < 37; ++i)
        filter.process(0.0f);
    QCOMPARE(filter.sum, 0.0);
    QCOMPARE(filter.output, 0.0f);
}

// The ends 0 and 1 count as outside the range just as -1 does, and all three are replaced by 0.5;
// 0.25 is kept.
void TestFirmwareTravel::exponentialAverageAlpha_data()
{
    QTest::addColumn<float>("alpha");
    QTest::addColumn<float>("expected");
    QTest::newRow("0") << 0.0f << 0.5f;
    QTest::newRow("1") << 1.0f << 0.5f;
    QTest::newRow("-1") << -1.0f << 0.5f;
    QTest::newRow("0.25") << 0.25f << 0.25f;
}

// The second constructor argument is the output before any sample. A step from 2 to 4 then moves
// it by alpha times 2: to 2.5 for 0.25 and to 3 for the replaced values.
void TestFirmwareTravel::exponentialAverageAlpha()
{
    QFETCH(float, alpha);
    QFETCH(float, expected);
    FwCombinedPlanner::EMAFilter filter(alpha, 2.0f);
    QCOMPARE(filter.output, 2.0f);
    QCOMPARE(filter.process(4.0f), 2.0f + 2.0f * expected);
}

// The type stored in "expected" selects the comparison in firmwareRoutines(): double and
// QVector<double> get a tolerance, anything else is compared as a QVariant. A row's two variants
// should therefore hold the same type, hence the f suffixes and text().
void TestFirmwareTravel::firmwareRoutines_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");

    using namespace FwV14Planner;
    const Vec3 v{1, 2, 0};
    QTest::newRow("scale") << QVariant(scaled(v, 3).y) << QVariant(6.0);
    QTest::newRow("scale, factor first") << QVariant(scaled(3, v).x) << QVariant(3.0);
    QTest::newRow("divide") << QVariant(divided(v, 4).y) << QVariant(0.5);
    // The argument order does not change the operation: this is 1 / 4, not 4 / 1.
    QTest::newRow("divide, divisor first") << QVariant(divided(4, v).x) << QVariant(0.25);

    QTest::newRow("angle wrapped") << QVariant(wrapAngle(-0.5)) << QVariant(2 * M_PI - 0.5);
    // A negative angle this close to 0 is returned as it is; adding a full turn would place it at
    // the far end of the range.
    QTest::newRow("angle within the tie") << QVariant(wrapAngle(-5e-9)) << QVariant(-5e-9);
    QTest::newRow("wrap by period") << QVariant(wrapByPeriod(7, 3)) << QVariant(1.0);
    // The result takes the sign of the period, where std::fmod would give -1.
    QTest::newRow("wrap negative by period") << QVariant(wrapByPeriod(-1, 3)) << QVariant(2.0);
    QTest::newRow("geometry's zero test, both names")
        << QVariant(isNearZero(-5e-9, 1e-8) && FwCombinedPlanner::isNearZero(5e-9, 1e-8)) << QVariant(true);
    // The angle runs from the first point to the second: (1, -1) points 45° below the axis,
    // reported as 315° and not as a negative angle.
    QTest::newRow("vector angle below the axis")
        << QVariant(vectorAngle(Vec3{1, 1, 0}, Vec3{2, 0, 0})) << QVariant(7 * M_PI / 4);

    QTest::newRow("reverse") << QVariant(reversed("abcd")) << QVariant(text("dcba"));
    QTest::newRow("integer 0") << QVariant(integerText(0)) << QVariant(text("0"));
    QTest::newRow("integer negative") << QVariant(integerText(-1234)) << QVariant(text("-1234"));
    // The lowest int has no positive counterpart, so negating it in int would overflow.
    QTest::newRow("integer lowest") << QVariant(integerText(INT_MIN)) << QVariant(text("-2147483648"));
    QTest::newRow("read decimal") << QVariant(readDecimal("12.5")) << QVariant(12.5f);
    QTest::newRow("read negative") << QVariant(readDecimal("-3.25")) << QVariant(-3.25f);
    // Each character counts as its code minus that of '0': 'a' is 97 - 48 = 49, and 1 x 10 + 49 =
    // 59.
    QTest::newRow("read counts any character as a digit") << QVariant(readDecimal("1a")) << QVariant(59.0f);
    QTest::newRow("read inner minus skipped") << QVariant(readDecimal("4-2")) << QVariant(42.0f);
    // The count ends the reading after "12.5", ahead of the letters that would otherwise be taken
    // as digits.
    QTest::newRow("read counted") << QVariant(readDecimal("12.5xyz", 4)) << QVariant(12.5f);

    // These four rows fit a ramp of 3 in all, one unit each of rounding, straight line and
    // rounding, with a slope of 10 / 2 = 5. At 0.5 that is 5 x 0.5² / 2 = 0.625, and at 2.5 the
    // mirror image, 10 - 0.625.
    QTest::newRow("ramp, rounded start") << QVariant(blendedRamp(0, 10, 0.5, 2, 1)) << QVariant(0.625);
    QTest::newRow("ramp, linear") << QVariant(blendedRamp(0, 10, 1.5, 2, 1)) << QVariant(5.0);
    QTest::newRow("ramp, rounded end") << QVariant(blendedRamp(0, 10, 2.5, 2, 1)) << QVariant(9.375);
    QTest::newRow("ramp, after") << QVariant(blendedRamp(0, 10, 4, 2, 1)) << QVariant(10.0);

    RingFilter101 ring;
    double taps[101] = {};
    taps[100] = 1.0;
    double oldest = 0.0;
    // Two samples more than the ring holds, so it has wrapped and keeps 3 to 103; the last tap
    // reads the oldest, 3.
    for (int i = 1; i <= 103; ++i)
        oldest = ring.feed(i, taps);
    QTest::newRow("ring, oldest tap") << QVariant(oldest) << QVariant(3.0);
    taps[100] = 0.0;
    taps[0] = 2.0;
    QTest::newRow("ring, newest tap") << QVariant(ring.feed(7, taps)) << QVariant(14.0);
    // Tap 1 reads the sample before the newest. Without the reset that would be the 7 fed above,
    // with it 0.
    ring.reset();
    taps[0] = 0.0;
    taps[1] = 1.0;
    QTest::newRow("ring, reset") << QVariant(ring.feed(7, taps)) << QVariant(0.0);

    const Vec3 points[] = {{0, 0, 0}, {1, 1, 0}, {3, 1, 0}};
    Vec3 tangent;
    // Inside, the tangent is the difference of the two neighbours, (3, 1) - (0, 0), not halved. At
    // the ends it is the difference to the single neighbour.
    centralDifferenceTangent(points, 3, 1, &tangent);
    QTest::newRow("tangent inside") << QVariant::fromValue(QVector<double>{tangent.x, tangent.y}) << QVariant::fromValue(QVector<double>{3, 1});
    centralDifferenceTangent(points, 3, 0, &tangent);
    QTest::newRow("tangent first") << QVariant::fromValue(QVector<double>{tangent.x, tangent.y}) << QVariant::fromValue(QVector<double>{1, 1});
    centralDifferenceTangent(points, 3, 2, &tangent);
    QTest::newRow("tangent last") << QVariant::fromValue(QVector<double>{tangent.x, tangent.y}) << QVariant::fromValue(QVector<double>{2, 0});
    QTest::newRow("tangent out of range") << QVariant(centralDifferenceTangent(points, 3, 3, &tangent)) << QVariant(false);

    SCurveMove move;
    // The direction is (0.6, 0.8), so a peak of 100 splits into 60 and 80. The 500 mm leave a long
    // cruise, which puts half the total time in phase 3.
    move.setUp(0, 0, 300, 400, 100, 3000, 30000);
    double vx = 0, vy = 0;
    move.peakAxisSpeeds(&vx, &vy);
    QTest::newRow("peak axis speeds") << QVariant::fromValue(QVector<double>{vx, vy}) << QVariant::fromValue(QVector<double>{60, 80});
    QTest::newRow("phase: cruise") << QVariant(move.phaseAt(move.totalTime / 2)) << QVariant(3);
    QTest::newRow("phase: first") << QVariant(move.phaseAt(0)) << QVariant(0);
    // A time before the start is answered with the last phase, 6, the same as one after the end.
    QTest::newRow("phase: before") << QVariant(move.phaseAt(-1)) << QVariant(6);
    QTest::newRow("phase: after") << QVariant(move.phaseAt(move.totalTime + 1)) << QVariant(6);

    FIRFilter1 mean(3);
    mean.process(3);
    mean.process(6);
    QTest::newRow("FIR, equal taps") << QVariant(mean.process(9)) << QVariant(6.0f);
    const float weights[] = {1, 10, 100};
    FIRFilter1 weighted(3, weights);
    // The fourth sample pushes the first one out, and the weights are not normalised: 4 x 1 + 3 x
    // 10 + 2 x 100 = 234.
    weighted.process(1);
    weighted.process(2);
    weighted.process(3);
    QTest::newRow("FIR, newest first") << QVariant(weighted.process(4)) << QVariant(4.0f + 30.0f + 200.0f);

    EMAFilter ema(0.5f, 0.0f);
    ema.setLength(4);
    QTest::newRow("EMA from a length") << QVariant(ema.alpha) << QVariant(0.25f);
    // A length N gives 1 / N, so length 1 gives 1, which lies outside the range and becomes 0.5.
    ema.setLength(1);
    QTest::newRow("EMA from length 1") << QVariant(ema.alpha) << QVariant(0.5f);
    ema.setCutoff(10.0f, 0.001f);
    // Rounded to float before use, so that the expected value is formed in single precision: about
    // 0.0159, which gives an alpha near 0.059.
    const float rc = float(1.0 / (2.0 * M_PI * 10.0));
    QTest::newRow("EMA from a cut-off") << QVariant(ema.alpha) << QVariant(0.001f / (rc + 0.001f));
    ema.setCutoff(0.0f, 0.001f);
    QTest::newRow("EMA from no cut-off") << QVariant(ema.alpha) << QVariant(0.5f);
    ema.setAlpha(2.0f);
    QTest::newRow("EMA alpha outside") << QVariant(ema.alpha) << QVariant(0.5f);
}

void TestFirmwareTravel::firmwareRoutines()
{
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    if (expected.userType() == QMetaType::Double) {
        const double a = value.toDouble();
        const double b = expected.toDouble();
        QVERIFY2(std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b)),
                 qPrintable(QStringLiteral("%1, expected %2").arg(a, 0, 'g', 17).arg(b, 0, 'g', 17)));
        return;
    }
    if (expected.userType() == qMetaTypeId<QVector<double>>()) {
        const auto a = value.value<QVector<double>>();
        const auto b = expected.value<QVector<double>>();
        // The sizes have to agree before the loop indexes both lists by the length of the first.
        QCOMPARE(a.size(), b.size());
        for (int i = 0; i < a.size(); ++i)
            QVERIFY2(std::fabs(a[i] - b[i]) <= 1e-12 * std::max(1.0, std::fabs(b[i])), qPrintable(QString::number(a[i])));
        return;
    }
    QCOMPARE(value, expected);
}

INKVANE_TEST_MAIN(TestFirmwareTravel)
#include "tst_firmwaretravel.moc"
