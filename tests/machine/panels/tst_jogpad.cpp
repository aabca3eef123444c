/*
 * Tests the jog pad from four sides: which zone a point falls in, how the drawing follows the
 * widget's size, which press and release pairs count as a click, and what lights up under the
 * pointer. The zone and radius tests resize a bare pad that is not shown, because they need
 * geometry and painting only. The mouse and hover tests go through PadWindow, whose at() turns an
 * offset from the pad's centre into the widget position that the simulated events and pixel checks
 * use. Zones travel through the data tables as int and are cast back or compared as int in the
 * test bodies.
 */
#include "common/TestMain.h"

#include "machine/panels/JogPad.h"

#include <QHBoxLayout>
#include <QImage>
#include <QSignalSpy>

namespace {

// The pad at the left of a window, with room to its right where the pointer
// can leave it.
struct PadWindow
{
    // Zero margins and spacing with fixed sizes give the pad exactly padSize, so offsets worked
    // out for a 168 x 168 pad hold on screen too.
    explicit PadWindow(const QSize &padSize)
    {
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        pad = new JogPad(&window);
        pad->setFixedSize(padSize);
        layout->addWidget(pad);
        outside = new QWidget(&window);
        outside->setFixedSize(60, padSize.height());
        layout->addWidget(outside);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // Offsets count from the pad's centre with y growing downwards, so up is negative. On a 168 x
    // 168 pad, at(-55, 0) is (84 - 55, 84) = (29, 84).
    QPoint at(double dx, double dy) const
    {
        return (pad->centrePoint() + QPointF(dx, dy)).toPoint();
    }

    QWidget window;
    // Owned by window as a child widget, like outside, so neither pointer is deleted here.
    JogPad *pad = nullptr;
    QWidget *outside = nullptr;
};

} // namespace

class TestJogPad : public QObject
{
    Q_OBJECT

private slots:
    void zones_data();
    void zones();
    void radiiFollowTheShorterSide();
    void clicks_data();
    void clicks();
    void hoverAndPressFollowThePointer();
    void hoverLightsOnlyItsArrow();
    void artworkLoads();
};

void TestJogPad::zones_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("zone");
    // 168 x 168: centre (84, 84), centre button up to 35, disc up to 80.
    const QSize square(168, 168);
    QTest::newRow("centre point") << square << QPoint(84, 84) << int(JogPad::Centre);
    // Both radii are inclusive: 35 pixels from the centre is still the centre button and 36 is an
    // arrow, just as 80 is still the disc and 81 is nothing.
    QTest::newRow("centre edge") << square << QPoint(84 + 35, 84) << int(JogPad::Centre);
    QTest::newRow("just past the centre") << square << QPoint(84 + 36, 84) << int(JogPad::Right);
    QTest::newRow("disc edge") << square << QPoint(84 + 80, 84) << int(JogPad::Right);
    QTest::newRow("past the disc") << square << QPoint(84 + 81, 84) << int(JogPad::None);
    QTest::newRow("up") << square << QPoint(84, 84 - 50) << int(JogPad::Up);
    QTest::newRow("down") << square << QPoint(84, 84 + 50) << int(JogPad::Down);
    QTest::newRow("left") << square << QPoint(84 - 50, 84) << int(JogPad::Left);
    // Each diagonal belongs to the zone that follows it anticlockwise: 45 degrees is Up, 135 Left,
    // 225 Down and 315 Right. The points lie about 57 pixels out, between 35 and 80, so only the
    // angle decides.
    QTest::newRow("45 degrees") << square << QPoint(84 + 40, 84 - 40) << int(JogPad::Up);
    QTest::newRow("135 degrees") << square << QPoint(84 - 40, 84 - 40) << int(JogPad::Left);
    QTest::newRow("225 degrees") << square << QPoint(84 - 40, 84 + 40) << int(JogPad::Down);
    QTest::newRow("315 degrees") << square << QPoint(84 + 40, 84 + 40) << int(JogPad::Right);
    QTest::newRow("corner") << square << QPoint(2, 2) << int(JogPad::None);
    // 300 x 168: the radii come from the height, the centre is at x 150.
    const QSize wide(300, 168);
    // With radii taken from the width, 81 pixels left of the centre would still hit the disc, and
    // these rows would tell.
    QTest::newRow("wide, centre") << wide << QPoint(150 - 35, 84) << int(JogPad::Centre);
    QTest::newRow("wide, disc edge") << wide << QPoint(150 + 80, 84) << int(JogPad::Right);
    QTest::newRow("wide, past the disc") << wide << QPoint(150 - 81, 84) << int(JogPad::None);
    QTest::newRow("wide, left end") << wide << QPoint(10, 84) << int(JogPad::None);
}

