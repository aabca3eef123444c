#pragma once

#include <cstdint>
#include <string>

// How the filter acceleration is chosen. Any other stored value is invalid.
enum class CordaFirMode : std::uint8_t {
    Legacy = 0,   // the physical acceleration itself
    Balanced = 1, // sqrt(dV * J) where that is lower: windows of equal length
};

enum class CordaFirStatus : std::uint8_t {
    Ok = 0,
    InvalidMode = 1,
    InvalidPhysicalAcceleration = 2,
    InvalidPhysicalJerk = 3,
    InvalidSamplingPeriod = 4,
    InvalidDeltaVelocity = 5,
    WindowSampleOverflow = 6,
    NonFiniteIntermediate = 7,
};

const char *cordaFirModeName(CordaFirMode mode);
const char *cordaFirStatusName(CordaFirStatus status);

struct CordaFirDesignRequest
{
    CordaFirMode mode = CordaFirMode::Legacy;
    double physicalAcceleration = 0.0;
    double physicalJerk = 0.0;
    // Seconds.
    double samplingPeriod = 0.0;
    double deltaVelocity = 0.0;
};

// The two moving-average windows of a two-stage FIR smoother: their ideal
// lengths, the whole sample counts that cover them and what those realise.
// A failed design keeps the fields computed before the failing step; the
// rest stay 0.
struct CordaFirDesign
{
    CordaFirStatus status = CordaFirStatus::NonFiniteIntermediate;
    CordaFirMode mode = CordaFirMode::Legacy;
    double Afilter = 0.0;
    double T1continuous = 0.0;
    double T2continuous = 0.0;
    std::uint32_t N1 = 0;
    std::uint32_t N2 = 0;
    double T1realized = 0.0;
    double T2realized = 0.0;
    double Apeak = 0.0;
    double Jpeak = 0.0;
    bool Asafe = false;
    bool Jsafe = false;
};

CordaFirDesign designCordaFir(const CordaFirDesignRequest &request);

// The fewest whole samples of period Ts that last at least T, and their
// length. Answers 0 on success, 1 when the count does not fit 32 bits, 2 when
// a quotient or product is not finite (or T / Ts is not positive).
int windowSampleCount(double T, double Ts, std::uint32_t &N, double &realized);

// A log line, independent of the global locale.
std::string toString(const CordaFirDesign &design);
