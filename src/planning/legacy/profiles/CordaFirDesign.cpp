/*
 * Sizes the two averaging windows of a FIR smoother from limits on acceleration and jerk, then
 * works out the peaks those windows really give. designCordaFir checks the request, picks the
 * filter acceleration, derives the ideal window lengths and has windowSampleCount round each up to
 * whole samples. As windows only get longer by this, the peaks stay at or below the limits apart
 * from rounding errors. toString turns a design into one line of text.
 */
#include "planning/legacy/profiles/CordaFirDesign.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace {

// The largest value a 32-bit count can hold; the quotient is compared with it before the
// conversion, which would be undefined beyond it.
constexpr double kMaxWindowSamples = 4294967295.0;

// One part in 2^47, so that rounding alone never marks a design unsafe.
constexpr double kCordaSafetyAllowance = 1.000000000000007;

bool isFinitePositiveDesignValue(double value)
{
    return std::isfinite(value) && value > 0;
}

} // namespace

// The mode can hold any 8-bit value, so the end of the function can be reached.
const char *cordaFirModeName(CordaFirMode mode)
{
    switch (mode) {
    case CordaFirMode::Legacy:
        return "Legacy";
    case CordaFirMode::Balanced:
        return "Balanced";
    }
    return "Invalid";
}

const char *cordaFirStatusName(CordaFirStatus status)
{
    switch (status) {
    case CordaFirStatus::Ok:
        return "Ok";
    case CordaFirStatus::InvalidMode:
        return "InvalidMode";
    case CordaFirStatus::InvalidPhysicalAcceleration:
        return "InvalidPhysicalAcceleration";
    case CordaFirStatus::InvalidPhysicalJerk:
        return "InvalidPhysicalJerk";
    case CordaFirStatus::InvalidSamplingPeriod:
        return "InvalidSamplingPeriod";
    case CordaFirStatus::InvalidDeltaVelocity:
        return "InvalidDeltaVelocity";
    case CordaFirStatus::WindowSampleOverflow:
        return "WindowSampleOverflow";
    case CordaFirStatus::NonFiniteIntermediate:
        return "NonFiniteIntermediate";
    }
    return "UnknownStatus";
}

// Rounds T / Ts up, then checks the count by multiplying back, since the division itself may be
// off by a rounding error. T = 0.01 and Ts = 0.004 give 2.5, so 3 samples lasting 0.012. After a
// failure N and realized are both 0.
int windowSampleCount(double T, double Ts, std::uint32_t &N, double &realized)
{
    N = 0;
    realized = 0.0;
    const double quotient = T / Ts;
    if (!isFinitePositiveDesignValue(quotient))
        return 2;
    if (quotient > kMaxWindowSamples)
        return 1;
    const std::uint32_t n = std::uint32_t(std::ceil(quotient));
    const double below = n >= 2 ? double(n - 1) * Ts : 0.0;
    if (n >= 2 && std::isfinite(below) && below >= T) {
        // Rounding pushed the quotient just above a whole number.
        N = n - 1;
    } else {
        const double covered = double(n) * Ts;
        if (!std::isfinite(covered))
            return 2;
        if (covered >= T) {
            N = n;
        } else {
            if (n == std::numeric_limits<std::uint32_t>::max())
                return 1;
            // The opposite case: the quotient was rounded down and n samples fall just short, so
            // one more is needed. The sum is formed as a double and cannot wrap.
            const double above = (double(n) + 1) * Ts;
            if (!std::isfinite(above) || above < T)
                return 2;
            N = n + 1;
        }
    }
    realized = double(N) * Ts;
    return 0;
}

