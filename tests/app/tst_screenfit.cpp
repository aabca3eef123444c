/*
 * Checks how pixel lengths grow with the screen's DPI and how windows too large or badly placed
 * are fitted into the screen's free area. The arithmetic is run from tables with no window
 * involved, then repeated on real widgets. One event filter, installed on the application before
 * the first test, stays active throughout, and the window tests rely on it to act when a widget is
 * shown. They tell whether it acted by a property it sets on the widget.
 */
#include "app/DpiScaling.h"
#include "app/ScreenFitFilter.h"

#include "common/TestMain.h"

#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>

namespace {

// A widget whose screen reports the given logical DPI.
class DpiWidget : public QWidget
{
public:
    explicit DpiWidget(int dpi) : m_dpi(dpi) {}

protected:
    // Qt's logical DPI getters ask this method, so answering the two DPI metrics is enough to
    // imitate another screen. Everything else, such as width and height, still comes from the real
    // widget.
    int metric(PaintDeviceMetric metric) const override
    {
        if (metric == PdmDpiX || metric == PdmDpiY)
            return m_dpi;
        return QWidget::metric(metric);
    }

private:
    int m_dpi;
};

} // namespace

class TestScreenFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scaledForDpiTable_data();
    void scaledForDpiTable();
    void scaledForDpiReadsTheWidget();
    void fitGeometry_data();
    void fitGeometry();
    void fitsARealWindowOnce();
    void leavesMainWindowsAndPopupsAlone();

private:
    ScreenFitFilter *m_filter = nullptr;
};

void TestScreenFit::initTestCase()
{
    // Installed on the application, the filter sees the events of every widget, so the tests below
    // only have to show a window and don't call it themselves.
    m_filter = new ScreenFitFilter(qApp);
    qApp->installEventFilter(m_filter);
}

// The factor is dpi / 96, held between 1 and 2, and halves round upwards. At 120 it is 1.25: 14
// gives 17.5 and so 18, while -2 gives -2.5 and so -2, not -3. At 288 the factor 3 is cut to 2,
// and at 72, 0 or below it stays 1.
void TestScreenFit::scaledForDpiTable_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<int>("px");
    QTest::addColumn<int>("expected");
    QTest::newRow("96 keeps") << 96.0 << 14 << 14;
    QTest::newRow("120 17.5 up") << 120.0 << 14 << 18;
    QTest::newRow("120 16.25") << 120.0 << 13 << 16;
    QTest::newRow("120 -3.75") << 120.0 << -3 << -4;
    QTest::newRow("120 -2.5 upwards") << 120.0 << -2 << -2;
    QTest::newRow("144") << 144.0 << 10 << 15;
    QTest::newRow("192") << 192.0 << 10 << 20;
    QTest::newRow("288 capped at double") << 288.0 << 10 << 20;
    QTest::newRow("72 never shrinks") << 72.0 << 10 << 10;
    QTest::newRow("0 dpi") << 0.0 << 10 << 10;
    QTest::newRow("negative dpi") << -120.0 << 10 << 10;
}

void TestScreenFit::scaledForDpiTable()
{
    QFETCH(double, dpi);
    QFETCH(int, px);
    QFETCH(int, expected);
    QCOMPARE(scaledForDpiValue(dpi, px), expected);
}

void TestScreenFit::scaledForDpiReadsTheWidget()
{
    // With no widget to ask for a DPI the value comes back unchanged.
    QCOMPARE(scaledForDpi(nullptr, 14), 14);
    DpiWidget at120(120);
    QCOMPARE(scaledForDpi(&at120, 14), 18);
    DpiWidget at192(192);
    QCOMPARE(scaledForDpi(&at192, 10), 20);
    DpiWidget broken(0);
    QCOMPARE(scaledForDpi(&broken, 10), 10);
}

