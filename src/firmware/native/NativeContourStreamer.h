#pragma once

#include "firmware/native/NativePathPlannerConfig.h"
#include "firmware/native/NativePlanStatus.h"
#include "firmware/native/NativePoint2D.h"
#include "firmware/native/NativeStepCommand.h"
#include "firmware/native/NativeStepMaterializer.h"
#include "firmware/native/NativeStreamConfig.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace FirmwareMirror::NativePlanning {
class NativePlan;
}

namespace InkvaneNativePath {

enum class NativeStreamStatus : std::int32_t {
    Running = 0,
    Finished = 1, // the whole contour was emitted
    Stopped = 2,  // by the stop decision, or cancelled without one
    Failed = 3,   // see errorMessage and the fallback record
};

struct NativeStreamCounters
{
    std::uint64_t acceptedPoints = 0;
    std::uint64_t chunksPlanned = 0;
    std::uint64_t continuationsMoving = 0;
    std::uint64_t continuationsAtRest = 0;
    std::uint64_t earlyContinuations = 0;
    std::uint64_t handoffFailures = 0;
    std::uint64_t segmentCapReductions = 0;
    std::uint64_t resumes = 0;
    std::uint64_t samplesFed = 0;
    std::uint64_t largestPlanCounter = 0; // the largest grid point count a plan reported
};

// Streams one contour into step commands while its points arrive, as the
// firmware does: it plans look-ahead chunks, emits each plan's samples
// through a step materializer paced by the consumer's queue, and hands over
// to the next chunk at a point of the current plan at the speed the head has
// there, so the head need not stop between chunks. A continuation that
// cannot be planned lets the current plan run to its end at rest and starts
// again there; a chunk that cannot be planned at all ends the contour with
// a failure whose fallback record says where the emitted motion ends and
// which points follow.
//
// Calling order: start, addPoint while the status is Running, finish. The
// sink and the configuration's callbacks are called synchronously from
// these, also while a chunk is being planned. One streamer belongs to one
// thread; streamers share nothing.
class NativeContourStreamer
{
public:
    NativeContourStreamer(const NativeStreamConfig &config, NativeStepSink sink, void *user);
    ~NativeContourStreamer();
    NativeContourStreamer(const NativeContourStreamer &) = delete;
    NativeContourStreamer &operator=(const NativeContourStreamer &) = delete;

    void start(const NativePoint2D &point);
    NativeStreamStatus addPoint(const NativePoint2D &point);
    NativeStreamStatus finish();
    // The buffered points whose contour index is at least fromIndex. Contour
    // indices count the points the streamer kept, the start point being 0.
    void copyPendingPoints(std::uint64_t fromIndex, std::vector<NativePoint2D> &out) const;

    NativeStreamStatus status() const { return m_status; }
    const std::string &errorMessage() const { return m_errorMessage; }
    bool fallbackAvailable() const { return m_fallbackAvailable; }
    NativePoint2D fallbackStart() const { return m_fallbackStart; }
    std::uint64_t fallbackStartIndex() const { return m_fallbackStartIndex; }
    const FirmwareMirror::NativePlanning::NativePlanStatus &lastPlanStatus() const { return m_lastPlanStatus; }
    // Why the last continuation could not be planned, with its state.
    const std::string &lastDiagnostic() const { return m_lastDiagnostic; }
    const NativeStreamCounters &counters() const { return m_counters; }
    // Distance before a chunk's end from which the next chunk takes over.
    double lookaheadMargin() const { return m_lookaheadMargin; }
    // The segment cap of the chunk being retried after failures, 0 for none.
    std::uint64_t reducedSegmentCap() const { return m_reducedSegmentCap; }

private:
    struct ChunkPolyline;
    enum class StopCause { Cancel, Refusal };

    NativeStreamStatus poll();
    bool pump(bool force);
    void continueEarlyIfStarving();
    bool planningCallback();
    NativeStreamStatus afterStop();
    NativeStreamStatus afterFailedPump();
    void stop(StopCause cause);
    void dropActivePlan();
    void restartAtChunkEnd();
    double queuedTime() const;
    bool pathLengthReaches(double length) const;
    bool buildChunk(ChunkPolyline &chunk) const;
    void trimBuffer();
    void fail(const std::string &message, bool fallbackAvailable);
    NativeStreamStatus planChunk(bool final);
    NativeStreamStatus finishMaterializer();

    NativeStreamConfig m_config;
    FirmwareMirror::NativePlanning::NativePathPlannerConfig m_plannerConfig;
    NativeStepMaterializer m_materializer;
    double m_lookaheadMargin = 0.2;
    double m_accelerationLimit = 0.0;

    std::vector<NativePoint2D> m_buffer;
    std::uint64_t m_bufferBase = 0;
    std::uint64_t m_pointsReceived = 0;
    NativePoint2D m_contourStart;

    NativePoint2D m_chunkStart;
    std::uint64_t m_chunkStartIndex = 1;
    double m_startVelocity = 0.0;
    double m_startAcceleration = 0.0;

    std::unique_ptr<FirmwareMirror::NativePlanning::NativePlan> m_plan;
    bool m_planActive = false;
    std::vector<std::uint64_t> m_chunkSourceIndex;
    std::uint64_t m_nextSample = 0;
    bool m_hasHandoff = false;
    std::uint64_t m_handoffSample = 0;
    double m_handoffTime = 0.0;
    double m_handoffArc = 0.0;
    NativePoint2D m_chunkEnd;
    std::uint64_t m_chunkEndIndex = 0;

    bool m_needsFirstPlan = true;
    bool m_continuedEarly = false;
    bool m_restartPending = false;
    bool m_stopped = false;
    StopCause m_stopCause = StopCause::Cancel;
    bool m_abortPlanning = false;
    std::uint64_t m_reducedSegmentCap = 0;
    std::uint64_t m_lastTrigger = 0;

    NativeStreamStatus m_status = NativeStreamStatus::Running;
    std::string m_errorMessage;
    bool m_fallbackAvailable = false;
    NativePoint2D m_fallbackStart;
    std::uint64_t m_fallbackStartIndex = 0;
    FirmwareMirror::NativePlanning::NativePlanStatus m_lastPlanStatus;
    std::string m_lastDiagnostic;
    NativeStreamCounters m_counters;
};

} // namespace InkvaneNativePath
