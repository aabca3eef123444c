// Starts the real program on the Xvfb display this test runs on, opens the
// user guide by key and through the menu, and keeps screenshots of the guide
// and of the About dialog's update card as build artefacts.

#include "help/AboutDialog.h"

#include "common/AccessibleProgram.h"
#include "common/ProgramUnderX.h"
#include "common/TestMain.h"

#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

class TestHelpXvfb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void f1OpensOneGuide();
    void aboutCardShowsAnUpdateAndAStagedReturn();
};

void TestHelpXvfb::initTestCase()
{
    const QString problem = xDisplayProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestHelpXvfb::f1OpensOneGuide()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    AccessibleProgram program(home.path());
    QVERIFY2(program.start(QStringLiteral(INKVANE_PROGRAM), QStringList()), qPrintable(program.error()));

    QString failure = program.driveFailure(
        {A11yStep::wait(QStringLiteral("Inkvane main menu"), QStringLiteral("push button"), 120),
         A11yStep::key(QStringLiteral("F1"), QStringLiteral("Inkvane v6.0.0"))});
    QVERIFY2(failure.isEmpty(), qPrintable(failure + QLatin1Char('\n') + program.output()));
    QStringList guides;
    QTRY_VERIFY_WITH_TIMEOUT(!(guides = visibleWindows(QStringLiteral("Inkvane User Guide"))).isEmpty(), 60000);
    QCOMPARE(guides.size(), 1);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), guides.first()});
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(!isBlank(shot = grabScreen().copy(windowGeometry(guides.first()))), 30000);
    QVERIFY(keepArtefact(grabScreen(), QStringLiteral("user_guide.png")));

    // Closing only hides it; F1 then shows the same window again.
    failure = program.driveFailure({A11yStep::key(QStringLiteral("Escape"), QStringLiteral("Inkvane User Guide"))});
    QVERIFY2(failure.isEmpty(), qPrintable(failure + QLatin1Char('\n') + program.output()));
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(QStringLiteral("Inkvane User Guide")).isEmpty(), 10000);

    failure = program.driveFailure({A11yStep::key(QStringLiteral("F1"), QStringLiteral("Inkvane v6.0.0"))});
    QVERIFY2(failure.isEmpty(), qPrintable(failure + QLatin1Char('\n') + program.output()));
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(QStringLiteral("Inkvane User Guide")).size(), 1, 30000);
    QCOMPARE(visibleWindows(QStringLiteral("Inkvane User Guide")), guides);

    // And through the menu, Help ▸ User Guide, by a real click and keys: the
    // menus are popups off the accessibility bus, and their keyboard grab
    // takes the keys. Each popup shows as one more untitled window.
    failure = program.driveFailure({A11yStep::key(QStringLiteral("Escape"), QStringLiteral("Inkvane User Guide"))});
    QVERIFY2(failure.isEmpty(), qPrintable(failure + QLatin1Char('\n') + program.output()));
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(QStringLiteral("Inkvane User Guide")).isEmpty(), 10000);
    const AccessibleProgram::Result menuButton =
        program.drive({A11yStep::read(QStringLiteral("Inkvane main menu"), QStringLiteral("push button"))});
    QVERIFY2(menuButton.ok(), qPrintable(menuButton.report()));
    const int untitled = visibleWindows(QString()).size();
    clickAt(menuButton.extents(1).center());
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(QString()).size(), untitled + 1, 30000);
    // Help is the last entry: Up wraps round to it, Right opens it on its
    // first entry, User Guide.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Up")});
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Right")});
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(QString()).size(), untitled + 2, 30000);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(QStringLiteral("Inkvane User Guide")), guides, 30000);

    program.stop();
    QCOMPARE(program.process().state(), QProcess::NotRunning);
}

void TestHelpXvfb::aboutCardShowsAnUpdateAndAStagedReturn()
{
    QCoreApplication::setApplicationVersion(QStringLiteral("6.0.0"));
    UpdateRelease release;
    release.version = QStringLiteral("6.1.0");
    release.date = QStringLiteral("2024-03-05");
    release.notes = QStringList{QStringLiteral("Faster preview of long jobs"), QStringLiteral("Steadier WiFi link")};
    release.pageUrl = QStringLiteral("https://example.org/download");

    AboutDialog available;
    AboutDialog::UpdateView view;
    view.state = AboutDialog::UpdateAvailable;
    view.latestVersion = release.version;
    view.release = release;
    available.applyUpdateState(view);

    AboutDialog staged;
    view = {};
    view.state = AboutDialog::ReadyToInstall;
    view.release = release;
    view.release.version = QStringLiteral("5.9.0");
    view.older = true;
    staged.applyUpdateState(view);

    available.move(0, 0);
    available.show();
    staged.move(available.frameGeometry().right() + 20, 0);
    staged.show();
    QVERIFY(QTest::qWaitForWindowExposed(&available));
    QVERIFY(QTest::qWaitForWindowExposed(&staged));
    QCOMPARE(available.width(), 640);

    const QPixmap left = available.grab();
    const QPixmap right = staged.grab();
    QImage both(left.width() + 20 + right.width(), qMax(left.height(), right.height()), QImage::Format_RGB32);
    both.fill(Qt::white);
    {
        QPainter painter(&both);
        painter.drawPixmap(0, 0, left);
        painter.drawPixmap(left.width() + 20, 0, right);
    }
    QVERIFY(!isBlank(both));
    QVERIFY(keepArtefact(both, QStringLiteral("about_update.png")));
}

INKVANE_TEST_MAIN(TestHelpXvfb)
#include "tst_help_xvfb.moc"
