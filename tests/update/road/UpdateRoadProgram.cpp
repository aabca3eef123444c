// Both versions of the program on the self-update road, built from the
// library: its version is the "version.txt" beside it, so the installer can
// replace one with the other. It writes what it does and every notice it
// posts to the report file that the update road test reads.
//
// Arguments: "--road-update" (as 6.0.0) checks, downloads, stages and
// installs through the About card, then quits; "--update-marker" path (as
// the installer starts it) runs the start-up and waits for the verdict; with
// neither it runs the start-up and ends. INKVANE_ROAD_MODE=no-marker makes a
// version other than 6.0.0 end at once when the installer starts it.

#include "help/AboutDialog.h"
#include "help/Notification.h"
#include "help/NotificationCenter.h"
#include "update/UpdateCoordinator.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

namespace {

void note(const QString &line)
{
    QFile report(qEnvironmentVariable("INKVANE_ROAD_REPORT"));
    if (report.open(QIODevice::WriteOnly | QIODevice::Append))
        report.write((line + QLatin1Char('\n')).toUtf8());
}

QString installedVersion()
{
    QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/version.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

void trustTestCa()
{
    const QString ca = qEnvironmentVariable("CURL_CA_BUNDLE");
    if (ca.isEmpty())
        return;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(configuration.caCertificates() + QSslCertificate::fromPath(ca));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Halvik"));
    QCoreApplication::setApplicationName(QStringLiteral("Inkvane"));
    const QString version = installedVersion();
    QCoreApplication::setApplicationVersion(version);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    note(QStringLiteral("start %1 %2").arg(version, arguments.join(QLatin1Char(' '))).trimmed());
    if (version != QLatin1String("6.0.0") && qEnvironmentVariable("INKVANE_ROAD_MODE") == QLatin1String("no-marker")
        && arguments.contains(QStringLiteral("--update-marker"))) {
        note(QStringLiteral("end %1 without marker").arg(version));
        return 3;
    }
    trustTestCa();
    QSettings().setValue(QStringLiteral("update/server"), qEnvironmentVariable("INKVANE_ROAD_SERVER"));
    QSettings().setValue(QStringLiteral("update/autoCheck"), false);

    NotificationCenter centre;
    QObject::connect(&centre, &NotificationCenter::posted, [version](const Notification &notice) {
        note(QStringLiteral("posted %1|%2|%3|%4|%5|%6")
                 .arg(version)
                 .arg(notice.severity)
                 .arg(notice.key, notice.title, notice.text, notice.details));
    });
    QWidget window;
    window.show();
    UpdateCoordinator coordinator(&window, &centre);
    coordinator.handleStartup(8000);

    if (arguments.contains(QStringLiteral("--road-update"))) {
        coordinator.showAbout();
        AboutDialog *about = coordinator.aboutDialog();
        QObject::connect(&centre, &NotificationCenter::posted, about, [about](const Notification &notice) {
            if (notice.key == QLatin1String("update-available"))
                QTimer::singleShot(0, about, &AboutDialog::updateClicked);
            else if (notice.key == QLatin1String("update-ready"))
                QTimer::singleShot(0, about, &AboutDialog::restartClicked);
        });
        QObject::connect(coordinator.controller(), &UpdateController::installFinished, [](bool ok, const QString &error) {
            if (!ok) {
                note(QStringLiteral("failed %1").arg(error));
                QCoreApplication::exit(4);
            }
        });
        emit about->checkClicked();
    } else if (arguments.contains(QStringLiteral("--update-marker"))) {
        QObject::connect(&centre, &NotificationCenter::posted, &app, [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); });
    } else {
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    }
    // Never outlives the test that started it.
    QTimer::singleShot(150000, &app, [] {
        note(QStringLiteral("timed out"));
        QCoreApplication::exit(5);
    });
    const int code = app.exec();
    note(QStringLiteral("end %1").arg(version));
    return code;
}