void TestJogPad::zones()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, point);
    QFETCH(int, zone);
    JogPad pad;
    pad.resize(size);
    QCOMPARE(int(pad.zoneAt(point)), zone);
}

// The drawing is the square pad's, moved to the wide pad's centre.
void TestJogPad::radiiFollowTheShorterSide()
{
    JogPad square;
    square.resize(168, 168);
    JogPad wide;
    wide.resize(300, 168);
    QCOMPARE(wide.sideLength(), 168.0);
    QCOMPARE(wide.centrePoint(), QPointF(150, 84));
    QCOMPARE(wide.centreRadius(), 35.0);

    const QImage squareImage = square.grab().toImage();
    const QImage wideImage = wide.grab().toImage();
    // The square pad's centre is 84 pixels from its left edge, so its copy in the wide image
    // starts at x = 150 - 84 = 66.
    QCOMPARE(wideImage.copy(150 - 84, 0, 168, 168), squareImage);
    // Nothing is drawn outside the frame.
    const QRgb background = wideImage.pixel(0, 84);
    QCOMPARE(wideImage.pixel(150 - 86 - 2, 84), background);
    QCOMPARE(wideImage.pixel(150 + 86 + 2, 84), background);
    // Guards the two checks above: 79 pixels out is still on the disc, so a pad that painted
    // nothing would fail here.
    QVERIFY(wideImage.pixel(150 - 79, 84) != background);
}

void TestJogPad::clicks_data()
{
    QTest::addColumn<QPointF>("press");
    QTest::addColumn<QPointF>("release");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("emitted"); // -1: nothing
    QTest::newRow("up, up") << QPointF(0, -55) << QPointF(5, -60) << int(Qt::LeftButton) << int(JogPad::Up);
    QTest::newRow("up, left") << QPointF(0, -55) << QPointF(-55, 0) << int(Qt::LeftButton) << -1;
    // An offset of -83 is y = 1, still inside the widget but beyond the disc's 80, so the release
    // lands in no zone.
    QTest::newRow("up, outside") << QPointF(0, -55) << QPointF(0, -83) << int(Qt::LeftButton) << -1;
    QTest::newRow("centre") << QPointF(0, 0) << QPointF(10, 10) << int(Qt::LeftButton) << int(JogPad::Centre);
    QTest::newRow("outside") << QPointF(82, 82) << QPointF(82, 82) << int(Qt::LeftButton) << -1;
    QTest::newRow("right button") << QPointF(0, -55) << QPointF(0, -55) << int(Qt::RightButton) << -1;
}

void TestJogPad::clicks()
{
    QFETCH(QPointF, press);
    QFETCH(QPointF, release);
    QFETCH(int, button);
    QFETCH(int, emitted);
    PadWindow window(QSize(168, 168));
    QSignalSpy spy(window.pad, &JogPad::zonePressed);
    const auto mouseButton = Qt::MouseButton(button);
    QTest::mousePress(window.pad, mouseButton, {}, window.at(press.x(), press.y()));
    QTest::mouseRelease(window.pad, mouseButton, {}, window.at(release.x(), release.y()));
    if (emitted < 0) {
        QCOMPARE(spy.count(), 0);
    } else {
        QCOMPARE(spy.count(), 1);
        QCOMPARE(int(spy.at(0).at(0).value<JogPad::Zone>()), emitted);
    }
    // Holds for each row, also for the right button and for a press outside the disc: no press may
    // outlive its release.
    QCOMPARE(window.pad->pressedZone(), JogPad::None);
}

