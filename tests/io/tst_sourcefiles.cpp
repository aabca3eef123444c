#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "io/SourceFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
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

// A black picture as Qt's writer of the format writes it.
QByteArray blackPicture(const char *format)
{
    QImage picture(16, 8, QImage::Format_RGB32);
    picture.fill(Qt::black);
    return TestSupport::encodeImage(picture.convertToFormat(QImage::Format_Mono), format);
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
    void onlyPicturesAndPagesAreHanded_data();
    void onlyPicturesAndPagesAreHanded();
    void linksAreJudgedByTheFileTheyReach_data();
    void linksAreJudgedByTheFileTheyReach();
    void nothingBelowAHiddenFolderIsHanded();
    void inlinePagesLinkBesideTheirDocument();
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

QByteArray gzipped(const QByteArray &bytes)
{
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c")});
    gzip.waitForStarted(60000);
    gzip.write(bytes);
    gzip.closeWriteChannel();
    gzip.waitForFinished(60000);
    return gzip.readAllStandardOutput();
}

void TestSourceFiles::onlyPicturesAndPagesAreHanded_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("handed");
    const QByteArray tga = QByteArray("\0\0\2\0\0\0\0\0\0\0\0\0\x08\0\x08\0\x18\0", 18) + QByteArray(192, '\x40');
    const QByteArray page = "<?xml version='1.0'?>\n<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>";
    QTest::newRow("PNG") << "a.png" << QByteArray("\x89PNG\r\n\x1a\n....IHDR", 16) << true;
    QTest::newRow("PNG by any name") << "a.dat" << QByteArray("\x89PNG\r\n\x1a\n....IHDR", 16) << true;
    QTest::newRow("JPEG") << "a.jpg" << QByteArray("\xff\xd8\xff\xe0\0\x10JFIF") << true;
    QTest::newRow("GIF") << "a.gif" << QByteArray("GIF89a\x01\0\x01\0") << true;
    QTest::newRow("BMP") << "a.bmp" << QByteArray("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18) << true;
    QTest::newRow("words that begin as a BMP") << "a.bmp" << QByteArray("BMW and other cars\n") << false;
    QTest::newRow("TIFF, little-endian") << "a.tif" << QByteArray("II*\0\x08\0\0\0", 8) << true;
    QTest::newRow("TIFF, big-endian") << "a.tif" << QByteArray("MM\0*\0\0\0\x08", 8) << true;
    QTest::newRow("WebP") << "a.webp" << QByteArray("RIFF\x20\0\0\0WEBPVP8 ", 16) << true;
    QTest::newRow("ICO") << "a.ico" << QByteArray("\0\0\1\0\1\0\x10\x10", 8) << true;
    QTest::newRow("ICNS") << "a.icns" << QByteArray("icns\0\0\1\0", 8) << true;
    QTest::newRow("PNM") << "a.ppm" << QByteArray("P6\n4 4\n255\n") << true;
    QTest::newRow("XPM") << "a.xpm" << QByteArray("/* XPM */\nstatic char *a[] = {") << true;
    QTest::newRow("TGA") << "a.tga" << tga << true;
    QTest::newRow("TGA's header under another name") << "a.txt" << tga << false;
    QTest::newRow("TGA's name without its header") << "a.tga" << QByteArray("plain words") << false;
    const QByteArray wbmp = blackPicture("WBMP");
    QTest::newRow("WBMP as Qt writes it") << "a.wbmp" << wbmp << true;
    QTest::newRow("WBMP's name on text") << "a.wbmp" << QByteArray("Dear shop,\nthe invoice is attached.\n") << false;
    QTest::newRow("WBMP's header before more than its rows") << "a.wbmp" << wbmp + "secret" << false;
    QTest::newRow("WBMP's header before fewer than its rows") << "a.wbmp" << wbmp.chopped(1) << false;
    QTest::newRow("WBMP's header of another type") << "a.wbmp" << "\x01" + wbmp.mid(1) << false;
    QTest::newRow("WBMP's header, a fixed header with extensions")
        << "a.wbmp" << wbmp.left(1) + "\x80" + wbmp.mid(2) << false;
    QTest::newRow("WBMP's header under another name") << "a.bin" << wbmp << false;
    const QByteArray xbm = blackPicture("XBM");
    QTest::newRow("XBM as Qt writes it") << "a.xbm" << xbm << true;
    QTest::newRow("XBM after a comment") << "a.xbm" << "/* made by hand */\n  // and kept\r\n" + xbm << true;
    QTest::newRow("XBM of another writer") << "a.xbm"
                                           << QByteArray("#define mark_width 8\r\n#define mark_height 1\r\n"
                                                         "#define mark_x_hot 0\r\nstatic char mark_bits[] = {0xff};\r\n")
                                           << true;
    // What Qt's reader would find past the lines before them.
    QTest::newRow("XBM's defines after words") << "a.xbm" << "password: hunter2\n" + xbm << false;
    QTest::newRow("XBM's width alone") << "a.xbm" << QByteArray("#define a_width 8\nstatic char a_bits[] = {0};\n")
                                       << false;
    QTest::newRow("XBM's comment that never ends") << "a.xbm" << "/* secret\n" + xbm.left(40) << false;
    QTest::newRow("XBM's name on text") << "a.xbm" << QByteArray("Dear shop,\nthe invoice is attached.\n") << false;
    QTest::newRow("XBM's text under another name") << "notes.txt" << xbm << false;
    QTest::newRow("SVG page") << "a.svg" << page << true;
    QTest::newRow("SVGZ page") << "a.svgz" << gzipped(page) << true;
    QTest::newRow("SVG page after a comment, an instruction and a DOCTYPE")
        << "a.svg"
        << QByteArray("\xef\xbb\xbf<?xml version='1.0'?>\n<!-- Generator: a drawing program -->\n"
                      "<?xml-stylesheet href='a.css'?>\n<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' "
                      "'http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd' [\n<!ENTITY ns_a 'a>b]'>\n"
                      "<!-- ] > -->\n]>\n<svg:svg xmlns:svg='http://www.w3.org/2000/svg' width='4' height='4'/>")
        << true;
    // A page the browser saved ("Save page as"): its icons inline, within
    // the first bytes, an SVG reader's guess taken by its comment or its
    // declaration.
    const QByteArray html = "<!-- saved from url=(0022)http://example.com/ -->\n<html><head><title>Shop</title>"
                            "</head><body><svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'>"
                            "<rect width='4' height='4'/></svg><p>Your order</p></body></html>";
    QTest::newRow("HTML page with an icon inline") << "page.html" << html << false;
    QTest::newRow("HTML page with an icon inline, named as a page") << "page.svg" << html << false;
    QTest::newRow("XHTML page with an icon inline")
        << "page.xhtml"
        << QByteArray("<?xml version='1.0' encoding='UTF-8'?>\n<!DOCTYPE html>\n<html "
                      "xmlns='http://www.w3.org/1999/xhtml'><body><svg xmlns='http://www.w3.org/2000/svg'/>"
                      "</body></html>")
        << false;
    QTest::newRow("gzip of an HTML page with an icon inline") << "page.svgz" << gzipped(html) << false;
    QTest::newRow("text before the page's root") << "a.svg" << "<!-- a -->secret words <svg/>" + page << false;
    QTest::newRow("a root cut by the first bytes") << "a.svg" << "<!--" + QByteArray(4090, 'x') + "--><svg/>"
                                                   << false;
    QTest::newRow("gzip of no page") << "notes.gz" << gzipped("words and words") << false;
    QTest::newRow("XML of no page") << "a.xml" << QByteArray("<?xml version='1.0'?><settings/>") << false;
    QTest::newRow("a private key") << "id_ed25519"
                                    << QByteArray("-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n")
                                    << false;
    QTest::newRow("a text file") << "notes.txt" << QByteArray("Dear shop,\nthe invoice is attached.\n") << false;
    QTest::newRow("settings") << "Inkvane.conf" << QByteArray("[General]\nlastFolder=/home/someone\n") << false;
    QTest::newRow("an empty file") << "a.png" << QByteArray() << false;
}

// What an SVG page links is handed to the reader only where it is a
// picture or a page: any other file, a taken-over decoder could read back
// into the pixels it answers.
void TestSourceFiles::onlyPicturesAndPagesAreHanded()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, handed);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(name);
    QVERIFY(TestSupport::writeFile(path, bytes));
    const std::vector<SourceFiles::Opened> files = SourceFiles::of(pageLinking(path));
    QCOMPARE(files.size(), size_t(handed ? 1 : 0));
    QCOMPARE(SourceFiles::mayHandLinked(path), handed);
    // The file the source itself names is the user's choice: handed as it is.
    PictureDecoder::Source named;
    named.path = path;
    QCOMPARE(SourceFiles::of(named).size(), size_t(1));
}

