/*
 * Checks unzipLibraryArchive, which unpacks the library files of a downloaded zip into one flat
 * folder. The unzip helper writes an archive from memory to download.zip in a fresh temporary
 * folder, extracts it to out/dest, and hands back the success flag, the error text and the list of
 * files. Archives come from Qt's zip writer, from ZipBytes where header fields or raw names must
 * be chosen freely, and from the real zip program. The field helpers then patch single header
 * values to make damaged ones. Tests on refusals look at the exact message and mostly also at what
 * was left on disk.
 */
#include "common/ChildPeak.h"
#include "common/FileSizeWatch.h"
#include "common/ReleaseArchive.h"
#include "common/SmallDisk.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"
#include "common/ZipBytes.h"

#include "io/LibraryArchive.h"

#include <QBuffer>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <private/qzipwriter_p.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::readFile;
using TestSupport::writeFile;

class TestLibraryArchive : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void extractsLibraryFiles();
    void emptyEntries();
    void entryNames_data();
    void entryNames();
    void namesWithControlBytesAreSkipped_data();
    void namesWithControlBytesAreSkipped();
    void laterEntryOverwritesEarlier();
    void noLibraryFiles();
    void refusals_data();
    void refusals();
    void budgetCrossedOnThirdEntry();
    void storedEntriesCannotRepeatData();
    void recordsOfOneEntryAreRefusedUnread();
    void claimsPastTheFreeSpaceAreRefusedUnwritten();
    void hugeEntryFailsCleanly();
    void hugeClaimNeedsNoMemoryOfItsSize();
    void trailingComment_data();
    void trailingComment();
    void existingNames_data();
    void existingNames();
    void archivedLinkBecomesFile();
    void realZipTool();
    void everyTruncation();
    void randomByteFlips();

private:
    // The three outputs of one extraction together, so a test can check the flag, the message and
    // the paths of the same call.
    struct Result
    {
        bool ok = false;
        QString error;
        QStringList files;
    };
    // The defaults match a designs library: 1 GiB of unpacked data and both suffixes. A null
    // archive means that no file is written at all, and withList false passes a null list.
    Result unzip(const QByteArray &archive, qint64 budget = kDesignsBudget,
                 const QStringList &extensions = {QStringLiteral("ivdl"), QStringLiteral("ivl")},
                 bool withList = true);
    QString destination() const { return m_dir->filePath(QStringLiteral("out/dest")); }
    QStringList destinationFiles() const;

    static constexpr qint64 kDesignsBudget = qint64(1) << 30;
    QScopedPointer<QTemporaryDir> m_dir;
};

namespace {

using Entries = QList<QPair<QString, QByteArray>>;

// Entries keep their order, so the index used with the central directory helpers is the index in
// this list. The writer adds the central directory only on close, so the buffer may not be read
// before that.
QByteArray zipOf(const Entries &entries, QZipWriter::CompressionPolicy policy = QZipWriter::AlwaysCompress)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QZipWriter writer(&buffer);
    writer.setCompressionPolicy(policy);
    for (const auto &entry : entries)
        writer.addFile(entry.first, entry.second);
    writer.close();
    return buffer.data();
}

// The same seed and size give the same bytes, so tests rebuild the expected content instead of
// keeping it. The current length is part of each line: seed 1 starts with "1 path M 0 0 L 0 7", 19
// bytes with the line feed, and the next line says 19. The repetitive text deflates well.
QByteArray design(int seed, int size = 600)
{
    QByteArray data;
    data.reserve(size);
    while (data.size() < size)
        data += QByteArray::number(seed) + " path M 0 0 L " + QByteArray::number(data.size()) + " 7\n";
    data.truncate(size);
    return data;
}

quint16 u16(const QByteArray &data, qint64 at)
{
    // Zip fields are little-endian: the bytes 0x50 0x4B give 0x4B50. The cast to uchar stops a
    // byte above 0x7F from being sign-extended and spoiling the high half.
    return quint16(uchar(data[int(at)]) | uchar(data[int(at + 1)]) << 8);
}

quint32 u32(const QByteArray &data, qint64 at)
{
    return quint32(u16(data, at)) | quint32(u16(data, at + 2)) << 16;
}

void setU16(QByteArray &data, qint64 at, quint16 value)
{
    data[int(at)] = char(value & 0xff);
    data[int(at + 1)] = char(value >> 8);
}

void setU32(QByteArray &data, qint64 at, quint32 value)
{
    // The low half goes first, matching the order in which u32 reads it.
    setU16(data, at, quint16(value & 0xffff));
    setU16(data, at + 2, quint16(value >> 16));
}

// The archives written here carry no comment.
qint64 endRecord(const QByteArray &zip)
{
    // The end record has 22 fixed bytes, followed only by the comment, so without a comment it
    // starts 22 bytes before the end.
    return zip.size() - 22;
}

// Finds an entry by walking the central directory from its start, which the end record holds at
// offset 16. Each entry is 46 fixed bytes plus its name, extra field and comment, whose lengths
// stand at 28, 30 and 32. The index must exist and the earlier entries must be undamaged, since
// nothing is checked on the way.
qint64 centralEntry(const QByteArray &zip, int index)
{
    qint64 at = u32(zip, endRecord(zip) + 16);
    for (int i = 0; i < index; ++i)
        at += 46 + u16(zip, at + 28) + u16(zip, at + 30) + u16(zip, at + 32);
    return at;
}

QString centralName(const QByteArray &zip, int index)
{
    const qint64 at = centralEntry(zip, index);
    return QString::fromUtf8(zip.mid(int(at + 46), u16(zip, at + 28)));
}

