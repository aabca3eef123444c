/*
 * Checks how a picture becomes a list of outlines with holes, using pictures drawn in memory whose
 * geometry is known in advance. The tests cover the steps one by one (choice of cut-off, trace
 * scale, grey copy, blur, the potrace call, removal of a dark frame) and also the whole chain
 * through traceImage. Small helpers draw the pictures and compare bounds within a tolerance, since
 * traced curves rarely hit whole pixels. The last test rebuilds the chain from its steps and
 * demands the same shapes from traceImage for 1-bit pictures. Tests share no state, so they can
 * run in any order.
 */
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "engrave/BitmapTrace.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

namespace {

QImage canvas(int width, int height, const QColor &background)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(background);
    return image;
}

void fillRect(QImage &image, const QRect &rect, const QColor &color)
{
    QPainter painter(&image);
    painter.fillRect(rect, color);
}

void fillEllipse(QImage &image, const QPointF &centre, double radius, const QColor &color)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(centre, radius, radius);
}

// Compares the four edges rather than position and size, so a shift and a wrong size are both held
// to the same limit. A difference equal to the tolerance still passes.
bool nearRect(const QRectF &actual, const QRectF &expected, double tolerance)
{
    return qAbs(actual.left() - expected.left()) <= tolerance
        && qAbs(actual.top() - expected.top()) <= tolerance
        && qAbs(actual.right() - expected.right()) <= tolerance
        && qAbs(actual.bottom() - expected.bottom()) <= tolerance;
}

QString describe(const QRectF &r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QPainterPath rectPath(const QRectF &rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

// Order counts: shapes, and the holes within each shape, are compared index by index, so the same
// figures listed in another order are reported as different. The sizes are checked first, which
// keeps the indexing into b within range.
bool sameShapes(const QList<TracedShape> &a, const QList<TracedShape> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!TestSupport::samePath(a.at(i).outline, b.at(i).outline) || a.at(i).holes.size() != b.at(i).holes.size())
            return false;
        for (int h = 0; h < a.at(i).holes.size(); ++h) {
            if (!TestSupport::samePath(a.at(i).holes.at(h), b.at(i).holes.at(h)))
                return false;
        }
    }
    return true;
}

// A scan-like 1-bit picture, traced at its own size: blobs, rings and bars
// up to every border, in a width that is no multiple of a byte.
QImage oneBitPicture(QImage::Format format, QRgb zero, QRgb one, quint32 seed)
{
    // 2003 pixels are 250 full bytes and 3 bits, so the last used byte of each row is only partly
    // filled. The width also lies above the 2000 pixels from which pictures are traced without
    // enlargement.
    QImage drawing = canvas(2003, 157, Qt::white);
    QRandomGenerator random(seed);
    {
        QPainter painter(&drawing);
        // Odd rounds give filled blobs, even rounds give rings whose pen grows with the radius:
        // radius 2 gives a width of about 1.3, radius 31 about 6.2. Centres may fall close to a
        // border, so figures get cut off there.
        for (int i = 0; i < 120; ++i) {
            const QPointF centre(random.bounded(2003), random.bounded(157));
            const double radius = 2 + random.bounded(30);
            if (i % 2) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(Qt::black);
            } else {
                painter.setPen(QPen(Qt::black, 1 + radius / 6));
                painter.setBrush(Qt::NoBrush);
            }
            painter.drawEllipse(centre, radius, radius * 0.8);
        }
        // Three solid rows tie the figures that reach the top into one shape along that border.
        painter.fillRect(QRect(0, 0, 2003, 3), Qt::black);
    }
    // Thresholding happens once, to plain Mono; the second conversion only changes how the bits
    // are stored. Setting the colour table afterwards recolours the picture without touching the
    // bits, so each format and colour pair shows the same drawing, with bit 1 as the drawn
    // figures.
    QImage mono = drawing.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither).convertToFormat(format);
    mono.setColorTable({zero, one});
    return mono;
}

} // namespace

class TestBitmapTrace : public QObject
{
    Q_OBJECT
private slots:
    void automaticCutOff_data();
    void automaticCutOff();
    void lightLogoIsTracedAtItsCutOff();
    void scaleTable_data();
    void scaleTable();
    void squareInPictureCoordinates_data();
    void squareInPictureCoordinates();
    void darkFrameGivesTheLightFigure();
    void ringTouchingBordersIsKept();
    void holesAndIslands();
    void transparentTracesAsWhite();
    void cutOffIsTruncated();
    void marginIsRemoved();
    void dropFrameOutlinesKeepsOrder();
    void blur3Truncates();
    void oneBitPicturesTraceAsTheirGreyCopy_data();
    void oneBitPicturesTraceAsTheirGreyCopy();
};