void TestSourceFiles::linksAreJudgedByTheFileTheyReach_data()
{
    QTest::addColumn<QString>("name");   // the name the page links
    QTest::addColumn<QString>("target"); // in ~/Documents, what the name reaches
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("hardLink");
    QTest::addColumn<bool>("handed");
    // Words a decoder of XBM would read past to its defines.
    const QByteArray secret = "password: hunter2\n#define s_width 8\n#define s_height 1\n"
                              "static unsigned char s_bits[] = {0xff};\n";
    QTest::newRow("a link named as an XBM to a text file") << "tex.xbm" << "secret.txt" << secret << false << false;
    QTest::newRow("a hard link named as an XBM to a text file") << "tex.xbm" << "secret.txt" << secret << true
                                                                << false;
    QTest::newRow("a link named as a WBMP to a file that would be one")
        << "tex.wbmp" << "secret.dat" << blackPicture("WBMP") << false << false;
    QTest::newRow("a link named as a TGA to a file that would be one")
        << "tex.tga" << "secret.dat"
        << QByteArray("\0\0\2\0\0\0\0\0\0\0\0\0\x08\0\x08\0\x18\0", 18) + QByteArray(192, '\x40') << false
        << false;
    QTest::newRow("a link to an XBM") << "mark.xbm" << "mark.xbm" << blackPicture("XBM") << false << true;
    QTest::newRow("a hard link to an XBM") << "mark.xbm" << "mark.xbm" << blackPicture("XBM") << true << true;
    QTest::newRow("a link to a WBMP") << "mark.wbmp" << "mark.wbmp" << blackPicture("WBMP") << false << true;
    QTest::newRow("a hard link named as an XBM to an XBM") << "mark.xbm" << "mark.h" << blackPicture("XBM") << true
                                                           << true;
    QTest::newRow("a link named as a page to a page")
        << "page.svg" << "drawing.dat" << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>")
        << false << true;
}