// Field offsets inside a central directory entry.
enum CentralField { Flags = 8, Method = 10, Crc = 16, CompressedSize = 20, UncompressedSize = 24,
                    NameLength = 28, LocalOffset = 42 };

// The archive is taken by value, so the patch lands in a copy and one good archive can feed many
// damaged rows.
QByteArray withCentral16(QByteArray zip, int index, CentralField field, quint16 value)
{
    setU16(zip, centralEntry(zip, index) + field, value);
    return zip;
}

QByteArray withCentral32(QByteArray zip, int index, CentralField field, quint32 value)
{
    setU32(zip, centralEntry(zip, index) + field, value);
    return zip;
}

// Patches the end record: offset 0 is the signature, 10 the entry count, 12 the directory size and
// 16 the directory offset. A width of 2 writes 16 bits; other widths write 32.
QByteArray withEnd(QByteArray zip, int field, quint32 value, int width)
{
    if (width == 2)
        setU16(zip, endRecord(zip) + field, quint16(value));
    else
        setU32(zip, endRecord(zip) + field, value);
    return zip;
}

const QString kDamaged = QStringLiteral("The zip archive is damaged.");
const QString kNotZip = QStringLiteral("The downloaded file is not a zip archive.");
const QString kZip64 = QStringLiteral("This zip uses ZIP64, which is not supported.");
const QString kNoLibraryFiles = QStringLiteral("The archive holds no library files.");
const QString kTooLarge = QStringLiteral("The library is larger than the size allowed.");
const QString kCouldNotRead = QStringLiteral("The zip archive could not be read.");

// Everything under root but the destination's tree and the archive.
QStringList listTree(const QString &root, const QString &destination)
{
    QStringList paths;
    // Hidden and System are needed to see dot files, pipes and dangling links, which a plain
    // listing leaves out.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.startsWith(destination) && !path.endsWith(QLatin1String("/download.zip")))
            paths << path;
    }
    paths.sort();
    return paths;
}

} // namespace

void TestLibraryArchive::init()
{
    // A new folder per test keeps files of one case from passing for the output of another.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void TestLibraryArchive::cleanup()
{
    m_dir.reset();
}

TestLibraryArchive::Result TestLibraryArchive::unzip(const QByteArray &archive, qint64 budget,
                                                     const QStringList &extensions, bool withList)
{
    const QString path = m_dir->filePath(QStringLiteral("download.zip"));
    // A test may call this more than once, and an archive left from the previous call would stand
    // in for one that should be missing.
    QFile::remove(path);
    // Null and empty differ here: null leaves the file missing, while an empty array writes a file
    // of zero bytes. The failure is fatal because QVERIFY cannot be used in a function that
    // returns a value.
    if (!archive.isNull() && !writeFile(path, archive))
        qFatal("could not write the test archive");
    Result result;
    result.ok = unzipLibraryArchive(path, destination(), extensions, budget,
                                    withList ? &result.files : nullptr, &result.error);
    return result;
}

QStringList TestLibraryArchive::destinationFiles() const
{
    // A folder that does not exist lists as empty, so the checks for nothing written hold whether
    // or not the extraction got as far as creating it.
    return QDir(destination()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                         QDir::Name);
}

void TestLibraryArchive::extractsLibraryFiles()
{
    const QByteArray deflated = design(1, 5000);
    const QByteArray stored = design(2, 300);
    QByteArray zip = zipOf({{QStringLiteral("designs/Star.ivl"), deflated},
                            {QStringLiteral("designs/mobile.ivml"), design(3)},
                            {QStringLiteral("Heart.IVDL"), stored}});
    // The second file is left stored, as tools do with small files.
    const QByteArray storedZip = zipOf({{QStringLiteral("Heart.IVDL"), stored}}, QZipWriter::NeverCompress);
    // Confirms the fixtures: method 8 is deflate and 0 is stored. Without this, a writer that
    // chose otherwise would leave one of the two read paths untested.
    QCOMPARE(u16(zip, centralEntry(zip, 0) + Method), quint16(8));
    QCOMPARE(u16(storedZip, centralEntry(storedZip, 0) + Method), quint16(0));

    Result result = unzip(zip);
    QVERIFY2(result.ok, qPrintable(result.error));
    const QDir dest(destination());
    // The result list follows the order in the archive, while the folder listing on the next check
    // is sorted by name. The .ivml file passes neither suffix and is absent from both.
    QCOMPARE(result.files, (QStringList{dest.absoluteFilePath(QStringLiteral("Star.ivl")),
                                        dest.absoluteFilePath(QStringLiteral("Heart.IVDL"))}));
    QCOMPARE(destinationFiles(), (QStringList{QStringLiteral("Heart.IVDL"), QStringLiteral("Star.ivl")}));
    QCOMPARE(readFile(result.files[0]), deflated);
    QCOMPARE(readFile(result.files[1]), stored);

    // The destination still holds the files of the first run, so Heart.IVDL is replaced by the
    // stored copy.
    result = unzip(storedZip);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(readFile(dest.filePath(QStringLiteral("Heart.IVDL"))), stored);

    // The mobile collection takes only its own extension.
    result = unzip(zip, qint64(2) << 30, {QStringLiteral("ivml")});
    QVERIFY2(result.ok, qPrintable(result.error));
    // Only the result list is checked, since the folder also keeps the files of the earlier runs.
    QCOMPARE(result.files, QStringList{dest.absoluteFilePath(QStringLiteral("mobile.ivml"))});
    QCOMPARE(readFile(result.files[0]), design(3));
}

void TestLibraryArchive::emptyEntries()
{
    for (const auto policy : {QZipWriter::AlwaysCompress, QZipWriter::NeverCompress}) {
        // An entry without bytes is still a library file: it must appear in the list and on disk
        // with size 0, deflated or stored.
        const Result result = unzip(zipOf({{QStringLiteral("empty.ivl"), QByteArray("")}}, policy));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.files.size(), 1);
        QVERIFY(QFileInfo(result.files[0]).isFile());
        QCOMPARE(QFileInfo(result.files[0]).size(), 0);
    }
}

