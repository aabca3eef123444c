// The camera's snapshots as the GUI thread meets them: the share of its time
// spent in gaps of over 100 ms between its events (target: at most 5 % at
// the cap of 4096 x 4096 pixels), the largest gap, and the pictures shown a
// second at the cap and at 1920 x 1080. Snapshots come from a camera
// server on 127.0.0.1; the decode and the steps over the whole picture run
// off the GUI thread, in the picture reader.
#include "QtBenchmarkMain.h"

#include "camera/CameraController.h"
#include "camera/CameraPage.h"
#include "common/CameraTestServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QImage cameraPicture(const QSize &size)
{
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = qRgb((x / 64) % 2 ? 200 : 60, (y / 64) % 2 ? 190 : 70, (x + y) % 256);
    }
    return picture;
}

void measureCamera(benchmark::State &state, const QSize &size)
{
    CameraTestServer server;
    if (!server.start()) {
        state.SkipWithError("no camera server");
        return;
    }
    server.setAnswer(CameraTestServer::picture(cameraPicture(size), "JPG"));
    CameraPage page;
    page.resize(800, 600);
    page.show();
    CameraController controller(&page, nullptr, nullptr, nullptr, CameraController::PositionRequester());
    page.streamUrlEdit()->setText(server.url());
    controller.connectCameraPreview();
    // The first picture, then the measured run.
    QElapsedTimer waited;
    waited.start();
    while (page.streamState() != CameraPage::Live && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    for (auto _ : state) {
        const int requestsBefore = server.requestCount();
        QElapsedTimer run;
        run.start();
        qint64 last = 0;
        qint64 inLongGaps = 0;
        qint64 largest = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = run.elapsed();
            const qint64 gap = now - last;
            last = now;
            largest = std::max(largest, gap);
            if (gap > 100)
                inLongGaps += gap;
        });
        tick.start();
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        tick.stop();
        const double seconds = run.elapsed() / 1000.0;
        state.counters["long_gap_share_pct"] = 100.0 * double(inLongGaps) / double(run.elapsed());
        state.counters["largest_gap_ms"] = double(largest);
        state.counters["pictures_per_s"] = double(server.requestCount() - requestsBefore) / seconds;
    }
    controller.disconnectCameraPreview();
}

void BM_CameraAtTheCap(benchmark::State &state)
{
    measureCamera(state, QSize(4096, 4096));
}
BENCHMARK(BM_CameraAtTheCap)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_Camera1920x1080(benchmark::State &state)
{
    measureCamera(state, QSize(1920, 1080));
}
BENCHMARK(BM_Camera1920x1080)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv);
}
