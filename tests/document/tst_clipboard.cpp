/*
 * Tests cloning of scene items and the copy, cut, paste and duplicate commands built on it. The
 * clipboard, reached through sceneClipboard(), is shared by all scenes in the process, which is
 * why one Document can paste what another copied and why cleanup() empties it after each test. A
 * typical test records items with addToScene(), selects them, calls copySelection() to put clones
 * in the clipboard, and pastes clones of those into a scene, where they become the selection that
 * pastedItems() reads. Undo stacks are cleared after the setup, so that their counts cover the
 * tested command alone.
 */
#include "common/TestMain.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_SelectionBox.h"
#include "document/HV_TextItem.h"
#include "document/ItemCloning.h"
#include "document/SceneClipboard.h"
#include "geometry/VectorNetwork.h"
#include "SceneTestItems.h"

#include <QGraphicsPixmapItem>
#include <QPointer>
#include <QSignalSpy>
#include <QUndoStack>

#include <memory>

namespace {

// Each value has a case in makeSource() and a row in clonesEachKind_data(). A new kind needs both
// to be tested.
enum SourceKind {
    PlainPathSource,
    NetworkPathSource,
    LineSource,
    RoundedRectangleSource,
    EllipseSource,
    PolygonSource,
    FreehandSource,
    ImageSource,
    TextSource,
    QtPathSource,
    QtPixmapSource,
};

// Red grows along x and green along y, so a picture that was cropped, flipped or swapped would not
// compare equal. The division is in whole numbers: at width 40 the last column gets 39 * 255 / 40
// = 248.
QImage gradientImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 90));
    }
    return image;
}

// Settings that are easy to tell from others when they turn up in a clone. clonesEachKind() relies
// on the 4 passes, so change both together.
PlotProperties distinctSettings(const QString &name)
{
    PlotProperties values;
    values.name = name;
    values.infill.engraveSpeed = 321.5;
    values.infill.scanlinesPerInch = 333;
    values.outline.cutSpeed = 12.25;
    values.outline.passes = 4;
    return values;
}

// A source of each kind, placed off the origin, turned and scaled, with a
// layer and a settings record of its own.
QGraphicsItem *makeSource(int kind)
{
    // The finished item has no scene and no parent, so the caller owns it until it is added to a
    // scene or a group.
    QGraphicsItem *item = nullptr;
    switch (kind) {
    case PlainPathSource:
    case QtPathSource: {
        // A closed rectangle and a separate open curve, so the clone has to keep several subpaths
        // and both line and curve elements.
        QPainterPath path = rectPath(QRectF(0, 0, 20, 10));
        path.moveTo(30, 0);
        path.cubicTo(35, 10, 40, -10, 45, 0);
        // Both branches convert to a QGraphicsPathItem pointer, so the same setup serves the
        // program's path item and the plain Qt one.
        auto *pathItem = kind == PlainPathSource ? new HV_PathItem(path) : new QGraphicsPathItem(path);
        pathItem->setBrush(Qt::SolidPattern);
        pathItem->setPen(QPen(Qt::blue, 0.4));
        // A plain Qt item is not selectable by itself, and clonesEachKind() expects the flag on
        // the clone.
        pathItem->setFlag(QGraphicsItem::ItemIsSelectable);
        item = pathItem;
        break;
    }
    case NetworkPathSource: {
        auto *pathItem = new HV_PathItem;
        pathItem->setVectorNetwork(VectorNetwork::fromPainterPath(rectPath(QRectF(0, 0, 15, 15))));
        item = pathItem;
        break;
    }
    case LineSource:
    case RoundedRectangleSource:
    case EllipseSource:
    case PolygonSource: {
        // Four source kinds share this setup and differ in the shape passed to the constructor.
        // Polygon is the one left over at the end of the chain.
        const int shape = kind == LineSource ? HV_DrawingItem::Line
            : kind == RoundedRectangleSource ? HV_DrawingItem::Rectangle
            : kind == EllipseSource          ? HV_DrawingItem::Ellipse
                                             : HV_DrawingItem::Polygon;
        auto *drawing = new HV_DrawingItem(shape, QPointF(2, 3));
        drawing->setPolygonSides(5);
        // Only the rounded rectangle gets a radius. cloneKeepsKindDetails() expects the 3.0 back
        // from its clone.
        drawing->setCornerRadius(kind == RoundedRectangleSource ? 3.0 : 0.0);
        drawing->setEndPoint(QPointF(27, 19));
        drawing->setBrush(QColor(10, 200, 30));
        item = drawing;
        break;
    }
    case FreehandSource: {
        auto *drawing = new HV_DrawingItem(HV_DrawingItem::Pen, QPointF(0, 0));
        // The points follow no straight line, so a clone that kept just the two ends would have a
        // different path.
        for (const QPointF &p : {QPointF(5, 1), QPointF(9, 7), QPointF(14, 2), QPointF(20, 11)})
            drawing->addFreehandPoint(p);
        item = drawing;
        break;
    }
    case ImageSource: {
        auto *image = new HV_ImageItem(gradientImage(40, 30), QStringLiteral("/pictures/photo.png"),
                                       QTransform::fromScale(0.25, 0.25));
        // The current picture is the inverse of the initial one. A clone that used one picture for
        // both would fail in cloneKeepsKindDetails().
        QImage edited = gradientImage(40, 30);
        edited.invertPixels();
        image->setImage(edited);
        ImageEngraveSettings settings;
        settings.mode = 3;
        settings.gamma = 1.7;
        settings.adjusted = true;
        image->setEngraveSettings(settings);
        item = image;
        break;
    }
    case TextSource: {
        auto *text = new HV_TextItem(QPointF(0, 0));
        text->setHtml(QStringLiteral("<p>Birch <b>plywood</b></p>"));
        text->setFontSize(7.5);
        item = text;
        break;
    }
    case QtPixmapSource: {
        auto *pixmap = new QGraphicsPixmapItem(QPixmap::fromImage(gradientImage(16, 8)));
        pixmap->setFlag(QGraphicsItem::ItemIsSelectable);
        item = pixmap;
        break;
    }
    }
    // Qt applies these calls to a point in reverse order, so the item is first scaled by 1.5 and
    // 0.75 and then turned by 30 degrees.
    QTransform turn;
    turn.rotate(30);
    turn.scale(1.5, 0.75);
    // A picture keeps its own scale from pixels to millimetres in front of the turn, because
    // setTransform() replaces the whole matrix. In A * B, A is applied first: the corner (40, 30)
    // becomes (10, 7.5), then (15, 5.625), and is then rotated.
    item->setTransform(kind == ImageSource ? QTransform::fromScale(0.25, 0.25) * turn : turn);
    item->setPos(12, 7);
    // The plain Qt items are no plot objects, so they have no layer index or settings to fill in.
    if (HV_PlotObject *object = plotObjectOf(item)) {
        object->paletteIndex = 4;
        object->setPlotProperties(distinctSettings(QStringLiteral("Oak 3 mm")));
    }
    return item;
}

