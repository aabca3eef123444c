/*
 * Turns a commanded trajectory into a SHA-256 digest that does not depend on the byte order of the
 * machine. Samples are checked and rounded to integer multiples of the given quanta, then the
 * integer samples are checked again, packed into fixed-size records and hashed. The first problem
 * found ends the run with a status, the field and, where one is to blame, the sample index. The
 * text functions at the end render such a result for output.
 */
#include "preview/TrajectoryFingerprint.h"

#include <QCryptographicHash>

#include <cmath>

namespace {

using TrajectoryFingerprintStatus = TrajectoryCommandFingerprint::Status;
using TrajectoryFingerprintField = TrajectoryCommandFingerprint::Field;

// The header holds 4 letters, a 2-byte version, 2 zero bytes and the 8-byte sample count. These
// sizes and the offsets used below describe one byte layout and have to change together; any
// change to it alters every digest.
constexpr int kFingerprintHeaderSize = 16;
constexpr int kFingerprintRecordSize = 52;
constexpr quint16 kFingerprintVersion = 1;

bool fingerprintQuantumValid(double quantum)
{
    return std::isfinite(quantum) && quantum > 0.0;
}

// 2^63 is exact in a double; a quotient must stay in [-2^63, 2^63) both
// before and after rounding to convert without overflow.
bool fingerprintInInt64Range(double value)
{
    constexpr double kTwo63 = 9223372036854775808.0;
    // The upper bound is exclusive because 2^63 itself is one more than a qint64 can hold, while
    // -2^63 just fits.
    return std::isfinite(value) && value >= -kTwo63 && value < kTwo63;
}

// Expresses a value as a whole number of quanta; out is written only on success. With a quantum of
// 0.001, both 0.0126 and 0.0131 become 13, so differences smaller than a quantum can vanish from
// the digest.
bool fingerprintQuantize(double value, double quantum, qint64 &out)
{
    const double quotient = value / quantum;
    if (!fingerprintInInt64Range(quotient))
        return false;
    const double rounded = std::round(quotient); // halves away from zero
    if (!fingerprintInInt64Range(rounded))
        return false;
    out = static_cast<qint64>(rounded);
    return true;
}

// Builds a result without a digest. A sample of -1 means that no single sample is at fault;
// samples is the length of the whole input.
TrajectoryCommandFingerprint fingerprintFailure(TrajectoryFingerprintStatus status,
                                                TrajectoryFingerprintField field, qint64 sample,
                                                quint64 samples)
{
    TrajectoryCommandFingerprint result;
    result.status = status;
    result.field = field;
    result.sample = sample;
    result.samples = samples;
    return result;
}

void fingerprintPutBigEndian(char *out, quint64 value, int bytes)
{
    // Fills from the last byte backwards, taking the lowest 8 bits each time: 0x0102 in 2 bytes
    // becomes 01 02. Higher bits that do not fit are dropped.
    for (int i = bytes - 1; i >= 0; --i) {
        out[i] = static_cast<char>(value & 0xff);
        value >>= 8;
    }
}

// Checks the integer samples as a whole, then hashes them. The checks repeat some of those made
// before rounding and add the ones that need no quanta: an empty trajectory, the tick order and
// unused velocities.
TrajectoryCommandFingerprint fingerprintQuantized(const std::vector<QuantizedCommandSample> &samples)
{
    const quint64 n = samples.size();
    if (n == 0)
        return fingerprintFailure(TrajectoryFingerprintStatus::EmptyTrajectory,
                                  TrajectoryFingerprintField::None, -1, 0);

    for (quint64 i = 0; i < n; ++i) {
        const QuantizedCommandSample &s = samples[i];
        const qint64 index = static_cast<qint64>(i);
        if (s.category > 2)
            return fingerprintFailure(TrajectoryFingerprintStatus::InvalidCategory,
                                      TrajectoryFingerprintField::Category, index, n);
        // Unavailable velocities are still written into the record, so they have to be 0;
        // otherwise equal trajectories could differ in their digests.
        if (!s.velocityAvailable && (s.velocityX != 0 || s.velocityY != 0))
            return fingerprintFailure(TrajectoryFingerprintStatus::InconsistentVelocityAvailability,
                                      TrajectoryFingerprintField::VelocityAvailability, index, n);
        if (s.laserPower < 0)
            return fingerprintFailure(TrajectoryFingerprintStatus::InvalidLaserPowerRange,
                                      TrajectoryFingerprintField::LaserPower, index, n);
        // Ticks must rise strictly, and the later sample of a pair is the one reported: ticks 5,
        // 7, 7 fail at index 2. Gaps between ticks are allowed.
        if (i > 0 && s.tick <= samples[i - 1].tick)
            return fingerprintFailure(TrajectoryFingerprintStatus::NonIncreasingTick,
                                      TrajectoryFingerprintField::Tick, index, n);
    }

    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The initialiser sets the rest of the array to 0, which fixes the two unused bytes 6 and 7.
    char header[kFingerprintHeaderSize] = {'F', 'P', 'C', 'F'};
    fingerprintPutBigEndian(header + 4, kFingerprintVersion, 2);
    fingerprintPutBigEndian(header + 8, n, 8);
    hash.addData(header, kFingerprintHeaderSize);

    for (const QuantizedCommandSample &s : samples) {
        // Cleared for each sample so that bytes 26 and 27, which are never written, are 0 in every
        // record.
        char record[kFingerprintRecordSize] = {};
        fingerprintPutBigEndian(record, s.tick, 8);
        // The conversion to unsigned keeps the two's complement pattern, so -1 is written as eight
        // bytes of 0xff.
        fingerprintPutBigEndian(record + 8, static_cast<quint64>(s.positionX), 8);
        fingerprintPutBigEndian(record + 16, static_cast<quint64>(s.positionY), 8);
        // Bit 0 marks an available velocity and bit 1 the auxiliary flag, so both together give 3.
        // An available velocity of 0 thus differs from an unavailable one.
        record[24] = static_cast<char>((s.velocityAvailable ? 0x01 : 0) | (s.auxiliaryFlag ? 0x02 : 0));
        record[25] = static_cast<char>(s.category);
        fingerprintPutBigEndian(record + 28, static_cast<quint64>(s.velocityX), 8);
        fingerprintPutBigEndian(record + 36, static_cast<quint64>(s.velocityY), 8);
        fingerprintPutBigEndian(record + 44, static_cast<quint64>(s.laserPower), 8);
        hash.addData(record, kFingerprintRecordSize);
    }

    TrajectoryCommandFingerprint result;
    result.status = TrajectoryFingerprintStatus::Ok;
    result.samples = n;
    result.sha256 = hash.result();
    return result;
}

} // namespace

