/*
 * Checks the SHA-256 fingerprint of a trajectory's commands and the refusals that take its place.
 * computeTrajectoryFingerprint divides positions, velocities and power by their quanta, rounds
 * them to integers and hashes a header followed by one fixed-size record per sample. The helpers
 * here build those same bytes independently, so the expected digest comes from the written layout
 * and not from the code under test. Refused input gives a status, the field at fault and, where
 * one applies, the sample index, but no digest; fingerprintText turns either result into a line of
 * text.
 */
#include "common/TestMain.h"

#include "preview/TrajectoryFingerprint.h"

#include <QCryptographicHash>

#include <cmath>
#include <limits>

using Status = TrajectoryCommandFingerprint::Status;
using Field = TrajectoryCommandFingerprint::Field;
using Samples = std::vector<TrajectoryCommandSample>;

// The data tables store their cells through Qt's meta-type system, so the column types are
// registered here.
Q_DECLARE_METATYPE(Samples)
Q_DECLARE_METATYPE(FingerprintQuanta)
Q_DECLARE_METATYPE(Status)
Q_DECLARE_METATYPE(Field)

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Velocity and the auxiliary flag stay at the struct's defaults; the expected flags byte of 0x00
// relies on both being off.
TrajectoryCommandSample commandAt(quint64 tick, double x, double y, double power = 50.0, quint8 category = 0)
{
    TrajectoryCommandSample s;
    s.tick = tick;
    s.positionX = x;
    s.positionY = y;
    s.laserPower = power;
    s.category = category;
    return s;
}

// Works on its own copy, so the caller's sample is unchanged. The availability flag must be set
// with the values, since velocities without it are left out of the digest.
TrajectoryCommandSample withVelocity(TrajectoryCommandSample s, double vx, double vy)
{
    s.velocityAvailable = true;
    s.velocityX = vx;
    s.velocityY = vy;
    return s;
}

// Writes the highest byte first whatever the byte order of the host: 1 in two bytes becomes 00 01.
// bytes may be at most 8, because a shift of a quint64 by 64 or more is undefined.
void appendBigEndian(QByteArray &out, quint64 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

// 4 + 2 + 2 + 8 = 16 bytes. The sample count is part of the hashed data.
QByteArray header(quint64 count)
{
    QByteArray out("FPCF");
    appendBigEndian(out, 1, 2);
    appendBigEndian(out, 0, 2);
    appendBigEndian(out, count, 8);
    return out;
}

// One 52-byte record, from the integers as they should be after quantising.
QByteArray record(quint64 tick, qint64 x, qint64 y, quint8 flags, quint8 category, qint64 vx, qint64 vy,
                  qint64 power)
{
    QByteArray out;
    appendBigEndian(out, tick, 8);
    // The cast keeps the two's complement bits, so -1 is written as eight bytes of ff.
    appendBigEndian(out, static_cast<quint64>(x), 8);
    appendBigEndian(out, static_cast<quint64>(y), 8);
    out.append(static_cast<char>(flags));
    out.append(static_cast<char>(category));
    // Two zero bytes bring the first part to 28 bytes; three more 8-byte integers make 52.
    appendBigEndian(out, 0, 2);
    appendBigEndian(out, static_cast<quint64>(vx), 8);
    appendBigEndian(out, static_cast<quint64>(vy), 8);
    appendBigEndian(out, static_cast<quint64>(power), 8);
    return out;
}

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// In the order position, velocity, laser power: 1.25 becomes 125 position quanta, and a power of
// 100 becomes 200.
const FingerprintQuanta kQuanta {0.01, 0.01, 0.5};

// A refusal gives an empty array, so two refused inputs would compare equal; a test that compares
// digests should first make sure that one of them is 32 bytes long.
QByteArray digestOf(const Samples &samples, const FingerprintQuanta &quanta = kQuanta)
{
    const TrajectoryCommandFingerprint f = computeTrajectoryFingerprint(samples, quanta);
    return f.status == Status::Ok ? f.sha256 : QByteArray();
}

} // namespace

