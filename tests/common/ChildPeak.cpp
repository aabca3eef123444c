#include "common/ChildPeak.h"

#include "common/ReaderProcesses.h"
#include "platform/SharedMapping.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

const char *const childVariable = "INKVANE_PEAK_CHILD";
const char *const reportWord = "INKVANE-PEAK-GROWTH";

// The process's resident size now, in bytes; 0 when it cannot be read.
qint64 residentBytes()
{
    std::FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    long long size = 0;
    long long resident = 0;
    const bool read = std::fscanf(statm, "%lld %lld", &size, &resident) == 2;
    std::fclose(statm);
    return read ? qint64(resident) * sysconf(_SC_PAGESIZE) : 0;
}

// The processor time the sampler has used, kept apart from the tests'.
std::atomic<qint64> samplerProcessorMs{0};

qint64 threadProcessorMs()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000
           + (qint64(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) / 1000;
}

} // namespace

// Samples the counted memory until it is destroyed, keeping the highest.
class ChildPeak::Sampler
{
public:
    Sampler()
        : m_thread([this] {
            while (!m_stop.load()) {
                m_highest = std::max(m_highest.load(), countedBytes());
                samplerProcessorMs.store(threadProcessorMs());
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        })
    {
    }
    ~Sampler()
    {
        m_stop.store(true);
        m_thread.join();
    }
    qint64 highest() const { return std::max(m_highest.load(), countedBytes()); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_highest{0};
    std::thread m_thread;
};

qint64 ChildPeak::countedBytes()
{
    // Shared pages (RssShmem) are the pictures' touched pages: they are in
    // the pictures' whole size already.
    return ReaderProcesses::statusBytes(getpid(), {"RssAnon", "RssFile"}) + ReaderProcesses::mappedPictureBytes();
}

qint64 ChildPeak::peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

qint64 ChildPeak::processorTimeMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000
           + (qint64(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) / 1000 - samplerProcessorMs.load();
}

bool ChildPeak::inChild()
{
    return qEnvironmentVariableIsSet(childVariable);
}

// From the resident size, not the peak so far: what the data rows were built
// with, and freed, lies under that peak and would hide as much of the growth.
// The kernel counts resident pages in per-thread batches, so a reading can
// stand a few pages above the peak it reports; the start is never above it.
ChildPeak::ChildPeak()
    : m_start(std::min(residentBytes(), peakResidentBytes()))
    , m_sampler(new Sampler)
{
    Platform::SharedMapping::resetMappedHandedHighWater();
}

ChildPeak::~ChildPeak()
{
    // However briefly a picture was held, it was held beside at least what
    // the process held at the start.
    const qint64 pictures = m_start + Platform::SharedMapping::mappedHandedHighWater();
    const qint64 peak = std::max({peakResidentBytes(), m_sampler->highest(), pictures});
    delete m_sampler;
    std::printf("%s %lld\n", reportWord, static_cast<long long>(peak - m_start));
    std::fflush(stdout);
}

ChildPeak::Run ChildPeak::runCurrentTest(int timeoutMs)
{
    Run run;
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    const QString tag = QString::fromUtf8(QTest::currentDataTag());
    if (!tag.isEmpty())
        function += QLatin1Char(':') + tag;
    qRegisterMetaType<QProcess::ExitStatus>("QProcess::ExitStatus");
    // Whatever the end, a child that did not pass shows all it wrote.
    struct FailureLog
    {
        Run &run;
        ~FailureLog()
        {
            if (!run.passed)
                qWarning().noquote() << QStringLiteral("The child's output, whole:\n") + run.output;
        }
    } failureLog{run};
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(childVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    QSignalSpy finished(&child, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    child.start(QCoreApplication::applicationFilePath(), {function});
    if (!child.waitForStarted(60000)) {
        run.failure = QStringLiteral("the child did not start: ") + child.errorString();
        return run;
    }
    if (!finished.wait(timeoutMs)) {
        child.kill();
        child.waitForFinished(10000);
        run.output = QString::fromLocal8Bit(child.readAll());
        run.failure = QStringLiteral("the child did not finish within %1 s; its output is logged above")
                          .arg(timeoutMs / 1000.0);
        return run;
    }
    run.output = QString::fromLocal8Bit(child.readAll());
    run.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!run.passed) {
        run.failure = child.exitStatus() == QProcess::CrashExit
            ? QStringLiteral("the child crashed; its output is logged above")
            : QStringLiteral("the child ended with code %1; its output is logged above").arg(child.exitCode());
    }
    static const QRegularExpression report(QStringLiteral("^%1 (-?\\d+)$").arg(QLatin1String(reportWord)),
                                           QRegularExpression::MultilineOption);
    QRegularExpressionMatchIterator matches = report.globalMatch(run.output);
    while (matches.hasNext())
        run.growthBytes = matches.next().captured(1).toLongLong();
    return run;
}