// A page links a name; what is opened for it is the file the name
// reaches: a link's suffix is that of the file at its end, and a hard
// link, whose name is the file's own, is told by what it holds.
void TestSourceFiles::linksAreJudgedByTheFileTheyReach()
{
    QFETCH(QString, name);
    QFETCH(QString, target);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, hardLink);
    QFETCH(bool, handed);
    const QDir home = QDir::home();
    QVERIFY(home.mkpath(QStringLiteral("Documents")) && home.mkpath(QStringLiteral("Downloads")));
    const QString reached = home.filePath(QStringLiteral("Documents/") + target);
    const QString linked = home.filePath(QStringLiteral("Downloads/") + name);
    QFile::remove(reached);
    QFile::remove(linked);
    QVERIFY(TestSupport::writeFile(reached, bytes));
    if (hardLink)
        QCOMPARE(::link(QFile::encodeName(reached).constData(), QFile::encodeName(linked).constData()), 0);
    else
        QVERIFY(QFile::link(reached, linked));
    const std::vector<SourceFiles::Opened> files = SourceFiles::of(pageLinking(linked));
    QCOMPARE(files.size(), size_t(handed ? 1 : 0));
    QCOMPARE(SourceFiles::mayHandLinked(linked), handed);
    if (handed)
        QCOMPARE(readThrough(files.front().descriptor.get()), bytes.left(64));
}

