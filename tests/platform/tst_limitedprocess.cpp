/*
 * Runs real child processes under address-space and processor-time limits and passes sealed shared
 * memory between mappings, checking both from the parent's side. LimitedProcess children go
 * through runShell, which returns what a script printed; LimitedChild ones talk over sockets with
 * timed reads and writes. The memory tests follow one path: create, fill, seal, duplicate the
 * descriptor, mapSealed and, for pictures, intoImage. The tests share no state, and a limit is set
 * before its child starts.
 */
#include "common/TestMain.h"

#include "platform/LimitedProcess.h"
#include "platform/SharedMapping.h"

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

class LimitedProcessTest : public QObject
{
    Q_OBJECT

private slots:
    void childRunsUnderItsLimits();
    void allocationPastTheLimitFailsInTheChildAlone();
    void parentKeepsItsOwnLimits();
    void sealedMemoryIsMappedWithoutACopy();
    void unsealedOrShortMemoryIsRefused_data();
    void unsealedOrShortMemoryIsRefused();
    void pictureOverTheMappingUnmapsWhenLastCopyGoes();
    void layoutPastTheMappingIsRefused();
    void childAnswersOverItsSockets();
    void childRunsUnderItsAddressLimit();
    void missingProgramIsNamed();
    void writingToAnEndedChildFails();
};

namespace {

// Blocks for up to a minute. A child that does not finish gives a text no script here prints, so
// the caller's comparison fails and shows why. Only the ends are trimmed; the line break between
// two answers stays.
QString runShell(LimitedProcess &process, const QString &script)
{
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    if (!process.waitForFinished(60000))
        return QStringLiteral("<no end>");
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Looks the address up in the kernel's list of this process's mappings without touching the
// memory, so it can be asked about pages already given back. A list that cannot be opened also
// answers false, so a false answer means something only next to a true one.
bool mapped(const void *address)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const quintptr at = quintptr(address);
    // A line starts like "7f10a000-7f10b000 r--p": the first dash and the first blank bound the
    // two hexadecimal addresses. The empty piece after the last line break has neither and is
    // skipped.
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        if (dash < 0 || space < dash)
            continue;
        const quintptr from = line.left(dash).toULongLong(nullptr, 16);
        const quintptr to = line.mid(dash + 1, space - dash - 1).toULongLong(nullptr, 16);
        if (at >= from && at < to)
            return true;
    }
    return false;
}

} // namespace

void LimitedProcessTest::childRunsUnderItsLimits()
{
    LimitedProcess process;
    // 512 MiB are 512 * 1024 = 524288 KiB.
    process.setAddressSpaceLimit(qint64(512) << 20);
    process.setProcessorTimeLimit(7);
    // The shell reports its limits in KiB and seconds.
    QCOMPARE(runShell(process, QStringLiteral("ulimit -v; ulimit -t")), QStringLiteral("524288\n7"));
    QCOMPARE(process.exitCode(), 0);
}

// The same script runs with and without the limit, which ties the refusal to the limit and not to
// the machine. Python turns the failed allocation into MemoryError and lives on to print its
// answer.
void LimitedProcessTest::allocationPastTheLimitFailsInTheChildAlone()
{
    // A 2 GiB buffer under a 1 GiB limit: the child cannot have it.
    const QString script = QStringLiteral("exec python3 -c 'import sys\ntry:\n  b = bytearray(2 << 30)\n  print(\"had it\")\n"
                                          "except MemoryError:\n  print(\"refused\")'");
    LimitedProcess confined;
    confined.setAddressSpaceLimit(qint64(1) << 30);
    QCOMPARE(runShell(confined, script), QStringLiteral("refused"));
    LimitedProcess free;
    // Reserved, never touched: the machine need not hold it.
    QCOMPARE(runShell(free, script), QStringLiteral("had it"));
}

void LimitedProcessTest::parentKeepsItsOwnLimits()
{
    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_AS, &before), 0);
    LimitedProcess process;
    // Set on this process instead of the child, the limit would show in the soft limit read again
    // below.
    process.setAddressSpaceLimit(qint64(256) << 20);
    runShell(process, QStringLiteral("true"));
    rlimit after{};
    QCOMPARE(getrlimit(RLIMIT_AS, &after), 0);
    QCOMPARE(after.rlim_cur, before.rlim_cur);
}

