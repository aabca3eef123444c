/*
 * Checks how a file's import format is told from its bytes and its name, using small files in one
 * temporary folder. initTestCase writes the whole set once, and the detection rows then refer to
 * those files by name, so a row and its file must be kept in step. Several files carry content
 * that contradicts their extension, which shows whether bytes or name decide; rows whose file is
 * absent leave only the extension to go by. The remaining tests cover the format names, the rule
 * on what may be imported as artwork, and the list of file patterns.
 */
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "io/ImportFormat.h"

#include <QImage>
#include <QTemporaryDir>

namespace {

QImage sampleImage()
{
    // QImage leaves new pixels uninitialised, so the fill gives each encoder the same defined
    // picture.
    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

} // namespace

class TestImportFormat : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void detection_data();
    void detection();
    void names();
    void importableArtwork();
    void patterns();

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    void write(const QString &name, const QByteArray &bytes)
    {
        // A failed QVERIFY returns from this helper alone, so initTestCase goes on to the next
        // file. The failure still counts against initTestCase, and Qt Test then runs none of the
        // other test functions.
        QVERIFY(TestSupport::writeFile(path(name), bytes));
    }
    void saveImage(const QString &name, const char *format)
    {
        // The format is passed explicitly because the suffix may contradict it: picture-named.svg
        // gets PNG bytes. It doubles as the failure message, so a Qt without the TIFF or WebP
        // plugin names the format it lacks.
        QVERIFY2(sampleImage().save(path(name), format), format);
    }
};

void TestImportFormat::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QByteArray svg("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10mm\"/>\n");
    const QByteArray pdf("%PDF-1.5\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n");
    const QByteArray eps("%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: drawing program\n%%BoundingBox: 0 0 10 10\n");
    // The length is given because the literal holds NUL bytes; without it the array would end
    // after five bytes. Ten header bytes and the eleven of content.xml make 21.
    const QByteArray zip("PK\x03\x04\x14\0\0\0\x08\0content.xml", 21);

    write("compressed-dxf.svg", TestSupport::gzipped("  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n"));
    saveImage("picture-named.svg", "PNG");
    write("drawing.cdr", zip);
    write("drawing-zip.svg", zip);
    write("archive.zip", zip);
    write("drawing-riff.cdr", QByteArray("RIFF\x10\0\0\0CDR9vrsn", 16));
    write("sound.wav", QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16));
    write("document.pdf", pdf);
    write("pdf-based.ai", pdf);
    write("postscript-based.ai", eps);
    write("artwork.eps", eps);
    write("dos-header.eps", QByteArray("\xc5\xd0\xd3\xc6\x20\0\0\0", 8) + eps);
    write("plain.svg", svg);
    write("prefixed.xml", "<?xml version=\"1.0\"?><svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\"/>");
    // The 5,000 dashes push the svg tag to byte 5,052. The same bytes go under .xml and .svg, so
    // the two rows show what the extension adds once the tag lies too far in.
    write("long-prolog.xml", "<?xml version=\"1.0\"?>\n<!--" + QByteArray(5000, '-') + "-->\n" + svg);
    write("long-prolog.svg", "<?xml version=\"1.0\"?>\n<!--" + QByteArray(5000, '-') + "-->\n" + svg);
    write("ascii-dxf.txt", "\n\n  0\r\nSECTION\r\n  2\r\nHEADER\r\n");
    write("commented.dxf", "999\ndxflib\n  0\nSECTION\n");
    write("commented-dxf.txt", "999\ndxflib\n  0\nSECTION\n");
    write("binary.dat", QByteArray("AutoCAD Binary DXF\r\n\x1a\0", 22));
    write("plotter.txt", "IN;SP1;PU0,0;PD100,0;");
    write("own-document.png", QByteArray("IVD6\0\0\0\x13", 8));
    write("reversed-magic.ivd", QByteArray("6DVI\0\0\0\x13", 8));
    write("notes.txt", "just some words\n");
    saveImage("photo.bmp", "BMP");
    saveImage("photo.jpg", "JPEG");
    saveImage("photo-jpeg.data", "JPEG");
    saveImage("photo.tif", "TIFF");
    saveImage("photo.webp", "WEBP");
}