// Checks that a clone has the same layer index and equal settings, held in a record of its own. A
// failed check leaves only this helper: the test is marked as failed, but its caller runs on.
void verifySamePlotState(const QGraphicsItem *source, const QGraphicsItem *clone)
{
    const HV_PlotObject *from = plotObjectOf(source);
    const HV_PlotObject *to = plotObjectOf(clone);
    QCOMPARE(to != nullptr, from != nullptr);
    // Plain Qt items stop here, after the check above that the clone is no plot object either.
    if (!from)
        return;
    QCOMPARE(to->paletteIndex, from->paletteIndex);
    QVERIFY(to->plotProperties());
    // The pointers must differ while the contents match. With a shared record, editing the source
    // would change the clone.
    QVERIFY(to->plotProperties() != from->plotProperties());
    QCOMPARE(*to->plotProperties(), *from->plotProperties());
    // Compared separately, so that the name is covered whether or not operator== looks at it.
    QCOMPARE(to->plotProperties()->name, from->plotProperties()->name);
}

// The outline the item draws on the canvas.
QPainterPath sceneShape(const QGraphicsItem *item)
{
    // The scene transform includes position, rotation and every parent, so items with different
    // parents can be compared by where they really lie.
    return item->sceneTransform().map(item->shape());
}

// Relies on a paste making its clones the selection. On a hidden layer nothing gets selected and
// this list is empty, which is why pastedVisibilityFollowsLayer() asks for the layer's items
// instead.
QList<QGraphicsItem *> pastedItems(const HV_QGraphicsScene &scene)
{
    return scene.selectionCache();
}

// A document with one object on a layer of its own settings.
struct Document
{
    HV_QGraphicsScene scene;
    // The scene owns the item once it is added, so this pointer is only for looking at it.
    HV_PathItem *item = nullptr;

    explicit Document(int paletteIndex = 3, int mode = CutLayerFill)
    {
        item = makeRectItem(QRectF(0, 0, 10, 10), paletteIndex);
        item->setPos(40, 50);
        addToScene(scene, {item});
        // addToScene() must run first, because it creates the layer that is read here. The copy is
        // edited and handed back through setCutLayer(), so that the scene takes part in the
        // change.
        CutLayer layer = *scene.cutLayer(paletteIndex);
        layer.name = QStringLiteral("Birch");
        layer.mode = mode;
        layer.infill.engraveSpeed = 444.0;
        layer.outline.cutSpeed = 17.0;
        layer.outline.passes = 3;
        layer.output = false;
        scene.setCutLayer(paletteIndex, layer);
        // Drops the commands of the setup, so that a test counts commands from zero.
        scene.undoStack()->clear();
    }
};

} // namespace

// The first group of slots tests cloneItem() by itself, and the second tests the clipboard
// commands that depend on it. When a test of each group fails, start with the first.
class TestClipboard : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void clonesEachKind_data();
    void clonesEachKind();
    void cloneKeepsKindDetails();
    void cloneLeavesItemStateBehind();
    void networkClonedOnlyWhileInForce();
    void groupClonesMembers();
    void skipInvisible_data();
    void skipInvisible();
    void unknownTypeGivesNull();

    void copyWithNothingSelectedKeepsClipboard();
    void copyRecordsLayersOfCopiedObjects();
    void pastesStepFiveMillimetres();
    void pasteInPlaceUsesNoOffset();
    void pasteIntoAnotherDocumentCreatesLayers();
    void pasteTakesLayersOfTargetDocument();
    void pastedVisibilityFollowsLayer();
    void copiedMemberStandsAlone();
    void cutIsCopyAndOneDelete();
    void pasteUndoRedo_data();
    void pasteUndoRedo();
    void duplicateLeavesClipboard();
    void emptyOperationsDoNothing();
    void textClonesFreedByTheirOwners();
};

void TestClipboard::cleanup()
{
    // The clipboard outlives every test; empty it so each test starts afresh
    // and nothing stays allocated past the last one.
    clearSceneClipboard();
}

void TestClipboard::clonesEachKind_data()
{
    // The column is an int, so each row converts its enumerator explicitly. Qt Test checks that
    // the type of a value matches its column.
    QTest::addColumn<int>("kind");
    QTest::newRow("path") << int(PlainPathSource);
    QTest::newRow("path with network") << int(NetworkPathSource);
    QTest::newRow("line") << int(LineSource);
    QTest::newRow("rounded rectangle") << int(RoundedRectangleSource);
    QTest::newRow("ellipse") << int(EllipseSource);
    QTest::newRow("polygon") << int(PolygonSource);
    QTest::newRow("freehand") << int(FreehandSource);
    QTest::newRow("image") << int(ImageSource);
    QTest::newRow("text") << int(TextSource);
    QTest::newRow("plain Qt path") << int(QtPathSource);
    QTest::newRow("plain Qt pixmap") << int(QtPixmapSource);
}

