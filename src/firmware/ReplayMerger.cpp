/*
 * Turns a time-ordered stream of motion segments into one result: samples on a 1 ms grid, passes,
 * marked paths, and the extremes of speed, acceleration, jerk and power. push() drives it: a timed
 * segment updates the extremes, extends or closes the open pass and, outside preview mode, is cut
 * into ticks. Ticks enter a ring first; 30 ticks later, when neighbours on both sides are known,
 * differentiate() derives acceleration and jerk and fills them into the sample stored earlier.
 * finish() must come last, or the open pass and the newest ticks stay incomplete.
 */
#include "firmware/ReplayMerger.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace FirmwareReplay::Internal {

namespace {

constexpr double kMergerTick = 0.001; // s, the planners' period
// Must equal the size of m_ring, since a tick's slot is its number modulo this value.
constexpr quint64 kMergerRingSize = 512;
// Derivatives need neighbours up to 30 ticks on either side, so they are
// taken 30 ticks behind the newest tick, well inside the ring.
constexpr quint64 kMergerLag = 30;
// Has to match the 20 ticks between neighbouring points in differentiate(), which divides by its
// square and cube.
constexpr double kMergerDifference = 0.02; // s, 20 ticks
constexpr double kMergerTimeSlack = 1e-12;
// An empty laser interval runs from +infinity to -infinity, so the first min and max against it
// take over the real bounds.
constexpr double kMergerNoLaser = std::numeric_limits<double>::infinity();

// Unlit samples hold 255 and 0. Equal bounds count as lit, because a short burn can round to a
// single byte value.
bool mergerHasLaserInterval(const Sample &sample) { return sample.laserFrom <= sample.laserTo; }

quint8 mergerByte(double value) { return quint8(std::lround(value)); }

} // namespace

Merger::Merger(Result *result, int stride, bool storeSamples, quint64 sampleCap,
               const std::atomic<bool> *cancelFlag, bool previewMode)
    : m_result(result)
    , m_cancelFlag(cancelFlag)
    , m_sampleCap(std::max<quint64>(sampleCap, 1000))
    , m_storeSamples(storeSamples)
    , m_previewMode(previewMode)
    , m_laserOnFrom(kMergerNoLaser)
    , m_laserOnTo(-kMergerNoLaser)
{
    m_result->samplePeriod = kMergerTick;
    // The mask test in makeTicks() needs a power of two, and thinSamples() keeps it one by
    // doubling.
    m_result->stride = std::max(1, stride);
}

// Without a flag the run is never cancelled.
bool Merger::cancelled() const { return m_cancelFlag && m_cancelFlag->load(std::memory_order_relaxed); }

void Merger::push(const Segment &segment)
{
    const double duration = segment.duration;
    // Written this way round so that a NaN duration also ends here, before it could reach the
    // divisions and the clock.
    if (!(duration > 0.0)) {
        m_x = segment.x;
        m_y = segment.y;
        return;
    }
    const double vx = (segment.x - m_x) / duration;
    const double vy = (segment.y - m_y) / duration;
    const double speed = std::hypot(vx, vy);

    // A new group keeps the differences of one motion from reaching into
    // the next: a stop between two cuts must not read as a jerk spike.
    if (segment.kind != m_lastKind || segment.first || segment.dwell)
        ++m_group;
    m_lastKind = segment.kind;

    Result &result = *m_result;
    if (segment.kind == Segment::Travel) {
        result.maxTravelSpeed = std::max(result.maxTravelSpeed, speed);
        result.travelTime += duration;
    } else {
        if (segment.kind == Segment::Cut)
            result.maxCutSpeed = std::max(result.maxCutSpeed, speed);
        if (segment.power > 0.0f) {
            const double power = segment.power;
            // The result's minimum starts at 0, which no positive power could replace through
            // min(), so the first power sets both bounds.
            if (!m_powerSeen) {
                result.minPower = result.maxPower = power;
                m_powerSeen = true;
            } else {
                result.minPower = std::min(result.minPower, power);
                result.maxPower = std::max(result.maxPower, power);
            }
        }
    }

    const double end = m_clock + duration;
    // A standstill belongs to no pass: it ends the open one and the next moving segment starts
    // another.
    if (segment.dwell)
        closePass();
    else
        extendPass(segment, speed, end);
    if (!m_previewMode)
        makeTicks(segment, duration, vx, vy, end);

    // The start state moves on only now, because extendPass() and makeTicks() read m_clock, m_x
    // and m_y as the start of the segment.
    m_clock = end;
    m_x = segment.x;
    m_y = segment.y;
}

