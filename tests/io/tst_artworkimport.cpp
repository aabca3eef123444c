/*
 * Runs importArtworkFile and guardedImport on small files and checks the whole result: source,
 * format, notes, blocks and layers. Nearly all the input is made in the code, as literal bytes or
 * by two helpers that build a PDF and a pen plot, then written to a temporary folder that the
 * tests share. Tests with a _data companion run once for each of its rows. Expected messages are
 * compared word for word, except where a reason of varying text follows a fixed opening, so a
 * changed wording in the importer shows up here.
 */
#include "common/ImportTestSupport.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "io/ArtworkImport.h"
#include "io/ImportRequest.h"

#include <QTemporaryDir>

#include <new>
#include <stdexcept>

using TestSupport::notesOf;

namespace {

// A one-page PDF whose page draws nothing, with the artwork of the
// Illustrator file that made it in its private data.
QByteArray blankPdfWithIllustratorData(const QByteArray &artwork)
{
    // The position in the list is the object number less one, so a new object goes at the end or
    // the "n 0 R" references must be renumbered. The page (3) leads through 4 and 5 to the artwork
    // stream (6). It has no /Contents, which is what makes it blank. /Length counts the artwork
    // alone, not the line break before "endstream".
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /PieceInfo << /Illustrator 4 0 R >> >>",
        "<< /Private 5 0 R >>",
        "<< /AIPrivateData1 6 0 R >>",
        "<< /Length " + QByteArray::number(artwork.size()) + " >>\nstream\n" + artwork + "\nendstream",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the byte where "1 0 obj" begins. The first
        // is 9, the length of the header line.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    // Also taken before appending: startxref must give the byte at which the word "xref" stands.
    const int xref = pdf.size();
    // One entry more than there are objects, as entry 0 is the head of the free list: six objects
    // give "0 7", and the trailer's /Size must agree.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // A PDF reader finds entries by their fixed size of 20 bytes: ten digits, " 00000 n" and a
    // two-byte ending, here a space and a line feed. Dropping the trailing space would shift each
    // later entry.
    for (int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A plot of the given number of separate vertical strokes. Each begins with a pen-up move, so the
// importer counts it as a path of its own, and the count can be compared with pathCount().
QByteArray strokes(int count)
{
    QByteArray plot = "IN;SP1;";
    for (int i = 0; i < count; ++i) {
        // Strokes stand 200 to a row, 50 units apart, and are 40 long, so no two touch. Stroke 0
        // runs from 0,0 to 0,40, stroke 200 from 0,50 to 0,90, and stroke 30000 starts row 150 at
        // 0,7500.
        const QByteArray x = QByteArray::number(i % 200 * 50);
        const QByteArray y = QByteArray::number(i / 200 * 50);
        plot += "PU" + x + ',' + y + ";PD" + x + ',' + QByteArray::number(i / 200 * 50 + 40) + ';';
    }
    return plot;
}

} // namespace

class TestArtworkImport : public QObject
{
    Q_OBJECT
private slots:
    void missingFile();
    void refusals_data();
    void refusals();
    void cancelledBeforeTheCall();
    void largeDrawingWarning_data();
    void largeDrawingWarning();
    void escapingExceptions_data();
    void escapingExceptions();
    void illustratorBlankPageReadFromItsOwnData();
    void illustratorPostScriptReadDirectly();
    void illustratorPostScriptUnreadable();

private:
    QString write(const QString &name, const QByteArray &bytes);
    // Lives as long as the test object, so files of earlier tests are still there in later ones.
    // No test may write "gone" or "gone.svg", which have to be missing.
    QTemporaryDir folder;
};

// Gives the full path of the new file, or an empty string if it could not be written.
QString TestArtworkImport::write(const QString &name, const QByteArray &bytes)
{
    const QString path = folder.filePath(name);
    return TestSupport::writeFile(path, bytes) ? path : QString();
}

void TestArtworkImport::missingFile()
{
    const QString path = folder.filePath(QStringLiteral("gone.svg"));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    // The source is filled in even on failure, so the caller can tell which file the note belongs
    // to.
    QCOMPARE(result.source, path);
    QCOMPARE(result.notes.size(), 1);
    QCOMPARE(result.notes.first().severity, int(ImportNote::Error));
    QCOMPARE(result.notes.first().text, QStringLiteral("The file does not exist."));
    QCOMPARE(result.format, ImportFormat::Unknown);
    QVERIFY(result.layers.isEmpty());
    // A folder is no file either.
    QCOMPARE(notesOf(importArtworkFile(folder.path(), nullptr, ImportOptions()), ImportNote::Error),
             QStringList{QStringLiteral("The file does not exist.")});
}

void TestArtworkImport::refusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // A ZIP signature followed by zeros, no readable archive: the refusal has to come without
    // unpacking anything.
    const QByteArray zip = QByteArray("PK\x03\x04", 4) + QByteArray(40, '\0');
    const QByteArray token = "gAAAAABlZ2m1Wv5H0EyVq0cH8lN9xjTq";
    const QString zipError = QStringLiteral("This is a ZIP archive. Unzip it and import the files inside.");
    const QString encrypted = QStringLiteral("This file is encrypted by the program that made it and cannot be read. "
                                             "Export the design from that program as PLT, DXF or SVG.");
    QTest::newRow("ZIP named .zip") << "bundle.zip" << zip << zipError;
    QTest::newRow("ZIP named .dat") << "bundle.dat" << zip << QStringLiteral("This file type (.dat) is not supported.");
    // With no dot in the name the suffix is empty, which leaves the bare "(.)" in the message.
    QTest::newRow("ZIP without a dot") << "bundle" << zip << QStringLiteral("This file type (.) is not supported.");
    QTest::newRow("upper-case suffix") << "BUNDLE.ZIP" << zip << zipError;
    QTest::newRow("encrypted design") << "design.dat" << token << encrypted;
    // The same bytes as the row before, but here the suffix decides: .zip is answered with the ZIP
    // advice before the content is looked at as an encrypted design.
    QTest::newRow("encrypted design named .zip") << "design.zip" << token << zipError;
    // Here the content wins over the name: the leading "IVD6" is recognised although .svg is a
    // supported type.
    QTest::newRow("own document") << "design.svg" << QByteArray("IVD6") + QByteArray(20, '\0')
                                  << QStringLiteral("This is a Inkvane document. Use Open to load it.");
}

void TestArtworkImport::refusals()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const ImportResult result = importArtworkFile(write(name, bytes), nullptr, ImportOptions());
    QCOMPARE(notesOf(result, ImportNote::Error), QStringList{error});
    // Together with the line above this rules out warnings and hints beside the error.
    QCOMPARE(result.notes.size(), 1);
    QVERIFY(!result.hasContent());
    QVERIFY(result.layers.isEmpty());
}

