/*
 * Runs real tools and small shell scripts through runConverter and checks what comes back: success
 * or not, the error text and the captured output. ConverterTools supplies a tools folder, into
 * which a test puts a copy of an installed program or a script of its own before the run. Copies
 * of env and Ghostscript print the environment and search path they were given, while scripts
 * fail, hang or write without end to bring out the limits. Environment variables and the converter
 * time limit belong to the whole process, so what one test sets there can reach the next.
 */
#include "common/ImportTestSupport.h"
#include "common/TestMain.h"

#include "common/FileSizeWatch.h"

#include "io/ConverterRunner.h"
#include "platform/ConverterConfinement.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

using TestSupport::ConverterTools;

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data fills the
// table for the test of the same name, which then runs once for each row.
class TestConverterRunner : public QObject
{
    Q_OBJECT
private slots:
    void toolsFolderWinsOverSearchPath();
    void libraryFolderPrependedToInheritedPath_data();
    void libraryFolderPrependedToInheritedPath();
    void environmentIsSetByTheProgram_data();
    void environmentIsSetByTheProgram();
    void ghostscriptFoldersPassedApart();
    void failures_data();
    void failures();
    void cancelStopsLongBeforeTheLimit();
    void capturedOutputIsCapped();
    void writtenOutputIsStoppedAtTheCap_data();
    void writtenOutputIsStoppedAtTheCap();
    void standardOutputKeptApartFromErrors();
};

// With nothing in the tools folder the lookup has to agree with the plain search path; once a copy
// is there, the copy has to win.
void TestConverterRunner::toolsFolderWinsOverSearchPath()
{
    ConverterTools tools;
    QCOMPARE(findConverterTool(QStringLiteral("gs")), QStandardPaths::findExecutable(QStringLiteral("gs")));
    const QString copy = tools.addCopy(QStringLiteral("gs"));
    QVERIFY(!copy.isEmpty());
    QCOMPARE(findConverterTool(QStringLiteral("gs")), copy);

    // The copy runs as Ghostscript itself.
    QByteArray output;
    QString error;
    QVERIFY2(runConverter(copy, {QStringLiteral("--version")}, {}, nullptr, &error, &output), qPrintable(error));
    QVERIFY(output.trimmed().startsWith("10."));

    // With the search path hidden, the copy is still found through the tools folder, and a tool
    // that is in neither place gives an empty string instead of a bare name.
    tools.hideSearchPath();
    QCOMPARE(findConverterTool(QStringLiteral("gs")), copy);
    QCOMPARE(findConverterTool(QStringLiteral("pdftocairo")), QString());
}

void TestConverterRunner::libraryFolderPrependedToInheritedPath_data()
{
    QTest::addColumn<QByteArray>("inherited");
    QTest::newRow("inherited value kept after it") << QByteArray("/opt/inherited/lib");
    QTest::newRow("nothing inherited") << QByteArray();
}

// A copy of env run without arguments prints its environment, so the value the tool received is
// read straight from its output.
void TestConverterRunner::libraryFolderPrependedToInheritedPath()
{
    QFETCH(QByteArray, inherited);
    const QByteArray saved = qgetenv("LD_LIBRARY_PATH");
    if (inherited.isEmpty())
        qunsetenv("LD_LIBRARY_PATH");
    else
        qputenv("LD_LIBRARY_PATH", inherited);

    ConverterTools tools;
    const QString env = tools.addCopy(QStringLiteral("env"));
    QVERIFY(QDir(tools.folder()).mkdir(QStringLiteral("lib")));
    QByteArray output;
    QString error;
    // The outcome is kept and checked after the next line, because a failing QVERIFY2 returns from
    // the function and the variable would not be written back.
    const bool ran = runConverter(env, {}, {}, nullptr, &error, &output);
    qputenv("LD_LIBRARY_PATH", saved);
    QVERIFY2(ran, qPrintable(error));

    // With /opt/inherited/lib inherited, the line is the tools folder's lib, a colon, then
    // /opt/inherited/lib. With nothing inherited there must be no trailing colon: the loader takes
    // an empty entry as the current folder. Whole lines are compared, so a stray colon fails the
    // test.
    QByteArray expected = "LD_LIBRARY_PATH=" + QFile::encodeName(tools.folder()) + "/lib";
    if (!inherited.isEmpty())
        expected += ':' + inherited;
    QVERIFY2(output.split('\n').contains(expected), output.constData());
}

void TestConverterRunner::environmentIsSetByTheProgram_data()
{
    QTest::addColumn<bool>("sandboxed");
    QTest::newRow("in its sandbox") << true;
    QTest::newRow("where no sandbox is made") << false;
}

