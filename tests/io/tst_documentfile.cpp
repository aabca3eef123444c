/*
 * Writes drawings to document files and reads them back, and feeds the reader and the writer input
 * they have to refuse. Many tests go through save() and open(), which bind a scene to a controller
 * made for that one call; storedOrder() then lists the items of both scenes in the same order, so
 * they can be compared index by index. Files that a scene would not produce are put together value
 * by value with HandMadeDocument. The refusal tests compare the open scene, or the file on disk,
 * before and after, because a refusal has to leave them as they were.
 */
#include "common/TestMain.h"
#include "common/PictureContainers.h"
#include "common/ReaderProcesses.h"
#include "common/TestSupport.h"
#include "common/UntouchedPicture.h"

#include "BoundDocumentView.h"
#include "DocumentFileSupport.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_GroupItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/HV_TextItem.h"
#include "document/LayerPalette.h"
#include "engrave/ImageEngraveSettings.h"
#include "geometry/VectorNetwork.h"
#include "io/FileController.h"
#include "io/ItemRecords.h"
#include "io/OlderItemForm.h"
#include "io/PictureReader.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUndoStack>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <csignal>
#include <thread>
#include <limits>

using namespace DocumentFormat;

namespace {

// The items a document file would hold, from the bottom of the stacking order up. Items that are
// not part of the document and types without a record are filtered out, so position i in a saved
// scene pairs with position i in the scene read from its file.
QList<QGraphicsItem *> storedOrder(const HV_QGraphicsScene &scene)
{
    QList<QGraphicsItem *> items;
    for (QGraphicsItem *item : scene.plotObjects(Qt::AscendingOrder)) {
        if (isDocumentItem(item) && isStoredItemType(item->type()))
            items.append(item);
    }
    return items;
}

void addToScene(HV_QGraphicsScene &scene, const QList<QGraphicsItem *> &items)
{
    for (QGraphicsItem *item : items)
        scene.addItem(item);
    scene.addItemsWithUndo(items, QStringLiteral("Add"));
}

QList<int> layerOrder(const HV_QGraphicsScene &scene)
{
    QList<int> order;
    for (const CutLayer *layer : scene.cutLayers())
        order.append(layer->paletteIndex);
    return order;
}

// Fills the positions from left to right. The current order is read again for each move, because
// the move before it may have shifted the others: to get 5, 2, 9 from 2, 5, 9, the first step
// moves position 1 to 0, and the other two find their layer in place. Each number in the wanted
// order has to be a layer of the scene, or indexOf() gives -1.
void arrangeLayers(HV_QGraphicsScene &scene, const QList<int> &order)
{
    for (int target = 0; target < order.size(); ++target)
        scene.moveCutLayer(layerOrder(scene).indexOf(order[target]), target);
}

QPainterPath trianglePath()
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(20, 0);
    path.lineTo(10, 15);
    path.closeSubpath();
    return path;
}

QImage filledImage(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Both sides are converted first, so a picture that comes back in another pixel format still
// counts as equal when its colours and alpha match.
bool sameImage(const QImage &a, const QImage &b)
{
    return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

// A failed comparison returns from this helper only, not from the test. Callers that go on
// afterwards have to ask QTest::currentTestFailed(), as the round trip does after each layer.
void compareLayers(const CutLayer &a, const CutLayer &b)
{
    QCOMPARE(b.paletteIndex, a.paletteIndex);
    QCOMPARE(b.name, a.name);
    QCOMPARE(b.mode, a.mode);
    QVERIFY(b.infill == a.infill);
    QVERIFY(b.outline == a.outline);
    QCOMPARE(b.output, a.output);
    QCOMPARE(b.show, a.show);
    QCOMPARE(b.lock, a.lock);
}

void comparePlacementAndState(const QGraphicsItem *a, const QGraphicsItem *b)
{
    QCOMPARE(b->pos(), a->pos());
    QCOMPARE(b->transform(), a->transform());
    QCOMPARE(b->zValue(), a->zValue());
    QCOMPARE(b->isVisible(), a->isVisible());
    QCOMPARE(bool(b->flags() & QGraphicsItem::ItemIsSelectable), bool(a->flags() & QGraphicsItem::ItemIsSelectable));
    QCOMPARE(bool(b->flags() & QGraphicsItem::ItemIsMovable), bool(a->flags() & QGraphicsItem::ItemIsMovable));
    const HV_PlotObject *pa = plotObjectOf(a);
    const HV_PlotObject *pb = plotObjectOf(b);
    QCOMPARE(pb->paletteIndex, pa->paletteIndex);
    QCOMPARE(pb->hiddenIndividually, pa->hiddenIndividually);
    QCOMPARE(pb->lockedIndividually, pa->lockedIndividually);
    QCOMPARE(pb->plotProperties()->name, pa->plotProperties()->name);
    QVERIFY(*pb->plotProperties() == *pa->plotProperties());
}

// Compares a saved item with the one read for it: first the shared state, then the fields of its
// kind. The saved item has to be the first argument, because only a drawn shape on that side may
// turn into a path on the other.
void compareItems(const QGraphicsItem *a, const QGraphicsItem *b)
{
    QVERIFY(a && b);
    comparePlacementAndState(a, b);
    if (QTest::currentTestFailed())
        return;
    // Shapes whose path the drawn-shape record cannot rebuild come back as paths.
    if (a->type() == HV_DrawingItem::Type && b->type() == HV_PathItem::Type) {
        const auto *drawing = static_cast<const HV_DrawingItem *>(a);
        // Only a pen stroke and a shape with rounded corners may come back as a path; for any
        // other shape the change of type is a failure. The outline has to be the same, and no
        // vector network may appear.
        QVERIFY(drawing->shapeKind() == HV_DrawingItem::Pen || drawing->cornerRadius() > 0);
        QCOMPARE(static_cast<const HV_PathItem *>(b)->path(), drawing->path());
        QVERIFY(!static_cast<const HV_PathItem *>(b)->syncedVectorNetwork());
        return;
    }
    QCOMPARE(b->type(), a->type());
    switch (a->type()) {
    case HV_ImageItem::Type: {
        const auto *ia = static_cast<const HV_ImageItem *>(a);
        const auto *ib = static_cast<const HV_ImageItem *>(b);
        QCOMPARE(ib->sourceName, ia->sourceName);
        QVERIFY(sameImage(ib->initialImage, ia->initialImage));
        QVERIFY(sameImage(ib->currentImage(), ia->currentImage()));
        QVERIFY(ib->engraveSettings == ia->engraveSettings);
        QCOMPARE(ib->engraveSettings.mode, ia->engraveSettings.mode);
        break;
    }
    case HV_DrawingItem::Type: {
        const auto *da = static_cast<const HV_DrawingItem *>(a);
        const auto *db = static_cast<const HV_DrawingItem *>(b);
        QCOMPARE(db->shapeKind(), da->shapeKind());
        QCOMPARE(db->startPoint(), da->startPoint());
        QCOMPARE(db->endPoint(), da->endPoint());
        QCOMPARE(db->polygonSides(), da->polygonSides());
        QCOMPARE(db->path(), da->path());
        break;
    }
    case HV_TextItem::Type: {
        const auto *ta = static_cast<const HV_TextItem *>(a);
        const auto *tb = static_cast<const HV_TextItem *>(b);
        QCOMPARE(tb->storageHtml(), ta->storageHtml());
        QCOMPARE(tb->fontSize(), ta->fontSize());
        break;
    }
    case HV_PathItem::Type: {
        const auto *pa = static_cast<const HV_PathItem *>(a);
        const auto *pb = static_cast<const HV_PathItem *>(b);
        QCOMPARE(pb->path(), pa->path());
        // Asks first whether both or neither has a network. Without this the comparison below
        // could follow a null pointer on the read item.
        QCOMPARE(bool(pb->syncedVectorNetwork()), bool(pa->syncedVectorNetwork()));
        if (pa->syncedVectorNetwork())
            QVERIFY(*pb->syncedVectorNetwork() == *pa->syncedVectorNetwork());
        break;
    }
    case HV_GroupItem::Type: {
        // Members are paired by their order in childItems() and compared by this same function, so
        // nested groups are followed all the way down. The sizes are compared first to keep the
        // index valid, and the loop stops at the first failure.
        const QList<QGraphicsItem *> ma = a->childItems();
        const QList<QGraphicsItem *> mb = b->childItems();
        QCOMPARE(mb.size(), ma.size());
        for (int i = 0; i < ma.size() && !QTest::currentTestFailed(); ++i)
            compareItems(ma[i], mb[i]);
        break;
    }
    default:
        QFAIL("unexpected item type");
    }
}

// What a refused open must leave alone. The items are compared by address and not by content, so
// swapping them for equal ones counts as a change.
struct SceneSnapshot
{
    QList<QGraphicsItem *> items;
    QList<int> layers;
    int undoCount = 0;
    int activePalette = 0;
};

SceneSnapshot snapshotOf(const HV_QGraphicsScene &scene)
{
    return {storedOrder(scene), layerOrder(scene), scene.undoStack()->count(), scene.activePalette()};
}

// A transform with a turn, unequal scales, a shear and a move that no
// binary fraction gives exactly.
QTransform skewed(int seed)
{
    return QTransform().translate(0.1 * seed + 0.37, 0.3 + seed / 7.0).rotate(13.7 * seed + 3).scale(1.3, 0.7).shear(0.11, 0);
}

HV_TextItem *textOf(const QString &html, double size, int seed)
{
    auto *text = new HV_TextItem(QPointF(5.3 * seed, 12.1));
    text->setStorageHtml(html, size);
    text->setTransform(skewed(seed));
    return text;
}

using SceneFiller = std::function<QList<QGraphicsItem *>()>;

} // namespace

// Lets a data column hold a function: QTest passes its values through the meta-type system, which
// needs the type declared. The macro has to stand at global scope, which is why the unnamed
// namespace is closed before it.
Q_DECLARE_METATYPE(SceneFiller)

class TestDocumentFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void roundTripKeepsEveryField();
    void equalZKeepsStackingOrder();
    void emptyDrawingIsAValidDocument();
    void fileEndingAfterActiveIndexIsEmpty();
    void layerTableOf32RecordsRead();
    void outOfRangeIndexAndNanZRead_data();
    void outOfRangeIndexAndNanZRead();
    void olderFormatVersionsRead_data();
    void olderFormatVersionsRead();
    void hiddenGroupKeepsOwnHiddenMembers();
    void readerRefusals_data();
    void readerRefusals();
    void writerRefusals_data();
    void writerRefusals();
    void progressReportsPositions();
    void picturesWithinTheBoundReopen_data();
    void picturesWithinTheBoundReopen();
    void thousandSidedPolygonReopens();
    void pictureTheReaderRefusesIsNotWritten();
    void savedBytesAreTheStreamedForm_data();
    void savedBytesAreTheStreamedForm();
    void pictureTextKeysNeverBlockASave_data();
    void pictureTextKeysNeverBlockASave();
    void pictureTheWriterRefusesIsNamed_data();
    void pictureTheWriterRefusesIsNamed();
    void reopenedDocumentWritesTheSameBytes_data();
    void reopenedDocumentWritesTheSameBytes();
    void pictureWhoseReaderEndedCouldNotBeRead_data();
    void pictureWhoseReaderEndedCouldNotBeRead();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    bool save(HV_QGraphicsScene &scene, const QString &file, QString *error = nullptr);
    bool open(HV_QGraphicsScene &scene, const QString &file, QString *error = nullptr);
    void fillWithOtherDocument(HV_QGraphicsScene &scene);

    std::unique_ptr<QTemporaryDir> m_dir;
};

