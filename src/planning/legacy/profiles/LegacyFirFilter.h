#pragma once

#include <cstdint>

// A 101-tap FIR filter over a ring of its last 101 inputs, fed one sample at
// a time. The caller picks the coefficient table on every call; tap 0 weighs
// the newest sample.
class LegacyFirFilter
{
public:
    static constexpr int kTaps = 101;

    // Every sample, the index and the output back to 0.
    void reset();

    // Stores value as the newest sample and answers the weighted sum of the
    // ring. Samples not fed yet count as 0.
    double filter(double value, const double coefficients[kTaps]);

    // The two low-pass tables of the spline profile's cascade at 1 kHz: 41
    // Hamming-windowed taps of unit gain, padded with zeros. The first stage
    // smooths with a window of 1/24 s, the second with one of 12.5 ms.
    static const double *firstStageCoefficients();
    static const double *secondStageCoefficients();

    double samples[kTaps] = {};
    std::uint8_t index = 0;
    double output = 0.0;
};
