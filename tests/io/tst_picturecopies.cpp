#include "common/ChildPeak.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "BoundDocumentView.h"
#include "DocumentFileSupport.h"

#include "document/CutLayer.h"
#include "document/DocumentPicture.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"
#include "io/FileController.h"

#include <QFile>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// What the program may hold beside the one picture it keeps: the peak of a
// 1 GB picture held twice, or widened to 32 bits, is far past it.
constexpr qint64 pictureGrowth = qint64(1300) << 20;

// Every PNG file inside the bytes replaced by the one made for its place
// (counted from 0): a file written by the program with small pictures,
// holding large ones in their place.
QByteArray withPngsReplaced(QByteArray bytes, const std::function<QByteArray(int)> &pngFor)
{
    const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    int start = bytes.indexOf(signature);
    for (int place = 0; start >= 0; ++place) {
        const int end = bytes.indexOf("IEND", start);
        if (end < 0)
            return QByteArray();
        const QByteArray png = pngFor(place);
        bytes.replace(start, end + 8 - start, png);
        start = bytes.indexOf(signature, start + png.size());
    }
    return bytes;
}

QByteArray withPngsReplaced(const QByteArray &bytes, const QByteArray &png)
{
    return withPngsReplaced(bytes, [&png](int) { return png; });
}

// A document, or a library entry of them all, written by the program with
// `count` picture items of 4 x 4 pixels with alpha.
bool writeSmallPictures(const QString &path, bool document, int count)
{
    HV_QGraphicsScene source;
    FileController writer(nullptr, nullptr);
    writer.setCurrentDocument(&source, QString());
    for (int i = 0; i < count; ++i) {
        QImage small(4, 4, QImage::Format_ARGB32);
        small.fill(qRgba(i * 40, 0, 0, 200));
        auto *item = new HV_ImageItem(small, QStringLiteral("part%1.png").arg(i), QTransform());
        source.addItem(item);
        item->setPos(i * 10, 0);
        item->setSelected(true);
    }
    QString error;
    const bool written =
        document ? writer.writeDocument(path, &error) : writer.writeLegacyLibrarySelection(path, &error);
    if (!written)
        qWarning("%s", qPrintable(error));
    return written;
}

QList<QGraphicsItem *> documentItemsOf(const HV_QGraphicsScene &scene)
{
    QList<QGraphicsItem *> items = scene.plotObjects(Qt::AscendingOrder);
    items.erase(std::remove_if(items.begin(), items.end(), [](QGraphicsItem *item) { return !isDocumentItem(item); }),
                items.end());
    return items;
}

} // namespace

// Pictures from outside as the program holds them: once, counted, and
// refused together when a file holds more than the program may open.
class TestPictureCopies : public QObject
{
    Q_OBJECT

private slots:
    void importedPictureWithAlphaHeldOnce();
    void filesOfTooManyPictures_data();
    void filesOfTooManyPictures();
    void documentOfHugeEngravingPictures_data();
    void documentOfHugeEngravingPictures();
    void pictureThatDoesNotDecode_data();
    void pictureThatDoesNotDecode();
};

// 16000 x 16000 with alpha is some 977 MiB decoded; its pixmap would be as
// much again, and its canvas preview, scaled whole, a premultiplied copy.
void TestPictureCopies::importedPictureWithAlphaHeldOnce()
{
    INKVANE_MEASURE_PEAK_IN_CHILD(pictureGrowth);
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<HV_QGraphicsScene> scene;
    std::unique_ptr<HV_QGraphicsView> view;
    std::unique_ptr<FileController> controller;
    QVERIFY(bindDocumentView(dir, scene, view, controller));
    controller->setImportSummaryDialogsEnabled(false);
    const QString path = dir->filePath(QStringLiteral("overlay.png"));
    {
        const QByteArray png = uniformPng(16000, 16000, 6, 8, QByteArray("\x20\x40\x60\xff", 4));
        QVERIFY(png.size() < 2000000);
        QVERIFY(TestSupport::writeFile(path, png));
    }

    QSignalSpy finished(controller.get(), &FileController::importBatchFinished);
    controller->importFilePaths({path});
    QVERIFY(finished.wait(120000));
    QCOMPARE(finished.first(), (QVariantList{1, 0}));
    const QList<QGraphicsItem *> items = documentItemsOf(*scene);
    QCOMPARE(items.size(), 1);
    auto *item = static_cast<HV_ImageItem *>(items.first());
    QCOMPARE(item->type(), int(HV_ImageItem::Type));
    QCOMPARE(item->currentImage().size(), QSize(16000, 16000));
    QVERIFY(item->currentImage().hasAlphaChannel());
    QVERIFY(item->isLargeImage());
    QVERIFY(item->pixmap().isNull());
    // The first picture and the current one are the same pixels.
    QCOMPARE(item->initialImage.constBits(), item->currentImage().constBits());

    // Drawn close in from the picture itself, and far out from the preview.
    QTRY_VERIFY_WITH_TIMEOUT(!item->canvasPreview().isNull(), 120000);
    QCOMPARE(item->canvasPreview().size(), QSize(2048, 2048));
    QCOMPARE(item->canvasPreview().pixelColor(1000, 1000), QColor(0x20, 0x40, 0x60));
    view->viewport()->repaint();
    const QRectF placed = item->sceneBoundingRect();
    QImage close(64, 64, QImage::Format_RGB32);
    close.fill(Qt::white);
    {
        QPainter painter(&close);
        scene->render(&painter, QRectF(0, 0, 64, 64), QRectF(placed.center(), QSizeF(1, 1)));
    }
    QCOMPARE(close.pixelColor(32, 32), QColor(0x20, 0x40, 0x60));
}