// QTest calls this before each test and each data row. Replacing the pointer deletes the folder of
// the run before, so the same file names can be used again without finding old files.
void TestDocumentFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Each call binds a new controller to the scene, with an empty path, so no controller state
// carries over from one save to the next. The outcome is the returned flag; the error text matters
// only to callers that pass a place for it.
bool TestDocumentFile::save(HV_QGraphicsScene &scene, const QString &file, QString *error)
{
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(&scene, QString());
    return controller.writeDocument(file, error);
}

// Replaces the scene's content with the file's when it succeeds. Tests that need to see the
// replacement fill the scene with fillWithOtherDocument() first.
bool TestDocumentFile::open(HV_QGraphicsScene &scene, const QString &file, QString *error)
{
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(&scene, QString());
    return controller.readDocument(file, error);
}

// What the scene held before a file is opened into it: items on layers 0
// and 3 and an undo step.
void TestDocumentFile::fillWithOtherDocument(HV_QGraphicsScene &scene)
{
    auto *a = new HV_PathItem(squarePath(100, 100));
    a->paletteIndex = 0;
    auto *b = new HV_PathItem(squarePath(120, 100));
    b->paletteIndex = 3;
    addToScene(scene, {a, b});
}

// Puts a picture, drawn shapes, text, paths and nested groups into a scene, saves it, opens the
// file into a scene that already holds other work and compares the two. The top items spread over
// layers 2, 5 and 9, and one drawing is hidden and another locked, so layer order and item states
// are tested along with the shapes.
void TestDocumentFile::roundTripKeepsEveryField()
{
    HV_QGraphicsScene source;

    auto *image = new HV_ImageItem(filledImage(8, 6, Qt::red), QStringLiteral("photo.png"),
                                   QTransform::fromScale(0.5, 0.25));
    // One blue pixel separates the edited picture from the first one, so a file that mixed the two
    // up, or stored only one, would fail.
    QImage edited = filledImage(8, 6, Qt::red);
    edited.setPixelColor(3, 2, Qt::blue);
    image->setImage(edited);
    ImageEngraveSettings settings;
    settings.mode = 2;
    settings.brightness = 12;
    settings.contrast = -7;
    settings.gamma = 1.4;
    settings.sharpen = 30;
    settings.sharpenRadius = 3;
    settings.denoise = 25;
    settings.threshold = 99;
    settings.invert = true;
    settings.dotSpacing = 0.8;
    settings.screenAngle = 30;
    settings.blackPoint = 10;
    settings.whitePoint = 240;
    settings.adjusted = true;
    image->setEngraveSettings(settings);
    image->setPos(10, 20);
    image->setZValue(2.5);
    image->paletteIndex = 2;

    QList<QGraphicsItem *> drawings;
    // The loop relies on the shape kinds being consecutive numbers from Line to Pen, and the later
    // lookup drawings[HV_DrawingItem::Ellipse] also on Line being 0.
    for (int kind = HV_DrawingItem::Line; kind <= HV_DrawingItem::Pen; ++kind) {
        auto *drawing = new HV_DrawingItem(kind, QPointF(0, 0));
        drawing->setPos(30 + 20 * kind, 40);
        drawing->setTransform(QTransform().rotate(10 * kind));
        drawing->setPolygonSides(7);
        if (kind == HV_DrawingItem::Pen) {
            for (const QPointF p : {QPointF(32, 41), QPointF(36, 45), QPointF(41, 42), QPointF(44, 48)})
                drawing->addFreehandPoint(p + QPointF(20 * kind, 0));
        } else {
            // The end point is given in scene coordinates. Mapping the local point (8, 5) there,
            // after position and turn are set, gives each shape the same local end point whatever
            // its angle.
            drawing->setEndPoint(drawing->mapToScene(QPointF(8, 5)));
        }
        drawing->paletteIndex = 5;
        drawings.append(drawing);
    }
    // A rectangle with a corner radius is one of the shapes compareItems() expects back as a path.
    auto *rounded = new HV_DrawingItem(HV_DrawingItem::Rectangle, QPointF(0, 0));
    rounded->setPos(150, 40);
    rounded->setCornerRadius(2);
    rounded->setEndPoint(QPointF(170, 55));
    rounded->paletteIndex = 5;

    auto *text = new HV_TextItem(QPointF(50, 60));
    text->setHtml(QStringLiteral("<p>Hello <b>laser</b></p>"));
    text->setFontSize(14);
    text->setTransform(QTransform().rotate(30));
    text->paletteIndex = 9;

    // This member is on layer 2 while the outer group gets layer 9, so a reader that gave members
    // the layer of their group would be caught.
    auto *innerPath = new HV_PathItem(trianglePath());
    innerPath->setPos(5, 5);
    innerPath->paletteIndex = 2;
    auto *innerShape = new HV_DrawingItem(HV_DrawingItem::Ellipse, QPointF(0, 0));
    innerShape->setPos(20, 80);
    innerShape->setEndPoint(QPointF(26, 80));
    auto *inner = new HV_GroupItem;
    inner->addMembers({innerPath, innerShape});
    auto *outerPath = new HV_PathItem(squarePath(60, 80, 5));
    auto *outer = new HV_GroupItem;
    outer->addMembers({inner, outerPath});
    outer->setPos(3, 4);
    outer->paletteIndex = 9;

    auto *synced = new HV_PathItem;
    synced->setVectorNetwork(VectorNetwork::fromPainterPath(squarePath(0, 120, 15)));
    synced->paletteIndex = 9;
    // Setting a path over a vector network leaves the network out of step with it. The file has to
    // bring back the triangle, with no synced network.
    auto *stale = new HV_PathItem;
    stale->setVectorNetwork(VectorNetwork::fromPainterPath(squarePath(30, 120, 15)));
    stale->setPath(trianglePath());
    stale->paletteIndex = 9;

    QList<QGraphicsItem *> all = {image};
    all += drawings;
    all += {rounded, text, outer, synced, stale};
    addToScene(source, all);

    // The flag is set first and then put into effect by applyLayerToItem(), once the item is in
    // the scene and has its layer. The two checks below make sure that the states to be saved
    // really took hold, or the comparison after reading would prove nothing about them.
    auto *hidden = static_cast<HV_DrawingItem *>(drawings[HV_DrawingItem::Ellipse]);
    hidden->hiddenIndividually = true;
    source.applyLayerToItem(hidden);
    auto *locked = static_cast<HV_DrawingItem *>(drawings[HV_DrawingItem::Polygon]);
    locked->lockedIndividually = true;
    source.applyLayerToItem(locked);
    QVERIFY(!hidden->isVisible());
    QVERIFY(!(locked->flags() & QGraphicsItem::ItemIsSelectable));

    CutLayer layer2 = *source.cutLayer(2);
    layer2.name = QStringLiteral("Birch 3 mm");
    layer2.mode = CutLayerFillOutline;
    layer2.outline.cutSpeed = 12;
    layer2.infill.airAssist = 0;
    source.setCutLayer(2, layer2);
    CutLayer layer9 = *source.cutLayer(9);
    layer9.output = false;
    layer9.outline.passes = 3;
    source.setCutLayer(9, layer9);
    arrangeLayers(source, {5, 2, 9});
    QCOMPARE(layerOrder(source), QList<int>({5, 2, 9}));
    source.setActivePalette(2);

    QString error;
    QVERIFY2(save(source, path("plan.ivd"), &error), qPrintable(error));
    // The first four bytes are the magic, then comes format version 5 as a big-endian 16-bit
    // number. The length is given to QByteArray because the bytes include a zero, where a plain C
    // string would end.
    QCOMPARE(TestSupport::readFile(path("plan.ivd")).left(6), QByteArray("\x49\x56\x44\x36\x00\x05", 6));

    HV_QGraphicsScene target;
    fillWithOtherDocument(target);
    QVERIFY2(open(target, path("plan.ivd"), &error), qPrintable(error));

    QCOMPARE(layerOrder(target), QList<int>({5, 2, 9}));
    for (int i = 0; i < 3; ++i) {
        compareLayers(*source.cutLayers()[i], *target.cutLayers()[i]);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(target.activePalette(), 2);
    // The undo step that fillWithOtherDocument() made belongs to the drawing that was replaced, so
    // it has to be gone.
    QCOMPARE(target.undoStack()->count(), 0);

    const QList<QGraphicsItem *> expected = storedOrder(source);
    const QList<QGraphicsItem *> read = storedOrder(target);
    QCOMPARE(read.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        compareItems(expected[i], read[i]);
        if (QTest::currentTestFailed())
            return;
    }

    const int staleIndex = expected.indexOf(stale);
    QCOMPARE(read[staleIndex]->type(), int(HV_PathItem::Type));
    QVERIFY(!static_cast<HV_PathItem *>(read[staleIndex])->syncedVectorNetwork());
    QVERIFY(static_cast<HV_PathItem *>(read[expected.indexOf(synced)])->syncedVectorNetwork());

    QGraphicsItem *readOuter = read[expected.indexOf(outer)];
    QVERIFY(readOuter->flags() & QGraphicsItem::ItemIsSelectable);
    // The outer group's two members and the inner group's two. Only the group at the top may be
    // selected or moved by itself, so none of these may come back with those flags.
    const QList<QGraphicsItem *> members = {readOuter->childItems()[0], readOuter->childItems()[1],
                                            readOuter->childItems()[0]->childItems()[0],
                                            readOuter->childItems()[0]->childItems()[1]};
    for (const QGraphicsItem *member : members) {
        QVERIFY(!(member->flags() & QGraphicsItem::ItemIsSelectable));
        QVERIFY(!(member->flags() & QGraphicsItem::ItemIsMovable));
    }
    QCOMPARE(target.itemsOnLayer(2).size(), source.itemsOnLayer(2).size());
    QCOMPARE(target.itemsOnLayer(9).size(), source.itemsOnLayer(9).size());
}

// Two z values shared by 100 squares each leave the order within each half to the stacking order
// alone. Square i starts at x = i, so the list of x values tells which item stands where.
void TestDocumentFile::equalZKeepsStackingOrder()
{
    HV_QGraphicsScene source;
    QList<QGraphicsItem *> items;
    for (int i = 0; i < 200; ++i) {
        auto *item = new HV_PathItem(squarePath(i, 0, 1));
        item->setZValue(i % 2);
        item->paletteIndex = 1;
        items.append(item);
    }
    addToScene(source, items);
    QVERIFY(save(source, path("stack.ivd")));

    HV_QGraphicsScene target;
    QVERIFY(open(target, path("stack.ivd")));
    const auto xs = [](const HV_QGraphicsScene &scene) {
        QList<double> list;
        for (const QGraphicsItem *item : storedOrder(scene))
            list.append(static_cast<const HV_PathItem *>(item)->path().boundingRect().x());
        return list;
    };
    QCOMPARE(xs(target).size(), 200);
    QCOMPARE(xs(target), xs(source));
}

// An empty drawing may be saved to a new path, while saving it over a file with content is
// refused, as writerRefusals() checks. The result is just the header: magic, version, a layer
// count of 0 and the active index, 4 + 2 + 4 + 4 = 14 bytes.
void TestDocumentFile::emptyDrawingIsAValidDocument()
{
    HV_QGraphicsScene empty;
    QVERIFY(save(empty, path("empty.ivd")));
    HandMadeDocument expected;
    expected.header(formatVersion, {}, 0);
    QCOMPARE(TestSupport::readFile(path("empty.ivd")), expected.bytes);

    HV_QGraphicsScene target;
    fillWithOtherDocument(target);
    QVERIFY(open(target, path("empty.ivd")));
    QVERIFY(!target.hasContent());
    QVERIFY(target.cutLayers().isEmpty());
}

// A file may end right after the active index: its layers are read and there are no items. The
// layers stand in the order 3, 1, so a reader that sorted them would fail.
void TestDocumentFile::fileEndingAfterActiveIndexIsEmpty()
{
    HandMadeDocument file;
    CutLayer three = layerWithIndex(3, QStringLiteral("Acrylic"));
    three.mode = CutLayerFill;
    file.header(formatVersion, {three, layerWithIndex(1)}, 1);
    QVERIFY(TestSupport::writeFile(path("layers.ivd"), file.bytes));

    HV_QGraphicsScene target;
    fillWithOtherDocument(target);
    QString error;
    QVERIFY2(open(target, path("layers.ivd"), &error), qPrintable(error));
    QVERIFY(!target.hasContent());
    QCOMPARE(layerOrder(target), QList<int>({3, 1}));
    QCOMPARE(target.cutLayer(3)->name, QStringLiteral("Acrylic"));
    QCOMPARE(target.cutLayer(3)->mode, int(CutLayerFill));
    QCOMPARE(target.activePalette(), 1);
}

// The table may hold 32 records although only the indices 0 to 29 exist. Of two records with the
// same index the first counts, so 32 records make 30 layers, and layers 4 and 7 keep their first
// names. One record more is refused, as readerRefusals() checks.
void TestDocumentFile::layerTableOf32RecordsRead()
{
    QList<CutLayer> layers;
    for (int i = 0; i < 30; ++i)
        layers.append(layerWithIndex(i, QStringLiteral("first %1").arg(i)));
    layers.append(layerWithIndex(4, QStringLiteral("second 4")));
    layers.append(layerWithIndex(7, QStringLiteral("second 7")));
    HandMadeDocument file;
    file.header(formatVersion, layers, 0);
    file.pathRecord(formatVersion, squarePath(), QPointF(), 4);
    QVERIFY(TestSupport::writeFile(path("full.ivd"), file.bytes));

    HV_QGraphicsScene target;
    QString error;
    QVERIFY2(open(target, path("full.ivd"), &error), qPrintable(error));
    QCOMPARE(target.cutLayers().size(), 30);
    QCOMPARE(target.cutLayer(4)->name, QStringLiteral("first 4"));
    QCOMPARE(target.cutLayer(7)->name, QStringLiteral("first 7"));
    QCOMPARE(target.itemsOnLayer(4).size(), 1);
}

// Layer indices run from 0 to 29. A stored index outside them goes to layer 0, except -1, which
// stands for no layer and takes the active one, here 6. A z value that is not a number is read as
// 0, because it cannot be put in order with others.
void TestDocumentFile::outOfRangeIndexAndNanZRead_data()
{
    QTest::addColumn<int>("storedIndex");
    QTest::addColumn<double>("storedZ");
    QTest::addColumn<int>("expectedIndex");
    QTest::addColumn<double>("expectedZ");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("index 77, NaN z") << 77 << nan << 0 << 0.0;
    QTest::newRow("index 30") << 30 << 1.5 << 0 << 1.5;
    QTest::newRow("index -5") << -5 << -2.0 << 0 << -2.0;
    QTest::newRow("index 29") << 29 << 0.0 << 29 << 0.0;
    QTest::newRow("no layer goes to the active one") << -1 << 0.0 << 6 << 0.0;
}

void TestDocumentFile::outOfRangeIndexAndNanZRead()
{
    QFETCH(int, storedIndex);
    QFETCH(double, storedZ);
    QFETCH(int, expectedIndex);
    QFETCH(double, expectedZ);

    HandMadeDocument file;
    file.header(formatVersion, {layerWithIndex(6)}, 6);
    file.pathRecord(formatVersion, squarePath(), QPointF(), storedIndex, storedZ);
    file.pathRecord(formatVersion, squarePath(20, 0), QPointF(), 6, 1.0);
    QVERIFY(TestSupport::writeFile(path("odd.ivd"), file.bytes));

    HV_QGraphicsScene target;
    QVERIFY(open(target, path("odd.ivd")));
    QGraphicsItem *item = nullptr;
    // Found by its shape and not by its position, since the stored z decides where it stands: -2
    // puts it below the second square, 1.5 above.
    for (QGraphicsItem *candidate : storedOrder(target)) {
        if (static_cast<HV_PathItem *>(candidate)->path() == squarePath())
            item = candidate;
    }
    QVERIFY(item);
    QCOMPARE(plotObjectOf(item)->paletteIndex, expectedIndex);
    QCOMPARE(item->zValue(), expectedZ);
    QVERIFY(target.itemsOnLayer(expectedIndex).contains(plotObjectOf(item)));

    // The sort of the next save stays well defined.
    QVERIFY(save(target, path("again.ivd")));
    HV_QGraphicsScene again;
    QVERIFY(open(again, path("again.ivd")));
    QCOMPARE(storedOrder(again).size(), 2);
}

void TestDocumentFile::olderFormatVersionsRead_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("version 0: layers without mode") << 0;
    QTest::newRow("version 2: no hidden or locked") << 2;
    QTest::newRow("version 3: image without engrave settings") << 3;
    QTest::newRow("version 4: path without network flag") << 4;
}

