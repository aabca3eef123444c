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

#include <QAtomicInt>
#include <QThread>
#include <QTimer>

#include <QBuffer>
#include <QFile>
#include <QScopeGuard>
#include <QPainter>
#include <QSet>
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
    void copiesOfOnePictureOpenDecodedOnce();
    void manySmallPicturesOpenShared_data();
    void manySmallPicturesOpenShared();
    void picturesJoiningKeepToTheTotal_data();
    void picturesJoiningKeepToTheTotal();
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

// 45 copies of one 12 Mpx picture (Duplicate, for a batch of tiles): 90
// stored pictures of one PNG, 4,120 MiB if each were decoded and counted,
// past the total of 4 GiB. They are decoded once, off the GUI thread, and
// shared by every item as the copies shared them before saving.
void TestPictureCopies::copiesOfOnePictureOpenDecodedOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("copies-45.ivd"));
    const QSize size(4000, 3000);
    {
        QImage picture(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
            for (int x = 0; x < size.width(); ++x)
                row[x] = qRgb(x * 255 / size.width(), y * 255 / size.height(), 128);
        }
        HV_QGraphicsScene source;
        auto *tile = new HV_ImageItem(picture, QStringLiteral("tile.png"), QTransform::fromScale(0.01, 0.01));
        source.addItem(tile);
        for (int i = 1; i < 45; ++i) {
            QGraphicsItem *copy = HV_QGraphicsScene::cloneItem(tile, false);
            copy->setPos(i * 45.0, 0);
            source.addItem(copy);
        }
        FileController writer(nullptr, nullptr);
        writer.setCurrentDocument(&source, QString());
        QString error;
        QVERIFY2(writer.writeDocument(path, &error), qPrintable(error));
    }
    QCOMPARE(TestSupport::readFile(path).count("\x89PNG\r\n\x1a\n"), 90);
    QVERIFY(90 * DocumentPicture::decodedBytes(size, 32) > DocumentPicture::maxTotalDecodedBytes());

    HV_QGraphicsScene scene;
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(&scene, QString());
    QAtomicInt decoded;
    QAtomicInt onGuiThread;
    QThread *const gui = QThread::currentThread();
    controller.pictureDecodeObserver = [&] {
        decoded.fetchAndAddRelaxed(1);
        if (QThread::currentThread() == gui)
            onGuiThread.fetchAndAddRelaxed(1);
    };
    QString error;
    QVERIFY2(controller.readDocument(path, &error), qPrintable(error));
    QCOMPARE(decoded.loadRelaxed(), 1);
    QCOMPARE(onGuiThread.loadRelaxed(), 0);
    const QList<QGraphicsItem *> items = documentItemsOf(scene);
    QCOMPARE(items.size(), 45);
    const uchar *pixels = static_cast<const HV_ImageItem *>(items.first())->currentImage().constBits();
    for (const QGraphicsItem *item : items) {
        const auto *image = static_cast<const HV_ImageItem *>(item);
        QCOMPARE(image->currentImage().size(), size);
        QCOMPARE(image->currentImage().constBits(), pixels);
        QCOMPARE(image->initialImage.constBits(), pixels);
    }
    QCOMPARE(static_cast<const HV_ImageItem *>(items.first())->currentImage().pixel(3999, 0), qRgb(254, 0, 128));
}

void TestPictureCopies::manySmallPicturesOpenShared_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("different");
    QTest::newRow("4000 different pictures") << 4000 << 4000;
    QTest::newRow("40 copies of 100 pictures") << 4000 << 100;
}

