/*
 * Tests the bar that offers the job actions: which cards and store row each mode shows, the
 * requests its buttons emit, the caption that carries errors or the stored name, and the status
 * page that takes the cards' place during a job. Most tests show the bar through BarWindow, set a
 * mode (1 for serial, 2 for classic network, 3 for modern network) and then read the inner
 * widgets, which are found by object name. The job status methods switch to the status page, and
 * showControls() or the delay after showJobDone() switches back. The last test leaves the bar
 * aside and checks how a single card button shortens its label.
 */
#include "common/TestMain.h"

#include "app/DpiScaling.h"
#include "app/Glyphs.h"
#include "machine/panels/CenteredActionButton.h"
#include "machine/panels/MachineControlBar.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

namespace {

// Shows the bar for one test and reaches its inner widgets. The lookups run afresh on each call,
// so they follow changes of mode.
struct BarWindow
{
    BarWindow()
    {
        bar.resize(340, 120);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
    }

    // Searches the whole tree below the bar by object name and type and returns null when nothing
    // matches. The callers use the result directly, so the object names in the bar are part of
    // what these tests rely on.
    template<typename T>
    T *child(const char *name) const
    {
        return bar.findChild<T *>(QLatin1String(name));
    }
    QLineEdit *nameEdit() const { return child<QLineEdit>("storeNameEdit"); }
    QLabel *caption() const { return child<QLabel>("storeCaption"); }
    QWidget *statusPage() const { return child<QWidget>("jobStatusPage"); }
    // Asks the stack itself instead of isStatusShowing(), so jobStatus() can check the two against
    // each other.
    bool statusShowing() const { return bar.findChild<QStackedWidget *>()->currentWidget() == statusPage(); }

    // Keeps the order of cardButtons(), so comparing the list also checks the cards' order.
    // isHidden() tells whether the card itself was hidden, whatever page the stack shows.
    QStringList visibleCards() const
    {
        QStringList texts;
        for (QToolButton *card : bar.cardButtons()) {
            if (!card->isHidden())
                texts << card->text();
        }
        return texts;
    }

    // Finds a card by its present label, hidden ones included, or returns null. The labels change
    // with the mode (Send in mode 1, Send File in mode 2), so look a card up after setMode().
    QToolButton *card(const QString &text) const
    {
        for (QToolButton *card : bar.cardButtons()) {
            if (card->text() == text)
                return card;
        }
        return nullptr;
    }

    // Layout work arrives as posted events, and handling one can post the next, so a single round
    // may leave old geometry behind. Call this before reading positions.
    void settle() const
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    MachineControlBar bar;
};

// The cards' icon size, scaled for the screen.
int cardIconSide()
{
    // scaledForDpi() needs a widget to scale for, and this throwaway one serves where no bar is at
    // hand.
    QWidget probe;
    return scaledForDpi(&probe, 18);
}

// QIcon has no equality operator, so icons are compared by the pixels they render at the cards'
// size.
QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(cardIconSide(), cardIconSide()).toImage();
}

// The expected icon must be built with the same colours and size as the bar's own, or the pixel
// comparison fails. The first colour is also the blue that narrowCardElides() searches for.
QIcon cardGlyph(int glyph)
{
    return Glyphs::stateIcon(glyph, QColor(0x2B, 0x6B, 0xE6), QColor(0x1F, 0x56, 0xC4), QColor(0x9A, 0xA3, 0xAF),
                             cardIconSide());
}

// One pixel of exactly this colour is enough. Blended edge pixels do not match, and alpha is
// ignored because QColor::rgb() returns an opaque value.
bool hasColour(const QImage &image, const QColor &colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).rgb() == colour.rgb())
                return true;
        }
    }
    return false;
}

} // namespace

