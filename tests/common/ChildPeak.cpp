#include "common/ChildPeak.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>

#include <sys/resource.h>

namespace {

const char *const childVariable = "INKVANE_PEAK_CHILD";
const char *const reportWord = "INKVANE-PEAK-GROWTH";

} // namespace

qint64 ChildPeak::peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

bool ChildPeak::inChild()
{
    return qEnvironmentVariableIsSet(childVariable);
}

ChildPeak::ChildPeak() : m_start(peakResidentBytes()) {}

ChildPeak::~ChildPeak()
{
    std::printf("%s %lld\n", reportWord, static_cast<long long>(peakResidentBytes() - m_start));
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
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(childVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    QSignalSpy finished(&child, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    child.start(QCoreApplication::applicationFilePath(), {function});
    if (!child.waitForStarted(30000)) {
        run.output = QStringLiteral("the child did not start: ") + child.errorString();
        return run;
    }
    if (!finished.wait(timeoutMs)) {
        child.kill();
        child.waitForFinished(10000);
        run.output = QStringLiteral("the child ran out of time:\n") + QString::fromLocal8Bit(child.readAll());
        return run;
    }
    run.output = QString::fromLocal8Bit(child.readAll());
    run.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    static const QRegularExpression report(QStringLiteral("^%1 (-?\\d+)$").arg(QLatin1String(reportWord)),
                                           QRegularExpression::MultilineOption);
    QRegularExpressionMatchIterator matches = report.globalMatch(run.output);
    while (matches.hasNext())
        run.growthBytes = matches.next().captured(1).toLongLong();
    return run;
}