void TestLibraryArchive::entryNames_data()
{
    QTest::addColumn<QString>("entryName");
    QTest::addColumn<QString>("writtenAs"); // empty: skipped

    // Only the last part of a name counts, with both slash and backslash as separators. The
    // folders before it are dropped, so climbing or absolute paths end up as plain names in the
    // destination.
    QTest::newRow("climbs out") << "../../x.ivl" << "x.ivl";
    QTest::newRow("absolute") << "/abs/y.ivl" << "y.ivl";
    QTest::newRow("backslashes") << "sub\\..\\z.ivl" << "z.ivl";
    QTest::newRow("dot-dot inside") << "sub/dir/../w.ivl" << "w.ivl";
    QTest::newRow("suffix in any case") << "Big.IVL" << "Big.IVL";
    QTest::newRow("unicode") << QString::fromUtf8("f\xc3\xbcr/St\xc3\xa9rn.ivdl") << QString::fromUtf8("St\xc3\xa9rn.ivdl");
    // The last part starts with a dot, so it is skipped even though its suffix is right.
    QTest::newRow("hidden") << ".hidden.ivl" << "";
    QTest::newRow("hidden in folder") << "sub/.x.ivl" << "";
    QTest::newRow("dot-dot") << ".." << "";
    QTest::newRow("folder") << "a/" << "";
    QTest::newRow("folder by backslash") << "a\\" << "";
    QTest::newRow("other suffix") << "notes.txt" << "";
    // The suffix must follow a dot in the file's own name: a bare "ivl" has none, and in the next
    // row it belongs to the folder.
    QTest::newRow("no suffix") << "ivl" << "";
    QTest::newRow("suffix of a folder") << "x.ivl/readme" << "";
}

void TestLibraryArchive::entryNames()
{
    QFETCH(QString, entryName);
    QFETCH(QString, writtenAs);

    const QByteArray zip = zipOf({{entryName, design(7)}});
    // Makes sure the writer stored the name unaltered; a tidied name would make the test pass for
    // nothing.
    QCOMPARE(centralName(zip, 0), entryName);
    const QString parent = m_dir->filePath(QStringLiteral("out"));
    // The parent is created before the snapshot, or its own appearance would count as a change
    // outside the destination.
    QVERIFY(QDir().mkpath(parent));
    const QStringList before = listTree(m_dir->path(), destination());

    const Result result = unzip(zip);
    if (writtenAs.isEmpty()) {
        // The only entry was skipped, so the archive counts as one without library files and the
        // call fails.
        QVERIFY(!result.ok);
        QCOMPARE(result.error, kNoLibraryFiles);
        QCOMPARE(destinationFiles(), QStringList());
    } else {
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.files, QStringList{QDir(destination()).absoluteFilePath(writtenAs)});
        QCOMPARE(destinationFiles(), QStringList{writtenAs});
        QCOMPARE(readFile(result.files[0]), design(7));
    }
    // Catches a file written anywhere else under the temporary folder, such as one that followed
    // "../..".
    QCOMPARE(listTree(m_dir->path(), destination()), before);
}

void TestLibraryArchive::namesWithControlBytesAreSkipped_data()
{
    // Raw bytes are used, with an explicit length where a NUL is inside: "run.sh", the NUL and
    // ".ivl" make 11.
    QTest::addColumn<QByteArray>("entryName");
    // The suffix after the NUL passes the filter; the system would cut the
    // name at the NUL and write "run.sh".
    QTest::newRow("NUL before a library suffix") << QByteArray("run.sh\0.ivl", 11);
    QTest::newRow("NUL before another suffix") << QByteArray("run.sh\0.svg", 11);
    QTest::newRow("NUL in a folder") << QByteArray("sub\0dir/x.ivl", 13);
    QTest::newRow("line feed") << QByteArray("two\nlines.ivl");
    // Bytes 1 and 31 are the two ends of the control range that can stand in a name next to NUL;
    // 32 is the space.
    QTest::newRow("byte 1") << QByteArray("\x01.ivl");
    QTest::newRow("byte 31") << QByteArray("x\x1f.ivl");
}

void TestLibraryArchive::namesWithControlBytesAreSkipped()
{
    QFETCH(QByteArray, entryName);
    // The bad name comes first and a good entry follows: the skip must not end the extraction or
    // make the archive a failure.
    ZipBytes::Entry hostile;
    hostile.name = entryName;
    hostile.content = "#!/bin/sh\necho owned\n";
    ZipBytes::Entry good;
    good.name = "designs/good.ivl";
    good.content = design(3);
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("out"))));
    const QStringList before = listTree(m_dir->path(), destination());

    const Result result = unzip(ZipBytes::archive({hostile, good}));
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.files, QStringList{QDir(destination()).absoluteFilePath(QStringLiteral("good.ivl"))});
    QCOMPARE(destinationFiles(), QStringList{QStringLiteral("good.ivl")});
    QCOMPARE(readFile(result.files.at(0)), design(3));
    QCOMPARE(listTree(m_dir->path(), destination()), before);
}

