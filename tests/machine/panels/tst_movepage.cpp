/*
 * Opens the move page at various sizes and checks its layout, its tool tips and the signals it
 * passes on. The layout tests hold the page in a MoveWindow, which lets pending events run after a
 * size change so that geometry can be read at once. Expected sizes are built from 96 DPI design
 * sizes through scaled() and metric(), the latter fed with the page's own uiScale(), so they
 * follow both the screen and the page's shrinking. Stored settings outlive a page, so they are
 * cleared before each test.
 */
#include "common/TestMain.h"

#include "app/DpiScaling.h"
#include "machine/panels/MovePage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QToolButton>

#include <cmath>

namespace {

// Layout constants designed for 96 DPI, as this screen scales them.
int scaled(int size)
{
    // A parentless widget, there only to supply a DPI. It needs the application object, which is
    // why the sizes below are functions and not constants set up before main().
    QWidget probe;
    return scaledForDpi(&probe, size);
}
int margin() { return scaled(12); }
int gap() { return scaled(14); }
int padMinimum() { return scaled(150); }
int padMaximum() { return scaled(252); }

// The page's own metric: scaled, then shrunk by the page's factor.
int metric(int size, double scale)
{
    // Scaled for DPI first and shrunk second, with a rounding at the end: at 96 DPI a size of 30
    // at 0.9 gives 27. The lower bound of 1 keeps a tiny size from vanishing.
    return qMax(1, int(std::lround(scaled(size) * scale)));
}

// A shown page of a given size, with lookups of its parts by object name. Geometry is read after
// settle(), since a hidden or freshly resized page may not have been laid out yet.
struct MoveWindow
{
    explicit MoveWindow(const QSize &size)
    {
        page.resize(size);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        settle();
    }

    void resize(const QSize &size)
    {
        page.resize(size);
        settle();
    }

    static void settle()
    {
        // Handling a resize can post layout requests, and handling those can post more, so a
        // single round might leave stale geometry.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    template<typename T>
    T *child(const char *name) const
    {
        // The search goes through all descendants and gives null when no child has both this name
        // and this type.
        return page.findChild<T *>(QLatin1String(name));
    }
    QWidget *host() const { return child<QWidget>("cardsHost"); }
    QWidget *card() const { return child<QWidget>("moveCard"); }
    QScrollArea *scroll() const { return child<QScrollArea>("moveScroll"); }

    MovePage page;
};

} // namespace

// Qt Test runs the private slots in the order declared. One ending in _data is not a test itself
// but fills the table for its namesake, which then runs once a row.
class TestMovePage : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void headPosition();
    void zToolTips();
    void arrangement_data();
    void arrangement();
    void sideBySideOnlyWhenThePadGains();
    void shortViewportScrollsVertically();
    void metricsShrinkWithHeight_data();
    void metricsShrinkWithHeight();
    void hiddenZAxisFreesTheRow();
    // The underscore is needed because Qt defines "signals" as a macro.
    void signals_();
    void boxesHoldTheItemTheyShow();
};

void TestMovePage::init()
{
    // Runs before each test and each data row. Without it the Z axis choice stored by
    // hiddenZAxisFreesTheRow() could decide the layout in a later test or run.
    QSettings().clear();
}

void TestMovePage::headPosition()
{
    MovePage page;
    auto *label = page.findChild<QLabel *>(QStringLiteral("headPositionLabel"));
    QCOMPARE(label->text(), QStringLiteral("Head: unknown"));
    QCOMPARE(label->toolTip(), QStringLiteral("Press Position to read it from the machine"));
    QVERIFY(label->styleSheet().contains(QLatin1String("color:#9AA3AF;")));
    QVERIFY(!page.positionButton()->isEnabled());
    QCOMPARE(page.distanceCombo()->currentText(), QStringLiteral("10"));
    QCOMPARE(page.speedCombo()->currentText(), QStringLiteral("100"));

    // The flag says whether the position is old: false gives the dark text, true the grey one that
    // "unknown" has too. Coordinates are rounded to one decimal, so 200.96 reads 201.0.
    page.setHeadPosition(QPointF(10.04, 200.96), false);
    QCOMPARE(label->text(), QStringLiteral("X 10.0  Y 201.0"));
    QCOMPARE(label->toolTip(), QStringLiteral("Where the machine said its head is"));
    QVERIFY(label->styleSheet().contains(QLatin1String("color:#16213A;")));
    page.setHeadPosition(QPointF(-3.24, 0), true);
    QCOMPARE(label->text(), QStringLiteral("X -3.2  Y 0.0"));
    QCOMPARE(label->toolTip(), QStringLiteral("Last known position. The head may have moved since."));
    QVERIFY(label->styleSheet().contains(QLatin1String("color:#9AA3AF;")));
}

