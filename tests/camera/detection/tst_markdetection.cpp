#include "common/TestMain.h"

#include "camera/detection/CrossDetection.h"
#include "camera/detection/MarkDetectors.h"
#include "camera/detection/MaskAnalysis.h"

#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QRandomGenerator>

namespace {

using namespace CameraDetection;

QImage groundPicture(int width, int height, int grey)
{
    QImage picture(width, height, QImage::Format_Grayscale8);
    picture.fill(QColor(grey, grey, grey));
    return picture;
}

// A disc centred on (x, y) in pixel indices: pixel i covers i .. i + 1 for
// the painter, so its centre lies half a pixel further on.
void paintDisc(QImage &picture, const QPointF &centre, double radius, int grey)
{
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(grey, grey, grey));
    painter.drawEllipse(centre + QPointF(0.5, 0.5), radius, radius);
}

void paintRect(QImage &picture, const QRect &rect, int grey)
{
    QPainter painter(&picture);
    painter.fillRect(rect, QColor(grey, grey, grey));
}

// Camera noise: every pixel moved by up to ±amplitude, the same every run.
void addNoise(QImage &picture, int amplitude)
{
    QRandomGenerator random(86);
    for (int y = 0; y < picture.height(); ++y) {
        uchar *row = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x)
            row[x] = uchar(qBound(0, row[x] + random.bounded(-amplitude, amplitude + 1), 255));
    }
}

// A plus of two bars thick pixels wide, the vertical one rows top .. top +
// length - 1 in the columns around centreX, the horizontal one likewise.
void paintPlus(QImage &picture, int centreX, int centreY, int thick, int first, int length, int grey)
{
    const int half = thick / 2;
    paintRect(picture, QRect(centreX - half, first, thick, length), grey);
    paintRect(picture, QRect(first, centreY - half, length, thick), grey);
}

} // namespace

class TestMarkDetection : public QObject
{
    Q_OBJECT

private slots:
    void findsDisc_data();
    void findsDisc();
    void discTouchingWindowEdgeIsNothing_data();
    void discTouchingWindowEdgeIsNothing();
    void ringReportsOuterCircle_data();
    void ringReportsOuterCircle();
    void crossNeedsArmFill_data();
    void crossNeedsArmFill();
    void circleWinsOverCross();
    void uniformPicturesHoldNoMark_data();
    void uniformPicturesHoldNoMark();
    void crossNeedsAnEmptierGround_data();
    void crossNeedsAnEmptierGround();
    void adaptivePassFindsFaintDot();
    void edgeCircle_data();
    void edgeCircle();
    void thresholdsOfFlatWindow();
    void adaptiveBlockSize_data();
    void adaptiveBlockSize();
    void adaptiveMaskKeepsWindowPlace_data();
    void adaptiveMaskKeepsWindowPlace();
    void cleanMaskFallsBackForThinLines();
    void componentMinimum();
    void oddPicturesAreSafe_data();
    void oddPicturesAreSafe();
    void unusableInputFindsNothing_data();
    void unusableInputFindsNothing();
};

void TestMarkDetection::findsDisc_data()
{
    QTest::addColumn<int>("ground");
    QTest::addColumn<int>("ink");
    QTest::addColumn<int>("type");
    QTest::addColumn<QRect>("window");
    QTest::addColumn<int>("noise");

    // A null window: the centred search over the whole picture. A circle
    // must be at least 18 % of its window, so the zone is the size of a mark.
    const QRect zone(40, 20, 120, 120);
    QTest::newRow("dark on light") << 215 << 35 << kDarkMarksOnly << zone << 0;
    QTest::newRow("dark on light, both looked for") << 215 << 35 << kBothPolarities << zone << 0;
    QTest::newRow("light on dark") << 40 << 225 << kLightMarksOnly << zone << 0;
    QTest::newRow("light on dark, both looked for") << 40 << 225 << kBothPolarities << zone << 0;
    QTest::newRow("dark, centred search") << 215 << 35 << kDarkMarksOnly << QRect() << 0;
    QTest::newRow("light, centred search") << 40 << 225 << kLightMarksOnly << QRect() << 0;
    QTest::newRow("dark with noise") << 200 << 50 << kDarkMarksOnly << zone << 12;
    QTest::newRow("light with noise, centred") << 50 << 200 << kLightMarksOnly << QRect() << 12;
    QTest::newRow("whole picture: too small for its window") << 215 << 35 << kDarkMarksOnly
                                                              << QRect(0, 0, 200, 200) << 0;
}