void TestArtworkImport::cancelledBeforeTheCall()
{
    std::atomic<bool> cancel{true};
    // One file that would import and one that does not exist. The second also gets no note, which
    // shows that the cancel flag is looked at before the file is.
    for (const QString &path : {write(QStringLiteral("art.plt"), strokes(3)), folder.filePath(QStringLiteral("gone"))}) {
        const ImportResult result = importArtworkFile(path, &cancel, ImportOptions());
        QVERIFY(result.cancelled);
        QCOMPARE(result.format, ImportFormat::Unknown);
        QVERIFY(result.notes.isEmpty());
        QVERIFY(result.blocks.isEmpty());
        QVERIFY(result.layers.isEmpty());
        QCOMPARE(result.source, path);
    }
}

void TestArtworkImport::largeDrawingWarning_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("warned");
    // The two sides of the limit: 30000 outlines are still accepted silently, one more brings the
    // warning.
    QTest::newRow("30000") << 30000 << false;
    QTest::newRow("30001") << 30001 << true;
}

void TestArtworkImport::largeDrawingWarning()
{
    QFETCH(int, count);
    QFETCH(bool, warned);
    const QLocale saved;
    // The warning writes its number by the default locale, and the expected "30,001" needs the
    // English thousands comma.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const ImportResult result = importArtworkFile(write(QStringLiteral("dense.plt"), strokes(count)), nullptr,
                                                  ImportOptions());
    // Put back before the first check, because a failing QCOMPARE returns from the function at
    // once and would leave the changed locale to the tests that follow.
    QLocale::setDefault(saved);
    QCOMPARE(result.pathCount(), count);
    const QString warning = QStringLiteral("This drawing has 30,001 outlines - usually shading, gradients or very "
                                           "fine detail. It imports, but the canvas will be slow to draw while it is "
                                           "on screen.");
    QCOMPARE(notesOf(result, ImportNote::Warning), warned ? QStringList{warning} : QStringList());
    QCOMPARE(result.layers.size(), 1);
}

