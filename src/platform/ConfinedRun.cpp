#include "platform/ConfinedRun.h"

#include "platform/ExecVector.h"
#include "platform/MessageFrames.h"

#include <QDataStream>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

namespace {

QDataStream &streamOn(QDataStream &stream)
{
    stream.setVersion(QDataStream::Qt_5_15);
    return stream;
}

// Where the child keeps its start report and its path rule's set until
// exec; every other descriptor above standard error is closed.
constexpr int reportDescriptor = 3;
constexpr int ruleSetDescriptor = 4;
// Above every number a handed descriptor is put in.
constexpr int aboveThePlaces = 10;

void say(int descriptor, const char *text)
{
    for (std::size_t left = std::strlen(text); left > 0;) {
        const ssize_t written = ::write(descriptor, text, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        left -= std::size_t(written);
    }
}

[[noreturn]] void notStarted(int report, const char *step, int error)
{
    say(report, step);
    say(report, ": ");
    say(report, std::strerror(error));
    std::_Exit(ConfinedRun::notStartedStatus);
}

} // namespace

QByteArray ConfinedRun::work() const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    streamOn(stream) << program << arguments << workingFolder << limits.addressSpaceBytes
                     << qint32(limits.processorSeconds) << limits.fileSizeBytes;
    confinement.writeTo(stream);
    return bytes;
}

bool ConfinedRun::fromWork(const QByteArray &work, UniqueDescriptor ruleSet, ConfinedRun *run)
{
    QDataStream stream(work);
    qint32 processorSeconds = 0;
    streamOn(stream) >> run->program;
    MessageFrames::readStrings(stream, &run->arguments);
    stream >> run->workingFolder >> run->limits.addressSpaceBytes >> processorSeconds >> run->limits.fileSizeBytes;
    run->limits.processorSeconds = processorSeconds;
    return stream.status() == QDataStream::Ok && run->confinement.readFrom(stream, std::move(ruleSet))
        && stream.atEnd();
}

QVector<int> ConfinedRun::handed(int standardOutput, int standardError, int startReport) const
{
    QVector<int> descriptors{standardOutput, standardError, startReport};
    if (confinement.ruleSetDescriptor() >= 0)
        descriptors.append(confinement.ruleSetDescriptor());
    return descriptors;
}

void ConfinedRun::execute(const QByteArray &work, std::vector<UniqueDescriptor> &descriptors)
{
    if (descriptors.size() < 3 || descriptors.size() > 4)
        std::_Exit(notStartedStatus);
    // Above the numbers they are to take, so that putting one in its place
    // never closes another still to be put.
    int above[4] = {-1, -1, -1, -1};
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        above[i] = fcntl(descriptors[i].get(), F_DUPFD_CLOEXEC, aboveThePlaces);
        if (above[i] < 0)
            std::_Exit(notStartedStatus);
    }
    descriptors.clear();
    const int report = above[2];
    // Nothing is ever written to a converter: a program that waits for
    // input sees its end at once instead of hanging until its time limit.
    // Above the places too: opened as the lowest number free, it could be
    // standard input's own, and gone at exec.
    const int opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int nothing = opened < 0 ? -1 : fcntl(opened, F_DUPFD_CLOEXEC, aboveThePlaces);
    if (nothing < 0)
        notStarted(report, "open /dev/null", errno);
    if (dup2(nothing, STDIN_FILENO) < 0 || dup2(above[0], STDOUT_FILENO) < 0 || dup2(above[1], STDERR_FILENO) < 0
        || dup3(report, reportDescriptor, O_CLOEXEC) < 0
        || (above[3] >= 0 && dup3(above[3], ruleSetDescriptor, O_CLOEXEC) < 0))
        notStarted(report, "dup2", errno);
    // Of the server's descriptors nothing passes: only standard input,
    // output and error pass exec.
    syscall(SYS_close_range, unsigned(above[3] >= 0 ? ruleSetDescriptor : reportDescriptor) + 1, ~0U, 0U);

    ConfinedRun run;
    if (!fromWork(work, UniqueDescriptor(above[3] >= 0 ? ruleSetDescriptor : -1), &run))
        notStarted(reportDescriptor, "the run's request", EINVAL);

    // Everything that allocates comes before the limits: past them the
    // process may no longer have the room.
    ExecVector argv = ExecVector::ofCommand(run.program, run.arguments);
    ExecVector envp = ExecVector::ofEnvironment(run.confinement.environment());
    const QByteArray folder = QFile::encodeName(run.workingFolder.isEmpty() ? QStringLiteral("/") : run.workingFolder);

    if (chdir(folder.constData()) != 0)
        notStarted(reportDescriptor, "chdir", errno);
    // What the server ignored or blocked would stay so across exec.
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            std::signal(signal, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int limited = run.limits.apply();
    if (limited != 0)
        notStarted(reportDescriptor, "setrlimit", limited);
    const char *step = nullptr;
    const int held = run.confinement.hold(&step);
    if (held != 0)
        notStarted(reportDescriptor, step, held);
    execve(argv.first(), argv.data(), envp.data());
    notStarted(reportDescriptor, "execve", errno);
}

} // namespace Platform
