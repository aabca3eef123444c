// One start of the program as far as updates go, in a process of its own, so
// that a test can kill it after any one of its changes to the updates folder
// and the settings, as a power cut or a killed task would stop it.
//
// Arguments: the program folder, the updates folder, the installed version,
// the report file (each notice posted is added to it as "posted <title>"),
// and the application and organisation names whose settings it shares with
// the test. INKVANE_START_KILL_AFTER=N kills it after its N-th change; it
// writes "end" to the report when it ran to its end.

#include "help/Notification.h"
#include "help/NotificationCenter.h"
#include "update/UpdateCoordinator.h"

#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <csignal>

namespace {

void note(const QString &report, const QString &line)
{
    QFile file(report);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((line + QLatin1Char('\n')).toUtf8());
}

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 7)
        return 2;
    const QString report = arguments.at(4);
    QCoreApplication::setApplicationName(arguments.at(5));
    QCoreApplication::setOrganizationName(arguments.at(6));
    QCoreApplication::setApplicationVersion(arguments.at(3));

    NotificationCenter centre;
    QObject::connect(&centre, &NotificationCenter::posted,
                     [report](const Notification &notice) { note(report, QStringLiteral("posted ") + notice.title); });
    QWidget window;
    UpdateCoordinator coordinator(&window, &centre);
    UpdateController *controller = coordinator.controller();
    controller->setProgramFolder(arguments.at(1));
    controller->setUpdatesFolder(arguments.at(2));
    controller->setArguments({QStringLiteral("Inkvane_v6")});
    const int killAfter = qEnvironmentVariableIntValue("INKVANE_START_KILL_AFTER");
    int changes = 0;
    controller->setFileOperationHook([killAfter, &changes] {
        if (killAfter > 0 && ++changes == killAfter)
            std::raise(SIGKILL);
    });
    coordinator.handleStartup(3600 * 1000);
    // The start's work that waits for the notice to be shown runs on the
    // event loop's first turn; this ends the run after it.
    QTimer::singleShot(0, &app, [&app] { QTimer::singleShot(0, &app, &QCoreApplication::quit); });
    const int code = app.exec();
    note(report, QStringLiteral("end"));
    return code;
}