void TestClipboard::clonesEachKind()
{
    QFETCH(int, kind);
    HV_QGraphicsScene scene;
    QGraphicsItem *source = makeSource(kind);
    scene.addItem(source);

    // The clone belongs to no scene and no parent, so the test has to free it. The source belongs
    // to the scene.
    std::unique_ptr<QGraphicsItem> clone(HV_QGraphicsScene::cloneItem(source, true));
    QVERIFY(clone);
    QVERIFY(clone.get() != source);
    QCOMPARE(clone->type(), source->type());
    QVERIFY(!clone->scene());
    QVERIFY(!clone->parentItem());
    QCOMPARE(clone->pos(), source->pos());
    QCOMPARE(clone->transform(), source->transform());
    QCOMPARE(sceneShape(clone.get()), sceneShape(source));
    QCOMPARE(clone->boundingRect(), source->boundingRect());
    QVERIFY(clone->flags() & QGraphicsItem::ItemIsSelectable);
    verifySamePlotState(source, clone.get());
    // The cast picks out the path-based kinds. The clone can then be cast without a check, because
    // its type() was compared with the source's above.
    if (auto *path = dynamic_cast<QGraphicsPathItem *>(source)) {
        QCOMPARE(static_cast<QGraphicsPathItem *>(clone.get())->pen(), path->pen());
        QCOMPARE(static_cast<QGraphicsPathItem *>(clone.get())->brush(), path->brush());
    }

    // Independent: editing the source later leaves the clone alone.
    const QPainterPath cloneShape = sceneShape(clone.get());
    // The source goes from 4 passes to 9. The clone must still report 4 at the end, or the two
    // share one settings record.
    if (HV_PlotObject *object = plotObjectOf(source))
        object->plotProperties()->outline.passes = 9;
    source->setPos(-100, -100);
    // Deleting an item takes it out of its scene, so the scene does not free it a second time. The
    // clone is read again afterwards, which shows that it does not depend on the source.
    delete source;
    QCOMPARE(sceneShape(clone.get()), cloneShape);
    if (const HV_PlotObject *object = plotObjectOf(clone.get()))
        QCOMPARE(object->plotProperties()->outline.passes, 4);
}

// Checks what the general test cannot see: the values each kind is built from. Each block owns
// both its source and its clone, and no scene is involved.
void TestClipboard::cloneKeepsKindDetails()
{
    {
        std::unique_ptr<QGraphicsItem> source(makeSource(PolygonSource));
        std::unique_ptr<QGraphicsItem> clone(HV_QGraphicsScene::cloneItem(source.get(), false));
        // These unchecked casts rest on the clone having the type of its source, which
        // clonesEachKind() verifies.
        const auto *from = static_cast<HV_DrawingItem *>(source.get());
        const auto *to = static_cast<HV_DrawingItem *>(clone.get());
        QCOMPARE(to->shapeKind(), int(HV_DrawingItem::Polygon));
        QCOMPARE(to->startPoint(), from->startPoint());
        QCOMPARE(to->endPoint(), from->endPoint());
        QCOMPARE(to->polygonSides(), 5);
        // The shape values alone would not show a clone whose path had not been built from them,
        // so the path is compared too.
        QCOMPARE(to->path(), from->path());
    }
    {
        std::unique_ptr<QGraphicsItem> source(makeSource(RoundedRectangleSource));
        std::unique_ptr<QGraphicsItem> clone(HV_QGraphicsScene::cloneItem(source.get(), false));
        QCOMPARE(static_cast<HV_DrawingItem *>(clone.get())->cornerRadius(), 3.0);
        QCOMPARE(static_cast<HV_DrawingItem *>(clone.get())->path(),
                 static_cast<HV_DrawingItem *>(source.get())->path());
    }
    {
        std::unique_ptr<QGraphicsItem> source(makeSource(FreehandSource));
        std::unique_ptr<QGraphicsItem> clone(HV_QGraphicsScene::cloneItem(source.get(), false));
        const auto *to = static_cast<HV_DrawingItem *>(clone.get());
        QCOMPARE(to->shapeKind(), int(HV_DrawingItem::Pen));
        QCOMPARE(to->path(), static_cast<HV_DrawingItem *>(source.get())->path());
        // The source has a start and four added points. More than four elements means the points
        // in between came along too.
        QVERIFY(to->path().elementCount() > 4);
    }
    {
        std::unique_ptr<QGraphicsItem> source(makeSource(ImageSource));
        std::unique_ptr<QGraphicsItem> clone(HV_QGraphicsScene::cloneItem(source.get(), false));
        const auto *from = static_cast<HV_ImageItem *>(source.get());
        const auto *to = static_cast<HV_ImageItem *>(clone.get());
        QCOMPARE(to->initialImage, from->initialImage);
        QCOMPARE(to->currentImage(), from->currentImage());
        // Makes sure the two comparisons above deal with different pictures, as otherwise a clone
        // that mixed them up would pass.
        QVERIFY(to->currentImage() != to->initialImage);
        QCOMPARE(to->sourceName, QStringLiteral("/pictures/photo.png"));
        QCOMPARE(to->engraveSettings, from->engraveSettings);
        QCOMPARE(to->engraveSettings.mode, 3);
        // The picture that gets drawn is compared as well as the two stored ones.
        QCOMPARE(to->pixmap().toImage(), from->pixmap().toImage());
    }
    {
        std::unique_ptr<QGraphicsItem> source(makeSource(TextSource));
        std::unique_ptr<QGraphicsItem> clone(HV_QGraphicsScene::cloneItem(source.get(), false));
        const auto *from = static_cast<HV_TextItem *>(source.get());
        const auto *to = static_cast<HV_TextItem *>(clone.get());
        QCOMPARE(to->toPlainText(), QStringLiteral("Birch plywood"));
        QCOMPARE(to->fontSize(), 7.5);
        QCOMPARE(to->storageHtml(), from->storageHtml());
        QCOMPARE(to->glyphOutlinePath(), from->glyphOutlinePath());
        // The clone edits a document of its own.
        QVERIFY(to->document() != from->document());
    }
}