void TestBitmapTrace::automaticCutOff_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<int>("cutOff");

    QImage dark = canvas(200, 100, QColor(30, 30, 30));
    fillRect(dark, QRect(0, 0, 80, 100), Qt::white); // 40 % light
    QTest::newRow("mostly dark") << dark << 127;

    // For a flat grey logo on white the expected cut-off lies between the two tones: 100 < 179 <
    // 255 here, and 200 < 215 < 255 in the next row. The logo itself therefore counts as ink.
    QImage grey100 = canvas(200, 100, Qt::white);
    fillRect(grey100, QRect(20, 20, 40, 50), QColor(100, 100, 100)); // 10 % of the picture
    QTest::newRow("grey-100 logo") << grey100 << 179;

    QImage grey200 = canvas(200, 100, Qt::white);
    fillRect(grey200, QRect(20, 20, 40, 50), QColor(200, 200, 200));
    QTest::newRow("grey-200 logo") << grey200 << 215;

    // A lighter tone on less than 3 % of the flat dark pixels does not count.
    QImage twoTones = grey100;
    // 25 pixels of the lighter tone stand against 2000 of grey 100, about 1.2 %, so the result has
    // to stay at 179.
    fillRect(twoTones, QRect(100, 20, 5, 5), QColor(200, 200, 200));
    QTest::newRow("minor light tone ignored") << twoTones << 179;

    QImage lines = canvas(200, 100, Qt::white);
    // The 19 lines cover 1900 of 20000 pixels, 9.5 %, almost as much as the logos above. It is
    // their width of one pixel, not a lack of ink, that leads to 127.
    for (int x = 10; x < 200; x += 10)
        fillRect(lines, QRect(x, 0, 1, 100), Qt::black);
    QTest::newRow("only thin lines") << lines << 127;

    QTest::newRow("null") << QImage() << 127;
}

void TestBitmapTrace::automaticCutOff()
{
    QFETCH(QImage, picture);
    QTEST(autoTraceThreshold(picture), "cutOff");
}

void TestBitmapTrace::lightLogoIsTracedAtItsCutOff()
{
    QImage picture = canvas(400, 250, Qt::white);
    fillRect(picture, QRect(50, 40, 120, 100), QColor(200, 200, 200));
    // Grey 200 is lighter than 127, so the fixed cut-off finds nothing. This shows that the shape
    // found next is owed to the automatic one.
    QVERIFY(traceImage(picture, 127).isEmpty());
    const QList<TracedShape> shapes = traceImage(picture, autoTraceThreshold(picture));
    QCOMPARE(shapes.size(), 1);
    const QRectF bounds = shapes.first().outline.boundingRect();
    QVERIFY2(nearRect(bounds, QRectF(50, 40, 120, 100), 1.0), qPrintable(describe(bounds)));
}

void TestBitmapTrace::scaleTable_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("factor");
    QTest::addColumn<int>("turdSize");
    QTest::newRow("500 x 300") << QSize(500, 300) << 3 << 12;
    QTest::newRow("1500 x 1000") << QSize(1500, 1000) << 2 << 5;
    // The longer side decides: 1999 is still doubled, while 2000 in the last but one row is traced
    // as it is, however narrow the picture.
    QTest::newRow("1999 x 10") << QSize(1999, 10) << 2 << 5;
    QTest::newRow("2400 x 1800") << QSize(2400, 1800) << 1 << 2;
    QTest::newRow("10 x 2000") << QSize(10, 2000) << 1 << 2;
    QTest::newRow("empty") << QSize(0, 0) << 3 << 12;
}

void TestBitmapTrace::scaleTable()
{
    QFETCH(QSize, size);
    QFETCH(int, factor);
    QCOMPARE(traceUpscaleFactor(size), factor);
    QTEST(int(traceTurdSize(factor)), "turdSize");
}

void TestBitmapTrace::squareInPictureCoordinates_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("square");
    QTest::newRow("traced at 3x") << QSize(500, 300) << QRect(100, 80, 120, 90);
    QTest::newRow("traced at 2x") << QSize(1500, 1000) << QRect(300, 200, 400, 300);
    QTest::newRow("traced as is") << QSize(2400, 1800) << QRect(500, 400, 600, 500);
}

