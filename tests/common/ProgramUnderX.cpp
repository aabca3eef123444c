/*
 * Drives a real program on an X display from a test: it prepares the home folders and environment,
 * finds and moves windows through xdotool and xwininfo, and judges the outcome from screenshots,
 * saved documents and open files. Window ids travel as text from visibleWindows() to the functions
 * that measure or move a window. storeNetworkedTarnProfile() and programEnvironment() must be
 * given the same home, as the one fills the data folder to which the other points the program.
 */
#include "common/ProgramUnderX.h"

#include "document/HV_QGraphicsScene.h"
#include "io/FileController.h"
#include "machine/ConfigProperties.h"
#include "machine/MachineProfileFiles.h"
#include "view/HV_QGraphicsView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <cstdlib>

QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // This also fails when the program cannot be started, so a missing tool gives an empty text
    // too.
    if (!process.waitForFinished(60000))
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QStringList visibleWindows(const QString &title)
{
    // xdotool reads the name as a regular expression: escaped and anchored, "a.b" matches neither
    // "axb" nor "a.b - 2".
    const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
    // A search ends at its first X error, having printed nothing, when a
    // window goes while it walks the tree, as windows do while a program
    // starts: such a search is asked again, not read as no window at all.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--name"), pattern});
        if (!search.waitForFinished(60000))
            return {};
        if (!search.readAllStandardError().contains("X Error"))
            return QString::fromLocal8Bit(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return {};
}

QRect windowGeometry(const QString &id)
{
    const QString info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    const auto value = [&info](const char *label) {
        const QRegularExpressionMatch match =
            QRegularExpression(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
        // A missing label reads as -1, so a window that xwininfo cannot find gets a width of -1,
        // which moveWindowToTopRight() takes as not ready yet.
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
}

QSize windowSize(const QString &id)
{
    return windowGeometry(id).size();
}

void clickAt(const QPoint &point)
{
    // --sync holds the click back until the pointer has moved.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(point.x()),
                                        QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")});
}

QString moveWindowToTopRight(const QString &title)
{
    QStringList windows;
    if (!QTest::qWaitFor([&] { return !(windows = visibleWindows(title)).isEmpty(); }, 60000))
        return QString();
    const QString id = windows.first();
    QRect area;
    if (!QTest::qWaitFor([&] { return (area = windowGeometry(id)).width() > 0; }, 60000))
        return QString();
    // A window 300 wide on a screen 1280 wide goes to x = 980, y = 0.
    const QPoint corner(QGuiApplication::primaryScreen()->size().width() - area.width(), 0);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QStringLiteral("--sync"), id,
                                        QString::number(corner.x()), QString::number(corner.y())});
    // The place is read back until it matches, so an id is returned only for a window that has
    // arrived.
    if (!QTest::qWaitFor([&] { return windowGeometry(id).topLeft() == corner; }, 60000))
        return QString();
    return id;
}

QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

int pixelsNear(const QImage &image, const QColor &colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The bound is strict: for a red of 200, values from 171 to 229 count.
            if (std::abs(c.red() - colour.red()) < 30 && std::abs(c.green() - colour.green()) < 30
                && std::abs(c.blue() - colour.blue()) < 30)
                ++count;
        }
    }
    return count;
}

QList<int> savedItemTypes(const QString &document)
{
    HV_QGraphicsView view;
    FileController controller(&view, nullptr);
    if (!controller.readDocument(document))
        return {-1};
    QList<int> types;
    // Children of a group are not listed, only the group itself.
    for (QGraphicsItem *item : sceneOf(&view)->topLevelItems())
        types << item->type();
    return types;
}

bool isBlank(const QImage &image)
{
    // A null picture has no pixel (0, 0) to compare with, so it is answered first.
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

bool storeNetworkedTarnProfile(const QString &home, const QString &address)
{
    ConfigProperties profile;
    profile.model = QStringLiteral("Inkvane Tarn");
    profile.communication = QStringLiteral("Ethernet");
    profile.runPlan = QStringLiteral("Classic");
    profile.ethernetIp = address;
    if (!writeConfigProperties(profile))
        return false;
    const QDir programData(QDir(home).filePath(QStringLiteral("programdata/Halvik/Inkvane")));
    const QString copy = programData.filePath(QFileInfo(configPropertiesPath()).fileName());
    // QFile::copy() does not overwrite, so a copy from an earlier call has to go first.
    QFile::remove(copy);
    return programData.mkpath(QStringLiteral(".")) && QFile::copy(configPropertiesPath(), copy);
}

QProcessEnvironment programEnvironment(const QString &home)
{
    QDir root(home);
    for (const char *folder : {".config", ".local/share", ".cache", "runtime", "programdata"})
        root.mkpath(QLatin1String(folder));
    // The XDG rules want the runtime folder open to its owner alone.
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Starting from the test's own environment keeps DISPLAY and PATH, which the program needs to
    // reach the same screen.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral(".cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
    // storeNetworkedTarnProfile() puts its copy under this folder.
    environment.insert(QStringLiteral("ProgramData"), root.filePath(QStringLiteral("programdata")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

void stopProgram(QProcess &program)
{
    if (program.state() == QProcess::NotRunning)
        return;
    program.terminate();
    if (!program.waitForFinished(20000)) {
        // The second wait lets the killed process be collected before the caller goes on.
        program.kill();
        program.waitForFinished(20000);
    }
}

QStringList filesHeldIn(qint64 process, const QString &folder)
{
    QStringList held;
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(process));
    // Links to things without a path, such as sockets or deleted files, look broken and are listed
    // only with QDir::System.
    for (const QString &entry : descriptors.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        const QString target = QFile::symLinkTarget(descriptors.filePath(entry));
        // The added slash keeps "/tmp/ab" out of "/tmp/a". An unnamed file still matches, as its
        // link begins with its folder.
        if (target.startsWith(folder + QLatin1Char('/')))
            held << target;
    }
    return held;
}

QString xDisplayProblem()
{
    for (const char *tool : {"xdotool", "xwininfo"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return QStringLiteral("%1 is missing: run scripts/install-deps.sh").arg(QLatin1String(tool));
    }
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return QStringLiteral("the platform is %1, not xcb").arg(QGuiApplication::platformName());
    return QString();
}
