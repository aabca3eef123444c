/*
 * Checks the text pieces that encodeRasterBlock makes from a picture: a block header, then a row
 * header and a pixel string for each row with something dark in it, then a closing piece. Some
 * tests compare the pieces literally. Others join them and pass them through FirmwareJob::parse,
 * so writer and reader are held to the same format. Each test builds its own picture and settings
 * and shares no state.
 */
#include "common/TestMain.h"

#include "document/InfillSettings.h"
#include "firmware/FirmwareJob.h"
#include "job/RasterBlock.h"

#include <QImage>
#include <QRectF>

namespace {

QImage whiteImage(int width, int height)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(255);
    return image;
}

// Indexes the scan line by x, so the image must have one byte per pixel; an RGB32 image would need
// setPixel instead. Coordinates are not range-checked.
void setGrey(QImage &image, int x, int y, int grey) { image.scanLine(y)[x] = uchar(grey); }

InfillSettings settings(int endToEnd, int pattern, double speed = 500.0)
{
    InfillSettings infill;
    infill.engraveSpeed = speed;
    infill.endToEnd = endToEnd;
    infill.drawPattern = pattern;
    return infill;
}

// The block read back by the job reader, wrapped in a job of its own.
FirmwareJob::Block readBack(const QStringList &pieces)
{
    const FirmwareJob::Job job = FirmwareJob::parse(QLatin1String("H") + pieces.join(QString())
                                                    + QLatin1String("x0y0s20e"));
    // A parse error or a block count other than one gives a default block, so first() is not
    // called on an empty list.
    if (!job.error.isEmpty() || job.blocks.size() != 1) {
        qWarning() << job.error;
        return FirmwareJob::Block();
    }
    return job.blocks.first();
}

} // namespace

class TestRasterBlock : public QObject
{
    Q_OBJECT

private slots:
    void allWhiteGivesHeaderAndEnd();
    void widthLimit_data();
    void widthLimit();
    void rowSpan_data();
    void rowSpan();
    void bottomUpPatternsReverseTheRows_data();
    void bottomUpPatternsReverseTheRows();
    void pixelsBecomeSevenBitCharacters();
    void otherFormatsAreReadAsGrey();
};

void TestRasterBlock::allWhiteGivesHeaderAndEnd()
{
    InfillSettings infill = settings(2, 2);
    infill.infillTravelSpeed = 300;
    infill.dotTime = 100;
    infill.infillPower = 4;
    infill.airAssist = 2;
    infill.bandSelection = 2;
    infill.reverseOffset = 0.3;
    const QStringList pieces = encodeRasterBlock(whiteImage(6, 3), QRectF(1.5, 2, 6, 3), infill);
    // Three blank rows add no pieces, even with endToEnd at 2. Only the header, with position and
    // size to four decimals, and the closing Q remain.
    QCOMPARE(pieces, QStringList({QStringLiteral("I1.5000y2.0000s300x6.0000y3.0000s500x6y3p100P4i3o0b2d2r0.300e"),
                                  QStringLiteral("Q")}));
}

void TestRasterBlock::widthLimit_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("encoded");
    QTest::newRow("8000") << 8000 << true;
    QTest::newRow("8001") << 8001 << false;
}

void TestRasterBlock::widthLimit()
{
    QFETCH(int, width);
    QFETCH(bool, encoded);
    QImage image = whiteImage(width, 1);
    // One dark pixel keeps the row from being left out as blank, and endToEnd 2 makes its pixel
    // string as long as the picture is wide.
    setGrey(image, width - 1, 0, 0);
    const QStringList pieces = encodeRasterBlock(image, QRectF(0, 0, 10, 1), settings(2, 0));
    QCOMPARE(!pieces.isEmpty(), encoded);
    if (encoded) {
        QCOMPARE(pieces.size(), 4);
        QCOMPARE(pieces.at(2).size(), width);
    }
    // A null picture gives an empty list, just as one that is too wide does.
    QVERIFY(encodeRasterBlock(QImage(), QRectF(0, 0, 1, 1), settings(2, 0)).isEmpty());
}

