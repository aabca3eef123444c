/*
 * Converts the machine's advanced settings between the record in memory, the firmware's
 * little-endian block and a QDataStream sequence, and supplies the factory values. Two visitor
 * templates hold the offsets of the floats and steps words; toFirmwareBlock and fromFirmwareBlock
 * walk the same tables with a writing or a reading lambda, so a changed offset reaches both
 * directions at once. The stream operators list the fields by hand and have to keep the same order
 * as each other. The block narrows doubles to floats or 16-bit words, so a trip through it can
 * change a value.
 */
#include "machine/AdvanceConfigProperties.h"

#include "machine/FirmwareSettingsBlock.h"

#include <QDataStream>
#include <QtEndian>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Every single-precision field with its offset in the firmware's block.
template<typename Record, typename Visit>
void visitFirmwareFloats(Record &record, Visit visit)
{
    // Record deduces to a const type in toFirmwareBlock and a plain one in fromFirmwareBlock, so
    // the reading lambda can assign through its reference. Each visit covers four bytes; the jump
    // from 28 to 40 leaves room for the three steps words at 32 to 37 and two padding bytes.
    visit(4, record.initialOffsetX);
    visit(8, record.initialOffsetY);
    visit(12, record.workspaceSizeX);
    visit(16, record.workspaceSizeY);
    visit(20, record.mmPerRotationX);
    visit(24, record.mmPerRotationY);
    visit(28, record.mmPerRotationZ);
    visit(40, record.maxLaserPowerMultiplier);
    visit(44, record.keypadLaserPower);
    visit(48, record.keypadTravelSpeed);
    visit(52, record.homePositionSpeed);
    // Four groups of three floats, 12 bytes each: jog starts at 56, travel at 68, fillImage at 80
    // and cutting at 92, which ends where maxPositionalError begins at 104. The order of the list
    // is the layout, so swapping two entries would send one group's limits in the other's place.
    int offset = 56;
    for (auto *limits : {&record.jog, &record.travel, &record.fillImage, &record.cutting}) {
        visit(offset, limits->speed);
        visit(offset + 4, limits->acceleration);
        visit(offset + 8, limits->jerk);
        offset += 12;
    }
    visit(104, record.maxPositionalError);
    visit(112, record.rotaryReductionRatio);
}

// Kept apart from the floats because these fields are two bytes wide and go through an integer
// conversion.
template<typename Record, typename Visit>
void visitFirmwareSteps(Record &record, Visit visit)
{
    visit(32, record.stepsPerRotationX);
    visit(34, record.stepsPerRotationY);
    visit(36, record.stepsPerRotationZ);
}

// Both fields are single bytes; three padding bytes follow each, so that the next float starts on
// a multiple of four.
constexpr int firmwareKindOffset = 0;
constexpr int firmwareFlagOffset = 108;

// Truncation toward zero is defined only inside the integer's range: a value
// from a damaged file (NaN, an infinity, 1e300) sends 0 rather than whatever
// the conversion happens to yield.
quint16 firmwareStepsWord(double steps)
{
    // A double holds 2^63 exactly but not the largest int64, so the limit is the power itself and
    // the comparison is strict.
    constexpr double int64Limit = 9223372036854775808.0; // 2^63
    // Written as a negated "less than" because comparisons with NaN are false: NaN takes this
    // branch, which a plain ">=" would let it pass.
    if (!(std::fabs(steps) < int64Limit))
        return 0;
    // The detour through 64 bits keeps the low bits of values a 16-bit word cannot hold: 70000.9
    // truncates to 70000 and sends 4464, and -1 sends 65535.
    return quint16(std::uint64_t(std::int64_t(steps)) & 0xFFFFu);
}

} // namespace

// Looks at the four limit groups alone; workspace, steps and ratio may still be 0 in a record that
// passes.
bool AdvanceConfigProperties::hasValidMotionLimits() const
{
    return jog.isPositive() && travel.isPositive() && fillImage.isPositive() && cutting.isPositive();
}

