/*
 * Checks that the main menu's update entry opens the dashboard update dialog as a child of the
 * main window and reuses it. The dialog is searched for among the window's children, before the
 * first trigger, after it and after a second one. Each test gets a fresh window and cleared
 * settings.
 */
#include "app/MainCentralWidget.h"
#include "app/MainMenu.h"
#include "app/MainWindow.h"
#include "app/MessageBoxes.h"
#include "app/TopPanel.h"
#include "update/DashboardUpdateDialog.h"

#include "common/TestMain.h"

#include <QAction>
#include <QSettings>

#include <memory>

class TestDashboardUpdateMenu : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void menuActionOpensOneWindowOwnedByTheMainWindow();

private:
    std::unique_ptr<MainWindow> m_window;
};

void TestDashboardUpdateMenu::initTestCase()
{
    // A default QSettings picks its storage by these two names, so they must be set before init
    // clears it.
    QCoreApplication::setOrganizationName(QStringLiteral("Halvik"));
    QCoreApplication::setApplicationName(QStringLiteral("Inkvane"));
}

void TestDashboardUpdateMenu::init()
{
    MessageBoxes::setResponder([](const MessageBoxes::Request &) { return MessageBoxes::Answer(QMessageBox::Discard); });
    QSettings().clear();
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestDashboardUpdateMenu::cleanup()
{
    // Destroyed while the responder can still answer a question on closing.
    m_window.reset();
    MessageBoxes::setResponder({});
}

void TestDashboardUpdateMenu::menuActionOpensOneWindowOwnedByTheMainWindow()
{
    QVERIFY(!m_window->findChild<DashboardUpdateDialog *>());
    QAction *open = m_window->mainCentralWidget()->topPanel->mainMenu->findChild<QAction *>(
        QStringLiteral("updateDashboardAction"));
    QVERIFY(open);
    open->trigger();
    auto *dialog = m_window->findChild<DashboardUpdateDialog *>(QStringLiteral("dashboardUpdateDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->parentWidget(), static_cast<QWidget *>(m_window.get()));
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Update Dashboard"));
    QCOMPARE(dialog->uiState(), DashboardUpdateDialog::Idle);

    dialog->close();
    QVERIFY(!dialog->isVisible());
    open->trigger();
    QVERIFY(dialog->isVisible());
    // Closing only hid the dialog, so the pointer stayed valid and the second trigger showed the
    // same object. A new dialog for each trigger would make this 2.
    QCOMPARE(m_window->findChildren<DashboardUpdateDialog *>().size(), 1);
}

INKVANE_TEST_MAIN(TestDashboardUpdateMenu)
#include "tst_dashboardupdatemenu.moc"
