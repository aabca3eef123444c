// The Offset dialog on its own: its first values, the two distance
// controls keeping each other in step, and what each user action reports.

#include "tools/OffsetPopup.h"

#include "common/TestMain.h"
#include "OffsetTestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>

namespace {

// Matches the label exactly and returns the first hit in the dialog's child tree, or null when no
// button carries that text.
QPushButton *buttonWithText(QWidget *parent, const QString &text)
{
    for (QPushButton *button : parent->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

// Each test drives the dialog with mouse and key events, or by setting a control, and then
// compares three things: the controls, the getters and the counts of emitted signals. The controls
// are found by object name, so those names are part of what the tests depend on.
class TestOffsetPopup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsAtOneMillimetreRound();
    void draggingTheSliderWritesTheText();
    void typedValueKeepsItsPrecision_data();
    void typedValueKeepsItsPrecision();
    void textThatIsNoNumberReportsNothing();
    void cornersAndSwitchAskForAPreview();
    void createOffsetLeavesTheDialogOpen();
    void discardIsReportedWithTheInputsDisabled_data();
    void discardIsReportedWithTheInputsDisabled();
    void statusLineKeepsItsSpace();

private:
    // Looked up afresh on each call, because init() builds a new dialog for each test. The lookup
    // gives null if either the object name or the widget type no longer matches.
    QSlider *slider() const { return m_popup->findChild<QSlider *>(QStringLiteral("offsetSlider")); }
    QLineEdit *edit() const { return m_popup->findChild<QLineEdit *>(QStringLiteral("offsetValueEdit")); }
    QAbstractButton *outerSwitch() const
    {
        return m_popup->findChild<QAbstractButton *>(QStringLiteral("offsetOuterShapesOnly"));
    }
    QLabel *status() const { return m_popup->findChild<QLabel *>(QStringLiteral("dialogStatus")); }
    // Replaces the whole text as a user would. The field has to hold the focus first, since it is
    // the Tab moving the focus away that finishes the editing.
    void type(const QString &text)
    {
        edit()->setFocus();
        edit()->selectAll();
        QTest::keyClick(edit(), Qt::Key_Backspace);
        QTest::keyClicks(edit(), text);
        // Return would also press the dialog's default button; Tab ends the
        // editing alone.
        QTest::keyClick(edit(), Qt::Key_Tab);
    }

    // Set only between init() and cleanup(); the helpers above dereference it without a check.
    std::unique_ptr<OffsetPopup> m_popup;
};

// Qt Test runs this before each test function and each data row, so a row always starts from the
// dialog's first values. The wait matters because keyboard focus only takes effect in an active
// window, and the typing tests rely on focus moving.
void TestOffsetPopup::init()
{
    m_popup = std::make_unique<OffsetPopup>();
    m_popup->show();
    QVERIFY(QTest::qWaitForWindowActive(m_popup.get()));
}

void TestOffsetPopup::cleanup()
{
    m_popup.reset();
}

void TestOffsetPopup::startsAtOneMillimetreRound()
{
    QCOMPARE(m_popup->objectName(), QStringLiteral("offsetPopup"));
    QCOMPARE(m_popup->windowTitle(), QStringLiteral("Offset"));
    QVERIFY(!m_popup->isModal());
    // The slider counts tenths of a millimetre: 10 stands for 1.0 mm, and its range of -100 to 200
    // for -10 to 20 mm.
    QCOMPARE(slider()->value(), 10);
    QCOMPARE(slider()->minimum(), -100);
    QCOMPARE(slider()->maximum(), 200);
    QCOMPARE(edit()->text(), QStringLiteral("1.0"));
    QVERIFY(buttonWithText(m_popup.get(), QStringLiteral("Round"))->isChecked());
    QVERIFY(!outerSwitch()->isChecked());
    QCOMPARE(outerSwitch()->accessibleName(), QStringLiteral("Outer shapes only"));
    QVERIFY(status()->isHidden());
    QCOMPARE(m_popup->offsetMm(), 1.0);
    QCOMPARE(m_popup->cornerStyle(), 1);
    QVERIFY(!m_popup->outerShapesOnly());
    auto *create = m_popup->findChild<QPushButton *>(QStringLiteral("popupOkBtn"));
    QCOMPARE(create->text(), QStringLiteral("Create offset"));
    QVERIFY(create->isDefault());
    QCOMPARE(m_popup->findChild<QPushButton *>(QStringLiteral("popupCancelBtn"))->text(), QStringLiteral("Cancel"));
}

// Values are reported while the slider is still held, but the commit comes once, on release.
// Position -35 reads as -3.5 mm in the text, the signal and the getter alike.
void TestOffsetPopup::draggingTheSliderWritesTheText()
{
    QSignalSpy values(m_popup.get(), &OffsetPopup::valueChanged);
    QSignalSpy commits(m_popup.get(), &OffsetPopup::commitRequested);
    QSlider *s = slider();
    dragSliderTo(s, -35);
    QVERIFY(s->isSliderDown());
    QCOMPARE(s->value(), -35);
    QCOMPARE(edit()->text(), QStringLiteral("-3.5"));
    QVERIFY(!values.isEmpty());
    // Only the last report is compared, so the test does not depend on how many steps the drag
    // takes.
    QCOMPARE(values.last().first().toDouble(), -3.5);
    QCOMPARE(commits.count(), 0);
    releaseSlider(s);
    QCOMPARE(commits.count(), 1);
    QCOMPARE(m_popup->offsetMm(), -3.5);
}

void TestOffsetPopup::typedValueKeepsItsPrecision_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("sliderValue");
    // valueChanged only when the slider moves, then with its tenths.
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("offset");
    // The slider holds whole tenths, so 1.25 mm (12.5 tenths) lands on 13 and is reported as 1.3,
    // while the text and offsetMm() keep 1.25.
    QTest::newRow("1.25") << "1.25" << "1.25" << 13 << QList<double>{1.3} << 1.25;
    QTest::newRow("the highest") << "20" << "20" << 200 << QList<double>{20.0} << 20.0;
    QTest::newRow("the lowest") << "-10" << "-10" << -100 << QList<double>{-10.0} << -10.0;
    // The text is rewritten without its trailing zero. The slider already stands at 10, so no
    // value is reported, yet the commit is still expected.
    QTest::newRow("unchanged") << "1.0" << "1" << 10 << QList<double>{} << 1.0;
}

void TestOffsetPopup::typedValueKeepsItsPrecision()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, sliderValue);
    QFETCH(QList<double>, values);
    QFETCH(double, offset);
    QSignalSpy valueSpy(m_popup.get(), &OffsetPopup::valueChanged);
    QSignalSpy commits(m_popup.get(), &OffsetPopup::commitRequested);
    QSignalSpy applied(m_popup.get(), &OffsetPopup::applyRequested);
    // The preview's value must be in place before the commit asks for it.
    QStringList order;
    connect(m_popup.get(), &OffsetPopup::valueChanged, this, [&order] { order << QStringLiteral("value"); });
    connect(m_popup.get(), &OffsetPopup::commitRequested, this, [&order] { order << QStringLiteral("commit"); });
    type(typed);
    QCOMPARE(order.last(), QStringLiteral("commit"));
    // Counts the reports made during typing too: "2" on the way to "20" must not send one of its
    // own.
    QCOMPARE(order.count(QStringLiteral("value")), values.size());
    QCOMPARE(edit()->text(), shown);
    QCOMPARE(slider()->value(), sliderValue);
    QList<double> emitted;
    // The const view keeps the loop from detaching the spy's list.
    for (const QList<QVariant> &arguments : qAsConst(valueSpy))
        emitted << arguments.first().toDouble();
    QCOMPARE(emitted, values);
    QCOMPARE(commits.count(), 1);
    // Finishing the edit asks for a preview only; it must not create the offset.
    QCOMPARE(applied.count(), 0);
    QCOMPARE(m_popup->offsetMm(), offset);
}

