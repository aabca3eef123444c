/*
 * Checks the splash window: its geometry for a given screen, its texts, its timing and how it
 * hands over to the main window. The plain calculations are tested through static functions,
 * partly with data tables, while the hand-over runs on real widgets and the event loop. The second
 * constructor argument decides whether painting the splash opens the main window, so the layout
 * tests pass false and stay free of that work. Child widgets are looked up by object name, which
 * makes those names something the tests depend on.
 */
#include "app/MainWindow.h"
#include "app/SplashScreen.h"

#include "common/TestMain.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>

namespace {

// Notes every text the label shows, checking between any two turns of the
// event loop, so that no state the splash passes through is missed.
class TextRecorder : public QObject
{
public:
    explicit TextRecorder(QLabel *label)
        : m_label(label)
    {
        // Seeds the list, so that texts.last() in the timer handler has an entry to compare with
        // from the first tick.
        texts << label->text();
        // With an interval of zero the timer fires whenever the event loop has worked off its
        // pending events. Two changes made within one handler would show up as just the last one.
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_label && m_label->text() != texts.last())
                texts << m_label->text();
        });
        m_timer.start();
    }

    // In order of appearance, without repeats in a row. A text that comes back after a different
    // one is listed again.
    QStringList texts;

private:
    // Turns null when the label is destroyed, so a late tick reads nothing.
    QPointer<QLabel> m_label;
    QTimer m_timer;
};

int mainWindowCount()
{
    int count = 0;
    // The list covers the whole process, hidden windows included, so a main window left over from
    // an earlier test would raise the count too.
    for (QWidget *widget : QApplication::topLevelWidgets())
        count += qobject_cast<MainWindow *>(widget) != nullptr;
    return count;
}

} // namespace

// Qt Test runs the private slots in the order declared and feeds a slot from the one of the same
// name ending in _data. Since this Q_OBJECT class is defined in a source file, the .moc include at
// the end has to stay.
class TestSplashScreen : public QObject
{
    Q_OBJECT

private slots:
    void sizeOnTheOffscreenScreen();
    void sizeForArea_data();
    void sizeForArea();
    void versionText_data();
    void versionText();
    void versionLabelShowsTheApplicationVersion();
    void revealDurations_data();
    void revealDurations();
    void opensTheMainWindowAndCloses();
    void aSecondPaintBuildsNoSecondWindow();
    void withoutAutoOpenAPaintOpensNothing();
    void commandLineFiles();
};

