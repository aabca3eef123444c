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

INKVANE_TEST_MAIN(TestPostScriptImport)
#include "tst_postscriptimport.moc"
