#pragma once

#include <QByteArray>
#include <QPointF>
#include <QPolygonF>
#include <QString>
#include <QVector>

// The job text read back into records, so that the preview and the
// simulation replay exactly what the machine receives.
namespace FirmwareJob {

struct ScanRow
{
    double y = 0.0;      // pixel rows for image blocks, else mm below the block's top
    double xStart = 0.0; // relative to the block's left edge, pixel columns for images
    double xEnd = 0.0;
    double speed = 0.0;
    QVector<QPointF> spans; // fill blocks: laser-on intervals (from, to), absolute mm
    QByteArray data;        // image blocks: one byte a pixel column from xStart
};

struct Block
{
    enum Kind : qint32 { Fill = 0, Image = 1, Cut = 2 };

    qint32 kind = Fill;
    double originX = 0.0;
    double originY = 0.0;
    double travelSpeed = 0.0;
    double width = 0.0;
    double height = 0.0;
    double workSpeed = 0.0;
    double pixelColumns = 0.0;
    double pixelRows = 0.0;
    double minPower = 0.0;
    double maxPower = 0.0;
    qint32 imageFlag = 0;
    qint32 dataLength = 0;
    qint32 overscan = 0;
    qint32 direction = 0;
    double reverseOffset = 0.0;
    QVector<ScanRow> rows;       // engrave blocks
    QVector<QPolygonF> contours; // cut blocks, mm
};

struct Job
{
    bool home = false;
    QVector<Block> blocks;
    bool returnToOrigin = false;
    QString error; // empty when the whole text was read
};

// Calls run(j, k) for every run of burnt pixels of an image row (bytes of 4
// or less), from column j to column k (exclusive), counted from xStart.
template <typename Run>
void forEachBurntRun(const ScanRow &row, Run run)
{
    const auto *data = reinterpret_cast<const uchar *>(row.data.constData());
    const int count = row.data.size();
    for (int j = 0; j < count;) {
        if (data[j] > 4) {
            ++j;
            continue;
        }
        int k = j;
        while (k < count && data[k] <= 4)
            ++k;
        run(j, k);
        j = k;
    }
}

// Reads the text as Latin-1 bytes. Stops at the first byte it cannot read:
// the result then keeps the blocks completed before it and an error that
// names the byte position and the reason.
Job parse(const QString &text);

} // namespace FirmwareJob

// Their members only hold shared-data pointers, so a vector may move them
// with memcpy.
Q_DECLARE_TYPEINFO(FirmwareJob::ScanRow, Q_MOVABLE_TYPE);
Q_DECLARE_TYPEINFO(FirmwareJob::Block, Q_MOVABLE_TYPE);
