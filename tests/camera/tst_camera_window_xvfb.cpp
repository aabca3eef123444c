// The camera on a real X display: the program started with a stored
// networked Tarn shows its Camera tab, and the camera window's first opening
// on a 1920 x 1080 screen is sized, placed and kept as a picture.

#include "common/AccessibleProgram.h"
#include "common/ProgramUnderX.h"
#include "common/TestMain.h"

#include "camera/CameraPage.h"
#include "camera/CameraPreview.h"

#include <QDialog>
#include <QJsonArray>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>

namespace {

// Opens the window and lets the posted fit run.
void openAndSettle(CameraPage &page)
{
    // Exposure has to come first: only then has the window reached the display. The second round
    // of events takes up what handlers in the first may have posted.
    page.openPositioningView();
    QVERIFY(QTest::qWaitForWindowExposed(page.cameraWindow()));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

// Three tests drive a CameraPage inside this process and check the window's geometry; the last
// starts the real program and looks at it from outside through its accessible tree. The expected
// positions count on a 1920 x 1080 screen without a window manager.
class TestCameraWindowXvfb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstOpeningFillsMostOfTheScreen();
    void laterOpeningsKeepSizeAndPlace();
    void windowOffScreenComesBack_data();
    void windowOffScreenComesBack();
    void programWithANetworkedTarnShowsTheCameraTab();
};

// Runs before the other slots, and Qt Test skips them when it fails. A missing display or another
// screen size is thus reported once, here, and not as a row of wrong geometries.
void TestCameraWindowXvfb::initTestCase()
{
    const QString problem = xDisplayProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(QGuiApplication::primaryScreen()->size(), QSize(1920, 1080));
    QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInchX(), 96.0);
}

void TestCameraWindowXvfb::firstOpeningFillsMostOfTheScreen()
{
    CameraPage page;
    QDialog *window = page.cameraWindow();
    // Equal to the full screen only while no panel reserves an edge; the sizes below are worked
    // out from it.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(area, QRect(0, 0, 1920, 1080));
    const QSize hint = window->minimumSizeHint();
    // 82 % x 85 % of the screen, unless the content needs more.
    const QSize expected(qMax(1574, hint.width()), qMax(918, hint.height()));
    // 1920 x 0.82 is 1574.4, cut to 1574, and 1080 x 0.85 is 918. The hint was read before
    // opening, so the expectation does not lean on the result.
    openAndSettle(page);
    // The size is compared at once, the place with retries, since X carries out moves
    // asynchronously. At 1574 x 918 the corner lands on (173, 81).
    QCOMPARE(window->size(), expected);
    // Without a window manager the frame is the window: centred.
    QTRY_COMPARE(window->frameGeometry().topLeft(),
                 QPoint((1920 - expected.width()) / 2, (1080 - expected.height()) / 2));
    // The side pane has a set width of 376 and the picture pane takes the rest. The sizes leave
    // out the handle, so its width is subtracted separately.
    const QList<int> sizes = page.splitter()->sizes();
    QCOMPARE(sizes.size(), 2);
    QCOMPARE(sizes.at(1), 376);
    QCOMPARE(sizes.at(0), page.splitter()->width() - page.splitter()->handleWidth() - 376);

    // No camera is involved: state and marker are set by hand, to give the kept picture something
    // to show. The marker's place follows the width of the picture pane.
    page.setStreamState(CameraPage::Live, QStringLiteral("192.168.1.20:8080"));
    page.windowPreview()->setMarker(QPointF(sizes.at(0) / 2.0 - 60, 200), 24, true);
    // Each retry grabs the window anew and leaves the grab in shot, so the picture kept is the one
    // that passed the check.
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(!isBlank(shot = window->grab().toImage()), 60000);
    QVERIFY(keepArtefact(shot, QStringLiteral("camera_window.png")));
    window->hide();
}

void TestCameraWindowXvfb::laterOpeningsKeepSizeAndPlace()
{
    CameraPage page;
    QDialog *window = page.cameraWindow();
    openAndSettle(page);
    page.closePositioningView();
    // Changed while the window is closed. From 1574 x 918 at (173, 81) this gives 1474 x 858 at
    // (203, 101), still wholly on the screen, so nothing calls for a correction on reopening.
    window->resize(window->size() - QSize(100, 60));
    window->move(window->pos() + QPoint(30, 20));
    const QRect left = window->geometry();
    openAndSettle(page);
    QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), left, 60000);
    window->hide();
}

