#pragma once

#include "machine/MotionLimits.h"

#include <QMetaType>
#include <QString>

class QByteArray;
class QDataStream;
struct FirmwareSettingsBlock;

// The settings the machine's firmware holds ("advanceConfig.log"), as the
// advanced configuration edits them. Zeroed when created. Lengths in mm,
// speeds in mm/s.
struct AdvanceConfigProperties
{
    int machineKind = 0; // the firmware's own; carried, never interpreted
    double initialOffsetX = 0;
    double initialOffsetY = 0;
    double workspaceSizeX = 0;
    double workspaceSizeY = 0;
    double mmPerRotationX = 0;
    double mmPerRotationY = 0;
    double mmPerRotationZ = 0;
    double stepsPerRotationX = 0; // whole numbers
    double stepsPerRotationY = 0;
    double stepsPerRotationZ = 0;
    double maxLaserPowerMultiplier = 0; // 0..1
    double keypadLaserPower = 0;        // %
    double keypadTravelSpeed = 0;
    double homePositionSpeed = 0;
    MotionLimits jog;
    MotionLimits travel;
    MotionLimits fillImage;
    MotionLimits cutting;
    double maxPositionalError = 0;
    int firmwareFlag = 0; // the firmware's own 8-bit value; carried, never interpreted
    double rotaryReductionRatio = 0;

    // A stored record is usable only when all twelve motion limits are above 0.
    bool hasValidMotionLimits() const;

    // The block the firmware takes: single-precision floats rounded to
    // nearest, the low 8 bits of the two firmware values, and each steps
    // value truncated toward zero to its low 16 bits (a NaN, an infinity or
    // a value of 2^63 or more sends 0), every padding byte 0.
    FirmwareSettingsBlock toFirmwareBlock() const;
    // The record a block holds: floats widened exactly, the bytes and 16-bit
    // steps as unsigned values.
    static AdvanceConfigProperties fromFirmwareBlock(const FirmwareSettingsBlock &block);
    // The same from the first 116 bytes of a received payload.
    static AdvanceConfigProperties fromFirmwareBlock(const QByteArray &payload);

    friend bool operator==(const AdvanceConfigProperties &a, const AdvanceConfigProperties &b);
    friend bool operator!=(const AdvanceConfigProperties &a, const AdvanceConfigProperties &b) { return !(a == b); }
};

Q_DECLARE_METATYPE(AdvanceConfigProperties)

// The factory settings: model 1's, or the larger machines' for every other id.
AdvanceConfigProperties defaultAdvanceConfig(int model);
// Whose factory settings those are, in the words the program shows: "Brio"
// for model 1, "Tarn" for every other id (models 2 and 3 share them).
QString defaultsWord(int model);

// The file's 232 bytes: machineKind (int32), the fourteen doubles, the four
// motion limits, maxPositionalError, firmwareFlag (int32) and the rotary
// ratio, in declaration order.
QDataStream &operator<<(QDataStream &out, const AdvanceConfigProperties &config);
QDataStream &operator>>(QDataStream &in, AdvanceConfigProperties &config);
