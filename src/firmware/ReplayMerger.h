#pragma once

#include "firmware/ReplayResult.h"
#include "firmware/ReplaySink.h"

#include <array>
#include <atomic>
#include <vector>

namespace FirmwareReplay::Internal {

// The sink that a run's whole stream flows into, in job order. It keeps the
// replay clock, cuts the segments into 1 ms ticks, stores every stride-th
// tick as a sample with accelerations and jerks by central differences,
// groups the segments into passes and keeps the totals of the result it
// writes into. One run, one thread.
class Merger : public Sink
{
public:
    // Writes into `result`, whose stride becomes `stride` (a power of two).
    // Samples are stored only with `storeSamples`; once they would exceed
    // `sampleCap` (never taken below 1000) neighbouring pairs merge and the
    // stride doubles. In preview mode no ticks are made: the passes collect
    // their segment ends instead. The cancel flag may be null.
    Merger(Result *result, int stride, bool storeSamples, quint64 sampleCap,
           const std::atomic<bool> *cancelFlag, bool previewMode);

    // A segment of no duration only moves the current position.
    void push(const Segment &segment) override;
    // Closes the open pass: the following segments follow the new path.
    void mark(Mark &&mark) override;
    bool cancelled() const override;

    // After the last segment: closes the open pass and differentiates the
    // ticks still waiting for their later neighbours.
    void finish();

    double x() const { return m_x; }
    double y() const { return m_y; }
    double clock() const { return m_clock; } // s, at the end of the last segment
    quint64 ticks() const { return m_ticks; }

private:
    struct RingTick
    {
        double x = 0.0;
        double y = 0.0;
        qint32 group = 0;
        quint8 kind = 0;
        quint64 tick = 0;
    };

    void extendPass(const Segment &segment, double speed, double end);
    void closePass();
    void makeTicks(const Segment &segment, double duration, double vx, double vy, double end);
    void appendSample(const Segment &segment, double x, double y, double vx, double vy, double tickTime);
    void thinSamples();
    quint64 neighbourTick(quint64 tick, qint64 wanted, qint32 group) const;
    void differentiate(quint64 tick);

    Result *m_result;
    const std::atomic<bool> *m_cancelFlag;
    quint64 m_sampleCap;
    bool m_storeSamples;
    bool m_previewMode;

    double m_x = 0.0;
    double m_y = 0.0;
    double m_clock = 0.0;
    quint64 m_ticks = 0;
    qint32 m_currentMark = -1;
    bool m_passOpen = false;
    Pass m_openPass;
    std::vector<QPointF> m_passPoints; // preview mode: the open pass's points
    std::vector<float> m_passTimes;
    bool m_powerSeen = false;
    qint32 m_group = 0;
    quint8 m_lastKind = 0;
    quint64 m_lastDifferentiated = 0;
    std::array<RingTick, 512> m_ring{};
    double m_windowStart = 0.0;
    double m_laserOnFrom;
    double m_laserOnTo;
};

} // namespace FirmwareReplay::Internal
