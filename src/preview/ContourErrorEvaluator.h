#pragma once

#include <QtGlobal>

#include <string>

namespace trajectoryVerification {

struct AxisPair
{
    double x = 0.0;
    double y = 0.0;
};

// One command segment whose deviation from the intended path is asked for.
// Times in seconds, positions in mm.
struct ContourSegmentRequest
{
    qint32 fromSample = 0;
    qint32 toSample = 0;
    qint32 sampleCount = 0; // samples of the trajectory being validated
    double startTime = 0.0;
    double endTime = 0.0;
    AxisPair start;
    AxisPair endCommand; // the command in force just before the segment ends
    AxisPair end;
    quint8 interpolation = 0; // 1 linear, else zero-order hold
    quint8 flags = 1;         // always 1
    quint32 categoryMask = 0;
};

// An evaluator's answer. It counts only when valid: measured, a finite
// non-negative error, a tolerance finite and non-negative or +infinity, a
// fraction in 0..1, finite signedError and auxiliaryValue, and a finite
// non-negative auxiliaryMagnitude.
struct ContourErrorResult
{
    bool applicable = false;
    bool measured = false;
    double error = 0.0;
    double tolerance = 0.0;
    double fraction = 0.0; // where in the segment the error lies, 0 start, 1 end
    qint32 sourceIndex = 0;
    double signedError = 0.0;
    double auxiliaryValue = 0.0;
    double auxiliaryMagnitude = 0.0;
    std::string label; // names the breach when the error is too large
};

// Measures how far command segments stray from the path they should follow.
// The validator borrows it and calls evaluate once per segment, in order, on
// the calling thread.
class ContourErrorEvaluator
{
public:
    virtual ~ContourErrorEvaluator();
    virtual ContourErrorResult evaluate(const ContourSegmentRequest &request) = 0;
};

} // namespace trajectoryVerification
