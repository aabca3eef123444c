/*
 * Checks which copies DocumentBackups keeps of a document file that is about to be overwritten.
 * Some tests save a real scene through FileController and look at the folder afterwards; others
 * call keepBackupOf() with a chosen time, so that names and pruning can be predicted to the
 * second. The backup folder is the same for all tests, so init() has to clear it before each one.
 */
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "DocumentFileSupport.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "io/DocumentBackups.h"
#include "io/FileController.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

const QDateTime saveTime(QDate(2024, 3, 5), QTime(14, 7, 9));

QStringList backupNames()
{
    return QDir(DocumentBackups::folder()).entryList(QDir::Files, QDir::Name);
}

QByteArray backupContent(const QString &name)
{
    return TestSupport::readFile(QDir(DocumentBackups::folder()).filePath(name));
}

QByteArray saveContent(int n)
{
    return QByteArrayLiteral("save ") + QByteArray::number(n);
}

void addSquare(HV_QGraphicsScene &scene, double x)
{
    auto *item = new HV_PathItem(squarePath(x, 0));
    scene.addItem(item);
    scene.addItemsWithUndo({item}, QStringLiteral("Add"));
}

// A drawing of one square bound to a document file.
struct SquareDocument
{
    explicit SquareDocument(const QString &path)
        : file(path)
    {
        addSquare(scene, 0);
        controller.setCurrentDocument(&scene, file);
    }
    bool save(QString *error = nullptr) { return controller.writeDocument(file, error); }

    QString file;
    HV_QGraphicsScene scene;
    // Declared after the scene, so it is destroyed first and never outlives the scene it was
    // given.
    FileController controller {nullptr, nullptr};
};

} // namespace

class TestDocumentBackups : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void prefixAndFolder();
    void secondSaveKeepsTheFirst();
    void emptyOldFileIsNotKept();
    void twelveSavesInOneSecondKeepSaves2To11();
    void sameFolderNamesShareOneSet();
    void namesOffThePatternAreNeverPruned();
    void unusableFolderOnlyLogs();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDocumentBackups::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // unusableFolderOnlyLogs() leaves a plain file where the folder belongs, which
    // removeRecursively() does not take away; remove() in turn does nothing to a folder.
    QFile::remove(DocumentBackups::folder());
    QDir(DocumentBackups::folder()).removeRecursively();
}

void TestDocumentBackups::prefixAndFolder()
{
    // The prefix is the parent folder, a dash and the file name without its last suffix only:
    // box.v2.ivd keeps its .v2.
    QCOMPARE(DocumentBackups::prefixFor(QStringLiteral("/work/Jobs/plan.ivd")), QStringLiteral("Jobs - plan "));
    QCOMPARE(DocumentBackups::prefixFor(QStringLiteral("/work/Jobs/box.v2.ivd")), QStringLiteral("Jobs - box.v2 "));
    FileController controller(nullptr, nullptr);
    QCOMPARE(controller.backupFolder(), DocumentBackups::folder());
    QVERIFY(DocumentBackups::folder().endsWith(QLatin1String("/Backups")));
}

void TestDocumentBackups::secondSaveKeepsTheFirst()
{
    SquareDocument document(m_dir->filePath(QStringLiteral("plan.ivd")));
    const QString &file = document.file;
    // There was no file before this save, so there is nothing to keep yet.
    QVERIFY(document.save());
    QVERIFY(backupNames().isEmpty());
    const QByteArray first = TestSupport::readFile(file);

    addSquare(document.scene, 20);
    QVERIFY(document.save());
    const QByteArray second = TestSupport::readFile(file);
    QVERIFY(second != first);
    const QStringList names = backupNames();
    QCOMPARE(names.size(), 1);
    QVERIFY(names.first().startsWith(DocumentBackups::prefixFor(file)));
    QCOMPARE(backupContent(names.first()), first);
}

void TestDocumentBackups::emptyOldFileIsNotKept()
{
    SquareDocument document(m_dir->filePath(QStringLiteral("plan.ivd")));
    QVERIFY(TestSupport::writeFile(document.file, QByteArray()));
    QVERIFY(document.save());
    QVERIFY(backupNames().isEmpty());
}

