#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "io/SourceFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An SVG document that links one file, read as bytes: as Qt's renderer
// draws a page it was handed.
PictureDecoder::Source pageLinking(const QString &link)
{
    PictureDecoder::Source source;
    source.format = "svg";
    source.bytes = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='8' "
                   "height='8'><image width='8' height='8' xlink:href='"
        + QFile::encodeName(link) + "'/></svg>";
    return source;
}

QByteArray readThrough(int descriptor)
{
    QByteArray bytes(64, '\0');
    const ssize_t got = pread(descriptor, bytes.data(), size_t(bytes.size()), 0);
    bytes.resize(int(std::max<ssize_t>(0, got)));
    return bytes;
}

} // namespace

// What the program opens for the picture reader on behalf of a picture: the
// files an SVG page links are opened here, with the program's rights and in
// the program's process, and handed to a reader that may have been taken
// over by the very page that names them.
class TestSourceFiles : public QObject
{
    Q_OBJECT

private slots:
    void onlyTheUsersPlainFilesAreHanded_data();
    void onlyTheUsersPlainFilesAreHanded();
    void pipesAreNeverOpened();
};

void TestSourceFiles::onlyTheUsersPlainFilesAreHanded_data()
{
    QTest::addColumn<QString>("link"); // %F: the test's folder, %P: this process, %N: a descriptor held below
    QTest::addColumn<QString>("held"); // what %N holds: "memory file", "deleted file", "folder" or none
    QTest::addColumn<bool>("handed");
    QTest::newRow("a picture") << "%F/picture.png" << "" << true;
    QTest::newRow("a link to a picture") << "%F/link to picture.png" << "" << true;
    QTest::newRow("a picture in a folder reached through /proc/self/fd") << "/proc/self/fd/%N/picture.png"
                                                                          << "folder" << true;
    QTest::newRow("the program's environment") << "/proc/self/environ" << "" << false;
    QTest::newRow("the program's memory") << "/proc/self/mem" << "" << false;
    QTest::newRow("the program's memory by its number") << "/proc/%P/mem" << "" << false;
    QTest::newRow("the program's maps") << "/proc/self/maps" << "" << false;
    QTest::newRow("a link to the program's environment") << "%F/environ.png" << "" << false;
    QTest::newRow("a file of the system's state") << "/sys/devices/system/cpu/online" << "" << false;
    QTest::newRow("a memory file of the program's") << "/proc/self/fd/%N" << "memory file" << false;
    QTest::newRow("a deleted file the program holds") << "/proc/self/fd/%N" << "deleted file" << false;
    QTest::newRow("a device") << "/dev/zero" << "" << false;
}

void TestSourceFiles::onlyTheUsersPlainFilesAreHanded()
{
    QFETCH(QString, link);
    QFETCH(QString, held);
    QFETCH(bool, handed);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray picture = "\x89PNG\r\n\x1a\n picture bytes";
    QVERIFY(TestSupport::writeFile(folder.filePath(QStringLiteral("picture.png")), picture));
    QVERIFY(QFile::link(folder.filePath(QStringLiteral("picture.png")), folder.filePath(QStringLiteral("link to picture.png"))));
    QVERIFY(QFile::link(QStringLiteral("/proc/self/environ"), folder.filePath(QStringLiteral("environ.png"))));
    int descriptor = -1;
    if (held == QLatin1String("memory file")) {
        descriptor = memfd_create("held", MFD_CLOEXEC);
        QVERIFY(descriptor >= 0);
        QCOMPARE(write(descriptor, picture.constData(), size_t(picture.size())), ssize_t(picture.size()));
    } else if (held == QLatin1String("deleted file")) {
        const QString gone = folder.filePath(QStringLiteral("gone.png"));
        QVERIFY(TestSupport::writeFile(gone, picture));
        descriptor = ::open(QFile::encodeName(gone).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(descriptor >= 0);
        QVERIFY(QFile::remove(gone));
    } else if (held == QLatin1String("folder")) {
        descriptor = ::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(descriptor >= 0);
    }
    link.replace(QLatin1String("%F"), folder.path())
        .replace(QLatin1String("%P"), QString::number(getpid()))
        .replace(QLatin1String("%N"), QString::number(descriptor));
    const std::vector<SourceFiles::Opened> files = SourceFiles::of(pageLinking(link));
    if (descriptor >= 0)
        ::close(descriptor);
    if (!handed) {
        QVERIFY2(files.empty(), qPrintable(files.empty() ? QString() : files.front().file.absolutePath));
        return;
    }
    QCOMPARE(files.size(), size_t(1));
    QCOMPARE(files.front().file.name, link);
    QCOMPARE(readThrough(files.front().descriptor.get()), picture);
}

// A pipe is looked at, never opened: opening its reading end would let
// the program that writes it go on (a device's open may do more).
void TestSourceFiles::pipesAreNeverOpened()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString pipe = folder.filePath(QStringLiteral("pipe.png"));
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(inotify_add_watch(watch, QFile::encodeName(pipe).constData(), IN_OPEN) >= 0);
    const std::vector<SourceFiles::Opened> files = SourceFiles::of(pageLinking(pipe));
    char events[4096];
    const ssize_t got = read(watch, events, sizeof events);
    const int error = errno;
    ::close(watch);
    QVERIFY(files.empty());
    QCOMPARE(got, ssize_t(-1));
    QCOMPARE(error, EAGAIN);
}

INKVANE_TEST_MAIN(TestSourceFiles)
#include "tst_sourcefiles.moc"
