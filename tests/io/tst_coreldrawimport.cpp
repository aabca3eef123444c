/*
 * Runs CorelDRAW bytes through the import and compares the version text, the notes and the
 * imported artwork. The first tests build RIFF and ZIP headers in memory and pass them to the
 * header parser alone, with no file and no converter. The later ones write such bytes to a .cdr
 * file and call importArtworkFile(), which depends on cdr2xhtml: the installed program, none at
 * all, or a script that prints known output. The test of the installed program fails where
 * cdr2xhtml cannot be run, because it first asks it for its own error text.
 */
#include "common/ImportTestSupport.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "io/ArtworkImport.h"
#include "io/CorelDrawImport.h"
#include "io/ImportRequest.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

using TestSupport::ConverterTools;
using TestSupport::notesOf;

namespace {

const QString kHint = QStringLiteral("In CorelDRAW, use File > Save As and choose version X7 or older, or File > "
                                     "Export as SVG, DXF or PDF, then import that file.");

QByteArray le16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian(value, reinterpret_cast<uchar *>(bytes.data()));
    return bytes;
}

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, reinterpret_cast<uchar *>(bytes.data()));
    return bytes;
}

// A RIFF CorelDRAW header: "CDR" and the version letter, then a "vrsn"
// chunk when a version number is given.
QByteArray riffHeader(char letter, int vrsn = -1)
{
    // The RIFF size of 1000 does not match the bytes that follow. With a vrsn chunk the number
    // sits in bytes 20 and 21, so the first 22 bytes are enough to tell the version; the letter is
    // byte 11.
    QByteArray header = "RIFF" + le32(1000) + "CDR" + QByteArray(1, letter);
    if (vrsn >= 0)
        header += "vrsn" + le32(2) + le16(quint16(vrsn));
    else
        header += "LIST" + le32(4) + "page";
    return header + QByteArray(40, 'x');
}

// One ZIP local file header and its data. The compressed size written can
// differ from the data's length.
QByteArray zipEntry(const QByteArray &name, int method, const QByteArray &data, qint64 compressedSize = -1,
                    int nameLength = -1, int extraLength = 0)
{
    // The fixed part is 30 bytes, then come the name, the extra field and the data. The two length
    // fields can claim more than is written: at most 8 extra bytes follow, whatever extraLength
    // says. The checksum stays 0, so the rows that expect a version also show that the header
    // parser does not depend on it.
    return QByteArray("PK\x03\x04", 4) + le16(20) + le16(0) + le16(quint16(method)) + le16(0) + le16(0) + le32(0)
        + le32(quint32(compressedSize < 0 ? data.size() : compressedSize)) + le32(quint32(data.size()))
        + le16(quint16(nameLength < 0 ? name.size() : nameLength)) + le16(quint16(extraLength)) + name
        + QByteArray(std::min(extraLength, 8), 'e') + data;
}

QByteArray rawDeflate(const QByteArray &data)
{
    // qCompress() puts a 4-byte length before a zlib stream, and that stream wraps the deflate
    // data in a 2-byte header and a 4-byte checksum. ZIP method 8 stores the bare deflate data, so
    // all three are cut away: 4 and 2 bytes at the front, 4 at the end.
    const QByteArray zlib = qCompress(data).mid(4);
    return zlib.mid(2, zlib.size() - 6);
}

// Gives the installed converter's own error text with the line end trimmed. A program that cannot
// start leaves the text empty, which the comparison in refusedByTheRealConverter() then reports.
QString converterError(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("cdr2xhtml"), {path});
    process.waitForFinished(60000);
    return QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
}

// 100 mm over a viewBox of 100 units makes one unit 1 mm, so the size is also the square's side in
// mm. The svg: prefix has to be declared by an element around the page.
QByteArray svgPage(int size)
{
    return "<svg:svg width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"><svg:rect x=\"10\" y=\"10\" width=\""
        + QByteArray::number(size) + "\" height=\"" + QByteArray::number(size)
        + "\" style=\"fill:none;stroke:#000000\"/></svg:svg>\n";
}

} // namespace

class TestCorelDrawImport : public QObject
{
    Q_OBJECT
private slots:
    void versions_data();
    void versions();
    void zipHeaders_data();
    void zipHeaders();
    void refusedByTheRealConverter_data();
    void refusedByTheRealConverter();
    void converterMissing();
    void chosenPageOfSeveral();
    void outputWithoutPages();

private:
    QTemporaryDir folder;
};

