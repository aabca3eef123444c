/*
 * Builds zip archives in memory, sound ones and ones altered in chosen fields, and holds
 * ZipArchive to the status it must give for each. Most tests take the same path: an entry
 * description becomes bytes through ZipBytes::archive, writeArchive puts them in a temporary
 * folder, and open, check and read are called on the result in that order. The altered archives
 * are sorted by which call has to notice: some are refused by open, some pass open and fail in
 * check, and some pass both and fail only when read goes through the data. Archives from Qt's
 * writer and the zip tool keep the hand-built ones from being the sole measure.
 */
#include "common/ReleaseArchive.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"
#include "common/ZipBytes.h"

#include "io/ZipArchive.h"

#include <QBuffer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <private/qzipwriter_p.h>

using TestSupport::readFile;
using TestSupport::writeFile;

// QTest::addColumn and QFETCH carry values as QVariant, so these types need a metatype before the
// data tables use them.
Q_DECLARE_METATYPE(ZipArchive::Status)
Q_DECLARE_METATYPE(ZipArchive::EntryStatus)
Q_DECLARE_METATYPE(ZipBytes::Entry)

namespace {

// Gives the same text on each run, compressible but not uniform: the lines begin "L 0 0", "L 7919
// 1", "L 5831 2", since 2 * 7919 % 10007 is 5831. The final truncate may cut a line in the middle
// to hit the exact size, and a size of 0 gives an empty array.
QByteArray sampleText(int size)
{
    QByteArray data;
    for (int i = 0; data.size() < size; ++i)
        data += "L " + QByteArray::number(i * 7919 % 10007) + ' ' + QByteArray::number(i % 613) + '\n';
    data.truncate(size);
    return data;
}

// The starting point for altered entries: name, content and method are set here, and a test then
// overrides only the fields it wants to lie. Method 8 is deflate and 0 is stored.
ZipBytes::Entry honest(const QByteArray &name, const QByteArray &content, quint16 method = 8)
{
    ZipBytes::Entry entry;
    entry.name = name;
    entry.content = content;
    entry.method = method;
    return entry;
}

// A sink that takes a few bytes, then refuses, as a full disk does.
class ShortSink : public QIODevice
{
public:
    explicit ShortSink(qint64 room) : m_room(room) { open(QIODevice::WriteOnly); }

protected:
    // QIODevice leaves this pure virtual, so it has to exist even though the device is opened for
    // writing only.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 length) override
    {
        // Once the room is used up this returns 0 rather than -1, so a reader that looked only for
        // negative results would miss the failure. With room for 100 bytes, writes of 60 and 60
        // return 60 and 40.
        const qint64 taken = std::min(length, m_room);
        m_room -= taken;
        return taken;
    }

private:
    qint64 m_room;
};

// A sink that only counts what it is given.
class CountingSink : public QIODevice
{
public:
    CountingSink() { open(QIODevice::WriteOnly); }
    qint64 received = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 length) override
    {
        received += length;
        return length;
    }
};

} // namespace

// Qt Test pairs slots by name: a slot ending in _data fills a table, and the slot without the
// suffix runs once for each row. A renamed test must have its _data slot renamed with it.
class TestZipArchive : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // files left by another.
    void init();

    void readsHonestEntries_data();
    void readsHonestEntries();
    void readsWhatToolsWrite();
    void damage_data();
    void damage();
    void inflatesNoFurtherThanTheClaim();
    void failedWriteIsTold();
    void namesAsStored_data();
    void namesAsStored();
    void foldersAndLinks();
    void openRefusals_data();
    void openRefusals();

private:
    QString writeArchive(const QByteArray &bytes);
    // Owns the current folder. Resetting the pointer deletes the previous QTemporaryDir, which
    // removes its files from disk.
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestZipArchive::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// Reuses one file name, so a second call within a test overwrites the first archive and the
// ZipArchive has to be opened again. A failed write returns an empty path instead of one that
// might still hold older bytes.
QString TestZipArchive::writeArchive(const QByteArray &bytes)
{
    const QString path = m_dir->filePath(QStringLiteral("archive.zip"));
    return writeFile(path, bytes) ? path : QString();
}