void TestCameraWindowXvfb::windowOffScreenComesBack_data()
{
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("expected");
    // Only the direction that overshoots is corrected: 1300 + 1200 passes 1920, so x becomes 1920
    // - 1200 = 720 while y stays 100. The next row does the same downwards, 1080 - 800 = 280.
    QTest::newRow("half off to the right") << QPoint(1300, 100) << QSize(1200, 800) << QRect(720, 100, 1200, 800);
    QTest::newRow("half off the bottom") << QPoint(200, 700) << QSize(1200, 800) << QRect(200, 280, 1200, 800);
    QTest::newRow("off the top left") << QPoint(-400, -300) << QSize(1200, 800) << QRect(0, 0, 1200, 800);
    QTest::newRow("larger than the screen") << QPoint(-50, -40) << QSize(2300, 1400) << QRect(0, 0, 1920, 1080);
}

// Pushed back against the edge it went past, never centred; a window larger
// than the screen shrinks to it.
void TestCameraWindowXvfb::windowOffScreenComesBack()
{
    QFETCH(QPoint, position);
    QFETCH(QSize, size);
    QFETCH(QRect, expected);
    CameraPage page;
    QDialog *window = page.cameraWindow();
    // The first opening is used up here, so the second has to deal with the size and place set in
    // between instead of choosing its own.
    openAndSettle(page);
    page.closePositioningView();
    window->resize(size);
    window->move(position);
    openAndSettle(page);
    QTRY_COMPARE_WITH_TIMEOUT(window->frameGeometry(), expected, 60000);
    QVERIFY(window->width() >= 200 && window->height() >= 150);
    window->hide();
}

void TestCameraWindowXvfb::programWithANetworkedTarnShowsTheCameraTab()
{
    // Declared before the program, so it is destroyed after it and the directory outlasts the
    // process. The profile has to be stored before the start for the program to find it.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(storeNetworkedTarnProfile(home.path(), QStringLiteral("127.0.0.1")));

    AccessibleProgram program(home.path());
    QVERIFY2(program.start(QStringLiteral(INKVANE_PROGRAM), {}), qPrintable(program.error()));
    // A hidden tab stays on the bus, but without a place on the screen.
    const AccessibleProgram::Result tabs =
        program.drive({A11yStep::wait(QStringLiteral("Inkvane main menu"), QStringLiteral("push button"), 120),
                       A11yStep::read(QStringLiteral("Library"), QStringLiteral("page tab")),
                       A11yStep::read(QStringLiteral("Camera"), QStringLiteral("page tab"))});
    QVERIFY2(tabs.ok(), qPrintable(tabs.report()));
    // Results are numbered from 1 in the order of the steps: the menu button is 1, Library 2 and
    // Camera 3. Extents are x, y, width and height.
    const QJsonArray library = tabs.result(2).value(QStringLiteral("extents")).toArray();
    const QJsonArray camera = tabs.result(3).value(QStringLiteral("extents")).toArray();
    QVERIFY2(library.size() == 4 && camera.size() == 4, qPrintable(tabs.report()));
    QVERIFY(camera.at(2).toInt() > 0);
    // Last, beside the Library tab.
    QCOMPARE(camera.at(0).toInt(), library.at(0).toInt() + library.at(2).toInt());
    QCOMPARE(camera.at(1).toInt(), library.at(1).toInt());

    // The address in the status line is the one from the stored profile. Start is only waited for,
    // not pressed, so the camera has to be shown as off.
    const QString failure =
        program.driveFailure({A11yStep::press(QStringLiteral("Camera"), QStringLiteral("page tab")),
                              A11yStep::wait(QStringLiteral("Open Camera Window"), QStringLiteral("push button")),
                              A11yStep::wait(QStringLiteral("Start"), QStringLiteral("push button")),
                              A11yStep::read(QStringLiteral("●  Camera off · 127.0.0.1:8080"))});
    // An empty text means that every step went through.
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(!isBlank(shot = grabScreen()), 60000);
    QVERIFY(keepArtefact(shot, QStringLiteral("camera_tab.png")));
    // The program is stopped before its state is read, which shows that it really ended and is not
    // left running on the display.
    program.stop();
    QCOMPARE(program.process().state(), QProcess::NotRunning);
}

INKVANE_TEST_MAIN(TestCameraWindowXvfb)
#include "tst_camera_window_xvfb.moc"
