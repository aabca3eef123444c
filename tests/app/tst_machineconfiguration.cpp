/*
 * Drives a real main window through its menu actions to check the two configuration pages. Each
 * page must be made once, read its stored file again whenever it is reopened, and on Apply pass
 * its values to the layers, the plot defaults and the machine page. A test begins with a new
 * window, cleared settings and no profile files, so one that needs stored values writes them
 * before it triggers the menu action. Questions the program puts through MessageBoxes go to a
 * responder that records and answers them, which lets a test require that none was asked.
 */
#include "app/MainCentralWidget.h"
#include "app/MainMenu.h"
#include "app/MainWindow.h"
#include "app/MessageBoxes.h"
#include "app/TopPanel.h"
#include "document/CutLayer.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/PlotProperties.h"
#include "machine/AdvanceConfigProperties.h"
#include "machine/ConfigProperties.h"
#include "machine/MachineProfileFiles.h"
#include "machine/panels/AdvanceConfigPage.h"
#include "machine/panels/ConfigPage.h"
#include "machine/panels/MachinePage.h"
#include "view/panels/RightPanel.h"

#include "common/TestMain.h"
#include "document/SceneTestItems.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>

#include <memory>

namespace {

// The search is recursive and compares the whole text, so a button inside a nested group is found
// but a partial caption is not. The first match wins, and null comes back when there is none.
QPushButton *buttonWithText(const QWidget &parent, const QString &text)
{
    for (QPushButton *button : parent.findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Two profiles made here differ in the address alone, so the address tells which write a page has
// read.
ConfigProperties tarnProfile(const QString &address)
{
    ConfigProperties props;
    props.model = QStringLiteral("Inkvane Tarn");
    props.communication = QStringLiteral("Ethernet");
    props.ethernetIp = address;
    props.runPlan = QStringLiteral("Modern");
    return props;
}

} // namespace

class TestMachineConfiguration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void machineConfigurationMadeOnceAndReloaded();
    void advanceConfigurationMadeOnceAndReloaded();
    void appliedReverseOffsetReachesTheLayers_data();
    void appliedReverseOffsetReachesTheLayers();
    void appliedModelReachesTheWindow();

private:
    MainCentralWidget *hub() const { return m_window->mainCentralWidget(); }
    MainMenu *menu() const { return hub()->topPanel->mainMenu; }
    ConfigPage *configPage() const { return m_window->findChild<ConfigPage *>(); }

    // Pages are found as descendants of this window, so a page pointer is good only until
    // cleanup() resets it.
    std::unique_ptr<MainWindow> m_window;
    QList<MessageBoxes::Request> m_boxes;
};

void TestMachineConfiguration::initTestCase()
{
    // QSettings() takes its location from these two names, so they must be set before init() first
    // clears the settings.
    QCoreApplication::setOrganizationName(QStringLiteral("Halvik"));
    QCoreApplication::setApplicationName(QStringLiteral("Inkvane"));
}

void TestMachineConfiguration::init()
{
    m_boxes.clear();
    // The answer is given at once, so a question asked through MessageBoxes cannot stall the run
    // waiting for a user.
    MessageBoxes::setResponder([this](const MessageBoxes::Request &request) {
        m_boxes.append(request);
        return MessageBoxes::Answer(QMessageBox::Discard);
    });
    // Cleared before the window is built, so that nothing left by an earlier test can shape its
    // starting state.
    QSettings().clear();
    QFile::remove(configPropertiesPath());
    QFile::remove(advanceConfigPath());
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestMachineConfiguration::cleanup()
{
    // The window goes while the responder is still set, so a question asked during its destruction
    // is still recorded and answered.
    m_window.reset();
    MessageBoxes::setResponder({});
}

void TestMachineConfiguration::machineConfigurationMadeOnceAndReloaded()
{
    // The window already exists when this profile is written. The machine page can therefore show
    // its values only if opening the configuration passes them on: "Ethernet" becomes mode 1 and
    // the model becomes 2.
    QVERIFY(writeConfigProperties(tarnProfile(QStringLiteral("10.0.0.3"))));
    QVERIFY(!configPage());
    menu()->findChild<QAction *>(QStringLiteral("configPanelAction"))->trigger();
    ConfigPage *page = configPage();
    QVERIFY(page);
    QVERIFY(page->isVisible());
    QCOMPARE(page->windowTitle(), QStringLiteral("Machine Configuration"));
    QCOMPARE(page->ethernetAddress(), QStringLiteral("10.0.0.3"));
    MachinePage *machinePage = hub()->rightPanel->machinePage();
    QCOMPARE(machinePage->runPlan(), QStringLiteral("Modern"));
    QCOMPARE(machinePage->communicationMode(), 1);
    QCOMPARE(machinePage->machineModel(), 2);

    // An edit left by Cancel is replaced by the stored profile next time.
    page->findChild<QLineEdit *>(QStringLiteral("ethernetIPEdit"))->setText(QStringLiteral("10.0.0.9"));
    QTest::mouseClick(buttonWithText(*page, QStringLiteral("Cancel")), Qt::LeftButton);
    QVERIFY(!page->isVisible());
    // Three addresses tell the outcomes apart: one ending in 3 would be the first read kept, 9 the
    // abandoned edit, and 4 a new read of the file.
    QVERIFY(writeConfigProperties(tarnProfile(QStringLiteral("10.0.0.4"))));
    menu()->findChild<QAction *>(QStringLiteral("configPanelAction"))->trigger();
    QCOMPARE(m_window->findChildren<ConfigPage *>().size(), 1);
    QCOMPARE(configPage(), page);
    QVERIFY(page->isVisible());
    QCOMPARE(page->ethernetAddress(), QStringLiteral("10.0.0.4"));
}

void TestMachineConfiguration::advanceConfigurationMadeOnceAndReloaded()
{
    QAction *open = menu()->findChild<QAction *>(QStringLiteral("advanceConfigAction"));
    open->trigger();
    auto *page = m_window->findChild<AdvanceConfigPage *>();
    QVERIFY(page);
    QVERIFY(page->isVisible());
    // With no stored file the page shows the defaults of model 1, the model a window has without a
    // profile.
    QCOMPARE(page->values(), defaultAdvanceConfig(1));
    page->findChild<QLineEdit *>(QStringLiteral("travelSpeed"))->setText(QStringLiteral("77"));
    QTest::mouseClick(buttonWithText(*page, QStringLiteral("Close")), Qt::LeftButton);
    QVERIFY(!page->isVisible());

    AdvanceConfigProperties saved = defaultAdvanceConfig(1);
    // Different from the 77 typed and abandoned above, so finding 321 proves that the file was
    // read again.
    saved.travel.speed = 321;
    QVERIFY(writeAdvanceConfig(saved));
    open->trigger();
    QCOMPARE(m_window->findChildren<AdvanceConfigPage *>().size(), 1);
    QCOMPARE(m_window->findChild<AdvanceConfigPage *>(), page);
    QVERIFY(page->isVisible());
    QCOMPARE(page->findChild<QLineEdit *>(QStringLiteral("travelSpeed"))->text(), QStringLiteral("321"));
}

void TestMachineConfiguration::appliedReverseOffsetReachesTheLayers_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("layerValue");
    QTest::addColumn<double>("defaultValue");
    // A typed 0.25 reaches the layers and the default alike. A typed 0 leaves the layers at the
    // 0.4 they had, while the default becomes 0.3, the value of defaultReverseOffset().
    QTest::newRow("0.25") << "0.25" << 0.25 << 0.25;
    QTest::newRow("0") << "0" << 0.4 << 0.3;
}

void TestMachineConfiguration::appliedReverseOffsetReachesTheLayers()
{
    QFETCH(QString, typed);
    QFETCH(double, layerValue);
    QFETCH(double, defaultValue);
    HV_QGraphicsScene *scene = hub()->scene();
    QVERIFY(scene);
    auto *first = makeRectItem(QRectF(0, 0, 10, 10), 0);
    auto *second = makeRectItem(QRectF(20, 0, 10, 10), 3);
    addToScene(*scene, {first, second});
    QCOMPARE(scene->cutLayers().size(), 2);
    for (CutLayer *layer : scene->cutLayers()) {
        // The starting 0.4 matches neither 0.25 nor 0.3, so an untouched layer can be told from a
        // changed one. The items are given it too, or their checks at the end would have no known
        // start.
        layer->infill.reverseOffset = 0.4;
        for (HV_PlotObject *object : scene->itemsOnLayer(layer->paletteIndex))
            scene->applyLayerToItem(object);
    }
    // Made after the set-up, so that the signals of adding items and layers are not counted.
    QSignalSpy layersChanged(scene, &HV_QGraphicsScene::cutLayersChanged);

    menu()->findChild<QAction *>(QStringLiteral("configPanelAction"))->trigger();
    ConfigPage *page = configPage();
    page->findChild<QLineEdit *>(QStringLiteral("reverseOffsetEdit"))->setText(typed);
    QTest::mouseClick(buttonWithText(*page, QStringLiteral("Apply")), Qt::LeftButton);
    QVERIFY(m_boxes.isEmpty());

    QCOMPARE(defaultReverseOffset(), 0.3);
    QCOMPARE(defaultPlotProperties->infill.reverseOffset, defaultValue);
    for (const CutLayer *layer : scene->cutLayers())
        QCOMPARE(layer->infill.reverseOffset, layerValue);
    QCOMPARE(first->plotProperties()->infill.reverseOffset, layerValue);
    QCOMPARE(second->plotProperties()->infill.reverseOffset, layerValue);
    // Both layers change in the 0.25 row, yet one signal is expected for the pair. In the 0 row no
    // layer changes, so none is.
    QCOMPARE(layersChanged.count(), layerValue == 0.25 ? 1 : 0);
}

void TestMachineConfiguration::appliedModelReachesTheWindow()
{
    menu()->findChild<QAction *>(QStringLiteral("configPanelAction"))->trigger();
    ConfigPage *page = configPage();
    QCOMPARE(hub()->currentMachineModel(), 1);
    // Position 2 in the list is model 3 here, since the list counts from 0.
    page->findChild<QComboBox *>(QStringLiteral("machineModelCombo"))->setCurrentIndex(2);
    QTest::mouseClick(buttonWithText(*page, QStringLiteral("Apply")), Qt::LeftButton);
    QCOMPARE(hub()->currentMachineModel(), 3);
    QCOMPARE(hub()->rightPanel->machinePage()->machineModel(), 3);
}

INKVANE_TEST_MAIN(TestMachineConfiguration)
#include "tst_machineconfiguration.moc"