// Thousands of small pictures whose PNG files are all of one length, as
// pictures of one size and kind come out: each item's two pictures, and
// the items of one picture, share its pixels; items of different pictures
// share nothing.
void TestPictureCopies::manySmallPicturesOpenShared()
{
    QFETCH(int, items);
    QFETCH(int, different);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("small-pictures.ivd"));
    {
        QVector<QByteArray> pngs;
        for (int picture = 0; picture < different; ++picture) {
            pngs.append(storedSmallPng(qRgb(picture % 256, picture / 256, 7)));
            QCOMPARE(pngs.last().size(), pngs.first().size());
        }
        HandMadeDocument document;
        document.header(DocumentFormat::formatVersion, {}, 0);
        for (int item = 0; item < items; ++item) {
            const QByteArray &png = pngs.at(item % different);
            document.imageRecord(png, png, QPointF(item, 0), item);
        }
        QVERIFY(TestSupport::writeFile(path, document.bytes));
    }

    HV_QGraphicsScene scene;
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(&scene, QString());
    QAtomicInt decoded;
    controller.pictureDecodeObserver = [&decoded] { decoded.fetchAndAddRelaxed(1); };
    QString error;
    QVERIFY2(controller.readDocument(path, &error), qPrintable(error));
    QCOMPARE(decoded.loadRelaxed(), different);
    const QList<QGraphicsItem *> read = documentItemsOf(scene);
    QCOMPARE(read.size(), items);
    QHash<QRgb, const uchar *> pixelsOf;
    QSet<const uchar *> held;
    for (const QGraphicsItem *item : read) {
        const auto *image = static_cast<const HV_ImageItem *>(item);
        const QImage &current = image->currentImage();
        QCOMPARE(current.size(), QSize(4, 4));
        const int picture = qRound(image->pos().x()) % different;
        const QRgb colour = current.pixel(3, 3);
        QCOMPARE(colour, qRgb(picture % 256, picture / 256, 7));
        QCOMPARE(image->initialImage.constBits(), current.constBits());
        const auto known = pixelsOf.constFind(colour);
        if (known == pixelsOf.cend()) {
            pixelsOf.insert(colour, current.constBits());
            held.insert(current.constBits());
        } else {
            QCOMPARE(current.constBits(), *known);
        }
    }
    QCOMPARE(pixelsOf.size(), different);
    QCOMPARE(held.size(), different);
}