// Writes a file as each older format version had it and checks what the missing fields become. A
// field is written only from the version that introduced it, so a reader that expected it earlier
// would take the following bytes for it and lose its place.
void TestDocumentFile::olderFormatVersionsRead()
{
    QFETCH(int, version);
    const auto v = quint16(version);
    CutLayer layer = layerWithIndex(8, QStringLiteral("Oak"));
    layer.mode = CutLayerFill;
    layer.lock = true;

    HandMadeDocument file;
    file.header(v, {layer}, 8);
    // A path shown but stored as not visible, an image, a text.
    file.out << qint32(pathType);
    file.itemHeader(v, QPointF(1, 2), 8, 0.0, false, true, true);
    file.out << squarePath();
    if (v >= vectorNetworkVersion)
        file.out << false;
    const QImage picture = filledImage(4, 4, Qt::black);
    file.out << qint32(imageType);
    file.itemHeader(v, QPointF(20, 0), 8);
    file.out << QStringLiteral("scan.tif") << picture << picture;
    if (v >= engraveSettingsVersion)
        file.out << ImageEngraveSettings();
    file.out << qint32(textType);
    file.itemHeader(v, QPointF(40, 0), 8);
    file.out << QStringLiteral("<p>Tag</p>") << 12.0;
    QVERIFY(TestSupport::writeFile(path("old.ivd"), file.bytes));

    HV_QGraphicsScene target;
    QString error;
    QVERIFY2(open(target, path("old.ivd"), &error), qPrintable(error));
    const QList<QGraphicsItem *> items = storedOrder(target);
    QCOMPARE(items.size(), 3);

    const CutLayer *read = target.cutLayer(8);
    QVERIFY(read);
    QCOMPARE(read->name, QStringLiteral("Oak"));
    // A version 0 layer comes back without the mode and the lock that were set above: it is an
    // outline layer and not locked.
    QCOMPARE(read->mode, version == 0 ? int(CutLayerOutline) : int(CutLayerFill));
    QCOMPARE(read->lock, version != 0);

    const HV_PlotObject *path = plotObjectOf(items[0]);
    QCOMPARE(items[0]->pos(), QPointF(1, 2));
    // The item was stored as not visible, yet these flags come from the hidden and locked fields,
    // which versions before 3 lack. There the item counts as neither.
    QCOMPARE(path->hiddenIndividually, version >= 3);
    QCOMPARE(path->lockedIndividually, version >= 3);

    const auto *image = static_cast<const HV_ImageItem *>(items[1]);
    QCOMPARE(image->sourceName, QStringLiteral("scan.tif"));
    // Version 3 and older give the current picture the settings of a new one.
    const ImageEngraveSettings expected
        = version >= 4 ? ImageEngraveSettings() : defaultEngraveSettings(picture, QString());
    QVERIFY(image->engraveSettings == expected);
    QCOMPARE(image->engraveSettings.mode, expected.mode);

    QCOMPARE(static_cast<const HV_TextItem *>(items[2])->toPlainText(), QStringLiteral("Tag"));
    QCOMPARE(static_cast<const HV_TextItem *>(items[2])->fontSize(), 12.0);
}