class TestMachineControlBar : public QObject
{
    Q_OBJECT

private slots:
    void cardsByMode_data();
    void cardsByMode();
    void classicNetworkCards();
    void twoCardsSitCentred();
    void cardsEmitTheirRequests();
    void storeEmitsTheTypedName();
    void refusedNameShowsTheReason();
    void emptyName_data();
    void emptyName();
    void errorFadesAfterItsTime();
    void storedJobCaption_data();
    void storedJobCaption();
    void storeRowReportsHeight();
    void jobStatus_data();
    void jobStatus();
    void jobDoneReturnsToTheCards();
    void disabledActionsKeepCancel();
    void narrowCardElides_data();
    void narrowCardElides();
};

void TestMachineControlBar::cardsByMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("serialSend");
    QTest::addColumn<QStringList>("cards");
    QTest::addColumn<bool>("storeRow");
    // The send flag counts in serial mode only: mode 3 shows no send card although the flag is
    // set, and mode 2 shows Send File although it is not.
    QTest::newRow("serial, send available") << 1 << true << QStringList{"Send", "Frame", "Run"} << false;
    QTest::newRow("serial, no send") << 1 << false << QStringList{"Frame", "Run"} << false;
    QTest::newRow("classic") << 2 << false << QStringList{"Send File", "Frame", "Run"} << true;
    QTest::newRow("modern") << 3 << true << QStringList{"Frame", "Run"} << true;
}

void TestMachineControlBar::cardsByMode()
{
    QFETCH(int, mode);
    QFETCH(bool, serialSend);
    QFETCH(QStringList, cards);
    QFETCH(bool, storeRow);
    BarWindow window;
    window.bar.setSerialSendAvailable(serialSend);
    window.bar.setMode(mode);
    QCOMPARE(window.visibleCards(), cards);
    // Looks at the widget and at the bar's own answer, so the two cannot drift apart.
    QCOMPARE(!window.child<QWidget>("storeRow")->isHidden(), storeRow);
    QCOMPARE(window.bar.isStoreRowShown(), storeRow);
}

void TestMachineControlBar::classicNetworkCards()
{
    BarWindow window;
    window.bar.setMode(2);
    QToolButton *send = window.card(QStringLiteral("Send File"));
    QVERIFY(send);
    QCOMPARE(iconImage(send->icon()), iconImage(cardGlyph(104)));
    QCOMPARE(window.card(QStringLiteral("Run"))->toolTip(),
             QStringLiteral("Run the job stored on the Dashboard (use Send File or Store first)"));

    window.bar.setMode(1);
    // Looked up again because the label is now Send; the glyph and the Run tip must change along
    // with it.
    send = window.card(QStringLiteral("Send"));
    QCOMPARE(iconImage(send->icon()), iconImage(cardGlyph(103)));
    QCOMPARE(window.card(QStringLiteral("Run"))->toolTip(), QStringLiteral("Send the job to the machine and cut it now"));
}

void TestMachineControlBar::twoCardsSitCentred()
{
    BarWindow window;
    window.bar.setMode(3);
    // The cards get their final geometry only once the layout events have run.
    window.settle();
    QToolButton *frame = window.card(QStringLiteral("Frame"));
    QToolButton *run = window.card(QStringLiteral("Run"));
    // The lower bound is fixed, the upper one scaled.
    for (QToolButton *card : {frame, run}) {
        QVERIFY2(card->width() >= 110 && card->width() <= scaledForDpi(card, 120),
                 qPrintable(QString::number(card->width())));
        QCOMPARE(card->height(), scaledForDpi(card, 38));
    }
    QVERIFY(frame->geometry().right() < run->geometry().left());
    const QWidget *row = frame->parentWidget();
    const int leftGap = frame->geometry().left();
    // QRect::right() is the last pixel inside, so the row's last pixel is width - 1. In a row 340
    // wide, a card that ends at 229 leaves 340 - 1 - 229 = 110.
    const int rightGap = row->width() - 1 - run->geometry().right();
    // An odd number of spare pixels cannot be split evenly, hence the tolerance of one.
    QVERIFY2(qAbs(leftGap - rightGap) <= 1, qPrintable(QStringLiteral("%1 %2").arg(leftGap).arg(rightGap)));

    // Three cards share the row.
    window.bar.setMode(2);
    window.settle();
    QToolButton *send = window.card(QStringLiteral("Send File"));
    // The frame and run pointers from mode 3 are still used here, so the bar has to keep its
    // buttons across a mode change and not build new ones.
    QVERIFY(qAbs(send->width() - frame->width()) <= 1 && qAbs(run->width() - frame->width()) <= 1);
    QVERIFY(send->geometry().left() < frame->geometry().left());
    // The row's last pixel is width - 1, so this allows one pixel of rounding at the right end.
    QVERIFY(run->geometry().right() >= row->width() - 2);
}