void TestOffsetPopup::textThatIsNoNumberReportsNothing()
{
    QSignalSpy values(m_popup.get(), &OffsetPopup::valueChanged);
    QSignalSpy commits(m_popup.get(), &OffsetPopup::commitRequested);
    // Moves away from the initial 1.0, so that the final 2.5 shows the last valid value was kept
    // rather than the default restored. The report this causes is cleared below; the commit spy is
    // not, so a slider set from code must not commit either.
    slider()->setValue(25);
    values.clear();
    edit()->setFocus();
    edit()->selectAll();
    QTest::keyClick(edit(), Qt::Key_Backspace);
    QTest::keyClick(edit(), Qt::Key_Tab);
    QCOMPARE(edit()->text(), QString());
    QCOMPARE(values.count(), 0);
    QCOMPARE(commits.count(), 0);
    QCOMPARE(m_popup->offsetMm(), 2.5);
}

// Each click adds one commit, which is why the counts run 1, 3, 4. The style numbers are 0 for
// Square, 1 for Round and 2 for Miter.
void TestOffsetPopup::cornersAndSwitchAskForAPreview()
{
    QSignalSpy commits(m_popup.get(), &OffsetPopup::commitRequested);
    // Also the corner style already chosen.
    QTest::mouseClick(buttonWithText(m_popup.get(), QStringLiteral("Round")), Qt::LeftButton);
    QCOMPARE(commits.count(), 1);
    QCOMPARE(m_popup->cornerStyle(), 1);
    QTest::mouseClick(buttonWithText(m_popup.get(), QStringLiteral("Square")), Qt::LeftButton);
    QCOMPARE(m_popup->cornerStyle(), 0);
    QTest::mouseClick(buttonWithText(m_popup.get(), QStringLiteral("Miter")), Qt::LeftButton);
    QCOMPARE(m_popup->cornerStyle(), 2);
    QCOMPARE(commits.count(), 3);
    QTest::mouseClick(outerSwitch(), Qt::LeftButton);
    QVERIFY(m_popup->outerShapesOnly());
    QCOMPARE(commits.count(), 4);
}