void TestMovePage::zToolTips()
{
    MoveWindow window(QSize(360, 600));
    MovePage &page = window.page;
    auto *up = window.child<QToolButton>("zUpBtn");
    auto *down = window.child<QToolButton>("zDownBtn");
    auto *axis = window.child<QPushButton>("zAxisBtn");
    const QString unavailable = QStringLiteral("Z needs a Tarn or Fjell machine with a live connection.");
    QVERIFY(!up->isEnabled());
    QCOMPARE(up->toolTip(), unavailable);
    QCOMPARE(axis->toolTip(), unavailable);

    page.setZAvailable(true);
    QVERIFY(up->isEnabled() && down->isEnabled() && axis->isEnabled());
    const QString hint = QStringLiteral("Switch Z on with the Z button on the machine first.");
    QCOMPARE(axis->toolTip(), QStringLiteral("Z axis. ") + hint);
    // The 10 comes from the distance box, whose starting text is "10".
    QCOMPARE(down->toolTip(), QStringLiteral("Lower Z by 10 mm. ") + hint);

    // The validator refuses typed blanks; a set text may have them.
    page.distanceCombo()->setEditText(QStringLiteral(" 12.5 "));
    // The tool tip follows the box's text with no further call to the page, and drops the blanks
    // around the number.
    QCOMPARE(down->toolTip(), QStringLiteral("Lower Z by 12.5 mm. ") + hint);

    QLineEdit *edit = page.distanceCombo()->lineEdit();
    edit->setFocus();
    edit->selectAll();
    // With all text selected, the first key replaces the old distance. The blank is refused, so
    // the next keys carry on from "7" and make "7.25".
    QTest::keyClicks(edit, QStringLiteral("7 "));
    QCOMPARE(edit->text(), QStringLiteral("7"));
    QTest::keyClicks(edit, QStringLiteral(".25"));
    QCOMPARE(up->toolTip(), QStringLiteral("Raise Z by 7.25 mm. ") + hint);
    QCOMPARE(down->toolTip(), QStringLiteral("Lower Z by 7.25 mm. ") + hint);

    page.setZAvailable(false);
    QCOMPARE(down->toolTip(), unavailable);
}

void TestMovePage::arrangement_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("sideBySide");
    QTest::newRow("narrow") << QSize(330, 700) << false;
    QTest::newRow("narrow and short") << QSize(340, 420) << false;
    QTest::newRow("wide and short") << QSize(640, 300) << true;
    // Height alone does not ask for the side-by-side form. Here the stacked pad can already reach
    // its maximum, so moving the card would gain nothing.
    QTest::newRow("wide and tall") << QSize(640, 900) << false;
}

void TestMovePage::arrangement()
{
    QFETCH(QSize, size);
    QFETCH(bool, sideBySide);
    MoveWindow window(size);
    const QRect pad = window.page.jogPad()->geometry();
    const QRect card = window.card()->geometry();
    const int W = window.host()->width();
    QCOMPARE(pad.width(), pad.height());
    QCOMPARE(pad.width() % 2, 0);
    QVERIFY(pad.width() >= padMinimum() && pad.width() <= padMaximum());
    if (sideBySide) {
        // QRect::right() is the last pixel inside, hence the +1. The gap may be one wider because
        // the pad's side is cut to an even number.
        const int between = card.left() - (pad.right() + 1);
        QVERIFY(between == gap() || between == gap() + 1);
        QCOMPARE(card.width(), metric(290, window.page.uiScale()));
        // Strictly more than the minimum: the pad goes beside the card when that beats the stacked
        // size by over a fifth, and the stacked size is itself at least the minimum.
        QVERIFY(pad.width() > padMinimum());
    } else {
        // The pad centred above a card as wide as the host less the margins.
        // An odd side loses its last pixel, which may move the centre by one.
        QVERIFY(qAbs(pad.left() + pad.width() / 2.0 - W / 2.0) <= 1.0);
        QCOMPARE(card.left(), margin());
        QCOMPARE(card.width(), W - 2 * margin());
        // The +1 steps past the pad's last row, and the -1 allows for a pixel lost in rounding.
        QVERIFY(card.top() >= pad.bottom() + 1 + gap() - 1);
    }
    QVERIFY(card.bottom() < window.host()->height());
    QCOMPARE(window.host()->width(), window.scroll()->viewport()->width());
}

