#include "app/AppStartup.h"
#include "app/GuardedApplication.h"
#include "app/SplashScreen.h"
#include "app/TerminationQuit.h"
#include "io/PictureReader.h"

#include <QThreadPool>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    AppStartup::prepareEnvironment();
    GuardedApplication app(argc, argv);
    AppStartup::initialiseApplication(app);
    // The first picture from outside need not wait for its reader to start.
    PictureReader::prepare();
    // Quitting stops every picture reader's wait: no picture, and no reader
    // that hangs, holds the program's end.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { PictureReader::quit(); });
    // A logout or shutdown ends the program as a Quit does, the machine
    // link closed and its session marker removed as the window goes.
    const TerminationQuit termination;

    int code = 0;
    {
        // The splash's first paint builds the main window, which the splash
        // owns: leaving this scope destroys both before the application object.
        SplashScreen splash(nullptr, true);
        splash.show();
        code = app.exec();
    }
    // What still runs on the pool now (a canvas preview, an engraving
    // picture, a save already given up) serves windows that are gone, and
    // the application object would wait for all of it: a large picture's
    // render held the end for seconds. Past a short grace the program ends
    // without that wait; everything the program keeps was written as its
    // windows closed.
    constexpr int poolGraceMs = 300;
    if (!QThreadPool::globalInstance()->waitForDone(poolGraceMs)) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