class TestTrajectoryFingerprint : public QObject
{
    Q_OBJECT
private slots:
    void canonicalFormOfTwoSamples();
    void singleSampleHashesSixtyEightBytes();
    void refusals_data();
    void refusals();
    void emptyTrajectoryText();
    void digestFollowsTheQuantisedValues();
    void unknownCodesHaveTexts();
};

void TestTrajectoryFingerprint::canonicalFormOfTwoSamples()
{
    // This sample has no velocity, and its record still carries both velocity fields, as zeros, so
    // record length does not vary.
    TrajectoryCommandSample first = commandAt(10, 0.0, 0.0, 0.0, 1);
    TrajectoryCommandSample second = withVelocity(commandAt(20, -1.25, 2.5, 100.0, 2), -3.0, 0.0);

    // Second record: -1.25 / 0.01 = -125, 2.5 / 0.01 = 250, -3 / 0.01 = -300 and 100 / 0.5 = 200,
    // with bit 0 of the flags set for the available velocity.
    const QByteArray bytes
        = header(2) + record(10, 0, 0, 0x00, 1, 0, 0, 0) + record(20, -125, 250, 0x01, 2, -300, 0, 200);
    // 16 + 2 * 52 = 120.
    QCOMPARE(bytes.size(), 120);
    QCOMPARE(bytes.left(8), QByteArray::fromHex("4650434600010000"));

    const TrajectoryCommandFingerprint f = computeTrajectoryFingerprint({first, second}, kQuanta);
    QCOMPARE(f.status, Status::Ok);
    QCOMPARE(f.field, Field::None);
    QCOMPARE(f.sample, qint64(-1));
    QCOMPARE(f.samples, quint64(2));
    QCOMPARE(f.sha256, sha256(bytes));
    // The literal digest pins the layout for good: a change made alike in the helpers and in the
    // tested code would pass the line above but fail here.
    QCOMPARE(f.sha256.toHex(),
             QByteArray("405104edec6d32bcd4fe377e9a0bd3bec1616f59afac0c656d871e0ed55d5a43"));
    QCOMPARE(
        QString::fromStdString(fingerprintText(f)),
        QStringLiteral("TrajectoryCommandFingerprint{status=Ok,version=1,samples=2,sample=none,field=None,"
                       "sha256=405104edec6d32bcd4fe377e9a0bd3bec1616f59afac0c656d871e0ed55d5a43}"));
}

void TestTrajectoryFingerprint::singleSampleHashesSixtyEightBytes()
{
    // The tick has its top bit set, so it is above the signed 64-bit range and must be kept
    // unsigned all the way.
    TrajectoryCommandSample s
        = withVelocity(commandAt(0xfedcba9876543210ull, 3.0, -4.0, 12.5, 0), 0.5, -0.25);
    s.auxiliaryFlag = true;
    const FingerprintQuanta quanta {0.5, 0.25, 0.125};
    // The three quanta differ, so using the wrong one would show: 3 / 0.5 = 6, -4 / 0.5 = -8, 0.5
    // / 0.25 = 2, -0.25 / 0.25 = -1, 12.5 / 0.125 = 100. Flags 0x03 combine velocity in bit 0 with
    // the auxiliary flag in bit 1.
    const QByteArray bytes = header(1) + record(0xfedcba9876543210ull, 6, -8, 0x03, 0, 2, -1, 100);
    QCOMPARE(bytes.size(), 68);
    QCOMPARE(digestOf({s}, quanta), sha256(bytes));
}