void TestZipArchive::readsHonestEntries_data()
{
    QTest::addColumn<int>("method");
    // With sizesFollow the CRC and sizes come in a descriptor behind the data. Its signature is
    // optional in the format, so both forms get a row.
    QTest::addColumn<bool>("sizesFollow");
    QTest::addColumn<bool>("descriptorSignature");
    QTest::addColumn<int>("size");
    QTest::newRow("deflated") << 8 << false << false << 200000;
    QTest::newRow("stored") << 0 << false << false << 70000;
    QTest::newRow("deflated, sizes after the data") << 8 << true << true << 200000;
    QTest::newRow("deflated, descriptor without signature") << 8 << true << false << 200000;
    QTest::newRow("stored, sizes after the data") << 0 << true << true << 70000;
    QTest::newRow("empty deflated") << 8 << false << false << 0;
    QTest::newRow("empty stored") << 0 << true << true << 0;
}

void TestZipArchive::readsHonestEntries()
{
    QFETCH(int, method);
    QFETCH(bool, sizesFollow);
    QFETCH(bool, descriptorSignature);
    QFETCH(int, size);
    // The second entry proves that the reader finds its way past the first. Its size is never
    // zero: 200000 gives 66667, and the empty rows still get one byte here.
    QList<ZipBytes::Entry> entries{honest("first.txt", sampleText(size), quint16(method)),
                                   honest("second.txt", sampleText(size / 3 + 1), quint16(method))};
    for (ZipBytes::Entry &entry : entries) {
        entry.sizesFollow = sizesFollow;
        entry.descriptorSignature = descriptorSignature;
    }
    ZipArchive zip;
    QCOMPARE(zip.open(writeArchive(ZipBytes::archive(entries))), ZipArchive::Status::Ok);
    QCOMPARE(zip.entries().size(), 2);
    for (int i = 0; i < entries.size(); ++i) {
        QCOMPARE(zip.check(i), ZipArchive::EntryStatus::Ok);
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        QCOMPARE(zip.read(i, &sink), ZipArchive::EntryStatus::Ok);
        QCOMPARE(sink.data(), entries.at(i).content);
        QCOMPARE(zip.entries().at(i).name(), QString::fromLatin1(entries.at(i).name));
    }
}