// Hiding a group makes Qt report its members as invisible too, so visibility alone does not tell
// which member was hidden itself. The read group is therefore shown again: the member hidden only
// through it has to appear, the other has to stay hidden.
void TestDocumentFile::hiddenGroupKeepsOwnHiddenMembers()
{
    HV_QGraphicsScene source;
    auto *shown = new HV_PathItem(squarePath(0, 0));
    auto *ownHidden = new HV_PathItem(squarePath(20, 0));
    auto *group = new HV_GroupItem;
    group->addMembers({shown, ownHidden});
    group->paletteIndex = 1;
    addToScene(source, {group});
    plotObjectOf(ownHidden)->hiddenIndividually = true;
    source.applyLayerToItem(plotObjectOf(ownHidden));
    group->hiddenIndividually = true;
    source.applyLayerToItem(group);
    QVERIFY(save(source, path("hidden.ivd")));

    HV_QGraphicsScene target;
    QVERIFY(open(target, path("hidden.ivd")));
    QGraphicsItem *readGroup = storedOrder(target).value(0);
    QVERIFY(readGroup && !readGroup->isVisible());
    QGraphicsItem *readShown = readGroup->childItems()[0];
    QGraphicsItem *readHidden = readGroup->childItems()[1];
    QVERIFY(!readShown->isVisible());

    readGroup->setVisible(true);
    QVERIFY(readShown->isVisible());
    QVERIFY(!readHidden->isVisible());
    QVERIFY(plotObjectOf(readHidden)->hiddenIndividually);
    QVERIFY(!plotObjectOf(readShown)->hiddenIndividually);
}