void TestJogPad::hoverAndPressFollowThePointer()
{
    PadWindow window(QSize(168, 168));
    JogPad *pad = window.pad;
    QTest::mouseMove(pad, window.at(-55, 0));
    // The move may reach the pad only after a while, so the check polls. The minute is an upper
    // limit; the wait ends at the first match.
    QTRY_COMPARE_WITH_TIMEOUT(pad->hoverZone(), JogPad::Left, 60000);
    QTest::mouseMove(pad, window.at(0, 0));
    QTRY_COMPARE_WITH_TIMEOUT(pad->hoverZone(), JogPad::Centre, 60000);
    QTest::mouseMove(window.outside, QPoint(30, 84));
    QTRY_COMPARE_WITH_TIMEOUT(pad->hoverZone(), JogPad::None, 60000);

    // A leave while a zone is pressed forgets the press, so the release
    // sends nothing.
    QTest::mouseMove(pad, window.at(0, 0));
    QTRY_COMPARE_WITH_TIMEOUT(pad->hoverZone(), JogPad::Centre, 60000);
    QTest::mousePress(pad, Qt::LeftButton, {}, window.at(0, 0));
    QCOMPARE(pad->pressedZone(), JogPad::Centre);
    // Created after the press, so it counts only what the leave and the release emit.
    QSignalSpy spy(pad, &JogPad::zonePressed);
    QEvent leave(QEvent::Leave);
    // sendEvent() delivers the leave before it returns, so the checks below need no waiting.
    QApplication::sendEvent(pad, &leave);
    QCOMPARE(pad->hoverZone(), JogPad::None);
    QCOMPARE(pad->pressedZone(), JogPad::None);
    QTest::mouseRelease(pad, Qt::LeftButton, {}, window.at(0, 0));
    QCOMPARE(spy.count(), 0);
}

void TestJogPad::hoverLightsOnlyItsArrow()
{
    PadWindow window(QSize(168, 168));
    JogPad *pad = window.pad;
    const QImage plain = pad->grab().toImage();
    pad->setHoverZone(JogPad::Left);
    const QImage lit = pad->grab().toImage();
    // The left arrow's face changes, the right one does not.
    const QPoint leftFace = window.at(-55, -25);
    const QPoint rightFace = window.at(55, -25);
    QVERIFY(plain.pixel(leftFace) != lit.pixel(leftFace));
    QCOMPARE(lit.pixel(rightFace), plain.pixel(rightFace));

    // While another zone is pressed, hovering lights nothing.
    QTest::mousePress(pad, Qt::LeftButton, {}, window.at(-55, 0));
    pad->setHoverZone(JogPad::Up);
    const QImage pressedLeft = pad->grab().toImage();
    pad->setHoverZone(JogPad::None);
    // The hover zone went from Up to None between the two grabs; equal images show that the held
    // press alone decides the drawing.
    QCOMPARE(pad->grab().toImage(), pressedLeft);
    QTest::mouseRelease(pad, Qt::LeftButton, {}, window.at(-55, 0));
}

void TestJogPad::artworkLoads()
{
    // A missing resource gives a null pixmap of size 0 x 0, so comparing sizes also catches a
    // picture left out of the resources.
    QCOMPARE(QPixmap(QStringLiteral(":/machinePanel_light/arrow_0.png")).size(), QSize(44, 97));
    QCOMPARE(QPixmap(QStringLiteral(":/machinePanel_light/arrow_1.png")).size(), QSize(44, 97));
    QCOMPARE(QPixmap(QStringLiteral(":/machinePanel_light/moveControlBG.png")).size(), QSize(161, 161));
}

INKVANE_TEST_MAIN(TestJogPad)
#include "tst_jogpad.moc"
