#include "common/ImportTestSupport.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "io/ArtworkImport.h"
#include "io/ImportRequest.h"

#include <QDir>
#include <QTemporaryDir>

using TestSupport::ConverterTools;

namespace {

// A 200 x 100 pt rectangle whose bounding box starts 100 pt from the page's
// corner.
const QByteArray kEps = "%!PS-Adobe-3.0 EPSF-3.0\n"
                        "%%BoundingBox: 100 100 300 200\n"
                        "%%EndComments\n"
                        "newpath 100 100 moveto 300 100 lineto 300 200 lineto 100 200 lineto closepath\n"
                        "0 setgray 1 setlinewidth stroke\n"
                        "showpage\n";

QStringList errorsOf(const ImportResult &result)
{
    return TestSupport::notesOf(result, ImportNote::Error);
}

} // namespace

class TestPostScriptImport : public QObject
{
    Q_OBJECT
private slots:
    void epsCroppedToItsBoundingBox();
    void postScriptKeepsTheDefaultPage();
    void relativeNameThatLooksLikeAnOption();
    void ghostscriptError();
    void ghostscriptMissing();
    void outputThatIsNoPlainFileIsRefused_data();
    void outputThatIsNoPlainFileIsRefused();

private:
    QTemporaryDir folder;
};

void TestPostScriptImport::epsCroppedToItsBoundingBox()
{
    const QString path = folder.filePath(QStringLiteral("box.eps"));
    QVERIFY(TestSupport::writeFile(path, kEps));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QVERIFY2(errorsOf(result).isEmpty(), qPrintable(errorsOf(result).join('\n')));
    QCOMPARE(result.format, ImportFormat::Eps);
    QVERIFY2(result.details.startsWith(QStringLiteral("EPS, page 1 of 1, 70.56 x 35.28 mm; ")),
             qPrintable(result.details));
    QCOMPARE(result.pathCount(), 1);
    QCOMPARE(result.blocks.first().name, QStringLiteral("box"));
    const QRectF bounds = result.boundingRect();
    QVERIFY2(qAbs(bounds.width() - 70.56) < 0.3 && qAbs(bounds.height() - 35.28) < 0.3,
             qPrintable(QStringLiteral("%1 x %2").arg(bounds.width()).arg(bounds.height())));
}

void TestPostScriptImport::postScriptKeepsTheDefaultPage()
{
    const QString path = folder.filePath(QStringLiteral("box.ps"));
    QVERIFY(TestSupport::writeFile(path, kEps));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QVERIFY(errorsOf(result).isEmpty());
    QVERIFY2(result.details.startsWith(QStringLiteral("EPS, page 1 of 1, ")), qPrintable(result.details));
    QVERIFY2(!result.details.contains(QStringLiteral("70.56 x 35.28")), qPrintable(result.details));
    // Letter or A4, whichever Ghostscript defaults to.
    QVERIFY2(result.details.contains(QStringLiteral("215.90 x 279.40 mm"))
                 || result.details.contains(QStringLiteral("209.90 x 297.04 mm")),
             qPrintable(result.details));
    // The rectangle keeps its place on the page: 100 pt from the left.
    QVERIFY(qAbs(result.boundingRect().left() - 35.28) < 0.3);
}

void TestPostScriptImport::relativeNameThatLooksLikeAnOption()
{
    QVERIFY(TestSupport::writeFile(folder.filePath(QStringLiteral("-dNOSAFER.eps")), kEps));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    const ImportResult result = importArtworkFile(QStringLiteral("-dNOSAFER.eps"), nullptr, ImportOptions());
    QDir::setCurrent(previous);
    QVERIFY2(errorsOf(result).isEmpty(), qPrintable(errorsOf(result).join('\n')));
    QCOMPARE(result.pathCount(), 1);
    QVERIFY(result.details.startsWith(QStringLiteral("EPS, page 1 of 1, 70.56 x 35.28 mm")));
}

void TestPostScriptImport::ghostscriptError()
{
    const QString path = folder.filePath(QStringLiteral("broken.eps"));
    QVERIFY(TestSupport::writeFile(path, "%!PS\nundefined_operator_here\n"));
    const QDir temp(QDir::tempPath());
    const QStringList before = temp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    // Ghostscript's half-written PDF goes with its folder.
    QCOMPARE(temp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    const QStringList errors = errorsOf(result);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(
                 QStringLiteral("The EPS could not be converted: Error: /undefined in undefined_operator_here")),
             qPrintable(errors.first()));
}

void TestPostScriptImport::ghostscriptMissing()
{
    const QString path = folder.filePath(QStringLiteral("lonely.eps"));
    QVERIFY(TestSupport::writeFile(path, kEps));
    ConverterTools tools;
    tools.hideSearchPath();
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QCOMPARE(errorsOf(result),
             QStringList{QStringLiteral("EPS import needs Ghostscript, which was not found. Install ghostscript, or "
                                        "place gs in the tools folder beside Inkvane.")});
}

void TestPostScriptImport::outputThatIsNoPlainFileIsRefused_data()
{
    QTest::addColumn<QByteArray>("making");
    QTest::addColumn<QString>("reason"); // empty: any, as long as there is one
    // Tried by a program the converter runs in its own place, as a converter
    // taken over can (its filter refuses both, in that program's words).
    QTest::newRow("a link to another PDF") << QByteArray("exec ln -s \"$other\" \"$out\"") << QString();
    QTest::newRow("a pipe") << QByteArray("exec mkfifo \"$out\"") << QString();
    QTest::newRow("nothing, exit code 0") << QByteArray("exit 0") << QStringLiteral("gs wrote no PDF file.");
}

// What Ghostscript leaves where its PDF belongs is handed on only as a plain
// file: a link would hand the converters whatever it names (a PDF of the
// user's), a pipe would be waited on; either way the reason is told.
void TestPostScriptImport::outputThatIsNoPlainFileIsRefused()
{
    QFETCH(QByteArray, making);
    QFETCH(QString, reason);
    const QString path = folder.filePath(QStringLiteral("made.eps"));
    QVERIFY(TestSupport::writeFile(path, kEps));
    const QString other = folder.filePath(QStringLiteral("other.pdf"));
    QVERIFY(TestSupport::writeA4Pdf(other, {QRectF(10, 10, 50, 50)}));
    ConverterTools tools;
    tools.addScript(QStringLiteral("gs"), "other='" + QFile::encodeName(other)
                                              + "'\nfor a; do case $a in -sOutputFile=*) out=${a#-sOutputFile=};; "
                                                "esac; done\n"
                                              + making);
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    const QStringList errors = errorsOf(result);
    QCOMPARE(errors.size(), 1);
    const QString start = QStringLiteral("The EPS could not be converted: ");
    QVERIFY2(errors.first().startsWith(start) && errors.first().size() > start.size(), qPrintable(errors.first()));
    if (!reason.isEmpty())
        QCOMPARE(errors.first(), start + reason);
    QCOMPARE(result.pathCount(), 0);
}

INKVANE_TEST_MAIN(TestPostScriptImport)
#include "tst_postscriptimport.moc"
