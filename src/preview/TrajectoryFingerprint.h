#pragma once

#include <QByteArray>

#include <string>
#include <vector>

// One command of a trajectory to fingerprint.
struct TrajectoryCommandSample
{
    quint64 tick = 0;       // must increase strictly from sample to sample
    double positionX = 0.0; // mm
    double positionY = 0.0;
    bool velocityAvailable = false; // when false the velocity fields are ignored
    double velocityX = 0.0;         // mm/s
    double velocityY = 0.0;
    bool auxiliaryFlag = false; // carried into the digest, never checked
    double laserPower = 0.0;    // percent, 0 to 100
    quint8 category = 0;        // motion category, 0 to 2
};

// The resolution below which two trajectories count as equal, in the units
// of the fields they quantise. Each must be finite and above 0.
struct FingerprintQuanta
{
    double positionQuantum = 0.0;
    double velocityQuantum = 0.0;
    double laserPowerQuantum = 0.0;
};

// A command with its values as whole multiples of their quanta; velocities
// are 0 when not available.
struct QuantizedCommandSample
{
    quint64 tick = 0;
    qint64 positionX = 0;
    qint64 positionY = 0;
    bool velocityAvailable = false;
    qint64 velocityX = 0;
    qint64 velocityY = 0;
    bool auxiliaryFlag = false;
    qint64 laserPower = 0;
    quint8 category = 0;
};

// The SHA-256 digest of a trajectory's canonical form ("FPCF", version 1),
// or why there is none: the status, the offending field and sample.
struct TrajectoryCommandFingerprint
{
    enum class Status : quint32 {
        Ok = 0,
        EmptyTrajectory = 1,
        InvalidPositionQuantum = 2,
        InvalidVelocityQuantum = 3,
        InvalidLaserPowerQuantum = 4,
        NonFiniteValue = 5,
        QuantizationOverflow = 6,
        InvalidLaserPowerRange = 7,
        InvalidCategory = 8,
        NonIncreasingTick = 9,
        InconsistentVelocityAvailability = 10,
    };
    enum class Field : quint32 {
        None = 0,
        PositionQuantum = 1,
        VelocityQuantum = 2,
        LaserPowerQuantum = 3,
        Tick = 4,
        PositionX = 5,
        PositionY = 6,
        VelocityX = 7,
        VelocityY = 8,
        LaserPower = 9,
        Category = 10,
        VelocityAvailability = 11,
    };

    Status status = Status::EmptyTrajectory;
    Field field = Field::None;
    qint64 sample = -1; // -1 when no single sample is at fault
    quint64 samples = 0;
    QByteArray sha256; // 32 bytes when status is Ok, else empty
};

// Quantises and checks the samples and hashes their canonical form. Bad
// input is reported in the result; the quanta are checked first, then every
// sample's values, and only then the order of the ticks.
TrajectoryCommandFingerprint computeTrajectoryFingerprint(const std::vector<TrajectoryCommandSample> &samples,
                                                          const FingerprintQuanta &quanta);

// One line for logs, locale-free:
// "TrajectoryCommandFingerprint{status=Ok,version=1,samples=2,sample=none,field=None,sha256=<hex>}".
std::string fingerprintText(const TrajectoryCommandFingerprint &fingerprint);

// The texts the line uses; unknown values give "UnknownStatus" / "UnknownField".
const char *fingerprintStatusText(TrajectoryCommandFingerprint::Status status);
const char *fingerprintFieldText(TrajectoryCommandFingerprint::Field field);