void TestPictureCopies::filesOfTooManyPictures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("document") << QStringLiteral("document");
    QTest::newRow("library entry") << QStringLiteral("library entry");
}

// Four items of two different 16384 x 16384 pictures with alpha each: 8 GiB
// decoded, each picture within the bound, together past the total. Refused
// with none of them decoded, the document open before kept as it was.
void TestPictureCopies::filesOfTooManyPictures()
{
    QFETCH(QString, kind);
    INKVANE_MEASURE_PEAK_IN_CHILD(pictureGrowth);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const bool document = kind == QLatin1String("document");
    const QString fileName = document ? QStringLiteral("plan.ivd") : QStringLiteral("entry.ivl");
    const QString path = dir.filePath(fileName);
    QVERIFY(writeSmallPictures(path, document, 4));
    QByteArray bytes = TestSupport::readFile(path);
    QCOMPARE(bytes.count("\x89PNG\r\n\x1a\n"), 8);
    QCOMPARE(DocumentPicture::decodedBytes(QSize(16384, 16384), 32), DocumentPicture::maxDecodedBytes);
    // Pictures of the same bytes would be decoded once and count once.
    bytes = withPngsReplaced(bytes, [](int place) {
        return uniformPng(16384, 16384, 6, 8, QByteArray(1, char(place + 1)));
    });
    QVERIFY(!bytes.isEmpty());
    QVERIFY(bytes.size() < 12000000);
    QVERIFY(TestSupport::writeFile(path, bytes));

    HV_QGraphicsScene scene;
    scene.addItem(new HV_PathItem(squarePath()));
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(&scene, QString());
    QString error;
    if (document) {
        QVERIFY(!controller.readDocument(path, &error));
    } else {
        QList<QGraphicsItem *> items;
        QVERIFY(!controller.readLibraryFile(path, items, &error));
        QVERIFY(items.isEmpty());
    }
    QCOMPARE(error, QStringLiteral("%1 holds more pictures than Inkvane can open at once.").arg(fileName));
    const QList<QGraphicsItem *> kept = documentItemsOf(scene);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first()->type(), int(HV_PathItem::Type));

}

// Pictures of a few pixels, scaled to metres with adjusted settings: the
// engraving pictures rendered from them on opening would be gigabytes
// each. They count with the pictures, and the document is refused.
void TestPictureCopies::documentOfHugeEngravingPictures_data()
{
    QTest::addColumn<bool>("onLayer");
    QTest::newRow("at their own density") << false;
    // Their own settings say 50 lines an inch; the layer they are placed on,
    // whose settings they take on opening, 1200.
    QTest::newRow("at their layer's density") << true;
}

