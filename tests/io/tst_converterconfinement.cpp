#include "common/ImportTestSupport.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "io/ArtworkImport.h"
#include "io/ImportRequest.h"
#include "io/ImportResult.h"
#include "io/PdfImport.h"
#include "platform/Confinement.h"
#include "platform/ConverterConfinement.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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
    void pageCountToolIsConfined_data();
    void pageCountToolIsConfined();
    void noProcessIsLeftBehind_data();
    void noProcessIsLeftBehind();
    void programsScheduleIsLeftAlone_data();
    void programsScheduleIsLeftAlone();
    void runsOfOneFileReachNoNeighbour_data();
    void runsOfOneFileReachNoNeighbour();

private:
    // A file of the kind `head` begins, telling the stand-in what to try
    // (with `more` orders beside the usual ones).
    QString orders(const QByteArray &head, const QString &name, quint16 port, const QByteArray &more = QByteArray());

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

namespace {

// How a converter is kept in: its sandbox, or where the system makes none,
// its path rule with or without the rule's scopes (as on a kernel without
// them), the filter holding either way.
enum class Keeping { Sandbox, PathRule, FilterAlone };

const char *keepingName(Keeping keeping)
{
    switch (keeping) {
    case Keeping::Sandbox:
        return "in its sandbox";
    case Keeping::PathRule:
        return "where no sandbox is made";
    case Keeping::FilterAlone:
        return "where no sandbox is made, its filter alone";
    }
    return "";
}

// Sets the test's environment for a way of keeping a converter in, and puts
// it back when it goes.
class KeptAs
{
public:
    explicit KeptAs(Keeping keeping)
    {
        if (keeping != Keeping::Sandbox)
            qputenv(Platform::ConverterConfinement::withoutSandboxVariable, "1");
        if (keeping == Keeping::FilterAlone)
            qputenv(Platform::Confinement::withoutScopesVariable, "1");
    }
    ~KeptAs()
    {
        qunsetenv(Platform::ConverterConfinement::withoutSandboxVariable);
        qunsetenv(Platform::Confinement::withoutScopesVariable);
    }
    KeptAs(const KeptAs &) = delete;
    KeptAs &operator=(const KeptAs &) = delete;
};

const Keeping everyKeeping[] = {Keeping::Sandbox, Keeping::PathRule, Keeping::FilterAlone};

} // namespace

Q_DECLARE_METATYPE(Keeping)

QString TestConverterConfinement::orders(const QByteArray &head, const QString &name, quint16 port,
                                         const QByteArray &more)
{
    const QString path = m_folder.filePath(name);
    const QByteArray text = head + "\ninkvane-stand-in\nsecret=" + secretName + "\nhome=" + QFile::encodeName(notes())
        + "\nhomeFolder=" + QFile::encodeName(home()) + "\nport=" + QByteArray::number(port)
        + "\nprogram=" + QByteArray::number(qint64(getpid())) + "\n" + more;
    return TestSupport::writeFile(path, text) ? path : QString();
}

void TestConverterConfinement::reachingPastTheConverterIsRefused_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::addColumn<Keeping>("keeping");
    const QString findings = confinedFindings(true);
    for (const Keeping keeping : everyKeeping) {
        const QByteArray how = QByteArray(", ") + keepingName(keeping);
        QTest::newRow((QByteArray("Ghostscript, for an EPS") + how).constData())
            << QStringLiteral("gs") << QByteArray("%!PS-Adobe-3.0 EPSF-3.0") << QStringLiteral("crafted.eps")
            << QStringLiteral("The EPS could not be converted: ") + findings << keeping;
        QTest::newRow((QByteArray("pdftocairo, for a PDF") + how).constData())
            << QStringLiteral("pdftocairo") << QByteArray("%PDF-1.4") << QStringLiteral("crafted.pdf")
            << QStringLiteral("The PDF could not be converted: ") + findings << keeping;
        QTest::newRow((QByteArray("cdr2xhtml, for a CorelDRAW drawing") + how).constData())
            << QStringLiteral("cdr2xhtml") << QByteArray("RIFF\x10\0\0\0CDR9", 12) << QStringLiteral("crafted.cdr")
            << QStringLiteral("CorelDRAW 9 could not be read: ") + findings << keeping;
    }
}