// A key, a history, the program's settings: linked by absolute path or by
// climbing out of the page's folder, nothing below a hidden folder of the
// home folder is handed, a picture there neither; the picture beside the
// page is.
void TestSourceFiles::nothingBelowAHiddenFolderIsHanded()
{
    const QDir home = QDir::home();
    const QByteArray png = "\x89PNG\r\n\x1a\n picture bytes";
    QVERIFY(home.mkpath(QStringLiteral(".ssh")) && home.mkpath(QStringLiteral("Downloads"))
            && home.mkpath(QStringLiteral("Pictures/.thumbnails/large")));
    // Pictures all, so that only where they lie keeps them from the reader.
    QVERIFY(TestSupport::writeFile(home.filePath(QStringLiteral(".ssh/id_ed25519")), png));
    QVERIFY(TestSupport::writeFile(home.filePath(QStringLiteral(".bash_history")), png));
    QVERIFY(TestSupport::writeFile(home.filePath(QStringLiteral("Pictures/.thumbnails/large/a.png")), png));
    QVERIFY(TestSupport::writeFile(home.filePath(QStringLiteral("Downloads/beside.png")), png));
    QVERIFY(QFile::link(home.filePath(QStringLiteral(".ssh/id_ed25519")), home.filePath(QStringLiteral("Downloads/key.png"))));
    {
        QSettings settings;
        settings.setValue(QStringLiteral("test/lastFolder"), QDir::homePath());
    }
    const QString settings = QSettings().fileName();
    QVERIFY(QFileInfo(settings).isFile());
    QVERIFY(settings.startsWith(QDir::homePath() + QStringLiteral("/.")));
    const QStringList refused{home.filePath(QStringLiteral(".ssh/id_ed25519")),
                              QStringLiteral("../.ssh/id_ed25519"),
                              QStringLiteral("../.bash_history"),
                              home.filePath(QStringLiteral("Pictures/.thumbnails/large/a.png")),
                              QStringLiteral("../Pictures/.thumbnails/large/a.png"),
                              QStringLiteral("key.png"),
                              settings,
                              QStringLiteral("..") + settings.mid(QDir::homePath().size())};
    QByteArray document = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='8' "
                          "height='8'><image width='8' height='8' xlink:href='beside.png'/>";
    for (const QString &link : refused)
        document += "<image width='8' height='8' xlink:href='" + QFile::encodeName(link) + "'/>";
    document += "</svg>";
    const QString page = home.filePath(QStringLiteral("Downloads/drawing.svg"));
    QVERIFY(TestSupport::writeFile(page, document));
    PictureDecoder::Source source;
    source.path = page;
    const std::vector<SourceFiles::Opened> files = SourceFiles::of(source);
    QStringList handed;
    for (const SourceFiles::Opened &file : files)
        handed << file.file.absolutePath;
    QCOMPARE(handed, (QStringList{page, home.filePath(QStringLiteral("Downloads/beside.png"))}));
    for (const QString &link : refused) {
        const QString path = QDir::isAbsolutePath(link) ? link : home.filePath(QStringLiteral("Downloads/")) + link;
        QVERIFY2(!SourceFiles::mayHandLinked(path), qPrintable(link));
    }
}

// A page placed by a data link is read from its bytes; the files it links
// are those beside the document that placed it, asked for by the names as
// written, never the working folder's of the same name.
void TestSourceFiles::inlinePagesLinkBesideTheirDocument()
{
    QTemporaryDir folder;
    QTemporaryDir working;
    QVERIFY(folder.isValid() && working.isValid());
    QVERIFY(TestSupport::writeFile(folder.filePath(QStringLiteral("mark.png")), "\x89PNG\r\n\x1a\n beside"));
    QVERIFY(TestSupport::writeFile(working.filePath(QStringLiteral("mark.png")), "\x89PNG\r\n\x1a\n decoy"));
    const QByteArray placed = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><image width='8' "
                              "height='8' href='mark.png'/></svg>";
    const QByteArray drawing = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><image width='8' "
                               "height='8' href='data:image/svg+xml;base64,"
        + placed.toBase64() + "'/></svg>";
    QVERIFY(TestSupport::writeFile(folder.filePath(QStringLiteral("drawing.svg")), drawing));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(working.path()));
    PictureDecoder::Source byPath;
    byPath.path = folder.filePath(QStringLiteral("drawing.svg"));
    PictureDecoder::Source byBytes;
    byBytes.bytes = drawing;
    byBytes.format = "svg";
    byBytes.folder = folder.path();
    const std::vector<SourceFiles::Opened> fromPath = SourceFiles::of(byPath);
    const std::vector<SourceFiles::Opened> fromBytes = SourceFiles::of(byBytes);
    QDir::setCurrent(before);
    QCOMPARE(fromPath.size(), size_t(2));
    QCOMPARE(fromPath.back().file.name, QStringLiteral("mark.png"));
    QCOMPARE(fromPath.back().file.absolutePath, folder.filePath(QStringLiteral("mark.png")));
    QCOMPARE(readThrough(fromPath.back().descriptor.get()), QByteArray("\x89PNG\r\n\x1a\n beside"));
    QCOMPARE(fromBytes.size(), size_t(1));
    QCOMPARE(fromBytes.front().file.name, QStringLiteral("mark.png"));
    QCOMPARE(readThrough(fromBytes.front().descriptor.get()), QByteArray("\x89PNG\r\n\x1a\n beside"));
}

INKVANE_TEST_MAIN(TestSourceFiles)
#include "tst_sourcefiles.moc"
