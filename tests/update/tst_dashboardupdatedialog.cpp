/*
 * Drives a DashboardUpdateDialog through its public setters and through simulated clicks and keys,
 * then reads the result back from its child widgets, getters and signals. A fresh dialog is built
 * and shown before each test row and deleted after it, so no row sees what another one left.
 * Widgets are looked up by caption, object name or type, which makes those captions and names part
 * of what is tested. The dialog has to be on screen before a test body runs, because Qt reports
 * the children of a hidden window as not visible.
 */
#include "common/TestMain.h"

#include "update/DashboardUpdateDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

namespace {

// Compares the whole caption, and finds hidden buttons too, since findChildren() pays no heed to
// visibility. The first match wins; with no match the result is nullptr. Callers use the result
// straight away, so a caption changed in the dialog has to change here as well.
QPushButton *buttonByText(QWidget *root, const QString &text)
{
    const QList<QPushButton *> buttons = root->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

QLabel *labelByName(QWidget *root, const QString &name)
{
    return root->findChild<QLabel *>(name);
}

// The step labels share one object name, so their place in the list is all that tells them apart.
// The list follows the order of the object tree, which the state test takes as the order of the
// steps.
QList<QLabel *> stepLabels(QWidget *root)
{
    QList<QLabel *> steps;
    const QList<QLabel *> labels = root->findChildren<QLabel *>(QStringLiteral("stepLabel"));
    for (QLabel *label : labels)
        steps << label;
    return steps;
}

} // namespace

class TestDashboardUpdateDialog : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init() before and cleanup() after each test function, and again for each row of
    // its table. A slot ending in _data fills the table for the slot of the same name and is not a
    // test itself.
    void init();
    void cleanup();
    void statesShowTheirRowsAndStatus_data();
    void statesShowTheirRowsAndStatus();
    void pi5ForcesTheLargeScreenAndPi4FreesTheSmallOne();
    void belowThreeHidesTheVersionLine();
    void versionInfoKeepsClearsAndReplaces();
    void progressIsKeptInRange();
    void buttonsEmitTheirSignals();
    void escapeWhileUpgradingKeepsTheWindowOpen();
    void closingInOtherStatesAsksToClose_data();
    void closingInOtherStatesAsksToClose();

private:
    // Owned by the fixture without a Qt parent: made in init(), deleted in cleanup() and null in
    // between.
    DashboardUpdateDialog *m_dialog = nullptr;
};

void TestDashboardUpdateDialog::init()
{
    m_dialog = new DashboardUpdateDialog;
    m_dialog->show();
    // Showing a window is asynchronous. A failure here keeps the test body from running against a
    // window that is not there yet.
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog));
}

void TestDashboardUpdateDialog::cleanup()
{
    delete m_dialog;
    m_dialog = nullptr;
}

void TestDashboardUpdateDialog::statesShowTheirRowsAndStatus_data()
{
    // The state travels as an int, so the enum needs no metatype declaration; the test casts it
    // back to UiState.
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("downloadVisible");
    QTest::addColumn<bool>("downloadEnabled");
    QTest::addColumn<bool>("upgradeVisible");
    QTest::addColumn<bool>("addressVisible");
    QTest::addColumn<bool>("progressVisible");
    QTest::addColumn<bool>("choicesEnabled");
    // Zero-based: 0 covers idle, downloading and cancelled, 1 entering and checking the address, 2
    // the upgrade.
    QTest::addColumn<int>("currentStep");

    // An empty status also means that the status line itself is hidden; the test derives that from
    // the text instead of using another column.
    QTest::newRow("idle") << int(DashboardUpdateDialog::Idle) << QString() << true << true << false << false << false
                          << true << 0;
    QTest::newRow("downloading") << int(DashboardUpdateDialog::Downloading) << "Downloading..." << true << false
                                 << false << false << true << false << 0;
    // Download is hidden here but still expected to be enabled: isEnabled() does not depend on
    // being visible, and only the downloading state switches the button off.
    QTest::newRow("enter ip") << int(DashboardUpdateDialog::EnterIp) << "Enter the dashboard's IP address" << false
                              << true << false << true << false << false << 1;
    QTest::newRow("checking") << int(DashboardUpdateDialog::CheckingIp) << "Checking IP..." << false << true << false
                              << true << false << false << 1;
    QTest::newRow("ip ok") << int(DashboardUpdateDialog::IpOk) << "IP OK" << false << true << true << true << false
                           << false << 2;
    QTest::newRow("upgrading") << int(DashboardUpdateDialog::Upgrading) << "Upgrading..." << false << true << true
                               << false << true << false << 2;
    // Apart from the status text this row equals idle, so after a cancel the user can choose and
    // download again at once.
    QTest::newRow("cancelled") << int(DashboardUpdateDialog::Cancelled) << "Cancelled" << true << true << false
                               << false << false << true << 0;
}