// Each row is a whole file with a fault and the exact message it has to cause. The message depends
// on how far the reader gets: foreign magic, a newer version, an unreadable layer table, then
// damage in the records or a picture that is too large.
void TestDocumentFile::readerRefusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    const QString notOurs = QStringLiteral("plan.ivd is not a Inkvane document.");
    const QString newer = QStringLiteral("plan.ivd was written by a newer version of Inkvane.");
    const QString layerTable = QStringLiteral("plan.ivd is damaged - its layer table is not readable.");
    const QString damaged = QStringLiteral("plan.ivd is damaged and could not be read.");
    const quint16 v = formatVersion;

    {
        HandMadeDocument file;
        file.header(v, {}, 0, magicOf('I', 'V', 'D', '7'));
        QTest::newRow("wrong magic") << file.bytes << notOurs;
    }
    QTest::newRow("empty file") << QByteArray() << notOurs;
    {
        HandMadeDocument file;
        file.header(0xFFFF, {}, 0);
        QTest::newRow("version 0xFFFF") << file.bytes << newer;
    }
    {
        HandMadeDocument file;
        file.header(6, {}, 0);
        QTest::newRow("version 6") << file.bytes << newer;
    }
    {
        QList<CutLayer> layers;
        // The indices start again after 29, so each record is valid by itself and only their
        // number, one above 32, is wrong.
        for (int i = 0; i < 33; ++i)
            layers.append(layerWithIndex(i % 30));
        HandMadeDocument file;
        file.header(v, layers, 0);
        QTest::newRow("33 layer records") << file.bytes << layerTable;
    }
    {
        HandMadeDocument file;
        file.header(v, {layerWithIndex(1), layerWithIndex(2), layerWithIndex(3)}, 1);
        // Magic, version and layer count take 4 + 2 + 4 = 10 bytes, so the cut falls 130 bytes
        // into the three records.
        const int cut = 10 + 130;
        QTest::newRow("cut inside the layer table") << file.bytes.left(cut) << layerTable;
        HandMadeDocument noIndex;
        noIndex.header(v, {layerWithIndex(1)}, 1);
        QTest::newRow("cut before the active index") << noIndex.bytes.left(noIndex.bytes.size() - 2) << layerTable;
    }
    {
        HandMadeDocument file;
        file.header(v, {layerWithIndex(1)}, 1);
        file.pathRecord(v, squarePath(), QPointF(), 1);
        file.pathRecord(v, trianglePath(), QPointF(), 1);
        // The three rows share one stream that grows: the two cuts are taken while it ends with
        // the second path, then a type id is appended with nothing behind it.
        QTest::newRow("record cut in the middle") << file.bytes.left(file.bytes.size() - 40) << damaged;
        QTest::newRow("record without its last byte") << file.bytes.left(file.bytes.size() - 1) << damaged;
        file.out << qint32(textType);
        QTest::newRow("type id without a record") << file.bytes << damaged;
    }
    {
        HandMadeDocument file;
        file.header(v, {}, 0);
        file.out << qint32(12345);
        file.itemHeader(v);
        QTest::newRow("unknown type id") << file.bytes << damaged;
    }
    for (int kind : {5, -1}) {
        HandMadeDocument file;
        file.header(v, {}, 0);
        file.out << qint32(drawingType) << qint32(kind) << QPointF();
        file.itemHeader(v);
        file.out << QPointF(5, 5) << qint32(6);
        QTest::newRow(qPrintable(QStringLiteral("drawn shape kind %1").arg(kind))) << file.bytes << damaged;
    }
    {
        HandMadeDocument file;
        file.header(v, {}, 0);
        file.out << qint32(pathType);
        file.itemHeader(v);
        // The count promises 2,147,483,647 elements and the data of one follows. The reader has to
        // find this out without first making room for the count.
        file.out << qint32(0x7FFFFFFF) << qint32(0) << 0.0 << 0.0;
        QTest::newRow("path count 2^31-1") << file.bytes << damaged;
    }
    {
        HandMadeDocument file;
        file.header(v, {}, 0);
        // Each group claims one member, the next group. A reader that called itself for each level
        // without a limit could use up its stack here before it reached the path at the end.
        for (int i = 0; i < 100000; ++i)
            file.groupStart(v, 1);
        file.pathRecord(v, squarePath());
        QTest::newRow("100,000 nested groups") << file.bytes << damaged;
    }
    {
        HandMadeDocument file;
        file.header(v, {}, 0);
        file.out << qint32(imageType);
        file.itemHeader(v);
        // The 1 is what QDataStream writes before a picture that is not null; the PNG follows
        // without a length of its own.
        file.out << QStringLiteral("huge.png") << qint32(1);
        const QByteArray png = pngDeclaring(60000, 60000);
        file.out.writeRawData(png.constData(), png.size());
        file.out << filledImage(2, 2, Qt::white) << ImageEngraveSettings();
        QTest::newRow("picture declaring 60000 x 60000") << file.bytes << damaged;
    }
    {
        HandMadeDocument file;
        file.header(v, {}, 0);
        file.out << qint32(pathType);
        file.itemHeader(v);
        file.out << squarePath() << true << qint32(7);
        QTest::newRow("bad vector network") << file.bytes << damaged;
    }

    // Pictures: a header that its data cannot fill is damage; a real picture
    // larger decoded than a document may hold is refused as such.
    const auto tooLarge = [](int width, int height) {
        return QStringLiteral("plan.ivd holds a picture too large to open (%1 \u00d7 %2 pixels).").arg(width).arg(height);
    };
    // Truecolour with 8 bits a channel, decoded to 32 bits a pixel: 20000 x 20000 x 4 is 1.6 GB.
    // Its data does fill the size it states, so the message has to name the picture as too large
    // and not call the file damaged.
    const QByteArray colour = uniformPng(20000, 20000, 2, 8);
    {
        HandMadeDocument file;
        file.header(v, {}, 0);
        imageRecordWithPng(file, v, pngDeclaring(32768, 32767));
        QTest::newRow("picture claiming 32768 x 32767") << file.bytes << damaged;
    }
    {
        HandMadeDocument file;
        file.header(v, {}, 0);
        imageRecordWithPng(file, v, colour);
        QTest::newRow("real 20000 x 20000 colour picture") << file.bytes << tooLarge(20000, 20000);
    }
    {
        // 64 bits a pixel decoded: 1.07 GiB, where 8-bit colour would fit.
        HandMadeDocument file;
        file.header(v, {}, 0);
        imageRecordWithPng(file, v, uniformPng(12000, 12000, 6, 16));
        QTest::newRow("real 12000 x 12000 16-bit picture") << file.bytes << tooLarge(12000, 12000);
    }
    {
        HandMadeDocument file;
        file.header(v, {}, 0);
        file.out << qint32(imageType);
        file.itemHeader(v);
        // The first picture is tiny and only the edited one is past the bound, so both have to be
        // measured.
        file.out << QStringLiteral("edited.png") << filledImage(2, 2, Qt::white) << qint32(1);
        file.out.writeRawData(colour.constData(), colour.size());
        file.out << ImageEngraveSettings();
        QTest::newRow("edited picture too large") << file.bytes << tooLarge(20000, 20000);
    }
    {
        HandMadeDocument file;
        file.header(v, {}, 0);
        // The refusal has to keep its own message on the way up from inside a group, after a
        // member that was read without fault.
        file.groupStart(v, 2);
        file.pathRecord(v, squarePath());
        imageRecordWithPng(file, v, colour);
        QTest::newRow("too large picture inside a group") << file.bytes << tooLarge(20000, 20000);
    }
    {
        const QByteArray older = olderStreamBytes([&colour](QDataStream &out) {
            out << olderDocumentMagic << qint16(1);
            writeOlderPicture(out, 108, colour);
        });
        QTest::newRow("too large picture in an older document") << older << tooLarge(20000, 20000);
    }
    // The largest number of sides a drawing may have is 1,000, so 1,001 is the closest value
    // refused; thousandSidedPolygonReopens() checks the other side of the limit.
    for (const qint32 sides : {0x7FFFFFFF, 100000000, 1001}) {
        HandMadeDocument file;
        file.header(v, {}, 0);
        file.out << qint32(drawingType) << qint32(HV_DrawingItem::Polygon) << QPointF(50, 50);
        file.itemHeader(v);
        file.out << QPointF(10, 0) << sides;
        QTest::newRow(qPrintable(QStringLiteral("polygon of %L1 sides").arg(sides))) << file.bytes << damaged;
    }
    {
        HandMadeDocument file;
        file.header(v, {}, 0);
        file.groupStart(v, 0x7FFFFFFF);
        file.pathRecord(v, squarePath());
        QTest::newRow("group claiming 2^31-1 members") << file.bytes << damaged;
    }
    // Geometry no drawing holds, and a transform Qt cannot invert: the
    // rectangle's end point would be mapped back through the identity and
    // grow by 2^224 on every open.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QList<QPair<const char *, QPointF>> positions{
        {"path at 1e36", QPointF()}, {"position 1e300", QPointF(1e300, 0)}, {"position not a number", QPointF(nan, 0)}};
    for (const auto &row : positions) {
        HandMadeDocument file;
        file.header(v, {}, 0);
        // The row with a null position is the one whose path is moved to 1e36; the other two keep
        // the path at 0 and carry the fault in the position. A point holding NaN is not null, so
        // it takes the right branch.
        file.pathRecord(v, squarePath(row.second.isNull() ? 1e36 : 0.0), row.second);
        QTest::newRow(row.first) << file.bytes << damaged;
    }
    {
        HandMadeDocument file;
        file.header(v, {}, 0);
        file.out << qint32(drawingType) << qint32(HV_DrawingItem::Rectangle) << QPointF(0, 0);
        file.itemHeader(v, QPointF(), 0, 0.0, true, false, false, true, QTransform(1, 0, 0, 0, 1, 0, 0, 0, std::ldexp(1.0, -224)));
        file.out << QPointF(8, 8) << qint32(0);
        QTest::newRow("transform with m33 = 2^-224") << file.bytes << damaged;
    }
}

// The scene gets items, an undo step and active layer 3 before the file is opened, so a reader
// that cleared or filled the scene before it had checked the whole file would be seen in the
// second snapshot.
void TestDocumentFile::readerRefusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QVERIFY(TestSupport::writeFile(path("plan.ivd"), bytes));

    HV_QGraphicsScene target;
    fillWithOtherDocument(target);
    target.setActivePalette(3);
    const SceneSnapshot before = snapshotOf(target);

    QString text;
    QVERIFY(!open(target, path("plan.ivd"), &text));
    QCOMPARE(text, error);
    const SceneSnapshot after = snapshotOf(target);
    QCOMPARE(after.items, before.items);
    QCOMPARE(after.layers, before.layers);
    QCOMPARE(after.undoCount, before.undoCount);
    QCOMPARE(after.activePalette, before.activePalette);
}

