#include "common/ChildPeak.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "DocumentFileSupport.h"

#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "io/ArtworkImport.h"
#include "io/FileController.h"
#include "io/ImportRequest.h"
#include "io/ImportResult.h"

#include <QElapsedTimer>
#include <QPainterPath>
#include <QTemporaryDir>

#include <algorithm>

using namespace DocumentFormat;

namespace {

// The most the reading of a refused file may add to the process's peak.
constexpr qint64 boundedGrowth = qint64(64) << 20;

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
    INKVANE_MEASURE_PEAK_IN_CHILD(boundedGrowth);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(fileName);
    QVERIFY(TestSupport::writeFile(path, bytes));

    // The document open beside it, whose work a refused file must leave be.
    HV_QGraphicsScene scene;
    QPainterPath square;
    square.addRect(0, 0, 10, 10);
    scene.addItem(new HV_PathItem(square));
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(&scene, QString());

    QElapsedTimer timer;
    timer.start();
    bool read = false;
    QString text;
    if (mode == QLatin1String("open")) {
        read = controller.readDocument(path, &text);
    } else {
        const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
        read = !result.hasErrors();
        for (const ImportNote &note : result.notes) {
            if (note.severity == ImportNote::Error)
                text = note.text;
        }
    }
    const qint64 elapsed = timer.elapsed();
    QVERIFY(!read);
    QCOMPARE(text, error);
    const QList<QGraphicsItem *> all = scene.plotObjects(Qt::AscendingOrder);
    QCOMPARE(int(std::count_if(all.cbegin(), all.cend(), isDocumentItem)), 1); // the document open before
    // The work itself takes milliseconds; a second leaves room for a busy machine.
    QVERIFY2(elapsed < 1000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
}

INKVANE_TEST_MAIN(TestDocumentBounds)
#include "tst_documentbounds.moc"
