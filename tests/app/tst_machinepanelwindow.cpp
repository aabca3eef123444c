// The machine page in the main window at its first size, against the test
// firmware, with another program holding the port first: the answer to
// Connect shows where the user looks, and the Connect button stays under the
// pointer through the connect and the disconnect.
#include "app/MainCentralWidget.h"
#include "app/MainWindow.h"
#include "app/MessageBoxes.h"
#include "app/TopPanel.h"
#include "help/NotificationCenter.h"
#include "machine/MachineController.h"
#include "machine/PortScanner.h"
#include "machine/panels/ConnectionBanner.h"
#include "machine/panels/MachinePage.h"
#include "machine/panels/MachinePanelController.h"
#include "view/panels/RightPanel.h"

#include "common/PortLockHolder.h"
#include "common/TestFirmware.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QtTest>

#include <memory>

class TestMachinePanelWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void connectAnswerShowsWhereTheUserLooks();
    void statusBarForgetsTheLostLinkOnceItIsBack();

private:
    MainCentralWidget *hub() const { return m_window->mainCentralWidget(); }
    MachinePage *page() const { return hub()->rightPanel->machinePage(); }
    QWidget *viewport() const { return page()->findChild<QScrollArea *>(QStringLiteral("machineScroll"))->viewport(); }
    QRect inViewport(const QWidget *widget) const { return QRect(widget->mapTo(viewport(), QPoint()), widget->size()); }
    // Waits for the port scan that the last step started to end.
    bool scanEnded(QSignalSpy &scans, int before);

    TestFirmware m_firmware;
    std::unique_ptr<MainWindow> m_window;
    int m_boxes = 0;
};

void TestMachinePanelWindow::init()
{
    m_boxes = 0;
    MessageBoxes::setResponder([this](const MessageBoxes::Request &) {
        ++m_boxes;
        return MessageBoxes::Answer(QMessageBox::Ok);
    });
    // A serial number lets a reconnect find the cable under a new name.
    QVERIFY2(m_firmware.start(QStringLiteral("0483:5740"), QStringLiteral("SN-WINDOW")), qPrintable(m_firmware.errorString()));
    m_window = std::make_unique<MainWindow>();
    // At its own size: on the offscreen screen of 800 x 600 it opens fitted smaller.
    m_window->resize(1280, 800);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QCOMPARE(m_window->size(), QSize(1280, 800));
}

void TestMachinePanelWindow::cleanup()
{
    m_window.reset();
    MessageBoxes::setResponder({});
}

bool TestMachinePanelWindow::scanEnded(QSignalSpy &scans, int before)
{
    if (!QTest::qWaitFor([&] { return scans.size() > before; }, 60000))
        return false;
    QTest::qWait(50);
    return true;
}

void TestMachinePanelWindow::connectAnswerShowsWhereTheUserLooks()
{
    PortLockHolder otherWindow;
    QVERIFY(otherWindow.hold(m_firmware.portName()));
    QComboBox *ports = page()->portCombo();
    QTRY_VERIFY_WITH_TIMEOUT(ports->findData(m_firmware.portName()) >= 0, 60000);
    ports->setCurrentIndex(ports->findData(m_firmware.portName()));
    QPushButton *button = page()->connectButton();
    QScrollBar *bar = page()->findChild<QScrollArea *>(QStringLiteral("machineScroll"))->verticalScrollBar();
    QVERIFY(viewport()->rect().contains(inViewport(button)));
    QSignalSpy scans(hub()->machinePanelController->portScanner(), &PortScanner::finished);
    NotificationCenter *bell = hub()->topPanel->notificationCenter;
    const int notices = bell->notifications().size();

    int before = scans.size();
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(scanEnded(scans, before));
    QWidget *answer = page()->banner()->findingBox();
    QVERIFY(answer->isVisible());
    QVERIFY2(page()->banner()->finding().title.contains(QStringLiteral("in use")),
             qPrintable(page()->banner()->finding().title));
    // The page was short of room: the answer is in view because it scrolled.
    QVERIFY(bar->maximum() > 0);
    QVERIFY2(viewport()->rect().contains(inViewport(answer)),
             qPrintable(QStringLiteral("answer at %1, %2 in a viewport %3 high")
                            .arg(inViewport(answer).top())
                            .arg(inViewport(answer).bottom())
                            .arg(viewport()->height())));
    QVERIFY(viewport()->rect().contains(inViewport(button)));
    QCOMPARE(bell->notifications().size(), notices + 1);
    QCOMPARE(bell->notifications().last().title, QStringLiteral("Port in use"));
    QVERIFY2(m_window->statusBar()->currentMessage().contains(QStringLiteral("already in use")),
             qPrintable(m_window->statusBar()->currentMessage()));
    QCOMPARE(m_boxes, 0);

    // The other program lets go; the same button, clicked where it is now,
    // connects and then disconnects without moving away from the pointer.
    QVERIFY(otherWindow.release());
    const QRect clicked = inViewport(button);
    before = scans.size();
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(hub()->machineController->linkState(), 2, 60000);
    QVERIFY(scanEnded(scans, before));
    QCOMPARE(inViewport(button), clicked);
    QCOMPARE(button->text().trimmed(), QStringLiteral("Disconnect"));

    before = scans.size();
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(hub()->machineController->linkState(), 0, 60000);
    QVERIFY(scanEnded(scans, before));
    QCOMPARE(inViewport(button), clicked);
    // Still the button's: a second click at the same spot connects again.
    QCOMPARE(QApplication::focusWidget(), button);
}

void TestMachinePanelWindow::statusBarForgetsTheLostLinkOnceItIsBack()
{
    MachineController *link = hub()->machineController;
    link->setReconnectPolicy(200, 100);
    link->serialPortConnect(m_firmware.portName());
    QTRY_COMPARE_WITH_TIMEOUT(link->linkState(), 2, 60000);
    QStatusBar *bar = m_window->statusBar();
    const QString lost = QStringLiteral("was lost");

    QVERIFY(m_firmware.unplug());
    QTRY_VERIFY_WITH_TIMEOUT(bar->currentMessage().contains(lost), 60000);
    // Still true while the program tries again.
    QTest::qWait(500);
    QVERIFY(bar->currentMessage().contains(lost));
    QVERIFY(m_firmware.replug());
    QTRY_COMPARE_WITH_TIMEOUT(link->linkState(), 2, 60000);
    QVERIFY2(!bar->currentMessage().contains(lost), qPrintable(bar->currentMessage()));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_window->findChild<QLabel *>(QStringLiteral("linkLabel"))->text().contains(QStringLiteral("Connected")), 60000);
}

INKVANE_TEST_MAIN_HOLDING_PORTS(TestMachinePanelWindow)

#include "tst_machinepanelwindow.moc"