void TestArtworkImport::escapingExceptions_data()
{
    // The number picks the throw statement in escapingExceptions(); rows and branches must be kept
    // in step.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("out of memory") << 0 << QStringLiteral("The computer ran out of memory for this operation.");
    QTest::newRow("library exception") << 1 << QStringLiteral("the page tree is broken");
    QTest::newRow("anything else") << 2 << QStringLiteral("The operation failed.");
    QTest::newRow("exception without a text") << 3 << QStringLiteral("The operation failed.");
}

void TestArtworkImport::escapingExceptions()
{
    QFETCH(int, kind);
    QFETCH(QString, error);
    const QString path = write(QStringLiteral("art.plt"), strokes(3));
    // The return type must be spelled out, since the lambda has no return statement to deduce it
    // from. The warning added before the throw must not turn up in the result.
    const ImportResult result = guardedImport(path, [kind]() -> ImportResult {
        ImportResult partial;
        partial.addWarning(QStringLiteral("half-way"));
        if (kind == 0)
            throw std::bad_alloc();
        if (kind == 1)
            throw std::runtime_error("the page tree is broken");
        if (kind == 3)
            throw std::exception();
        // Kind 2: an int is not derived from std::exception, so only a catch-all handler can stop
        // it.
        throw 42;
    });
    // The work never set a source, so this one comes from the path handed to guardedImport.
    QCOMPARE(result.source, path);
    QCOMPARE(result.notes.size(), 1);
    QCOMPARE(notesOf(result, ImportNote::Error), QStringList{error});
    QVERIFY(result.layers.isEmpty());
    QVERIFY(!result.cancelled);

    // Without an exception the work's own result comes through.
    const ImportResult passed = guardedImport(path, [&path]() { return importArtworkFile(path, nullptr, ImportOptions()); });
    QCOMPARE(passed.pathCount(), 3);
}

void TestArtworkImport::illustratorBlankPageReadFromItsOwnData()
{
    // Two stroked lines (S) and one filled triangle (f), in points with y growing upwards. They
    // should arrive as two blocks, one of outlines and one of fills.
    const QByteArray artwork = "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 595 842\n"
                               "0 842 m 595 0 l S\n100 100 m 200 100 l S\n"
                               "10 10 m 50 10 l 50 50 l f\n";
    const QString path = write(QStringLiteral("poster.ai"), blankPdfWithIllustratorData(artwork));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QCOMPARE(result.format, ImportFormat::Ai);
    QVERIFY2(!result.hasErrors(), qPrintable(notesOf(result, ImportNote::Error).join('\n')));
    QCOMPARE(result.blocks.size(), 2);
    QCOMPARE(result.blocks.at(0).name, QStringLiteral("poster"));
    QCOMPARE(result.blocks.at(0).kind, CutLines);
    QCOMPARE(result.blocks.at(1).name, QStringLiteral("poster - filled"));
    QCOMPARE(result.blocks.at(1).kind, FilledShapes);
    // One layer number for each path of the block, hence two entries for the two lines.
    QCOMPARE(result.blocks.at(0).layers, QList<int>({0, 0}));
    QCOMPARE(result.blocks.at(1).layers, QList<int>{0});
    QCOMPARE(result.details, QStringLiteral("Illustrator private data"));
    QVERIFY(notesOf(result, ImportNote::Info)
                .contains(QStringLiteral("This file's PDF page is empty, so the artwork was read from Illustrator's "
                                         "own data in the file (2 outline(s), 1 filled shape(s)).")));
    // The box's top-left corner is the origin, y grows downwards.
    const QPainterPath diagonal = result.blocks.at(0).paths.first();
    // The line starts at 0,842, the top-left corner. The distance is held to an absolute limit, as
    // a relative comparison is of no use around zero.
    QVERIFY(QLineF(QPointF(diagonal.elementAt(0).x, diagonal.elementAt(0).y), QPointF(0, 0)).length() < 1e-9);
    // Points become millimetres by 25.4 / 72: the end at 595,0 lands at about 209.90, 297.04.
    QVERIFY(QLineF(QPointF(diagonal.elementAt(1).x, diagonal.elementAt(1).y),
                   QPointF(595 * 25.4 / 72, 842 * 25.4 / 72))
                .length()
            < 1e-9);
    QCOMPARE(result.outlinedShapes, 2);
    QCOMPARE(result.filledShapes, 1);

    // Without private data the blank page's own error stays.
    const QString bare = write(QStringLiteral("bare.ai"), blankPdfWithIllustratorData(QByteArray()).replace(
                                                              "/AIPrivateData1", "/SomethingElse1"));
    // The key put in above is as long as the one it replaces, 15 bytes, so the offsets in the
    // cross-reference table still hold.
    const ImportResult blank = importArtworkFile(bare, nullptr, ImportOptions());
    QCOMPARE(notesOf(blank, ImportNote::Error),
             QStringList{QStringLiteral("This AI file's PDF-compatible page is blank. Export the artwork as SVG or "
                                        "DXF, or save the AI again with visible PDF content.")});
    QCOMPARE(notesOf(blank, ImportNote::Info).size(), 1);
    // Only the opening is compared, as the reason for the failure follows it.
    QVERIFY(notesOf(blank, ImportNote::Info).first().startsWith(
        QStringLiteral("Illustrator's own copy of the artwork could not be read: ")));
}