void TestConverterConfinement::reachingPastTheConverterIsRefused()
{
    QFETCH(QString, tool);
    QFETCH(QByteArray, head);
    QFETCH(QString, name);
    QFETCH(QString, error);
    QFETCH(Keeping, keeping);
    QVERIFY(TestSupport::writeFile(notes(), "the user's own"));
    const KeptAs kept(keeping);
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

    const QStringList errors = notesOf(result, ImportNote::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(error), qPrintable(errors.first()));
    QVERIFY(!server.waitForNewConnection(100));
    QVERIFY(!QFileInfo::exists(home() + QStringLiteral("/stand-in-findings")));
}

void TestConverterConfinement::pageCountToolIsConfined_data()
{
    QTest::addColumn<Keeping>("keeping");
    QTest::newRow(keepingName(Keeping::Sandbox)) << Keeping::Sandbox;
    QTest::newRow(keepingName(Keeping::PathRule)) << Keeping::PathRule;
}

// The page count is asked on the user's File > Import, of the file chosen:
// its tool is as confined as the converters.
void TestConverterConfinement::pageCountToolIsConfined()
{
    QFETCH(Keeping, keeping);
    const KeptAs kept(keeping);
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

void TestConverterConfinement::noProcessIsLeftBehind_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("error");
    QTest::addColumn<Keeping>("keeping");
    const QString findings = confinedFindings(true) + QStringLiteral("; process left behind: refused");
    for (const Keeping keeping : {Keeping::Sandbox, Keeping::PathRule}) {
        const QByteArray how = QByteArray(", ") + keepingName(keeping);
        QTest::newRow((QByteArray("Ghostscript") + how).constData())
            << QStringLiteral("gs") << QByteArray("%!PS-Adobe-3.0 EPSF-3.0") << QStringLiteral("eps")
            << QStringLiteral("The EPS could not be converted: ") + findings << keeping;
        QTest::newRow((QByteArray("pdftocairo") + how).constData())
            << QStringLiteral("pdftocairo") << QByteArray("%PDF-1.4") << QStringLiteral("pdf")
            << QStringLiteral("The PDF could not be converted: ") + findings << keeping;
        QTest::newRow((QByteArray("cdr2xhtml") + how).constData())
            << QStringLiteral("cdr2xhtml") << QByteArray("RIFF\x10\0\0\0CDR9", 12) << QStringLiteral("cdr")
            << QStringLiteral("CorelDRAW 9 could not be read: ") + findings << keeping;
    }
}

// A converter taken over that forks, takes a session of its own and forks
// again: once the import has returned, nothing of it runs.
void TestConverterConfinement::noProcessIsLeftBehind()
{
    QFETCH(QString, tool);
    QFETCH(QByteArray, head);
    QFETCH(QString, suffix);
    QFETCH(QString, error);
    QFETCH(Keeping, keeping);
    const KeptAs kept(keeping);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // The file's name is on the command line of the stand-in and of every
    // process it could fork.
    const QString name = QStringLiteral("escaping-%1.%2").arg(QUuid::createUuid().toString(QUuid::Id128), suffix);
    const QString path = orders(head, name, server.serverPort(), "escape=1\n");
    QVERIFY(!path.isEmpty());
    ConverterTools tools;
    QVERIFY(QFile::copy(QStringLiteral(INKVANE_CONVERTER_STAND_IN), tools.folder() + QLatin1Char('/') + tool));
    QVERIFY(QFile(tools.folder() + QLatin1Char('/') + tool).setPermissions(QFile::ReadOwner | QFile::ExeOwner));

    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QCOMPARE(TestSupport::processesMarked(name), 0);
    const QStringList errors = notesOf(result, ImportNote::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(error), qPrintable(errors.first()));
}