void Merger::extendPass(const Segment &segment, double speed, double end)
{
    const bool travel = segment.kind == Segment::Travel;
    bool goesOn = m_passOpen && m_openPass.isTravel == travel;
    if (goesOn && travel) {
        goesOn = !segment.first;
    } else if (goesOn) {
        // A cut pass splits where the laser switches on or off, while a fill or image line stays
        // one pass across its unlit gaps.
        goesOn = m_openPass.markIndex == m_currentMark
                 && (segment.kind != Segment::Cut || (m_openPass.maxPower > 0.0) == (segment.power > 0.0f));
    }
    if (!goesOn) {
        closePass();
        m_openPass.isTravel = travel;
        m_openPass.markIndex = travel ? -1 : m_currentMark;
        m_openPass.startTime = m_clock;
        m_openPass.startX = m_x;
        m_openPass.startY = m_y;
        m_passOpen = true;
    }
    Pass &pass = m_openPass;
    pass.endTime = end;
    pass.endX = segment.x;
    pass.endY = segment.y;
    pass.length += std::hypot(segment.x - m_x, segment.y - m_y);
    pass.maxSpeed = std::max(pass.maxSpeed, speed);
    pass.maxPower = std::max(pass.maxPower, double(segment.power));
    if (!m_previewMode)
        return;
    // A point every 2.5 ms at most keeps a long pass drawable; the last
    // point always stands for the pass's end.
    const double time = end - pass.startTime;
    const size_t count = m_passPoints.size();
    // The last point is provisional: a new end replaces it while that end lies within 2.5 ms of
    // the point before it. Ends at 1, 2, 3 and 4 ms leave points at 1, 3 and 4 ms.
    if (count >= 2 && time <= double(m_passTimes[count - 2]) + 0.0025) {
        m_passPoints.back() = QPointF(segment.x, segment.y);
        m_passTimes.back() = float(time);
    } else {
        m_passPoints.emplace_back(segment.x, segment.y);
        m_passTimes.push_back(float(time));
    }
}

void Merger::closePass()
{
    if (!m_passOpen)
        return;
    // The open pass's points gather in buffers that every pass reuses: the
    // pass keeps one exact copy, not the leftovers of a growing vector.
    const int count = int(m_passPoints.size());
    if (count > 0) {
        m_openPass.points.resize(count);
        m_openPass.times.resize(count);
        std::copy(m_passPoints.cbegin(), m_passPoints.cend(), m_openPass.points.begin());
        std::copy(m_passTimes.cbegin(), m_passTimes.cend(), m_openPass.times.begin());
        m_passPoints.clear();
        m_passTimes.clear();
    }
    m_result->passes.append(std::move(m_openPass));
    // Moving from a pass leaves its plain numbers as they were, so a fresh one is needed to reset
    // length, maxSpeed and maxPower.
    m_openPass = Pass();
    m_passOpen = false;
}

