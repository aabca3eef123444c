#include "common/DxfTestFiles.h"
#include "common/ImportTestSupport.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "io/ArtworkImport.h"
#include "io/DxfImport.h"
#include "io/ImportRequest.h"

#include <QTemporaryDir>
#include <QTextCodec>

using namespace DxfTest;
using TestSupport::notesOf;

namespace {

Groups inches()
{
    return {G(9, "$INSUNITS"), G(70, 1)};
}

Groups layerTable()
{
    return {G(0, "LAYER"), G(2, "cut"), G(70, 0), G(62, 1), G(6, "CONTINUOUS")};
}

} // namespace

class TestDxfImport : public QObject
{
    Q_OBJECT
private slots:
    void units_data();
    void units();
    void emptyDrawing();
    void unitNames_data();
    void unitNames();
    void pathOutsideTheLocalCodePage();

private:
    QTemporaryDir folder;
};

void TestDxfImport::units_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<double>("choice");
    QTest::addColumn<QString>("details");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("fileUnit");

    Drawing inchDrawing;
    inchDrawing.header = inches();
    inchDrawing.layers = layerTable();
    inchDrawing.entities = line(0, 0, 2, 1, "cut");
    const QByteArray inch = file(inchDrawing);
    QTest::newRow("inch read as mm") << inch << 1.0
                                     << QStringLiteral("units mm (set by you; the file says inch), 1 colour(s)") << 2.0
                                     << 25.4;
    QTest::newRow("inch as the file says") << inch << 0.0 << QStringLiteral("units inch, 1 colour(s)") << 50.8 << 25.4;
    QTest::newRow("choice equal to the file's") << inch << 25.4 << QStringLiteral("units inch, 1 colour(s)") << 50.8
                                                << 25.4;

    Drawing mmDrawing;
    mmDrawing.header = {G(9, "$INSUNITS"), G(70, 4)};
    mmDrawing.layers = layerTable();
    mmDrawing.entities = line(0, 0, 30, 10, "cut") + line(0, 20, 30, 20, "cut", 5);
    QTest::newRow("mm read as cm") << file(mmDrawing) << 10.0
                                   << QStringLiteral("units cm (set by you; the file says mm), 2 colour(s)") << 300.0
                                   << 1.0;
}

void TestDxfImport::units()
{
    QFETCH(QByteArray, file);
    QFETCH(double, choice);
    QFETCH(QString, details);
    QFETCH(double, width);
    QFETCH(double, fileUnit);
    const QString path = folder.filePath(QStringLiteral("part.dxf"));
    QVERIFY(TestSupport::writeFile(path, file));
    ImportOptions options;
    options.dxfUnitMm = choice;
    const ImportResult result = importArtworkFile(path, nullptr, options);
    QVERIFY2(!result.hasErrors(), qPrintable(notesOf(result, ImportNote::Error).join('\n')));
    QCOMPARE(result.format, ImportFormat::Dxf);
    QCOMPARE(result.details, details);
    QCOMPARE(result.unitMm, fileUnit);
    QVERIFY2(qAbs(result.boundingRect().width() - width) < 1e-6, qPrintable(QString::number(result.boundingRect().width())));
    QCOMPARE(result.blocks.size(), 1);
    QCOMPARE(result.blocks.first().name, QStringLiteral("part"));
    QVERIFY(result.blocks.first().groupPath.isEmpty());
}

void TestDxfImport::emptyDrawing()
{
    Drawing drawing;
    drawing.header = inches();
    const QString path = folder.filePath(QStringLiteral("empty.dxf"));
    QVERIFY(TestSupport::writeFile(path, file(drawing)));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QCOMPARE(notesOf(result, ImportNote::Error), QStringList{QStringLiteral("No drawable entities were found in this DXF.")});
    QCOMPARE(result.unitMm, 25.4);
    QVERIFY(result.layers.isEmpty());

    // Lines of a layer that the file never defines have no colour.
    Drawing colourless;
    colourless.entities = line(0, 0, 10, 0, "ghost") + line(0, 5, 10, 5, "0", 3) + line(0, 10, 10, 10, "ghost");
    QVERIFY(TestSupport::writeFile(path, file(colourless)));
    const ImportResult lines = importArtworkFile(path, nullptr, ImportOptions());
    QVERIFY(!lines.hasErrors());
    QVERIFY(notesOf(lines, ImportNote::Info)
                .contains(QStringLiteral("2 line(s) had no colour in the file and were put on layer 00.")));
    QCOMPARE(lines.pathCount(), 3);
}

void TestDxfImport::unitNames_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("name");
    QTest::newRow("mm") << 1.0 << "mm";
    QTest::newRow("inch") << 25.4 << "inch";
    QTest::newRow("nearly an inch") << 25.4 * (1 + 1e-14) << "inch";
    QTest::newRow("cm") << 10.0 << "cm";
    QTest::newRow("m") << 1000.0 << "m";
    QTest::newRow("feet") << 304.8 << "feet";
    QTest::newRow("micrometre") << 0.001 << "x0.001 mm";
    QTest::newRow("mile") << 1609344.0 << "x1609344 mm";
}

void TestDxfImport::unitNames()
{
    QFETCH(double, factor);
    QFETCH(QString, name);
    QCOMPARE(unitFactorName(factor), name);
}

void TestDxfImport::pathOutsideTheLocalCodePage()
{
    // A Latin-1 code page cannot hold the Japanese name.
    QTextCodec *const locale = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    const QString name = QStringLiteral("\u56f3\u9762.dxf");
    const bool fits = fitsLocal8Bit(name);
    Drawing drawing;
    drawing.entities = line(0, 0, 10, 0, "0", 1);
    const QString path = folder.filePath(name);
    const bool written = TestSupport::writeFile(path, file(drawing));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QTextCodec::setCodecForLocale(locale);
    QVERIFY(!fits);
    QVERIFY(fitsLocal8Bit(QStringLiteral("plain-name.dxf")));
    QVERIFY(written);
    QVERIFY2(!result.hasErrors(), qPrintable(notesOf(result, ImportNote::Error).join('\n')));
    QCOMPARE(result.blocks.size(), 1);
    QCOMPARE(result.blocks.first().name, QStringLiteral("import"));
}

INKVANE_TEST_MAIN(TestDxfImport)
#include "tst_dxfimport.moc"
