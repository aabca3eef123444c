#pragma once

#include <cstdint>
#include <string>

// Which of the four limiters sets the local speed cap.
enum class CordaLimiter : std::uint8_t {
    RequestedVelocity = 0,
    NormalAcceleration = 1,
    CurvatureJerk = 2,
    FirContourError = 3,
    Invalid = 4,
};

const char *cordaLimiterName(CordaLimiter limiter);

struct CordaFirLocalLimitInput
{
    double radius = 0.0;
    double curvatureDerivative = 0.0;
    double requestedVelocity = 0.0;
    double normalAcceleration = 0.0;
    double tangentialJerk = 0.0;
    double contourErrorTolerance = 0.0;
    // Window lengths of the FIR smoother, seconds.
    double T1 = 0.0;
    double T2 = 0.0;
    // Fraction of the jerk limit kept back, in [0, 1).
    double tangentialJerkReserve = 0.0;
};

// The speed allowed at one point of a curved path and the limiter that sets
// it. An invalid input or result carries `message` instead.
struct CordaFirLocalLimit
{
    bool valid = false;
    double requested = 0.0;
    double acceleration = 0.0;
    double geometryJerk = 0.0;
    double fice = 0.0;
    CordaLimiter winner = CordaLimiter::Invalid;
    double cap = 0.0;
    std::string message;
};

CordaFirLocalLimit computeCordaFirLocalLimit(const CordaFirLocalLimitInput &input);

// A log line, independent of the global locale.
std::string toString(const CordaFirLocalLimit &limit);