void TestBitmapTrace::squareInPictureCoordinates()
{
    QFETCH(QSize, size);
    QFETCH(QRect, square);
    QImage picture = canvas(size.width(), size.height(), Qt::white);
    fillRect(picture, square, Qt::black);
    // A speckle of one pixel is dropped at every scale.
    fillRect(picture, QRect(20, 20, 1, 1), Qt::black);

    // Enlarged 3, 2 and 1 times, the speckle covers about 9, 4 and 1 pixels, which stays within
    // the turd sizes 12, 5 and 2 for these scales.
    const QList<TracedShape> shapes = traceImage(picture, 127);
    QCOMPARE(shapes.size(), 1);
    QVERIFY(shapes.first().holes.isEmpty());
    const QRectF bounds = shapes.first().outline.boundingRect();
    // Bounds must come back in picture pixels, not enlarged ones: the first square spans 100 to
    // 220 and not 300 to 660. Converting to QRectF matters too, as its right edge is 220 where
    // QRect::right() gives 219.
    QVERIFY2(nearRect(bounds, QRectF(square), 1.0), qPrintable(describe(bounds)));
}

void TestBitmapTrace::darkFrameGivesTheLightFigure()
{
    QImage picture = canvas(300, 300, Qt::black);
    fillEllipse(picture, QPointF(150, 150), 60, Qt::white);

    // potrace itself sees a frame with a hole.
    const QList<TracedShape> raw = tracePotrace(picture, 127, 1.0, 0.2, 2);
    QCOMPARE(raw.size(), 1);
    QCOMPARE(raw.first().holes.size(), 1);

    // The full chain drops the frame and promotes its hole to an outline, so the white disc of
    // radius 60 around (150, 150) remains, spanning 90 to 210.
    const QList<TracedShape> shapes = traceImage(picture, 127);
    QCOMPARE(shapes.size(), 1);
    QVERIFY(shapes.first().holes.isEmpty());
    const QRectF bounds = shapes.first().outline.boundingRect();
    QVERIFY2(nearRect(bounds, QRectF(90, 90, 120, 120), 1.5), qPrintable(describe(bounds)));
}

void TestBitmapTrace::ringTouchingBordersIsKept()
{
    // The ring reaches all four borders but leaves the corners white, so it
    // is a figure, not a frame.
    QImage picture = canvas(200, 200, Qt::white);
    fillEllipse(picture, QPointF(100, 100), 100, Qt::black);
    fillEllipse(picture, QPointF(100, 100), 50, Qt::white);
    const QList<TracedShape> shapes = traceImage(picture, 127);
    QCOMPARE(shapes.size(), 1);
    QCOMPARE(shapes.first().holes.size(), 1);
    const QRectF hole = shapes.first().holes.first().boundingRect();
    QVERIFY2(nearRect(hole, QRectF(50, 50, 100, 100), 1.5), qPrintable(describe(hole)));
}

// Three discs drawn over each other leave a ring with radii 120 and 80 and an island of radius 30.
// The island has to come out as a shape of its own, not as part of the ring.
void TestBitmapTrace::holesAndIslands()
{
    QImage picture = canvas(400, 300, Qt::white);
    fillEllipse(picture, QPointF(200, 150), 120, Qt::black);
    fillEllipse(picture, QPointF(200, 150), 80, Qt::white);
    fillEllipse(picture, QPointF(200, 150), 30, Qt::black);
    const QList<TracedShape> shapes = traceImage(picture, 127);
    QCOMPARE(shapes.size(), 2);
    int withHole = 0;
    // The order of the two shapes is left open, so each is recognised by whether it has holes. The
    // count at the end is needed because two shapes without holes would otherwise get through the
    // loop if their bounds matched.
    for (const TracedShape &shape : shapes) {
        const QRectF bounds = shape.outline.boundingRect();
        if (shape.holes.isEmpty()) {
            QVERIFY2(nearRect(bounds, QRectF(170, 120, 60, 60), 1.5), qPrintable(describe(bounds)));
        } else {
            ++withHole;
            QCOMPARE(shape.holes.size(), 1);
            QVERIFY2(nearRect(bounds, QRectF(80, 30, 240, 240), 1.5), qPrintable(describe(bounds)));
        }
    }
    QCOMPARE(withHole, 1);
}