// Qt's writer, and the zip tool both into a file and into a pipe, where it
// leaves the CRC and compressed size to a data descriptor.
void TestZipArchive::readsWhatToolsWrite()
{
    const QString zipTool = QStandardPaths::findExecutable(QStringLiteral("zip"));
    QVERIFY2(!zipTool.isEmpty(), "the zip program is installed by scripts/install-deps.sh");
    const QString source = m_dir->filePath(QStringLiteral("tree"));
    const QList<QPair<QString, QByteArray>> files{{QStringLiteral("big.txt"), sampleText(300000)},
                                                  {QStringLiteral("lib/small.txt"), QByteArray("tiny")},
                                                  {QStringLiteral("lib/empty.txt"), QByteArray()}};
    // The files go into a folder of their own, so file.zip, written one level up, is not picked up
    // by the recursive zip run.
    for (const auto &file : files)
        QVERIFY(writeFile(source + QLatin1Char('/') + file.first, file.second));

    QList<QByteArray> archives;
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QZipWriter writer(&buffer);
        for (const auto &file : files)
            writer.addFile(file.first, file.second);
        // The central directory is written on close, so the buffer holds a complete archive only
        // after this call.
        writer.close();
        archives << buffer.data();
    }
    QProcess toFile;
    toFile.setWorkingDirectory(source);
    toFile.start(zipTool, {QStringLiteral("-q"), QStringLiteral("-r"), m_dir->filePath(QStringLiteral("file.zip")),
                           QStringLiteral(".")});
    QVERIFY(toFile.waitForFinished(60000));
    QCOMPARE(toFile.exitCode(), 0);
    archives << readFile(m_dir->filePath(QStringLiteral("file.zip")));
    QProcess toPipe;
    toPipe.setWorkingDirectory(source);
    toPipe.start(zipTool, {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-"), QStringLiteral(".")});
    QVERIFY(toPipe.waitForFinished(60000));
    QCOMPARE(toPipe.exitCode(), 0);
    const QByteArray piped = toPipe.readAllStandardOutput();
    // Makes sure the piped archive really has a descriptor signature. Without this the test could
    // pass without covering that form.
    QVERIFY(piped.contains(QByteArray("PK\x07\x08", 4)));
    archives << piped;

    for (int a = 0; a < archives.size(); ++a) {
        ZipArchive zip;
        QCOMPARE(zip.open(writeArchive(archives.at(a))), ZipArchive::Status::Ok);
        int found = 0;
        for (int i = 0; i < zip.entries().size(); ++i) {
            const ZipArchive::Entry &entry = zip.entries().at(i);
            // The recursive zip runs may add entries for the folders themselves, which have no
            // counterpart in the file list.
            if (entry.isFolder())
                continue;
            QBuffer sink;
            sink.open(QIODevice::WriteOnly);
            QVERIFY2(zip.read(i, &sink) == ZipArchive::EntryStatus::Ok, qPrintable(entry.name()));
            for (const auto &file : files) {
                if (entry.name() == file.first) {
                    QCOMPARE(sink.data(), file.second);
                    ++found;
                }
            }
        }
        // Entries with unknown names are passed over in the loop, so this count is what catches a
        // file that is absent, misnamed or listed twice.
        QCOMPARE(found, files.size());
    }
}

// Each row starts again from base, so one row's alteration does not carry over into the next. The
// two status columns are the results wanted from check and from read, and all these archives must
// still be accepted by open.
void TestZipArchive::damage_data()
{
    QTest::addColumn<ZipBytes::Entry>("entry");
    QTest::addColumn<ZipArchive::EntryStatus>("checked");
    QTest::addColumn<ZipArchive::EntryStatus>("read");
    using S = ZipArchive::EntryStatus;
    const QByteArray content = sampleText(50000);
    const ZipBytes::Entry base = honest("app/file.bin", content);

    ZipBytes::Entry e = base;
    // Content equal to the deflated bytes makes the sizes fit a stored entry, which leaves the
    // method word as the disagreement. The next row keeps the real content, so there the sizes
    // conflict as well.
    e.method = 0;
    e.localMethod = 8;
    e.data = ZipBytes::deflateRaw(content);
    e.content = *e.data; // what a reader taking the central word would store
    QTest::newRow("central stored, local deflated") << e << S::EntryDamaged << S::EntryDamaged;
    e = base;
    e.centralMethod = 0;
    QTest::newRow("central stored, local deflated, sizes differ") << e << S::EntryDamaged << S::EntryDamaged;
    e = base;
    e.localName = QByteArray("app/other.bin");
    QTest::newRow("local name differs") << e << S::EntryDamaged << S::EntryDamaged;
    e = base;
    // The explicit length 17 keeps the NUL and the suffix. A comparison that stopped at the NUL
    // would find the two names equal.
    e.localName = QByteArray("app/file.bin\0.txt", 17);
    QTest::newRow("local name with a NUL") << e << S::EntryDamaged << S::EntryDamaged;
    e = base;
    e.localUncompressed = quint32(content.size() * 2);
    QTest::newRow("local size differs") << e << S::EntryDamaged << S::EntryDamaged;
    e = base;
    e.localCrc = ZipBytes::crcOf(content) ^ 1;
    QTest::newRow("local CRC differs") << e << S::EntryDamaged << S::EntryDamaged;
    e = base;
    e.sizesFollow = true;
    // When sizes follow the data the format puts zero here. 7 is neither that nor the real 50000.
    e.localUncompressed = 7;
    QTest::newRow("sizes after the data, local size wrong") << e << S::EntryDamaged << S::EntryDamaged;
    e = base;
    e.sizesFollow = true;
    // Check must report this too, so it has to look at the descriptor behind the data and not just
    // at the two headers.
    e.descriptorCrc = ZipBytes::crcOf(content) ^ 1;
    QTest::newRow("descriptor disagrees") << e << S::EntryDamaged << S::EntryDamaged;
    e = base;
    e.method = 99;
    e.data = QByteArray(64, 'x');
    // Just under 2 GiB, with 64 bytes of data behind it. The method must be what is reported, not
    // the size.
    e.centralUncompressed = 0x7FFFFFF0;
    e.localUncompressed = 0x7FFFFFF0;
    QTest::newRow("method 99 claiming 2 GiB") << e << S::UnsupportedMethod << S::UnsupportedMethod;
    e = base;
    e.method = 0;
    // A stored entry's two sizes must be equal. Here 49999 is claimed against 50000 stored bytes,
    // which shows without reading the data.
    e.centralUncompressed = quint32(content.size() - 1);
    e.localUncompressed = quint32(content.size() - 1);
    QTest::newRow("stored, sizes differ") << e << S::EntryDamaged << S::EntryDamaged;
    e = base;
    // Open lets this through, and the overrun is reported for the entry by check and read.
    e.centralCompressed = 0x7FFFFFFF;
    QTest::newRow("data past the end") << e << S::ArchiveDamaged << S::ArchiveDamaged;
    e = base;
    // All bits set in a 32-bit size field is the ZIP64 mark for a size kept elsewhere, not a real
    // length.
    e.centralUncompressed = 0xFFFFFFFF;
    QTest::newRow("ZIP64 size") << e << S::Zip64 << S::Zip64;

    // Only the data can tell these.
    e = base;
    // From here on both headers tell the same lie, so check has nothing to compare and returns Ok.
    // A caller that needs certainty about the content has to rely on the result of read.
    e.centralUncompressed = quint32(content.size() - 1);
    e.localUncompressed = quint32(content.size() - 1);
    QTest::newRow("more data than claimed") << e << S::Ok << S::EntryDamaged;
    e = base;
    e.centralUncompressed = quint32(content.size() + 1);
    e.localUncompressed = quint32(content.size() + 1);
    QTest::newRow("less data than claimed") << e << S::Ok << S::EntryDamaged;
    e = base;
    // Flips the top bit alone, so a comparison that lost the high end of the CRC would be caught.
    e.centralCrc = ZipBytes::crcOf(content) ^ 0x80000000;
    e.localCrc = e.centralCrc;
    QTest::newRow("CRC mismatch") << e << S::Ok << S::EntryDamaged;
    e = base;
    e.method = 0;
    e.centralCrc = ZipBytes::crcOf(content) ^ 4;
    e.localCrc = e.centralCrc;
    QTest::newRow("stored, CRC mismatch") << e << S::Ok << S::EntryDamaged;
    e = base;
    e.data = ZipBytes::deflateRaw(content).left(1000);
    QTest::newRow("stream cut short") << e << S::Ok << S::EntryDamaged;
    e = base;
    // The low three bits of 0xff mark a final block of type 3, which deflate reserves as an error,
    // so inflating fails at the very first block.
    e.data = QByteArray(3000, '\xff');
    QTest::newRow("not a deflate stream") << e << S::Ok << S::EntryDamaged;
}

void TestZipArchive::damage()
{
    QFETCH(ZipBytes::Entry, entry);
    QFETCH(ZipArchive::EntryStatus, checked);
    QFETCH(ZipArchive::EntryStatus, read);
    ZipArchive zip;
    // The altered entry sits at index 1 behind a sound neighbour at index 0, to show that damage
    // stays with its own entry.
    QCOMPARE(zip.open(writeArchive(ZipBytes::archive({honest("before.txt", "fine"), entry}))),
             ZipArchive::Status::Ok);
    QCOMPARE(zip.check(1), checked);
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QCOMPARE(zip.read(1, &sink), read);
    // A failing read may already have written part of the entry, so the sink is not necessarily
    // empty, but it must never get more than the claimed size.
    QVERIFY(sink.size() <= zip.entries().at(1).uncompressedSize);
    // The neighbour is read whatever the damage.
    QCOMPARE(zip.check(0), ZipArchive::EntryStatus::Ok);
}

// 256 MiB of zeros in about 256 KB, claiming 1,000 bytes: the reader stops
// at the claim, having inflated barely past it.
void TestZipArchive::inflatesNoFurtherThanTheClaim()
{
    ZipBytes::Entry entry = honest("bomb.bin", QByteArray(1000, '\0'));
    entry.data = ZipBytes::deflatedZeros(qint64(256) << 20);
    QVERIFY(!entry.data->isEmpty());
    ZipArchive zip;
    QCOMPARE(zip.open(writeArchive(ZipBytes::archive({entry}))), ZipArchive::Status::Ok);
    QCOMPARE(zip.check(0), ZipArchive::EntryStatus::Ok);
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QCOMPARE(zip.read(0, &sink), ZipArchive::EntryStatus::EntryDamaged);
    QVERIFY(sink.size() <= 1000);

    // The same data claimed honestly is read whole, so it does hold 256 MiB.
    const QByteArray mebibyte(1 << 20, '\0');
    // The checksum is chained over 256 blocks of 1 MiB, which gives the CRC of the whole run
    // without allocating 256 MiB.
    quint32 crc = crc32(0L, Z_NULL, 0);
    for (int i = 0; i < 256; ++i)
        crc = quint32(crc32(crc, reinterpret_cast<const Bytef *>(mebibyte.constData()), uInt(mebibyte.size())));
    // Central and local claims change together, since a difference between them would itself be
    // reported as damage. The data stays as it was.
    entry.centralUncompressed = entry.localUncompressed = quint32(256) << 20;
    entry.centralCrc = entry.localCrc = crc;
    QCOMPARE(zip.open(writeArchive(ZipBytes::archive({entry}))), ZipArchive::Status::Ok);
    CountingSink whole;
    QCOMPARE(zip.read(0, &whole), ZipArchive::EntryStatus::Ok);
    QCOMPARE(whole.received, qint64(256) << 20);
}

void TestZipArchive::failedWriteIsTold()
{
    const QByteArray content = sampleText(300000);
    // Stored and deflated entries are both tried. The content is 300000 bytes and the sink takes
    // 100000, so the write falls short whatever block size the reader uses, and the result must be
    // WriteFailed, not a report of damage.
    for (const quint16 method : {quint16(0), quint16(8)}) {
        ZipArchive zip;
        QCOMPARE(zip.open(writeArchive(ZipBytes::archive({honest("file.txt", content, method)}))),
                 ZipArchive::Status::Ok);
        ShortSink sink(100000);
        QCOMPARE(zip.read(0, &sink), ZipArchive::EntryStatus::WriteFailed);
    }
}

void TestZipArchive::namesAsStored_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("controlBytes");
    // The lengths are given because a QByteArray made from a plain literal ends at the first NUL.
    // The rows mark the borders: bytes 0, 1 and 31 count as control bytes, while the space in the
    // plain name, byte 127 and UTF-8 bytes do not.
    QTest::newRow("NUL before a suffix") << QByteArray("run.sh\0.svg", 11) << true;
    QTest::newRow("NUL at the end") << QByteArray("bin/app\0", 8) << true;
    QTest::newRow("line feed") << QByteArray("a\nb.txt") << true;
    QTest::newRow("byte 1") << QByteArray("\x01x") << true;
    QTest::newRow("byte 31") << QByteArray("x\x1f") << true;
    QTest::newRow("plain") << QByteArray("dir/file name.txt") << false;
    QTest::newRow("byte 127 and UTF-8") << QByteArray("x\x7f\xc3\xa9") << false;
}