// A clone keeps the layer index but starts with default stacking, visible, unselected, and with
// neither of the individual hidden and locked marks.
void TestClipboard::cloneLeavesItemStateBehind()
{
    HV_QGraphicsScene scene;
    auto *source = makeRectItem(QRectF(0, 0, 5, 5), 2);
    addToScene(scene, {source});
    source->setZValue(7);
    source->hiddenIndividually = true;
    source->lockedIndividually = true;
    source->setSelected(true);
    source->setVisible(false);

    // The second argument must be false here. The source is hidden, and with true the result would
    // be null.
    std::unique_ptr<QGraphicsItem> clone(HV_QGraphicsScene::cloneItem(source, false));
    QVERIFY(clone);
    QCOMPARE(clone->zValue(), 0.0);
    QVERIFY(clone->isVisible());
    QVERIFY(!clone->isSelected());
    const HV_PlotObject *object = plotObjectOf(clone.get());
    QVERIFY(!object->hiddenIndividually);
    QVERIFY(!object->lockedIndividually);
    QCOMPARE(object->paletteIndex, 2);
}

void TestClipboard::networkClonedOnlyWhileInForce()
{
    // makeSource() returns this kind as an HV_PathItem, so the cast back is exact.
    std::unique_ptr<HV_PathItem> source(static_cast<HV_PathItem *>(makeSource(NetworkPathSource)));
    {
        std::unique_ptr<QGraphicsItem> clone(HV_QGraphicsScene::cloneItem(source.get(), false));
        const auto *path = static_cast<HV_PathItem *>(clone.get());
        QVERIFY(path->syncedVectorNetwork());
        // The networks are compared by content and not by pointer.
        QCOMPARE(*path->syncedVectorNetwork(), *source->syncedVectorNetwork());
        QVERIFY(path->networkRevision() > 0);
        QCOMPARE(path->fillPath(), source->fillPath());
    }
    // Once the path is edited away from its network, the clone is a plain path.
    source->setPath(rectPath(QRectF(0, 0, 3, 3)));
    std::unique_ptr<QGraphicsItem> clone(HV_QGraphicsScene::cloneItem(source.get(), false));
    const auto *path = static_cast<HV_PathItem *>(clone.get());
    QVERIFY(!path->syncedVectorNetwork());
    QCOMPARE(path->networkRevision(), quint64(0));
    QCOMPARE(path->path(), source->path());
}

// Clones a group that holds a path and a second group, which in turn holds an ellipse and a text.
// Layer index, settings and position are checked at each level.
void TestClipboard::groupClonesMembers()
{
    HV_QGraphicsScene scene;
    auto *path = static_cast<HV_PathItem *>(makeSource(PlainPathSource));
    auto *drawing = static_cast<HV_DrawingItem *>(makeSource(EllipseSource));
    auto *text = static_cast<HV_TextItem *>(makeSource(TextSource));
    // makeSource() gives every item index 4. One member on 6 shows that each clone takes the index
    // of its own source.
    plotObjectOf(drawing)->paletteIndex = 6;
    auto *inner = new HV_GroupItem;
    inner->addMembers({drawing, text});
    auto *group = new HV_GroupItem;
    group->addMembers({path, inner});
    // A mirrored matrix cannot be expressed as a position and a rotation, so this passes only if
    // the whole matrix is carried over.
    QTransform mirror;
    mirror.scale(-1, 1);
    mirror.rotate(15);
    group->setTransform(mirror);
    group->setPos(80, 20);
    group->paletteIndex = 4;
    addToScene(scene, {group});

    std::unique_ptr<QGraphicsItem> clone(HV_QGraphicsScene::cloneItem(group, false));
    QVERIFY(clone);
    QCOMPARE(clone->type(), int(HV_GroupItem::Type));
    QCOMPARE(clone->transform(), group->transform());
    QCOMPARE(clone->pos(), group->pos());
    verifySamePlotState(group, clone.get());

    // Sources and clones are compared by position in these lists, so the clone also has to keep
    // the order of its members.
    const QList<QGraphicsItem *> sources = group->childItems();
    const QList<QGraphicsItem *> members = clone->childItems();
    QCOMPARE(members.size(), 2);
    for (int i = 0; i < members.size(); ++i) {
        QCOMPARE(members[i]->type(), sources[i]->type());
        // Members of a cloned group must not be selectable, even though makeSource() made the path
        // selectable.
        QVERIFY(!(members[i]->flags() & QGraphicsItem::ItemIsSelectable));
        verifySamePlotState(sources[i], members[i]);
        QCOMPARE(sceneShape(members[i]), sceneShape(sources[i]));
    }
    // The inner group is found by its type, so the test does not depend on which of the two
    // members comes first.
    const QGraphicsItem *innerClone = members[0]->type() == HV_GroupItem::Type ? members[0] : members[1];
    QCOMPARE(innerClone->childItems().size(), 2);
    for (const QGraphicsItem *member : innerClone->childItems()) {
        // The two inner members differ in type, and that is enough to match each clone with its
        // source.
        const QGraphicsItem *twin = member->type() == HV_DrawingItem::Type
            ? static_cast<QGraphicsItem *>(drawing)
            : static_cast<QGraphicsItem *>(text);
        QCOMPARE(member->type(), twin->type());
        // The scene rectangle includes both groups above the member, so it matches only if their
        // transforms were cloned too. It works for the clone without a scene.
        QCOMPARE(member->sceneBoundingRect(), twin->sceneBoundingRect());
        verifySamePlotState(twin, member);
    }
    QCOMPARE(plotObjectOf(innerClone->childItems().first())->paletteIndex,
             plotObjectOf(inner->childItems().first())->paletteIndex);
    QCOMPARE(clone->sceneBoundingRect(), group->sceneBoundingRect());
}

