// Starts the real program on the Xvfb display this test runs on, watches its
// windows through the X tools and keeps a screenshot as a build artefact.

#include "common/AccessibleProgram.h"
#include "common/DxfTestFiles.h"
#include "common/ProgramUnderX.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"
#include "document/HV_QGraphicsScene.h"
#include "io/FileController.h"
#include "view/HV_QGraphicsView.h"
#include "document/SceneTestItems.h"
#include "io/DocumentFileSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <csignal>
#include <functional>

class TestMainWindowXvfb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void programShowsItsSplashThenTheMainWindow();
    void programOpensADocumentAndQuitsOnCtrlQ();
    void programSummarisesAnImportOfPicturesOnly();
    void programIsDrivenOverTheAccessibilityBus();
    void programQuitsPastAStoppedPictureReader();
    void programQuitsDuringAnOpen();
    void programQuitsDuringASaveKeepingTheOldFile();
    void programQuitsWhileItsCanvasPreviewRenders();
    void quitDuringASaveAsksWhatIsOnDisk_data();
    void quitDuringASaveAsksWhatIsOnDisk();
};

namespace {

// Far more than a quit takes on a loaded machine, far less than the minute
// a reader that never answers would hold it.
constexpr int quitLimitMs = 30000;

// The picture readers the program started that still run (its readers'
// server, in a sandbox or not, and the server's children), and whether one
// of them works right now.
QList<qint64> readersOf(qint64 program, bool *oneRuns = nullptr)
{
    struct Seen
    {
        qint64 pid;
        qint64 parent;
        QByteArray state;
    };
    QList<Seen> all;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() >= 2)
            all.append(Seen{entry.toLongLong(), fields.at(1).toLongLong(), fields.at(0)});
    }
    QList<qint64> below{program};
    QList<qint64> readers;
    for (int i = 0; i < below.size(); ++i) {
        for (const Seen &process : qAsConst(all)) {
            if (process.parent != below.at(i))
                continue;
            below << process.pid;
            if (process.state == "Z"
                || !QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(process.pid))
                        .endsWith(QLatin1String("InkvanePictureReader")))
                continue;
            readers << process.pid;
            if (oneRuns && process.state == "R")
                *oneRuns = true;
        }
    }
    return readers;
}

// The processes the program started that still run.
QList<qint64> childrenOf(qint64 program)
{
    QList<qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() >= 2 && fields.at(1).toLongLong() == program && fields.at(0) != "Z")
            children << entry.toLongLong();
    }
    return children;
}

bool runs(qint64 process)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return !line.mid(line.lastIndexOf(')') + 2).startsWith('Z');
}

// What an ended program leaves: none of the processes it had started runs
// on, within what a loaded machine takes to end them.
void noChildLeft(const QList<qint64> &children)
{
    for (const qint64 child : children)
        QTRY_VERIFY2_WITH_TIMEOUT(!runs(child), qPrintable(QString::number(child)), 30000);
}

} // namespace

void TestMainWindowXvfb::initTestCase()
{
    const QString problem = xDisplayProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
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
    stopProgram(program);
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
    stopProgram(program);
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

    stopProgram(program);
    QCOMPARE(program.state(), QProcess::NotRunning);
}

// The window's widgets are found and pressed by their names over the
// accessibility bus, as the harness of the tools' tests does.
void TestMainWindowXvfb::programIsDrivenOverTheAccessibilityBus()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    AccessibleProgram program(home.path());
    QVERIFY2(program.start(QStringLiteral(INKVANE_PROGRAM), QStringList()), qPrintable(program.error()));

    const AccessibleProgram::Result result = program.drive(
        {A11yStep::wait(QStringLiteral("Inkvane main menu"), QStringLiteral("push button"), 120),
         A11yStep::press(QStringLiteral("New"), QStringLiteral("push button")),
         QJsonObject{{"op", "count"}, {"name", "Untitled"}, {"role", "push button"}, {"equals", 2}, {"timeout", 60}},
         A11yStep::key(QStringLiteral("ctrl+n"), QStringLiteral("Inkvane v6.0.0")),
         QJsonObject{{"op", "count"}, {"name", "Untitled"}, {"role", "push button"}, {"equals", 3}, {"timeout", 60}},
         A11yStep::read(QStringLiteral("Inkvane main menu"))});
    QVERIFY2(result.ok(), qPrintable(result.report() + QLatin1Char('\n') + program.output()));
    QCOMPARE(result.steps.size(), 6);
    const QJsonObject menuButton = result.result(6);
    QCOMPARE(menuButton.value(QStringLiteral("role")).toString(), QStringLiteral("push button"));
    QVERIFY(menuButton.value(QStringLiteral("states")).toArray().contains(QStringLiteral("enabled")));

    program.stop();
    QCOMPARE(program.process().state(), QProcess::NotRunning);
}

