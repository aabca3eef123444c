#pragma once

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <utility>

// Work a GUI-thread owner asks for, made on the global thread pool one
// computation at a time. An owner that asks as its user clicks, drags or
// resizes wants only the newest answer: an ask made while one computation
// runs waits and replaces any ask waiting before it, and asking again for
// the one running asks nothing new. Each result lands on the owner's thread
// with the key it was asked under; the owner, which alone knows what it
// wants by then, keeps it or drops it.
//
// The work must own what it reads (capture by value): it may outlive the
// owner, whose end drops its result. Work that runs out of memory lands as
// a default-constructed result, never as an exception on the owner's
// thread.
template <typename Key, typename Result>
class NewestOnPool
{
public:
    using Landed = std::function<void(const Key &key, Result result)>;

    explicit NewestOnPool(Landed landed)
        : m_landed(std::move(landed))
    {
    }
    NewestOnPool(const NewestOnPool &) = delete;
    NewestOnPool &operator=(const NewestOnPool &) = delete;

    void ask(const Key &key, std::function<Result()> work)
    {
        if (m_running && m_runningKey == key) {
            m_waiting.reset();
            return;
        }
        m_waiting.emplace(Waiting{key, std::move(work)});
        start();
    }

    // Forgets the ask that waits; the computation running still lands.
    void dropWaiting() { m_waiting.reset(); }

    // Whether a computation runs or waits. A finished one counts until its
    // result has landed.
    bool pending() const { return m_running || m_waiting.has_value(); }

private:
    struct Waiting {
        Key key;
        std::function<Result()> work;
    };

    void start()
    {
        if (m_running || !m_waiting)
            return;
        if (!m_watcher) {
            m_watcher = std::make_unique<QFutureWatcher<Result>>();
            QObject::connect(m_watcher.get(), &QFutureWatcherBase::finished, m_watcher.get(),
                             [this]() { finished(); });
        }
        Waiting next = std::move(*m_waiting);
        m_waiting.reset();
        m_running = true;
        m_runningKey = next.key;
        m_watcher->setFuture(QtConcurrent::run([work = std::move(next.work)]() -> Result {
            try {
                return work();
            } catch (const std::bad_alloc &) {
                return Result();
            }
        }));
    }

    void finished()
    {
        if (!m_running || m_watcher->isRunning())
            return;
        m_running = false;
        Result result = m_watcher->result();
        // The future would hold the result until the next computation.
        m_watcher->setFuture(QFuture<Result>());
        const Key key = m_runningKey;
        start();
        m_landed(key, std::move(result));
    }

    Landed m_landed;
    bool m_running = false;
    Key m_runningKey{};
    std::optional<Waiting> m_waiting;
    std::unique_ptr<QFutureWatcher<Result>> m_watcher;
};
