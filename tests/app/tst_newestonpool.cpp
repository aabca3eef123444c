// Work asked of the pool while earlier work runs: the newest ask is made
// next and those it replaced never, an ask for the one running adds
// nothing, a lack of memory lands as an empty result, and an owner that
// ends first hears nothing.

#include "app/NewestOnPool.h"

#include "common/TestMain.h"

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int landingTimeout = 60000;

// Holds the work the pool runs until the test lets it go.
struct Gate {
    QSemaphore entered;
    QSemaphore open;
    std::atomic<int> runs{0};
};

struct Landing {
    int key = 0;
    QString result;
};

// A pool whose work waits at a gate, and what landed from it.
struct Rig {
    std::vector<Landing> landed;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    NewestOnPool<int, QString> pool{[this](const int &key, QString result) { landed.push_back({key, result}); }};

    void ask(int key, const QString &answer)
    {
        pool.ask(key, [gate = gate, answer]() {
            ++gate->runs;
            gate->entered.release();
            gate->open.acquire();
            return answer;
        });
    }
    // Until the computation asked for is running.
    bool running() { return gate->entered.tryAcquire(1, landingTimeout); }
    void letGo(int computations) { gate->open.release(computations); }
};

} // namespace

class TestNewestOnPool : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void newestAskIsMadeNext();
    void askForTheRunningOneAddsNothing();
    void lackOfMemoryLandsEmpty();
    void ownerGoneHearsNothing();
};

void TestNewestOnPool::cleanup()
{
    QThreadPool::globalInstance()->waitForDone();
}

void TestNewestOnPool::newestAskIsMadeNext()
{
    Rig rig;
    rig.ask(1, QStringLiteral("one"));
    QVERIFY(rig.running());
    rig.ask(2, QStringLiteral("two"));
    rig.ask(3, QStringLiteral("three"));
    QVERIFY(rig.pool.pending());
    rig.letGo(2);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.pool.pending(), landingTimeout);
    QCOMPARE(int(rig.landed.size()), 2);
    QCOMPARE(rig.landed[0].key, 1);
    QCOMPARE(rig.landed[0].result, QStringLiteral("one"));
    QCOMPARE(rig.landed[1].key, 3);
    QCOMPARE(rig.landed[1].result, QStringLiteral("three"));
    QCOMPARE(rig.gate->runs.load(), 2);

    // What waits can be forgotten; what runs still lands.
    rig.ask(4, QStringLiteral("four"));
    QVERIFY(rig.running());
    rig.ask(5, QStringLiteral("five"));
    rig.pool.dropWaiting();
    rig.letGo(2);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.pool.pending(), landingTimeout);
    QCOMPARE(int(rig.landed.size()), 3);
    QCOMPARE(rig.landed[2].key, 4);
    QCOMPARE(rig.gate->runs.load(), 3);
}

void TestNewestOnPool::askForTheRunningOneAddsNothing()
{
    Rig rig;
    rig.ask(1, QStringLiteral("one"));
    QVERIFY(rig.running());
    rig.ask(2, QStringLiteral("two"));
    // Back to the one running: the ask waiting is no longer wanted.
    rig.ask(1, QStringLiteral("one again"));
    rig.letGo(2);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.pool.pending(), landingTimeout);
    QCOMPARE(int(rig.landed.size()), 1);
    QCOMPARE(rig.landed[0].result, QStringLiteral("one"));
    QCOMPARE(rig.gate->runs.load(), 1);

    // Once landed, the same key is asked anew.
    rig.ask(1, QStringLiteral("one later"));
    rig.letGo(1);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.pool.pending(), landingTimeout);
    QCOMPARE(int(rig.landed.size()), 2);
    QCOMPARE(rig.landed[1].result, QStringLiteral("one later"));
}

void TestNewestOnPool::lackOfMemoryLandsEmpty()
{
    std::vector<Landing> landed;
    NewestOnPool<int, QString> pool([&landed](const int &key, QString result) { landed.push_back({key, result}); });
    pool.ask(7, []() -> QString { throw std::bad_alloc(); });
    QTRY_VERIFY_WITH_TIMEOUT(!pool.pending(), landingTimeout);
    QCOMPARE(int(landed.size()), 1);
    QCOMPARE(landed[0].key, 7);
    QVERIFY(landed[0].result.isNull());
}

void TestNewestOnPool::ownerGoneHearsNothing()
{
    auto rig = std::make_unique<Rig>();
    const std::shared_ptr<Gate> gate = rig->gate;
    rig->ask(1, QStringLiteral("one"));
    QVERIFY(rig->running());
    rig.reset();
    gate->open.release();
    QThreadPool::globalInstance()->waitForDone();
    // A landing now would write into the rig that is gone: the sanitizer
    // build sees it.
    QCoreApplication::processEvents();
    QCOMPARE(gate->runs.load(), 1);
}

INKVANE_TEST_MAIN(TestNewestOnPool)
#include "tst_newestonpool.moc"