void TestTrajectoryFingerprint::refusals_data()
{
    QTest::addColumn<Samples>("samples");
    QTest::addColumn<FingerprintQuanta>("quanta");
    QTest::addColumn<Status>("status");
    QTest::addColumn<Field>("field");
    QTest::addColumn<qint64>("sample");
    QTest::addColumn<QString>("text");

    // A valid trajectory with rising ticks; most rows spoil one sample of it, so the reported
    // index can be checked.
    const Samples five {commandAt(1, 0, 0), commandAt(2, 1, 0), commandAt(3, 2, 0), commandAt(4, 3, 0),
                        commandAt(5, 4, 0)};
    // Returns a changed copy, so five stays valid for the rows that follow.
    const auto changed = [&](int index, TrajectoryCommandSample s) {
        Samples out = five;
        out[size_t(index)] = s;
        return out;
    };

    // A bad quantum belongs to no sample, so the index is -1, which the text shows as none.
    QTest::newRow("velocity quantum 0")
        << five << FingerprintQuanta {0.01, 0.0, 0.5} << Status::InvalidVelocityQuantum
        << Field::VelocityQuantum << qint64(-1)
        << "status=InvalidVelocityQuantum,version=1,samples=5,sample=none,"
           "field=VelocityQuantum,sha256=none";
    // Quanta are checked before the sample count, otherwise this row would report an empty
    // trajectory.
    QTest::newRow("velocity quantum 0, no samples")
        << Samples() << FingerprintQuanta {0.01, 0.0, 0.5} << Status::InvalidVelocityQuantum
        << Field::VelocityQuantum << qint64(-1)
        << "status=InvalidVelocityQuantum,version=1,samples=0,sample=none,field=VelocityQuantum,sha256=none";
    QTest::newRow("infinite position quantum")
        << five << FingerprintQuanta {kInf, 0.01, 0.5} << Status::InvalidPositionQuantum
        << Field::PositionQuantum << qint64(-1)
        << "status=InvalidPositionQuantum,version=1,samples=5,sample=none,field=PositionQuantum,sha256=none";
    QTest::newRow("negative power quantum")
        << five << FingerprintQuanta {0.01, 0.01, -0.5} << Status::InvalidLaserPowerQuantum
        << Field::LaserPowerQuantum << qint64(-1)
        << "status=InvalidLaserPowerQuantum,version=1,samples=5,sample=none,field=LaserPowerQuantum,sha256="
           "none";
    QTest::newRow("NaN x")
        << changed(3, commandAt(4, kNaN, 0)) << kQuanta << Status::NonFiniteValue << Field::PositionX
        << qint64(3) << "status=NonFiniteValue,version=1,samples=5,sample=3,field=PositionX,sha256=none";
    QTest::newRow("infinite y")
        << changed(0, commandAt(1, 0, -kInf)) << kQuanta << Status::NonFiniteValue << Field::PositionY
        << qint64(0) << "status=NonFiniteValue,version=1,samples=5,sample=0,field=PositionY,sha256=none";
    QTest::newRow("NaN velocity y")
        << changed(1, withVelocity(commandAt(2, 1, 0), 1.0, kNaN)) << kQuanta << Status::NonFiniteValue
        << Field::VelocityY << qint64(1)
        << "status=NonFiniteValue,version=1,samples=5,sample=1,field=VelocityY,sha256=none";
    QTest::newRow("NaN power")
        << changed(4, commandAt(5, 4, 0, kNaN)) << kQuanta << Status::NonFiniteValue << Field::LaserPower
        << qint64(4) << "status=NonFiniteValue,version=1,samples=5,sample=4,field=LaserPower,sha256=none";
    // The next double above 100 would still round to 200 quanta, just like 100 itself, so the
    // range has to be checked on the raw value before quantising.
    QTest::newRow("power just above 100")
        << changed(2, commandAt(3, 2, 0, std::nextafter(100.0, 200.0))) << kQuanta
        << Status::InvalidLaserPowerRange << Field::LaserPower << qint64(2)
        << "status=InvalidLaserPowerRange,version=1,samples=5,sample=2,field=LaserPower,sha256=none";
    QTest::newRow("negative power")
        << changed(1, commandAt(2, 1, 0, -0.5)) << kQuanta << Status::InvalidLaserPowerRange
        << Field::LaserPower << qint64(1)
        << "status=InvalidLaserPowerRange,version=1,samples=5,sample=1,field=LaserPower,"
           "sha256=none";
    // Categories 0, 1 and 2 occur in accepted samples; 3 is the first one refused.
    QTest::newRow("category 3")
        << changed(2, commandAt(3, 2, 0, 50, 3)) << kQuanta << Status::InvalidCategory << Field::Category
        << qint64(2) << "status=InvalidCategory,version=1,samples=5,sample=2,field=Category,sha256=none";
    // 1e300 is finite and passes the first check, but 1e302 quanta do not fit in a qint64.
    // Converting such a double would be undefined, so the range test must come before the cast.
    QTest::newRow("position past 64 bits")
        << changed(1, commandAt(2, 1e300, 0)) << kQuanta << Status::QuantizationOverflow << Field::PositionX
        << qint64(1)
        << "status=QuantizationOverflow,version=1,samples=5,sample=1,field=PositionX,sha256=none";
    // -1e17 / 0.001 = -1e20, below the lower limit of about -9.22e18.
    QTest::newRow("velocity past 64 bits")
        << changed(3, withVelocity(commandAt(4, 3, 0), 0.0, -1e17)) << FingerprintQuanta {0.01, 0.001, 0.5}
        << Status::QuantizationOverflow << Field::VelocityY << qint64(3)
        << "status=QuantizationOverflow,version=1,samples=5,sample=3,field=VelocityY,sha256=none";
    // 2^63 quanta is one too many; -2^63 still converts.
    QTest::newRow("2^63 quanta")
        << changed(0, commandAt(1, 0, 9223372036854775808.0)) << FingerprintQuanta {1, 1, 1}
        << Status::QuantizationOverflow << Field::PositionY << qint64(0)
        << "status=QuantizationOverflow,version=1,samples=5,sample=0,field=PositionY,"
           "sha256=none";
    // Sample 1 goes back from tick 5 to 4, yet the power of 101 in sample 2 is what gets reported:
    // the values of all samples are checked before the tick order.
    QTest::newRow("value fault reported before an earlier tick fault")
        << Samples {commandAt(5, 0, 0), commandAt(4, 1, 0), commandAt(6, 2, 0, 101)} << kQuanta
        << Status::InvalidLaserPowerRange << Field::LaserPower << qint64(2)
        << "status=InvalidLaserPowerRange,version=1,samples=3,sample=2,field=LaserPower,sha256=none";
    // The index names the later sample of the offending pair.
    QTest::newRow("decreasing tick")
        << Samples {commandAt(5, 0, 0), commandAt(4, 1, 0), commandAt(6, 2, 0)} << kQuanta
        << Status::NonIncreasingTick << Field::Tick << qint64(1)
        << "status=NonIncreasingTick,version=1,samples=3,sample=1,field=Tick,sha256=none";
    // Ticks must rise strictly; an equal one is refused too.
    QTest::newRow("repeated tick")
        << Samples {commandAt(5, 0, 0), commandAt(6, 1, 0), commandAt(6, 2, 0)} << kQuanta
        << Status::NonIncreasingTick << Field::Tick << qint64(2)
        << "status=NonIncreasingTick,version=1,samples=3,sample=2,field=Tick,sha256=none";
    // 0 minus the largest quint64 wraps to 1, so a check on the difference would take this for a
    // rising tick. The values themselves have to be compared.
    QTest::newRow("tick wrapping below the previous")
        << Samples {commandAt(0xffffffffffffffffull, 0, 0), commandAt(0, 1, 0)} << kQuanta
        << Status::NonIncreasingTick << Field::Tick << qint64(1)
        << "status=NonIncreasingTick,version=1,samples=2,sample=1,field=Tick,sha256=none";
}