void TestDashboardUpdateDialog::statesShowTheirRowsAndStatus()
{
    QFETCH(int, state);
    QFETCH(QString, status);
    QFETCH(bool, downloadVisible);
    QFETCH(bool, downloadEnabled);
    QFETCH(bool, upgradeVisible);
    QFETCH(bool, addressVisible);
    QFETCH(bool, progressVisible);
    QFETCH(bool, choicesEnabled);
    QFETCH(int, currentStep);

    m_dialog->setUiState(DashboardUpdateDialog::UiState(state));
    QLabel *statusLine = labelByName(m_dialog, QStringLiteral("statusValue"));
    QCOMPARE(statusLine->text(), status);
    QCOMPARE(statusLine->isVisible(), !status.isEmpty());
    QPushButton *download = buttonByText(m_dialog, QStringLiteral("Download"));
    QPushButton *upgrade = buttonByText(m_dialog, QStringLiteral("Upgrade"));
    QCOMPARE(download->isVisible(), downloadVisible);
    QCOMPARE(download->isEnabled(), downloadEnabled);
    QCOMPARE(upgrade->isVisible(), upgradeVisible);
    // Checked in all states, also in those that hide the button: Upgrade is disabled only while an
    // upgrade runs.
    QCOMPARE(upgrade->isEnabled(), state != DashboardUpdateDialog::Upgrading);
    QVERIFY(buttonByText(m_dialog, QStringLiteral("Cancel"))->isEnabled());
    // The address field and the progress bar are looked up by type alone, which gives the first of
    // that type in the tree. A second one added to the dialog would need names here.
    QCOMPARE(m_dialog->findChild<QLineEdit *>()->isVisible(), addressVisible);
    QCOMPARE(m_dialog->findChild<QProgressBar *>()->isVisible(), progressVisible);
    QCOMPARE(buttonByText(m_dialog, QStringLiteral("Pi 5"))->isEnabled(), choicesEnabled);
    QCOMPARE(buttonByText(m_dialog, QStringLiteral("800x480"))->isEnabled(), choicesEnabled);
    QCOMPARE(m_dialog->isBusy(), state == DashboardUpdateDialog::Downloading
                                     || state == DashboardUpdateDialog::CheckingIp
                                     || state == DashboardUpdateDialog::Upgrading);
    // Upgrade stays the default button while it is disabled during the upgrade, so the default
    // does not pass to another button such as Cancel.
    QCOMPARE(upgrade->isDefault(), state == DashboardUpdateDialog::IpOk || state == DashboardUpdateDialog::Upgrading);

    const QList<QLabel *> steps = stepLabels(m_dialog);
    QCOMPARE(steps.size(), 3);
    // With currentStep 1, label 0 is done, label 1 is current and label 2 is neither. The current
    // step never counts as done.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(steps.at(i)->property("current").toBool(), i == currentStep);
        QCOMPARE(steps.at(i)->property("done").toBool(), i < currentStep);
    }
}