void TestLibraryArchive::laterEntryOverwritesEarlier()
{
    // Folders are dropped, so both entries become x.ivl. The list names the path once per entry,
    // and the later content wins; being shorter, 100 bytes after 900, it also shows that no tail
    // of the first file remains.
    const Result result = unzip(zipOf({{QStringLiteral("one/x.ivl"), design(1, 900)},
                                       {QStringLiteral("two/x.ivl"), design(2, 100)}}));
    QVERIFY2(result.ok, qPrintable(result.error));
    const QString path = QDir(destination()).absoluteFilePath(QStringLiteral("x.ivl"));
    QCOMPARE(result.files, (QStringList{path, path}));
    QCOMPARE(readFile(path), design(2, 100));
}

void TestLibraryArchive::noLibraryFiles()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope destroys the writer, which closes the archive and adds the central
        // directory before the buffer is read.
        QZipWriter writer(&buffer);
        writer.addDirectory(QStringLiteral("designs"));
        writer.addFile(QStringLiteral("designs/readme.txt"), "hello");
    }
    const QByteArray zip = buffer.data();
    QCOMPARE(centralName(zip, 0), QStringLiteral("designs/"));

    Result result = unzip(zip);
    QVERIFY(!result.ok);
    QCOMPARE(result.error, kNoLibraryFiles);
    // Without a list to fill, finding no library file is not an error: the call succeeds and
    // leaves an empty destination folder.
    result = unzip(zip, kDesignsBudget, {QStringLiteral("ivl")}, false);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(QFileInfo(destination()).isDir());
    QCOMPARE(destinationFiles(), QStringList());

    // An archive without entries at all.
    result = unzip(zipOf({}));
    QCOMPARE(result.error, kNoLibraryFiles);
}

void TestLibraryArchive::refusals_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("message");

    // Both entries hold 600 bytes. Index 0 is one.ivl and index 1 is two.ivl, which the expected
    // messages name without their folder.
    const Entries entries = {{QStringLiteral("designs/one.ivl"), design(1)},
                             {QStringLiteral("designs/two.ivl"), design(2)}};
    const QByteArray deflated = zipOf(entries);
    const QByteArray stored = zipOf(entries, QZipWriter::NeverCompress);
    const quint32 size = quint32(design(1).size());

    // A null array stands for a file that is not there; the next row's empty array is a file of
    // zero bytes.
    QTest::newRow("missing file") << QByteArray() << "The downloaded file could not be opened.";
    QTest::newRow("empty file") << QByteArray("") << kNotZip;
    // One byte less than the 22 an end record needs, so there is no place to search.
    QTest::newRow("shorter than an end record") << QByteArray(21, '\0') << kNotZip;
    QTest::newRow("no end record") << deflated.left(int(endRecord(deflated))) << kNotZip;
    // The real signature ends in 0x50; one changed bit is enough for the record not to be found.
    QTest::newRow("end signature broken") << withEnd(deflated, 0, 0x06054b51, 4) << kNotZip;

    // In the zip format a field filled with ones says that the real value is in a ZIP64 record.
    // Such values must be reported as unsupported and not taken as sizes, in the end record and in
    // the entries alike.
    QTest::newRow("entry count 0xFFFF") << withEnd(deflated, 10, 0xFFFF, 2) << kZip64;
    QTest::newRow("directory size 0xFFFFFFFF") << withEnd(deflated, 12, 0xFFFFFFFF, 4) << kZip64;
    QTest::newRow("directory offset 0xFFFFFFFF") << withEnd(deflated, 16, 0xFFFFFFFF, 4) << kZip64;
    QTest::newRow("compressed size 0xFFFFFFFF")
        << withCentral32(deflated, 1, CompressedSize, 0xFFFFFFFF) << kZip64;
    QTest::newRow("uncompressed size 0xFFFFFFFF")
        << withCentral32(deflated, 0, UncompressedSize, 0xFFFFFFFF) << kZip64;

    // Claims a directory of 65,536 bytes in an archive far smaller than that.
    QTest::newRow("directory runs past the end") << withEnd(deflated, 12, 0x10000, 4) << kDamaged;
    QTest::newRow("directory offset past the end") << withEnd(deflated, 16, quint32(deflated.size()), 4)
                                                   << kDamaged;
    // Offset 0 of an entry is its signature, which has no name in the enum, hence the cast.
    QTest::newRow("first entry signature") << withCentral32(deflated, 0, CentralField(0), 0x02014b51)
                                           << kDamaged;
    // The count says three while the directory holds two, so the reader would run on into the end
    // record.
    QTest::newRow("more entries than the directory holds") << withEnd(deflated, 10, 3, 2) << kDamaged;
    QTest::newRow("name runs past the end") << withCentral16(deflated, 1, NameLength, 0xFFFF) << kDamaged;
    // Points the second entry at the central directory, where the signature found is not that of a
    // local header.
    QTest::newRow("local header offset wrong")
        << withCentral32(deflated, 1, LocalOffset, u32(deflated, endRecord(deflated) + 16)) << kDamaged;
    // Ten bytes are left there, fewer than the 30 fixed bytes of a local header.
    QTest::newRow("local header past the end")
        << withCentral32(deflated, 0, LocalOffset, quint32(deflated.size() - 10)) << kDamaged;
    QTest::newRow("data runs past the end") << withCentral32(deflated, 0, CompressedSize, 0x100000) << kDamaged;

    // Bit 0 of the flags marks an encrypted entry. The archive itself is sound, so the message
    // names the file.
    QTest::newRow("encrypted") << withCentral16(deflated, 1, Flags, 1) << "two.ivl is encrypted.";
    QTest::newRow("method 12") << withCentral16(deflated, 0, Method, 12)
                               << "one.ivl uses a compression this reader does not support.";
    // Declares 601 bytes for 600; the next deflated row declares 599. Both directions must fail,
    // since a stream that ends early and one that runs on are noticed at different points.
    QTest::newRow("deflated, declaring more than it holds")
        << withCentral32(deflated, 0, UncompressedSize, size + 1) << "one.ivl is damaged inside the archive.";
    QTest::newRow("deflated, declaring less than it holds")
        << withCentral32(deflated, 0, UncompressedSize, size - 1) << "one.ivl is damaged inside the archive.";
    // Flipping one bit of the true checksum is sure to give a wrong one. The stored row flips the
    // top bit instead, so the full 32 bits have to be compared.
    QTest::newRow("deflated, wrong CRC")
        << withCentral32(deflated, 1, Crc, u32(deflated, centralEntry(deflated, 1) + Crc) ^ 1)
        << "two.ivl is damaged inside the archive.";
    QTest::newRow("stored, wrong CRC")
        << withCentral32(stored, 0, Crc, u32(stored, centralEntry(stored, 0) + Crc) ^ 0x80000000)
        << "one.ivl is damaged inside the archive.";
    // Stored data has one length, so the compressed and uncompressed sizes must agree.
    QTest::newRow("stored, sizes differ")
        << withCentral32(stored, 0, UncompressedSize, size - 1) << "one.ivl is damaged inside the archive.";

    // The local header must say what the central directory says.
    ZipBytes::Entry local;
    local.name = "designs/one.ivl";
    local.content = design(1);
    local.localName = QByteArray("designs/one.sh");
    QTest::newRow("local name differs") << ZipBytes::archive({local}) << "one.ivl is damaged inside the archive.";
    local = ZipBytes::Entry();
    local.name = "designs/one.ivl";
    // The directory calls the bytes stored while the local header calls them deflated. Each
    // reading is plausible alone; the contradiction is what must be refused.
    local.method = 0;
    local.content = ZipBytes::deflateRaw(design(1));
    local.localMethod = 8;
    QTest::newRow("central stored, local deflated")
        << ZipBytes::archive({local}) << "one.ivl is damaged inside the archive.";
}