void Merger::makeTicks(const Segment &segment, double duration, double vx, double vy, double end)
{
    const bool engraving = (segment.kind == Segment::FillLine || segment.kind == Segment::ImageLine)
                           && segment.power > 0.01f;
    const double dx = segment.x - m_x;
    const double dy = segment.y - m_y;
    // Tick times come from the whole number n, not from a running sum, so they do not drift across
    // segments. A segment shorter than a tick may hold none. The slack admits a tick that rounding
    // of the clock puts just past the end.
    for (quint64 n = m_ticks + 1; double(n) * kMergerTick <= end + kMergerTimeSlack; ++n) {
        // Set before differentiate() runs, as its neighbour search stops at m_ticks and has to
        // reach tick n.
        m_ticks = n;
        const double tickTime = double(n) * kMergerTick;
        const double f = std::clamp((tickTime - m_clock) / duration, 0.0, 1.0);
        const double px = m_x + f * dx;
        const double py = m_y + f * dy;
        m_ring[n % kMergerRingSize] = {px, py, m_group, segment.kind, n};
        if (n > kMergerLag)
            differentiate(n - kMergerLag);
        if (!m_storeSamples)
            continue;
        if (engraving) {
            // Only burning since the last stored sample counts here; anything earlier is already
            // in that sample.
            const double from = std::max(m_windowStart, m_clock);
            const double to = std::min(tickTime, end);
            if (from + kMergerTimeSlack < to) {
                m_laserOnFrom = std::min(m_laserOnFrom, from);
                m_laserOnTo = std::max(m_laserOnTo, to);
            }
        }
        // The sample at index i is thus tick (i + 1) * stride, which differentiate() relies on to
        // find it again.
        if ((n & quint64(m_result->stride - 1)) == 0) {
            appendSample(segment, px, py, vx, vy, tickTime);
            if (quint64(m_result->samples.size()) > m_sampleCap)
                thinSamples();
        }
    }
    // Adds the stretch after the segment's last tick to the window still open. For a segment that
    // holds no tick, this is its only contribution.
    if (m_storeSamples && engraving) {
        const double from = std::max(m_windowStart, m_clock);
        if (from + kMergerTimeSlack < end) {
            m_laserOnFrom = std::min(m_laserOnFrom, from);
            m_laserOnTo = std::max(m_laserOnTo, end);
        }
    }
}

void Merger::appendSample(const Segment &segment, double x, double y, double vx, double vy, double tickTime)
{
    Sample sample;
    sample.x = float(x);
    sample.y = float(y);
    sample.vx = float(vx);
    sample.vy = float(vy);
    sample.power = segment.power;
    sample.refX = segment.refX;
    sample.refY = segment.refY;
    sample.kind = segment.kind;
    const double window = tickTime - m_windowStart;
    // The bounds are stored as 255ths of the window: in a 4 ms window lit from 1 to 3 ms, 63.75
    // and 191.25 become 64 and 191. Only the outer bounds are kept, so a gap between two burns in
    // one window disappears.
    if (m_laserOnFrom < m_laserOnTo && window > 0.0) {
        sample.laserFrom = mergerByte(255.0 * std::clamp((m_laserOnFrom - m_windowStart) / window, 0.0, 1.0));
        sample.laserTo = mergerByte(255.0 * std::clamp((m_laserOnTo - m_windowStart) / window, 0.0, 1.0));
    }
    m_windowStart = tickTime;
    m_laserOnFrom = kMergerNoLaser;
    m_laserOnTo = -kMergerNoLaser;
    m_result->samples.append(sample);
}

// Halves the samples in place. The later sample of each pair survives, since its tick is a
// multiple of the doubled stride, and index and tick keep matching: at stride 1, ticks 1 and 2
// become tick 2 at index 0.
void Merger::thinSamples()
{
    QVector<Sample> &samples = m_result->samples;
    const int pairs = samples.size() / 2;
    const bool odd = samples.size() % 2 != 0;
    const Sample dropped = odd ? samples.last() : Sample();
    for (int k = 0; k < pairs; ++k) {
        const Sample a = samples.at(2 * k);
        Sample merged = samples.at(2 * k + 1);
        const bool aLit = mergerHasLaserInterval(a);
        const bool bLit = mergerHasLaserInterval(merged);
        if (aLit || bLit) {
            // The earlier sample covers the first half of the merged interval and the later one
            // the second half. Intervals 0 to 255 and 0 to 51 merge into 0 to (51 + 255) / 2 =
            // 153.
            const quint8 from = aLit ? mergerByte(a.laserFrom / 2.0) : mergerByte((merged.laserFrom + 255) / 2.0);
            const quint8 to = bLit ? mergerByte((merged.laserTo + 255) / 2.0) : mergerByte(a.laserTo / 2.0);
            merged.laserFrom = from;
            merged.laserTo = to;
        }
        samples[k] = merged;
    }
    samples.resize(pairs);

    const double oldWindow = m_result->stride * kMergerTick;
    if (odd) {
        // The dropped sample's interval is still running under the doubled
        // stride: it becomes the first half of the open window.
        m_windowStart -= oldWindow;
        if (mergerHasLaserInterval(dropped)) {
            m_laserOnFrom = m_windowStart + dropped.laserFrom * oldWindow / 255.0;
            m_laserOnTo = m_windowStart + dropped.laserTo * oldWindow / 255.0;
        }
    }
    // A path now points to the merged sample that took in its old one: index 5 becomes 2, made
    // from 4 and 5.
    for (MarkedPath &path : m_result->markedPaths)
        path.firstSample >>= 1;
    m_result->stride *= 2;
}