void TestMarkDetection::findsDisc()
{
    QFETCH(int, ground);
    QFETCH(int, ink);
    QFETCH(int, type);
    QFETCH(QRect, window);
    QFETCH(int, noise);

    QImage picture = groundPicture(200, 200, ground);
    const QPointF centre(100.5, 80.25);
    paintDisc(picture, centre, 30, ink);
    if (noise > 0)
        addNoise(picture, noise);

    const MarkDetection found = window.isNull() ? detectCentredCircle(picture, type, true)
                                                : detectInRect(picture, window, type, false);
    if (window.width() == 200) {
        QCOMPARE(found.kind, int(MarkDetection::None));
        return;
    }
    QCOMPARE(found.kind, int(MarkDetection::Circle));
    QVERIFY2(QLineF(found.centre, centre).length() <= 0.5,
             qPrintable(QStringLiteral("centre %1, %2").arg(found.centre.x()).arg(found.centre.y())));
    QVERIFY2(qAbs(found.radius - 30) <= 1, qPrintable(QString::number(found.radius)));
    QCOMPARE(found.fill, 0.0);
}

void TestMarkDetection::discTouchingWindowEdgeIsNothing_data()
{
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<QRect>("window");

    // The whole disc, but its leftmost pixels lie in the window's first column.
    QTest::newRow("on the picture's left edge") << QPointF(30, 100) << QRect(0, 0, 200, 200);
    QTest::newRow("cut by the picture's bottom edge") << QPointF(100, 185) << QRect(0, 0, 200, 200);
    QTest::newRow("cut by the window's left edge") << QPointF(100, 100) << QRect(85, 40, 115, 120);
    QTest::newRow("in the window's second row") << QPointF(100, 70) << QRect(40, 40, 120, 120);
}

void TestMarkDetection::discTouchingWindowEdgeIsNothing()
{
    QFETCH(QPointF, centre);
    QFETCH(QRect, window);

    QImage picture = groundPicture(200, 200, 210);
    paintDisc(picture, centre, 30, 40);
    QCOMPARE(detectInRect(picture, window, kBothPolarities, false).kind, int(MarkDetection::None));
}

void TestMarkDetection::ringReportsOuterCircle_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<double>("outer");
    QTest::addColumn<double>("inner");
    QTest::addColumn<bool>("innerAloneFound");

    // A ring-shaped mark: a dark disc with a light one inside, their
    // centres a pixel apart. A light disc of radius 10 is traced in too few
    // directions to count as a circle on its own; one of 15 is a circle, so
    // there both polarities see one and the larger must be chosen.
    QTest::newRow("dark 20, light 10") << 50 << 20.0 << 10.0 << false;
    QTest::newRow("dark 30, light 15") << 72 << 30.0 << 15.0 << true;
}

void TestMarkDetection::ringReportsOuterCircle()
{
    QFETCH(int, side);
    QFETCH(double, outer);
    QFETCH(double, inner);
    QFETCH(bool, innerAloneFound);

    QImage picture = groundPicture(side, side, 128);
    const QPointF centre((side - 1) / 2.0, (side - 1) / 2.0);
    paintDisc(picture, centre, outer, 30);
    paintDisc(picture, centre + QPointF(1, 0), inner, 230);

    const MarkDetection found = detectInRect(picture, picture.rect(), kBothPolarities, false);
    QCOMPARE(found.kind, int(MarkDetection::Circle));
    QVERIFY2(qAbs(found.radius - outer) <= 1, qPrintable(QString::number(found.radius)));
    QVERIFY(QLineF(found.centre, centre).length() <= 0.75);

    const MarkDetection light = detectInRect(picture, picture.rect(), kLightMarksOnly, false);
    QCOMPARE(light.kind, innerAloneFound ? int(MarkDetection::Circle) : int(MarkDetection::None));
    if (innerAloneFound)
        QVERIFY2(qAbs(light.radius - inner) <= 1, qPrintable(QString::number(light.radius)));
}

void TestMarkDetection::crossNeedsArmFill_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("found");

    // A 100-pixel window: the arm bands are 7 pixels wide, 700 pixels each.
    QTest::newRow("15 % of each band") << 15 << false;
    QTest::newRow("16 % of each band") << 16 << true;
}