void TestArtworkImport::illustratorPostScriptReadDirectly()
{
    // Ghostscript stops at the Illustrator operators; the artwork is read
    // from the page description itself.
    const QString path = write(QStringLiteral("old.ai"), "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 100 100\n"
                                                         "10 10 m 90 90 l S\n");
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QCOMPARE(result.format, ImportFormat::Ai);
    QVERIFY2(!result.hasErrors(), qPrintable(notesOf(result, ImportNote::Error).join('\n')));
    QCOMPARE(result.pathCount(), 1);
    // The block is named after the file without its suffix.
    QCOMPARE(result.blocks.first().name, QStringLiteral("old"));
    QCOMPARE(notesOf(result, ImportNote::Info),
             QStringList{QStringLiteral("The artwork was read directly from the Illustrator page description "
                                        "(1 outline(s), 0 filled shape(s)).")});

    // A shape far off the page is left out with the note of the drawing roads.
    const QString far = write(QStringLiteral("far.ai"), "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 100 100\n"
                                                        "10 10 m 90 90 l S\n0 0 m 1e36 0 l S\n");
    const ImportResult farResult = importArtworkFile(far, nullptr, ImportOptions());
    QVERIFY2(!farResult.hasErrors(), qPrintable(notesOf(farResult, ImportNote::Error).join('\n')));
    // Of the two strokes only the near one is kept; losing the other is a warning and does not
    // fail the import.
    QCOMPARE(farResult.pathCount(), 1);
    QCOMPARE(notesOf(farResult, ImportNote::Warning),
             QStringList{QStringLiteral("1 shape(s) lie too far from the rest of the drawing and were left out.")});
}

void TestArtworkImport::illustratorPostScriptUnreadable()
{
    // The first line passes for PostScript, but the body is a single unknown word, so neither way
    // of reading it finds artwork.
    const QString path = write(QStringLiteral("broken.ai"), "%!PS-Adobe-3.0\nnot_an_operator\n");
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    const QStringList errors = notesOf(result, ImportNote::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("The AI (PostScript) could not be converted: ")),
             qPrintable(errors.first()));
    // The advice on saving again comes as a separate note, so the error itself holds only the
    // reason.
    QCOMPARE(notesOf(result, ImportNote::Info),
             QStringList{QStringLiteral("If this Illustrator file will not import, save it again with \"Create PDF "
                                        "Compatible File\" ticked.")});
}

INKVANE_TEST_MAIN(TestArtworkImport)
#include "tst_artworkimport.moc"