void TestBitmapTrace::transparentTracesAsWhite()
{
    QImage clear(120, 80, QImage::Format_ARGB32);
    // Qt::transparent is black with alpha 0. If alpha were ignored, the whole picture would be
    // ink, so the grey copy has to read 255 here.
    clear.fill(Qt::transparent);
    QVERIFY(traceImage(clear, 127).isEmpty());
    QVERIFY(traceImage(QImage(), 127).isEmpty());
    QCOMPARE(int(traceGrayscale(clear).constScanLine(40)[60]), 255);
    QCOMPARE(traceGrayscale(clear).format(), QImage::Format_Grayscale8);
}

void TestBitmapTrace::cutOffIsTruncated()
{
    QImage picture = canvas(40, 40, Qt::white);
    fillRect(picture, QRect(10, 10, 20, 20), QColor(100, 100, 100));
    // 100.9 is read as 100, and a tone of 100 is not below that. At 101 it is, so ink means
    // strictly darker than the truncated cut-off.
    QVERIFY(tracePotrace(picture, 100.9, 1.0, 0.2, 2).isEmpty());
    QCOMPARE(tracePotrace(picture, 101.0, 1.0, 0.2, 2).size(), 1);
    // potrace drops paths of at most the turd size in area: a 2 x 2 dot
    // survives 3.9 (read as 3) and goes at 4.
    fillRect(picture, QRect(2, 2, 2, 2), Qt::black);
    QCOMPARE(tracePotrace(picture, 128, 1.0, 0.2, 3.9).size(), 2);
    QCOMPARE(tracePotrace(picture, 128, 1.0, 0.2, 4.0).size(), 1);
}

void TestBitmapTrace::marginIsRemoved()
{
    // Ink up to every border: the outline is the picture's own rectangle.
    const QImage black = canvas(37, 21, Qt::black);
    const QList<TracedShape> shapes = tracePotrace(black, 128, 1.0, 0.2, 2);
    QCOMPARE(shapes.size(), 1);
    // The tolerance of 1e-9 allows only rounding noise, so even a fraction of a pixel left over
    // from a margin around the picture would fail.
    QVERIFY2(nearRect(shapes.first().outline.boundingRect(), QRectF(0, 0, 37, 21), 1e-9),
             qPrintable(describe(shapes.first().outline.boundingRect())));
}

void TestBitmapTrace::dropFrameOutlinesKeepsOrder()
{
    TracedShape first{rectPath(QRectF(40, 40, 5, 5)), {}};
    TracedShape frame{rectPath(QRectF(0, 0, 100, 80)),
                      {rectPath(QRectF(10, 10, 20, 20)), rectPath(QRectF(60, 10, 20, 20))}};
    TracedShape island{rectPath(QRectF(15, 15, 5, 5)), {}};
    // Reaches the borders with a hole, but covers far less than its box.
    QPainterPath diamond;
    diamond.moveTo(50, 0);
    diamond.lineTo(100, 40);
    diamond.lineTo(50, 80);
    diamond.lineTo(0, 40);
    diamond.closeSubpath();
    // The diamond touches all four borders and has a hole, but its area is 4000 of the 8000 in its
    // box. Reaching the borders alone must not make it a frame.
    TracedShape diamondShape{diamond, {rectPath(QRectF(45, 35, 10, 10))}};

    QList<TracedShape> shapes{first, frame, island, diamondShape};
    // The list is changed in place. The frame gives way to its two holes at its own position, so
    // four shapes become five and the island moves from index 2 to 3.
    dropFrameOutlines(shapes, 100, 80, 1.0);
    QCOMPARE(shapes.size(), 5);
    QCOMPARE(shapes.at(0).outline, first.outline);
    QCOMPARE(shapes.at(1).outline, frame.holes.at(0));
    QCOMPARE(shapes.at(2).outline, frame.holes.at(1));
    QVERIFY(shapes.at(1).holes.isEmpty() && shapes.at(2).holes.isEmpty());
    QCOMPARE(shapes.at(3).outline, island.outline);
    QCOMPARE(shapes.at(4).holes.size(), 1);

    // The border margin shrinks with the trace scale: 2 / 2 + 1 = 2 pixels at 2x.
    QList<TracedShape> inset{{rectPath(QRectF(2.5, 2.5, 95, 75)), {rectPath(QRectF(10, 10, 5, 5))}}};
    dropFrameOutlines(inset, 100, 80, 2.0);
    QCOMPARE(inset.first().holes.size(), 1);
    // The outline lies 2.5 from each border. At 2x that is beyond the limit of 2, so the list was
    // left alone and can be used again; at 1x the limit is 2 / 1 + 1 = 3 and the frame is replaced
    // by its hole.
    dropFrameOutlines(inset, 100, 80, 1.0);
    QVERIFY(inset.first().holes.isEmpty());
}