void TestMarkDetection::crossNeedsArmFill()
{
    QFETCH(int, length);
    QFETCH(bool, found);

    QImage picture = groundPicture(100, 100, 220);
    paintPlus(picture, 50, 50, 7, 57 - length + 1, length, 20);
    const MarkDetection cross = detectInRect(picture, picture.rect(), kDarkMarksOnly, true);
    if (!found) {
        QCOMPARE(cross.kind, int(MarkDetection::None));
        return;
    }
    QCOMPARE(cross.kind, int(MarkDetection::Cross));
    QCOMPARE(cross.centre, QPointF(50, 50));
    QCOMPARE(cross.fill, 0.16);
    QCOMPARE(cross.radius, 0.0);
    // Without withCross the same picture has no mark.
    QCOMPARE(detectInRect(picture, picture.rect(), kDarkMarksOnly, false).kind, int(MarkDetection::None));
}

void TestMarkDetection::circleWinsOverCross()
{
    // A long cross off the middle of a 200-pixel window, and then a disc
    // beside it: the cross is looked for only when no circle is there.
    QImage picture = groundPicture(220, 200, 210);
    paintPlus(picture, 80, 90, 11, 35, 130, 30);
    addNoise(picture, 8);
    const QRect window(10, 0, 200, 200);
    const MarkDetection cross = detectInRect(picture, window, kBothPolarities, true);
    QCOMPARE(cross.kind, int(MarkDetection::Cross));
    QCOMPARE(cross.centre, QPointF(80, 90));

    paintDisc(picture, QPointF(160, 150), 40, 30);
    const MarkDetection circle = detectInRect(picture, window, kBothPolarities, true);
    QCOMPARE(circle.kind, int(MarkDetection::Circle));
    QVERIFY(QLineF(circle.centre, QPointF(160, 150)).length() <= 0.5);
}

void TestMarkDetection::uniformPicturesHoldNoMark_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("grey");
    QTest::addColumn<int>("noise");

    // The dark threshold is clamped up to 35 and the light one down to 230:
    // every pixel of these falls past one of them, and the mask is full.
    QTest::newRow("black, lens cap on") << QSize(320, 240) << 12 << 3;
    QTest::newRow("black, no noise") << QSize(200, 150) << 0 << 0;
    QTest::newRow("white stock") << QSize(320, 240) << 245 << 3;
    QTest::newRow("1 x 1 black") << QSize(1, 1) << 12 << 0;
    QTest::newRow("1 x 1 white") << QSize(1, 1) << 245 << 0;
}

void TestMarkDetection::uniformPicturesHoldNoMark()
{
    QFETCH(QSize, size);
    QFETCH(int, grey);
    QFETCH(int, noise);

    QImage picture = groundPicture(size.width(), size.height(), grey);
    if (noise > 0)
        addNoise(picture, noise);
    for (const int type : {kDarkMarksOnly, kLightMarksOnly, kBothPolarities}) {
        for (const bool adaptive : {false, true}) {
            const MarkDetection found = detectCircleOrCross(picture, picture.rect(), type, true, adaptive);
            QVERIFY2(found.kind == MarkDetection::None,
                     qPrintable(QStringLiteral("type %1%2: kind %3 at %4, %5")
                                    .arg(type)
                                    .arg(adaptive ? QStringLiteral(", adaptive") : QString())
                                    .arg(found.kind)
                                    .arg(found.centre.x())
                                    .arg(found.centre.y())));
        }
        QCOMPARE(detectCentredCircle(picture, type, true).kind, int(MarkDetection::None));
    }
}

void TestMarkDetection::crossNeedsAnEmptierGround_data()
{
    QTest::addColumn<int>("ground");
    QTest::addColumn<bool>("found");

    // A 100-pixel window whose arm bands are 7 pixels wide and full; outside
    // them a share of the ground is set as well (pixels scattered evenly).
    QTest::newRow("empty ground") << 0 << true;
    QTest::newRow("49 % of the ground set") << 49 << true;
    QTest::newRow("51 % of the ground set") << 51 << false;
    QTest::newRow("all the ground set") << 100 << false;
}