void LimitedProcessTest::sealedMemoryIsMappedWithoutACopy()
{
    // No multiple of 4096, so a partly used last page is covered too.
    constexpr qint64 bytes = 3 * 4096 + 17;
    Platform::SharedMapping filled = Platform::SharedMapping::create(bytes);
    QVERIFY(filled.isValid());
    for (qint64 i = 0; i < bytes; ++i)
        filled.data()[i] = uchar(i * 7);
    // Sealing ends the writable mapping but keeps the descriptor, from which the memory is mapped
    // again.
    QVERIFY(filled.seal());
    QVERIFY(!filled.isValid());
    QVERIFY(filled.descriptor() >= 0);
    // The file cannot change once sealed.
    QCOMPARE(ftruncate(filled.descriptor(), 10), -1);
    QString error;
    // The descriptor handed over gets a new owner, so it is a duplicate and filled keeps its own.
    Platform::SharedMapping seen = Platform::SharedMapping::mapSealed(
        Platform::UniqueDescriptor(fcntl(filled.descriptor(), F_DUPFD_CLOEXEC, 0)), bytes, &error);
    QVERIFY2(seen.isValid(), qPrintable(error));
    // A mapping outlives the descriptors of its file, so every byte must still be readable after
    // this.
    filled.closeDescriptor();
    for (qint64 i = 0; i < bytes; ++i)
        QCOMPARE(seen.data()[i], uchar(i * 7));
    // What the mapping process writes stays its own.
    seen.data()[0] = 0xAB;
    QCOMPARE(seen.data()[0], uchar(0xAB));
}

// 4096 of the 8192 bytes would fit, so the first row fails for want of the seal alone; 8193 is one
// byte too many.
void LimitedProcessTest::unsealedOrShortMemoryIsRefused_data()
{
    QTest::addColumn<bool>("sealed");
    QTest::addColumn<qint64>("asked");
    QTest::newRow("not sealed") << false << qint64(4096);
    QTest::newRow("shorter than asked") << true << qint64(8193);
    QTest::newRow("nothing asked") << true << qint64(0);
}

void LimitedProcessTest::unsealedOrShortMemoryIsRefused()
{
    QFETCH(bool, sealed);
    QFETCH(qint64, asked);
    Platform::SharedMapping filled = Platform::SharedMapping::create(8192);
    QVERIFY(filled.isValid());
    if (sealed)
        QVERIFY(filled.seal());
    QString error;
    const Platform::SharedMapping seen = Platform::SharedMapping::mapSealed(
        Platform::UniqueDescriptor(fcntl(filled.descriptor(), F_DUPFD_CLOEXEC, 0)), asked, &error);
    QVERIFY(!seen.isValid());
    QVERIFY(!error.isEmpty());
}

void LimitedProcessTest::pictureOverTheMappingUnmapsWhenLastCopyGoes()
{
    Platform::SharedMapping filled = Platform::SharedMapping::create(64 * 4 * 10);
    QVERIFY(filled.isValid());
    std::memset(filled.data(), 0x40, size_t(filled.size()));
    QVERIFY(filled.seal());
    Platform::SharedMapping seen = Platform::SharedMapping::mapSealed(
        Platform::UniqueDescriptor(fcntl(filled.descriptor(), F_DUPFD_CLOEXEC, 0)), 2560);
    QVERIFY(seen.isValid());
    const uchar *pixels = seen.data();
    // The picture takes the mapping over, which leaves seen invalid, and keeps its address: no
    // pixel is copied.
    QImage picture = seen.intoImage(64, 10, 256, QImage::Format_RGB32);
    QVERIFY(!picture.isNull());
    QVERIFY(!seen.isValid());
    QCOMPARE(picture.constBits(), pixels);
    // This pixel starts at 9 * 256 + 63 * 4 = 2556, the last four of the 2560 bytes.
    QCOMPARE(picture.pixel(63, 9), qRgb(0x40, 0x40, 0x40));
    QImage copy = picture;
    // The two pictures share the pixels, so dropping one must leave the pages mapped.
    picture = QImage();
    QVERIFY(mapped(pixels));
    copy = QImage();
    QVERIFY(!mapped(pixels));
}

