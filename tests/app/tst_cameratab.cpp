/*
 * Checks when the camera tab of the right panel can be seen and what happens to the camera when it
 * goes away. The tests drive a whole MainCentralWidget through the same two inputs, the machine
 * model and the communication mode, and then read the tab's visibility and the camera page's
 * state. One test starts from a stored profile instead, and another feeds the page from a local
 * test server. The profile lies in a file that outlives a test, so it is removed after each one.
 */
#include "common/CameraTestServer.h"
#include "common/TestMain.h"

#include "app/MainCentralWidget.h"
#include "camera/CameraPage.h"
#include "camera/CameraPreview.h"
#include "machine/ConfigProperties.h"
#include "machine/MachineProfileFiles.h"
#include "machine/panels/MachinePage.h"
#include "view/panels/RightPanel.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

// Looks the tab up by its page, so the tests don't depend on its place in the row. indexOf gives
// -1 when the page is not in the tab widget.
int cameraTab(const MainCentralWidget &central)
{
    return central.rightPanel->upperTabs()->indexOf(central.rightPanel->cameraPage());
}

bool cameraTabVisible(const MainCentralWidget &central)
{
    return central.rightPanel->upperTabs()->isTabVisible(cameraTab(central));
}

} // namespace

class TestCameraTab : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void tabFollowsModelAndMode_data();
    void tabFollowsModelAndMode();
    void hidingTheShownTabClosesTheWindow();
    void storedNetworkTarnShowsTheTab();
    void cameraFollowsTheAddressAndStopsWithTheTab();
};

// Runs after each test, failed ones too. A profile left behind by storedNetworkTarnShowsTheTab
// would otherwise decide the model and mode of the next MainCentralWidget.
void TestCameraTab::cleanup()
{
    QFile::remove(configPropertiesPath());
}

void TestCameraTab::tabFollowsModelAndMode_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("visible");
    // Modes are 0 for USB, 1 for Ethernet and 2 for WiFi. Only model 2 on a network mode expects
    // the tab; the rows around it change one of the two conditions at a time.
    QTest::newRow("Brio, USB") << 1 << 0 << false;
    QTest::newRow("Brio, Ethernet") << 1 << 1 << false;
    QTest::newRow("Tarn, USB") << 2 << 0 << false;
    QTest::newRow("Tarn, Ethernet") << 2 << 1 << true;
    QTest::newRow("Tarn, WiFi") << 2 << 2 << true;
    QTest::newRow("Fjell, WiFi") << 3 << 2 << false;
}

void TestCameraTab::tabFollowsModelAndMode()
{
    QFETCH(int, model);
    QFETCH(int, mode);
    QFETCH(bool, visible);
    MainCentralWidget central;
    // Rules out both -1, a missing page, and 0, so the camera is not the first tab.
    QVERIFY(cameraTab(central) > 0);
    // Without a stored profile the first model on USB has no camera.
    QVERIFY(!cameraTabVisible(central));

    // Either order of the two changes gives the same tab.
    central.rightPanel->machinePage()->setCommunicationMode(mode);
    // First order: the mode is already set when the model changes. Going to model 1 must then hide
    // the tab whatever the mode is.
    central.applyMachineModel(model);
    QCOMPARE(cameraTabVisible(central), visible);
    central.applyMachineModel(1);
    QVERIFY(!cameraTabVisible(central));
    central.applyMachineModel(model);
    // Second order: the model stays and the mode passes through USB. For model 2 with mode 1 the
    // tab goes hidden and then visible again.
    central.rightPanel->machinePage()->setCommunicationMode(0);
    central.rightPanel->machinePage()->setCommunicationMode(mode);
    QCOMPARE(cameraTabVisible(central), visible);
}

