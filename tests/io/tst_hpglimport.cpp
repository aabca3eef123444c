/*
 * Imports small HPGL plots written to a temporary folder and checks what comes back: blocks,
 * layers, notes, details and size. One group of rows shows how pens become named blocks on layers.
 * Another puts a shape of absurd size beside a normal square, and expects the shape to be dropped
 * with a warning while the square survives. A plot with nothing left to draw has to end in an
 * error, whether it was empty from the start or lost its only shape.
 */
#include "common/ImportTestSupport.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "io/ArtworkImport.h"
#include "io/ImportRequest.h"

#include <QTemporaryDir>

using TestSupport::notesOf;

class TestHpglImport : public QObject
{
    Q_OBJECT
private slots:
    void onePenOneBlock_data();
    void onePenOneBlock();
    void refusedFile();
    void shapesPastTheBound_data();
    void shapesPastTheBound();

private:
    QTemporaryDir folder;
};

void TestHpglImport::onePenOneBlock_data()
{
    QTest::addColumn<QByteArray>("plot");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("layers");
    QTest::addColumn<QString>("pens");
    // With several pens each block's name gets its pen number; a single pen, as in the next row,
    // leaves the bare file name. Pens 1, 2 and 3 go to layers 0, 1 and 2, while pen 31 comes round
    // to layer 0 again.
    QTest::newRow("three pens") << QByteArray("IN;SP1;PU0,0;PD400,0;SP2;PU0,400;PD400,400;SP31;PU0,800;PD400,800;")
                                << QStringList{"plot - pen 1", "plot - pen 2", "plot - pen 31"}
                                << QList<int>({0, 1, 0}) << QStringLiteral("1,2,31");
    QTest::newRow("one pen") << QByteArray("IN;SP3;PU0,0;PD400,0,400,400;") << QStringList{"plot"} << QList<int>{2}
                             << QStringLiteral("3");
}

void TestHpglImport::onePenOneBlock()
{
    QFETCH(QByteArray, plot);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, layers);
    QFETCH(QString, pens);
    // The block names are built from this file's base name, so renaming it means changing the
    // names column too.
    const QString path = folder.filePath(QStringLiteral("plot.plt"));
    QVERIFY(TestSupport::writeFile(path, plot));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QVERIFY2(!result.hasErrors(), qPrintable(notesOf(result, ImportNote::Error).join('\n')));
    QCOMPARE(result.format, ImportFormat::Hpgl);
    QCOMPARE(result.blocks.size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(result.blocks.at(i).name, names.at(i));
        // Without this check a block with no layers would pass, as the loop below would have
        // nothing to compare.
        QVERIFY(!result.blocks.at(i).layers.isEmpty());
        for (int layer : result.blocks.at(i).layers)
            QCOMPARE(layer, layers.at(i));
    }
    QVERIFY2(result.details.endsWith(QStringLiteral(" command(s), pen(s) %1, 0.025 mm units").arg(pens)),
             qPrintable(result.details));
    // 400 plotter units are 10 mm.
    QCOMPARE(result.boundingRect().width(), 10.0);
}

void TestHpglImport::refusedFile()
{
    const QString path = folder.filePath(QStringLiteral("nothing.plt"));
    // Initialises and selects a pen but never moves it, so the plot is valid yet draws nothing.
    QVERIFY(TestSupport::writeFile(path, "IN;SP1;"));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QCOMPARE(notesOf(result, ImportNote::Error),
             QStringList{QStringLiteral("No drawing commands were found in this plotter file.")});
    QVERIFY(result.blocks.isEmpty());
}


void TestHpglImport::shapesPastTheBound_data()
{
    QTest::addColumn<QByteArray>("plot");
    QTest::addColumn<int>("paths");
    QTest::addColumn<QString>("error");
    const QByteArray far = "1" + QByteArray(36, '0');
    const QByteArray square = "PU0,0;PD400,0,400,400,0,400,0,0;";
    QTest::newRow("circle of radius 10^36") << "IN;SP1;" + square + "PU0,0;CI" + far + ";" << 1 << QString();
    QTest::newRow("line to 10^24") << "IN;SP1;PU0,0;PD1" + QByteArray(24, '0') + ",0;" + square << 1 << QString();
    // Qt leaves points past about 1e128 out of a path without a word: the
    // line came in as a diagonal, the circle went unnoticed.
    const QByteArray beyond = "1" + QByteArray(200, '0');
    QTest::newRow("line through 10^200") << "IN;SP1;PU0,0;PD" + beyond + ",0,400,400;" + square << 1 << QString();
    QTest::newRow("circle of radius 10^200") << "IN;SP1;" + square + "PU0,0;CI" + beyond + ";" << 1 << QString();
    // Scaling to a user range of 10^-12 and 10^-300 makes a unit step huge.
    const QByteArray scaled = "IN;SP1;" + square + "IP0,0,400,400;";
    // The user range 0 to 10^-12 spans 400 plotter units, so PD1,0 lands at 4 x 10^14 units, or
    // 10^13 mm. The square comes before IP and SC and keeps its plain units.
    QTest::newRow("scaled to 10^-12") << scaled + "SC0,0." + QByteArray(11, '0') + "1,0,1;PU0,0;PD1,0;" << 1
                                      << QString();
    QTest::newRow("scaled to 10^-300") << scaled + "SC0,0." + QByteArray(299, '0') + "1,0,1;PU0,0;PD1,0;" << 1
                                       << QString();
    // The warning is still expected here, together with the error: the circle is left out first,
    // and then nothing remains.
    QTest::newRow("nothing else") << "IN;SP1;PU0,0;CI" + far + ";" << 0
                                  << QStringLiteral("No drawing commands were found in this plotter file.");
}

void TestHpglImport::shapesPastTheBound()
{
    QFETCH(QByteArray, plot);
    QFETCH(int, paths);
    QFETCH(QString, error);
    const QString path = folder.filePath(QStringLiteral("far.plt"));
    QVERIFY(TestSupport::writeFile(path, plot));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QCOMPARE(notesOf(result, ImportNote::Error), error.isEmpty() ? QStringList() : QStringList{error});
    QCOMPARE(notesOf(result, ImportNote::Warning),
             QStringList{QStringLiteral("1 shape(s) lie too far from the rest of the drawing and were left out.")});
    QCOMPARE(result.pathCount(), paths);
    // The square runs from 0 up to 400 units, 10 mm, and comes out at y = -10 to 0 because y grows
    // downward in the result. Had any of the far shape stayed, the rectangle would be larger.
    if (paths > 0)
        QCOMPARE(result.boundingRect(), QRectF(0, -10, 10, 10));
}

INKVANE_TEST_MAIN(TestHpglImport)
#include "tst_hpglimport.moc"