// Over a range of heights in a wide panel, the pad goes beside the card
// exactly when it is then more than a fifth bigger than stacked.
void TestMovePage::sideBySideOnlyWhenThePadGains()
{
    MoveWindow window(QSize(640, 600));
    int sideCount = 0;
    int stackedCount = 0;
    // The one window is resized throughout, so the page must also switch arrangement while open,
    // not just choose one when first shown.
    for (int height = 260; height <= 600; height += 10) {
        window.resize(QSize(640, height));
        const QRect pad = window.page.jogPad()->geometry();
        const QRect card = window.card()->geometry();
        const int H = window.host()->height();
        const int D = window.host()->width() - 2 * margin();
        const bool sideBySide = card.left() > pad.right();
        const int c = card.height();
        // Stacked, the pad gets the height left by the margins, the card and one gap, but no more
        // than the free width. At 96 DPI a host 400 high with a card 200 high leaves 400 - 24 -
        // 200 - 14 = 162.
        const int stacked = qBound(padMinimum(), qMin(H - 2 * margin() - c - gap(), D), padMaximum());
        // Beside the card the pad has the full height less the margins, and the card costs it
        // width instead. In the same example, 376 is cut to the maximum of 252.
        const int beside = qBound(padMinimum(), qMin(H - 2 * margin(), D - gap() - card.width()), padMaximum());
        if (sideBySide) {
            ++sideCount;
            // Whole-number arithmetic, multiplied before dividing: 162 * 6 / 5 gives 194, below
            // 252, so the pad goes beside. At 96 DPI a stacked pad of 210 or more stays stacked,
            // as 210 * 6 / 5 is already 252.
            QVERIFY2((stacked * 6) / 5 < beside, qPrintable(QStringLiteral("height %1").arg(height)));
        } else {
            ++stackedCount;
            // The stacked card is as wide as the host allows, so its present width says nothing
            // about the other form. The width it would have there is worked out instead.
            const int besideWidth = metric(290, window.page.uiScale());
            const int besidePad = qBound(padMinimum(), qMin(H - 2 * margin(), D - gap() - besideWidth), padMaximum());
            QVERIFY2((stacked * 6) / 5 >= besidePad, qPrintable(QStringLiteral("height %1").arg(height)));
        }
        QCOMPARE(pad.width() % 2, 0);
    }
    // Both forms must have occurred, or one branch above would have passed without checking
    // anything.
    QVERIFY(sideCount > 0);
    QVERIFY(stackedCount > 0);
}

void TestMovePage::shortViewportScrollsVertically()
{
    MoveWindow window(QSize(360, 200));
    QWidget *host = window.host();
    // The scroll bar may appear some events after the resize, so this waits for it instead of
    // looking once.
    QTRY_VERIFY_WITH_TIMEOUT(window.scroll()->verticalScrollBar()->isVisible(), 60000);
    QVERIFY(host->minimumHeight() > window.scroll()->viewport()->height());
    QCOMPARE(host->height(), host->minimumHeight());
    // The vertical bar takes width from the viewport. The host has to narrow with it, or a
    // horizontal bar would follow.
    QVERIFY(!window.scroll()->horizontalScrollBar()->isVisible());
    QCOMPARE(host->width(), window.scroll()->viewport()->width());
    // Everything lies within the host, which scrolls.
    QVERIFY(window.card()->geometry().bottom() < host->height());

    // Growing the same window must undo the scrolling, so the minimum height may not hold the bar
    // in place.
    window.resize(QSize(360, 900));
    QTRY_VERIFY_WITH_TIMEOUT(!window.scroll()->verticalScrollBar()->isVisible(), 60000);
    QVERIFY(!window.scroll()->horizontalScrollBar()->isVisible());
}

void TestMovePage::metricsShrinkWithHeight_data()
{
    // Heights designed for 96 DPI; full size from 480 up, then in steps of
    // 5 % down to 80 %.
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("scale");
    // The factors fit height / 480 brought to a 5 % step: 400 / 480 is 0.833 and gives 0.85, 380 /
    // 480 is 0.792 and gives 0.8. At 320 the quotient is 0.667, but the factor stops at 0.8.
    QTest::newRow("480") << 480 << 1.0;
    QTest::newRow("700") << 700 << 1.0;
    QTest::newRow("432") << 432 << 0.9;
    QTest::newRow("400") << 400 << 0.85;
    QTest::newRow("380") << 380 << 0.8;
    QTest::newRow("320") << 320 << 0.8;
}

void TestMovePage::metricsShrinkWithHeight()
{
    QFETCH(int, height);
    QFETCH(double, scale);
    MoveWindow window(QSize(scaled(640), scaled(height)));
    // A precondition for the rest: the factor expected belongs to this height, so nothing may take
    // part of it from the host.
    QCOMPARE(window.host()->height(), scaled(height));
    QCOMPARE(window.page.uiScale(), scale);
    // The box, the Z button and the Position button share one design height of 30, which at 96 DPI
    // becomes 27 at 0.9 and 24 at 0.8.
    const int expected = metric(30, scale);
    QCOMPARE(window.page.distanceCombo()->height(), expected);
    QCOMPARE(window.child<QToolButton>("zUpBtn")->height(), expected);
    QCOMPARE(window.page.positionButton()->height(), expected);
}