// A refused layout must leave the mapping with its owner, so that the last call can still use it:
// 16 * 256 = 4096 bytes fit exactly. That call comes last because success takes the mapping away.
void LimitedProcessTest::layoutPastTheMappingIsRefused()
{
    Platform::SharedMapping filled = Platform::SharedMapping::create(4096);
    QVERIFY(filled.isValid());
    QVERIFY(filled.intoImage(64, 17, 256, QImage::Format_RGB32).isNull()); // 4352 bytes
    QVERIFY(filled.intoImage(65, 16, 256, QImage::Format_RGB32).isNull()); // rows too short
    QVERIFY(filled.intoImage(64, 16, 256, QImage::Format(-1453673760)).isNull());
    QVERIFY(filled.isValid());
    QVERIFY(!filled.intoImage(64, 16, 256, QImage::Format_RGB32).isNull());
}

void LimitedProcessTest::childAnswersOverItsSockets()
{
    QString error;
    Platform::LimitedChild child = Platform::LimitedChild::start(QStringLiteral("/bin/cat"), {}, 0, &error);
    QVERIFY2(child.isValid(), qPrintable(error));
    QVERIFY(child.isRunning());
    const QByteArray sent = QByteArray(200000, 'x') + "end";
    QVERIFY(child.write(sent, 60000));
    QByteArray echoed;
    bool timedOut = false;
    // One read may bring only part of the answer, so echoed grows until it is complete. A further
    // read would wait out its minute, as cat stays alive while its input is open.
    while (echoed.size() < sent.size() && child.read(echoed, 60000, &timedOut)) {
    }
    QCOMPARE(echoed, sent);
    // Nothing more comes: the wait ends at its time.
    QVERIFY(!child.read(echoed, 50, &timedOut));
    QVERIFY(timedOut);
    // Without input cat ends, and the end of its output makes read return false just as a timeout
    // does. timedOut tells the two apart; it is still true from the wait before, so read has to
    // reset it.
    child.closeInput();
    QVERIFY(!child.read(echoed, 60000, &timedOut)); // its output ends with it
    QVERIFY(!timedOut);
    child.finish(60000);
    QVERIFY(!child.isValid());
}

// The shell waits in its read until a whole line arrives, so it reports the limit only after the
// parent's request. 768 MiB are 768 * 1024 = 786432 KiB.
void LimitedProcessTest::childRunsUnderItsAddressLimit()
{
    // The limit holds from the child's first request on.
    Platform::LimitedChild child = Platform::LimitedChild::start(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read request; ulimit -v")}, qint64(768) << 20,
        nullptr);
    QVERIFY(child.isValid());
    QVERIFY(child.write("go\n", 60000));
    QByteArray said;
    bool timedOut = false;
    while (child.read(said, 60000, &timedOut)) {
    }
    QCOMPARE(said.trimmed(), QByteArray("786432"));
}

void LimitedProcessTest::missingProgramIsNamed()
{
    QTemporaryDir folder;
    QString error;
    const Platform::LimitedChild child =
        Platform::LimitedChild::start(folder.filePath(QStringLiteral("missing")), {}, 0, &error);
    QVERIFY(!child.isValid());
    // This is how the system words a path that does not exist: start has to pass on the reason,
    // not just the failure.
    QVERIFY2(error.contains(QStringLiteral("No such file")), qPrintable(error));
}

void LimitedProcessTest::writingToAnEndedChildFails()
{
    Platform::LimitedChild child = Platform::LimitedChild::start(QStringLiteral("/bin/true"), {}, 0, nullptr);
    QVERIFY(child.isValid());
    QByteArray said;
    bool timedOut = false;
    QVERIFY(!child.read(said, 60000, &timedOut)); // it ended
    // No SIGPIPE: this process goes on and is told.
    bool wrote = true;
    // One refused write is enough. Up to ten are tried, 640 KiB in all, so the test does not
    // depend on the very first one failing.
    for (int i = 0; i < 10 && wrote; ++i)
        wrote = child.write(QByteArray(65536, 'x'), 60000);
    QVERIFY(!wrote);
}

INKVANE_TEST_MAIN(LimitedProcessTest)
#include "tst_limitedprocess.moc"
