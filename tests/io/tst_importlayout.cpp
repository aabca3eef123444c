/*
 * Checks where imported files are placed and what is said when artwork does not fit the bed.
 * layoutImportedFiles takes the extent of each file and returns one offset per file, in the same
 * order; adding an offset to an extent gives its final place. Files are set side by side with a
 * gap, and a bed limits the row width for top-left placement. checkArtworkAgainstBed is separate:
 * it takes a placed area and returns a sentence, or an empty string when there is nothing to
 * report.
 */
#include "common/TestMain.h"

#include "io/ImportLayout.h"

class TestImportLayout : public QObject
{
    Q_OBJECT
private slots:
    void rowsNoWiderThanTheBed();
    void wideFileStaysInFirstRow();
    void bedTopLeftShift();
    void centreOnPoint();
    void noBedGivesOneRow();
    void asInFileKeepsCoordinates();
    void emptyBatch();
    void bedCheck_data();
    void bedCheck();
};

namespace {

const QRectF kBed(0, 0, 610, 458);

// The gap is fixed at 10 mm, which the expected coordinates below include.
ImportLayoutParams params(ImportPlacement placement, const QRectF &bed = kBed, const QPointF &anchor = {})
{
    ImportLayoutParams p;
    p.placement = placement;
    p.bedRect = bed;
    p.anchorMm = anchor;
    p.gapMm = 10;
    return p;
}

} // namespace

void TestImportLayout::rowsNoWiderThanTheBed()
{
    // The extents start at different corners, so each offset must also cancel the file's own
    // origin: the second becomes (305, -5). The third would start at 620, past the 610 mm bed, and
    // opens a row at 150 + 10 = 160.
    const QList<QRectF> extents = {QRectF(0, 0, 300, 100), QRectF(5, 5, 300, 150), QRectF(-20, 0, 300, 50)};
    const QList<QPointF> offsets = layoutImportedFiles(extents, params(BedTopLeft));
    QCOMPARE(offsets.size(), 3);
    QCOMPARE(extents[0].topLeft() + offsets[0], QPointF(0, 0));
    QCOMPARE(extents[1].topLeft() + offsets[1], QPointF(310, 0)); // ends exactly at 610
    QCOMPARE(extents[2].topLeft() + offsets[2], QPointF(0, 160)); // below the taller one
}

void TestImportLayout::wideFileStaysInFirstRow()
{
    // 900 mm exceeds the bed, but moving a file out of an empty row would gain no room, so it
    // stays at the top. The next file goes below it, at 100 + 10 = 110.
    const QList<QRectF> extents = {QRectF(0, 0, 900, 100), QRectF(0, 0, 10, 10)};
    const QList<QPointF> offsets = layoutImportedFiles(extents, params(BedTopLeft));
    QCOMPARE(offsets[0], QPointF(0, 0));
    QCOMPARE(offsets[1], QPointF(0, 110));
    QCOMPARE(checkArtworkAgainstBed(extents[0].translated(offsets[0]), kBed),
             QStringLiteral("900.00 x 100.00 mm is larger than the 610.00 x 458.00 mm bed. It was not resized."));
}

void TestImportLayout::bedTopLeftShift()
{
    // The offset carries the extent's corner to the bed's corner: 0 - (-50) = 50 and 0 - 20 = -20.
    // With the bed at (100, 200) both values grow by that corner.
    QCOMPARE(layoutImportedFiles({QRectF(-50, 20, 30, 30)}, params(BedTopLeft)), QList<QPointF>{QPointF(50, -20)});
    QCOMPARE(layoutImportedFiles({QRectF(-50, 20, 30, 30)}, params(BedTopLeft, QRectF(100, 200, 610, 458))),
             QList<QPointF>{QPointF(150, 180)});
}

