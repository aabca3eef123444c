#pragma once

#include <QDir>
#include <QThreadPool>
#include <QVector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

// The process at its descriptor limit for the life of the object: the
// limit lowered near the descriptors open now and every descriptor below
// it taken but `left`. No idle thread of the global pool is kept meanwhile,
// so that the next task starts a thread of its own.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(int left)
    {
        QThreadPool::globalInstance()->waitForDone();
        getrlimit(RLIMIT_NOFILE, &m_saved);
        const int open = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
        rlimit lowered = m_saved;
        lowered.rlim_cur = rlim_t(open + 64);
        if (setrlimit(RLIMIT_NOFILE, &lowered) != 0)
            return;
        for (;;) {
            const int taken = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (taken < 0)
                break;
            m_taken.append(taken);
        }
        for (int i = 0; i < left && !m_taken.isEmpty(); ++i) {
            ::close(m_taken.last());
            m_taken.removeLast();
        }
        m_active = !m_taken.isEmpty();
    }
    ~DescriptorLimit() { restore(); }
    DescriptorLimit(const DescriptorLimit &) = delete;
    DescriptorLimit &operator=(const DescriptorLimit &) = delete;

    bool isActive() const { return m_active; }

    void restore()
    {
        for (const int taken : qAsConst(m_taken))
            ::close(taken);
        m_taken.clear();
        setrlimit(RLIMIT_NOFILE, &m_saved);
    }

private:
    rlimit m_saved{};
    QVector<int> m_taken;
    bool m_active = false;
};