// The program imports a picture that takes its reader a while, and the
// reader is stopped (SIGSTOP) in the middle: Ctrl+Q ends the program at
// once all the same, and no reader outlives it.
void TestMainWindowXvfb::programQuitsPastAStoppedPictureReader()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString picture = QDir(home.path()).filePath(QStringLiteral("large.png"));
    // 16000 x 16000 of one colour with alpha: 1 GB decoded from 1 MB.
    QVERIFY(TestSupport::writeFile(picture, uniformPng(16000, 16000, 6, 8, QByteArray("\x14\x28\x3c\xff", 4))));
    QProcess program;
    startProgram(program, home.path(), {picture});
    QVERIFY2(program.waitForStarted(20000), qPrintable(program.errorString()));
    const auto output = [&program] { return QString::fromLocal8Bit(program.readAll()); };
    QStringList main;
    QTRY_VERIFY2_WITH_TIMEOUT(!(main = visibleWindows(QStringLiteral("Inkvane v6.0.0"))).isEmpty(),
                              qPrintable(output()), 60000);
    bool working = false;
    QTRY_VERIFY_WITH_TIMEOUT((readersOf(program.processId(), &working), working), 60000);
    const QList<qint64> readers = readersOf(program.processId());
    for (const qint64 reader : readers)
        ::kill(pid_t(reader), SIGSTOP);

    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), main.first()});
    QElapsedTimer clock;
    clock.start();
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"),
                                        QStringLiteral("ctrl+q")});
    // Held by its reader, the program would wait out the reader's minute.
    const bool finished = program.waitForFinished(quitLimitMs);
    const qint64 waited = clock.elapsed();
    const QString said = output();
    stopProgram(program);
    qInfo("the program ended %lld ms after Ctrl+Q", static_cast<long long>(waited));
    QVERIFY2(finished, qPrintable(said));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    noChildLeft(readers);
}

namespace {

// The program started on a document of a large picture, alone in the
// folder `work`, with its main window shown.
struct LargePictureRun
{
    QTemporaryDir home;
    QString work;
    QString document;
    QByteArray stored;
    AccessibleProgram accessible{home.path()};
    QString window;

    QProcess &program() { return accessible.process(); }
    QString output() { return accessible.output(); }
};

void startOnALargePicture(LargePictureRun &run)
{
    QVERIFY(run.home.isValid());
    run.work = QDir(run.home.path()).filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(run.work));
    run.document = QDir(run.work).filePath(QStringLiteral("photo.ivd"));
    run.stored = documentOfALargePicture();
    QVERIFY(TestSupport::writeFile(run.document, run.stored));
    QVERIFY2(run.accessible.start(QStringLiteral(INKVANE_PROGRAM), {run.document}), qPrintable(run.accessible.error()));
    QStringList main;
    QTRY_VERIFY2_WITH_TIMEOUT(!(main = visibleWindows(QStringLiteral("Inkvane v6.0.0"))).isEmpty(),
                              qPrintable(run.output()), 60000);
    run.window = main.first();
}

