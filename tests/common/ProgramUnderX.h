#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <QDir>
#include <QFile>

// Helpers for tests that start the real program on the Xvfb display they run
// on and watch or drive it through the X tools.

// The tool's standard output, or an empty text when it did not end in 20 s.
QString runTool(const QString &program, const QStringList &arguments);

// Ids of the mapped windows whose whole title is the text.
QStringList visibleWindows(const QString &title);

// Where a window lies on the screen, its frame left out.
QRect windowGeometry(const QString &id);
QSize windowSize(const QString &id);

// A real left click there: moves the pointer and clicks through xdotool,
// for widgets whose accessible action would wait on a modal window.
void clickAt(const QPoint &point);

// Why the real program cannot be driven on this display: a missing X tool
// or a platform other than xcb; empty when it can.
QString xDisplayProblem();

// Moves the mapped window of that title into the screen's top right corner,
// off the canvas, so that a shot shows the whole canvas; its id, or an
// empty text when it did not show or move within 30 s.
QString moveWindowToTopRight(const QString &title);

QImage grabScreen();
// True for a null picture or one of a single colour (sampled every 4 pixels).
bool isBlank(const QImage &image);
// How many pixels of the picture lie within 30 of the colour in every
// channel: a tool's preview outline, whatever the antialiasing made of it.
int pixelsNear(const QImage &image, const QColor &colour);

// The types of the top-level items of a saved document, read back as the
// program reads it; {-1} when it cannot be read.
QList<int> savedItemTypes(const QString &document);

// Folders of the program's own, apart from the test's, under `home`, and the
// xcb platform.
QProcessEnvironment programEnvironment(const QString &home);

// Stores a machine profile of a Tarn on Ethernet, at that address (empty for
// none), and copies it into the program's data folder under `home`.
bool storeNetworkedTarnProfile(const QString &home, const QString &address);

// Ends the program: terminate, and kill when it does not end in 20 s.
void stopProgram(QProcess &program);

// The files in `folder` that the process holds open; a file written
// unnamed, as a save is until it takes its place, shows among them.
QStringList filesHeldIn(qint64 process, const QString &folder);

// The test programs name their build tree and the program; the support
// library that implements the functions above knows neither.
#if defined(INKVANE_BINARY_DIR)
// Keeps the picture in the build tree, and a stable copy under artefacts/.
inline bool keepArtefact(const QImage &image, const QString &name)
{
    const QDir build(QStringLiteral(INKVANE_BINARY_DIR));
    const QString shot = build.filePath(QStringLiteral("tests/mainwindow_xvfb_%1").arg(name));
    const QString stable = build.filePath(QStringLiteral("artefacts/%1").arg(name));
    if (!build.mkpath(QStringLiteral("artefacts")) || !image.save(shot, "PNG"))
        return false;
    QFile::remove(stable);
    return QFile::copy(shot, stable);
}
#endif

#if defined(INKVANE_PROGRAM)
// Starts the program in `home` with its own folders there.
inline void startProgram(QProcess &program, const QString &home, const QStringList &arguments)
{
    program.setProcessEnvironment(programEnvironment(home));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setWorkingDirectory(home);
    program.start(QStringLiteral(INKVANE_PROGRAM), arguments);
}
#endif