void TestBitmapTrace::blur3Truncates()
{
    QImage row(3, 1, QImage::Format_Grayscale8);
    row.scanLine(0)[0] = 1;
    row.scanLine(0)[1] = 1;
    row.scanLine(0)[2] = 0;
    const QImage blurred = boxBlur3(row);
    // (1 + 1 + 1) / 3, (1 + 1 + 0) / 3, (1 + 0 + 0) / 3 with the edges repeated.
    QCOMPARE(int(blurred.constScanLine(0)[0]), 1);
    // This is the pixel that tells truncation from rounding: 2 / 3 becomes 0, where rounding would
    // give 1.
    QCOMPARE(int(blurred.constScanLine(0)[1]), 0);
    QCOMPARE(int(blurred.constScanLine(0)[2]), 0);

    QImage column(1, 3, QImage::Format_Grayscale8);
    column.scanLine(0)[0] = 255;
    column.scanLine(1)[0] = 0;
    column.scanLine(2)[0] = 0;
    const QImage vertical = boxBlur3(column);
    // The same rule downwards, with the top pixel repeated: (255 + 255 + 0) / 3 = 170, then 255 /
    // 3 = 85, then 0. The column is one pixel wide, so averaging sideways changes nothing.
    QCOMPARE(int(vertical.constScanLine(0)[0]), 170);
    QCOMPARE(int(vertical.constScanLine(1)[0]), 85);
    QCOMPARE(int(vertical.constScanLine(2)[0]), 0);
}

void TestBitmapTrace::oneBitPicturesTraceAsTheirGreyCopy_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<uint>("zero");
    QTest::addColumn<uint>("one");
    QTest::addColumn<int>("cutOff");
    const int mono = QImage::Format_Mono;
    const int lsb = QImage::Format_MonoLSB;
    QTest::newRow("black on white") << mono << uint(0xFFFFFFFF) << uint(0xFF000000) << 127;
    QTest::newRow("black on white, LSB first") << lsb << uint(0xFFFFFFFF) << uint(0xFF000000) << 127;
    QTest::newRow("white on black") << mono << uint(0xFF000000) << uint(0xFFFFFFFF) << 127;
    // The two colours have greys of about 218 and 157. At 127 neither is ink; the next row cuts at
    // 170, between them, so only bit 1 is.
    QTest::newRow("two colours, both light") << lsb << uint(0xFFC0E0FF) << uint(0xFF90A0B0) << 127;
    QTest::newRow("two colours, cut between") << mono << uint(0xFFC0E0FF) << uint(0xFF90A0B0) << 170;
    QTest::newRow("both ink") << mono << uint(0xFF202020) << uint(0xFF000000) << 127;
    QTest::newRow("transparent ink") << mono << uint(0xFFFFFFFF) << uint(0x00000000) << 127;
    // Black at alpha 0x80 over white gives about 127, below the cut-off of 140, so it is ink. In
    // the next row alpha 0x60 gives about 159, which is not.
    QTest::newRow("half transparent ink") << lsb << uint(0x00FFFFFF) << uint(0x80000000) << 140;
    QTest::newRow("half transparent, light") << mono << uint(0x00FFFFFF) << uint(0x60000000) << 140;
}

void TestBitmapTrace::oneBitPicturesTraceAsTheirGreyCopy()
{
    QFETCH(int, format);
    QFETCH(uint, zero);
    QFETCH(uint, one);
    QFETCH(int, cutOff);
    const QImage picture = oneBitPicture(QImage::Format(format), zero, one, 5);
    // The comparison holds only at factor 1, because the expected shapes are built below with a
    // scale of 1.0 and the turd size for that factor.
    QCOMPARE(traceUpscaleFactor(picture.size()), 1);
    // The road of every other picture: the grey copy, traced and freed of a frame.
    QList<TracedShape> expected = tracePotrace(traceGrayscale(picture), cutOff, 1.0, 0.2, traceTurdSize(1));
    dropFrameOutlines(expected, picture.width(), picture.height(), 1.0);
    const QList<TracedShape> traced = traceImage(picture, cutOff);
    QVERIFY(sameShapes(traced, expected));
    // Two empty lists would also be equal, so this row makes sure that there was something to
    // compare. Other rows may rightly yield few shapes or none, for instance when both colours are
    // light.
    if (QTest::currentDataTag() == QLatin1String("black on white"))
        QVERIFY(traced.size() > 20);
}

INKVANE_TEST_MAIN(TestBitmapTrace)
#include "tst_bitmaptrace.moc"
