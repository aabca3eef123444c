/*
 * Passes samples one at a time through a weighted sum, a running mean or exponential smoothing.
 * The first two share the base class's ring, whose index wraps at length and so relies on the
 * constructor keeping length at 1 or more; the third needs only its state.
 */
#include "firmware/FirmwareFilter.h"

#include <algorithm>
#include <cmath>

namespace FirmwareMotion {

namespace {

bool emaAlphaIsUsable(float value) { return value > 0.0f && value < 1.0f; }

} // namespace

Filter::Filter(int count) : length(std::clamp(count, 1, kFilterCapacity)) {}

FIRFilter1::FIRFilter1(int count, const float *givenTaps) : Filter(count)
{
    for (int i = 0; i < length; ++i)
        taps[i] = givenTaps ? givenTaps[i] : 1.0f / float(count);
}

float FIRFilter1::process(float sample)
{
    const int newest = index;
    buffer[index] = sample;
    index = (index + 1) % length;
    float total = 0.0f;
    // Walks back from the newest slot: with length 4 and newest 1, the order is 1, 0, 3, 2.
    for (int i = 0, k = newest; i < length; ++i) {
        total += taps[i] * buffer[k];
        k = k == 0 ? length - 1 : k - 1;
    }
    output = total;
    return output;
}

MAFilter::MAFilter(int count) : Filter(count) {}

float MAFilter::process(float sample)
{
    // The oldest input must be read before its slot is overwritten. The ring starts at zero, so a
    // constant 8 over length 4 gives 2, 4, 6, 8.
    const double old = buffer[index];
    buffer[index] = sample;
    sum = double(sample) + (sum - old);
    output = float(sum / length);
    index = (index + 1) % length;
    return output;
}

EMAFilter::EMAFilter(float alphaValue, float initialValue) : Filter(1)
{
    setAlpha(alphaValue);
    state = initialValue;
    output = initialValue;
    buffer[0] = initialValue;
}

float EMAFilter::process(float sample)
{
    state = (1.0f - alpha) * state + alpha * sample;
    output = state;
    return output;
}

void EMAFilter::setLength(int n)
{
    setAlpha(n > 0 ? 1.0f / float(n) : 0.5f);
}

void EMAFilter::setCutoff(float cutoffHz, float period)
{
    // Written as negations so that a value that is not a number also falls back.
    if (!(cutoffHz > 0.0f) || !(period > 0.0f)) {
        alpha = 0.5f;
        return;
    }
    const float rc = float(1.0 / (2.0 * M_PI * double(cutoffHz)));
    setAlpha(period / (rc + period));
}

void EMAFilter::setAlpha(float value) { alpha = emaAlphaIsUsable(value) ? value : 0.5f; }

} // namespace FirmwareMotion