void TestMovePage::hiddenZAxisFreesTheRow()
{
    // Stored before the page is built, because the page takes up the setting as it is constructed.
    QSettings().setValue(QStringLiteral("machine/zAxisEnabled"), false);
    QVERIFY(!MovePage::zAxisEnabledSetting());
    MoveWindow window(QSize(360, 700));
    MovePage &page = window.page;
    QVERIFY(!page.isZAxisShown());
    QWidget *zGroup = window.child<QWidget>("zGroup");
    // The grid holds the button's parent, not the button, so the parent is what indexOf() can
    // find.
    QWidget *positionCell = page.positionButton()->parentWidget();
    auto *grid = qobject_cast<QGridLayout *>(window.card()->layout());
    QVERIFY(zGroup->isHidden());
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(positionCell), &row, &column, &rowSpan, &columnSpan);
    // Row 1, column 0, one row high and two columns wide: the cell has taken over the Z group's
    // column.
    QCOMPARE(QList<int>({row, column, rowSpan, columnSpan}), QList<int>({1, 0, 1, 2}));
    // The read-out spans the card's inner width.
    const int inner = window.card()->width() - 2 * metric(8, page.uiScale());
    QVERIFY(qAbs(positionCell->width() - inner) <= 1);

    MovePage::setZAxisEnabledSetting(true);
    // Storing the setting and applying it to an open page are separate calls, made here in that
    // order.
    page.setZAxisEnabled(MovePage::zAxisEnabledSetting());
    MoveWindow::settle();
    QVERIFY(!zGroup->isHidden());
    grid->getItemPosition(grid->indexOf(positionCell), &row, &column, &rowSpan, &columnSpan);
    QCOMPARE(QList<int>({row, column, rowSpan, columnSpan}), QList<int>({1, 0, 1, 1}));
    QVERIFY(positionCell->width() < inner / 2 + 1);
    QVERIFY(QSettings().value(QStringLiteral("machine/zAxisEnabled")).toBool());
}

void TestMovePage::signals_()
{
    MoveWindow window(QSize(360, 700));
    MovePage &page = window.page;
    QSignalSpy jogs(&page, &MovePage::jogRequested);
    QSignalSpy zJogs(&page, &MovePage::zJogRequested);
    QSignalSpy positions(&page, &MovePage::positionRequested);

    JogPad *pad = page.jogPad();
    const QPoint centre = pad->centrePoint().toPoint();
    // A third of the side out from the centre lands in the arrow zone: 66 pixels for a side of
    // 200. Widget y grows downwards, so the minus sign means up.
    const int arm = int(pad->sideLength() * 0.33);
    QTest::mouseClick(pad, Qt::LeftButton, {}, centre + QPoint(0, -arm));
    QTest::mouseClick(pad, Qt::LeftButton, {}, centre);
    // The pad never reports the outside itself; whatever it reports passes on.
    emit pad->zonePressed(JogPad::None);
    QCOMPARE(jogs.count(), 3);
    QCOMPARE(jogs.at(0).at(0).value<JogPad::Zone>(), JogPad::Up);
    QCOMPARE(jogs.at(1).at(0).value<JogPad::Zone>(), JogPad::Centre);
    QCOMPARE(jogs.at(2).at(0).value<JogPad::Zone>(), JogPad::None);

    // Disabled buttons ignore clicks, so Z has to be made available first.
    page.setZAvailable(true);
    QTest::mouseClick(window.child<QToolButton>("zUpBtn"), Qt::LeftButton);
    QTest::mouseClick(window.child<QToolButton>("zDownBtn"), Qt::LeftButton);
    QCOMPARE(zJogs.count(), 2);
    // The argument is the direction: true raises Z, false lowers it.
    QCOMPARE(zJogs.at(0).at(0).toBool(), true);
    QCOMPARE(zJogs.at(1).at(0).toBool(), false);

    // The button starts disabled, so this click must not ask for a position. The same click counts
    // once the button is enabled.
    QTest::mouseClick(page.positionButton(), Qt::LeftButton);
    QCOMPARE(positions.count(), 0);
    page.positionButton()->setEnabled(true);
    QTest::mouseClick(page.positionButton(), Qt::LeftButton);
    QCOMPARE(positions.count(), 1);
}

void TestMovePage::boxesHoldTheItemTheyShow()
{
    MovePage page;
    QCOMPARE(page.distanceCombo()->currentText(), QStringLiteral("10"));
    // An editable box can show a text that its current index does not point to, so text and index
    // are checked separately.
    QCOMPARE(page.distanceCombo()->currentIndex(), 0);
    QCOMPARE(page.speedCombo()->currentText(), QStringLiteral("100"));
    QCOMPARE(page.speedCombo()->currentIndex(), 4);
}

INKVANE_TEST_MAIN(TestMovePage)
#include "tst_movepage.moc"