// The program started on the large picture's document, once the open has
// ended: it reads the file until the picture is decoded and lets it go,
// then puts the picture in place, holding the window's input until it has,
// and names the tab after the file.
void openALargePicture(LargePictureRun &run)
{
    startOnALargePicture(run);
    if (QTest::currentTestFailed())
        return;
    const qint64 pid = run.program().processId();
    QTRY_VERIFY_WITH_TIMEOUT(filesHeldIn(pid, run.work).contains(run.document), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(filesHeldIn(pid, run.work).isEmpty(), 120000);
    const QString failure =
        run.accessible.driveFailure({A11yStep::wait(QStringLiteral("photo.ivd"), QStringLiteral("push button"), 120)});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// The main window as it is now, focused: the program may have made its
// window anew since it first showed.
void focusMainWindow(LargePictureRun &run)
{
    QStringList main;
    QTRY_VERIFY_WITH_TIMEOUT((main = visibleWindows(QStringLiteral("Inkvane v6.0.0"))).size() == 1, 60000);
    run.window = main.first();
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), run.window});
}

void pressKeys(const QString &keys)
{
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

// The quit ends the program normally, and with it every process it had
// started, asking nothing; the document's folder holds the document as it
// was, and nothing else. How soon is bm_quit's figure.
void quitsAtOnce(LargePictureRun &run, const std::function<void()> &quit)
{
    const QList<qint64> children = childrenOf(run.program().processId());
    QElapsedTimer clock;
    clock.start();
    quit();
    const bool finished = run.program().waitForFinished(quitLimitMs);
    const qint64 waited = clock.elapsed();
    const QString said = run.output();
    stopProgram(run.program());
    qInfo("the program ended %lld ms after the quit", static_cast<long long>(waited));
    QVERIFY2(finished, qPrintable(said));
    QCOMPARE(run.program().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.program().exitCode(), 0);
    noChildLeft(children);
    QCOMPARE(QDir(run.work).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{QStringLiteral("photo.ivd")});
    QVERIFY(TestSupport::readFile(run.document) == run.stored);
}

} // namespace

// A document opens from the command line and its picture's reader is held
// back (SIGSTOP) in the middle: Ctrl+Q ends the open and the program at
// once, nothing being unsaved, and writes nothing.
void TestMainWindowXvfb::programQuitsDuringAnOpen()
{
    LargePictureRun run;
    startOnALargePicture(run);
    if (QTest::currentTestFailed())
        return;
    bool working = false;
    QTRY_VERIFY_WITH_TIMEOUT((readersOf(run.program().processId(), &working), working), 60000);
    QVERIFY(filesHeldIn(run.program().processId(), run.work).contains(run.document));
    const QList<qint64> readers = readersOf(run.program().processId());
    for (const qint64 reader : readers)
        ::kill(pid_t(reader), SIGSTOP);

    focusMainWindow(run);
    quitsAtOnce(run, [] { pressKeys(QStringLiteral("ctrl+q")); });
    noChildLeft(readers);
}

// A document of a large picture is opened and saved again; Ctrl+Q while
// the save writes gives it up at once: the program ends, and the file is
// the old one, whole.
void TestMainWindowXvfb::programQuitsDuringASaveKeepingTheOldFile()
{
    LargePictureRun run;
    openALargePicture(run);
    if (QTest::currentTestFailed())
        return;
    const qint64 pid = run.program().processId();
    focusMainWindow(run);
    pressKeys(QStringLiteral("ctrl+s"));
    // The save file, beside the document, while the picture is encoded into it.
    QTRY_VERIFY_WITH_TIMEOUT(!filesHeldIn(pid, run.work).isEmpty(), 60000);
    quitsAtOnce(run, [] { pressKeys(QStringLiteral("ctrl+q")); });
}

// The document is open and the large picture's canvas preview renders on
// the pool: Ctrl+Q ends the program within the quit's time all the same,
// the render of a window that is gone not waited for.
void TestMainWindowXvfb::programQuitsWhileItsCanvasPreviewRenders()
{
    LargePictureRun run;
    openALargePicture(run);
    if (QTest::currentTestFailed())
        return;
    focusMainWindow(run);
    quitsAtOnce(run, [] { pressKeys(QStringLiteral("ctrl+q")); });
}

void TestMainWindowXvfb::quitDuringASaveAsksWhatIsOnDisk_data()
{
    QTest::addColumn<bool>("committed");
    QTest::newRow("Ctrl+Q while the save writes") << false;
    QTest::newRow("Ctrl+Q once the file is replaced") << true;
}

