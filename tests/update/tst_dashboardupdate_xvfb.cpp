// Starts the real program on the Xvfb display this test runs on and quits
// it while the dashboard update checks a large release kept on this PC.

#include "common/AccessibleProgram.h"
#include "common/FakeDashboard.h"
#include "common/ProgramUnderX.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

class TestDashboardUpdateXvfb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void programQuitsDuringAReleaseCheck();
};

namespace {

// True while the program holds the file open.
bool holdsOpen(qint64 program, const QString &path)
{
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(program));
    for (const QString &entry : descriptors.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        if (QFile::symLinkTarget(descriptors.filePath(entry)) == path)
            return true;
    }
    return false;
}

// A Dashboard 3.x release in the program's store under `home`, one of whose
// files is 8 GiB (a hole) with a digest it does not have: checking it means
// reading all of it.
QString largeReleaseFolder(const QString &home)
{
    return home + QStringLiteral("/.local/share/Halvik/Inkvane/dashboard-v3/3.3.0");
}

bool storeLargeRelease(const QString &home)
{
    const QString folder = largeReleaseFolder(home);
    const QByteArray program = fakeDashboardProgram(QStringLiteral("3.3.0"));
    const QJsonArray files{
        QJsonObject{{"path", "Dashboard"},
                    {"dest", "/home/pi/Dashboard/Dashboard"},
                    {"mode", "0755"},
                    {"size", double(program.size())},
                    {"sha256", QString::fromLatin1(QCryptographicHash::hash(program, QCryptographicHash::Sha256).toHex())}},
        QJsonObject{{"path", "firmwareUpgrades/large.bin"},
                    {"dest", "/home/pi/firmwareUpgrades/large.bin"},
                    {"mode", "0644"},
                    {"size", 0},
                    {"sha256", QString(64, QLatin1Char('a'))}}};
    return TestSupport::writeFile(folder + QStringLiteral("/Dashboard"), program)
        && TestSupport::writeFile(folder + QStringLiteral("/firmwareUpgrades/large.bin"), QByteArray())
        && QFile(folder + QStringLiteral("/firmwareUpgrades/large.bin")).resize(qint64(8) << 30)
        && TestSupport::writeFile(folder + QStringLiteral("/bundle.json"),
                                  QJsonDocument(QJsonObject{{"version", "3.3.0"}, {"files", files}}).toJson());
}

} // namespace

void TestDashboardUpdateXvfb::initTestCase()
{
    const QString problem = xDisplayProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// Settings ▸ Update Dashboard, Pi 5 with 3.0 and above, Download: the
// download server cannot be reached, so the release kept on this PC is
// checked, on the store's worker. Ctrl+Q in the main window then ends the
// program normally while the check reads, the check given up, within what a
// loaded machine meets (checking all 8 GiB takes a minute and more).
void TestDashboardUpdateXvfb::programQuitsDuringAReleaseCheck()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(storeLargeRelease(home.path()));
    AccessibleProgram program(home.path());
    QVERIFY2(program.start(QStringLiteral(INKVANE_PROGRAM), QStringList()), qPrintable(program.error()));
    const AccessibleProgram::Result menuButton = program.drive(
        {A11yStep::wait(QStringLiteral("Inkvane main menu"), QStringLiteral("push button"), 120),
         A11yStep::read(QStringLiteral("Inkvane main menu"), QStringLiteral("push button"))});
    QVERIFY2(menuButton.ok(), qPrintable(menuButton.report() + program.output()));

    // The menus are popups off the accessibility bus: Settings is the one
    // before the last, Update Dashboard the last entry of it.
    const int untitled = visibleWindows(QString()).size();
    clickAt(menuButton.extents(2).center());
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(QString()).size(), untitled + 1, 30000);
    for (const char *key : {"Up", "Up", "Right"})
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QLatin1String(key)});
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(QString()).size(), untitled + 2, 30000);
    for (const char *key : {"Up", "Return"})
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QLatin1String(key)});
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(QStringLiteral("Update Dashboard")).size(), 1, 60000);
    const QString dialog = visibleWindows(QStringLiteral("Update Dashboard")).first();

    const qint64 pid = program.process().processId();
    // The choice is a checkable button that acts on a click, which its
    // accessible toggle is not. Without a window manager a click reaches the
    // window that lies on top: the dialog is raised first, and clicked
    // again should the click have come before it was. "3.0 and above" is
    // the Pi 5's choice from the start.
    QString checked = QStringLiteral("not clicked");
    for (int click = 0; click < 5 && !checked.isEmpty(); ++click) {
        runTool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), dialog});
        const AccessibleProgram::Result found
            = program.drive({A11yStep::read(QStringLiteral("Pi 5"), QStringLiteral("check box"))});
        QVERIFY2(found.ok(), qPrintable(found.report() + program.output()));
        clickAt(found.extents(1).center());
        checked = program.driveFailure({A11yStep::states(QStringLiteral("Pi 5"), {QStringLiteral("checked")}, {}, 10)});
    }
    QVERIFY2(checked.isEmpty(), qPrintable(checked + program.output()));
    checked = program.driveFailure({A11yStep::states(QStringLiteral("3.0 and above"), {QStringLiteral("checked")})});
    QVERIFY2(checked.isEmpty(), qPrintable(checked + program.output()));
    const QString failure
        = program.driveFailure({A11yStep::press(QStringLiteral("Download"), QStringLiteral("push button"))});
    QVERIFY2(failure.isEmpty(), qPrintable(failure + QLatin1Char('\n') + program.output()));
    // The check is under way while the program reads the large file.
    const QString large = largeReleaseFolder(home.path()) + QStringLiteral("/firmwareUpgrades/large.bin");
    QTRY_VERIFY2_WITH_TIMEOUT(holdsOpen(pid, large), qPrintable(program.output()), 120000);

    QStringList main;
    QTRY_VERIFY_WITH_TIMEOUT((main = visibleWindows(QStringLiteral("Inkvane v6.0.0"))).size() == 1, 60000);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), main.first()});
    QElapsedTimer clock;
    clock.start();
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+q")});
    const bool finished = program.process().waitForFinished(120000);
    const qint64 waited = clock.elapsed();
    qInfo("the program ended %lld ms after the quit", static_cast<long long>(waited));
    QVERIFY2(finished, qPrintable(program.output()));
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
    QVERIFY2(waited < 30000, qPrintable(QStringLiteral("%1 ms\n%2").arg(waited).arg(program.output())));
}

INKVANE_TEST_MAIN(TestDashboardUpdateXvfb)
#include "tst_dashboardupdate_xvfb.moc"