void TestZipArchive::namesAsStored()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, controlBytes);
    ZipArchive zip;
    QCOMPARE(zip.open(writeArchive(ZipBytes::archive({honest(name, "content")}))), ZipArchive::Status::Ok);
    const ZipArchive::Entry &entry = zip.entries().at(0);
    QCOMPARE(entry.rawName, name);
    // Every byte decoded: Qt's QByteArray overload would stop at a NUL.
    QCOMPARE(entry.name(), QString::fromUtf8(name.constData(), name.size()));
    QCOMPARE(entry.name().contains(QChar(0)), name.contains('\0'));
    QCOMPARE(entry.nameHasControlBytes(), controlBytes);
}

// A folder is known either by a trailing slash or by its Unix mode, and a link by its mode alone.
// Octal 040000 is the directory type and 0120000 the symbolic link type, with the permissions in
// the low digits.
void TestZipArchive::foldersAndLinks()
{
    ZipBytes::Entry slash = honest("by-slash/", QByteArray(), 0);
    ZipBytes::Entry mode = honest("by-mode", QByteArray(), 0);
    mode.unixMode = 040755;
    ZipBytes::Entry link = honest("link", "target", 0);
    link.unixMode = 0120777;
    ZipBytes::Entry file = honest("file", "content", 0);
    ZipArchive zip;
    QCOMPARE(zip.open(writeArchive(ZipBytes::archive({slash, mode, link, file}))), ZipArchive::Status::Ok);
    const QVector<ZipArchive::Entry> &entries = zip.entries();
    QVERIFY(entries.at(0).isFolder());
    QVERIFY(entries.at(1).isFolder());
    QVERIFY(!entries.at(2).isFolder());
    QVERIFY(entries.at(2).isSymLink());
    QVERIFY(!entries.at(3).isFolder());
    QVERIFY(!entries.at(3).isSymLink());

    // Qt's writer marks links the same way.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope matters: the writer's destructor finishes the archive, so the buffer may
        // be read only after the closing brace.
        QZipWriter writer(&buffer);
        writer.addDirectory(QStringLiteral("folder"));
        writer.addSymLink(QStringLiteral("shortcut"), QStringLiteral("folder"));
    }
    QCOMPARE(zip.open(writeArchive(buffer.data())), ZipArchive::Status::Ok);
    QVERIFY(zip.entries().at(0).isFolder());
    QVERIFY(zip.entries().at(1).isSymLink());
}