// The status starts as NonFiniteIntermediate, so each plain `return design` further down reports
// exactly that. Input is checked in a fixed order and the first bad value decides the status.
CordaFirDesign designCordaFir(const CordaFirDesignRequest &request)
{
    CordaFirDesign design;
    design.mode = request.mode;
    // Compared as a number, which relies on Balanced being the highest valid mode.
    if (std::uint8_t(request.mode) > std::uint8_t(CordaFirMode::Balanced)) {
        design.status = CordaFirStatus::InvalidMode;
        return design;
    }
    const double A = request.physicalAcceleration;
    const double J = request.physicalJerk;
    const double Ts = request.samplingPeriod;
    const double dV = request.deltaVelocity;
    if (!isFinitePositiveDesignValue(A)) {
        design.status = CordaFirStatus::InvalidPhysicalAcceleration;
        return design;
    }
    if (!isFinitePositiveDesignValue(J)) {
        design.status = CordaFirStatus::InvalidPhysicalJerk;
        return design;
    }
    if (!isFinitePositiveDesignValue(Ts)) {
        design.status = CordaFirStatus::InvalidSamplingPeriod;
        return design;
    }
    if (!isFinitePositiveDesignValue(dV)) {
        design.status = CordaFirStatus::InvalidDeltaVelocity;
        return design;
    }

    if (request.mode == CordaFirMode::Balanced) {
        // Two separate roots avoid an overflow of dV * J. With dV = 1, J = 4 and A = 5 this gives
        // 2, and both windows last 0.5; with A = 1 the limit holds instead, and they last 1 and
        // 0.25.
        const double balanced = std::sqrt(dV) * std::sqrt(J);
        if (!isFinitePositiveDesignValue(balanced))
            return design;
        design.Afilter = balanced < A ? balanced : A;
    } else {
        design.Afilter = A;
    }

    design.T1continuous = dV / design.Afilter;
    design.T2continuous = design.Afilter / J;
    if (!isFinitePositiveDesignValue(design.T1continuous) || !isFinitePositiveDesignValue(design.T2continuous))
        return design;

    const int first = windowSampleCount(design.T1continuous, Ts, design.N1, design.T1realized);
    const int second = windowSampleCount(design.T2continuous, Ts, design.N2, design.T2realized);
    // Both windows are computed before either result is judged, so an overflow in one outranks a
    // non-finite value in the other.
    if (first == 1 || second == 1) {
        design.status = CordaFirStatus::WindowSampleOverflow;
        return design;
    }
    if (first == 2 || second == 2)
        return design;

    // Two averages in a row turn a velocity step into a trapezoid of acceleration: the longer
    // window sets its height and the product of both its slope. With dV = 1 and windows of 0.5 and
    // 0.25 the peaks are 2 and 8.
    design.Apeak = dV / std::max(design.T1realized, design.T2realized);
    design.Jpeak = dV / (design.T1realized * design.T2realized);
    if (!std::isfinite(design.Apeak) || design.Apeak < 0 || !std::isfinite(design.Jpeak) || design.Jpeak < 0)
        return design;

    // Set only after the last check that can fail; the two safety flags stay false in any failed
    // design.
    design.status = CordaFirStatus::Ok;
    design.Asafe = A * kCordaSafetyAllowance >= design.Apeak;
    design.Jsafe = J * kCordaSafetyAllowance >= design.Jpeak;
    return design;
}

std::string toString(const CordaFirDesign &design)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(12) << std::boolalpha;
    out << "CordaFirDesign{status=" << cordaFirStatusName(design.status) << ",mode=" << cordaFirModeName(design.mode);
    // A failed design may be filled in only partly, so its numbers are left out of the text.
    if (design.status == CordaFirStatus::Ok) {
        out << ",Afilter=" << design.Afilter << ",T1continuous=" << design.T1continuous
            << ",T2continuous=" << design.T2continuous << ",N1=" << design.N1 << ",N2=" << design.N2
            << ",T1realized=" << design.T1realized << ",T2realized=" << design.T2realized
            << ",Apeak=" << design.Apeak << ",Jpeak=" << design.Jpeak << ",Asafe=" << design.Asafe
            << ",Jsafe=" << design.Jsafe;
    }
    out << "}";
    return out.str();
}
