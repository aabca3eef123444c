// Detection runs on the GUI thread while the camera panel is live. Detect in
// Setup searches centred windows and, when the statistical threshold finds
// no dot, the local-mean threshold again: the slowest case is a picture with
// no dot at all (target 250 ms for 1280 x 720). Find Marks matches a mark's
// outline over every whole picture it receives (target 80 ms for 1280 x 720
// with four printed 5 mm marks and 30 other blobs at 0.1 mm a pixel).
#include "QtBenchmarkMain.h"
#include "camera/detection/MarkDetectors.h"
#include "camera/detection/PrintedMarker.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Uneven light over a textured sheet, with camera noise.
QImage sheetPicture(int noise)
{
    QImage picture(kWidth, kHeight, QImage::Format_Grayscale8);
    QRandomGenerator random(7);
    for (int y = 0; y < kHeight; ++y) {
        uchar *row = picture.scanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            const int light = 170 + 40 * x / kWidth - 30 * y / kHeight;
            row[x] = uchar(qBound(0, light + random.bounded(-noise, noise + 1), 255));
        }
    }
    return picture;
}

// A picture with things on it, none of them round: bars, frames and lines.
QImage pictureWithoutCircle()
{
    QImage picture = sheetPicture(14);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator random(11);
    for (int i = 0; i < 24; ++i) {
        const QRectF box(random.bounded(kWidth - 120), random.bounded(kHeight - 120), 20 + random.bounded(100),
                         8 + random.bounded(30));
        const int grey = 30 + random.bounded(60);
        if (i % 3 == 0) {
            painter.setPen(QPen(QColor(grey, grey, grey), 4));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(box.adjusted(0, 0, 0, 60));
        } else if (i % 3 == 1) {
            painter.setPen(QPen(QColor(grey, grey, grey), 3));
            painter.drawLine(box.topLeft(), box.bottomRight() + QPointF(80, 40));
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(grey, grey, grey));
            painter.drawRect(box);
        }
    }
    return picture;
}

QPolygonF squareOutline()
{
    return QPolygonF({{-2.5, -2.5}, {2.5, -2.5}, {2.5, 2.5}, {-2.5, 2.5}, {-2.5, -2.5}});
}

// Four printed 5 mm squares, turned, among 30 dots and bars of other sizes.
QImage pictureWithMarks()
{
    QImage picture = sheetPicture(6);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(35, 35, 35));
    const QPointF marks[] = {{180, 140}, {1100, 150}, {200, 600}, {1080, 580}};
    for (int i = 0; i < 4; ++i) {
        painter.save();
        painter.translate(marks[i]);
        painter.scale(10, 10);
        painter.rotate(12 + 23 * i);
        painter.drawPolygon(squareOutline());
        painter.restore();
    }
    QRandomGenerator random(5);
    for (int i = 0; i < 30; ++i) {
        const QPointF at(300 + random.bounded(680), 60 + random.bounded(600));
        const double size = 8 + random.bounded(70);
        if (i % 2 == 0)
            painter.drawEllipse(at, size / 2, size / 2);
        else
            painter.drawRect(QRectF(at, QSizeF(size, size / 3)));
    }
    return picture;
}

void BM_CentredCircleNoCircle(benchmark::State &state)
{
    const QImage picture = pictureWithoutCircle();
    if (CameraDetection::detectCentredCircle(picture, CameraDetection::kDarkMarksOnly, true).found()) {
        state.SkipWithError("the picture holds a circle");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(CameraDetection::detectCentredCircle(picture, CameraDetection::kDarkMarksOnly, true));
}

void BM_MatchMarkerWholePicture(benchmark::State &state)
{
    const QImage picture = pictureWithMarks();
    const QList<QPolygonF> outline{squareOutline()};
    const auto match = [&] {
        return CameraDetection::matchMarkerTemplate(picture, picture.rect(), outline, QPointF(0, 0), 0.1, 0.1,
                                                    CameraDetection::kDarkMarksOnly, true);
    };
    if (match().kind != MarkDetection::PrintedMarker) {
        state.SkipWithError("no printed mark matched");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(match());
}

} // namespace

BENCHMARK(BM_CentredCircleNoCircle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchMarkerWholePicture)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runQtBenchmarks<QGuiApplication>(argc, argv);
}