void TestOffsetPopup::createOffsetLeavesTheDialogOpen()
{
    QSignalSpy applied(m_popup.get(), &OffsetPopup::applyRequested);
    QSignalSpy discarded(m_popup.get(), &OffsetPopup::discardRequested);
    QTest::mouseClick(m_popup->findChild<QPushButton *>(QStringLiteral("popupOkBtn")), Qt::LeftButton);
    QCOMPARE(applied.count(), 1);
    QVERIFY(m_popup->isVisible());
    // Return, wherever the focus is in the distance controls, means the same.
    slider()->setFocus();
    QTest::keyClick(slider(), Qt::Key_Return);
    QCOMPARE(applied.count(), 2);
    QCOMPARE(discarded.count(), 0);
    QVERIFY(m_popup->isVisible());
}

void TestOffsetPopup::discardIsReportedWithTheInputsDisabled_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("Cancel") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("closing the window") << 2;
}

// All three ways out must end in exactly one discard and one rejection, so a path that both
// rejects and closes may not report twice.
void TestOffsetPopup::discardIsReportedWithTheInputsDisabled()
{
    QFETCH(int, how);
    m_popup->setInputsEnabled(false);
    for (QWidget *input : std::initializer_list<QWidget *>{slider(), edit(), outerSwitch(),
                                                          buttonWithText(m_popup.get(), QStringLiteral("Miter")),
                                                          m_popup->findChild<QPushButton *>(QStringLiteral("popupOkBtn"))})
        QVERIFY(!input->isEnabled());
    auto *cancel = m_popup->findChild<QPushButton *>(QStringLiteral("popupCancelBtn"));
    // Cancel stays usable while the other inputs are disabled, so the user can still leave.
    QVERIFY(cancel->isEnabled());

    QSignalSpy discarded(m_popup.get(), &OffsetPopup::discardRequested);
    QSignalSpy rejected(m_popup.get(), &QDialog::rejected);
    if (how == 0)
        QTest::mouseClick(cancel, Qt::LeftButton);
    else if (how == 1)
        QTest::keyClick(m_popup.get(), Qt::Key_Escape);
    else
        m_popup->close();
    QCOMPARE(discarded.count(), 1);
    QCOMPARE(rejected.count(), 1);
    QVERIFY(!m_popup->isVisible());

    // The values survive being closed and shown again.
    m_popup->setInputsEnabled(true);
    // Set while the dialog is hidden: the text must follow to 4.2, and showing the dialog again
    // must not reset it to 1.0.
    slider()->setValue(42);
    m_popup->show();
    QCOMPARE(edit()->text(), QStringLiteral("4.2"));
}

void TestOffsetPopup::statusLineKeepsItsSpace()
{
    // Measured while the status line is hidden. A layout normally gives a hidden widget no room,
    // so equal heights mean the space is reserved beforehand.
    const int height = m_popup->height();
    m_popup->showStatus(QStringLiteral("Preview ready"));
    QVERIFY(!status()->isHidden());
    QCOMPARE(status()->text(), QStringLiteral("Preview ready"));
    // The dialog does not grow when a message appears.
    QCOMPARE(m_popup->height(), height);
    m_popup->clearStatus();
    QVERIFY(status()->isHidden());
    QCOMPARE(status()->text(), QString());
}

INKVANE_TEST_MAIN(TestOffsetPopup)
#include "tst_offsetpopup.moc"