void TestMachineControlBar::cardsEmitTheirRequests()
{
    BarWindow window;
    // Mode 2 is the one that offers all three cards.
    window.bar.setMode(2);
    QSignalSpy frame(&window.bar, &MachineControlBar::frameRequested);
    QSignalSpy run(&window.bar, &MachineControlBar::runRequested);
    QSignalSpy send(&window.bar, &MachineControlBar::hardwareRequested);
    QSignalSpy cancel(&window.bar, &MachineControlBar::jobCancelRequested);
    QTest::mouseClick(window.card(QStringLiteral("Frame")), Qt::LeftButton);
    QTest::mouseClick(window.card(QStringLiteral("Run")), Qt::LeftButton);
    QTest::mouseClick(window.card(QStringLiteral("Send File")), Qt::LeftButton);
    // Cancel sits on the status page, so that page must be up before the click. The cards are
    // clicked earlier because the page takes their place.
    window.bar.showJobStatus(QStringLiteral("Uploading"), 10);
    QTest::mouseClick(window.child<QToolButton>("jobStatusCancel"), Qt::LeftButton);
    QCOMPARE(frame.count(), 1);
    QCOMPARE(run.count(), 1);
    QCOMPARE(send.count(), 1);
    QCOMPARE(cancel.count(), 1);
}

void TestMachineControlBar::storeEmitsTheTypedName()
{
    BarWindow window;
    window.bar.setMode(3);
    QSignalSpy spy(&window.bar, &MachineControlBar::storeRequested);
    QTest::keyClicks(window.nameEdit(), QStringLiteral("my job"));
    QTest::keyClick(window.nameEdit(), Qt::Key_Return);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("my job"));
    // The second request goes out without typing again, so a successful store must leave the name
    // in the field. A cleared field would be refused and the count would stay at 1.
    QTest::mouseClick(window.child<QToolButton>("storeButton"), Qt::LeftButton);
    QCOMPARE(spy.count(), 2);
    QVERIFY(window.caption()->isHidden());
}

void TestMachineControlBar::refusedNameShowsTheReason()
{
    BarWindow window;
    window.bar.setMode(3);
    QSignalSpy spy(&window.bar, &MachineControlBar::storeRequested);
    QTest::keyClicks(window.nameEdit(), QStringLiteral("a..b"));
    // The field takes the characters as typed; the name is judged only when Store is asked for.
    QCOMPARE(window.nameEdit()->text(), QStringLiteral("a..b"));
    QTest::keyClick(window.nameEdit(), Qt::Key_Return);
    QCOMPARE(spy.count(), 0);
    QVERIFY(!window.caption()->isHidden());
    QCOMPARE(window.caption()->text(), QStringLiteral("Use letters, numbers, \"-\" and \"_\" only (up to 60 characters)."));
    QCOMPARE(window.caption()->styleSheet(), QStringLiteral("color:#B3261E;"));
    // A refused name is not a missing one.
    QCOMPARE(window.nameEdit()->property("needsName").toBool(), false);
}