void TestMarkDetection::crossNeedsAnEmptierGround()
{
    QFETCH(int, ground);
    QFETCH(bool, found);

    DetectionMask mask;
    mask.width = 100;
    mask.height = 100;
    mask.bits.assign(100 * 100, 0);
    int groundPixels = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            const bool band = std::abs(x - 50) <= 3 || std::abs(y - 50) <= 3;
            if (!band)
                ++groundPixels;
            // A ground pixel is set wherever the running count of set ones
            // falls behind the share.
            const bool set = band || (groundPixels * ground / 100 != (groundPixels - 1) * ground / 100);
            mask.bits[size_t(x + 100 * y)] = set ? 1 : 0;
        }
    }
    const MarkDetection cross = findCross(mask, QRect(10, 20, 100, 100));
    QCOMPARE(cross.kind, found ? int(MarkDetection::Cross) : int(MarkDetection::None));
    if (found)
        QCOMPARE(cross.centre, QPointF(60, 70));
}

void TestMarkDetection::adaptivePassFindsFaintDot()
{
    // A faint dot among a few black specks of dirt: the specks stretch the
    // window's range, so the statistical threshold stays below the dot and
    // only the local-mean pass sees it.
    QImage picture = groundPicture(240, 180, 180);
    const QPointF centre(119.5, 89.5);
    paintDisc(picture, centre, 25, 140);
    for (const QPoint &speck : {QPoint(156, 88), QPoint(82, 60), QPoint(120, 128)})
        paintRect(picture, QRect(speck, QSize(3, 3)), 0);

    QCOMPARE(detectCentredCircle(picture, kDarkMarksOnly, false).kind, int(MarkDetection::None));
    const MarkDetection found = detectCentredCircle(picture, kDarkMarksOnly, true);
    QCOMPARE(found.kind, int(MarkDetection::Circle));
    QVERIFY2(QLineF(found.centre, centre).length() <= 0.75,
             qPrintable(QStringLiteral("centre %1, %2").arg(found.centre.x()).arg(found.centre.y())));
    QVERIFY2(qAbs(found.radius - 25) <= 1, qPrintable(QString::number(found.radius)));
}

void TestMarkDetection::edgeCircle_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<double>("radius");
    QTest::addColumn<int>("ground");
    QTest::addColumn<int>("ink");
    QTest::addColumn<bool>("found");

    QTest::newRow("cut by the right edge") << QSize(200, 200) << QPointF(185, 100) << 40.0 << 210 << 35 << true;
    QTest::newRow("light, cut by the top edge") << QSize(240, 200) << QPointF(100, 12) << 40.0 << 40 << 220 << true;
    QTest::newRow("cut by top and bottom") << QSize(200, 100) << QPointF(100, 49.5) << 55.0 << 210 << 35 << false;
    QTest::newRow("whole, clear of the edge") << QSize(200, 200) << QPointF(100, 100) << 40.0 << 210 << 35 << false;
}

void TestMarkDetection::edgeCircle()
{
    QFETCH(QSize, size);
    QFETCH(QPointF, centre);
    QFETCH(double, radius);
    QFETCH(int, ground);
    QFETCH(int, ink);
    QFETCH(bool, found);

    QImage picture = groundPicture(size.width(), size.height(), ground);
    paintDisc(picture, centre, radius, ink);
    QPointF foundCentre(-1, -1);
    double foundRadius = -1;
    QCOMPARE(findEdgeCircle(picture, 2 * radius, kBothPolarities, &foundCentre, &foundRadius), found);
    if (!found) {
        QCOMPARE(foundRadius, -1.0);
        return;
    }
    QVERIFY2(QLineF(foundCentre, centre).length() <= 1,
             qPrintable(QStringLiteral("centre %1, %2").arg(foundCentre.x()).arg(foundCentre.y())));
    QVERIFY2(qAbs(foundRadius - radius) <= 1, qPrintable(QString::number(foundRadius)));
    // Missing outputs and a tiny diameter are refused.
    QVERIFY(!findEdgeCircle(picture, 2 * radius, kBothPolarities, nullptr, &foundRadius));
    QVERIFY(!findEdgeCircle(picture, 7.9, kBothPolarities, &foundCentre, &foundRadius));
}