void TestDocumentFile::writerRefusals_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");
    QTest::newRow("no scene") << "no scene" << QStringLiteral("There is no document to save.");
    QTest::newRow("empty drawing over a file")
        << "empty" << QStringLiteral("The drawing is empty, so plan.ivd was not changed.");
    QTest::newRow("groups nested 1,001 deep")
        << "deep" << QStringLiteral("plan.ivd contains an object this version cannot save.");
    QTest::newRow("folder is a file") << "below a file" << QStringLiteral("Could not open %1 for writing.");
}

// Each fault is set up in its own way, and "empty" needs nothing more than the scene left as it
// is. The end is the same for all: an error text, the old file byte for byte as it was, and no
// backup folder, since nothing was replaced.
void TestDocumentFile::writerRefusals()
{
    QFETCH(QString, fault);
    QFETCH(QString, error);

    const QByteArray previous("previous content");
    QString target = path("plan.ivd");
    QVERIFY(TestSupport::writeFile(target, previous));
    HV_QGraphicsScene scene;
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(fault == QLatin1String("no scene") ? nullptr : &scene, QString());

    if (fault == QLatin1String("deep")) {
        QGraphicsItem *innermost = new HV_PathItem(squarePath());
        // One group more than allowed. The outermost record is refused, while its child, exactly
        // at the limit, is written, so the limit is neither lower nor higher.
        for (int depth = 0; depth < maxGroupDepth + 1; ++depth) {
            auto *group = new HV_GroupItem;
            group->addMembers({innermost});
            innermost = group;
        }
        addToScene(scene, {innermost});
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        QVERIFY(!writeItemRecord(stream, innermost));
        QVERIFY(writeItemRecord(stream, innermost->childItems().first()));
    } else if (fault == QLatin1String("below a file")) {
        target = path("plan.ivd/inner.ivd");
        error = error.arg(target);
        addToScene(scene, {new HV_PathItem(squarePath())});
    }

    QString text;
    QVERIFY(!controller.writeDocument(target, &text));
    QCOMPARE(text, error);
    QCOMPARE(TestSupport::readFile(path("plan.ivd")), previous);
    QVERIFY(!QFileInfo::exists(controller.backupFolder()));
}

// The reader calls back once for each of the five items with its position in the file. Positions
// never go back, and the last one is the file's size, so a progress display can reach its end.
void TestDocumentFile::progressReportsPositions()
{
    HV_QGraphicsScene source;
    QList<QGraphicsItem *> items;
    for (int i = 0; i < 5; ++i)
        items.append(new HV_PathItem(squarePath(10 * i, 0)));
    addToScene(source, items);
    QVERIFY(save(source, path("five.ivd")));

    HV_QGraphicsScene target;
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(&target, QString());
    QList<qint64> positions;
    QVERIFY(controller.readDocument(path("five.ivd"), nullptr, [&](qint64 read) { positions.append(read); }));
    QCOMPARE(positions.size(), 5);
    QVERIFY(std::is_sorted(positions.cbegin(), positions.cend()));
    QCOMPARE(positions.last(), QFileInfo(path("five.ivd")).size());
}

namespace {

// What a picture holds, row by row: enough to tell it came back whole,
// without keeping a second copy of it.
QByteArray pictureDigest(const QImage &image)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // QImage pads each row to a multiple of four bytes, and the padding holds no picture data, so
    // only the used bytes are hashed: 20000 pixels of 1 bit make 2500 bytes, and 5 such pixels
    // would make 1 through the rounding up.
    const int rowBytes = (image.width() * image.depth() + 7) / 8;
    for (int y = 0; y < image.height(); ++y)
        hash.addData(reinterpret_cast<const char *>(image.constScanLine(y)), rowBytes);
    return hash.result();
}

} // namespace

// The first picture takes 8000 x 6000 x 4 bytes = 192 MB decoded; the second has over six times as
// many pixels but stays at one bit each.
void TestDocumentFile::picturesWithinTheBoundReopen_data()
{
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("depth");
    QTest::addColumn<QRgb>("left");  // the colour of pixel (0, 0)
    QTest::addColumn<QRgb>("right"); // and of pixel (1, 0)
    // Pixels of alternating colours: RGB 200, 90, 30 and 20, 60, 220.
    QTest::newRow("8000 x 6000 photo")
        << uniformPng(8000, 6000, 2, 8, QByteArray("\xc8\x5a\x1e\x14\x3c\xdc", 6)) << QSize(8000, 6000) << 32
        << qRgb(200, 90, 30) << qRgb(20, 60, 220);
    // 300 megapixels in 37.5 MB, stripes of four dots.
    QTest::newRow("1-bit 20000 x 15000") << uniformPng(20000, 15000, 0, 1, QByteArray("\x0f", 1))
                                         << QSize(20000, 15000) << 1 << qRgb(0, 0, 0) << qRgb(0, 0, 0);
}

// Pictures far larger than a screen but within what a document may hold
// open, save and open again, pixel for pixel.
void TestDocumentFile::picturesWithinTheBoundReopen()
{
    QFETCH(QByteArray, png);
    QFETCH(QSize, size);
    QFETCH(int, depth);
    QFETCH(QRgb, left);
    QFETCH(QRgb, right);
    {
        HandMadeDocument file;
        file.header(formatVersion, {layerWithIndex(0)}, 0);
        imageRecordWithPng(file, formatVersion, png);
        QVERIFY(TestSupport::writeFile(path("large.ivd"), file.bytes));
    }
    png.clear();
    QByteArray digest;
    // The first round opens the hand-made file and saves it again, the second opens what was
    // saved. The digest of the first round is the measure for the second.
    for (const QString &name : {QStringLiteral("large.ivd"), QStringLiteral("again.ivd")}) {
        HV_QGraphicsScene target;
        fillWithOtherDocument(target);
        QString error;
        QVERIFY2(open(target, path(name), &error), qPrintable(error));
        const QList<QGraphicsItem *> items = storedOrder(target);
        QCOMPARE(items.size(), 1);
        const QImage read = static_cast<const HV_ImageItem *>(items.first())->initialImage;
        QCOMPARE(read.size(), size);
        QCOMPARE(read.depth(), depth);
        QCOMPARE(read.pixel(0, 0), left);
        QCOMPARE(read.pixel(1, 0), right);
        // The pixel pattern repeats along the row. An even width ends the photo on its second
        // colour, at x = 7999; 20000 is a multiple of 8, so the 1-bit row ends on a white stripe.
        QCOMPARE(read.pixel(size.width() - 1, size.height() - 1), depth == 1 ? qRgb(255, 255, 255) : right);
        if (digest.isEmpty())
            digest = pictureDigest(read);
        else
            QCOMPARE(pictureDigest(read), digest);
        if (name == QLatin1String("large.ivd"))
            QVERIFY2(save(target, path("again.ivd"), &error), qPrintable(error));
    }
}

void TestDocumentFile::thousandSidedPolygonReopens()
{
    HV_QGraphicsScene source;
    auto *polygon = new HV_DrawingItem(HV_DrawingItem::Polygon, QPointF(0, 0));
    polygon->setPos(40, 40);
    polygon->setPolygonSides(HV_DrawingItem::maxPolygonSides);
    polygon->setEndPoint(QPointF(60, 40));
    addToScene(source, {polygon});
    QVERIFY(save(source, path("round.ivd")));

    HV_QGraphicsScene target;
    QString error;
    QVERIFY2(open(target, path("round.ivd"), &error), qPrintable(error));
    const QList<QGraphicsItem *> items = storedOrder(target);
    QCOMPARE(items.size(), 1);
    compareItems(polygon, items.first());
    QCOMPARE(static_cast<const HV_DrawingItem *>(items.first())->polygonSides(), 1000);
}

// A picture past the bound, however it came into the document, would make
// a file that never opens again: the save is refused and the file kept.
void TestDocumentFile::pictureTheReaderRefusesIsNotWritten()
{
    const QByteArray previous("previous content");
    QVERIFY(TestSupport::writeFile(path("plan.ivd"), previous));
    // At one byte a pixel this is 1,120,000,000 bytes. It is declared before the scene and so
    // destroyed after it, which means the item holding the picture does not outlive it.
    UntouchedPicture huge(QSize(40000, 28000), QImage::Format_Grayscale8);
    HV_QGraphicsScene scene;
    auto *image = new HV_ImageItem;
    // Placed straight into the field and not through an import, so the writer is the one that has
    // to refuse it.
    image->initialImage = huge.image();
    addToScene(scene, {image, new HV_PathItem(squarePath())});

    QString error;
    QVERIFY(!save(scene, path("plan.ivd"), &error));
    QCOMPARE(error, QStringLiteral("plan.ivd contains an object this version cannot save."));
    QCOMPARE(TestSupport::readFile(path("plan.ivd")), previous);
}