// In a row header the second x is one past the last dark column and l is the difference: dark
// columns 100 and 299 give x100x300 and l200. Grey 239 still counts as dark, 240 no longer does.
void TestRasterBlock::rowSpan_data()
{
    QTest::addColumn<QList<int>>("darkColumns");
    QTest::addColumn<int>("darkGrey");
    QTest::addColumn<int>("endToEnd");
    QTest::addColumn<QString>("rowHeader");
    QTest::addColumn<int>("pixels");

    QTest::newRow("single dot") << QList<int>{17} << 0 << 0 << "y0.0000x17x18s10l1e" << 1;
    QTest::newRow("span with light pixels") << QList<int>{100, 299} << 0 << 0 << "y0.0000x100x300s110l200e" << 200;
    QTest::newRow("end to end") << QList<int>{100, 299} << 0 << 2 << "y0.0000x0x1000s500l1000e" << 1000;
    QTest::newRow("239 is dark") << QList<int>{500} << 239 << 0 << "y0.0000x500x501s10l1e" << 1;
    QTest::newRow("240 is light") << QList<int>{500} << 240 << 0 << QString() << 0;
    QTest::newRow("240 is light end to end") << QList<int>{500} << 240 << 2 << QString() << 0;
}

void TestRasterBlock::rowSpan()
{
    QFETCH(QList<int>, darkColumns);
    QFETCH(int, darkGrey);
    QFETCH(int, endToEnd);
    QFETCH(QString, rowHeader);
    QFETCH(int, pixels);

    QImage image = whiteImage(1000, 1);
    for (int column : darkColumns)
        setGrey(image, column, 0, darkGrey);
    const QStringList pieces = encodeRasterBlock(image, QRectF(0, 0, 100, 0.1), settings(endToEnd, 0));
    // No expected row header means a blank row: just the block header and the closing piece.
    if (rowHeader.isEmpty()) {
        QCOMPARE(pieces.size(), 2);
        return;
    }
    QCOMPARE(pieces.size(), 4);
    QCOMPARE(pieces.at(1), rowHeader);
    QCOMPARE(pieces.at(2).size(), pixels);
    // The first and last characters are the dark ends unless the row runs end to end.
    if (endToEnd == 0) {
        QCOMPARE(pieces.at(2).front().unicode(), ushort(darkGrey >> 1));
        QCOMPARE(pieces.at(2).back().unicode(), ushort(darkGrey >> 1));
    }
}

void TestRasterBlock::bottomUpPatternsReverseTheRows_data()
{
    QTest::addColumn<int>("pattern");
    QTest::addColumn<QList<double>>("rows");
    for (int pattern = 0; pattern < 6; ++pattern) {
        // Patterns 3 to 5 write the bottom row first. The picture is 1 mm per pixel, so a row's y
        // equals its index.
        QTest::addRow("pattern %d", pattern)
            << pattern << (pattern >= 3 ? QList<double>{2, 0} : QList<double>{0, 2});
    }
}

void TestRasterBlock::bottomUpPatternsReverseTheRows()
{
    QFETCH(int, pattern);
    QFETCH(QList<double>, rows);
    QImage image = whiteImage(4, 3);
    setGrey(image, 1, 0, 0);
    setGrey(image, 2, 2, 0);
    const FirmwareJob::Block block = readBack(encodeRasterBlock(image, QRectF(0, 0, 4, 3), settings(0, pattern)));
    QCOMPARE(block.kind, qint32(FirmwareJob::Block::Image));
    // The row count stays the picture's height though the blank row is left out.
    QCOMPARE(block.imageFlag, 3);
    // Pattern 4 is written with direction 1, the same as pattern 1; only the order of the rows
    // tells them apart.
    QCOMPARE(block.direction, pattern % 3);
    QList<double> written;
    for (const FirmwareJob::ScanRow &row : block.rows)
        written.append(row.y);
    QCOMPARE(written, rows);
}

void TestRasterBlock::pixelsBecomeSevenBitCharacters()
{
    QImage image = whiteImage(5, 1);
    // Each grey loses its lowest bit: 128 becomes 0x40, 254 becomes 0x7f and 239 becomes 0x77,
    // while 0 and 1 both become 0.
    const int greys[] = {0, 1, 128, 254, 239};
    for (int x = 0; x < 5; ++x)
        setGrey(image, x, 0, greys[x]);
    const FirmwareJob::Block block = readBack(encodeRasterBlock(image, QRectF(0, 0, 5, 1), settings(2, 0)));
    QCOMPARE(block.rows.size(), 1);
    QCOMPARE(block.rows.first().data, QByteArray::fromHex("0000407f77"));
}

void TestRasterBlock::otherFormatsAreReadAsGrey()
{
    QImage image(3, 1, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixel(1, 0, qRgb(0, 0, 0));
    const QStringList pieces = encodeRasterBlock(image, QRectF(0, 0, 3, 1), settings(0, 0));
    QCOMPARE(pieces.size(), 4);
    QCOMPARE(pieces.at(1), QStringLiteral("y0.0000x1x2s176l1e"));
    // A black pixel is a string of one NUL character, not an empty string.
    QCOMPARE(pieces.at(2), QString(QChar(0)));
}

INKVANE_TEST_MAIN(TestRasterBlock)

#include "tst_rasterblock.moc"