void TestMachineControlBar::emptyName_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("error");
    QTest::newRow("modern, empty") << 3 << QString() << QStringLiteral("Store needs a name.");
    // Blanks alone count as no name and give the same message as an empty field.
    QTest::newRow("modern, blanks") << 3 << QStringLiteral("   ") << QStringLiteral("Store needs a name.");
    // The hint at Send File belongs to the classic mode, where that card is shown.
    QTest::newRow("classic") << 2 << QString() << QStringLiteral("Store needs a name. Or use Send File.");
}

void TestMachineControlBar::emptyName()
{
    QFETCH(int, mode);
    QFETCH(QString, typed);
    QFETCH(QString, error);
    BarWindow window;
    window.bar.activateWindow();
    // A widget has the focus only while its window is active, so the focus check below would time
    // out without this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window.bar));
    window.bar.setMode(mode);
    QSignalSpy spy(&window.bar, &MachineControlBar::storeRequested);
    window.nameEdit()->setText(typed);
    // Taken after the text is set and before Store is pressed. Five pixels in along the top row
    // avoids the corner.
    const QColor normalBorder = window.nameEdit()->grab().toImage().pixelColor(5, 0);

    QTest::mouseClick(window.child<QToolButton>("storeButton"), Qt::LeftButton);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(window.caption()->text(), error);
    QVERIFY(!window.caption()->isHidden());
    QCOMPARE(window.nameEdit()->property("needsName").toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(window.nameEdit()->hasFocus(), 60000);
    // The red border is on screen at once.
    QVERIFY(window.nameEdit()->grab().toImage().pixelColor(5, 0) != normalBorder);

    // Typing takes the mark away at once; the caption stays for its time.
    QTest::keyClicks(window.nameEdit(), QStringLiteral("x"));
    QCOMPARE(window.nameEdit()->property("needsName").toBool(), false);
    QCOMPARE(window.caption()->text(), error);
}

void TestMachineControlBar::errorFadesAfterItsTime()
{
    BarWindow window;
    window.bar.setMode(3);
    // Gives the caption something to go back to, so the test can tell a restored text from one
    // that was merely cleared.
    window.bar.setStoredJobName(QStringLiteral("cut.txt"));
    const QString stored = window.caption()->text();
    QTest::mouseClick(window.child<QToolButton>("storeButton"), Qt::LeftButton);
    QCOMPARE(window.caption()->text(), QStringLiteral("Store needs a name."));
    // Polls until the error has run its time and the stored name is back. The minute only bounds a
    // slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(window.caption()->text(), stored, 60000);
    QCOMPARE(window.caption()->styleSheet(), QString());
    // No key was pressed here, so the mark went away together with the error text.
    QCOMPARE(window.nameEdit()->property("needsName").toBool(), false);
}

void TestMachineControlBar::storedJobCaption_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption"); // empty: hidden
    QTest::newRow("modern") << 3 << QStringLiteral("cut.txt")
                            << QStringLiteral("Stored copy: cut.txt. Run still sends the current design.");
    QTest::newRow("classic") << 2 << QStringLiteral("cut.txt") << QStringLiteral("Frame and Run use: cut.txt");
    // The default file name is treated like no name at all: the caption stays hidden and empty.
    QTest::newRow("default file") << 3 << QStringLiteral("wifiFile.txt") << QString();
    QTest::newRow("empty") << 2 << QString() << QString();
}

void TestMachineControlBar::storedJobCaption()
{
    QFETCH(int, mode);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    BarWindow window;
    window.bar.setMode(mode);
    window.bar.setStoredJobName(name);
    QCOMPARE(window.caption()->isHidden(), caption.isEmpty());
    QCOMPARE(window.caption()->text(), caption);
    // An empty name is replaced by wifiFile.txt, so storedJobName() does not return an empty
    // string for it.
    QCOMPARE(window.bar.storedJobName(), name.isEmpty() ? QStringLiteral("wifiFile.txt") : name);
}