void TestLibraryArchive::refusals()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, message);

    const QString unchanged = QStringLiteral("unchanged");
    // Filled beforehand to show that a failed call leaves the caller's list as it was.
    QStringList files{unchanged};
    QString error;
    const QString path = m_dir->filePath(QStringLiteral("download.zip"));
    if (!archive.isNull())
        QVERIFY(writeFile(path, archive));
    QVERIFY(!unzipLibraryArchive(path, destination(), {QStringLiteral("ivl")}, kDesignsBudget, &files, &error));
    QCOMPARE(error, message);
    QCOMPARE(files.first(), unchanged);
    // Without a result list or an error string it fails just the same.
    QVERIFY(!unzipLibraryArchive(path, destination(), {QStringLiteral("ivl")}, kDesignsBudget, nullptr, nullptr));
}

void TestLibraryArchive::budgetCrossedOnThirdEntry()
{
    // The three library entries of 100 bytes add up to 300. The text file's 5,000 bytes are not
    // extracted and must not count, or the second call would fail too.
    const QByteArray zip = zipOf({{QStringLiteral("a.ivl"), design(1, 100)},
                                  {QStringLiteral("skipped.txt"), design(9, 5000)},
                                  {QStringLiteral("b.ivl"), design(2, 100)},
                                  {QStringLiteral("c.ivl"), design(3, 100)}});
    // The claims are added up before the first byte: nothing is written.
    Result result = unzip(zip, 299);
    QVERIFY(!result.ok);
    QCOMPARE(result.error, kTooLarge);
    QCOMPARE(destinationFiles(), QStringList());
    QCOMPARE(result.files.size(), 0);

    // A total equal to the budget is allowed.
    result = unzip(zip, 300);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.files.size(), 3);
}

void TestLibraryArchive::storedEntriesCannotRepeatData()
{
    // Entries that declare nothing but point at the same large data would
    // each write it out while the budget counts nothing.
    const QByteArray big = design(4, 20000);
    QByteArray zip = zipOf({{QStringLiteral("a.ivl"), big}, {QStringLiteral("b.ivl"), big},
                            {QStringLiteral("c.ivl"), big}},
                           QZipWriter::NeverCompress);
    const quint32 first = u32(zip, centralEntry(zip, 0) + LocalOffset);
    // Each record now declares no output, with 0 as the matching checksum of empty data, yet keeps
    // its compressed size of 20,000 and points at the first entry. The declared total of 0 passes
    // the budget of 1,000, so the refusal has to come from the shared offset.
    for (int i = 0; i < 3; ++i) {
        setU32(zip, centralEntry(zip, i) + UncompressedSize, 0);
        setU32(zip, centralEntry(zip, i) + Crc, 0);
        setU32(zip, centralEntry(zip, i) + LocalOffset, first);
    }
    // Records that name one local entry make the archive itself damaged.
    const Result result = unzip(zip, 1000);
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("The zip archive is damaged."));
    QCOMPARE(destinationFiles(), QStringList());
}

