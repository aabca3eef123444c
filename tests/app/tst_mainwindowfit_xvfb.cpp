// The real program on the screen of the Xvfb display this test runs on (CTest
// runs it on 1366 x 768, and on 1920 x 1080 at 144 DPI), with no window
// manager to maximise its main window: the window, its minimum size and the
// widgets at its edges lie on the screen. A screenshot of each screen is
// kept as a build artefact.

#include "common/AccessibleProgram.h"
#include "common/ProgramUnderX.h"
#include "common/TestMain.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>

class TestMainWindowFitXvfb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mainWindowLiesOnTheScreen();
};

namespace {

// The smallest size the window tells the X server it can take.
QSize minimumSizeOf(const QString &window)
{
    const QString hints = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-size"), QStringLiteral("-id"), window});
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Program supplied minimum size: (\\d+) by (\\d+)")).match(hints);
    return match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
}

QString describe(const QRect &rect)
{
    return QStringLiteral("%1 x %2 at (%3, %4)").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
}

} // namespace

void TestMainWindowFitXvfb::initTestCase()
{
    const QString problem = xDisplayProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QScreen *screen = QGuiApplication::primaryScreen();
    qInfo("screen %d x %d at %.0f DPI", screen->size().width(), screen->size().height(),
          screen->physicalDotsPerInchX());
}

void TestMainWindowFitXvfb::mainWindowLiesOnTheScreen()
{
    // This process scales nothing: its screen is in the X server's pixels,
    // as xwininfo and the accessibility bus give the program's windows.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    QTemporaryDir home;
    QVERIFY(home.isValid());
    AccessibleProgram program(home.path());
    QVERIFY2(program.start(QStringLiteral(INKVANE_PROGRAM), QStringList()), qPrintable(program.error()));

    // The widgets at the window's edges: the main menu and the first tool
    // at the top, the document's tab above the colour bar and the link's
    // state in the status bar below it. The bus gives them in the program's
    // own units, which its scaling on a dense screen makes larger than the
    // server's pixels: they are held within the window's rectangle in the
    // same units, and the window on the screen.
    const QStringList edges{QStringLiteral("Inkvane main menu"), QStringLiteral("New"), QStringLiteral("Untitled"),
                            QStringLiteral("Status :  Disconnected")};
    QJsonArray steps{A11yStep::wait(QStringLiteral("Inkvane v6.0.0"), QStringLiteral("frame"), 120)};
    for (const QString &name : edges)
        steps.append(A11yStep::read(name));
    const AccessibleProgram::Result result = program.drive(steps);
    QVERIFY2(result.ok(), qPrintable(result.report() + QLatin1Char('\n') + program.output()));
    const QRect frame = result.extents(1);
    QVERIFY2(frame.isValid(), qPrintable(result.report()));
    for (int edge = 0; edge < edges.size(); ++edge) {
        const QRect widget = result.extents(edge + 2);
        QVERIFY2(widget.isValid() && frame.contains(widget),
                 qPrintable(QStringLiteral("%1: %2 in %3").arg(edges.at(edge), describe(widget), describe(frame))));
    }

    QStringList main;
    QTRY_VERIFY_WITH_TIMEOUT((main = visibleWindows(QStringLiteral("Inkvane v6.0.0"))).size() == 1, 60000);
    // Without a window manager the window has no frame: its own rectangle is
    // what shows.
    const QRect window = windowGeometry(main.first());
    QVERIFY2(available.contains(window), qPrintable(describe(window) + QStringLiteral(" on ") + describe(available)));
    const QSize minimum = minimumSizeOf(main.first());
    QVERIFY2(minimum.isValid() && minimum.width() <= available.width() && minimum.height() <= available.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(minimum.width()).arg(minimum.height())));

    // The splash, over the window until it goes.
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(QStringLiteral("Inkvane")).isEmpty(), 60000);
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(!isBlank(shot = grabScreen()), 30000);
    QVERIFY(keepArtefact(shot, QStringLiteral("mainwindow_%1x%2_%3dpi.png")
                                   .arg(screen->size().width())
                                   .arg(screen->size().height())
                                   .arg(qRound(screen->physicalDotsPerInchX()))));
    program.stop();
    QCOMPARE(program.process().state(), QProcess::NotRunning);
}

INKVANE_TEST_MAIN(TestMainWindowFitXvfb)
#include "tst_mainwindowfit_xvfb.moc"