void TestMarkDetection::thresholdsOfFlatWindow()
{
    // A flat grey 100: dark threshold 82, light 118 raised to 120; nothing set.
    QImage picture = groundPicture(60, 40, 100);
    QVERIFY(!thresholdGlobal(picture, picture.rect(), 0).anySet());
    QVERIFY(!thresholdGlobal(picture, picture.rect(), 1).anySet());
    QCOMPARE(detectInRect(picture, picture.rect(), kBothPolarities, true).kind, int(MarkDetection::None));

    // One pixel at each threshold is set, one beyond it is not.
    paintRect(picture, QRect(10, 10, 1, 1), 82);
    paintRect(picture, QRect(12, 10, 1, 1), 83);
    paintRect(picture, QRect(14, 10, 1, 1), 120);
    paintRect(picture, QRect(16, 10, 1, 1), 119);
    const DetectionMask dark = thresholdGlobal(picture, picture.rect(), 0);
    const DetectionMask light = thresholdGlobal(picture, picture.rect(), 1);
    QCOMPARE(dark.count(), 1);
    QVERIFY(dark.at(10, 10));
    QCOMPARE(light.count(), 1);
    QVERIFY(light.at(14, 10));
}

void TestMarkDetection::adaptiveBlockSize_data()
{
    QTest::addColumn<double>("hint");
    QTest::addColumn<int>("block");

    QTest::newRow("15") << 15.0 << 15;
    QTest::newRow("16 rounds and goes odd") << 16.0 << 17;
    QTest::newRow("20.4") << 20.4 << 21;
    QTest::newRow("511") << 511.0 << 511;
    QTest::newRow("600 is capped") << 600.0 << 511;
}

void TestMarkDetection::adaptiveBlockSize()
{
    QFETCH(double, hint);
    QFETCH(int, block);
    QCOMPARE(CameraDetection::adaptiveBlockSize(hint), block);
}

void TestMarkDetection::adaptiveMaskKeepsWindowPlace_data()
{
    QTest::addColumn<int>("polarity");
    QTest::addColumn<int>("ground");
    QTest::addColumn<int>("ink");

    QTest::newRow("dark speck") << 0 << 200 << 150;
    QTest::newRow("light speck") << 1 << 60 << 110;
}

void TestMarkDetection::adaptiveMaskKeepsWindowPlace()
{
    QFETCH(int, polarity);
    QFETCH(int, ground);
    QFETCH(int, ink);

    // A speck 50 grey levels off the ground at window position (10, 10), and
    // a band of the other extreme just left of the window: within half a
    // block (7 pixels) of it the ground stands out against the local mean,
    // which only a threshold that sees beyond the window finds.
    QImage picture = groundPicture(100, 100, ground);
    paintRect(picture, QRect(30, 40, 3, 3), ink);
    paintRect(picture, QRect(0, 0, 20, 100), polarity == 0 ? 255 : 0);
    const QRect window(20, 30, 40, 40);
    const DetectionMask mask = thresholdAdaptive(picture, window, polarity, 15);
    QCOMPARE(mask.width, 40);
    QCOMPARE(mask.height, 40);
    for (int y = 10; y < 13; ++y) {
        for (int x = 10; x < 13; ++x)
            QVERIFY(mask.at(x, y));
    }
    int speck = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 7; x < 40; ++x)
            speck += mask.at(x, y) ? 1 : 0;
    }
    QCOMPARE(speck, 9);
    QVERIFY(mask.at(0, 20));
    QVERIFY(!mask.at(8, 20));
}

void TestMarkDetection::cleanMaskFallsBackForThinLines()
{
    DetectionMask mask;
    mask.width = 60;
    mask.height = 40;
    mask.bits.assign(2400, 0);
    const auto set = [&mask](int x, int y) { mask.bits[size_t(x + 60 * y)] = 1; };
    // A line one pixel thick: opening would wipe it out, so the closing stands.
    for (int x = 10; x < 50; ++x)
        set(x, 20);
    DetectionMask cleaned = cleanMask(mask);
    QCOMPARE(cleaned.count(), 40);
    QVERIFY(cleaned.at(10, 20) && cleaned.at(49, 20));

    // A block with a stray pixel and a notch: opened, the stray pixel goes
    // and the one-pixel notch is filled.
    mask.bits.assign(2400, 0);
    for (int y = 5; y < 15; ++y) {
        for (int x = 5; x < 15; ++x) {
            if (!(x == 9 && y == 5))
                set(x, y);
        }
    }
    set(30, 30);
    cleaned = cleanMask(mask);
    QCOMPARE(cleaned.count(), 100);
    QVERIFY(!cleaned.at(30, 30));
}

