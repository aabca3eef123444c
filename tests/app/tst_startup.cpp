/*
 * Checks start-up from outside and from inside. One test launches the built program in a temporary
 * home, collects its step trace from standard error, waits for the settings file, and then looks
 * at what the run left on disk. The other tests call single start-up pieces in this process: the
 * platform plugin preparation, the tooltip style and the tooltip event filter. These change the
 * environment or the application object that the tests share, so each puts things back at its end.
 */
#include "app/TooltipClickThroughFilter.h"
#include "app/TooltipTimingStyle.h"
#include "platform/PlatformEnvironment.h"

#include "common/TestMain.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolTip>

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void programRunsEveryStepInOrder();
    void platformVariableLeftAlone_data();
    void platformVariableLeftAlone();
    void tooltipTiming();
    void tooltipsLetClicksThrough();
};

void TestStartup::programRunsEveryStepInOrder()
{
    // Declared before the process, so it is destroyed after it: the folder is removed only when
    // the child no longer uses it.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Home, config, data and cache all point into the temporary folder, so the run starts without
    // settings and cannot touch those of the user running the tests.
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("ProgramData"), home.filePath(QStringLiteral("programdata")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Switches on the debug category whose "step: " lines are collected below.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("inkvane.startup.debug=true"));

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(INKVANE_BINARY_DIR "/bin/Inkvane_v6"), QStringList());
    QVERIFY(program.waitForStarted(120000));
    // The program runs until its window is closed: read the trace until the
    // last step, let the event loop write the settings, then end it.
    QByteArray trace;
    // The macro evaluates its expression again on every poll. Each read drains what has arrived
    // since the last one and is appended, so a step split over two reads is still found.
    QTRY_VERIFY_WITH_TIMEOUT((trace += program.readAllStandardError()).contains("step: tooltip palette"),
                             120000);
    const QString settingsFile = home.filePath(QStringLiteral("config/Halvik/Inkvane.conf"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(settingsFile), 120000);
    // A program that wrote its settings and then quit by itself would pass both waits above, so it
    // must still be running before it is told to end.
    QCOMPARE(program.state(), QProcess::Running);
    program.terminate();
    QVERIFY(program.waitForFinished(120000));

    QStringList steps;
    // The last read may have stopped in the middle of a line. Joining the rest on before splitting
    // keeps that line whole.
    const QString errors = QString::fromLocal8Bit(trace + program.readAllStandardError());
    for (const QString &line : errors.split(QLatin1Char('\n'))) {
        // Whatever the logging puts before the marker is skipped. In "inkvane.startup: step:
        // names" the marker is at 17, and the text from 17 + 6 = 23 on is "names".
        const int at = line.indexOf(QLatin1String("step: "));
        if (at >= 0)
            steps << line.mid(at + 6).trimmed();
    }
    const QStringList expected{
        QStringLiteral("platform environment"),
        QStringLiteral("high-DPI scaling"),
        // The variable set for this run is in force: left alone on Linux.
        QStringLiteral("application GuardedApplication offscreen"),
        QStringLiteral("names"),
        QStringLiteral("screen fit filter"),
        QStringLiteral("migration"),
        QStringLiteral("metatypes"),
        QStringLiteral("fonts inter"),
        QStringLiteral("tooltip style"),
        QStringLiteral("tooltip filter"),
        QStringLiteral("dialog theme"),
        QStringLiteral("tooltip palette"),
    };
    // Compares the whole list, so a missing, extra, repeated or moved step fails.
    QCOMPARE(steps, expected);

    // The names chose the settings store: the migration wrote the version there.
    QSettings settings(settingsFile, QSettings::IniFormat);
    QVERIFY(!settings.allKeys().isEmpty());
    QVERIFY(settings.allKeys().join(QLatin1Char(' ')).contains(QLatin1String("app/")));
    // The dialog theme drew its images into the cache folder.
    QVERIFY(QFile::exists(home.filePath(QStringLiteral("cache/Halvik/Inkvane/dialogTheme/check.png"))));
}

void TestStartup::platformVariableLeftAlone_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("set by the user") << true << QByteArray("xcb");
    QTest::newRow("unset") << false << QByteArray();
}

void TestStartup::platformVariableLeftAlone()
{
    QFETCH(bool, set);
    QFETCH(QByteArray, value);
    const QByteArray saved = qgetenv("QT_QPA_PLATFORM");
    if (set)
        qputenv("QT_QPA_PLATFORM", value);
    else
        qunsetenv("QT_QPA_PLATFORM");
    Platform::preparePlatformPlugin();
    // Reading the value alone cannot tell an unset variable from an empty one, so whether it is
    // set is checked separately.
    QCOMPARE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"), set);
    QCOMPARE(qgetenv("QT_QPA_PLATFORM"), value);
    qputenv("QT_QPA_PLATFORM", saved);
}

void TestStartup::tooltipTiming()
{
    TooltipTimingStyle style;
    QCOMPARE(style.styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
    QCOMPARE(style.styleHint(QStyle::SH_ToolTip_FallAsleepDelay), 0);
    // A hint outside the tooltip delays must come through unchanged from the base style.
    QCOMPARE(style.styleHint(QStyle::SH_Menu_SubMenuPopupDelay),
             style.baseStyle()->styleHint(QStyle::SH_Menu_SubMenuPopupDelay));
}

void TestStartup::tooltipsLetClicksThrough()
{
    auto *filter = new TooltipClickThroughFilter(qApp);
    qApp->installEventFilter(filter);
    QWidget window;
    window.resize(200, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QToolTip::showText(window.mapToGlobal(QPoint(20, 20)), QStringLiteral("Hint"), &window);
    QWidget *tip = nullptr;
    // The tip's class is private to Qt, so it is looked up by class name among the top-level
    // widgets. The search repeats until a visible one turns up, and the assignment keeps it for
    // the checks below.
    QTRY_VERIFY((tip = [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->inherits("QTipLabel") && widget->isVisible())
                return widget;
        return static_cast<QWidget *>(nullptr);
    }()));
    // Two levels are needed: the attribute makes Qt pass mouse events by the widget, and the
    // window flag makes the window system do so for the whole window.
    QVERIFY(tip->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(tip->windowHandle()->flags() & Qt::WindowTransparentForInput);
    QToolTip::hideText();
    // Deleting the filter also takes it off the application, so later tests run without it.
    delete filter;
}

INKVANE_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
