#pragma once

#include "planning/native/geometry/NativePath.h"
#include "preview/ContourErrorEvaluator.h"

#include <QString>
#include <QVector>

#include <cstdint>

namespace FiberInkvane::NativePlanning {

enum class NativeContourStatus : std::uint8_t {
    Valid = 0,
    BadBudget = 1,
    EmptyPath = 2,
    BadPathLength = 3,
    EmptyCorrespondence = 4,
    NonFiniteEntry = 5,
    EntryOutsidePath = 6,
    EntryDecreases = 7,
};

// The source frame at one command sample's corresponding arc length.
struct ContourFrame
{
    NativeGeometry::NativeVec2 position;
    NativeGeometry::NativeVec2 tangent; // unit
    NativeGeometry::NativeVec2 normal; // the tangent turned by +90 degrees
    std::uint8_t state = 0; // 0 valid, 1 no sample, 2 degenerate tangent
};

// Cross-track error of command segments against the exact contour they were
// planned from, each command sample tied to a source arc length. The source
// is evaluated once, when the evaluator is built; the path is not kept.
class NativePathContourEvaluator : public trajectoryVerification::ContourErrorEvaluator
{
public:
    NativePathContourEvaluator(const NativeGeometry::NativePath &path, const QVector<double> &correspondence,
                               double allowedBudget);
    ~NativePathContourEvaluator() override;

    trajectoryVerification::ContourErrorResult
    evaluate(const trajectoryVerification::ContourSegmentRequest &request) override;

    QVector<double> correspondence;
    QVector<ContourFrame> frames;
    double allowedBudget = 0.0;
    NativeContourStatus status = NativeContourStatus::Valid;
    qint32 statusIndex = -1;
    double statusValue = 0.0;
    QString statusMessage;

private:
    struct Projection
    {
        double crossTrack = 0.0;
        double alongTrack = 0.0;
        qint32 index = 0;
        double parameter = 0.0;
    };
    // Empty message on success.
    QString project(qint32 index, const trajectoryVerification::AxisPair &position, double parameter,
                    Projection &out) const;
    void build(const NativeGeometry::NativePath &path);
    void fail(NativeContourStatus code, qint32 index, double value, const char *message);
};

} // namespace FiberInkvane::NativePlanning