// The budget is the free area less 24 in width and 56 in height, so 1280 x 720 leaves 1256 x 664.
// A moved window is centred with 32 set aside in height: 1200 x 664 lands at x (1280 - 1200) / 2 =
// 40 and y (720 - 664 - 32) / 2 = 12.
void TestScreenFit::fitGeometry_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<bool>("applies");
    QTest::addColumn<QSize>("fittedSize");
    QTest::addColumn<QSize>("fittedMinimum");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QPoint>("fittedPosition");

    QTest::newRow("too tall for 1280x720")
        << QRect(0, 0, 1280, 720) << QPoint(200, 100) << QSize(1200, 900) << QSize(0, 0) << true
        << QSize(1200, 664) << QSize(0, 0) << true << QPoint(40, 12);
    QTest::newRow("fits on 1920x1040")
        << QRect(0, 0, 1920, 1040) << QPoint(100, 100) << QSize(400, 300) << QSize(0, 0) << true
        << QSize(400, 300) << QSize(0, 0) << false << QPoint();
    QTest::newRow("sticks out on the right")
        << QRect(0, 0, 1920, 1040) << QPoint(1700, 100) << QSize(400, 300) << QSize(0, 0) << true
        << QSize(400, 300) << QSize(0, 0) << true << QPoint(760, 354);
    // The limit case for staying put: 1504 + 400 leaves 16 to the right edge at 1920, and 700 +
    // 300 leaves 40 to the bottom at 1040, just enough for the frame.
    QTest::newRow("frame touching the edges fits")
        << QRect(0, 0, 1920, 1040) << QPoint(1504, 700) << QSize(400, 300) << QSize(0, 0) << true
        << QSize(400, 300) << QSize(0, 0) << false << QPoint();
    QTest::newRow("minimum lowered to the budget")
        << QRect(0, 0, 1280, 720) << QPoint(100, 0) << QSize(1400, 900) << QSize(1300, 800) << true
        << QSize(1256, 664) << QSize(1256, 664) << true << QPoint(12, 12);
    // The centring is relative to the screen's own corner, so (340, 144) is added to (1920, 40).
    QTest::newRow("offset screen")
        << QRect(1920, 40, 1280, 720) << QPoint(0, 0) << QSize(600, 400) << QSize(0, 0) << true
        << QSize(600, 400) << QSize(0, 0) << true << QPoint(1920 + 340, 40 + 144);
    // 223 - 24 = 199 is one short of the smallest width worth fitting, 200, so nothing is applied
    // and the other expected values are only fillers.
    QTest::newRow("tiny screen left alone")
        << QRect(0, 0, 223, 400) << QPoint(50, 50) << QSize(600, 400) << QSize(0, 0) << false
        << QSize() << QSize() << false << QPoint();
}

void TestScreenFit::fitGeometry()
{
    QFETCH(QRect, available);
    QFETCH(QPoint, position);
    QFETCH(QSize, size);
    QFETCH(QSize, minimum);
    QFETCH(bool, applies);
    QFETCH(QSize, fittedSize);
    QFETCH(QSize, fittedMinimum);
    QFETCH(bool, moved);
    QFETCH(QPoint, fittedPosition);

    const ScreenFitFilter::Fit fit = ScreenFitFilter::fitInto(available, position, size, minimum);
    QCOMPARE(fit.applies, applies);
    if (!applies)
        return;
    QCOMPARE(fit.size, fittedSize);
    QCOMPARE(fit.minimumSize, fittedMinimum);
    QCOMPARE(fit.move, moved);
    // An unmoved window has no position to expect, and its row holds an empty point.
    if (moved)
        QCOMPARE(fit.position, fittedPosition);
}

void TestScreenFit::fitsARealWindowOnce()
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // On a screen smaller than this the filter leaves windows alone, and the checks below would
    // have no meaning.
    QVERIFY(available.width() - 24 >= 200 && available.height() - 56 >= 150);

    QDialog dialog;
    // The minimum width exceeds the budget and must be lowered, or the dialog could not shrink to
    // fit. The minimum height of 100 is within it and must survive.
    dialog.setMinimumSize(available.width(), 100);
    dialog.resize(available.width() + 400, available.height() + 300);
    dialog.move(available.topLeft() + QPoint(50, 50));
    dialog.show();
    QVERIFY(dialog.property("inkvaneScreenFitted").toBool());
    const QSize budget(available.width() - 24, available.height() - 56);
    QCOMPARE(dialog.size(), budget);
    QCOMPARE(dialog.minimumSize(), QSize(budget.width(), 100));
    QCOMPARE(dialog.pos(), available.topLeft() + QPoint(12, (56 - 32) / 2));

    // Shown again after the user moved it off the screen: not fitted again.
    dialog.hide();
    // Only 10 pixels remain on the screen, a place that a second fitting would certainly correct.
    dialog.move(available.topLeft() + QPoint(available.width() - 10, 0));
    // Read back instead of assumed, since the platform may adjust a move.
    const QPoint userPosition = dialog.pos();
    dialog.show();
    QCOMPARE(dialog.pos(), userPosition);
}

// All three are shown while the filter is active: a main window and a menu 500 pixels larger than
// the screen each way, and a child widget, which is no window of its own. None may receive the
// mark.
void TestScreenFit::leavesMainWindowsAndPopupsAlone()
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize huge(available.width() + 500, available.height() + 500);

    QMainWindow window;
    window.resize(huge);
    window.show();
    QCOMPARE(window.size(), huge);
    QVERIFY(!window.property("inkvaneScreenFitted").toBool());

    QMenu menu;
    menu.setFixedSize(huge);
    menu.popup(available.topLeft());
    QVERIFY(!menu.property("inkvaneScreenFitted").toBool());
    menu.close();

    QWidget child(&window);
    child.show();
    QVERIFY(!child.property("inkvaneScreenFitted").toBool());
}

INKVANE_TEST_MAIN(TestScreenFit)
#include "tst_screenfit.moc"
