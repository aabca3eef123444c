/*
 * Polls the size of the file a curl process writes and kills the process once that size passes the
 * limit. The timer runs only between the process's started and finished signals, so the guard has
 * to be attached before the start.
 */
#include "update/CurlOutputGuard.h"

#include <QFileInfo>
#include <QProcess>

namespace {

// Often enough that a fast local link overshoots the limit by little.
constexpr int guardCheckMs = 50;

} // namespace

CurlOutputGuard::CurlOutputGuard(QProcess *curl, const QString &outputPath, qint64 limit)
    : QObject(curl)
    , m_curl(curl)
    , m_outputPath(outputPath)
    , m_limit(limit)
{
    m_timer.setInterval(guardCheckMs);
    connect(&m_timer, &QTimer::timeout, this, &CurlOutputGuard::check);
    connect(curl, &QProcess::started, &m_timer, qOverload<>(&QTimer::start));
    connect(curl, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &m_timer, &QTimer::stop);
}

bool CurlOutputGuard::exceeded() const
{
    // The flag keeps the answer true even if the file is deleted after the kill.
    return m_tripped || QFileInfo(m_outputPath).size() > m_limit;
}

void CurlOutputGuard::check()
{
    if (m_tripped || QFileInfo(m_outputPath).size() <= m_limit)
        return;
    m_tripped = true;
    m_timer.stop();
    m_curl->kill();
}