// The quanta are checked before the samples, so an unusable quantum is reported even for an empty
// trajectory. The quanta are not hashed themselves: digests can be compared meaningfully only when
// both were made with the same quanta.
TrajectoryCommandFingerprint computeTrajectoryFingerprint(const std::vector<TrajectoryCommandSample> &samples,
                                                          const FingerprintQuanta &quanta)
{
    const quint64 n = samples.size();
    if (!fingerprintQuantumValid(quanta.positionQuantum))
        return fingerprintFailure(TrajectoryFingerprintStatus::InvalidPositionQuantum,
                                  TrajectoryFingerprintField::PositionQuantum, -1, n);
    if (!fingerprintQuantumValid(quanta.velocityQuantum))
        return fingerprintFailure(TrajectoryFingerprintStatus::InvalidVelocityQuantum,
                                  TrajectoryFingerprintField::VelocityQuantum, -1, n);
    if (!fingerprintQuantumValid(quanta.laserPowerQuantum))
        return fingerprintFailure(TrajectoryFingerprintStatus::InvalidLaserPowerQuantum,
                                  TrajectoryFingerprintField::LaserPowerQuantum, -1, n);

    std::vector<QuantizedCommandSample> quantized;
    quantized.reserve(samples.size());
    for (quint64 i = 0; i < n; ++i) {
        const TrajectoryCommandSample &s = samples[i];
        const qint64 index = static_cast<qint64>(i);
        // Binds the current index and the sample count, so that each check below names only its
        // status and field.
        const auto fail = [&](TrajectoryFingerprintStatus status, TrajectoryFingerprintField field) {
            return fingerprintFailure(status, field, index, n);
        };
        // The order of the checks decides which problem is reported when a sample has several. All
        // checks of a sample's raw values come before its rounding.
        if (!std::isfinite(s.positionX))
            return fail(TrajectoryFingerprintStatus::NonFiniteValue, TrajectoryFingerprintField::PositionX);
        if (!std::isfinite(s.positionY))
            return fail(TrajectoryFingerprintStatus::NonFiniteValue, TrajectoryFingerprintField::PositionY);
        // Velocities marked as unavailable are not looked at, so they may hold anything, even NaN.
        if (s.velocityAvailable) {
            if (!std::isfinite(s.velocityX))
                return fail(TrajectoryFingerprintStatus::NonFiniteValue,
                            TrajectoryFingerprintField::VelocityX);
            if (!std::isfinite(s.velocityY))
                return fail(TrajectoryFingerprintStatus::NonFiniteValue,
                            TrajectoryFingerprintField::VelocityY);
        }
        if (!std::isfinite(s.laserPower))
            return fail(TrajectoryFingerprintStatus::NonFiniteValue, TrajectoryFingerprintField::LaserPower);
        // Checked on the raw value, since rounding could pull a slightly negative power to 0. A
        // power of -0.0 passes and is rounded to the integer 0, the same as 0.0.
        if (s.laserPower < 0.0 || s.laserPower > 100.0)
            return fail(TrajectoryFingerprintStatus::InvalidLaserPowerRange,
                        TrajectoryFingerprintField::LaserPower);
        if (s.category > 2)
            return fail(TrajectoryFingerprintStatus::InvalidCategory, TrajectoryFingerprintField::Category);

        QuantizedCommandSample q;
        q.tick = s.tick;
        q.velocityAvailable = s.velocityAvailable;
        q.auxiliaryFlag = s.auxiliaryFlag;
        q.category = s.category;
        if (!fingerprintQuantize(s.positionX, quanta.positionQuantum, q.positionX))
            return fail(TrajectoryFingerprintStatus::QuantizationOverflow,
                        TrajectoryFingerprintField::PositionX);
        if (!fingerprintQuantize(s.positionY, quanta.positionQuantum, q.positionY))
            return fail(TrajectoryFingerprintStatus::QuantizationOverflow,
                        TrajectoryFingerprintField::PositionY);
        // When skipped, the velocities in q keep their defaults, which the later check requires to
        // be 0.
        if (s.velocityAvailable) {
            if (!fingerprintQuantize(s.velocityX, quanta.velocityQuantum, q.velocityX))
                return fail(TrajectoryFingerprintStatus::QuantizationOverflow,
                            TrajectoryFingerprintField::VelocityX);
            if (!fingerprintQuantize(s.velocityY, quanta.velocityQuantum, q.velocityY))
                return fail(TrajectoryFingerprintStatus::QuantizationOverflow,
                            TrajectoryFingerprintField::VelocityY);
        }
        if (!fingerprintQuantize(s.laserPower, quanta.laserPowerQuantum, q.laserPower))
            return fail(TrajectoryFingerprintStatus::QuantizationOverflow,
                        TrajectoryFingerprintField::LaserPower);
        quantized.push_back(q);
    }
    // The tick order is checked only here, after all samples have been rounded, so a bad value in
    // a late sample is reported ahead of a tick error in an early one.
    return fingerprintQuantized(quantized);
}