void TestCameraTab::hidingTheShownTabClosesTheWindow()
{
    MainCentralWidget central;
    central.resize(1280, 800);
    central.show();
    QVERIFY(QTest::qWaitForWindowExposed(&central));
    central.rightPanel->machinePage()->setCommunicationMode(1);
    central.applyMachineModel(2);
    QTabWidget *tabs = central.rightPanel->upperTabs();
    // The camera tab has to be the current one, as the test is about hiding a tab while the user
    // looks at it.
    tabs->setCurrentIndex(cameraTab(central));
    CameraPage *camera = central.rightPanel->cameraPage();
    QTRY_VERIFY_WITH_TIMEOUT(camera->isVisible(), 60000);
    camera->openPositioningView();
    QVERIFY(camera->isPositioningViewVisible());

    // Going back to USB must do three things at once: hide the tab, move the selection to the
    // first tab and close the positioning view.
    central.rightPanel->machinePage()->setCommunicationMode(0);
    QVERIFY(!cameraTabVisible(central));
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(!camera->isPositioningViewVisible());
    camera->cameraWindow()->hide();
}

void TestCameraTab::storedNetworkTarnShowsTheTab()
{
    // The profile must be written before the widget is built, since the test makes no later call
    // that would pass it on. Model and mode come back as the indexes 2 and 1 for the stored names.
    ConfigProperties profile;
    profile.model = QStringLiteral("Inkvane Tarn");
    profile.communication = QStringLiteral("Ethernet");
    profile.runPlan = QStringLiteral("Classic");
    profile.ethernetIp = QStringLiteral("127.0.0.1");
    QVERIFY(writeConfigProperties(profile));

    MainCentralWidget central;
    QCOMPARE(central.currentMachineModel(), 2);
    QCOMPARE(central.rightPanel->machinePage()->communicationMode(), 1);
    QCOMPARE(central.rightPanel->machinePage()->machineModel(), 2);
    QVERIFY(cameraTabVisible(central));
}

void TestCameraTab::cameraFollowsTheAddressAndStopsWithTheTab()
{
    CameraTestServer server;
    QVERIFY(server.start());
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(120, 140, 160));
    server.setAnswer(CameraTestServer::picture(picture));

    MainCentralWidget central;
    central.rightPanel->machinePage()->setCommunicationMode(1);
    central.applyMachineModel(2);
    CameraPage *camera = central.rightPanel->cameraPage();
    QLineEdit *address = central.rightPanel->machinePage()->ipEdit();
    // The machine's address becomes the camera's, as it is typed.
    address->setText(QStringLiteral("192.168.4.7"));
    QCOMPARE(camera->streamUrlEdit()->text(), QStringLiteral("http://192.168.4.7:8080/?action=stream"));
    QCOMPARE(camera->streamLabel()->text(), QStringLiteral("●  Camera off · 192.168.4.7:8080"));

    // The server's URL goes in after the address is changed, because a change of the machine's
    // address rewrites the stream field.
    address->clear();
    camera->streamUrlEdit()->setText(server.url());
    QTest::mouseClick(camera->startButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(camera->streamState(), CameraPage::Live, 60000);
    QVERIFY(!camera->pagePreview()->pixmap(Qt::ReturnByValue).isNull());

    // Hiding the tab stops the camera.
    central.rightPanel->machinePage()->setCommunicationMode(0);
    QVERIFY(!cameraTabVisible(central));
    QCOMPARE(camera->streamState(), CameraPage::Off);
    QCOMPARE(camera->pagePreview()->text(), QStringLiteral("Camera preview"));
    // A request sent just before the stop reaches the server's count only
    // once this thread's loop reads it: let such a one land, then nothing
    // more may come.
    QTest::qWait(500);
    // The count is taken after the first wait, so a late request is already in it. A camera still
    // asking during the second wait would raise it.
    const int asked = server.requestCount();
    QTest::qWait(500);
    QCOMPARE(server.requestCount(), asked);
}

INKVANE_TEST_MAIN(TestCameraTab)
#include "tst_cameratab.moc"
