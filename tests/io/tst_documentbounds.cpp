#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "DocumentFileSupport.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace DocumentFormat;

namespace {

// The most the reading of a refused file may add to the process's peak.
constexpr qint64 boundedGrowthKiB = 64 * 1024;

QByteArray polygonDocument(qint32 sides)
{
    HandMadeDocument file;
    file.header(formatVersion, {layerWithIndex(0)}, 0);
    file.out << qint32(drawingType) << qint32(3) << QPointF(50, 50);
    file.itemHeader(formatVersion);
    file.out << QPointF(60, 50) << sides;
    return file.bytes;
}

QByteArray pictureDocument(const QByteArray &png)
{
    HandMadeDocument file;
    file.header(formatVersion, {layerWithIndex(0)}, 0);
    imageRecordWithPng(file, formatVersion, png);
    return file.bytes;
}

} // namespace

// Hostile documents and pictures met the way the program meets them, each
// in a process of its own: refused at once, with memory that stays where
// it was, and the document already open kept.
class TestDocumentBounds : public QObject
{
    Q_OBJECT

private slots:
    void refusedQuicklyInBoundedMemory_data();
    void refusedQuicklyInBoundedMemory();
};

void TestDocumentBounds::refusedQuicklyInBoundedMemory_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    const QString damaged = QStringLiteral("plan.ivd is damaged and could not be read.");
    QByteArray claim = pictureDocument(pngDeclaring(32768, 32767));
    QVERIFY(claim.size() < 1000);
    QTest::newRow("picture claiming 32768 x 32767 in under 1 KB") << "open" << "plan.ivd" << claim << damaged;
    const QByteArray colour = uniformPng(20000, 20000, 2, 8);
    QTest::newRow("real 20000 x 20000 colour picture")
        << "open" << "plan.ivd" << pictureDocument(colour)
        << QStringLiteral("plan.ivd holds a picture too large to open (20000 \u00d7 20000 pixels).");
    QTest::newRow("polygon of 2,147,483,647 sides") << "open" << "plan.ivd" << polygonDocument(0x7FFFFFFF) << damaged;
    QTest::newRow("polygon of 100,000,000 sides") << "open" << "plan.ivd" << polygonDocument(100000000) << damaged;
    QTest::newRow("import of a 20000 x 20000 colour PNG")
        << "import" << "photo.png" << colour
        << QStringLiteral("photo.png holds a picture too large to open (20000 \u00d7 20000 pixels).");
}

void TestDocumentBounds::refusedQuicklyInBoundedMemory()
{
    QFETCH(QString, mode);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(fileName);
    QVERIFY(TestSupport::writeFile(path, bytes));

    qRegisterMetaType<QProcess::ExitStatus>("QProcess::ExitStatus");
    QProcess child;
    QSignalSpy finished(&child, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    child.start(QStringLiteral(INKVANE_DOCUMENT_CHILD), {mode, path});
    QVERIFY2(child.waitForStarted(30000), qPrintable(child.errorString()));
    QVERIFY(finished.wait(120000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
    QVERIFY2(child.exitCode() == 1, child.readAllStandardError().constData());
    QVERIFY(lines.size() >= 2);
    const QStringList fields = lines.at(0).split(QLatin1Char(' '));
    QCOMPARE(fields.size(), 8);
    qInfo().noquote() << QTest::currentDataTag() << lines.at(0);
    QCOMPARE(lines.at(1), error);
    QCOMPARE(fields.at(7).toInt(), 1); // the document open before
    // The work itself takes milliseconds; a second leaves room for a busy machine.
    QVERIFY2(fields.at(1).toLongLong() < 1000, qPrintable(lines.at(0)));
    const qint64 growth = fields.at(5).toLongLong() - fields.at(3).toLongLong();
    QVERIFY2(growth < boundedGrowthKiB, qPrintable(lines.at(0)));
}

INKVANE_TEST_MAIN(TestDocumentBounds)
#include "tst_documentbounds.moc"