void TestMachineControlBar::storeRowReportsHeight()
{
    BarWindow window;
    window.bar.setMode(1);
    window.settle();
    const int serialHeight = window.bar.sizeHint().height();
    // Created after the first setMode(), so it counts only the changes that follow: 1 for the
    // store row, still 1 for mode 3, 2 with the caption and 3 on the way back to serial.
    QSignalSpy spy(&window.bar, &MachineControlBar::heightHintChanged);
    window.bar.setMode(2);
    QCOMPARE(spy.count(), 1);
    const int networkHeight = window.bar.sizeHint().height();
    QVERIFY(networkHeight > serialHeight);
    // The same mode again, or the other network mode: nothing to report.
    window.bar.setMode(3);
    QCOMPARE(spy.count(), 1);
    // The caption adds a line, and reports it.
    window.bar.setStoredJobName(QStringLiteral("cut.txt"));
    QCOMPARE(spy.count(), 2);
    QVERIFY(window.bar.sizeHint().height() > networkHeight);
    window.bar.setMode(1);
    // Leaving the network modes is reported once, although the bar had grown in two steps.
    QCOMPARE(spy.count(), 3);
}

void TestMachineControlBar::jobStatus_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::newRow("37 %") << 37 << 100 << 37;
    // A percentage of -1 means that the progress is unknown. The maximum then becomes 0, and a
    // QProgressBar whose minimum and maximum are both 0 shows a busy indicator. The -1 in the
    // value column tells the test to skip the value.
    QTest::newRow("busy") << -1 << 0 << -1;
}

void TestMachineControlBar::jobStatus()
{
    QFETCH(int, percent);
    QFETCH(int, maximum);
    QFETCH(int, value);
    BarWindow window;
    window.bar.setMode(3);
    window.bar.showJobStatus(QStringLiteral("Preparing the job... 3 s"), percent);
    QVERIFY(window.statusShowing());
    QVERIFY(window.bar.isStatusShowing());
    QCOMPARE(window.child<QLabel>("jobStatusText")->text(), QStringLiteral("Preparing the job... 3 s"));
    // The status quotes the controller's replies: never markup.
    QCOMPARE(window.child<QLabel>("jobStatusText")->textFormat(), Qt::PlainText);
    auto *progress = window.child<QProgressBar>("jobStatusProgress");
    QVERIFY(!progress->isHidden());
    QCOMPARE(progress->minimum(), 0);
    QCOMPARE(progress->maximum(), maximum);
    if (value >= 0)
        QCOMPARE(progress->value(), value);
    QVERIFY(!window.child<QToolButton>("jobStatusCancel")->isHidden());
    QVERIFY(window.child<QLabel>("jobStatusDone")->isHidden());
    // The Store row waits while the status shows.
    QVERIFY(!window.child<QWidget>("storeRow")->isEnabled());

    window.bar.showControls();
    QVERIFY(!window.statusShowing());
    QVERIFY(window.child<QWidget>("storeRow")->isEnabled());
}

