#include "app/AppMigration.h"
#include "document/PresetFiles.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Inkvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral("6.0.0"));
    QCoreApplication::setOrganizationName(QStringLiteral("Halvik"));

    AppMigration::migrateSettings(programPresetDirectory(), plotPropertiesDirectory());

    // Until the main window exists the program starts, migrates and quits cleanly.
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