namespace {

// A picture of 64 x 64 pixels, each of its own colour, as a PNG file.
QByteArray smallPhoto(int shade)
{
    QImage photo(64, 64, QImage::Format_RGB32);
    photo.fill(qRgb(shade * 20 % 256, 100, shade * 3 % 256));
    photo.setPixel(shade % 64, 0, qRgb(0, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "png");
    return png;
}

HV_ImageItem *photoItem(int shade, double x)
{
    const QImage photo = QImage::fromData(smallPhoto(shade), "png");
    auto *item = new HV_ImageItem(photo, QStringLiteral("photo%1.png").arg(shade), QTransform::fromScale(0.2, 0.2));
    item->setPos(x, 0);
    return item;
}

} // namespace

void TestPictureCopies::picturesJoiningKeepToTheTotal_data()
{
    QTest::addColumn<QString>("road");
    QTest::newRow("import") << QStringLiteral("import");
    QTest::newRow("paste") << QStringLiteral("paste");
    QTest::newRow("library insert") << QStringLiteral("library insert");
}

// The total lowered to six and a half pictures of 16 KiB decoded (the same
// arithmetic as the real 4 GiB). The document is filled as far as the
// total admits; what would take it past is refused, naming what was being
// added, and the document the user is left with saves and opens again.
void TestPictureCopies::picturesJoiningKeepToTheTotal()
{
    QFETCH(QString, road);
    const qint64 picture = DocumentPicture::decodedBytes(QSize(64, 64), 32);
    qputenv("INKVANE_TEST_PICTURE_TOTAL", QByteArray::number(picture * 13 / 2));
    const auto restore = qScopeGuard([] { qunsetenv("INKVANE_TEST_PICTURE_TOTAL"); });
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<HV_QGraphicsScene> scene;
    std::unique_ptr<HV_QGraphicsView> view;
    std::unique_ptr<FileController> controller;
    QVERIFY(bindDocumentView(dir, scene, view, controller));
    controller->setImportSummaryDialogsEnabled(false);
    const auto importPhotos = [&](int from, int to) {
        QStringList files;
        for (int i = from; i < to; ++i) {
            files.append(dir->filePath(QStringLiteral("photo%1.png").arg(i)));
            if (!TestSupport::writeFile(files.last(), smallPhoto(i)))
                return QVariantList();
        }
        QSignalSpy finished(controller.get(), &FileController::importBatchFinished);
        controller->importFilePaths(files);
        return finished.wait(120000) ? finished.first() : QVariantList();
    };

    if (road == QLatin1String("import")) {
        QCOMPARE(importPhotos(0, 5), (QVariantList{5, 0}));
        // The document's five count: one more fits, two do not.
        QCOMPARE(importPhotos(5, 8), (QVariantList{1, 2}));
        QCOMPARE(controller->lastImportSummary(),
                 (QStringList{QStringLiteral("photo6.png holds more pictures than Inkvane can open at once."),
                              QStringLiteral("photo7.png holds more pictures than Inkvane can open at once.")}));
        QCOMPARE(documentItemsOf(*scene).size(), 6);
    } else if (road == QLatin1String("paste")) {
        HV_QGraphicsScene other;
        for (int i = 0; i < 3; ++i) {
            QGraphicsItem *item = photoItem(10 + i, i * 20.0);
            other.addItem(item);
            item->setSelected(true);
        }
        QCOMPARE(other.copySelection(), 3);
        for (int i = 0; i < 4; ++i)
            scene->addItem(photoItem(i, i * 20.0));
        QSignalSpy refused(scene.get(), &HV_QGraphicsScene::picturesPastTotal);
        QCOMPARE(scene->pasteFromClipboard(false), 0);
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.first().at(1).toString(),
                 QStringLiteral("The copied artwork holds more pictures than Inkvane can open at once."));
        QCOMPARE(documentItemsOf(*scene).size(), 4);
        // Copies share their pictures: pasted twice into the document they
        // came from, they take nothing more.
        QCOMPARE(other.pasteFromClipboard(false), 3);
        QCOMPARE(other.pasteFromClipboard(true), 3);
        QCOMPARE(documentItemsOf(other).size(), 9);
        // That document saves and opens again too.
        FileController otherFiles(nullptr, nullptr);
        otherFiles.setCurrentDocument(&other, QString());
        const QString copies = dir->filePath(QStringLiteral("copies.ivd"));
        QString error;
        QVERIFY2(otherFiles.writeDocument(copies, &error), qPrintable(error));
        HV_QGraphicsScene reopened;
        otherFiles.setCurrentDocument(&reopened, QString());
        QVERIFY2(otherFiles.readDocument(copies, &error), qPrintable(error));
        QCOMPARE(documentItemsOf(reopened).size(), 9);
    } else {
        const QString entry = dir->filePath(QStringLiteral("entry.ivl"));
        {
            HV_QGraphicsScene source;
            for (int i = 0; i < 3; ++i) {
                QGraphicsItem *item = photoItem(10 + i, i * 20.0);
                source.addItem(item);
                item->setSelected(true);
            }
            FileController writer(nullptr, nullptr);
            writer.setCurrentDocument(&source, QString());
            QVERIFY(writer.writeLegacyLibrarySelection(entry));
        }
        for (int i = 0; i < 4; ++i)
            scene->addItem(photoItem(i, i * 20.0));
        QList<QGraphicsItem *> items;
        QString error;
        QVERIFY2(controller->readLibraryFile(entry, items, &error), qPrintable(error));
        QCOMPARE(items.size(), 3);
        QString refusal;
        QCOMPARE(controller->insertLibraryItems(items, QStringLiteral("entry"), &refusal, QStringLiteral("entry.ivl")),
                 0);
        QCOMPARE(refusal, QStringLiteral("entry.ivl holds more pictures than Inkvane can open at once."));
        items.clear(); // taken, and deleted, by the refused insert
        QCOMPARE(documentItemsOf(*scene).size(), 4);
        // With one picture fewer in the document, it goes in.
        QGraphicsItem *last = documentItemsOf(*scene).last();
        scene->removeItem(last);
        delete last;
        QVERIFY(controller->readLibraryFile(entry, items, &error));
        QCOMPARE(controller->insertLibraryItems(items, QStringLiteral("entry"), &refusal, QStringLiteral("entry.ivl")),
                 3);
        QCOMPARE(documentItemsOf(*scene).size(), 6);
    }

    const QString saved = dir->filePath(QStringLiteral("plan.ivd"));
    QString error;
    QVERIFY2(controller->writeDocument(saved, &error), qPrintable(error));
    HV_QGraphicsScene reopened;
    FileController reader(nullptr, nullptr);
    reader.setCurrentDocument(&reopened, QString());
    QVERIFY2(reader.readDocument(saved, &error), qPrintable(error));
    QCOMPARE(documentItemsOf(reopened).size(), documentItemsOf(*scene).size());
}

INKVANE_TEST_MAIN(TestPictureCopies)
#include "tst_picturecopies.moc"