// Each backup is taken just before the next write, so at n it holds save n - 1. The first gets the
// plain name and save 1; the one at n = 3 has to avoid that name and becomes (2) with save 2, and
// so on up to (11) with save 11. That makes 11 backups, one over the limit of 10, and the plain
// one goes.
void TestDocumentBackups::twelveSavesInOneSecondKeepSaves2To11()
{
    const QString file = m_dir->filePath(QStringLiteral("Jobs/plan.ivd"));
    QVERIFY(TestSupport::writeFile(file, saveContent(1)));
    for (int n = 2; n <= 12; ++n) {
        DocumentBackups::keepBackupOf(file, saveTime);
        QVERIFY(TestSupport::writeFile(file, saveContent(n)));
    }

    QStringList expectedNames;
    QList<QByteArray> expectedContent;
    for (int n = 2; n <= 11; ++n) {
        expectedNames << QStringLiteral("Jobs - plan 2024-03-05 14-07-09 (%1).ivd").arg(n);
        expectedContent << saveContent(n);
    }
    // The folder is listed by text, where (10) and (11) come before (2).
    expectedNames.sort();
    QCOMPARE(backupNames(), expectedNames);
    for (int n = 2; n <= 11; ++n)
        QCOMPARE(backupContent(QStringLiteral("Jobs - plan 2024-03-05 14-07-09 (%1).ivd").arg(n)), saveContent(n));

    // The next second's backup is newer than all of them.
    DocumentBackups::keepBackupOf(file, saveTime.addSecs(1));
    QVERIFY(backupNames().contains(QStringLiteral("Jobs - plan 2024-03-05 14-07-10.ivd")));
    // Age goes by number and not by text: (2) is the oldest one left, though (10) sorts before it.
    QVERIFY(!backupNames().contains(QStringLiteral("Jobs - plan 2024-03-05 14-07-09 (2).ivd")));
    QCOMPARE(backupNames().size(), DocumentBackups::maxBackupsPerDocument);
}

// The prefix holds only the last folder's name, so both files count against one limit. Six backups
// each make 12, and the two oldest, both of the first file, are dropped; four of its six remain.
void TestDocumentBackups::sameFolderNamesShareOneSet()
{
    const QString first = m_dir->filePath(QStringLiteral("a/Jobs/plan.ivd"));
    const QString second = m_dir->filePath(QStringLiteral("b/Jobs/plan.ivd"));
    QVERIFY(TestSupport::writeFile(first, "first"));
    QVERIFY(TestSupport::writeFile(second, "second"));
    for (int i = 0; i < 6; ++i)
        DocumentBackups::keepBackupOf(first, saveTime.addSecs(i));
    for (int i = 0; i < 6; ++i)
        DocumentBackups::keepBackupOf(second, saveTime.addSecs(10 + i));

    const QStringList names = backupNames();
    QCOMPARE(names.size(), 10);
    int fromFirst = 0;
    for (const QString &name : names)
        fromFirst += backupContent(name) == "first";
    QCOMPARE(fromFirst, 4);
    QVERIFY(!names.contains(QStringLiteral("Jobs - plan 2024-03-05 14-07-09.ivd")));
    QVERIFY(!names.contains(QStringLiteral("Jobs - plan 2024-03-05 14-07-10.ivd")));
}

void TestDocumentBackups::namesOffThePatternAreNeverPruned()
{
    const QString file = m_dir->filePath(QStringLiteral("Jobs/plan.ivd"));
    QVERIFY(TestSupport::writeFile(file, "content"));
    // Each name is close to the pattern, and three carry a date older than any backup made here,
    // so a looser match would delete them first. Twelve backups shrink to 10 and the four names
    // stay, 14 files in all.
    const QStringList keepers = {
        QStringLiteral("Jobs - plan my copy.ivd"),
        QStringLiteral("Jobs - plan 2000-01-01 00-00-00 old.ivd"),
        QStringLiteral("Jobs - plan 2000-01-01 00-00-00 (x).ivd"),
        QStringLiteral("jobs - plan 2000-01-01 00-00-00.ivd"),
    };
    for (const QString &name : keepers)
        QVERIFY(TestSupport::writeFile(QDir(DocumentBackups::folder()).filePath(name), "mine"));
    for (int i = 0; i < 12; ++i)
        DocumentBackups::keepBackupOf(file, saveTime.addSecs(i));

    const QStringList names = backupNames();
    QCOMPARE(names.size(), 10 + keepers.size());
    for (const QString &name : keepers)
        QVERIFY2(names.contains(name), qPrintable(name));
}

void TestDocumentBackups::unusableFolderOnlyLogs()
{
    QVERIFY(TestSupport::writeFile(DocumentBackups::folder(), "not a folder"));
    SquareDocument document(m_dir->filePath(QStringLiteral("plan.ivd")));
    QVERIFY(TestSupport::writeFile(document.file, "old content"));

    // Set before the save, because the test also fails if this warning does not come. The save
    // itself has to succeed without its backup.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^keepBackupOf\\(\\): cannot create \".*/Backups\"$")));
    QString error;
    QVERIFY2(document.save(&error), qPrintable(error));
    QVERIFY(TestSupport::readFile(document.file).startsWith("IVD6"));
}

INKVANE_TEST_MAIN(TestDocumentBackups)
#include "tst_documentbackups.moc"