void TestImportFormat::detection_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<ImportFormat>("format");
    QTest::newRow("gzip named .svg") << "compressed-dxf.svg" << ImportFormat::Svgz;
    QTest::newRow("PNG named .svg") << "picture-named.svg" << ImportFormat::Image;
    // The same PK bytes stand behind three rows, and only the .cdr name turns them into Cdr: the
    // signature tells that it is a zip, not what the zip holds.
    QTest::newRow("PK named .cdr") << "drawing.cdr" << ImportFormat::Cdr;
    QTest::newRow("PK named .svg") << "drawing-zip.svg" << ImportFormat::Unknown;
    QTest::newRow("PK named .zip") << "archive.zip" << ImportFormat::Unknown;
    QTest::newRow("RIFF CDR") << "drawing-riff.cdr" << ImportFormat::Cdr;
    QTest::newRow("RIFF WAVE") << "sound.wav" << ImportFormat::Unknown;
    // No file of this name is written, so the extension alone answers, in upper or lower case. A
    // misspelt name in another row would silently be judged the same way.
    QTest::newRow("missing .plt") << "missing.plt" << ImportFormat::Hpgl;
    QTest::newRow("missing .txt") << "missing.txt" << ImportFormat::Unknown;
    QTest::newRow("missing .HPGL") << "MISSING.HPGL" << ImportFormat::Hpgl;
    QTest::newRow("PDF") << "document.pdf" << ImportFormat::Pdf;
    QTest::newRow("AI with PDF page") << "pdf-based.ai" << ImportFormat::Ai;
    QTest::newRow("AI with PostScript") << "postscript-based.ai" << ImportFormat::Ai;
    QTest::newRow("EPS") << "artwork.eps" << ImportFormat::Eps;
    QTest::newRow("DOS EPS header") << "dos-header.eps" << ImportFormat::Eps;
    QTest::newRow("SVG") << "plain.svg" << ImportFormat::Svg;
    QTest::newRow("prefixed SVG root") << "prefixed.xml" << ImportFormat::Svg;
    QTest::newRow("svg beyond 4096 bytes, .xml") << "long-prolog.xml" << ImportFormat::Unknown;
    QTest::newRow("svg beyond 4096 bytes, .svg") << "long-prolog.svg" << ImportFormat::Svg;
    QTest::newRow("ASCII DXF") << "ascii-dxf.txt" << ImportFormat::Dxf;
    // The file opens with a 999 comment group instead of 0 and SECTION, so the content is not
    // recognised and the extension has to decide. The .txt twin therefore stays Unknown.
    QTest::newRow("DXF comment first, .dxf") << "commented.dxf" << ImportFormat::Dxf;
    QTest::newRow("DXF comment first, .txt") << "commented-dxf.txt" << ImportFormat::Unknown;
    QTest::newRow("binary DXF") << "binary.dat" << ImportFormat::Dxf;
    QTest::newRow("HP-GL by content") << "plotter.txt" << ImportFormat::Hpgl;
    QTest::newRow("own document by content") << "own-document.png" << ImportFormat::Ivd;
    QTest::newRow("own document, reversed magic") << "reversed-magic.ivd" << ImportFormat::Ivd;
    QTest::newRow("plain text") << "notes.txt" << ImportFormat::Unknown;
    QTest::newRow("BMP") << "photo.bmp" << ImportFormat::Image;
    QTest::newRow("JPEG") << "photo.jpg" << ImportFormat::Image;
    QTest::newRow("JPEG, unknown extension") << "photo-jpeg.data" << ImportFormat::Image;
    QTest::newRow("TIFF") << "photo.tif" << ImportFormat::Image;
    QTest::newRow("WebP") << "photo.webp" << ImportFormat::Image;
}

void TestImportFormat::detection()
{
    QFETCH(QString, name);
    QFETCH(ImportFormat, format);
    // The names are compared first so that a failure prints readable text. The number is compared
    // as well, because values outside the known formats share the name Unknown.
    QCOMPARE(importFormatName(detectImportFormat(path(name))), importFormatName(format));
    QCOMPARE(int(detectImportFormat(path(name))), int(format));
}

void TestImportFormat::names()
{
    QCOMPARE(importFormatName(ImportFormat::Svgz), QStringLiteral("SVGZ"));
    QCOMPARE(importFormatName(ImportFormat::Hpgl), QStringLiteral("HPGL"));
    QCOMPARE(importFormatName(ImportFormat::Ivd), QStringLiteral("IVD"));
    // Numbers that match no format, above or below the range, must still give a name.
    QCOMPARE(importFormatName(ImportFormat(11)), QStringLiteral("Unknown"));
    QCOMPARE(importFormatName(ImportFormat(-1)), QStringLiteral("Unknown"));
}

void TestImportFormat::importableArtwork()
{
    QVERIFY(isImportableArtwork(path("plain.svg")));
    QVERIFY(isImportableArtwork(path("photo.bmp")));
    // Detected as Ivd by its bytes despite the .png name, and a document of the program's own is
    // not artwork to import.
    QVERIFY(!isImportableArtwork(path("own-document.png")));
    QVERIFY(!isImportableArtwork(path("archive.zip")));
}

void TestImportFormat::patterns()
{
    const QStringList patterns = supportedImportPatterns();
    for (const char *expected : {"*.svg", "*.svgz", "*.dxf", "*.ai", "*.cdr", "*.hpg", "*.png", "*.jpg", "*.bmp",
                                 "*.tif", "*.webp"})
        QVERIFY2(patterns.contains(QLatin1String(expected)), expected);
    // Listed once even if more than one format or image reader offers the suffix.
    QCOMPARE(patterns.count(QStringLiteral("*.svg")), 1);
    QVERIFY(!patterns.contains(QStringLiteral("*.epsf")));
    QVERIFY(!patterns.contains(QStringLiteral("*.ivd")));
    QStringList sorted = patterns;
    // The list must already be in plain code-unit order, so sorting a copy may change nothing.
    sorted.sort(Qt::CaseSensitive);
    QCOMPARE(patterns, sorted);
}

// The moc include below compiles the meta-object of the class declared in this source file;
// without it Q_OBJECT leaves undefined symbols at link time.
INKVANE_TEST_MAIN(TestImportFormat)
#include "tst_importformat.moc"