void TestZipArchive::openRefusals_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<ZipArchive::Status>("status");
    const QByteArray good = ZipBytes::archive({honest("a.txt", "a"), honest("b.txt", "b")});
    // The end record is 22 bytes when no comment follows, so this is where it starts. Within it
    // the total entry count is at 10, the directory's size at 12 and its offset at 16, all
    // little-endian.
    const int end = good.size() - 22;
    const auto patched = [&good](int at, const QByteArray &bytes) {
        QByteArray copy = good;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    QTest::newRow("no archive") << QByteArray("plain text, no archive at all") << ZipArchive::Status::NotZip;
    QTest::newRow("shorter than an end record") << QByteArray(21, '\0') << ZipArchive::Status::NotZip;
    // 0xFFFF in the count is the ZIP64 mark, so the archive is refused as Zip64 and not as
    // damaged.
    QTest::newRow("entry count 0xFFFF") << patched(end + 10, "\xff\xff") << ZipArchive::Status::Zip64;
    // The bytes 00 00 01 00 make a directory size of 65536, far more than this small archive
    // holds.
    QTest::newRow("directory past the end") << patched(end + 12, QByteArray("\x00\x00\x01\x00", 4))
                                            << ZipArchive::Status::Damaged;
    QTest::newRow("more entries than written") << patched(end + 10, QByteArray("\x03\x00", 2))
                                               << ZipArchive::Status::Damaged;
    // Records that claim the same bytes: each claim would be inflated from them.
    const QByteArray one = ZipBytes::archive({honest("a.txt", sampleText(5000)), honest("b.txt", "b")});
    QTest::newRow("two records of one local entry")
        << ReleaseArchive::withRecordsRepeated(one, QStringLiteral("a.txt"), 2) << ZipArchive::Status::Damaged;
    // 60000 stays below the 0xFFFF mark, so the refusal has to come from the shared bytes and not
    // from the count.
    QTest::newRow("60,000 records of one local entry")
        << ReleaseArchive::withRecordsRepeated(one, QStringLiteral("a.txt"), 60000) << ZipArchive::Status::Damaged;
    ZipBytes::Entry longer = honest("a.txt", sampleText(5000));
    // 40 bytes too many carry the claim over the start of b.txt, whose local header alone takes 30
    // bytes and the name.
    longer.centralCompressed = quint32(ZipBytes::deflateRaw(sampleText(5000)).size() + 40);
    QTest::newRow("data running into the next entry")
        << ZipBytes::archive({longer, honest("b.txt", sampleText(100))}) << ZipArchive::Status::Damaged;
    // Stored, both headers agreeing: its data would be the directory's bytes.
    ZipBytes::Entry intoDirectory = honest("b.txt", "b", 0);
    intoDirectory.data = QByteArray("b");
    // One real byte and 40 more from the directory. Its two records take over 90 bytes, so the
    // claim stays inside the file and only the overlap can give it away.
    for (std::optional<quint32> *size : {&intoDirectory.localCompressed, &intoDirectory.localUncompressed,
                                         &intoDirectory.centralCompressed, &intoDirectory.centralUncompressed})
        *size = 41;
    QTest::newRow("data running into the central directory")
        << ZipBytes::archive({honest("a.txt", "a"), intoDirectory}) << ZipArchive::Status::Damaged;
    // The second record's local header offset, moved into the first entry's
    // data, where a header of its own may hide.
    const QByteArray two = ZipBytes::archive({honest("a.txt", sampleText(5000), 0), honest("b.txt", "")});
    const int twoEnd = two.size() - 22;
    // The step through uchar prevents sign extension: a byte of 0x9c held as a signed char would
    // otherwise turn into 0xffffff9c and spoil the combined offset.
    const auto byteAt = [&two](int at) { return quint32(uchar(two.at(at))); };
    const quint32 directory = byteAt(twoEnd + 16) | byteAt(twoEnd + 17) << 8 | byteAt(twoEnd + 18) << 16
                              | byteAt(twoEnd + 19) << 24;
    // Skips the first central record, 46 fixed bytes and the 5 of "a.txt", then goes to byte 42 of
    // the second, where the local header offset is kept. A longer first name would need the 5
    // changed.
    const int secondOffsetField = int(directory) + 46 + 5 + 42;
    QByteArray inside = two;
    // Offset 64 lies behind the first entry's header and name and well within its 5000 stored
    // bytes.
    inside.replace(secondOffsetField, 4, QByteArray("\x40\x00\x00\x00", 4));
    QTest::newRow("an empty entry inside another's data") << inside << ZipArchive::Status::Damaged;
}

void TestZipArchive::openRefusals()
{
    QFETCH(QByteArray, archive);
    QFETCH(ZipArchive::Status, status);
    ZipArchive zip;
    QCOMPARE(zip.open(writeArchive(archive)), status);
    // A refused archive must leave no entries behind, so a caller that overlooks the status finds
    // nothing to read.
    QVERIFY(zip.entries().isEmpty());
    QCOMPARE(zip.open(m_dir->filePath(QStringLiteral("missing.zip"))), ZipArchive::Status::CannotOpen);
}

// The moc file included after this is needed because the Q_OBJECT class is declared in a source
// file and not in a header.
INKVANE_TEST_MAIN(TestZipArchive)
#include "tst_ziparchive.moc"