void TestTrajectoryFingerprint::refusals()
{
    QFETCH(Samples, samples);
    QFETCH(FingerprintQuanta, quanta);
    QFETCH(Status, status);
    QFETCH(Field, field);
    QFETCH(qint64, sample);
    QFETCH(QString, text);

    const TrajectoryCommandFingerprint f = computeTrajectoryFingerprint(samples, quanta);
    QCOMPARE(f.status, status);
    QCOMPARE(f.field, field);
    QCOMPARE(f.sample, sample);
    // The count is filled in for refused input as well.
    QCOMPARE(f.samples, quint64(samples.size()));
    QVERIFY(f.sha256.isEmpty());
    // The rows leave out the common prefix and the closing brace, which are added here.
    QCOMPARE(QString::fromStdString(fingerprintText(f)), "TrajectoryCommandFingerprint{" + text + "}");
}

void TestTrajectoryFingerprint::emptyTrajectoryText()
{
    const TrajectoryCommandFingerprint f = computeTrajectoryFingerprint({}, kQuanta);
    QCOMPARE(f.status, Status::EmptyTrajectory);
    QCOMPARE(
        QString::fromStdString(fingerprintText(f)),
        QStringLiteral("TrajectoryCommandFingerprint{status=EmptyTrajectory,version=1,samples=0,sample=none,"
                       "field=None,sha256=none}"));
}