FirmwareSettingsBlock AdvanceConfigProperties::toFirmwareBlock() const
{
    // Nothing below writes bytes 1 to 3, 38, 39 or 109 to 111, so their zeros have to come from
    // the block's own construction.
    FirmwareSettingsBlock block;
    unsigned char *bytes = block.bytes.data();
    // Masking keeps the low byte and refuses nothing: 258 goes out as 2.
    bytes[firmwareKindOffset] = static_cast<unsigned char>(machineKind & 0xFF);
    bytes[firmwareFlagOffset] = static_cast<unsigned char>(firmwareFlag & 0xFF);
    visitFirmwareFloats(*this, [bytes](int offset, double value) {
        // Copying the bit pattern with memcpy respects the aliasing rules, and qToLittleEndian
        // then gives the same bytes on any host.
        quint32 bits = 0;
        const float single = static_cast<float>(value);
        std::memcpy(&bits, &single, sizeof bits);
        qToLittleEndian(bits, bytes + offset);
    });
    visitFirmwareSteps(*this, [bytes](int offset, double value) {
        qToLittleEndian(firmwareStepsWord(value), bytes + offset);
    });
    return block;
}

AdvanceConfigProperties AdvanceConfigProperties::fromFirmwareBlock(const FirmwareSettingsBlock &block)
{
    AdvanceConfigProperties record;
    const unsigned char *bytes = block.bytes.data();
    record.machineKind = bytes[firmwareKindOffset];
    record.firmwareFlag = bytes[firmwareFlagOffset];
    visitFirmwareFloats(record, [bytes](int offset, double &value) {
        const quint32 bits = qFromLittleEndian<quint32>(bytes + offset);
        float single = 0;
        std::memcpy(&single, &bits, sizeof single);
        value = single;
    });
    // The word is read as unsigned, so steps of -1 sent earlier come back as 65535.
    visitFirmwareSteps(record, [bytes](int offset, double &value) {
        value = qFromLittleEndian<quint16>(bytes + offset);
    });
    return record;
}

// Leaves the payload's length to fromPayload, so the offsets are applied in one place.
AdvanceConfigProperties AdvanceConfigProperties::fromFirmwareBlock(const QByteArray &payload)
{
    return fromFirmwareBlock(FirmwareSettingsBlock::fromPayload(payload));
}

// Compares doubles exactly, without a tolerance, and a record holding a NaN differs even from
// itself. A new field has to be added here by hand, or changes to it go unnoticed.
bool operator==(const AdvanceConfigProperties &a, const AdvanceConfigProperties &b)
{
    return a.machineKind == b.machineKind && a.initialOffsetX == b.initialOffsetX
        && a.initialOffsetY == b.initialOffsetY && a.workspaceSizeX == b.workspaceSizeX
        && a.workspaceSizeY == b.workspaceSizeY && a.mmPerRotationX == b.mmPerRotationX
        && a.mmPerRotationY == b.mmPerRotationY && a.mmPerRotationZ == b.mmPerRotationZ
        && a.stepsPerRotationX == b.stepsPerRotationX && a.stepsPerRotationY == b.stepsPerRotationY
        && a.stepsPerRotationZ == b.stepsPerRotationZ
        && a.maxLaserPowerMultiplier == b.maxLaserPowerMultiplier
        && a.keypadLaserPower == b.keypadLaserPower && a.keypadTravelSpeed == b.keypadTravelSpeed
        && a.homePositionSpeed == b.homePositionSpeed && a.jog == b.jog && a.travel == b.travel
        && a.fillImage == b.fillImage && a.cutting == b.cutting
        && a.maxPositionalError == b.maxPositionalError && a.firmwareFlag == b.firmwareFlag
        && a.rotaryReductionRatio == b.rotaryReductionRatio;
}

// Tests the model the same way as defaultAdvanceConfig; if the two conditions parted, the word
// would name settings other than those loaded.
QString defaultsWord(int model)
{
    return model == 1 ? QStringLiteral("Brio") : QStringLiteral("Tarn");
}

