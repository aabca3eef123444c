/*
 * Checks a camera preview widget in two ways: by asking it for its state and geometry, and by
 * rendering it and classifying the pixels. The rendering tests go through one helper that shows
 * the widget and grabs an image, then find zone and marker by colour bounds and the crosshair by
 * blending its red over a sampled ground colour. Changes made after showing are picked up by
 * taking a fresh grab, so setters must come before the shot that is to reflect them. Expected
 * positions rest on integer centring at (w - 1) / 2 and (h - 1) / 2.
 */
#include "common/TestMain.h"

#include "camera/CameraPreview.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace {

// The crosshair's red, (214, 74, 74) at alpha 190, over the ground. A
// one-pixel antialiased line on a whole coordinate covers half of the pixel
// row (or column) it names and half of the one before.
bool isCrosshairRed(const QColor &c, const QColor &ground)
{
    // Alpha 190 of 255, halved for the half-covered pixel, gives about 0.37. Over grey 128 the
    // expected colour is then about (160, 108, 108), and a difference of 4 per channel is allowed
    // for rounding.
    const double a = 190.0 / 255.0 * 0.5;
    const auto near = [a](int seen, int line, int under) { return qAbs(seen - (under + (line - under) * a)) <= 4; };
    return near(c.red(), 214, ground.red()) && near(c.green(), 74, ground.green())
           && near(c.blue(), 74, ground.blue());
}

// Tests dominance of green rather than an exact colour, so blended edge pixels can still count.
// Grey fails because its channels are equal, and the crosshair fails because its red exceeds its
// green.
bool isZoneGreen(const QColor &c)
{
    return c.green() > c.red() + 60 && c.green() > c.blue() + 40;
}

// The margins keep out a ground that is merely bluish: #EEF2F6 has blue only 8 above red, far
// short of 60.
bool isMarkerBlue(const QColor &c)
{
    return c.blue() > c.red() + 60 && c.blue() > c.green() + 20;
}

// Grows a rectangle by one matching pixel at a time. With no match it stays null, which the tests
// use as proof that nothing of that colour is drawn. A single stray match far away would stretch
// the result.
template<typename Test>
QRect boundsOf(const QImage &image, Test test)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (test(image.pixelColor(x, y)))
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

struct ShownPreview
{
    ShownPreview(const QSize &size, bool dark)
        : preview(nullptr, dark)
    {
        // The widget sets its own minimum of 220 x 150, which would clamp a smaller resize, so it
        // is lowered first.
        preview.setMinimumSize(1, 1);
        preview.resize(size);
        preview.show();
        QTest::qWaitForWindowExposed(&preview);
    }

    // Renders the widget anew on each call, so an earlier image does not change when the preview
    // does. The fixed format makes pixel reads independent of the pixmap's native one.
    QImage shot() { return preview.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

    CameraPreview preview;
};

} // namespace

// Qt Test runs the private slots as tests and feeds a slot from the one of the same name ending in
// _data, once per row. Column names there must match the QFETCH names and types.
class TestCameraPreview : public QObject
{
    Q_OBJECT

private slots:
    void startsWithTheMessageAndItsLook_data();
    void startsWithTheMessageAndItsLook();
    void heightFollowsWidthOnlyInTheLightVariant();
    void showMessageDropsThePicture();
    void zoneRectangle_data();
    void zoneRectangle();
    void zoneIsDrawnCentredOnTheCrosshair();
    void crosshairIsDrawnInEveryState_data();
    void crosshairIsDrawnInEveryState();
    void markerCircleOrCross_data();
    void markerCircleOrCross();
};

void TestCameraPreview::startsWithTheMessageAndItsLook_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("background");
    QTest::newRow("light") << false << QStringLiteral("#EEF2F6");
    QTest::newRow("dark") << true << QStringLiteral("#0B0F14");
}

