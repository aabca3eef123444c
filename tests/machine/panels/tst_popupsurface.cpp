/*
 * Checks where popups land on the screen, how their icon buttons scale with DPI, and what the
 * connection popover shows for a given report. A popup's window is larger than its visible card by
 * a shadow band, 12 at the right and 10 at the top. Tests of the anchor therefore correct the
 * window's geometry by those amounts to find the card's top-right corner. Positions are reckoned
 * from the primary screen's available area, so no screen size is assumed.
 */
#include "machine/panels/ConnectionPopover.h"
#include "machine/panels/PopupSurface.h"

#include "common/TestMain.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A parent that reports a logical DPI of its own.
class DpiParent : public QWidget
{
public:
    explicit DpiParent(int dpi) : m_dpi(dpi) {}

protected:
    // QWidget::logicalDpiX() and logicalDpiY() get their values here, so code that asks this
    // parent for its DPI sees the chosen number whatever the screen has. Other metrics must still
    // come from QWidget.
    int metric(PaintDeviceMetric metric) const override
    {
        if (metric == PdmDpiX || metric == PdmDpiY)
            return m_dpi;
        return QWidget::metric(metric);
    }

private:
    int m_dpi;
};

// A card with content of a fixed size inside the shadow band.
class SizedPopup : public PopupSurface
{
public:
    explicit SizedPopup(const QSize &content)
    {
        auto *layout = new QVBoxLayout(this);
        // Left, top, right and bottom widths of the band. Content of 200 x 100 thus makes a window
        // of 224 x 124.
        layout->setContentsMargins(12, 10, 12, 14);
        label = new QLabel(this);
        label->setFixedSize(content);
        layout->addWidget(label);
    }
    QLabel *label = nullptr;
};

} // namespace

class TestPopupSurface : public QObject
{
    Q_OBJECT

private slots:
    void cardHangsFromTheAnchor();
    void nearTheEdgeTheWindowStaysInside_data();
    void nearTheEdgeTheWindowStaysInside();
    void largerThanTheAreaSticksToItsTopLeft();
    void iconButtonScales_data();
    void iconButtonScales();
    void popoverHidesAnEmptyConnectionRow();
    void popoverShowsTheStateAndConnection();
};

void TestPopupSurface::cardHangsFromTheAnchor()
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    SizedPopup popup(QSize(200, 100));
    // The middle of the screen leaves room on all sides, so the position seen is the plain one,
    // not one pushed back from an edge.
    const QPoint anchor = area.center();
    popup.showAt(anchor);
    QVERIFY(popup.isVisible());
    // The card's top-right corner: the window's right edge minus the band.
    QCOMPARE(popup.geometry().right() + 1 - 12, anchor.x());
    QCOMPARE(popup.geometry().top() + 10, anchor.y());
}

void TestPopupSurface::nearTheEdgeTheWindowStaysInside_data()
{
    QTest::addColumn<int>("fromRight");
    QTest::addColumn<int>("fromBottom");
    // Both columns count back from the last pixel inside the area, so 0 puts the anchor on that
    // pixel.
    QTest::newRow("bottom-right corner") << 2 << 2;
    QTest::newRow("right edge") << 0 << 400;
    QTest::newRow("bottom edge") << 300 << 1;
}

void TestPopupSurface::nearTheEdgeTheWindowStaysInside()
{
    QFETCH(int, fromRight);
    QFETCH(int, fromBottom);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    SizedPopup popup(QSize(240, 160));
    // Each row would overshoot if the card simply hung from its anchor. The window is 264 x 184:
    // at "right edge" the band would stick out by 11 pixels, and at "bottom edge" the window would
    // end 172 pixels too low.
    popup.showAt(QPoint(area.right() - fromRight, area.bottom() - fromBottom));
    QVERIFY2(area.contains(popup.geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                             .arg(popup.x())
                                                             .arg(popup.y())
                                                             .arg(popup.width())
                                                             .arg(popup.height())));
}

void TestPopupSurface::largerThanTheAreaSticksToItsTopLeft()
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    SizedPopup popup(area.size() + QSize(100, 100));
    popup.showAt(area.bottomRight());
    // No position can hold this window, so the rule for the tie is tested: the top-left corner
    // stays visible and the overflow goes right and down.
    QCOMPARE(popup.pos(), area.topLeft());
}