const char *fingerprintStatusText(TrajectoryCommandFingerprint::Status status)
{
    // The numeric value of the status is the index, so the order of the texts has to follow the
    // enum.
    static const char *const texts[] = {"Ok",
                                        "EmptyTrajectory",
                                        "InvalidPositionQuantum",
                                        "InvalidVelocityQuantum",
                                        "InvalidLaserPowerQuantum",
                                        "NonFiniteValue",
                                        "QuantizationOverflow",
                                        "InvalidLaserPowerRange",
                                        "InvalidCategory",
                                        "NonIncreasingTick",
                                        "InconsistentVelocityAvailability"};
    const auto value = static_cast<quint32>(status);
    // The unsigned value needs only this one comparison: anything past the end of the table gets
    // the fallback text. The limit follows the table's own length.
    return value < sizeof texts / sizeof texts[0] ? texts[value] : "UnknownStatus";
}

const char *fingerprintFieldText(TrajectoryCommandFingerprint::Field field)
{
    // Indexed by the numeric value of the field, so a new field needs its text at the matching
    // place.
    static const char *const texts[]
        = {"None",      "PositionQuantum", "VelocityQuantum", "LaserPowerQuantum",
           "Tick",      "PositionX",       "PositionY",       "VelocityX",
           "VelocityY", "LaserPower",      "Category",        "VelocityAvailability"};
    const auto value = static_cast<quint32>(field);
    return value < sizeof texts / sizeof texts[0] ? texts[value] : "UnknownField";
}

std::string fingerprintText(const TrajectoryCommandFingerprint &fingerprint)
{
    // std::to_string formats integers without grouping in every locale.
    std::string text = "TrajectoryCommandFingerprint{status=";
    text += fingerprintStatusText(fingerprint.status);
    text += ",version=";
    text += std::to_string(kFingerprintVersion);
    text += ",samples=";
    text += std::to_string(fingerprint.samples);
    text += ",sample=";
    text += fingerprint.sample == -1 ? std::string("none") : std::to_string(fingerprint.sample);
    text += ",field=";
    text += fingerprintFieldText(fingerprint.field);
    text += ",sha256=";
    // The digest is printed as 64 hex digits only for a successful result with the full 32 bytes;
    // everything else reads "none".
    if (fingerprint.status == TrajectoryFingerprintStatus::Ok && fingerprint.sha256.size() == 32)
        text += fingerprint.sha256.toHex().toStdString();
    else
        text += "none";
    text += '}';
    return text;
}
