#include "FuzzApplication.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

void ensureFuzzApplication()
{
    static QTemporaryDir *home = nullptr;
    static QApplication *app = nullptr;
    if (app)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    home = new QTemporaryDir;
    qputenv("HOME", home->path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home->path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home->path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home->path() + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("ProgramData", (home->path() + QStringLiteral("/programdata")).toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    static int argc = 1;
    static char name[] = "inkvane_fuzz";
    static char *argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
}
