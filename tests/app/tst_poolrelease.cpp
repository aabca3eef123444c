// A picture handed to the pool is freed there, not on the thread that let
// go of it, and only once no copy shares its pixels.

#include "app/PoolRelease.h"

#include "common/TestMain.h"

#include <QThread>

#include <atomic>
#include <vector>

namespace {

struct Freed {
    std::atomic<QThread *> thread{nullptr};
    std::atomic<int> count{0};
};

void noteFreed(void *info)
{
    auto *freed = static_cast<Freed *>(info);
    freed->thread = QThread::currentThread();
    ++freed->count;
}

} // namespace

class TestPoolRelease : public QObject
{
    Q_OBJECT

private slots:
    void freedOnThePool();
    void aCopyKeepsThePixels();
};

void TestPoolRelease::freedOnThePool()
{
    Freed freed;
    std::vector<uchar> pixels(64 * 32 * 4);
    releaseOnPool(QImage(pixels.data(), 64, 32, QImage::Format_RGB32, noteFreed, &freed));
    QTRY_COMPARE_WITH_TIMEOUT(freed.count.load(), 1, 60000);
    QVERIFY(freed.thread.load() != QThread::currentThread());
    releaseOnPool(QImage());
}

void TestPoolRelease::aCopyKeepsThePixels()
{
    Freed freed;
    std::vector<uchar> pixels(64 * 32 * 4);
    QImage kept(pixels.data(), 64, 32, QImage::Format_RGB32, noteFreed, &freed);
    releaseOnPool(kept);
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(freed.count.load(), 0);
    kept = QImage();
    QCOMPARE(freed.count.load(), 1);
    QCOMPARE(freed.thread.load(), QThread::currentThread());
}

INKVANE_TEST_MAIN(TestPoolRelease)
#include "tst_poolrelease.moc"