// Sets the values common to both machine families first, then those that differ. Each branch
// assigns the same fields, so none is left at its initial 0 by oversight.
AdvanceConfigProperties defaultAdvanceConfig(int model)
{
    AdvanceConfigProperties config;
    config.mmPerRotationX = 72;
    config.mmPerRotationY = 72;
    config.mmPerRotationZ = 5;
    config.stepsPerRotationX = 5000;
    config.stepsPerRotationY = 5000;
    config.homePositionSpeed = 50;
    config.maxPositionalError = 0.08;
    config.firmwareFlag = 0;
    config.rotaryReductionRatio = 1.0;
    if (model == 1) {
        config.machineKind = 1;
        config.initialOffsetX = 7;
        config.initialOffsetY = 5;
        // The workspace is 0.1 mm larger each way than the 610 x 458 mm that factoryBedSize gives
        // for this model.
        config.workspaceSizeX = 610.1;
        config.workspaceSizeY = 458.1;
        config.stepsPerRotationZ = 800;
        config.maxLaserPowerMultiplier = 0.85;
        config.keypadLaserPower = 16;
        config.keypadTravelSpeed = 30;
        // Braced values fill MotionLimits in its declaration order, so reordering its members
        // would silently change these limits.
        config.jog = {100, 3000, 30000};
        config.travel = {200, 3000, 30000};
        config.fillImage = {500, 10000, 100000};
        config.cutting = {100, 10000, 100000};
    } else {
        config.machineKind = 2;
        config.initialOffsetX = 16;
        config.initialOffsetY = 10;
        config.workspaceSizeX = 1300.1;
        config.workspaceSizeY = 920.1;
        config.stepsPerRotationZ = 5000;
        config.maxLaserPowerMultiplier = 0.8;
        config.keypadLaserPower = 22;
        config.keypadTravelSpeed = 50;
        config.jog = {300, 3000, 30000};
        config.travel = {400, 3000, 30000};
        config.fillImage = {800, 10000, 100000};
        config.cutting = {150, 3000, 30000};
    }
    return config;
}

QDataStream &operator<<(QDataStream &out, const AdvanceConfigProperties &config)
{
    // The casts to qint32 fix the two integers at four bytes. The order is the file format: moving
    // or inserting a field makes stored files read wrongly.
    out << qint32(config.machineKind) << config.initialOffsetX << config.initialOffsetY
        << config.workspaceSizeX << config.workspaceSizeY << config.mmPerRotationX
        << config.mmPerRotationY << config.mmPerRotationZ << config.stepsPerRotationX
        << config.stepsPerRotationY << config.stepsPerRotationZ << config.maxLaserPowerMultiplier
        << config.keypadLaserPower << config.keypadTravelSpeed << config.homePositionSpeed
        << config.jog << config.travel << config.fillImage << config.cutting
        << config.maxPositionalError << qint32(config.firmwareFlag) << config.rotaryReductionRatio;
    return out;
}

QDataStream &operator>>(QDataStream &in, AdvanceConfigProperties &config)
{
    // Fixed-width locals match the qint32 values written; the int fields take them over after the
    // read. The stream's status is not examined here, so the caller has to check it before using
    // the record.
    qint32 machineKind = 0;
    qint32 firmwareFlag = 0;
    in >> machineKind >> config.initialOffsetX >> config.initialOffsetY >> config.workspaceSizeX
        >> config.workspaceSizeY >> config.mmPerRotationX >> config.mmPerRotationY
        >> config.mmPerRotationZ >> config.stepsPerRotationX >> config.stepsPerRotationY
        >> config.stepsPerRotationZ >> config.maxLaserPowerMultiplier >> config.keypadLaserPower
        >> config.keypadTravelSpeed >> config.homePositionSpeed >> config.jog >> config.travel
        >> config.fillImage >> config.cutting >> config.maxPositionalError >> firmwareFlag
        >> config.rotaryReductionRatio;
    config.machineKind = machineKind;
    config.firmwareFlag = firmwareFlag;
    return in;
}