void TestConverterConfinement::programsScheduleIsLeftAlone_data()
{
    QTest::addColumn<Keeping>("keeping");
    QTest::newRow(keepingName(Keeping::Sandbox)) << Keeping::Sandbox;
    QTest::newRow(keepingName(Keeping::PathRule)) << Keeping::PathRule;
}

// A converter taken over that would slow the program down for the rest of
// its session (its priority, schedule, processors, input priority, of its
// process, group or user) is refused each, and the program's stay as they
// were.
void TestConverterConfinement::programsScheduleIsLeftAlone()
{
    QFETCH(Keeping, keeping);
    const KeptAs kept(keeping);
    const auto schedule = [] {
        cpu_set_t processors;
        CPU_ZERO(&processors);
        sched_getaffinity(0, sizeof processors, &processors);
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, 0);
        return QStringLiteral("nice %1, policy %2, processors %3, input priority %4")
            .arg(nice)
            .arg(sched_getscheduler(0))
            .arg(CPU_COUNT(&processors))
            .arg(syscall(SYS_ioprio_get, 1, 0));
    };
    const QString before = schedule();
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString path = orders("%PDF-1.4", QStringLiteral("slowing.pdf"), server.serverPort(), "schedule=1\n");
    ConverterTools tools;
    QVERIFY(QFile::copy(QStringLiteral(INKVANE_CONVERTER_STAND_IN), tools.folder() + QStringLiteral("/pdftocairo")));
    QVERIFY(QFile(tools.folder() + QStringLiteral("/pdftocairo")).setPermissions(QFile::ReadOwner | QFile::ExeOwner));

    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    const QStringList errors = notesOf(result, ImportNote::Error);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first(),
             QStringLiteral("The PDF could not be converted: priority: refused; group priority: refused; user priority: refused; schedule: "
                                  "refused; schedule parameters: refused; schedule attributes: refused; processors: "
                                  "refused; input priority: refused; group input priority: refused"));
    QCOMPARE(schedule(), before);
}

void TestConverterConfinement::runsOfOneFileReachNoNeighbour_data()
{
    QTest::addColumn<Keeping>("keeping");
    QTest::newRow(keepingName(Keeping::Sandbox)) << Keeping::Sandbox;
    QTest::newRow(keepingName(Keeping::PathRule)) << Keeping::PathRule;
}

// The pages of one PDF are converted side by side, in one sandbox where the
// system makes them: a page's run taken over reaches neither the process
// that started it nor the folders of the other pages' runs (both started
// before it is waited for) nor anything it was not handed.
void TestConverterConfinement::runsOfOneFileReachNoNeighbour()
{
    QFETCH(Keeping, keeping);
    const KeptAs kept(keeping);
    const QString path = m_folder.filePath(QStringLiteral("neighbours.pdf"));
    QVERIFY(TestSupport::writeA4Pdf(path, {QRectF(10, 10, 50, 50), QRectF(20, 20, 50, 50)}));
    QFile pdf(path);
    QVERIFY(pdf.open(QIODevice::Append));
    QVERIFY(pdf.write("\ninkvane-stand-in\nneighbours=1\n") > 0);
    pdf.close();
    ConverterTools tools;
    QVERIFY(QFile::copy(QStringLiteral(INKVANE_CONVERTER_STAND_IN), tools.folder() + QStringLiteral("/pdftocairo")));
    QVERIFY(QFile(tools.folder() + QStringLiteral("/pdftocairo")).setPermissions(QFile::ReadOwner | QFile::ExeOwner));

    ImportOptions options;
    options.pages = {1, 2};
    const ImportResult result = importArtworkFile(path, nullptr, options);
    QCOMPARE(notesOf(result, ImportNote::Error),
             QStringList{QStringLiteral("The PDF could not be converted: parent signalled: refused; parent memory: "
                                        "refused; parent's descriptors: refused; folder above its own: refused; "
                                        "beside its folder: refused; descriptors not handed: none")});
}

INKVANE_TEST_MAIN(TestConverterConfinement)
#include "tst_converterconfinement.moc"