void TestSplashScreen::sizeOnTheOffscreenScreen()
{
    // The offscreen screen is 800 x 600: its share is below the floor of 0.5.
    SplashScreen splash(nullptr, false);
    QCOMPARE(splash.scale(), 0.5);
    // The card is 360 x 219, as 437 * 0.5 = 218.5 rounds up, and a margin of 15 on each side makes
    // it 390 x 249.
    QCOMPARE(splash.size(), QSize(390, 249));
    QCOMPARE(splash.windowTitle(), QStringLiteral("Inkvane"));
    QVERIFY(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(splash.windowType(), Qt::SplashScreen);

    auto *card = splash.findChild<QFrame *>(QStringLiteral("inkvaneSplash"));
    QVERIFY(card);
    QCOMPARE(card->geometry(), QRect(15, 15, 360, 219));
    auto *bar = splash.findChild<QProgressBar *>(QStringLiteral("splashCompletionBar"));
    QVERIFY(bar);
    QCOMPARE(bar->geometry(), QRect(15, 134, 78, 2));
    QCOMPARE(bar->maximum(), 1000);
    QCOMPARE(bar->value(), 0);
    auto *logo = splash.findChild<QLabel *>(QStringLiteral("splashHalvikLogo"));
    QVERIFY(logo);
    // Centred in the strip left of the artwork, which starts at 107.
    QCOMPARE(logo->geometry(), QRect(25, 182, 57, 18));
    QVERIFY(logo->pixmap() && !logo->pixmap()->isNull());
}

void TestSplashScreen::sizeForArea_data()
{
    QTest::addColumn<QSize>("area");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QSize>("size");
    // The width gives 1920 * 0.32 / 720, about 0.853, just over the cap of 0.85.
    QTest::newRow("1920 x 1040, capped") << QSize(1920, 1040) << 0.85 << QSize(664, 423);
    // The width gives about 0.569, less than the 0.654 from the height, so it decides. The card is
    // 410 x 249 and the margin 17, hence 444 x 283.
    QTest::newRow("1280 x 680, by the width") << QSize(1280, 680) << 1280 * 0.32 / 720 << QSize(444, 283);
    QTest::newRow("800 x 500, raised") << QSize(800, 500) << 0.5 << QSize(390, 249);
    QTest::newRow("tall and narrow, by the height")
        << QSize(3000, 700) << 700 * 0.42 / 437 << QSize(524, 334);
}

void TestSplashScreen::sizeForArea()
{
    QFETCH(QSize, area);
    QFETCH(double, scale);
    QFETCH(QSize, size);
    const double s = SplashScreen::scaleForArea(area);
    QVERIFY2(qAbs(s - scale) < 1e-12, qPrintable(QString::number(s, 'g', 17)));
    // Card and margin are rounded separately and then added. Scaling the full 780 in one go can be
    // a pixel off: at 0.85 it gives 663, while 612 + 2 * 26 gives the expected 664.
    const int margin = SplashScreen::scaled(30, s);
    QCOMPARE(QSize(SplashScreen::scaled(720, s) + 2 * margin, SplashScreen::scaled(437, s) + 2 * margin), size);
}

void TestSplashScreen::versionText_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "6.0.0" << "VERSION 6.0.0";
    QTest::newRow("leading v") << "v6.0.0" << "VERSION 6.0.0";
    QTest::newRow("leading V, blanks") << "  V6.1.2 " << "VERSION 6.1.2";
    QTest::newRow("empty") << "" << "VERSION 6.0.0";
    QTest::newRow("only a v stays") << "6.0.0v" << "VERSION 6.0.0v";
}

void TestSplashScreen::versionText()
{
    QFETCH(QString, version);
    QFETCH(QString, text);
    QCOMPARE(SplashScreen::versionText(version), text);
}

void TestSplashScreen::versionLabelShowsTheApplicationVersion()
{
    const QString before = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("v6.0.0"));
    SplashScreen splash(nullptr, false);
    // Restored ahead of the checks, because a failing check returns at once and would leave the
    // changed version to later tests. The label must therefore have taken its text during
    // construction.
    QCoreApplication::setApplicationVersion(before);
    auto *label = splash.findChild<QLabel *>(QStringLiteral("splashVersion"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("VERSION 6.0.0"));
    QCOMPARE(label->font().pixelSize(), 8);
}

void TestSplashScreen::revealDurations_data()
{
    // Milliseconds since the first paint: when the main window is built
    // (for the progress) and when the progress has run (for the delay).
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("finalDelay");
    // The expected values follow max(200, 1880 - elapsed) for the progress and max(120, 2000 -
    // elapsed) for the delay. At 500 ms that is 1380 and 1500; at 1950 ms both floors apply.
    QTest::newRow("a slow build of 3 s") << qint64(3000) << 200 << 120;
    QTest::newRow("a quick build of 100 ms") << qint64(100) << 1780 << 1900;
    QTest::newRow("half a second") << qint64(500) << 1380 << 1500;
    QTest::newRow("just under two seconds") << qint64(1950) << 200 << 120;
    // A negative time means no paint was timed and gets both floors. Put through the subtraction,
    // -1 would give 1881 and 2001 instead.
    QTest::newRow("no timed paint") << qint64(-1) << 200 << 120;
}

void TestSplashScreen::revealDurations()
{
    QFETCH(qint64, elapsed);
    QFETCH(int, progress);
    QFETCH(int, finalDelay);
    QCOMPARE(SplashScreen::progressDurationMs(elapsed), progress);
    QCOMPARE(SplashScreen::finalDelayMs(elapsed), finalDelay);
}