// The converter's environment is the program's to set: nothing of the
// user's own (agents' sockets, secrets in variables, the home folder) but
// the language and, where it has no sandbox, where the user's fonts are.
void TestConverterRunner::environmentIsSetByTheProgram()
{
    QFETCH(bool, sandboxed);
    if (!sandboxed)
        qputenv(Platform::ConverterConfinement::withoutSandboxVariable, "1");
    // These two stand for what must not get through: a secret under an arbitrary name, and the
    // socket of an agent. LANG is set to a known value because it must get through.
    qputenv("INKVANE_TEST_SECRET", "hunter2");
    qputenv("SSH_AUTH_SOCK", "/tmp/agent.sock");
    qputenv("LANG", "C.UTF-8");
    ConverterTools tools;
    const QString env = tools.addCopy(QStringLiteral("env"));
    QTemporaryDir output;
    QVERIFY(output.isValid());
    QByteArray printed;
    QString error;
    // The output folder is handed over here and is expected back as TMPDIR below. The result is
    // checked after the variables are unset, since a failed check leaves the function at once.
    const bool ran = runConverter(env, {}, {{}, output.path()}, nullptr, &error, &printed);
    qunsetenv("INKVANE_TEST_SECRET");
    qunsetenv("SSH_AUTH_SOCK");
    qunsetenv(Platform::ConverterConfinement::withoutSandboxVariable);
    QVERIFY2(ran, qPrintable(error));
    // The name ends at the first equals sign and the rest is the value, so A=b=c gives A and b=c.
    // A name that was not printed reads as an empty string further down, the same as one set to
    // nothing.
    QMap<QString, QString> seen;
    for (const QString &line : QString::fromLocal8Bit(printed).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        seen.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    // Names that may appear, not names that must. Anything else fails the test and is named in the
    // message, apart from the LC_ variables, which are let through by their prefix.
    const QStringList allowed{QStringLiteral("PATH"), QStringLiteral("LANG"), QStringLiteral("LANGUAGE"),
                              QStringLiteral("FONTCONFIG_FILE"), QStringLiteral("FONTCONFIG_PATH"),
                              QStringLiteral("FONTCONFIG_SYSROOT"), QStringLiteral("LD_LIBRARY_PATH"),
                              QStringLiteral("GS_LIB"), QStringLiteral("XDG_DATA_HOME"),
                              QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("XDG_CACHE_HOME"),
                              QStringLiteral("TMPDIR"), QStringLiteral("PWD")};
    for (auto entry = seen.cbegin(); entry != seen.cend(); ++entry)
        QVERIFY2(allowed.contains(entry.key()) || entry.key().startsWith(QLatin1String("LC_")), qPrintable(entry.key()));
    QCOMPARE(seen.value(QStringLiteral("PATH")), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    QCOMPARE(seen.value(QStringLiteral("LANG")), QStringLiteral("C.UTF-8"));
    QCOMPARE(seen.value(QStringLiteral("TMPDIR")), output.path());
    // The user's fonts are found by these; in a sandbox nothing of the home
    // folder is there to find.
    for (const QString &name : {QStringLiteral("XDG_DATA_HOME"), QStringLiteral("XDG_CONFIG_HOME"),
                                QStringLiteral("XDG_CACHE_HOME")})
        QCOMPARE(seen.value(name).isEmpty(), sandboxed);
    // The list above already leaves HOME out; this check holds even if the list grows.
    QVERIFY(!seen.contains(QStringLiteral("HOME")));
}

void TestConverterRunner::ghostscriptFoldersPassedApart()
{
    ConverterTools tools;
    const QString gs = tools.addCopy(QStringLiteral("gs"));
    const QString root = tools.folder() + QStringLiteral("/share/ghostscript");
    for (const char *folder : {"/Resource/Init", "/lib", "/Resource/Font"})
        QVERIFY(QDir().mkpath(root + QLatin1String(folder)));

    QByteArray output;
    QString error;
    QVERIFY2(runConverter(gs, {QStringLiteral("-h")}, {}, nullptr, &error, &output), qPrintable(error));
    // Ghostscript prints its search path as folders separated by " : ".
    const QString listed = QString::fromLocal8Bit(output).simplified();
    // The three folders must stand as entries of their own, next to each other and in this order.
    // The closing colon means that another entry follows them. Line breaks in the listing do not
    // matter, as simplified() has turned each run of white space into one space.
    const QString expected =
        QStringLiteral("%1/Resource/Init : %1/lib : %1/Resource/Font :").arg(root);
    QVERIFY2(listed.contains(expected), qPrintable(listed));
}

// With capture false the tool runs without an output buffer, and what it writes to standard error
// must still reach the error text. A script of "waiting" is a marker that the test replaces, as
// there is no ConverterTools here to ask for the waiting line.
void TestConverterRunner::failures_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("capture");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<QString>("expected");

    // Ten digits a hundred times over make 1000 characters, of which the error may keep the first
    // 400. The scripts print a blank line before them, so leading white space must be dropped
    // before the cut is made.
    const QByteArray digits = QByteArray("0123456789").repeated(100);
    const QString first400 = QString::fromLatin1(digits.left(400));
    // With nothing printed to quote, the message falls back on the tool's name and its exit code.
    QTest::newRow("exit 3 without output") << QByteArray("exit 3") << false << 0
                                           << QStringLiteral("tool failed (exit code 3).");
    QTest::newRow("1000 characters on merged output")
        << "printf '  \\n%s\\n' " + digits + " >&2; exit 1" << false << 0 << first400;
    QTest::newRow("1000 characters on standard error")
        << "printf '  \\n%s\\n' " + digits + " >&2; exit 1" << true << 0 << first400;
    QTest::newRow("text up to a zero byte") << QByteArray("printf 'bad page\\000hidden' >&2; exit 2")
                                            << true << 0 << QStringLiteral("bad page");
    QTest::newRow("time limit") << QByteArray("waiting") << false << 1000
                                << QStringLiteral("tool took longer than 1 s and was stopped.");
    // The address space a converter may grow to, in KiB as the shell tells it.
    QTest::newRow("address-space limit") << QByteArray("ulimit -v >&2; exit 1") << true << 0
                                         << QString::number(kConverterAddressSpaceBytes / 1024);
    // The shell reports its own limit on standard error, and exit 1 makes that text the reason for
    // the failure. The expected value is read while the table is built, before a row has changed
    // the time limit.
    QTest::newRow("processor-time limit") << QByteArray("ulimit -t >&2; exit 1") << true << 0
                                          << QString::number(converterTimeLimitMs() / 1000);
    // In blocks of 512 bytes, as the shell tells it.
    QTest::newRow("file-size limit") << QByteArray("ulimit -f >&2; exit 1") << true << 0
                                     << QString::number(kMaxConverterOutputBytes / 512);
    QTest::newRow("killed by a signal") << QByteArray("kill -9 $$") << false << 0
                                        << QStringLiteral("tool was stopped by signal 9.");
    // What it said before it was killed is no reason: a warning, say.
    QTest::newRow("killed by a signal after a warning")
        << QByteArray("echo 'Syntax Error: Invalid XRef entry 60' >&2; kill -9 $$") << true << 0
        << QStringLiteral("tool was stopped by signal 9.");
}

void TestConverterRunner::failures()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, capture);
    QFETCH(int, limitMs);
    QFETCH(QString, expected);

    ConverterTools tools;
    // Set for each row, so that the 1000 ms of the time-limit row do not carry over. A later row
    // expects the limit that was in force when the table was built, so 0 has to bring that one
    // back.
    setConverterTimeLimitMs(limitMs);
    const QString tool =
        tools.addScript(QStringLiteral("tool"), script == "waiting" ? tools.waitingLine() : script);
    QByteArray output;
    // A starting text that no row expects, so a failure that leaves the error unset is noticed.
    QString error = QStringLiteral("unchanged");
    QVERIFY(!runConverter(tool, {}, {}, nullptr, &error, capture ? &output : nullptr));
    QCOMPARE(error, expected);
}

