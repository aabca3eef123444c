#pragma once

// Single-channel sample filters of the machine's firmware, in its
// single-precision arithmetic. Both firmware generations carry these same
// classes (FwV14Planner and FwCombinedPlanner name them); the outline
// planners smooth their commanded velocities with MAFilter.
namespace FirmwareMotion {

constexpr int kFilterCapacity = 200;

class Filter
{
public:
    virtual ~Filter() = default;
    // One sample in, the new output back.
    virtual float process(float sample) = 0;

    int length = 1;                  // samples the filter spans, 1 to kFilterCapacity
    float buffer[kFilterCapacity] = {}; // the last `length` inputs, as a ring
    int index = 0;                   // the slot the next sample overwrites
    float output = 0.0f;             // what the last process() returned

protected:
    // Lengths outside 1..kFilterCapacity are held to that range.
    explicit Filter(int count);
};

// A weighted sum of the last `length` samples, newest first.
class FIRFilter1 : public Filter
{
public:
    // With taps, the first `length` are copied; without, every tap is 1/count.
    explicit FIRFilter1(int count, const float *taps = nullptr);
    float process(float sample) override;

    float taps[kFilterCapacity] = {};
};

// The mean of the last `length` samples, kept as a running double sum: after
// `length` equal inputs the output is that input, after `length` zeros the
// sum is back at zero. Two in series turn a velocity step into an S-shaped
// change over the sum of their lengths.
class MAFilter : public Filter
{
public:
    explicit MAFilter(int count = 1);
    float process(float sample) override;

    double sum = 0.0;
};

// state = (1 - alpha) * state + alpha * sample.
class EMAFilter : public Filter
{
public:
    // An alpha not strictly between 0 and 1 becomes 0.5.
    EMAFilter(float alpha, float initialValue);
    float process(float sample) override;

    // alpha = 1/n; 0.5 for n <= 0 or a result outside (0, 1).
    void setLength(int n);
    // alpha = dt / (RC + dt), RC = 1/(2 pi fc); 0.5 unless both are above 0
    // and the result lies inside (0, 1).
    void setCutoff(float cutoffHz, float period);
    // 0.5 for a value outside (0, 1).
    void setAlpha(float value);

    float alpha = 0.5f;
    float state = 0.0f;
};

} // namespace FirmwareMotion