void TestClipboard::skipInvisible_data()
{
    QTest::addColumn<int>("hiddenMembers"); // of two
    QTest::addColumn<bool>("skipInvisible");
    QTest::addColumn<int>("expectedMembers"); // -1: null
    // A group whose members are all skipped gives null and not an empty group.
    QTest::newRow("all hidden, skipped") << 2 << true << -1;
    QTest::newRow("all hidden, kept") << 2 << false << 2;
    QTest::newRow("one hidden, skipped") << 1 << true << 1;
    QTest::newRow("none hidden") << 0 << true << 2;
}

void TestClipboard::skipInvisible()
{
    QFETCH(int, hiddenMembers);
    QFETCH(bool, skipInvisible);
    QFETCH(int, expectedMembers);
    auto *a = makeRectItem(QRectF(0, 0, 5, 5));
    auto *b = makeRectItem(QRectF(10, 0, 5, 5));
    // The group is a local variable and destroys its two members with it.
    HV_GroupItem group;
    group.addMembers({a, b});
    // With one hidden member, a stays visible (1 < 2) and b is hidden (1 < 1 is false). With two,
    // both are hidden, and with none, both are shown.
    a->setVisible(hiddenMembers < 2);
    b->setVisible(hiddenMembers < 1);

    std::unique_ptr<QGraphicsItem> clone(HV_QGraphicsScene::cloneItem(&group, skipInvisible));
    if (expectedMembers < 0) {
        QVERIFY(!clone);
        return;
    }
    QVERIFY(clone);
    QCOMPARE(clone->childItems().size(), expectedMembers);

    // A hidden item of its own is dropped only when asked.
    group.setVisible(false);
    std::unique_ptr<QGraphicsItem> hidden(HV_QGraphicsScene::cloneItem(&group, true));
    QVERIFY(!hidden);
}

// An item type that cloneItem() does not know, a null pointer and the scene's own selection box
// all give null. Callers have to expect that.
void TestClipboard::unknownTypeGivesNull()
{
    QGraphicsRectItem rect(QRectF(0, 0, 4, 4));
    QVERIFY(!HV_QGraphicsScene::cloneItem(&rect, false));
    QVERIFY(!HV_QGraphicsScene::cloneItem(nullptr, false));
    HV_QGraphicsScene scene;
    QVERIFY(!HV_QGraphicsScene::cloneItem(scene.selectionBox(), false));
}

