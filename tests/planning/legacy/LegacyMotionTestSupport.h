#pragma once

#include "planning/legacy/motion/MotionTransition.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The planner writes heavy debug traces; tests drop them, or collect them
// while a check needs them.
namespace LegacyMotionTestSupport {

inline QStringList *&collectedTraces()
{
    static QStringList *traces = nullptr;
    return traces;
}

inline QtMessageHandler &previousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

inline void dropOrCollect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg) {
        if (QStringList *traces = collectedTraces())
            traces->append(message);
        return;
    }
    if (previousHandler())
        previousHandler()(type, context, message);
}

inline void installQuietHandler()
{
    previousHandler() = qInstallMessageHandler(dropOrCollect);
}

inline void setLimits(double vmax, double emax = 0.8, double amax = 5000, double jmax = 500000)
{
    MotionTransition::Vmax = vmax;
    MotionTransition::Emax = emax;
    MotionTransition::Amax = amax;
    MotionTransition::Jmax = jmax;
}

// Collects the debug traces for as long as it lives.
class TraceCollector
{
public:
    TraceCollector() { collectedTraces() = &m_traces; }
    ~TraceCollector() { collectedTraces() = nullptr; }
    TraceCollector(const TraceCollector &) = delete;
    TraceCollector &operator=(const TraceCollector &) = delete;
    const QStringList &traces() const { return m_traces; }

private:
    QStringList m_traces;
};

} // namespace LegacyMotionTestSupport