void TestMachineControlBar::jobDoneReturnsToTheCards()
{
    BarWindow window;
    // Brings up the progress bar and Cancel first, so that showJobDone() really has something to
    // hide.
    window.bar.showJobStatus(QStringLiteral("Uploading"), 50);
    window.bar.showJobDone(QStringLiteral("Stored on the Dashboard as cut.txt"));
    QVERIFY(window.statusShowing());
    QVERIFY(!window.child<QLabel>("jobStatusDone")->isHidden());
    QVERIFY(!window.child<QLabel>("jobStatusDone")->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(window.child<QProgressBar>("jobStatusProgress")->isHidden());
    QVERIFY(window.child<QToolButton>("jobStatusCancel")->isHidden());
    QCOMPARE(window.child<QLabel>("jobStatusText")->text(), QStringLiteral("Stored on the Dashboard as cut.txt"));
    // Nothing calls showControls() here; the bar goes back to the cards by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!window.statusShowing(), 60000);

    // A new status before the time is up keeps the status page.
    window.bar.showJobDone(QStringLiteral("Done"));
    window.bar.showJobStatus(QStringLiteral("Again"), 5);
    QVERIFY(window.statusShowing());
    // A return still pending from showJobDone() would take the new status off the screen, so no
    // timer directly under the bar may be running. A permanently running timer added there would
    // break this check too.
    for (const QTimer *timer : window.bar.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        QVERIFY(!timer->isActive());
}

void TestMachineControlBar::disabledActionsKeepCancel()
{
    BarWindow window;
    window.bar.setMode(2);
    window.bar.showJobStatus(QStringLiteral("Uploading"), 20);
    // The job is under way while the actions are switched off: its cancel button must stay usable,
    // or the user could not stop it.
    window.bar.setActionsEnabled(false, QStringLiteral("The machine is busy running a job."));
    for (QToolButton *card : window.bar.cardButtons())
        QVERIFY(!card->isEnabled());
    QVERIFY(!window.child<QWidget>("storeRow")->isEnabled());
    QVERIFY(window.child<QToolButton>("jobStatusCancel")->isEnabled());
    QCOMPARE(window.bar.toolTip(), QStringLiteral("The machine is busy running a job."));

    window.bar.showControls();
    // The store row depends on two conditions, no status showing and actions enabled. Ending the
    // status meets only the first, so the row stays disabled until the next call.
    QVERIFY(!window.child<QWidget>("storeRow")->isEnabled());
    window.bar.setActionsEnabled(true, QStringLiteral("ignored"));
    // The reason is shown only while the actions are disabled; enabling them clears the tip
    // whatever text is passed.
    QVERIFY(window.bar.toolTip().isEmpty());
    QVERIFY(window.child<QWidget>("storeRow")->isEnabled());
    for (QToolButton *card : window.bar.cardButtons())
        QVERIFY(card->isEnabled());
}

void TestMachineControlBar::narrowCardElides_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<bool>("withIcon");
    QTest::newRow("room for all") << 120 << QStringLiteral("Frame") << true << true;
    QTest::newRow("elided beside the icon") << 80 << QStringLiteral("Send to Hardware") << false << true;
    // When the icon leaves too little room, it is dropped first and the text then gets the whole
    // width, here still not enough for the word.
    QTest::newRow("too narrow for the icon") << 40 << QStringLiteral("Frame") << false << false;
}

void TestMachineControlBar::narrowCardElides()
{
    QFETCH(int, width);
    QFETCH(QString, text);
    QFETCH(bool, whole);
    QFETCH(bool, withIcon);
    CenteredActionButton button;
    button.setText(text);
    button.setIcon(cardGlyph(99));
    button.setIconSize(QSize(18, 18));
    button.setFixedSize(width, 38);
    // fitLabel() gives the text and icon choice without painting; the colour search at the end
    // checks that the painted button agrees.
    const CenteredActionButton::Fit fit = button.fitLabel();
    QCOMPARE(fit.withIcon, withIcon);
    if (whole) {
        QCOMPARE(fit.text, text);
    } else {
        QVERIFY(fit.text.endsWith(QChar(0x2026)));
        // The ellipsis is one character, so beside an icon at least two letters of the label must
        // remain.
        if (withIcon)
            QVERIFY(fit.text.size() >= 3);
        // 12 pixels are kept free in both cases, and the icon takes another 18 + 7. A width of 80
        // leaves 80 - 12 - 25 = 43 for the text, a width of 40 without the icon leaves 28.
        const int room = width - 12 - (withIcon ? 18 + 7 : 0);
        QVERIFY(button.fontMetrics().horizontalAdvance(fit.text) <= room);
    }
    // The icon's blue is painted only when it fits.
    QCOMPARE(hasColour(button.grab().toImage(), QColor(0x2B, 0x6B, 0xE6)), withIcon);
}

INKVANE_TEST_MAIN(TestMachineControlBar)
#include "tst_machinecontrolbar.moc"