// Copy and cut with an empty selection must leave the clipboard, its paste count and its listeners
// alone, while a real copy replaces the content.
void TestClipboard::copyWithNothingSelectedKeepsClipboard()
{
    Document doc;
    doc.scene.selectItems({doc.item});
    QSignalSpy changed(&doc.scene, &HV_QGraphicsScene::clipboardChanged);
    QCOMPARE(doc.scene.copySelection(), 1);
    QCOMPARE(changed.count(), 1);
    const QList<QGraphicsItem *> held = sceneClipboard().items;
    // Marks the held clone itself. Comparing pointers would not prove that a later copy made a new
    // one, because a new item may get the address of the freed one.
    held.first()->setData(0, QStringLiteral("first copy"));
    // Set by hand to a value other than 0, so that both keeping it and resetting it can be seen.
    sceneClipboard().pasteCount = 2;

    doc.scene.selectItems({});
    QCOMPARE(doc.scene.copySelection(), 0);
    QCOMPARE(doc.scene.cutSelection(), 0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(sceneClipboard().items, held);
    QCOMPARE(sceneClipboard().pasteCount, 2);
    QVERIFY(doc.scene.items().contains(doc.item));

    // A new copy replaces the content and starts counting again.
    doc.scene.selectItems({doc.item});
    QCOMPARE(doc.scene.copySelection(), 1);
    QVERIFY(!sceneClipboard().items.first()->data(0).isValid());
    QCOMPARE(sceneClipboard().pasteCount, 0);
    QVERIFY(!sceneClipboard().items.first()->scene());
}

// The clipboard keeps one record for each layer in use, including the layers of group members.
// Here a and c share layer 2, b is on 5, the group on 8 and its member on 6, which makes four
// layers for five objects.
void TestClipboard::copyRecordsLayersOfCopiedObjects()
{
    HV_QGraphicsScene scene;
    auto *a = makeRectItem(QRectF(0, 0, 5, 5), 2);
    auto *b = makeRectItem(QRectF(10, 0, 5, 5), 5);
    auto *c = makeRectItem(QRectF(20, 0, 5, 5), 2);
    auto *member = makeRectItem(QRectF(30, 0, 5, 5), 6);
    auto *group = new HV_GroupItem;
    group->addMembers({member});
    group->paletteIndex = 8;
    addToScene(scene, {a, b, c, group});
    scene.selectItems({a, b, c, group});

    // The result counts the selected objects, so the group is one and its member is not counted.
    QCOMPARE(scene.copySelection(), 4);
    const SceneClipboard &clipboard = sceneClipboard();
    QCOMPARE(clipboard.items.size(), 4);
    QList<int> indices = clipboard.layers.keys();
    // Sorted so that the comparison does not depend on the order in which keys() lists the layers.
    std::sort(indices.begin(), indices.end());
    QCOMPARE(indices, QList<int>({2, 5, 6, 8}));
    for (int index : indices)
        QCOMPARE(clipboard.layers.value(index).paletteIndex, index);
    for (const QGraphicsItem *item : clipboard.items) {
        QVERIFY(!item->scene());
        QVERIFY(!item->parentItem());
    }

    // Into an empty document the layers come in palette order.
    HV_QGraphicsScene other;
    QCOMPARE(other.pasteFromClipboard(false), 4);
    QCOMPARE(layerOrder(other), QList<int>({2, 5, 6, 8}));
}

// Each offset is measured from the copied position and not from the previous paste. The item at
// (40, 50) is pasted at (45, 55), (50, 60) and (55, 65).
void TestClipboard::pastesStepFiveMillimetres()
{
    Document doc;
    doc.scene.selectItems({doc.item});
    doc.scene.copySelection();
    const QPainterPath copied = sceneShape(doc.item);
    for (int step = 1; step <= 3; ++step) {
        QCOMPARE(doc.scene.pasteFromClipboard(false), 1);
        const QList<QGraphicsItem *> pasted = pastedItems(doc.scene);
        QCOMPARE(pasted.size(), 1);
        QVERIFY(pasted.first() != doc.item);
        QCOMPARE(pasted.first()->pos(), doc.item->pos() + QPointF(5.0 * step, 5.0 * step));
        QCOMPARE(sceneShape(pasted.first()), copied.translated(5.0 * step, 5.0 * step));
        QCOMPARE(sceneClipboard().pasteCount, step);
    }
    // A new copy starts again at 5 mm from what it copied.
    QGraphicsItem *last = pastedItems(doc.scene).first();
    doc.scene.copySelection();
    doc.scene.pasteFromClipboard(false);
    QCOMPARE(pastedItems(doc.scene).first()->pos(), last->pos() + QPointF(5, 5));
}

// Pasting in place uses no offset and does not advance the paste count. After one offset paste the
// count stays at 1, so the next offset paste is the second and lies 10 mm from the source.
void TestClipboard::pasteInPlaceUsesNoOffset()
{
    Document doc;
    doc.scene.selectItems({doc.item});
    doc.scene.copySelection();
    doc.scene.pasteFromClipboard(false);
    QCOMPARE(doc.scene.pasteFromClipboard(true), 1);
    QGraphicsItem *inPlace = pastedItems(doc.scene).first();
    QCOMPARE(inPlace->pos(), doc.item->pos());
    QCOMPARE(sceneShape(inPlace), sceneShape(doc.item));
    QCOMPARE(sceneClipboard().pasteCount, 1);
    QCOMPARE(doc.scene.undoStack()->undoText(), QStringLiteral("Paste in Place"));
    // The count goes on from where the offset pastes left it.
    doc.scene.pasteFromClipboard(false);
    QCOMPARE(pastedItems(doc.scene).first()->pos(), doc.item->pos() + QPointF(10, 10));
}

// A layer that the target lacks is created from the record in the clipboard, with its mode,
// settings and output flag.
void TestClipboard::pasteIntoAnotherDocumentCreatesLayers()
{
    Document from(3, CutLayerFill);
    from.scene.selectItems({from.item});
    from.scene.copySelection();
    // A copy by value, so the expected settings do not depend on what happens to the source scene
    // later.
    const CutLayer copied = *from.scene.cutLayer(3);

    HV_QGraphicsScene to;
    QVERIFY(!to.cutLayer(3));
    QSignalSpy layersChanged(&to, &HV_QGraphicsScene::cutLayersChanged);
    QCOMPARE(to.pasteFromClipboard(false), 1);
    QVERIFY(layersChanged.count() > 0);
    const CutLayer *created = to.cutLayer(3);
    QVERIFY(created);
    QCOMPARE(created->mode, int(CutLayerFill));
    QCOMPARE(created->infill, copied.infill);
    QCOMPARE(created->outline, copied.outline);
    QCOMPARE(created->output, false);
    // The name is the exception: the source layer is called "Birch", but the created one has no
    // name.
    QVERIFY(created->name.isEmpty());

    const QList<QGraphicsItem *> pasted = pastedItems(to);
    QCOMPARE(pasted.size(), 1);
    QCOMPARE(pasted.first()->scene(), &to);
    const HV_PlotObject *object = plotObjectOf(pasted.first());
    QCOMPARE(object->paletteIndex, 3);
    QCOMPARE(object->plotProperties()->infill.engraveSpeed, 444.0);
    QCOMPARE(object->plotProperties()->outline.passes, 3);
    // On a fill layer the pasted object is expected to carry render flag 1; on an outline layer,
    // as in the next test, it is 2.
    QCOMPARE(object->renderFlags, 1);
    QCOMPARE(to.itemsOnLayer(3).size(), 1);
    QCOMPARE(pasted.first()->pos(), from.item->pos() + QPointF(5, 5));
}

// When the target already has the layer, its settings win over the copied ones. The pasted object
// gets the cut speed of 55 set here and not the 17 it had in the source document.
void TestClipboard::pasteTakesLayersOfTargetDocument()
{
    Document from(3, CutLayerFill);
    from.scene.selectItems({from.item});
    from.scene.copySelection();

    // The target already has layer 3, with settings of its own.
    Document to(3, CutLayerOutline);
    CutLayer own = *to.scene.cutLayer(3);
    own.outline.cutSpeed = 55.0;
    own.name = QStringLiteral("Target");
    to.scene.setCutLayer(3, own);
    to.scene.undoStack()->clear();

    QCOMPARE(to.scene.pasteFromClipboard(true), 1);
    const CutLayer *layer = to.scene.cutLayer(3);
    QCOMPARE(layer->mode, int(CutLayerOutline));
    QCOMPARE(layer->name, QStringLiteral("Target"));
    const HV_PlotObject *object = plotObjectOf(pastedItems(to.scene).first());
    QCOMPARE(object->plotProperties()->outline.cutSpeed, 55.0);
    QCOMPARE(object->renderFlags, 2);
    // The pasted object joined the existing layer, and no second one was added.
    QCOMPARE(to.scene.cutLayers().size(), 1);
}

// An object pasted onto a hidden layer is hidden by that layer and not by a mark of its own. If
// the paste set that mark, the object would stay hidden when the layer is shown again.
void TestClipboard::pastedVisibilityFollowsLayer()
{
    Document from;
    from.scene.selectItems({from.item});
    from.scene.copySelection();

    Document to(3, CutLayerOutline);
    CutLayer hidden = *to.scene.cutLayer(3);
    hidden.show = false;
    to.scene.setCutLayer(3, hidden);
    to.scene.pasteFromClipboard(false);
    const QList<HV_PlotObject *> onLayer = to.scene.itemsOnLayer(3);
    // The target document's own object and the pasted one.
    QCOMPARE(onLayer.size(), 2);
    for (HV_PlotObject *object : onLayer) {
        QVERIFY(!graphicsItemOf(object)->isVisible());
        QVERIFY(!object->hiddenIndividually);
    }
    QVERIFY(to.scene.selectionCache().isEmpty());

    // Shown again, the pasted clone appears: it was never hidden on its own.
    hidden.show = true;
    to.scene.setCutLayer(3, hidden);
    for (HV_PlotObject *object : to.scene.itemsOnLayer(3))
        QVERIFY(graphicsItemOf(object)->isVisible());
}

// Copying a member out of a transformed group must give an item that stands alone in the same
// place.
void TestClipboard::copiedMemberStandsAlone()
{
    HV_QGraphicsScene scene;
    auto *member = makeRectItem(QRectF(0, 0, 10, 4), 1);
    member->setPos(3, 2);
    // The rotation is a property apart from the transform matrix, so this checks that it is taken
    // into account too.
    member->setRotation(20);
    auto *other = makeRectItem(QRectF(20, 0, 5, 5), 1);
    auto *group = new HV_GroupItem;
    group->addMembers({member, other});
    QTransform t;
    t.rotate(35);
    t.scale(2, 1);
    group->setTransform(t);
    group->setPos(60, 40);
    addToScene(scene, {group});
    QCOMPARE(scene.selectItems({member}), 1);

    QCOMPARE(scene.copySelection(), 1);
    const QGraphicsItem *held = sceneClipboard().items.first();
    QCOMPARE(held->type(), int(HV_PathItem::Type));
    QVERIFY(!held->parentItem());
    // Without a parent, the clone carries position, rotation and the group's matrix in one
    // transform, and its own position stays at zero. A position kept in addition would shift it
    // twice.
    QCOMPARE(held->pos(), QPointF(0, 0));
    QCOMPARE(held->transform(), member->sceneTransform());

    QCOMPARE(scene.pasteFromClipboard(true), 1);
    QGraphicsItem *pasted = pastedItems(scene).first();
    QVERIFY(!pasted->parentItem());
    // Members are not selectable inside a group, but a pasted item must be.
    QVERIFY(pasted->flags() & QGraphicsItem::ItemIsSelectable);
    QCOMPARE(sceneShape(pasted), sceneShape(member));
    QCOMPARE(group->childItems().size(), 2);
}

// A cut is one copy and one delete command: the clipboard changes once, and a single undo brings
// everything back.
void TestClipboard::cutIsCopyAndOneDelete()
{
    Document doc;
    auto *second = makeRectItem(QRectF(20, 20, 5, 5), 7);
    addToScene(doc.scene, {second});
    doc.scene.undoStack()->clear();
    doc.scene.selectItems({doc.item, second});
    QSignalSpy changed(&doc.scene, &HV_QGraphicsScene::clipboardChanged);

    QCOMPARE(doc.scene.cutSelection(), 2);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(sceneClipboard().items.size(), 2);
    // The items have left the scene but still exist, because the undo command holds them. That is
    // why they can be asked for their scene here.
    QVERIFY(!doc.item->scene());
    QVERIFY(!second->scene());
    // Both layers lost their last object and are gone too. Undo has to restore them along with
    // their settings, which the name "Birch" proves below.
    QVERIFY(doc.scene.cutLayers().isEmpty());
    QVERIFY(doc.scene.selectionCache().isEmpty());
    QUndoStack *stack = doc.scene.undoStack();
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->undoText(), QStringLiteral("Cut"));

    stack->undo();
    QCOMPARE(doc.item->scene(), &doc.scene);
    QCOMPARE(second->scene(), &doc.scene);
    QCOMPARE(layerOrder(doc.scene), QList<int>({3, 7}));
    QCOMPARE(doc.scene.cutLayer(3)->name, QStringLiteral("Birch"));
    // Undoing the cut leaves the copy in the clipboard.
    QCOMPARE(sceneClipboard().items.size(), 2);
    stack->redo();
    QVERIFY(!doc.item->scene());

    // The cut items come back by paste in another document.
    HV_QGraphicsScene other;
    QCOMPARE(other.pasteFromClipboard(true), 2);
    QCOMPARE(layerOrder(other).size(), 2);
}