void TestMarkDetection::componentMinimum()
{
    QCOMPARE(defaultComponentMinimum(200, 150), 25);
    QCOMPARE(defaultComponentMinimum(29999, 1), 24);

    // 24 and 25 pixels in a 30,000-pixel mask: only the larger stays.
    DetectionMask mask;
    mask.width = 200;
    mask.height = 150;
    mask.bits.assign(30000, 0);
    for (int i = 0; i < 24; ++i)
        mask.bits[size_t(10 * 200 + 10 + i)] = 1;
    for (int i = 0; i < 25; ++i)
        mask.bits[size_t(20 * 200 + 10 + i)] = 1;
    const QVector<Component> components = findComponents(mask, 0);
    QCOMPARE(components.size(), 1);
    QCOMPARE(components.front().size(), 25);
    QCOMPARE(components.front().front(), QPoint(10, 20));
    QCOMPARE(findComponents(mask, 20).size(), 2);
}

void TestMarkDetection::oddPicturesAreSafe_data()
{
    QTest::addColumn<QSize>("size");

    QTest::newRow("1 x 1") << QSize(1, 1);
    QTest::newRow("3 x 2") << QSize(3, 2);
    QTest::newRow("7 x 500") << QSize(7, 500);
    QTest::newRow("41 x 41") << QSize(41, 41);
    QTest::newRow("333 x 97") << QSize(333, 97);
}

void TestMarkDetection::oddPicturesAreSafe()
{
    QFETCH(QSize, size);

    // Camera pictures come from outside: any size and content is read
    // within its bounds (the sanitizer build checks it) and gives an answer.
    QImage picture = groundPicture(size.width(), size.height(), 128);
    addNoise(picture, 127);
    const QRect inner = picture.rect().adjusted(0, 0, -size.width() / 2, -size.height() / 3);
    for (const QRect &window : {picture.rect(), inner, QRect(0, 0, 1, 1)}) {
        for (const bool adaptive : {false, true}) {
            const MarkDetection found = detectCircleOrCross(picture, window, kBothPolarities, true, adaptive);
            QVERIFY(found.kind >= MarkDetection::None && found.kind <= MarkDetection::Cross);
        }
    }
    QVERIFY(detectCentredCircle(picture, kBothPolarities, true).kind != MarkDetection::Cross);
    QPointF centre;
    double radius = 0;
    findEdgeCircle(picture, 8, kBothPolarities, &centre, &radius);
}

void TestMarkDetection::unusableInputFindsNothing_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QRect>("window");

    QImage grey = groundPicture(200, 200, 210);
    paintDisc(grey, QPointF(100, 100), 30, 40);
    QTest::newRow("colour picture") << grey.convertToFormat(QImage::Format_RGB32) << QRect(0, 0, 200, 200);
    QTest::newRow("null picture") << QImage() << QRect(0, 0, 200, 200);
    QTest::newRow("empty window") << grey << QRect(50, 50, 0, 80);
    QTest::newRow("window beyond the picture") << grey << QRect(20, 20, 200, 200);
    QTest::newRow("window outside the picture") << grey << QRect(300, 300, 50, 50);
}

void TestMarkDetection::unusableInputFindsNothing()
{
    QFETCH(QImage, picture);
    QFETCH(QRect, window);

    QCOMPARE(detectInRect(picture, window, kBothPolarities, true).kind, int(MarkDetection::None));
    QCOMPARE(detectCircleOrCross(picture, window, kBothPolarities, true, true).kind, int(MarkDetection::None));
    QVERIFY(thresholdGlobal(picture, window, 0).isNull());
    QVERIFY(thresholdAdaptive(picture, window, 1, 40).isNull());
    if (picture.format() != QImage::Format_Grayscale8) {
        QCOMPARE(detectCentredCircle(picture, kBothPolarities, true).kind, int(MarkDetection::None));
        QPointF centre;
        double radius = 0;
        QVERIFY(!findEdgeCircle(picture, 60, kBothPolarities, &centre, &radius));
    }
}

INKVANE_TEST_MAIN(TestMarkDetection)
#include "tst_markdetection.moc"
