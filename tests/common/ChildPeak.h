#pragma once

#include <QString>
#include <QtGlobal>

// The peak memory of one test function alone. The test program runs that
// function (with its data row) again in a process of its own, where the
// function runs in full, with its own checks, and reports how far the
// process's counted memory rose above its resident size at the start: a
// figure that earlier functions of the same process cannot hide. The
// counted memory is the larger of the peak resident size (ru_maxrss) and
// the highest sample, taken every few milliseconds, of the private and
// file pages resident plus the whole size of every picture mapped from the
// picture reader (those pages count as resident only once they are
// touched, and a picture the program holds untouched is held all the
// same), and of the start plus the most the process ever mapped from the
// reader at once, which no sample can miss however briefly it was held. Start such a function with INKVANE_MEASURE_PEAK_IN_CHILD(limit). A
// bound on the time of one call is checked by the function itself, in the
// child, from processorTimeMs() or a timer around that call.
class ChildPeak
{
public:
    struct Run
    {
        bool passed = false;
        // How far the child's peak rose while the function ran; -1 unknown.
        qint64 growthBytes = -1;
        // The child's output. When it failed, the whole of it is logged
        // (a failure message of the test library keeps only its first
        // kilobyte), and `failure` says how it ended, for the message.
        QString output;
        QString failure;
    };

    // In the child: the resident size now is where the growth is counted from.
    ChildPeak();
    // In the child: reports the growth to the parent.
    ~ChildPeak();
    ChildPeak(const ChildPeak &) = delete;
    ChildPeak &operator=(const ChildPeak &) = delete;

    // Whether this process is the child run of a test function.
    static bool inChild();
    // How long the parent waits for the child unless told otherwise.
    static constexpr int defaultTimeoutMs = 300000;
    // Under the address sanitizer freed blocks wait in its quarantine and its
    // allocator keeps what it has taken, so the peak tells nothing of what
    // the code under test holds: there the peak is reported, not bounded.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool peakIsBounded = false;
#else
    static constexpr bool peakIsBounded = true;
#endif

    // In the parent: runs the current test function and data row in a child.
    static Run runCurrentTest(int timeoutMs = defaultTimeoutMs);
    static qint64 peakResidentBytes();
    // The processor time this process has used so far, all its threads', in
    // user and system mode (the sampler's own apart).
    static qint64 processorTimeMs();
    // What the counted memory holds now: private and file pages resident,
    // and the pictures mapped from the reader, whole.
    static qint64 countedBytes();

private:
    class Sampler;
    qint64 m_start = 0;
    Sampler *m_sampler = nullptr;
};

// In the parent: runs this test function in a child, passes when it passed
// there within `timeoutMs` with a peak that rose by less than `limitBytes`,
// and returns. In the child: goes on with the function, measuring from here.
#define INKVANE_MEASURE_PEAK_IN_CHILD_WITHIN(limitBytes, timeoutMs)                                        \
    if (!ChildPeak::inChild()) {                                                                           \
        const ChildPeak::Run childRun = ChildPeak::runCurrentTest(timeoutMs);                              \
        QVERIFY2(childRun.passed, qPrintable(childRun.failure));                                           \
        QVERIFY2(!ChildPeak::peakIsBounded                                                                 \
                     || (childRun.growthBytes >= 0 && childRun.growthBytes < qint64(limitBytes)),          \
                 qPrintable(QStringLiteral("the peak rose by %1 bytes").arg(childRun.growthBytes)));        \
        qInfo("the peak rose by %lld bytes", static_cast<long long>(childRun.growthBytes));               \
        return;                                                                                            \
    }                                                                                                      \
    const ChildPeak childPeak

#define INKVANE_MEASURE_PEAK_IN_CHILD(limitBytes)                                                          \
    INKVANE_MEASURE_PEAK_IN_CHILD_WITHIN(limitBytes, ChildPeak::defaultTimeoutMs)
