// Starts the real program on the Xvfb display this test runs on, watches its
// windows through the X tools and keeps a screenshot as a build artefact.

#include "common/DxfTestFiles.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"
#include "document/HV_QGraphicsScene.h"
#include "io/FileController.h"
#include "view/HV_QGraphicsView.h"
#include "document/SceneTestItems.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>

namespace {

QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000))
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// Ids of the mapped windows whose whole title is the text.
QStringList visibleWindows(const QString &title)
{
    const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--name"), pattern})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Where a window lies on the screen, its frame left out.
QRect windowGeometry(const QString &id)
{
    const QString info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    const auto value = [&info](const char *label) {
        const QRegularExpressionMatch match =
            QRegularExpression(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
}

QSize windowSize(const QString &id)
{
    return windowGeometry(id).size();
}

QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

bool isBlank(const QImage &image)
{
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

bool keepArtefact(const QImage &image, const QString &name)
{
    const QDir build(QStringLiteral(INKVANE_BINARY_DIR));
    const QString shot = build.filePath(QStringLiteral("tests/mainwindow_xvfb_%1").arg(name));
    const QString stable = build.filePath(QStringLiteral("artefacts/%1").arg(name));
    if (!build.mkpath(QStringLiteral("artefacts")) || !image.save(shot, "PNG"))
        return false;
    QFile::remove(stable);
    return QFile::copy(shot, stable);
}

// Folders of the program's own, apart from this test's, under `home`.
QProcessEnvironment programEnvironment(const QString &home)
{
    QDir root(home);
    for (const char *folder : {".config", ".local/share", ".cache", "runtime", "programdata"})
        root.mkpath(QLatin1String(folder));
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral(".cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("ProgramData"), root.filePath(QStringLiteral("programdata")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

// Starts the program in `home` with its own folders there.
void startProgram(QProcess &program, const QString &home, const QStringList &arguments)
{
    program.setProcessEnvironment(programEnvironment(home));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setWorkingDirectory(home);
    program.start(QStringLiteral(INKVANE_PROGRAM), arguments);
}

void stop(QProcess &program)
{
    if (program.state() == QProcess::NotRunning)
        return;
    program.terminate();
    if (!program.waitForFinished(20000)) {
        program.kill();
        program.waitForFinished(20000);
    }
}

} // namespace

class TestMainWindowXvfb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void programShowsItsSplashThenTheMainWindow();
    void programOpensADocumentAndQuitsOnCtrlQ();
    void programSummarisesAnImportOfPicturesOnly();
};

void TestMainWindowXvfb::initTestCase()
{
    for (const char *tool : {"xdotool", "xwininfo"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is missing: run scripts/install-deps.sh").arg(QLatin1String(tool))));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCOMPARE(QGuiApplication::primaryScreen()->size(), QSize(1920, 1080));
}

void TestMainWindowXvfb::programShowsItsSplashThenTheMainWindow()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcess program;
    startProgram(program, home.path(), QStringList());
    QVERIFY2(program.waitForStarted(20000), qPrintable(program.errorString()));
    const auto output = [&program] { return QString::fromLocal8Bit(program.readAll()); };

    // The splash: 664 x 423 on a 1920 x 1080 screen.
    QStringList splash;
    QTRY_VERIFY2_WITH_TIMEOUT(!(splash = visibleWindows(QStringLiteral("Inkvane"))).isEmpty(),
                              qPrintable(output()), 60000);
    QCOMPARE(splash.size(), 1);
    QCOMPARE(windowSize(splash.first()), QSize(664, 423));
    const QImage splashShot = grabScreen();
    if (!visibleWindows(QStringLiteral("Inkvane")).isEmpty())
        QVERIFY(keepArtefact(splashShot, QStringLiteral("splash.png")));

    // Then the main window, while the splash goes.
    QStringList main;
    QTRY_VERIFY2_WITH_TIMEOUT(!(main = visibleWindows(QStringLiteral("Inkvane v6.0.0"))).isEmpty(),
                              qPrintable(output()), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(QStringLiteral("Inkvane")).isEmpty(), 60000);
    QCOMPARE(main.size(), 1);
    // Without a window manager nothing maximises it.
    QCOMPARE(windowSize(main.first()), QSize(1280, 800));

    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(!isBlank(shot = grabScreen()), 30000);
    QVERIFY(keepArtefact(shot, QStringLiteral("mainwindow.png")));

    QCOMPARE(program.state(), QProcess::Running);
    stop(program);
    QCOMPARE(program.state(), QProcess::NotRunning);
}

// A saved document named on the command line opens with the window; Ctrl+Q
// then ends the program normally, nothing being unsaved.
void TestMainWindowXvfb::programOpensADocumentAndQuitsOnCtrlQ()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString document = QDir(home.path()).filePath(QStringLiteral("plan.ivd"));
    {
        HV_QGraphicsView view;
        FileController controller(&view, nullptr);
        QList<QGraphicsItem *> shapes;
        for (int i = 0; i < 5; ++i)
            shapes << makeRectItem(QRectF(20 + 60 * i, 40, 50, 30 + 20 * i));
        addToScene(*sceneOf(&view), shapes);
        QVERIFY(controller.writeDocument(document));
    }

    QProcess program;
    startProgram(program, home.path(), {document});
    QVERIFY2(program.waitForStarted(20000), qPrintable(program.errorString()));
    const auto output = [&program] { return QString::fromLocal8Bit(program.readAll()); };

    QStringList main;
    QTRY_VERIFY2_WITH_TIMEOUT(!(main = visibleWindows(QStringLiteral("Inkvane v6.0.0"))).isEmpty(),
                              qPrintable(output()), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(QStringLiteral("Inkvane")).isEmpty(), 60000);
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(!isBlank(shot = grabScreen()), 30000);
    QVERIFY(keepArtefact(shot, QStringLiteral("mainwindow_document.png")));

    // No window manager gives the focus: the test does, then types.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), main.first()});
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"),
                                        QStringLiteral("ctrl+q")});
    const bool finished = program.waitForFinished(60000);
    const QString said = output();
    stop(program);
    QVERIFY2(finished, qPrintable(said));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// A DXF that only refers to pictures gives nothing to import; the summary
// box says so in the theme's look, without the platform's button icons.
void TestMainWindowXvfb::programSummarisesAnImportOfPicturesOnly()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    using DxfTest::G;
    DxfTest::Drawing drawing;
    for (int i = 0; i < 2; ++i) {
        drawing.entities << G(0, "IMAGE") << G(8, "0") << G(10, 40.0 * i) << G(20, 0.0) << G(30, 0.0)
                         << G(11, 0.1) << G(21, 0.0) << G(31, 0.0) << G(12, 0.0) << G(22, 0.1) << G(32, 0.0)
                         << G(13, 320.0) << G(23, 200.0) << G(340, i ? "2F" : "2E");
    }
    const QString dxf = QDir(home.path()).filePath(QStringLiteral("pictures.dxf"));
    QVERIFY(TestSupport::writeFile(dxf, DxfTest::file(drawing)));

    QProcess program;
    startProgram(program, home.path(), {dxf});
    QVERIFY2(program.waitForStarted(20000), qPrintable(program.errorString()));
    const auto output = [&program] { return QString::fromLocal8Bit(program.readAll()); };

    QStringList summary;
    QTRY_VERIFY2_WITH_TIMEOUT(!(summary = visibleWindows(QStringLiteral("Import"))).isEmpty(),
                              qPrintable(output()), 60000);
    QCOMPARE(summary.size(), 1);
    const QRect box = windowGeometry(summary.first());
    QVERIFY2(box.width() > 0 && box.height() > 0, qPrintable(QStringLiteral("%1 x %2").arg(box.width()).arg(box.height())));
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(QStringLiteral("Inkvane")).isEmpty(), 60000);
    // Without a window manager nothing keeps the box above the main window,
    // which the splash shows once more as it goes: the test raises it.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), summary.first()});
    QTRY_VERIFY_WITH_TIMEOUT(!isBlank(grabScreen().copy(box)), 30000);
    const QImage shot = grabScreen();
    QVERIFY(keepArtefact(shot, QStringLiteral("importsummary.png")));

    // The theme's colours are blue, greys and the warning's amber: a green
    // pixel in the box is the platform's icon on a button.
    const QImage boxShot = shot.copy(box);
    int green = 0;
    for (int y = 0; y < boxShot.height(); ++y) {
        for (int x = 0; x < boxShot.width(); ++x) {
            const QColor c = boxShot.pixelColor(x, y);
            if (c.green() > 60 && c.green() > c.red() + 15 && c.green() > c.blue() + 15)
                ++green;
        }
    }
    QCOMPARE(green, 0);

    stop(program);
    QCOMPARE(program.state(), QProcess::NotRunning);
}

INKVANE_TEST_MAIN(TestMainWindowXvfb)
#include "tst_mainwindow_xvfb.moc"