void TestTrajectoryFingerprint::digestFollowsTheQuantisedValues()
{
    // Only the second sample has a velocity, which lets the first one test that unavailable
    // velocities are ignored.
    const Samples base {commandAt(1, 0.0, 0.0, 0.0), withVelocity(commandAt(2, 1.5, -1.5, 100.0), 3.0, 0.0)};
    const QByteArray digest = digestOf(base);
    // A full-length digest shows that the base was accepted; without this the equality checks
    // below could pass on two empty arrays.
    QCOMPARE(digest.size(), 32);

    // Below half a quantum the trajectory is the same one.
    Samples nudged = base;
    // 0.004 / 0.01 = 0.4 rounds to 0. In the same way -150.4 becomes -150 and 300.4 becomes 300,
    // so the hashed integers do not change.
    nudged[0].positionX = 0.004;
    nudged[1].positionY = -1.5 - 0.004;
    nudged[1].velocityX = 3.004;
    nudged[1].laserPower = 100.0; // the upper bound itself is allowed
    QCOMPARE(digestOf(nudged), digest);

    // Unavailable velocities take no part, whatever they hold.
    Samples ignoredVelocity = base;
    ignoredVelocity[0].velocityX = kNaN;
    ignoredVelocity[0].velocityY = kInf;
    QCOMPARE(digestOf(ignoredVelocity), digest);

    Samples auxiliary = base;
    // Sets bit 1 of the flags byte and nothing else, which is enough to change the digest.
    auxiliary[1].auxiliaryFlag = true;
    QVERIFY(digestOf(auxiliary) != digest);

    Samples moved = base;
    // One whole quantum further: 151 instead of 150.
    moved[1].positionX = 1.51;
    QVERIFY(digestOf(moved) != digest);

    // Halves round away from zero: 2.5 quanta is 3, -2.5 quanta is -3.
    const FingerprintQuanta halves {0.5, 0.5, 0.5};
    // The negative coordinate matters: rounding by floor(q + 0.5) would turn -2.5 into -2 and fail
    // here.
    QCOMPARE(digestOf({commandAt(1, 1.25, -1.25)}, halves), digestOf({commandAt(1, 1.5, -1.5)}, halves));
    // 1.0 is 2 quanta, the result that rounding halves to even would give for 2.5.
    QVERIFY(digestOf({commandAt(1, 1.25, -1.25)}, halves) != digestOf({commandAt(1, 1.0, -1.0)}, halves));
}

void TestTrajectoryFingerprint::unknownCodesHaveTexts()
{
    TrajectoryCommandFingerprint f;
    // A status and a field outside the named values must still give readable text instead of
    // failing a lookup.
    f.status = static_cast<Status>(11);
    f.field = static_cast<Field>(12);
    f.sample = 7;
    f.samples = 1234567;
    // The digest has the right length, but the text shows none because the status is not Ok.
    f.sha256 = QByteArray(32, 'x');
    QCOMPARE(
        QString::fromStdString(fingerprintText(f)),
        QStringLiteral("TrajectoryCommandFingerprint{status=UnknownStatus,version=1,samples=1234567,sample=7,"
                       "field=UnknownField,sha256=none}"));
    // A digest is shown only whole.
    f.status = Status::Ok;
    // Now the status is Ok and the digest is one byte short, which tests the length condition on
    // its own.
    f.sha256 = QByteArray(31, '\x01');
    QVERIFY(QString::fromStdString(fingerprintText(f)).endsWith(QLatin1String("sha256=none}")));
}

// The class uses Q_OBJECT inside a .cpp file, so the generated moc source has to be included after
// its definition, or its meta-object would be missing at link time.
INKVANE_TEST_MAIN(TestTrajectoryFingerprint)
#include "tst_trajectoryfingerprint.moc"
