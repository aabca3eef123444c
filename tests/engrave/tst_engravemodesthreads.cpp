#include "common/TestMain.h"

#include "engrave/DiffusionKernel.h"
#include "engrave/EngraveModes.h"
#include "engrave/ImageEngraveMode.h"
#include "engrave/ImageEngraveSettings.h"

#include <QImage>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

// Its own program: the tables of the mode stage are built on first use, so
// only a process that has not rendered anything yet shows the race.
class TestEngraveModesThreads : public QObject
{
    Q_OBJECT
private slots:
    void firstUseFromManyThreads();
};

namespace {

QImage testPicture()
{
    QImage grey(173, 61, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.scanLine(y)[x] = uchar((x * 3 + y * 5) % 256);
    return grey;
}

// Every mode that reads a shared table, and a few that do not.
const QList<int> raceModes = {EngraveHalftone, EngraveJarvis, EngraveSierra, EngraveFloydSteinberg,
                              EngraveStucki, EngraveAtkinson, EngraveNewsprint, EngraveOrdered};

QList<QImage> renderAll(const QImage &grey)
{
    QList<QImage> images;
    for (int mode : raceModes) {
        ImageEngraveSettings s;
        s.mode = mode;
        images.append(applyEngraveMode(grey, s, 25.4 / 254));
    }
    return images;
}

} // namespace

void TestEngraveModesThreads::firstUseFromManyThreads()
{
    const QImage grey = testPicture();
    constexpr int threadCount = 8;
    std::vector<QList<QImage>> results(threadCount);
    std::vector<int> kernelDivisors(threadCount);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};

    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            // Each thread starts with a different mode, so that the first
            // uses of the tables overlap with other work.
            QList<int> order = raceModes;
            std::rotate(order.begin(), order.begin() + t % order.size(), order.end());
            QList<QImage> images;
            for (int i = 0; i < raceModes.size(); ++i)
                images.append(QImage());
            for (int mode : order) {
                ImageEngraveSettings s;
                s.mode = mode;
                images[raceModes.indexOf(mode)] = applyEngraveMode(grey, s, 25.4 / 254);
            }
            kernelDivisors[t] = diffusionKernel(t % 5).divisor;
            results[t] = images;
        });
    }
    while (ready.load() < threadCount)
        std::this_thread::yield();
    go = true;
    for (std::thread &thread : threads)
        thread.join();

    const QList<QImage> single = renderAll(grey);
    for (int t = 0; t < threadCount; ++t) {
        for (int i = 0; i < raceModes.size(); ++i)
            QVERIFY2(results[t][i] == single[i],
                     qPrintable(QStringLiteral("thread %1, mode %2").arg(t).arg(raceModes[i])));
        QCOMPARE(kernelDivisors[t], diffusionKernel(t % 5).divisor);
    }
}

INKVANE_TEST_MAIN(TestEngraveModesThreads)
#include "tst_engravemodesthreads.moc"