// 60,000 records of one deflated entry of 64 MiB, in about 3 MB: refused
// before any of the 3.75 TiB they claim is inflated, let alone written.
void TestLibraryArchive::recordsOfOneEntryAreRefusedUnread()
{
    // The figure is 64 MiB, the inflated size of the one big entry.
    INKVANE_MEASURE_PEAK_IN_CHILD(qint64(64) << 20);
    QList<ZipBytes::Entry> entries = ReleaseArchive::byRule({{QStringLiteral("a.ivl"), design(1, 100)}});
    entries.append(ReleaseArchive::zerosEntry(QStringLiteral("big.ivl"), qint64(64) << 20));
    const QByteArray zip =
        ReleaseArchive::withRecordsRepeated(ZipBytes::archive(entries), QStringLiteral("big.ivl"), 60000);
    // Started before the extraction so that a file written and removed again would still be
    // noticed; a look at the folder afterwards would miss it.
    const FileSizeWatch hostile(QDir(destination()).filePath(QStringLiteral("big.ivl")));
    // Processor time is measured instead of elapsed time, so a busy machine does not fail the
    // limit of 1,000 ms. Inflating even part of the claims would show up here.
    const qint64 processorBefore = ChildPeak::processorTimeMs();
    const Result result = unzip(zip);
    const qint64 processorTime = ChildPeak::processorTimeMs() - processorBefore;
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("The zip archive is damaged."));
    QVERIFY2(processorTime < 1000, qPrintable(QString::number(processorTime)));
    QCOMPARE(hostile.largest(), qint64(-1));
    QCOMPARE(destinationFiles(), QStringList());
}

// Within the budget, but more than the folder's disk holds beside the
// margin every unpacking keeps: refused before the first byte, so that no
// disk is filled with a library that cannot be installed.
void TestLibraryArchive::claimsPastTheFreeSpaceAreRefusedUnwritten()
{
    QVERIFY2(!QStandardPaths::findExecutable("mount").isEmpty(), "mount is missing: run scripts/install-deps.sh");
    // Mounted over the parent of the destination, so the extraction sees a disk of 64 MiB while
    // the downloaded archive stays outside it.
    const SmallDisk disk(m_dir->filePath(QStringLiteral("out")), QStringLiteral("64m"));
    if (!disk.isMounted())
        QSKIP(qPrintable("no small tmpfs could be mounted (" + disk.refusal() + ")"));
    QList<ZipBytes::Entry> entries = ReleaseArchive::byRule({{QStringLiteral("a.ivl"), design(1, 100)}});
    // 20 MiB would fit the empty 64 MiB disk by itself, so it is the margin to be kept free that
    // makes this fail.
    entries.append(ReleaseArchive::zerosEntry(QStringLiteral("big.ivl"), qint64(20) << 20));
    const FileSizeWatch first(QDir(destination()).filePath(QStringLiteral("a.ivl")));
    const Result result = unzip(ZipBytes::archive(entries));
    QVERIFY(!result.ok);
    // The message names the entry that does not fit, although a.ivl comes first and would have
    // fitted. The watch shows that a.ivl was never begun.
    QCOMPARE(result.error, QStringLiteral("big.ivl could not be written."));
    QCOMPARE(first.largest(), qint64(-1));
    QCOMPARE(destinationFiles(), QStringList());
}

void TestLibraryArchive::hugeEntryFailsCleanly()
{
    // Nearly 4 GiB declared for a few bytes of data: the budget lets it pass,
    // and whether or not the buffer can be had, the answer is a message.
    const QByteArray zip = withCentral32(zipOf({{QStringLiteral("huge.ivl"), design(5)}}), 0,
                                         UncompressedSize, 0xFFFFFFFE);
    // The claim is 0xFFFFFFFE, the largest that is not the ZIP64 mark, and the budget of 8 GiB
    // lies above it, so the size checks do not stop it early.
    const Result result = unzip(zip, qint64(8) << 30);
    QVERIFY(!result.ok);
    QVERIFY(result.error == kCouldNotRead
            || result.error == QStringLiteral("huge.ivl is damaged inside the archive."));
    QCOMPARE(destinationFiles(), QStringList());
}

// An entry is inflated in pieces, never into a buffer of its claim: with
// far less address space left than it claims, it is still read to its end
// and found damaged.
void TestLibraryArchive::hugeClaimNeedsNoMemoryOfItsSize()
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reserves a huge range of addresses for its shadow memory, which a limit on
    // address space would break.
    QSKIP("AddressSanitizer needs more address space than this test leaves");
#else
    const QByteArray zip = withCentral32(zipOf({{QStringLiteral("huge.ivl"), design(5)}}), 0,
                                         UncompressedSize, 0xFFFFFFFE);
    const QString path = m_dir->filePath(QStringLiteral("download.zip"));
    QVERIFY(writeFile(path, zip));

    // Leave about 1 GiB of address space beyond what the process holds now,
    // a quarter of the claim.
    QFile status(QStringLiteral("/proc/self/status"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    qint64 usedKb = 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The line reads like "VmSize:  123456 kB": the seven characters of the label are cut off
        // and the first word left is the number.
        if (line.startsWith("VmSize:"))
            usedKb = line.mid(7).trimmed().split(' ').first().toLongLong();
    }
    QVERIFY(usedKb > 0);
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_AS, &saved), 0);
    rlimit lowered = saved;
    // Only the soft limit is lowered, in bytes; the hard limit stays, so the process can raise it
    // back afterwards.
    lowered.rlim_cur = rlim_t(usedKb * 1024 + (qint64(1) << 30));
    QCOMPARE(setrlimit(RLIMIT_AS, &lowered), 0);
    QString error;
    QStringList files;
    const bool ok = unzipLibraryArchive(path, destination(), {QStringLiteral("ivl")}, qint64(8) << 30,
                                        &files, &error);
    // Restored before the checks: a failing QVERIFY or QCOMPARE returns at once and would leave
    // the limit on for the tests that follow.
    setrlimit(RLIMIT_AS, &saved);
    QVERIFY(!ok);
    QCOMPARE(error, QStringLiteral("huge.ivl is damaged inside the archive."));
    QCOMPARE(destinationFiles(), QStringList());