// Walks from the wanted tick towards the centre until a tick of the same group turns up, and falls
// back to the centre itself. With centre 100 in a group that begins at tick 90, asking for 80
// gives 90, so the position is held at the group's edge.
quint64 Merger::neighbourTick(quint64 tick, qint64 wanted, qint32 group) const
{
    const qint64 centre = qint64(tick);
    qint64 index = std::min(wanted, qint64(m_ticks));
    const qint64 step = index < centre ? 1 : -1;
    for (; index != centre; index += step) {
        if (index <= 0)
            continue;
        const RingTick &slot = m_ring[quint64(index) % kMergerRingSize];
        // Slots are reused every 512 ticks, so the stored tick number has to match as well as the
        // group.
        if (slot.tick == quint64(index) && slot.group == group)
            return quint64(index);
    }
    return tick;
}

void Merger::differentiate(quint64 tick)
{
    m_lastDifferentiated = tick;
    const RingTick &centre = m_ring[tick % kMergerRingSize];
    const qint32 group = centre.group;
    const qint64 m = qint64(tick);
    const auto at = [&](qint64 offset) -> const RingTick & {
        return m_ring[neighbourTick(tick, m + offset, group) % kMergerRingSize];
    };
    const RingTick &ahead20 = at(20);
    const RingTick &behind20 = at(-20);
    const RingTick &ahead30 = at(30);
    const RingTick &ahead10 = at(10);
    const RingTick &behind10 = at(-10);
    const RingTick &behind30 = at(-30);
    constexpr double t2 = kMergerDifference * kMergerDifference;
    constexpr double t3 = t2 * kMergerDifference;
    const double ax = (ahead20.x - 2.0 * centre.x + behind20.x) / t2;
    const double ay = (ahead20.y - 2.0 * centre.y + behind20.y) / t2;
    // A third difference over the points at -30, -10, 10 and 30, which are again 20 ticks apart.
    const double jx = (ahead30.x - 3.0 * ahead10.x + 3.0 * behind10.x - behind30.x) / t3;
    const double jy = (ahead30.y - 3.0 * ahead10.y + 3.0 * behind10.y - behind30.y) / t3;

    Result &result = *m_result;
    // Taken from each differentiated cut tick, before the checks below, so the maxima depend
    // neither on the stride nor on samples being stored.
    if (centre.kind == Segment::Cut) {
        result.maxCutAccel = std::max({result.maxCutAccel, std::fabs(ax), std::fabs(ay)});
        result.maxCutJerk = std::max({result.maxCutJerk, std::fabs(jx), std::fabs(jy)});
    }
    if (!m_storeSamples)
        return;
    const quint64 stride = quint64(result.stride);
    if (tick % stride != 0)
        return;
    // A positive multiple of the stride divides to at least 1, so the subtraction cannot wrap. At
    // stride 4, tick 12 gives index 2.
    const quint64 index = tick / stride - 1;
    if (index >= quint64(result.samples.size()))
        return;
    Sample &sample = result.samples[int(index)];
    sample.ax = float(ax);
    sample.ay = float(ay);
    sample.jx = float(jx);
    sample.jy = float(jy);
}

void Merger::mark(Mark &&mark)
{
    closePass();
    MarkedPath path;
    path.points = std::move(mark.points);
    path.kind = mark.kind;
    path.firstSample = quint64(m_result->samples.size());
    path.blockIndex = mark.blockIndex;
    path.itemIndex = mark.itemIndex;
    m_result->markedPaths.append(std::move(path));
    // Two paths of the same kind would otherwise share a group, and differences would reach across
    // the mark.
    ++m_group;
    m_currentMark = m_result->markedPaths.size() - 1;
}

void Merger::finish()
{
    closePass();
    // At most 30 ticks still wait here, and their later neighbours are limited to the newest tick.
    // A run of 30 ticks or fewer has differentiated nothing yet and starts at tick 1.
    for (quint64 tick = m_lastDifferentiated + 1; tick <= m_ticks; ++tick)
        differentiate(tick);
}

} // namespace FirmwareReplay::Internal