void TestCorelDrawImport::versions_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("text");
    QTest::newRow("CDR9 without vrsn") << riffHeader('9') << QStringLiteral("CorelDRAW 9");
    QTest::newRow("CDR5") << riffHeader('5') << QStringLiteral("CorelDRAW 5");
    // Letters go on after 9, so A would be 10 and B is 11. The vrsn number is a hundred times the
    // version, as in 1300 for version 13, which is called X3.
    QTest::newRow("CDRB") << riffHeader('B') << QStringLiteral("CorelDRAW 11");
    QTest::newRow("vrsn 1300") << riffHeader('D', 1300) << QStringLiteral("CorelDRAW X3");
    QTest::newRow("vrsn 1700") << riffHeader('H', 1700) << QStringLiteral("CorelDRAW X7");
    QTest::newRow("vrsn 2100") << riffHeader('L', 2100) << QStringLiteral("CorelDRAW 2019");
    // A vrsn of 0 is reported as not recognised, even though the letter L goes with 2100 in the
    // row above.
    QTest::newRow("vrsn 0") << riffHeader('L', 0) << QStringLiteral("CorelDRAW (version not recognised)");
    QTest::newRow("lower-case letter") << riffHeader('x') << QStringLiteral("CorelDRAW (version not recognised)");
    QTest::newRow("21 bytes") << riffHeader('9').left(21) << QStringLiteral("CorelDRAW (version not recognised)");
}

void TestCorelDrawImport::versions()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, text);
    QCOMPARE(corelDrawVersionText(corelDrawVersion(corelDrawHeader(header))), text);
}

void TestCorelDrawImport::zipHeaders_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("text");
    const QString unknown = QStringLiteral("CorelDRAW (version not recognised)");
    const QByteArray x7 = riffHeader('H', 1700);
    const QByteArray manifest = zipEntry("META-INF/manifest.xml", 0, QByteArray(300, 'm'));

    QTest::newRow("stored root.dat") << zipEntry("content/root.dat", 0, x7) << QStringLiteral("CorelDRAW X7");
    QTest::newRow("deflated drawing after another entry")
        << manifest + zipEntry("content/riffData.cdr", 8, rawDeflate(riffHeader('M', 2200)))
        << QStringLiteral("CorelDRAW 2020");
    QTest::newRow("other method") << zipEntry("content/root.dat", 12, x7) << unknown;
    QTest::newRow("entry of size 0 before the drawing")
        << zipEntry("mimetype", 0, QByteArray()) + zipEntry("content/root.dat", 0, x7) << unknown;
    // Only 22 of the stated 4096 bytes are there, which is just enough for the vrsn number. The 10
    // bytes of the next row stop before the version letter.
    QTest::newRow("drawing shorter than its stated size")
        << zipEntry("content/root.dat", 0, x7.left(22), 4096) << QStringLiteral("CorelDRAW X7");
    QTest::newRow("drawing cut before its version") << zipEntry("content/root.dat", 0, x7.left(10), 4096) << unknown;
    // The size parameter is 64 bits wide, so 0xFFFFFFFF arrives as a large positive size and not
    // as the -1 that asks for the real one.
    QTest::newRow("deflated drawing with a huge stated size")
        << zipEntry("content/root.dat", 8, rawDeflate(x7), 0xFFFFFFFFu) << QStringLiteral("CorelDRAW X7");
    // Header and name take 51 bytes. Added to 0xFFFFFFF0 in 32 bits the sum would wrap to 35, back
    // inside the file, so the step to the next entry has to be computed wider.
    QTest::newRow("skipped entry with a huge size")
        << zipEntry("META-INF/manifest.xml", 0, QByteArray(40, 'm'), 0xFFFFFFF0u) + zipEntry("content/root.dat", 0, x7)
        << unknown;
    QTest::newRow("name running past the end") << zipEntry("content/root.dat", 0, QByteArray(), -1, 0xFFFF) << unknown;
    QTest::newRow("extra field running past the end")
        << zipEntry("content/root.dat", 0, QByteArray(), 4096, -1, 0xFFFF) << unknown;
    QTest::newRow("29 bytes") << zipEntry("content/root.dat", 0, x7).left(29) << unknown;
    QTest::newRow("not a local header") << QByteArray("PK\x05\x06") + QByteArray(60, '\0') << unknown;
}

void TestCorelDrawImport::zipHeaders()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, text);
    QCOMPARE(corelDrawVersionText(corelDrawVersion(corelDrawHeader(file))), text);
}

void TestCorelDrawImport::refusedByTheRealConverter_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("details");
    QTest::addColumn<QString>("version");
    // libcdr's words ("ERROR: Parsing of document failed!") in the program's
    // sentence: without its label, with one stop.
    QTest::addColumn<QString>("reason");
    QTest::newRow("RIFF") << riffHeader('9') << QStringLiteral("CorelDRAW 9, RIFF") << QStringLiteral("CorelDRAW 9")
                          << QStringLiteral("Parsing of document failed");
    QTest::newRow("ZIP") << zipEntry("content/root.dat", 0, riffHeader('H', 1700))
                         << QStringLiteral("CorelDRAW X7, ZIP container") << QStringLiteral("CorelDRAW X7")
                         << QStringLiteral("Unsupported file format (unsupported version) or file is encrypted");
}