#endif
}

void TestLibraryArchive::trailingComment_data()
{
    QTest::addColumn<int>("commentSize");
    QTest::addColumn<bool>("found");

    // The end record is searched backwards over at most 22 + 65,535 bytes. With 65,535 bytes after
    // it the record still lies at the edge of that reach; one more byte puts it outside and the
    // file no longer counts as a zip.
    QTest::newRow("none") << 0 << true;
    QTest::newRow("largest comment") << 65535 << true;
    QTest::newRow("one byte further") << 65536 << false;
}

void TestLibraryArchive::trailingComment()
{
    QFETCH(int, commentSize);
    QFETCH(bool, found);

    QByteArray zip = zipOf({{QStringLiteral("a.ivl"), design(1)}});
    // The comment length field can say at most 65,535; bytes beyond it are
    // junk after the comment, which puts the record further from the end.
    setU16(zip, endRecord(zip) + 20, quint16(qMin(commentSize, 65535)));
    zip += QByteArray(commentSize, 'c');
    const Result result = unzip(zip);
    QCOMPARE(result.ok, found);
    if (!found)
        QCOMPARE(result.error, kNotZip);
}

void TestLibraryArchive::existingNames_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("written");

    // A regular file in the way is replaced. A link, folder or pipe under that name is not,
    // because writing would go to something other than a file of the library.
    QTest::newRow("regular file") << "file" << true;
    // The name is written but the outside file keeps its bytes, so the entry has to be put in
    // place as a new file and not written into the existing one.
    QTest::newRow("hard link to an outside file") << "hardlink" << true;
    QTest::newRow("symbolic link to an outside file") << "symlink" << false;
    QTest::newRow("dangling symbolic link") << "dangling" << false;
    QTest::newRow("folder") << "folder" << false;
    // Opening a pipe for writing waits until someone reads, so it must be refused before that or
    // the extraction would hang.
    QTest::newRow("named pipe") << "fifo" << false;
}

void TestLibraryArchive::existingNames()
{
    QFETCH(QString, kind);
    QFETCH(bool, written);

    const QString outside = m_dir->filePath(QStringLiteral("outside.ivl"));
    const QByteArray outsideBytes("precious, not to be touched");
    QVERIFY(writeFile(outside, outsideBytes));
    QVERIFY(QDir().mkpath(destination()));
    const QString target = QDir(destination()).absoluteFilePath(QStringLiteral("x.ivl"));
    // link and mkfifo take the name in the file system's encoding, not as a QString.
    const QByteArray targetPath = QFile::encodeName(target);
    if (kind == QLatin1String("file"))
        QVERIFY(writeFile(target, "old"));
    else if (kind == QLatin1String("hardlink"))
        QCOMPARE(::link(QFile::encodeName(outside).constData(), targetPath.constData()), 0);
    else if (kind == QLatin1String("symlink"))
        QVERIFY(QFile::link(outside, target));
    else if (kind == QLatin1String("dangling"))
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("nowhere.ivl")), target));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(target));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(targetPath.constData(), 0600), 0);

    const Result result = unzip(zipOf({{QStringLiteral("x.ivl"), design(1)}}));
    QCOMPARE(readFile(outside), outsideBytes);
    // Writing through the dangling link would have created this file.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("nowhere.ivl"))));
    if (written) {
        QVERIFY2(result.ok, qPrintable(result.error));
        // The path itself must hold the new content, not lead to it.
        QVERIFY(!QFileInfo(target).isSymLink());
        QCOMPARE(readFile(target), design(1));
    } else {
        QVERIFY(!result.ok);
        QCOMPARE(result.error, QStringLiteral("x.ivl could not be written."));
        QVERIFY(result.files.isEmpty());
    }
}

void TestLibraryArchive::archivedLinkBecomesFile()
{
    const QString outside = m_dir->filePath(QStringLiteral("outside.ivl"));
    QVERIFY(writeFile(outside, "outside"));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QZipWriter writer(&buffer);
        // A zip stores a link as an entry whose content is the target path. It must come out as an
        // ordinary file holding that path, so later reads or writes do not follow it.
        writer.addSymLink(QStringLiteral("link.ivl"), outside);
    }
    const Result result = unzip(buffer.data());
    QVERIFY2(result.ok, qPrintable(result.error));
    // value gives an empty string for an empty list, so a missing result fails the next check
    // instead of stopping the program.
    const QFileInfo info(result.files.value(0));
    QVERIFY(info.isFile());
    QVERIFY(!info.isSymLink());
    QCOMPARE(readFile(info.filePath()), QFile::encodeName(outside));
    QCOMPARE(readFile(outside), QByteArray("outside"));
}

