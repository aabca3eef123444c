#include "app/TerminationQuit.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler's end of the channel: writing a byte is all a signal handler
// may do here.
int signalled[2] = {-1, -1};

extern "C" void onTermination(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalled[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationQuit::TerminationQuit(QObject *parent) : QObject(parent)
{
    if (signalled[0] >= 0 || ::pipe2(signalled, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(signalled[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationQuit::heard);
    struct sigaction action = {};
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
}

TerminationQuit::~TerminationQuit()
{
    if (!m_notifier)
        return;
    std::signal(SIGTERM, SIG_DFL);
    delete m_notifier;
    ::close(signalled[0]);
    ::close(signalled[1]);
    signalled[0] = signalled[1] = -1;
}

void TerminationQuit::heard()
{
    char bytes[16];
    while (::read(signalled[0], bytes, sizeof bytes) > 0) {
    }
    // Should the end itself hang, the next SIGTERM ends the program.
    std::signal(SIGTERM, SIG_DFL);
    QCoreApplication::quit();
    // A quit heard in a turn of the loop before the program's own loop runs
    // (as the window is made) would be lost when that loop starts: it is
    // asked again until the program's loop has ended.
    if (m_again)
        return;
    m_again = new QTimer(this);
    m_again->setInterval(100);
    connect(m_again, &QTimer::timeout, this, [] { QCoreApplication::quit(); });
    connect(qApp, &QCoreApplication::aboutToQuit, m_again, &QTimer::stop);
    m_again->start();
}
