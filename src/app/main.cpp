#include "app/AppStartup.h"
#include "app/GuardedApplication.h"

#include <QTimer>

int main(int argc, char **argv)
{
    AppStartup::prepareEnvironment();
    GuardedApplication app(argc, argv);
    AppStartup::initialiseApplication(app);

    // The splash screen and main window are not part of the program yet:
    // until then it starts, runs every start-up step and quits cleanly.
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
