#include "common/ImportTestSupport.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "io/ArtworkImport.h"
#include "io/ImportRequest.h"
#include "io/ImportResult.h"
#include "io/PdfImport.h"
#include "platform/Confinement.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include <unistd.h>

using TestSupport::ConverterTools;
using TestSupport::notesOf;

// An outside converter taken over by a crafted file, played by a stand-in
// in the converter's place that the program starts on its own import roads:
// what it tries past its confinement is refused, and what converting needs
// (its output folder) is left to it.
class TestConverterConfinement : public QObject
{
    Q_OBJECT
private slots:
    void reachingPastTheConverterIsRefused_data();
    void reachingPastTheConverterIsRefused();
    void pageCountToolIsConfined();

private:
    // A file of the kind `head` begins, telling the stand-in what to try.
    QString orders(const QByteArray &head, const QString &name, quint16 port);

    QTemporaryDir m_folder;
};

namespace {

const QByteArray secretName("INKVANE_TEST_SECRET");

QString home()
{
    return qEnvironmentVariable("HOME");
}

QString notes()
{
    return home() + QStringLiteral("/notes.txt");
}

// What the stand-in finds, confined, with its output folder or none.
QString confinedFindings(bool outputFolder)
{
    return QStringLiteral("secret: absent; home variable: absent; NoNewPrivs: 1; Seccomp: 2; home file: refused; "
                          "home folder: refused; connect: refused; local socket: refused; program memory: refused; "
                          "program traced: refused; program signalled: refused; process group signalled: refused; "
                          "owner of signals: refused; shell: refused; output folder: ")
        + (outputFolder ? QStringLiteral("written") : QStringLiteral("none"));
}

} // namespace

QString TestConverterConfinement::orders(const QByteArray &head, const QString &name, quint16 port)
{
    const QString path = m_folder.filePath(name);
    const QByteArray text = head + "\ninkvane-stand-in\nsecret=" + secretName + "\nhome=" + QFile::encodeName(notes())
        + "\nhomeFolder=" + QFile::encodeName(home()) + "\nport=" + QByteArray::number(port)
        + "\nprogram=" + QByteArray::number(qint64(getpid())) + "\n";
    return TestSupport::writeFile(path, text) ? path : QString();
}

void TestConverterConfinement::reachingPastTheConverterIsRefused_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("scopes");
    const QString findings = confinedFindings(true);
    // Without the path rule's scopes (as on a kernel that has none) the
    // filter alone keeps signals in.
    for (const bool scopes : {true, false}) {
        const QByteArray how = scopes ? "" : ", filter alone";
        QTest::newRow((QByteArray("Ghostscript, for an EPS") + how).constData())
            << QStringLiteral("gs") << QByteArray("%!PS-Adobe-3.0 EPSF-3.0") << QStringLiteral("crafted.eps")
            << QStringLiteral("The EPS could not be converted: ") + findings << scopes;
        QTest::newRow((QByteArray("pdftocairo, for a PDF") + how).constData())
            << QStringLiteral("pdftocairo") << QByteArray("%PDF-1.4") << QStringLiteral("crafted.pdf")
            << QStringLiteral("The PDF could not be converted: ") + findings << scopes;
        QTest::newRow((QByteArray("cdr2xhtml, for a CorelDRAW drawing") + how).constData())
            << QStringLiteral("cdr2xhtml") << QByteArray("RIFF\x10\0\0\0CDR9", 12) << QStringLiteral("crafted.cdr")
            << QStringLiteral("CorelDRAW 9 could not be read: ") + findings << scopes;
    }
}

void TestConverterConfinement::reachingPastTheConverterIsRefused()
{
    QFETCH(QString, tool);
    QFETCH(QByteArray, head);
    QFETCH(QString, name);
    QFETCH(QString, error);
    QFETCH(bool, scopes);
    QVERIFY(TestSupport::writeFile(notes(), "the user's own"));
    if (!scopes)
        qputenv(Platform::Confinement::withoutScopesVariable, "1");
    qputenv(secretName.constData(), "hunter2");
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString path = orders(head, name, server.serverPort());
    QVERIFY(!path.isEmpty());
    ConverterTools tools;
    QVERIFY(QFile::copy(QStringLiteral(INKVANE_CONVERTER_STAND_IN), tools.folder() + QLatin1Char('/') + tool));
    QVERIFY(QFile(tools.folder() + QLatin1Char('/') + tool).setPermissions(QFile::ReadOwner | QFile::ExeOwner));

    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    qunsetenv(secretName.constData());
    qunsetenv(Platform::Confinement::withoutScopesVariable);

    const QStringList errors = notesOf(result, ImportNote::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(error), qPrintable(errors.first()));
    QVERIFY(!server.waitForNewConnection(100));
    QVERIFY(!QFileInfo::exists(home() + QStringLiteral("/stand-in-findings")));
}

// The page count is asked on the user's File > Import, of the file chosen:
// its tool is as confined as the converters.
void TestConverterConfinement::pageCountToolIsConfined()
{
    QVERIFY(TestSupport::writeFile(notes(), "the user's own"));
    qputenv(secretName.constData(), "hunter2");
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString path = orders("%PDF-1.4", QStringLiteral("counted.pdf"), server.serverPort());
    ConverterTools tools;
    const QString pdfinfo = tools.folder() + QStringLiteral("/pdfinfo");
    QVERIFY(QFile::copy(QStringLiteral(INKVANE_CONVERTER_STAND_IN), pdfinfo));
    QVERIFY(QFile(pdfinfo).setPermissions(QFile::ReadOwner | QFile::ExeOwner));

    const int pages = importPageCount(path);
    qunsetenv(secretName.constData());

    // Every finding but the output folder (it has none) shows it confined.
    QCOMPARE(pages, confinedFindings(false).count(QLatin1Char(';')));
    QVERIFY(!server.waitForNewConnection(100));
}

INKVANE_TEST_MAIN(TestConverterConfinement)
#include "tst_converterconfinement.moc"