void TestImportLayout::centreOnPoint()
{
    // The row as a whole is centred: 40 + 10 + 60 = 110 wide and 30 high around (100, 100) puts
    // its corner at (45, 85). The second file starts at 45 + 40 + 10 = 95, and both share the top
    // edge.
    const QList<QRectF> extents = {QRectF(0, 0, 40, 20), QRectF(0, 0, 60, 30)};
    for (const ImportPlacement placement : {CentreOnPoint, ViewCentre}) {
        const QList<QPointF> offsets = layoutImportedFiles(extents, params(placement, kBed, QPointF(100, 100)));
        QCOMPARE(offsets, (QList<QPointF>{QPointF(45, 85), QPointF(95, 85)}));
    }
}

void TestImportLayout::noBedGivesOneRow()
{
    // A null bed gives no width limit and an origin of (0, 0). Each file starts 410 after the
    // last, at 0, 410 and 820.
    const QList<QRectF> extents = {QRectF(10, 10, 400, 10), QRectF(0, 0, 400, 10), QRectF(0, 0, 400, 10)};
    const QList<QPointF> offsets = layoutImportedFiles(extents, params(BedTopLeft, QRectF()));
    QCOMPARE(offsets, (QList<QPointF>{QPointF(-10, -10), QPointF(410, 0), QPointF(820, 0)}));
}

void TestImportLayout::asInFileKeepsCoordinates()
{
    // Identical extents overlap in the file's own coordinates and are left so; each file still
    // gets its zero offset.
    const QList<QRectF> extents = {QRectF(5, 5, 100, 100), QRectF(5, 5, 100, 100)};
    QCOMPARE(layoutImportedFiles(extents, params(AsInFile)), (QList<QPointF>{QPointF(), QPointF()}));
}

void TestImportLayout::emptyBatch()
{
    QVERIFY(layoutImportedFiles({}, params(CentreOnPoint)).isEmpty());
}

void TestImportLayout::bedCheck_data()
{
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<QRectF>("bed");
    QTest::addColumn<QString>("text");
    const QString outside = QStringLiteral("Part of the artwork is outside the bed.");
    QTest::newRow("too large") << QRectF(0, 0, 700, 100) << kBed
                               << QStringLiteral("700.00 x 100.00 mm is larger than the 610.00 x 458.00 mm "
                                                 "bed. It was not resized.");
    QTest::newRow("exact fit") << kBed << kBed << QString();
    // Rounding noise of half a micrometre must not raise a message, on the far side or, in the
    // next row, on the near side.
    QTest::newRow("overshoot 0.0005") << QRectF(0, 0, 610.0005, 458) << kBed << QString();
    QTest::newRow("left of the bed by 0.0005") << QRectF(-0.0005, 10, 100, 100) << kBed << QString();
    QTest::newRow("partly outside") << QRectF(600, 0, 20, 20) << kBed << outside;
    QTest::newRow("above the bed") << QRectF(10, -5, 20, 20) << kBed << outside;
    // QRectF calls a rectangle of zero width empty, but a straight line has such an extent and
    // must still be checked, as the next row shows.
    QTest::newRow("thin line inside") << QRectF(10, 10, 0, 100) << kBed << QString();
    QTest::newRow("thin line outside") << QRectF(700, 10, 0, 100) << kBed << outside;
    // With neither width nor height there is no artwork, so its position far off the bed does not
    // matter.
    QTest::newRow("empty area") << QRectF(900, 900, 0, 0) << kBed << QString();
    // Without a known bed there is nothing to compare with, so even a large area passes silently.
    QTest::newRow("unknown bed") << QRectF(0, 0, 900, 900) << QRectF() << QString();
}

void TestImportLayout::bedCheck()
{
    QFETCH(QRectF, area);
    QFETCH(QRectF, bed);
    QFETCH(QString, text);
    QCOMPARE(checkArtworkAgainstBed(area, bed), text);
}

INKVANE_TEST_MAIN(TestImportLayout)
#include "tst_importlayout.moc"