void TestPictureCopies::documentOfHugeEngravingPictures()
{
    QFETCH(bool, onLayer);
    INKVANE_MEASURE_PEAK_IN_CHILD(qint64(256) << 20);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("plan.ivd"));
    {
        HV_QGraphicsScene source;
        FileController writer(nullptr, nullptr);
        writer.setCurrentDocument(&source, QString());
        for (int i = 0; i < 2; ++i) {
            QImage small(4, 4, QImage::Format_Grayscale8);
            small.fill(100);
            auto *item = new HV_ImageItem(small, QStringLiteral("dot%1.png").arg(i), QTransform());
            int dpi = item->engraveDpi();
            if (onLayer) {
                item->plotProperties()->infill.scanlinesPerInch = 50;
                item->paletteIndex = 3;
                CutLayer *layer = source.ensureCutLayer(3, item->plotProperties(), nullptr);
                QVERIFY(layer);
                layer->infill.scanlinesPerInch = dpi = 1200;
            }
            // 31,000 dots a side: within what is engraved at all, some 1 GB.
            const double mmPerPixel = 31000 * 25.4 / dpi / 4;
            item->setTransform(QTransform::fromScale(mmPerPixel, mmPerPixel));
            // Set as the document reader sets it: nothing is rendered here.
            item->engraveSettings.adjusted = true;
            source.addItem(item);
        }
        QString error;
        QVERIFY2(writer.writeDocument(path, &error), qPrintable(error));
    }
    HV_QGraphicsScene scene;
    scene.addItem(new HV_PathItem(squarePath()));
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(&scene, QString());
    QString error;
    QVERIFY(!controller.readDocument(path, &error));
    QCOMPARE(error, QStringLiteral("plan.ivd holds more pictures than Inkvane can open at once."));
    QCOMPARE(documentItemsOf(scene).size(), 1);
}

void TestPictureCopies::pictureThatDoesNotDecode_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("damaged");
    QTest::newRow("document, no memory for it") << QStringLiteral("document") << false;
    QTest::newRow("library entry, no memory for it") << QStringLiteral("library entry") << false;
    QTest::newRow("document, damaged pixels") << QStringLiteral("document") << true;
}

// A picture within the bound and the total, whose bytes are sound, that
// cannot be decoded for the memory it takes (here: the process's address
// space held to less than it) is told too large, never damaged; one whose
// stored pixels are damaged is told damaged. Either way nothing is opened.
void TestPictureCopies::pictureThatDoesNotDecode()
{
    QFETCH(QString, kind);
    QFETCH(bool, damaged);
    // In a process of its own: its address space is narrowed.
    INKVANE_MEASURE_PEAK_IN_CHILD(pictureGrowth);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const bool document = kind == QLatin1String("document");
    const QString fileName = document ? QStringLiteral("plan.ivd") : QStringLiteral("entry.ivl");
    const QString path = dir.filePath(fileName);
    QVERIFY(writeSmallPictures(path, document, 1));
    const QSize told(16384, 8192); // 512 MiB with alpha
    QByteArray png = uniformPng(quint32(told.width()), quint32(told.height()), 6, 8, QByteArray("\x20\x40\x60\xff", 4));
    if (damaged)
        png[png.indexOf("IDAT") + 100] = char(png.at(png.indexOf("IDAT") + 100) ^ 0x5a);
    const QByteArray bytes = withPngsReplaced(TestSupport::readFile(path), png);
    QVERIFY(!bytes.isEmpty());
    QVERIFY(TestSupport::writeFile(path, bytes));

    HV_QGraphicsScene scene;
    scene.addItem(new HV_PathItem(squarePath()));
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(&scene, QString());

    // Room for reading the file, not for its picture.
    qint64 held = 0;
    {
        QFile status(QStringLiteral("/proc/self/status"));
        QVERIFY(status.open(QIODevice::ReadOnly));
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmSize:"))
                held = line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    QVERIFY(held > 0);
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_AS, &saved), 0);
    rlimit narrowed = saved;
    narrowed.rlim_cur = rlim_t(held + (qint64(256) << 20));
    QCOMPARE(setrlimit(RLIMIT_AS, &narrowed), 0);
    QString error;
    bool read = false;
    QList<QGraphicsItem *> items;
    if (document)
        read = controller.readDocument(path, &error);
    else
        read = controller.readLibraryFile(path, items, &error);
    setrlimit(RLIMIT_AS, &saved);

    QVERIFY(!read);
    QVERIFY(items.isEmpty());
    QCOMPARE(error, damaged ? QStringLiteral("%1 is damaged and could not be read.").arg(fileName)
                            : DocumentPicture::tooLargeText(fileName, told));
    const QList<QGraphicsItem *> kept = documentItemsOf(scene);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first()->type(), int(HV_PathItem::Type));
}

INKVANE_TEST_MAIN(TestPictureCopies)
#include "tst_picturecopies.moc"
