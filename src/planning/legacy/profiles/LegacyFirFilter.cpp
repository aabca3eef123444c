/*
 * Builds two fixed low-pass tables and applies a table chosen by the caller to a ring of past
 * samples. Each filter() call advances the ring, so it must be called once per sample, in time
 * order. The tables are symmetric about tap 20, which delays a signal by 20 samples per stage.
 */
#include "planning/legacy/profiles/LegacyFirFilter.h"

#include "geometry/NumericHelpers.h"

#include <array>
#include <cmath>

namespace {

using FirTable = std::array<double, LegacyFirFilter::kTaps>;

// Windowed-sinc low pass, cut off at 1 / (2π window) hertz for 1 kHz samples.
FirTable hammingLowPass(double window)
{
    constexpr int kDesignTaps = 41;
    constexpr int kCentre = 20;
    // The cut-off as a fraction of the 500 Hz Nyquist limit: a window of 0.0125 s gives 12.7 Hz,
    // or 0.0255.
    const double wn = 1.0 / (1000.0 * kPi * window);
    FirTable taps{};
    double sum = 0.0;
    for (int n = 0; n < kDesignTaps; ++n) {
        const double hamming = 0.54 - 0.46 * std::cos(2 * kPi * n / (kDesignTaps - 1));
        const int offset = n - kCentre;
        // The centre tap is the limit of the sine term, which would be 0 / 0 there.
        taps[n] = offset == 0 ? hamming * wn : hamming * std::sin(kPi * wn * offset) / (kPi * offset);
        sum += taps[n];
    }
    for (int n = 0; n < kDesignTaps; ++n)
        taps[n] /= sum;
    return taps;
}

} // namespace

void LegacyFirFilter::reset()
{
    for (double &sample : samples)
        sample = 0.0;
    index = 0;
    output = 0.0;
}

double LegacyFirFilter::filter(double value, const double coefficients[kTaps])
{
    const int newest = index;
    samples[newest] = value;
    index = newest == kTaps - 1 ? 0 : std::uint8_t(newest + 1);
    output = 0.0;
    // Adding kTaps keeps the remainder from going negative: newest = 0 and k = 1 read slot 100.
    for (int k = 0; k < kTaps; ++k)
        output += samples[(newest - k + kTaps) % kTaps] * coefficients[k];
    return output;
}

const double *LegacyFirFilter::firstStageCoefficients()
{
    static const FirTable table = hammingLowPass(1.0 / 24.0);
    return table.data();
}

const double *LegacyFirFilter::secondStageCoefficients()
{
    static const FirTable table = hammingLowPass(0.0125);
    return table.data();
}