// Checks the converter's own text first, so a libcdr that words it otherwise fails there and not
// in the import. The import drops the "ERROR: " label and the exclamation mark, then puts the
// version in front and the hint behind.
void TestCorelDrawImport::refusedByTheRealConverter()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, details);
    QFETCH(QString, version);
    QFETCH(QString, reason);
    const QString path = folder.filePath(QStringLiteral("drawing.cdr"));
    QVERIFY(TestSupport::writeFile(path, file));
    // What the converter itself says of it.
    QCOMPARE(converterError(path), QStringLiteral("ERROR: ") + reason + QLatin1Char('!'));

    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QCOMPARE(result.format, ImportFormat::Cdr);
    QCOMPARE(result.details, details);
    QCOMPARE(notesOf(result, ImportNote::Error),
             QStringList{QStringLiteral("%1 could not be read: %2. %3").arg(version, reason, kHint)});
}

void TestCorelDrawImport::converterMissing()
{
    const QString path = folder.filePath(QStringLiteral("lonely.cdr"));
    QVERIFY(TestSupport::writeFile(path, riffHeader('9')));
    ConverterTools tools;
    // Has to happen before the import looks for the converter. The version still appears in the
    // message, since it is read from the header and not by cdr2xhtml.
    tools.hideSearchPath();
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QCOMPARE(notesOf(result, ImportNote::Error),
             QStringList{QStringLiteral("CorelDRAW 9 import needs libcdr's cdr2xhtml, which was not found. Place it "
                                        "in the tools folder beside Inkvane. ")
                         + kHint});
}

void TestCorelDrawImport::chosenPageOfSeveral()
{
    // No CorelDRAW drawing can be made here: a stand-in writes the XHTML of
    // three pages with squares of 10, 20 and 30 mm.
    ConverterTools tools;
    tools.addScript(QStringLiteral("cdr2xhtml"),
                    TestSupport::shellPrintf("<html xmlns=\"http://www.w3.org/1999/xhtml\" "
                                             "xmlns:svg=\"http://www.w3.org/2000/svg\"><body>\n"
                                             + svgPage(10) + svgPage(20) + svgPage(30) + "</body></html>\n"));
    const QString path = folder.filePath(QStringLiteral("pages.cdr"));
    QVERIFY(TestSupport::writeFile(path, riffHeader('H', 1700)));

    ImportOptions options;
    // Pages count from 1, so 2 selects the square of 20 mm, and the size of the bounding box tells
    // which page was read.
    options.pages = {2};
    const ImportResult result = importArtworkFile(path, nullptr, options);
    QVERIFY2(!result.hasErrors(), qPrintable(notesOf(result, ImportNote::Error).join('\n')));
    QCOMPARE(result.pageCount, 3);
    QCOMPARE(result.pages, QList<int>{2});
    QCOMPARE(result.blocks.size(), 1);
    QCOMPARE(result.blocks.first().name, QStringLiteral("pages"));
    QCOMPARE(result.boundingRect().size(), QSizeF(20, 20));
    QVERIFY2(result.details.startsWith(QStringLiteral("CorelDRAW X7, RIFF, page 2 of 3; page 100.00 x 100.00 mm")),
             qPrintable(result.details));
    QVERIFY(notesOf(result, ImportNote::Warning).isEmpty());

    const ImportResult first = importArtworkFile(path, nullptr, ImportOptions());
    QCOMPARE(first.boundingRect().size(), QSizeF(10, 10));
    QCOMPARE(notesOf(first, ImportNote::Warning),
             QStringList({QStringLiteral("The file has 3 pages; page 1 was imported. Hold Shift and click Import "
                                         "to choose pages."),
                          QStringLiteral("Only page 1 of 3 was imported.")}));
}

void TestCorelDrawImport::outputWithoutPages()
{
    ConverterTools tools;
    // The script ends normally with an empty body, so the error has to come from the missing pages
    // and not from a failed program.
    tools.addScript(QStringLiteral("cdr2xhtml"), "echo '<html><body></body></html>'");
    const QString path = folder.filePath(QStringLiteral("empty.cdr"));
    QVERIFY(TestSupport::writeFile(path, riffHeader('B')));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QCOMPARE(notesOf(result, ImportNote::Error),
             QStringList{QStringLiteral("CorelDRAW 11: libcdr found no pages in this file. ") + kHint});
    QCOMPARE(result.details, QStringLiteral("CorelDRAW 11, RIFF"));
}

INKVANE_TEST_MAIN(TestCorelDrawImport)
#include "tst_coreldrawimport.moc"