// The document of a large picture opens beside "Untitled" and is changed
// (Ctrl+D duplicates the picture, which the open selected), then saved
// (Ctrl+S) and Ctrl+Q is pressed: while the save writes, or once the new
// file stands. The question, when there is one, is read only once the
// work behind it has ended, as a slow reader would: what it says and what
// is on disk agree, and so do the answer and what the program leaves.
void TestMainWindowXvfb::quitDuringASaveAsksWhatIsOnDisk()
{
    QFETCH(bool, committed);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString work = QDir(home.path()).filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    const QString document = QDir(work).filePath(QStringLiteral("photo.ivd"));
    const QByteArray stored = documentOfALargePicture();
    QVERIFY(TestSupport::writeFile(document, stored));
    const auto folder = [&work] { return QDir(work).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden); };
    const QStringList alone{QStringLiteral("photo.ivd")};

    AccessibleProgram program(home.path());
    QVERIFY2(program.start(QStringLiteral(INKVANE_PROGRAM), {document}), qPrintable(program.error()));
    const qint64 pid = program.process().processId();
    QTRY_VERIFY_WITH_TIMEOUT(filesHeldIn(pid, work).contains(document), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(filesHeldIn(pid, work).isEmpty(), 120000);
    const QString failure =
        program.driveFailure({A11yStep::wait(QStringLiteral("photo.ivd"), QStringLiteral("push button"))});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The keys straight from the X tools, which take milliseconds, not
    // through the bus's driver, which takes a loaded machine seconds.
    QStringList main;
    QTRY_VERIFY_WITH_TIMEOUT((main = visibleWindows(QStringLiteral("Inkvane v6.0.0"))).size() == 1, 60000);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), main.first()});
    pressKeys(QStringLiteral("ctrl+d"));
    const QString changed = program.driveFailure({A11yStep::states(QStringLiteral("Undo"), {QStringLiteral("enabled")})});
    QVERIFY2(changed.isEmpty(), qPrintable(changed));
    pressKeys(QStringLiteral("ctrl+s"));
    // The save file, beside the document, while the pictures are encoded into it.
    QTRY_VERIFY_WITH_TIMEOUT(!filesHeldIn(pid, work).isEmpty(), 60000);
    if (committed)
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::readFile(document) != stored, 120000);
    const QList<qint64> children = childrenOf(pid);
    pressKeys(QStringLiteral("ctrl+q"));

    if (!committed) {
        const AccessibleProgram::Result asked = program.drive(
            {A11yStep::wait(QStringLiteral("Save changes to photo.ivd (tab 2) before closing?"),
                            QStringLiteral("label")),
             A11yStep::read(QStringLiteral("Discard"), QStringLiteral("push button"))});
        QVERIFY2(asked.ok(), qPrintable(asked.report() + QLatin1Char('\n') + program.output()));
        QTRY_VERIFY_WITH_TIMEOUT(filesHeldIn(pid, work).isEmpty() && folder() == alone, 60000);
        // The question says the changes are unsaved: the file is the old one.
        QVERIFY(TestSupport::readFile(document) == stored);
        // A real click: the button's own action would wait on the box's end.
        clickAt(asked.extents(2).center());
    }
    const bool finished = program.process().waitForFinished(quitLimitMs);
    const QString said = program.output();
    QVERIFY2(finished, qPrintable(said));
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
    noChildLeft(children);
    QCOMPARE(folder(), alone);
    const QByteArray onDisk = TestSupport::readFile(document);
    if (committed) {
        // Each picture item stores its first and its current picture: the
        // two items of the saved document, four. Read without decoding, as
        // a gigabyte's decode takes a loaded machine past its reader's time.
        QCOMPARE(onDisk.count(QByteArray("\x89PNG\r\n\x1a\n", 8)), 4);
    } else {
        QVERIFY(onDisk == stored);
    }
}

INKVANE_TEST_MAIN(TestMainWindowXvfb)
#include "tst_mainwindow_xvfb.moc"