void TestConverterRunner::cancelStopsLongBeforeTheLimit()
{
    ConverterTools tools;
    const QString tool = tools.addScript(QStringLiteral("hang"), tools.waitingLine());
    std::atomic<bool> cancel{false};
    QString error;
    QElapsedTimer clock;
    clock.start();
    // runConverter blocks until the tool has ended, so it runs on another thread while this one
    // keeps its event loop turning for the timer below. The flag is atomic because one thread sets
    // it and the other reads it.
    QFuture<bool> run = QtConcurrent::run([&]() { return runConverter(tool, {}, {}, &cancel, &error); });
    QTimer::singleShot(300, [&cancel]() { cancel = true; });
    QTRY_VERIFY_WITH_TIMEOUT(run.isFinished(), 30000);
    QVERIFY(!run.result());
    QCOMPARE(error, QStringLiteral("Cancelled."));
    // The time includes the 300 ms before the flag is set; the rest is room for a slow machine.
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));

    // A tool that cannot be started is a failure of its own kind, and its message gives the file
    // name without the folder.
    QString startError;
    QVERIFY(!runConverter(tools.folder() + QStringLiteral("/missing-tool"), {}, {}, nullptr, &startError));
    QCOMPARE(startError, QStringLiteral("missing-tool could not be started."));
}