void TestPopupSurface::iconButtonScales_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("radius");
    QTest::newRow("96") << 96 << 18 << 32 << 16;
    QTest::newRow("144") << 144 << 27 << 48 << 24;
    // 240 / 96 would be 2.5, but the factor stops at 2, giving 36, 64 and 32. Below the cap it
    // applies in full: 144 / 96 is 1.5, and 18 becomes 27.
    QTest::newRow("240 capped") << 240 << 36 << 64 << 32;
    // A DPI of 0 is this table's mark for passing no parent at all. The sizes expected are then
    // those of 96 DPI.
    QTest::newRow("no parent") << 0 << 18 << 32 << 16;
}

void TestPopupSurface::iconButtonScales()
{
    QFETCH(int, dpi);
    QFETCH(int, icon);
    QFETCH(int, side);
    QFETCH(int, radius);
    DpiParent parent(dpi);
    QToolButton *button = PopupSurface::makeIconButton(9, QStringLiteral("Copy all"), dpi > 0 ? &parent : nullptr,
                                                       QColor(QStringLiteral("#3C4450")), 18);
    // A button without a parent has no owner, so it is deleted here. One with a parent is deleted
    // by that parent, and owning it here as well would delete it twice.
    std::unique_ptr<QToolButton> owned(dpi > 0 ? nullptr : button);
    QCOMPARE(button->iconSize(), QSize(icon, icon));
    QCOMPARE(button->size(), QSize(side, side));
    // Equal limits mean a fixed size, which a layout can't stretch. The radius is half the side,
    // so the button's outline is a circle.
    QCOMPARE(button->minimumSize(), button->maximumSize());
    QVERIFY(button->styleSheet().contains(QStringLiteral("border-radius:%1px;").arg(radius)));
    QCOMPARE(button->toolTip(), QStringLiteral("Copy all"));
    QCOMPARE(button->accessibleName(), QStringLiteral("Copy all"));
}

void TestPopupSurface::popoverHidesAnEmptyConnectionRow()
{
    ConnectionPopover popover;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint anchor = area.center();
    LinkReport report;
    report.link = 1;
    report.title = QStringLiteral("WiFi / Hotspot");
    report.status = QStringLiteral("Connected");
    report.state = 2;
    report.connection = QStringLiteral("10.42.0.1:8888");
    // Setting the state also shows the popover at the anchor, so visibility and height can be read
    // straight afterwards.
    popover.setState(report, anchor);
    auto *value = popover.findChild<QLabel *>(QStringLiteral("popValue"));
    QVERIFY(value);
    QVERIFY(value->isVisible());
    const int withRow = popover.height();

    report.connection.clear();
    // The same popover is used again while open, so the row must go away and the window must
    // shrink, not keep the height it had.
    popover.setState(report, anchor);
    QVERIFY(!value->isVisible());
    QVERIFY(popover.height() < withRow);
    // After shrinking, the card must still hang from the same anchor.
    QCOMPARE(popover.geometry().right() + 1 - 12, anchor.x());
    QCOMPARE(popover.geometry().top() + 10, anchor.y());
}

void TestPopupSurface::popoverShowsTheStateAndConnection()
{
    ConnectionPopover popover;
    LinkReport report;
    report.link = 0;
    report.state = 3;
    report.title = QStringLiteral("USB / UART");
    report.status = QStringLiteral("Problem");
    report.connection = QStringLiteral("pts/4");
    report.problem = QStringLiteral("The cable was pulled out.");
    report.advice = QStringLiteral("Check the cable.");
    popover.setState(report, QGuiApplication::primaryScreen()->availableGeometry().center());
    QCOMPARE(popover.link(), 0);
    auto *pill = popover.findChild<QLabel *>(QStringLiteral("statusPill"));
    QCOMPARE(pill->text(), QStringLiteral("Problem"));
    QVERIFY(pill->styleSheet().contains(QStringLiteral("background:#fdecea;border:1px solid #f4bdb7")));
    // The report carries a problem and advice, yet the box and the retry button stay hidden after
    // this call. The problem's text is still part of what is copied.
    QVERIFY(!popover.findChild<QWidget *>(QStringLiteral("problemBox"))->isVisible());
    QVERIFY(!popover.findChild<QWidget *>(QStringLiteral("retryBtn"))->isVisible());
    // Compares just the beginning, so text after the problem, such as the advice, is left open.
    QVERIFY(popover.copyText().startsWith(QStringLiteral("USB / UART\nStatus: Problem\nConnection: pts/4\n"
                                                         "Problem: The cable was pulled out.")));
}

INKVANE_TEST_MAIN(TestPopupSurface)
#include "tst_popupsurface.moc"