void TestClipboard::pasteUndoRedo_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<QString>("undoText");
    QTest::newRow("paste") << false << QStringLiteral("Paste");
    QTest::newRow("in place") << true << QStringLiteral("Paste in Place");
}

void TestClipboard::pasteUndoRedo()
{
    QFETCH(bool, inPlace);
    QFETCH(QString, undoText);
    // Layer 9 does not exist in the target, so the paste adds a layer as well as an object, and
    // undo has to remove both.
    Document from(9, CutLayerFillOutline);
    from.scene.selectItems({from.item});
    from.scene.copySelection();

    Document to(2, CutLayerOutline);
    QCOMPARE(to.scene.pasteFromClipboard(inPlace), 1);
    QGraphicsItem *pasted = pastedItems(to.scene).first();
    QUndoStack *stack = to.scene.undoStack();
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->undoText(), undoText);
    QCOMPARE(layerOrder(to.scene), QList<int>({2, 9}));

    stack->undo();
    // The pointer stays valid after the undo, because the command keeps the clone for a redo.
    QVERIFY(!pasted->scene());
    QCOMPARE(layerOrder(to.scene), QList<int>({2}));
    QVERIFY(to.scene.selectionCache().isEmpty());
    QCOMPARE(to.scene.itemsOnLayer(9).size(), 0);

    stack->redo();
    QCOMPARE(pasted->scene(), &to.scene);
    QCOMPARE(layerOrder(to.scene), QList<int>({2, 9}));
    QCOMPARE(to.scene.cutLayer(9)->mode, int(CutLayerFillOutline));
    QCOMPARE(to.scene.itemsOnLayer(9).size(), 1);
    QCOMPARE(pasted->pos(), from.item->pos() + (inPlace ? QPointF() : QPointF(5, 5)));

    // Undone again and dropped from the history, the command frees the
    // clone (the sanitizer run shows nothing is left behind).
    stack->undo();
    // Clearing the stack deletes the command and the clone with it. The pointer must not be used
    // from here on, so the check counts the items that are left.
    stack->clear();
    QCOMPARE(to.scene.topLevelItems().size(), 1);
}