// The numbers are the dialog's choice indexes: models are 0 for "Pi 4", 1 for "Below 3.0" and 2
// for "Pi 5"; screens are 0 for "1024x600" and 1 for "800x480".
void TestDashboardUpdateDialog::pi5ForcesTheLargeScreenAndPi4FreesTheSmallOne()
{
    QSignalSpy models(m_dialog, &DashboardUpdateDialog::piModelChanged);
    QSignalSpy screens(m_dialog, &DashboardUpdateDialog::resolutionChanged);
    QPushButton *small = buttonByText(m_dialog, QStringLiteral("800x480"));
    QPushButton *large = buttonByText(m_dialog, QStringLiteral("1024x600"));
    QTest::mouseClick(small, Qt::LeftButton);
    QCOMPARE(m_dialog->screenChoice(), 1);
    // takeFirst() also empties the spy, so the next takeFirst() reads the emission of the next
    // click and not this one again.
    QCOMPARE(screens.takeFirst().at(0).toInt(), 1);

    QTest::mouseClick(buttonByText(m_dialog, QStringLiteral("Pi 5")), Qt::LeftButton);
    QCOMPARE(m_dialog->modelChoice(), 2);
    QCOMPARE(m_dialog->screenChoice(), 0);
    QVERIFY(large->isChecked());
    QVERIFY(!small->isEnabled());
    QCOMPARE(models.takeFirst().at(0).toInt(), 2);
    // The forced change from screen 1 to 0 has to be announced like a click of the user, or a
    // listener would go on with the small screen.
    QCOMPARE(screens.takeFirst().at(0).toInt(), 0);

    QTest::mouseClick(buttonByText(m_dialog, QStringLiteral("Pi 4")), Qt::LeftButton);
    QCOMPARE(m_dialog->modelChoice(), 0);
    // Going back to Pi 4 only makes the small screen available again. The earlier choice of
    // 800x480 is not restored; the large one stays checked.
    QCOMPARE(m_dialog->screenChoice(), 0);
    QVERIFY(large->isChecked());
    QVERIFY(small->isEnabled());
    QCOMPARE(models.takeFirst().at(0).toInt(), 0);
}

void TestDashboardUpdateDialog::belowThreeHidesTheVersionLine()
{
    m_dialog->setVersionInfo(QStringLiteral("2.9"), QStringLiteral("3.2.0"));
    QLabel *versionValue = labelByName(m_dialog, QStringLiteral("versionValue"));
    // Version texts alone do not bring the line up: no model has been clicked yet.
    QVERIFY(!versionValue->isVisible());
    QTest::mouseClick(buttonByText(m_dialog, QStringLiteral("Pi 5")), Qt::LeftButton);
    QVERIFY(versionValue->isVisible());
    // The arguments are installed first, available second, while the line shows them the other way
    // round.
    QCOMPARE(versionValue->text(), QStringLiteral("New: 3.2.0      On the Pi: 2.9"));

    QTest::mouseClick(buttonByText(m_dialog, QStringLiteral("Below 3.0")), Qt::LeftButton);
    QCOMPARE(m_dialog->modelChoice(), 1);
    QVERIFY(buttonByText(m_dialog, QStringLiteral("Below 3.0"))->isVisible());
    QVERIFY(!versionValue->isVisible());
}

// Three kinds of argument are told apart: an empty string keeps the stored version, "-" clears it,
// and other text replaces it. From 3.0.1 and 3.1, two empty strings change nothing, an empty
// string with "-" drops just the new version, and "-" twice leaves nothing to show, so the line
// hides.
void TestDashboardUpdateDialog::versionInfoKeepsClearsAndReplaces()
{
    QTest::mouseClick(buttonByText(m_dialog, QStringLiteral("Pi 5")), Qt::LeftButton);
    QLabel *versionValue = labelByName(m_dialog, QStringLiteral("versionValue"));
    m_dialog->setVersionInfo(QStringLiteral("3.0.1"), QStringLiteral("3.1"));
    m_dialog->setVersionInfo(QString(), QString());
    QCOMPARE(versionValue->text(), QStringLiteral("New: 3.1      On the Pi: 3.0.1"));
    m_dialog->setVersionInfo(QString(), QStringLiteral("-"));
    QCOMPARE(versionValue->text(), QStringLiteral("On the Pi: 3.0.1"));
    m_dialog->setVersionInfo(QStringLiteral("-"), QStringLiteral("-"));
    QVERIFY(!versionValue->isVisible());
    // Both versions were cleared above, so they are set again to give resetUi() something to
    // remove.
    m_dialog->setVersionInfo(QStringLiteral("3.0.1"), QStringLiteral("3.1"));
    m_dialog->resetUi();
    QVERIFY(m_dialog->installedVersion().isEmpty());
    QVERIFY(m_dialog->availableVersion().isEmpty());
    QVERIFY(!versionValue->isVisible());
}