// Document and library entry are two forms with their own stream version and item records. Each is
// tried with an item whose two pictures are equal and with one where they differ.
void TestDocumentFile::savedBytesAreTheStreamedForm_data()
{
    QTest::addColumn<bool>("edited");
    QTest::addColumn<bool>("libraryEntry");
    QTest::newRow("document, unedited") << false << false;
    QTest::newRow("document, edited") << true << false;
    QTest::newRow("library entry, unedited") << false << true;
    QTest::newRow("library entry, edited") << true << true;
}

// The writer encodes each picture once, off the GUI thread for a document;
// what it writes is still, byte for byte, the records streamed one value
// after another with QDataStream's own picture form, as it always wrote
// them: an item's two pictures, and a copy's, the same PNG each time.
void TestDocumentFile::savedBytesAreTheStreamedForm()
{
    QFETCH(bool, edited);
    QFETCH(bool, libraryEntry);
    QImage picture(37, 23, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 7, y * 11, (x * y) % 256));
    }
    HV_QGraphicsScene source;
    auto *item = new HV_ImageItem(picture, QStringLiteral("photo.png"), QTransform::fromScale(0.5, 0.5));
    if (edited) {
        QImage changed = picture.copy();
        changed.invertPixels();
        item->setImage(changed);
    }
    // A copy of an item brings its two pictures along, so the same PNGs have to appear again in
    // the file. The higher z puts it after the original.
    QGraphicsItem *copy = HV_QGraphicsScene::cloneItem(item, false);
    QVERIFY(copy);
    copy->setPos(30, 0);
    copy->setZValue(1);
    QList<QGraphicsItem *> items{item, copy};
    // The older form keeps no path items.
    if (!libraryEntry)
        items.append(new HV_PathItem(squarePath(60, 0)));
    addToScene(source, items);
    // The library writer stores the selected items, so all have to be selected for its file to
    // match the list built below.
    for (QGraphicsItem *each : storedOrder(source))
        each->setSelected(true);

    QByteArray expected;
    {
        QDataStream out(&expected, QIODevice::WriteOnly);
        // The expected bytes are built record by record, one item after another. Byte order and
        // stream version have to be set before the first value, since QDataStream's form of a
        // value depends on them.
        out.setByteOrder(QDataStream::BigEndian);
        if (libraryEntry) {
            out.setVersion(olderStreamVersion);
            out << libraryEntryMagic << libraryEntryVersion << qint32(storedOrder(source).size());
            for (QGraphicsItem *each : storedOrder(source))
                QVERIFY(writeOlderItem(out, each));
        } else {
            out.setVersion(streamVersion);
            const quint16 version = formatVersion;
            // The order of a document's header: magic, version, number of layers, the layers, the
            // active index. The item records then follow to the end of the file, with no count
            // before them.
            out << documentMagic << version << qint32(source.cutLayers().size());
            for (const CutLayer *layer : source.cutLayers())
                writeCutLayer(out, *layer, &version);
            out << qint32(source.activePalette());
            for (QGraphicsItem *each : storedOrder(source))
                QVERIFY(writeItemRecord(out, each));
        }
    }
    // Two items of two pictures each.
    QCOMPARE(expected.count("\x89PNG\r\n\x1a\n"), 4);

    FileController writer(nullptr, nullptr);
    writer.setCurrentDocument(&source, QString());
    const QString file = path(libraryEntry ? QStringLiteral("entry.ivl") : QStringLiteral("plan.ivd"));
    QString error;
    QVERIFY2(libraryEntry ? writer.writeLegacyLibrarySelection(file, &error) : writer.writeDocument(file, &error),
             qPrintable(error));
    QCOMPARE(TestSupport::readFile(file), expected);
}

// In a saved key, control bytes and no-break spaces count as spaces; spaces at the ends are
// dropped and runs of them become one. So the keyword with three 0x94 bytes ends up as "Title x",
// and a keyword with nothing left is not saved at all.
void TestDocumentFile::pictureTextKeysNeverBlockASave_data()
{
    QTest::addColumn<QByteArrayList>("keywords"); // of the PNG's text chunks, as stored
    QTest::addColumn<QStringList>("savedKeys");   // what the saved document's picture holds
    QTest::newRow("DEL and C1 keywords") << QByteArrayList{"\x7f", "\x94"} << QStringList();
    QTest::newRow("a DEL and a C1 byte among letters")
        << QByteArrayList{"Auth\x7for", "\x94Title\x94 \x94x"} << QStringList{"Auth or", "Title x"};
    QTest::newRow("nothing but spaces, no-break spaces and controls")
        << QByteArrayList{"  ", "\xa0\x85", "\x7f \x7f"} << QStringList();
    // Cleaning turns the second keyword into "A B" as well, which is taken, so one key is left.
    // The literal is split because the B would otherwise be read as part of the hex escape.
    QTest::newRow("cleaned onto a key that is there")
        << QByteArrayList{"A B", "A\x7f" "B"} << QStringList{"A B"};
    QTest::newRow("keys the writer takes as they are")
        << QByteArrayList{"Comment", "caf\xe9", "a b"} << QStringList{"Comment", "a b", QString::fromLatin1("caf\xe9")};
}

// A picture someone sent may carry text keys the PNG writer refuses whole:
// the document still saves, and opens with the picture pixel for pixel.
void TestDocumentFile::pictureTextKeysNeverBlockASave()
{
    QFETCH(QByteArrayList, keywords);
    QFETCH(QStringList, savedKeys);

    QByteArray png = uniformPng(5, 3, 2, 8, QByteArray("\xc8\x5a\x1e\x14\x3c\xdc\x00\xff\x7f", 9));
    QByteArray texts;
    for (const QByteArray &keyword : keywords)
        texts += PictureContainers::chunk("tEXt", keyword + '\0' + "sent by a friend");
    // The PNG signature takes 8 bytes and the header chunk 25 (length 4, name 4, data 13, checksum
    // 4), so the texts go in right behind the header.
    png.insert(8 + 25, texts);
    const QString file = path(QStringLiteral("sent.png"));
    QVERIFY(TestSupport::writeFile(file, png));

    BoundDocument bound;
    QVERIFY(bound.bind());
    HV_QGraphicsScene *scene = bound.scene.get();
    FileController *controller = bound.controller.get();
    // No summary dialog may open, or the test would wait for someone to close it. The import
    // finishes later, so the signal is watched from before it starts.
    controller->setImportSummaryDialogsEnabled(false);
    QSignalSpy finished(controller, &FileController::importBatchFinished);
    controller->importFilePaths({file});
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first(), (QVariantList{1, 0}));
    QCOMPARE(storedOrder(*scene).size(), 1);
    const auto *placed = static_cast<const HV_ImageItem *>(storedOrder(*scene).first());
    QCOMPARE(placed->type(), int(HV_ImageItem::Type));
    // The reader hands the keys over as the file stores them.
    QStringList readKeys;
    for (const QByteArray &keyword : keywords)
        readKeys.append(QString::fromLatin1(keyword));
    std::sort(readKeys.begin(), readKeys.end());
    QCOMPARE(placed->initialImage.textKeys(), readKeys);

    QString error;
    const QString saved = path(QStringLiteral("doc.ivd"));
    QVERIFY2(controller->writeDocument(saved, &error), qPrintable(error));
    // The picture in the document keeps its keys as they were.
    QCOMPARE(placed->initialImage.textKeys(), readKeys);

    HV_QGraphicsScene opened;
    QVERIFY2(open(opened, saved, &error), qPrintable(error));
    QCOMPARE(storedOrder(opened).size(), 1);
    const auto *read = static_cast<const HV_ImageItem *>(storedOrder(opened).first());
    for (const QImage &picture : {read->initialImage, read->currentImage()}) {
        QCOMPARE(picture.size(), QSize(5, 3));
        QCOMPARE(picture.convertToFormat(QImage::Format_RGB32), placed->initialImage.convertToFormat(QImage::Format_RGB32));
        QCOMPARE(picture.textKeys(), savedKeys);
        for (const QString &key : savedKeys)
            QCOMPARE(picture.text(key), QStringLiteral("sent by a friend"));
    }
    QCOMPARE(read->sourceName, placed->sourceName);
    // Saved again from what was opened, the same bytes.
    const QString again = path(QStringLiteral("again.ivd"));
    QVERIFY2(save(opened, again, &error), qPrintable(error));
    QCOMPARE(TestSupport::readFile(again), TestSupport::readFile(saved));
}

// A picture without a name is told by its position, with one decimal.
void TestDocumentFile::pictureTheWriterRefusesIsNamed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("named");
    QTest::newRow("by its name") << QStringLiteral("strip.bmp") << QStringLiteral("strip.bmp");
    QTest::newRow("by its place") << QString() << QStringLiteral("at 12.5, -3.0 mm");
}