void TestConverterRunner::capturedOutputIsCapped()
{
    ConverterTools tools;
    // A mebibyte at a time, for ever.
    const QString tool = tools.addScript(QStringLiteral("flood"), "s=0123456789abcdef\n"
                                                                  "for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do "
                                                                  "s=$s$s; done\n"
                                                                  "while :; do printf %s \"$s\"; done");
    // The script doubles 16 characters 16 times, which makes 1,048,576 bytes for each printf.
    // After the stop the buffer must be empty: what was captured up to the cap is not handed over
    // as a result.
    QByteArray output;
    QString error;
    QVERIFY(!runConverter(tool, {}, {}, nullptr, &error, &output));
    QCOMPARE(error, QStringLiteral("flood produced more than 256 MB of output and was stopped."));
    QVERIFY(output.isEmpty());
}

void TestConverterRunner::writtenOutputIsStoppedAtTheCap_data()
{
    QTest::addColumn<bool>("sandboxed");
    QTest::addColumn<bool>("oneFile");
    QTest::newRow("one file, in its sandbox") << true << true;
    QTest::newRow("one file, where no sandbox is made") << false << true;
    QTest::newRow("a file after another, in its sandbox") << true << false;
    QTest::newRow("a file after another, where no sandbox is made") << false << false;
}

// A converter that writes without end into its output folder is stopped
// while it writes, at the cap, not after the disk is full.
void TestConverterRunner::writtenOutputIsStoppedAtTheCap()
{
    QFETCH(bool, sandboxed);
    QFETCH(bool, oneFile);
    if (!sandboxed)
        qputenv(Platform::ConverterConfinement::withoutSandboxVariable, "1");
    ConverterTools tools;
    QTemporaryDir output;
    QVERIFY(output.isValid());
    const QString folder = output.path();
    // A mebibyte a line; one file for ever, or 16 MiB files one after another.
    const QByteArray mebibyte = "s=0123456789abcdef\nfor i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do s=$s$s; done\n";
    // In the first script the redirection covers the endless loop, so page is opened once and
    // keeps growing. In the second it covers 16 rounds of one mebibyte, so part1, part2 and so on
    // stay at 16 MiB each and the cap can be reached only by their sum. The quote closes before $n
    // to let the shell expand it.
    const QByteArray body = oneFile
        ? mebibyte + "while :; do printf %s \"$s\"; done > '" + QFile::encodeName(folder) + "/page'"
        : mebibyte + "n=0; while :; do n=$((n+1)); i=0; while [ $i -lt 16 ]; do printf %s \"$s\"; i=$((i+1)); "
                     "done > '" + QFile::encodeName(folder) + "/part'$n; done";
    const QString tool = tools.addScript(QStringLiteral("flood"), body);
    // Set up before the run, since the folder as it is afterwards does not tell how large the file
    // was in the meantime.
    const FileSizeWatch watch(folder + QStringLiteral("/page"));
    QString error;
    const bool ran = runConverter(tool, {}, {{}, folder}, nullptr, &error);
    qunsetenv(Platform::ConverterConfinement::withoutSandboxVariable);
    QVERIFY(!ran);
    QCOMPARE(error, QStringLiteral("flood produced more than 256 MB of output and was stopped."));
    // Looks at the files still there after the stop; an empty folder leaves 0 and passes.
    qint64 largest = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files))
        largest = std::max(largest, file.size());
    QVERIFY2(largest <= kMaxConverterOutputBytes, qPrintable(QString::number(largest)));
    // One mebibyte over the cap is allowed, as much as one printf of the script writes. The other
    // rows write no file called page, so there is nothing to watch in them.
    if (oneFile)
        QVERIFY2(watch.largest() <= kMaxConverterOutputBytes + (1 << 20), qPrintable(QString::number(watch.largest())));
}

// On success a warning on standard error must neither mix into the captured page nor touch the
// caller's error text.
void TestConverterRunner::standardOutputKeptApartFromErrors()
{
    ConverterTools tools;
    const QString tool = tools.addScript(QStringLiteral("tool"), "echo page; echo warning >&2");
    QByteArray output;
    QString error = QStringLiteral("unchanged");
    QVERIFY(runConverter(tool, {}, {}, nullptr, &error, &output));
    QCOMPARE(output, QByteArray("page\n"));
    QCOMPARE(error, QStringLiteral("unchanged"));
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the moc output
// has to be included at its end.
INKVANE_TEST_MAIN(TestConverterRunner)
#include "tst_converterrunner.moc"