void TestDashboardUpdateDialog::progressIsKeptInRange()
{
    QProgressBar *bar = m_dialog->findChild<QProgressBar *>();
    QLabel *value = labelByName(m_dialog, QStringLiteral("progressValue"));
    m_dialog->setProgress(150);
    QCOMPARE(bar->value(), 100);
    QCOMPARE(value->text(), QStringLiteral("100%"));
    // No setUiState() call comes before this one: the bar has to be in view after setProgress()
    // alone.
    QVERIFY(bar->isVisible());
    m_dialog->setProgress(-5);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(value->text(), QStringLiteral("0%"));
    m_dialog->setBusy(true);
    // A maximum of 0, equal to the minimum, is how QProgressBar shows activity without a known
    // amount, so a percentage would mean nothing and dots stand in for it.
    QCOMPARE(bar->maximum(), 0);
    QCOMPARE(value->text(), QStringLiteral("..."));
}

void TestDashboardUpdateDialog::buttonsEmitTheirSignals()
{
    QSignalSpy download(m_dialog, &DashboardUpdateDialog::startDownloadClicked);
    QSignalSpy check(m_dialog, &DashboardUpdateDialog::checkIpClicked);
    QSignalSpy upgrade(m_dialog, &DashboardUpdateDialog::upgradeClicked);
    QSignalSpy cancel(m_dialog, &DashboardUpdateDialog::cancelClicked);
    QTest::mouseClick(buttonByText(m_dialog, QStringLiteral("Download")), Qt::LeftButton);
    QCOMPARE(download.count(), 1);
    // This state shows the address row and Upgrade together, so the remaining buttons can be tried
    // without another change of state.
    m_dialog->setUiState(DashboardUpdateDialog::IpOk);
    QTest::mouseClick(m_dialog->findChild<QPushButton *>(QStringLiteral("checkIpBtn")), Qt::LeftButton);
    QCOMPARE(check.count(), 1);
    QLineEdit *address = m_dialog->findChild<QLineEdit *>();
    address->setFocus();
    QTest::keyClick(address, Qt::Key_Return);
    QCOMPARE(check.count(), 2);
    // Upgrade is the default button in this state, and a dialog's default button normally answers
    // Return. The key must check the address again and must not start an upgrade.
    QCOMPARE(upgrade.count(), 0);
    QTest::mouseClick(buttonByText(m_dialog, QStringLiteral("Upgrade")), Qt::LeftButton);
    QCOMPARE(upgrade.count(), 1);
    QTest::mouseClick(buttonByText(m_dialog, QStringLiteral("Cancel")), Qt::LeftButton);
    QCOMPARE(cancel.count(), 1);
}

void TestDashboardUpdateDialog::escapeWhileUpgradingKeepsTheWindowOpen()
{
    QSignalSpy closing(m_dialog, &DashboardUpdateDialog::closeConfigPage);
    m_dialog->setUiState(DashboardUpdateDialog::Upgrading);
    QTest::keyClick(m_dialog, Qt::Key_Escape);
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(closing.count(), 0);
    QCOMPARE(labelByName(m_dialog, QStringLiteral("statusValue"))->text(),
             QStringLiteral("Upgrade in progress - press Cancel to stop it."));
    // close() returns false when the window refuses the close event, so the window's own close
    // button is held off just like Escape.
    QVERIFY(!m_dialog->close());
    QVERIFY(m_dialog->isVisible());
}

void TestDashboardUpdateDialog::closingInOtherStatesAsksToClose_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("escape");
    QTest::newRow("idle, escape") << int(DashboardUpdateDialog::Idle) << true;
    QTest::newRow("enter ip, close") << int(DashboardUpdateDialog::EnterIp) << false;
    // Downloading counts as busy too, yet closing is allowed to ask there; only a running upgrade
    // holds the window open.
    QTest::newRow("downloading, escape") << int(DashboardUpdateDialog::Downloading) << true;
}

void TestDashboardUpdateDialog::closingInOtherStatesAsksToClose()
{
    QFETCH(int, state);
    QFETCH(bool, escape);
    QSignalSpy closing(m_dialog, &DashboardUpdateDialog::closeConfigPage);
    m_dialog->setUiState(DashboardUpdateDialog::UiState(state));
    if (escape)
        QTest::keyClick(m_dialog, Qt::Key_Escape);
    else
        m_dialog->close();
    // Exactly one request, whichever way was taken: a second emission for the same key or close
    // would fail here.
    QCOMPARE(closing.count(), 1);
    // The dialog never closes by itself; its controller hides it.
    QVERIFY(m_dialog->isVisible());
}

INKVANE_TEST_MAIN(TestDashboardUpdateDialog)
#include "tst_dashboardupdatedialog.moc"