// PNG holds no row of more than a million pixels, though a document may
// hold such a strip: a save that fails on one picture says which.
void TestDocumentFile::pictureTheWriterRefusesIsNamed()
{
    QFETCH(QString, name);
    QFETCH(QString, named);
    const QByteArray previous("previous content");
    QVERIFY(TestSupport::writeFile(path("doc.ivd"), previous));
    // One pixel wider than the writer takes; at one bit a pixel the strip needs only about 125 KB.
    QImage strip(1000001, 1, QImage::Format_Mono);
    strip.fill(0);
    QImage fine(4, 4, QImage::Format_RGB32);
    fine.fill(Qt::gray);
    HV_QGraphicsScene scene;
    auto *small = new HV_ImageItem(fine, QStringLiteral("fine.png"), QTransform());
    auto *wide = new HV_ImageItem(strip, name, QTransform::fromScale(0.0001, 1));
    addToScene(scene, {small, new HV_PathItem(squarePath()), wide});
    wide->setPos(12.5, -3);

    QString error;
    QVERIFY(!save(scene, path("doc.ivd"), &error));
    QCOMPARE(error, QStringLiteral("Could not write doc.ivd: the picture \"%1\" could not be stored (the PNG writer "
                                   "refused its 1000001 \u00d7 1 pixels). The saved file was not changed.")
                        .arg(named));
    QCOMPARE(TestSupport::readFile(path("doc.ivd")), previous);

    // Without it the rest saves.
    scene.removeItem(wide);
    // removeItem() gives the item back to the caller, so it has to be deleted here.
    delete wide;
    QVERIFY2(save(scene, path("doc.ivd"), &error), qPrintable(error));
}

// Each row holds a function and not the items themselves, because items belong to the scene they
// are added to: the test calls it to make a new set for its own scene.
void TestDocumentFile::reopenedDocumentWritesTheSameBytes_data()
{
    QTest::addColumn<SceneFiller>("fill");
    const auto drawings = [] {
        QList<QGraphicsItem *> items;
        // Pen is left out, since such a stroke is read back as a path item.
        for (int kind = HV_DrawingItem::Line; kind <= HV_DrawingItem::Polygon; ++kind) {
            auto *drawing = new HV_DrawingItem(kind, QPointF(0.3 * kind, 1.7));
            drawing->setPos(30.1 + 20 * kind, 40.7);
            drawing->setTransform(skewed(kind));
            drawing->setPolygonSides(7);
            // Sends the local point through a skewed transform to the scene and back, so the
            // stored end point may already carry a rounding, which must not grow with further
            // saves.
            drawing->setEndPoint(drawing->mapToScene(QPointF(8.3, 5.9)));
            drawing->paletteIndex = kind;
            items.append(drawing);
        }
        return items;
    };
    const auto texts = [] {
        return QList<QGraphicsItem *>{
            textOf(QStringLiteral("<span style=\"font-size:14pt\">Fourteen</span> ten"), 10, 1),
            textOf(QStringLiteral("<p style=\"-qt-paragraph-type:empty; font-size:30px\"><br /></p>"
                                  "<p><b>Bold</b> <i>italic</i></p>"),
                   20, 2),
            // Its first characters larger than the text: it reads at their size.
            textOf(QStringLiteral("<span style=\"font-size:40px\">Big</span> small"), 20, 3),
            textOf(QStringLiteral("<font size=\"5\">step</font> <span style=\"font-family:'Inter'\">Inter</span>"),
                   12.4, 4),
        };
    };
    const auto pathsAndPictures = [] {
        auto *path = new HV_PathItem(trianglePath());
        path->setPos(3.3, 4.4);
        path->setTransform(skewed(5));
        auto *network = new HV_PathItem;
        network->setVectorNetwork(VectorNetwork::fromPainterPath(squarePath(0.1, 120.3, 15.7)));
        network->setTransform(skewed(6));
        auto *picture = new HV_ImageItem(filledImage(8, 6, Qt::red), QStringLiteral("photo.png"), skewed(7));
        picture->setPos(10.9, 20.1);
        return QList<QGraphicsItem *>{path, network, picture};
    };
    QTest::newRow("drawings") << SceneFiller(drawings);
    QTest::newRow("texts") << SceneFiller(texts);
    QTest::newRow("paths and pictures") << SceneFiller(pathsAndPictures);
    // As a damaged document may store it: past every pixel size Qt reads back.
    QTest::newRow("a text of a size past pixels") << SceneFiller([] {
        return QList<QGraphicsItem *>{textOf(QStringLiteral("<p style=\"-qt-paragraph-type:empty;\"><br /></p><p>Big</p>"), 5.8e250, 1)};
    });
    // Captures by value, because the function runs after this method has returned and its local
    // lambdas are gone. The inner group's members lie under two skewed groups besides their own
    // transform, so a rounding at any level would show.
    QTest::newRow("groups") << SceneFiller([=] {
        auto *inner = new HV_GroupItem;
        inner->addMembers(drawings() + texts());
        inner->setTransform(skewed(8));
        auto *outer = new HV_GroupItem;
        outer->addMembers(QList<QGraphicsItem *>{inner} + pathsAndPictures());
        outer->setPos(3.1, 4.7);
        outer->setTransform(skewed(9));
        return QList<QGraphicsItem *>{outer};
    });
}

// A document opened and saved without a change is written byte for byte as
// it was read, however often: no coordinate moves by a rounding, no text
// changes its size or its HTML.
void TestDocumentFile::reopenedDocumentWritesTheSameBytes()
{
    QFETCH(SceneFiller, fill);
    HV_QGraphicsScene source;
    addToScene(source, fill());
    QString error;
    QVERIFY2(save(source, path("first.ivd"), &error), qPrintable(error));
    const QByteArray first = TestSupport::readFile(path("first.ivd"));
    QString file = path("first.ivd");
    // Each round opens the file the last one wrote but compares with the first file, so a change
    // that only adds up over several saves is found as well. Comparing bytes is stricter than
    // compareItems(), where QCOMPARE allows doubles a small difference.
    for (int round = 1; round <= 3; ++round) {
        HV_QGraphicsScene opened;
        QVERIFY2(open(opened, file, &error), qPrintable(error));
        QCOMPARE(storedOrder(opened).size(), storedOrder(source).size());
        file = path(QStringLiteral("again%1.ivd").arg(round));
        QVERIFY2(save(opened, file, &error), qPrintable(error));
        if (TestSupport::readFile(file) != first)
            QFAIL(qPrintable(QStringLiteral("saved again %1 times, the document writes other bytes").arg(round)));
    }
}

// SIGKILL ends the reader at once. SIGSTOP leaves it alive but idle, so the wait for it ends only
// with the time limit.
void TestDocumentFile::pictureWhoseReaderEndedCouldNotBeRead_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("its reader killed") << int(SIGKILL);
    QTest::newRow("its reader stopped") << int(SIGSTOP);
}

// A picture whose reader is killed from outside while it decodes, or stopped
// until its time is up, could not be read: the file is told damaged, never
// its picture too large (its reader's memory limit played no part).
void TestDocumentFile::pictureWhoseReaderEndedCouldNotBeRead()
{
    QFETCH(int, signal);
    HandMadeDocument file;
    file.header(formatVersion, {}, 0);
    // Seconds of decoding for its reader, well within a document's bound.
    imageRecordWithPng(file, formatVersion, uniformPng(12000, 8000, 2, 8));
    QVERIFY(TestSupport::writeFile(path("plan.ivd"), file.bytes));
    // Keeps the wait for a stopped reader short. It counts for readers started from now on, so it
    // has to be set before the file is opened.
    PictureReader::setTimeLimitOfNewReaders(3000);
    std::atomic<bool> done{false};
    std::atomic<pid_t> ended{0};
    // open() blocks this thread, so a second one looks every 10 ms for a reader at work and
    // signals the first it finds. The process id is stored only when kill() succeeded, which also
    // ends the loop; done ends it when the open is over without one being found.
    std::thread outside([&] {
        while (!done.load() && ended.load() == 0) {
            const pid_t busy = ReaderProcesses::busy(ReaderProcesses::running());
            if (busy != 0 && ::kill(busy, signal) == 0)
                ended.store(busy);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    HV_QGraphicsScene target;
    QString text;
    const bool opened = open(target, path("plan.ivd"), &text);
    // The thread is joined and the limit put back to 0 before the first check, because a failed
    // check returns from the test at once, and a thread still joinable when it is destroyed ends
    // the program.
    done.store(true);
    outside.join();
    PictureReader::setTimeLimitOfNewReaders(0);
    QVERIFY2(ended.load() != 0, "the picture was read before its reader could be ended");
    QVERIFY(!opened);
    QCOMPARE(text, QStringLiteral("plan.ivd is damaged and could not be read."));
    // Stopped, it was ended through its server all the same.
    QTRY_VERIFY_WITH_TIMEOUT(!ReaderProcesses::children().contains(ended.load()), 10000);
}

INKVANE_TEST_MAIN(TestDocumentFile)
#include "tst_documentfile.moc"