void TestLibraryArchive::realZipTool()
{
    const QString zipTool = QStandardPaths::findExecutable(QStringLiteral("zip"));
    QVERIFY2(!zipTool.isEmpty(), "the zip program is installed by scripts/install-deps.sh");
    const QString source = m_dir->filePath(QStringLiteral("collection"));
    // Files of different sizes at several depths: the largest repeats enough to be deflated, while
    // the single byte below gains nothing from it. No folder is created beforehand, so writeFile
    // has to make the parents.
    QVERIFY(writeFile(source + QStringLiteral("/designs/Star.ivl"), design(1, 40000)));
    QVERIFY(writeFile(source + QStringLiteral("/designs/tiny.ivdl"), "x"));
    QVERIFY(writeFile(source + QStringLiteral("/designs/old/Moon.IVL"), design(2, 3000)));
    QVERIFY(writeFile(source + QStringLiteral("/README.txt"), "read me"));

    QProcess zip;
    zip.setWorkingDirectory(source);
    // Recursion from the source folder gives names such as designs/old/Moon.IVL, along with
    // entries for the folders themselves.
    zip.start(zipTool, {QStringLiteral("-r"), QStringLiteral("-q"), m_dir->filePath(QStringLiteral("real.zip")),
                        QStringLiteral(".")});
    QVERIFY(zip.waitForFinished(60000));
    QCOMPARE(zip.exitCode(), 0);
    const QByteArray archive = readFile(m_dir->filePath(QStringLiteral("real.zip")));
    // Confirms that folder entries are present, so the test shows that they are passed over and
    // not taken as files.
    QVERIFY(archive.contains("designs/old/"));

    const Result result = unzip(archive);
    QVERIFY2(result.ok, qPrintable(result.error));
    // The folders are flattened and README.txt is left out.
    QCOMPARE(destinationFiles(), (QStringList{QStringLiteral("Moon.IVL"), QStringLiteral("Star.ivl"),
                                              QStringLiteral("tiny.ivdl")}));
    const QDir dest(destination());
    QCOMPARE(readFile(dest.filePath(QStringLiteral("Star.ivl"))), design(1, 40000));
    QCOMPARE(readFile(dest.filePath(QStringLiteral("tiny.ivdl"))), QByteArray("x"));
    QCOMPARE(readFile(dest.filePath(QStringLiteral("Moon.IVL"))), design(2, 3000));
}

namespace {

// A small archive with a deflated entry, a stored one, a folder and a file
// of another kind.
QByteArray robustnessArchive()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QZipWriter writer(&buffer);
    writer.addDirectory(QStringLiteral("designs"));
    writer.addFile(QStringLiteral("designs/a.ivl"), design(1, 700));
    writer.addFile(QStringLiteral("notes.txt"), "notes");
    // The policy applies to entries added from here on: a.ivl is already deflated, and b.ivdl with
    // its 40 bytes is stored.
    writer.setCompressionPolicy(QZipWriter::NeverCompress);
    writer.addFile(QStringLiteral("b.ivdl"), design(2, 40));
    writer.close();
    return buffer.data();
}

// Whatever the outcome, a failure carries a message and nothing lands
// outside the destination.
bool cleanOutcome(bool ok, const QString &error, const QStringList &files, const QString &destination)
{
    if (!ok && error.isEmpty())
        return false;
    for (const QString &file : files) {
        // Compares the parent folder exactly, so a file in a subfolder of the destination is
        // rejected as well.
        if (QFileInfo(file).absolutePath() != QDir(destination).absolutePath())
            return false;
    }
    return true;
}

} // namespace

void TestLibraryArchive::everyTruncation()
{
    const QByteArray zip = robustnessArchive();
    // The whole archive must read first, or the refusals below would say nothing about the cut.
    QVERIFY(unzip(zip).ok);
    for (int length = 0; length < zip.size(); ++length) {
        const Result result = unzip(zip.left(length), 1 << 20);
        QVERIFY2(cleanOutcome(result.ok, result.error, result.files, destination()),
                 qPrintable(QStringLiteral("cut at %1").arg(length)));
        // The end record closes the archive, so even one missing byte leaves it incomplete and no
        // shorter length may be accepted.
        QVERIFY2(!result.ok, qPrintable(QStringLiteral("cut at %1").arg(length)));
    }
}

void TestLibraryArchive::randomByteFlips()
{
    const QByteArray zip = robustnessArchive();
    QVERIFY(unzip(zip).ok);
    // Taken after the first extraction, which has created the folders that are allowed to exist.
    const QStringList outsideDestination = listTree(m_dir->path(), destination());
    // The fixed seed repeats the same damage on each run, so the round number in a failure message
    // is enough to reproduce it.
    QRandomGenerator random(29);
    int accepted = 0;
    for (int round = 0; round < 10000; ++round) {
        QByteArray damaged = zip;
        // One to three bytes are hit per round.
        const int flips = 1 + int(random.bounded(3));
        for (int i = 0; i < flips; ++i) {
            const int at = int(random.bounded(damaged.size()));
            // The mask runs from 1 to 255 and is never 0, so each hit changes the byte it lands
            // on.
            damaged[at] = char(damaged.at(at) ^ char(1 + random.bounded(255)));
        }
        const Result result = unzip(damaged, 1 << 20);
        QVERIFY2(cleanOutcome(result.ok, result.error, result.files, destination()),
                 qPrintable(QStringLiteral("round %1").arg(round)));
        accepted += result.ok;
    }
    // Flips in names, comments and unused fields leave archives that still read.
    QVERIFY(accepted > 0);
    // The two bounds guard the test itself: accepting each round would mean that damage goes
    // unnoticed, and accepting none that only the early refusals were exercised.
    QVERIFY(accepted < 10000);
    // Checked once after all rounds: cleanOutcome sees only the reported paths, while this also
    // finds files that were written elsewhere without being reported.
    QCOMPARE(listTree(m_dir->path(), destination()), outsideDestination);
}

INKVANE_TEST_MAIN(TestLibraryArchive)
#include "tst_libraryarchive.moc"
