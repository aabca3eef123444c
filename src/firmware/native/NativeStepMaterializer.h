#pragma once

#include "firmware/native/NativeMaterializerSettings.h"
#include "firmware/native/NativePlannerSample.h"
#include "firmware/native/NativePoint2D.h"
#include "firmware/native/NativeStepCommand.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace InkvaneNativePath {

enum class NativeMaterializerStatus : std::int32_t {
    Success = 0,
    InvalidInput = 1,
    NonFiniteSample = 2,
    NonMonotonicTime = 3,
    StepTargetOverflow = 4,
    SinkRejected = 5,
};

struct NativeStepPosition
{
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Turns planner samples into step commands for a sink: optionally smoothed
// by two cascaded moving averages at a fixed cadence, converted to absolute
// step targets (rounded half away from zero, so no remainder is carried),
// and merged while the motion stays monotone and within a corridor. Time
// and arc length stay continuous from one plan to the next, so a contour
// planned in chunks gives the commands of one long plan apart from the seams.
//
// Use: resetAt the start, then per plan begin and pushSample (the first
// sample after begin only anchors the plan's time and arc length), and
// finish at the contour's end. A refused command (SinkRejected) stays open
// and is cleared by the next begin or resetAt; the other failures stay.
class NativeStepMaterializer
{
public:
    NativeStepMaterializer(const NativeMaterializerSettings &settings, NativeStepSink sink, void *user);
    NativeStepMaterializer(const NativeStepMaterializer &) = delete;
    NativeStepMaterializer &operator=(const NativeStepMaterializer &) = delete;

    // A continuing plan keeps the open command and shifts its time and arc
    // length by the given amounts (negative: onto the last step target and
    // the last arc length); a fresh one drops the open command.
    void begin(bool continuing, double timeShift, double arcShift);
    // Places the head without motion, e.g. at a contour's start.
    void resetAt(const NativePoint2D &position);
    bool pushSample(const FirmwareMirror::NativePlanning::NativePlannerSample &sample);
    // Emits the open command, if any, and closes it.
    bool flushPending();
    // Lets the smoothing settle on the last position, ends exactly there and
    // emits the open command.
    bool finish();
    // Source index i is reported as (*map)[min(i, size - 1)] while the list
    // is not empty; the caller keeps the list alive.
    void setSourceIndexMap(const std::vector<std::uint64_t> *map) { m_sourceIndexMap = map; }

    bool isValid() const { return m_valid; }
    NativeMaterializerStatus status() const { return m_status; }
    const std::string &message() const { return m_message; }
    std::uint64_t commandsEmitted() const { return m_commandsEmitted; }
    // The position the sink has accepted.
    NativeStepPosition committedStep() const { return m_committedStep; }
    double lastTargetTime() const { return m_lastTargetTime; }

    static const char *statusMessage(NativeMaterializerStatus status);

private:
    struct MovingAverage
    {
        std::vector<double> ring;
        std::size_t position = 0;
        double sum = 0.0;
        void fill(std::size_t length, double value);
        double push(double value);
    };
    struct FilterInput
    {
        double time = 0.0;
        NativePoint2D position;
        double arc = 0.0;
        std::uint64_t sourceIndex = 0;
    };

    bool smoothingOn() const;
    void fail(NativeMaterializerStatus status);
    void clearStatusAfterRefusal();
    void dropOpenCommand();
    void startFilters(double time, const NativePoint2D &position, double arc);
    bool resample(const FilterInput &input);
    bool toStepTarget(double time, const NativePoint2D &position, double arc, std::uint64_t sourceIndex);
    bool stepTarget(const NativePoint2D &position, NativeStepPosition &target) const;
    bool canMerge(const NativePoint2D &position, const NativeStepPosition &target) const;
    bool emitOpenCommand();
    std::uint64_t mappedSourceIndex(std::uint64_t index) const;

    NativeMaterializerSettings m_settings;
    NativeStepSink m_sink = nullptr;
    void *m_user = nullptr;
    NativeMaterializerStatus m_status = NativeMaterializerStatus::Success;
    std::string m_message;
    bool m_valid = false;
    std::uint64_t m_commandsEmitted = 0;
    std::uint64_t m_commandsSinceBegin = 0;
    NativeStepPosition m_currentStep;
    NativeStepPosition m_committedStep;

    double m_timeOffset = 0.0;
    double m_lastTime = 0.0;
    double m_lastTargetTime = 0.0;
    double m_arcOffset = 0.0;
    double m_lastArc = 0.0;
    bool m_awaitingAnchor = true;
    bool m_continuing = false;

    bool m_pending = false;
    NativeStepPosition m_pendingTarget;
    NativePoint2D m_pendingEnd;
    double m_pendingEndArc = 0.0;
    std::uint64_t m_pendingMappedIndex = 0;
    NativePoint2D m_commandStart;
    double m_commandStartArc = 0.0;
    double m_pendingDuration = 0.0;
    std::vector<NativePoint2D> m_intermediate;
    const std::vector<std::uint64_t> *m_sourceIndexMap = nullptr;

    bool m_filtersReady = false;
    FilterInput m_filterInput;
    double m_filterStartTime = 0.0;
    std::uint64_t m_tickCount = 0;
    MovingAverage m_stage1[3]; // x, y, arc length
    MovingAverage m_stage2[3];
};

struct NativeMaterializationResult
{
    NativeMaterializerStatus status = NativeMaterializerStatus::InvalidInput;
    std::string message;
    std::uint64_t commandsEmitted = 0;
    NativeStepPosition committedStep;
    double lastTargetTime = 0.0;
};

// A finished sample list in one go, fresh from its first sample; the
// smoothing is not drained at the end. Fewer than two samples are invalid.
NativeMaterializationResult materializeSamples(
    const std::vector<FirmwareMirror::NativePlanning::NativePlannerSample> &samples,
    const NativeMaterializerSettings &settings, NativeStepSink sink, void *user);

} // namespace InkvaneNativePath