void TestSplashScreen::opensTheMainWindowAndCloses()
{
    SplashScreen splash(nullptr, true);
    auto *status = splash.findChild<QLabel *>(QStringLiteral("splashStatus"));
    QVERIFY(status);
    TextRecorder recorder(status);
    QElapsedTimer clock;
    // Started ahead of show(), so it reads at least the time since the first paint, and a slow
    // show() cannot make the lower bound below fail.
    clock.start();
    splash.show();

    QTRY_VERIFY_WITH_TIMEOUT(splash.mainWindow(), 30000);
    MainWindow *window = splash.mainWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!splash.isVisible(), 30000);
    // The splash stays up about two seconds from its first paint.
    QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));

    QCOMPARE(recorder.texts, QStringList({QStringLiteral("Loading…"), QStringLiteral("Opening workspace…"),
                                          QStringLiteral("Ready")}));
    auto *bar = splash.findChild<QProgressBar *>(QStringLiteral("splashCompletionBar"));
    QCOMPARE(bar->value(), 1000);
    QVERIFY(window->isVisible());
    QVERIFY(window->windowState().testFlag(Qt::WindowMaximized));
    QCOMPARE(window->windowOpacity(), 1.0);
    // Activation comes through events of the window system, so it is waited for rather than read
    // once.
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(window));
    QCOMPARE(mainWindowCount(), 1);
}

void TestSplashScreen::aSecondPaintBuildsNoSecondWindow()
{
    SplashScreen splash(nullptr, true);
    splash.show();
    QTRY_VERIFY_WITH_TIMEOUT(splash.mainWindow(), 30000);
    MainWindow *first = splash.mainWindow();
    splash.repaint();
    QCoreApplication::processEvents();
    // After the repaint, the direct call is tried as well. Events are processed after each, so
    // that a build merely queued by either would run and show up in the count.
    splash.openMainWindow();
    QCoreApplication::processEvents();
    QCOMPARE(splash.mainWindow(), first);
    QCOMPARE(mainWindowCount(), 1);
}

void TestSplashScreen::withoutAutoOpenAPaintOpensNothing()
{
    SplashScreen splash(nullptr, false);
    splash.show();
    // Without waiting for exposure the splash might not have been painted yet, and the missing
    // main window would prove nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    splash.repaint();
    QCoreApplication::processEvents();
    QVERIFY(!splash.mainWindow());
}

void TestSplashScreen::commandLineFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString previous = QDir::currentPath();
    // The relative names passed below resolve against the current directory.
    QVERIFY(QDir::setCurrent(dir.path()));
    const auto touch = [&](const QString &name) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    };
    QVERIFY(touch(QStringLiteral("design.svg")));
    QVERIFY(touch(QStringLiteral("marker.txt")));
    QVERIFY(touch(QStringLiteral("after.dxf")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    // The missing file and the folder drop out. The flag takes just the one argument after it:
    // marker.txt goes although it exists, and after.dxf stays.
    const QStringList files = SplashScreen::collectCommandLineFiles(
        {QStringLiteral("/opt/inkvane/Inkvane_v6"), QStringLiteral("design.svg"), QStringLiteral("missing.svg"),
         QStringLiteral("folder"), QStringLiteral("--update-marker"), QStringLiteral("marker.txt"),
         QStringLiteral("after.dxf")});
    // A marker left behind by the installer is never imported as artwork.
    QCOMPARE(files, QStringList({dir.filePath(QStringLiteral("design.svg")),
                                 dir.filePath(QStringLiteral("after.dxf"))}));
    QVERIFY(QFileInfo(files.first()).isAbsolute());

    // The program path itself is never collected, even when it is a file.
    QCOMPARE(SplashScreen::collectCommandLineFiles({QStringLiteral("design.svg")}), QStringList());
    // A trailing flag without its path drops nothing else.
    QCOMPARE(SplashScreen::collectCommandLineFiles(
                 {QStringLiteral("prog"), QStringLiteral("design.svg"), QStringLiteral("--update-marker")}),
             QStringList({dir.filePath(QStringLiteral("design.svg"))}));
    // Done while dir still exists, as some systems refuse to remove a directory that is current.
    QVERIFY(QDir::setCurrent(previous));
}

INKVANE_TEST_MAIN(TestSplashScreen)
#include "tst_splashscreen.moc"