// Duplicating makes clones directly, without reading or changing the clipboard.
void TestClipboard::duplicateLeavesClipboard()
{
    HV_QGraphicsScene scene;
    auto *a = makeRectItem(QRectF(0, 0, 5, 5), 1);
    auto *member = makeRectItem(QRectF(10, 0, 5, 5), 1);
    auto *group = new HV_GroupItem;
    group->addMembers({member});
    addToScene(scene, {a, group});
    plotObjectOf(a)->setPlotProperties(distinctSettings(QStringLiteral("Custom")));
    scene.undoStack()->clear();

    // Put into the clipboard by hand as content to watch. The clipboard owns it from here on, and
    // cleanup() frees it.
    auto *held = makeRectItem(QRectF(0, 0, 1, 1));
    sceneClipboard().items.append(held);
    sceneClipboard().pasteCount = 2;

    // The group and its own member are both selected. The member is already cloned as part of the
    // group, so three selected items give two duplicates.
    scene.selectItems({a, group, member});
    QCOMPARE(scene.selectionCache().size(), 3);
    QCOMPARE(scene.duplicateSelection(), 2);
    QCOMPARE(sceneClipboard().items, QList<QGraphicsItem *>({held}));
    QCOMPARE(sceneClipboard().pasteCount, 2);

    const QList<QGraphicsItem *> clones = scene.selectionCache();
    QCOMPARE(clones.size(), 2);
    QVERIFY(!clones.contains(a) && !clones.contains(group));
    for (QGraphicsItem *clone : clones) {
        const QGraphicsItem *source = clone->type() == HV_GroupItem::Type ? static_cast<QGraphicsItem *>(group) : a;
        // Duplicates lie exactly on their sources, without the offset of a paste.
        QCOMPARE(sceneShape(clone), sceneShape(source));
        QCOMPARE(plotObjectOf(clone)->paletteIndex, plotObjectOf(source)->paletteIndex);
        QCOMPARE(plotObjectOf(clone)->plotProperties()->name, plotObjectOf(source)->plotProperties()->name);
    }
    QUndoStack *stack = scene.undoStack();
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->undoText(), QStringLiteral("Duplicate"));
    stack->undo();
    // The clones can still be read, because the undone command holds them for the redo below.
    for (QGraphicsItem *clone : clones)
        QVERIFY(!clone->scene());
    QCOMPARE(scene.topLevelItems().size(), 2);
    stack->redo();
    QCOMPARE(scene.topLevelItems().size(), 4);
}

// With an empty clipboard and nothing selected, every command returns 0 and leaves no undo step
// and no signal. The paste count stays at 0 as well, so a failed paste does not use up an offset.
void TestClipboard::emptyOperationsDoNothing()
{
    HV_QGraphicsScene scene;
    QSignalSpy changed(&scene, &HV_QGraphicsScene::clipboardChanged);
    QCOMPARE(scene.pasteFromClipboard(false), 0);
    QCOMPARE(scene.pasteFromClipboard(true), 0);
    QCOMPARE(scene.duplicateSelection(), 0);
    QCOMPARE(scene.copySelection(), 0);
    QCOMPARE(scene.cutSelection(), 0);
    QCOMPARE(sceneClipboard().pasteCount, 0);
    QCOMPARE(scene.undoStack()->count(), 0);
    QCOMPARE(changed.count(), 0);
}

// The leak checker cannot see a lost text item (Qt's own connections keep it
// reachable), so its lifetime is followed here instead.
void TestClipboard::textClonesFreedByTheirOwners()
{
    // A QPointer becomes null when its object is destroyed, so each check below tells whether the
    // text item is still alive.
    QPointer<HV_TextItem> held;
    QPointer<HV_TextItem> pasted;
    QPointer<HV_TextItem> source;
    {
        HV_QGraphicsScene scene;
        source = static_cast<HV_TextItem *>(makeSource(TextSource));
        addToScene(scene, {source.data()});
        scene.undoStack()->clear();
        scene.selectItems({source.data()});
        QCOMPARE(scene.copySelection(), 1);
        // QGraphicsItem is no QObject, so the text item is reached through toGraphicsObject()
        // before it can be cast and watched.
        held = qobject_cast<HV_TextItem *>(sceneClipboard().items.first()->toGraphicsObject());
        QVERIFY(held);

        QCOMPARE(scene.pasteFromClipboard(false), 1);
        pasted = qobject_cast<HV_TextItem *>(pastedItems(scene).first()->toGraphicsObject());
        QVERIFY(pasted);
        QCOMPARE(pasted->toPlainText(), source->toPlainText());
        scene.undoStack()->undo();
        // Undo takes the clone out of the scene but keeps it in the command. Clearing the stack is
        // what frees it.
        QVERIFY(pasted);
        scene.undoStack()->clear();
        QVERIFY(!pasted);

        // A cut source goes with the scene that holds its delete command.
        scene.selectItems({source.data()});
        QCOMPARE(scene.cutSelection(), 1);
        QVERIFY(source);
        // The cut replaced the content of the clipboard, and the clone from the earlier copy was
        // freed with it. The pointer is then set to the new clone.
        QVERIFY(held.isNull());
        held = qobject_cast<HV_TextItem *>(sceneClipboard().items.first()->toGraphicsObject());
    }
    // The end of the block destroyed the scene with its undo stack, and with them the cut source.
    // The clone in the clipboard belongs to no scene and lives until the clipboard is cleared.
    QVERIFY(!source);
    QVERIFY(held);
    clearSceneClipboard();
    QVERIFY(!held);
}

// The .moc include below supplies the meta-object code that the Q_OBJECT class in this source file
// needs for linking.
INKVANE_TEST_MAIN(TestClipboard)
#include "tst_clipboard.moc"