void TestCameraPreview::startsWithTheMessageAndItsLook()
{
    QFETCH(bool, dark);
    QFETCH(QString, background);
    CameraPreview preview(nullptr, dark);
    QCOMPARE(preview.objectName(), QStringLiteral("cameraPreview"));
    QCOMPARE(preview.text(), QStringLiteral("Camera preview"));
    QCOMPARE(preview.minimumSize(), QSize(220, 150));
    QCOMPARE(preview.alignment(), Qt::AlignCenter);
    QCOMPARE(preview.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(preview.sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    // The search is case-sensitive, so the style sheet has to spell the colour in capitals as the
    // data rows do.
    QVERIFY(preview.styleSheet().contains(background));
    QVERIFY(preview.isZoneVisible());
    QCOMPARE(preview.zoneSize(), QSize(120, 90));
    QVERIFY(!preview.isMarkerVisible());
}

void TestCameraPreview::heightFollowsWidthOnlyInTheLightVariant()
{
    CameraPreview light(nullptr, false);
    CameraPreview dark(nullptr, true);
    QVERIFY(light.hasHeightForWidth());
    // The height is three quarters of the width with the fraction dropped: 401 * 3 / 4 is 300.75,
    // giving 300, the same as for 400.
    QCOMPARE(light.heightForWidth(401), 300);
    QCOMPARE(light.heightForWidth(400), 300);
    QVERIFY(!dark.hasHeightForWidth());
    QCOMPARE(dark.heightForWidth(401), -1);
}

void TestCameraPreview::showMessageDropsThePicture()
{
    CameraPreview preview(nullptr, false);
    QPixmap picture(40, 30);
    picture.fill(Qt::blue);
    preview.setPixmap(picture);
    QVERIFY(preview.pixmap() && !preview.pixmap()->isNull());
    preview.showMessage(QStringLiteral("No stream"));
    // Either form of "no picture" is accepted, a null pointer or a null pixmap; the pointer is
    // tested first so that it is not dereferenced when null.
    QVERIFY(!preview.pixmap() || preview.pixmap()->isNull());
    QCOMPARE(preview.text(), QStringLiteral("No stream"));
}

void TestCameraPreview::zoneRectangle_data()
{
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QRect>("expected");
    // Centred on column (w - 1) / 2: 399 / 2 = 199, less half the size.
    QTest::newRow("as requested") << QSize(400, 300) << QSize(120, 90) << QRect(139, 104, 120, 90);
    QTest::newRow("10 x 10 grows to 20") << QSize(400, 300) << QSize(10, 10) << QRect(189, 139, 20, 20);
    // The limit is 200 - 16 = 184, and the left edge is 199 / 2 - 184 / 2 = 99 - 92 = 7. The
    // height is within its own limit and stays 90.
    QTest::newRow("wider than the widget less 16") << QSize(200, 300) << QSize(500, 90) << QRect(7, 104, 184, 90);
    // Here 30 - 16 = 14 falls below the minimum of 20, so the minimum wins over the limit: 29 / 2
    // - 10 = 4.
    QTest::newRow("narrow widget: 20, centred") << QSize(30, 300) << QSize(120, 90) << QRect(4, 104, 20, 90);
    QTest::newRow("36 wide: still 20") << QSize(36, 300) << QSize(120, 90) << QRect(7, 104, 20, 90);
    // Both halves are truncated separately: 400 / 2 - 121 / 2 = 200 - 60 = 140, and 300 / 2 - 91 /
    // 2 = 150 - 45 = 105.
    QTest::newRow("odd size halves towards zero") << QSize(401, 301) << QSize(121, 91) << QRect(140, 105, 121, 91);
}

void TestCameraPreview::zoneRectangle()
{
    QFETCH(QSize, widget);
    QFETCH(QSize, requested);
    QFETCH(QRect, expected);
    CameraPreview preview(nullptr, false);
    preview.setMinimumSize(1, 1);
    preview.resize(widget);
    preview.setZoneSize(requested);
    QCOMPARE(preview.zoneRect(), expected);
}

void TestCameraPreview::zoneIsDrawnCentredOnTheCrosshair()
{
    ShownPreview shown(QSize(400, 300), false);
    shown.preview.setZoneSize(QSize(10, 10));
    const QRect green = boundsOf(shown.shot(), isZoneGreen);
    // The 20 x 20 box under a 2-pixel pen, antialiased: one pixel out and in.
    QVERIFY2(green.width() >= 20 && green.width() <= 22, qPrintable(QString::number(green.width())));
    QVERIFY2(green.height() >= 20 && green.height() <= 22, qPrintable(QString::number(green.height())));
    // The outline may span an even number of pixels, whose centre is rounded down: 188 to 209
    // gives 198, hence the tolerance of one around column 199.
    QVERIFY(qAbs(green.center().x() - 199) <= 1);
    QVERIFY(qAbs(green.center().y() - 149) <= 1);

    shown.preview.setZoneVisible(false);
    QVERIFY(boundsOf(shown.shot(), isZoneGreen).isNull());
}

void TestCameraPreview::crosshairIsDrawnInEveryState_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("zone");
    QTest::addColumn<bool>("marker");
    QTest::addColumn<bool>("picture");
    QTest::newRow("light, all hidden") << false << false << false << false;
    QTest::newRow("light, zone and marker") << false << true << true << false;
    QTest::newRow("dark, all hidden") << true << false << false << false;
    QTest::newRow("dark over a picture") << true << false << false << true;
}

void TestCameraPreview::crosshairIsDrawnInEveryState()
{
    QFETCH(bool, dark);
    QFETCH(bool, zone);
    QFETCH(bool, marker);
    QFETCH(bool, picture);
    const QSize size(321, 241);
    ShownPreview shown(size, dark);
    shown.preview.setZoneVisible(zone);
    shown.preview.setMarker(QPointF(40, 40), 10, marker);
    // The text is not what the lines are drawn over here.
    shown.preview.showMessage(QString());
    // This has to follow showMessage, which drops any picture. The pixmap is as large as the
    // widget, so the sampled pixels lie over grey rather than the background.
    if (picture) {
        QPixmap grey(size);
        grey.fill(QColor(128, 128, 128));
        shown.preview.setPixmap(grey);
    }
    const QImage image = shown.shot();
    const int row = (size.height() - 1) / 2;
    const int column = (size.width() - 1) / 2;
    // Sampled at (180, 140), clear of both lines and of the marker around (40, 40). With the zone
    // shown this point is inside its box, yet it serves as ground outside too, so the check relies
    // on the interior not being tinted noticeably.
    const QColor ground = image.pixelColor(column + 20, row + 20);
    // The lines run from 8 pixels in to 8 pixels before the far edge (whose
    // end pixel the cap covers only in part).
    for (int x = 8; x < size.width() - 1 - 8; x += 4) {
        // The zone outline crosses the line at its two vertical edges and would hide the red.
        // QRect::right() is the last pixel inside, so 1 is added to reach the far edge: the
        // default 120-wide box spans 100 to 219, and x = 100 and x = 220 are skipped.
        const QRect box = shown.preview.zoneRect();
        if (zone && (qAbs(x - box.left()) <= 2 || qAbs(x - box.right() - 1) <= 2))
            continue;
        // Leaves out the crossing with the vertical line: around column 160 the nearest samples
        // checked are 144 and 176.
        if (qAbs(x - column) > 12)
            QVERIFY2(isCrosshairRed(image.pixelColor(x, row), ground),
                     qPrintable(QStringLiteral("x %1 %2").arg(x).arg(image.pixelColor(x, row).name())));
    }
    for (int y = 8; y < size.height() - 1 - 8; y += 4) {
        const QRect box = shown.preview.zoneRect();
        if (zone && (qAbs(y - box.top()) <= 2 || qAbs(y - box.bottom() - 1) <= 2))
            continue;
        if (qAbs(y - row) > 12)
            QVERIFY2(isCrosshairRed(image.pixelColor(column, y), ground), qPrintable(QStringLiteral("y %1").arg(y)));
    }
    // Nothing of the lines outside them: their neighbours two pixels off
    // show the same ground.
    QCOMPARE(image.pixelColor(4, row), image.pixelColor(4, row + 2));
    QCOMPARE(image.pixelColor(column, 4), image.pixelColor(column + 2, 4));
    // The line's half-covered rows are row and row - 1, so row + 1 must already show plain ground.
    // A line shifted or thickened downwards would fail here.
    QCOMPARE(image.pixelColor(60, row + 1), image.pixelColor(60, row + 3));
    QCOMPARE(image.pixelColor(column + 1, 60), image.pixelColor(column + 3, 60));
}

void TestCameraPreview::markerCircleOrCross_data()
{
    QTest::addColumn<bool>("cross");
    QTest::addColumn<double>("radius");
    QTest::addColumn<int>("extent");
    QTest::newRow("circle of radius 30") << false << 30.0 << 60;
    // A radius of zero or less is drawn as a 12-pixel cross, but isCrossMarker() still reports
    // false, since it tells which setter was used and not the shape painted.
    QTest::newRow("radius 0 draws the cross") << false << 0.0 << 12;
    QTest::newRow("negative radius draws the cross") << false << -5.0 << 12;
    QTest::newRow("cross marker") << true << 0.0 << 12;
}

void TestCameraPreview::markerCircleOrCross()
{
    QFETCH(bool, cross);
    QFETCH(double, radius);
    QFETCH(int, extent);
    ShownPreview shown(QSize(400, 300), false);
    shown.preview.setZoneVisible(false);
    const QPointF centre(100, 80);
    if (cross)
        shown.preview.setCrossMarker(centre, true);
    else
        shown.preview.setMarker(centre, radius, true);
    QCOMPARE(shown.preview.isCrossMarker(), cross);
    const QRect blue = boundsOf(shown.shot(), isMarkerBlue);
    QVERIFY(!blue.isNull());
    // The slack of 3 takes in the pen width and the antialiased rim, which can push the coloured
    // bounds past the nominal 60 or 12.
    QVERIFY2(qAbs(blue.width() - extent) <= 3, qPrintable(QString::number(blue.width())));
    QVERIFY2(qAbs(blue.height() - extent) <= 3, qPrintable(QString::number(blue.height())));
    QVERIFY(qAbs(blue.center().x() - 100) <= 1 && qAbs(blue.center().y() - 80) <= 1);

    // Hiding goes through setMarker in all rows, so in the cross row this also checks that it
    // takes away a marker placed by setCrossMarker.
    shown.preview.setMarker(QPointF(0, 0), 0, false);
    QVERIFY(boundsOf(shown.shot(), isMarkerBlue).isNull());
}

// The class with Q_OBJECT is defined in this source file, so its moc output is included at the
// end, where the class is already complete.
INKVANE_TEST_MAIN(TestCameraPreview)
#include "tst_camerapreview.moc"
