/*
 * Checks which objects of a scene an export takes, in which order, where they lie and whether they
 * count as fill or outline. The tests build a scene through the fixture, then either ask the
 * collecting functions for the paths or run a whole SVG or DXF export and compare the message
 * boxes, the log and the written file. Render flags are bits: 1 for fill, 2 for outline, 3 for
 * both. A fresh fixture is made before each test and dropped after it, so no selection, message or
 * file carries over.
 */
#include "common/TestMain.h"

#include "ExportTestSupport.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_SelectionBox.h"
#include "geometry/VectorNetwork.h"
#include "io/ExportGeometry.h"
#include "io/ExportPath.h"

#include <QGraphicsRectItem>

namespace {

QPainterPath rectPath(const QRectF &rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

// The 8 by 6 pixels are scaled by a half. The item comes without a parent or a scene, so the
// caller has to hand it to one or to a group.
HV_ImageItem *newImage(const QPointF &pos)
{
    auto *image = new HV_ImageItem(filledImage(8, 6, Qt::darkGray), QStringLiteral("photo.png"),
                                   QTransform::fromScale(0.5, 0.5));
    image->setPos(pos);
    return image;
}

HV_TextItem *newText(const QPointF &pos)
{
    auto *text = new HV_TextItem(pos);
    text->setHtml(QStringLiteral("<p>Tag</p>"));
    return text;
}

// Keeps the order of the paths. A test that does not care about the order has to sort the result.
QList<QRectF> boundsOf(const QList<ExportPath> &paths)
{
    QList<QRectF> bounds;
    for (const ExportPath &p : paths)
        bounds.append(p.path.boundingRect());
    return bounds;
}

} // namespace

class TestExportGeometry : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void withoutSelectionHiddenAndNonPlotItemsStayOut();
    void selectionExportsExactlyItsItems();
    void selectedImageAsSvgWarnsAndWritesNothing();
    void groupWithImageAndTextAsDxf();
    void emptyDrawingSaysSo();
    void networkPathRoles_data();
    void networkPathRoles();
    void layerRoles_data();
    void layerRoles();
    void containsRasterOrTextSkipsHiddenObjects();
    void selectedMembersStandWhereTheirGroupStands();

private:
    // Valid between init() and cleanup(). It holds the scene, the controller, the folder for
    // exported files and a record of the boxes and dialogs shown.
    std::unique_ptr<ExportFixture> f;
};

// Qt Test calls this before every test function and again for every data row.
void TestExportGeometry::init()
{
    f = std::make_unique<ExportFixture>();
    QVERIFY(f->dir.isValid());
}

// Runs after a failed test too, so its scene and folder are gone before the next one starts.
void TestExportGeometry::cleanup()
{
    f.reset();
}

void TestExportGeometry::withoutSelectionHiddenAndNonPlotItemsStayOut()
{
    f->addRect(QRectF(0, 0, 10, 10), 0);
    HV_PathItem *hidden = f->addRect(QRectF(20, 0, 10, 10), 0);
    hidden->hiddenIndividually = true;
    // Setting the flag alone is not enough: visibility follows when the layer is applied to the
    // item, and the next line makes sure that it did.
    f->scene.applyLayerToItem(hidden);
    QVERIFY(!hidden->isVisible());
    // A plain item on the canvas, like the sheet, is no artwork.
    f->scene.addItem(new QGraphicsRectItem(QRectF(-50, -50, 500, 500)));
    // A moved shape exports where it lies on the scene.
    HV_PathItem *moved = f->addRect(QRectF(0, 0, 4, 4), 1);
    // The path itself still starts at (0, 0), so the expected rectangle at (40, 5) appears only if
    // the export maps it to the scene.
    moved->setPos(40, 5);

    // The selection frame is on the canvas too, even shown, but is no artwork.
    QCOMPARE(f->scene.selectItems({moved}), 1);
    // Selecting and deselecting leaves the frame on the scene with nothing selected, so the export
    // covers the whole drawing while the frame is there to be skipped.
    QCOMPARE(f->scene.selectItems({}), 0);
    QVERIFY(f->scene.selectionBox() && f->scene.selectionBox()->scene() == &f->scene);
    f->scene.selectionBox()->setVisible(true);

    QList<ExportPath> paths;
    QVERIFY(f->controller.collectVectorExport(paths, QStringLiteral("SVG")));
    QVERIFY(f->boxes.isEmpty());
    QList<QRectF> bounds = boundsOf(paths);
    // The stacking order is not tested here, so the bounds are sorted from left to right.
    std::sort(bounds.begin(), bounds.end(), [](const QRectF &a, const QRectF &b) { return a.left() < b.left(); });
    QCOMPARE(bounds, QList<QRectF>({QRectF(0, 0, 10, 10), QRectF(40, 5, 4, 4)}));
}

void TestExportGeometry::selectionExportsExactlyItsItems()
{
    HV_PathItem *a = f->addRect(QRectF(0, 0, 10, 10), 0);
    f->addRect(QRectF(20, 0, 10, 10), 0);
    HV_PathItem *c = f->addRect(QRectF(40, 0, 10, 10), 2, CutLayerFill);
    QCOMPARE(f->scene.selectItems({a, c}), 2);

    QList<ExportPath> paths;
    QVERIFY(f->controller.collectVectorExport(paths, QStringLiteral("DXF")));
    QCOMPARE(paths.size(), 2);
    QList<QPair<double, int>> got;
    for (const ExportPath &p : qAsConst(paths))
        got.append({p.path.boundingRect().left(), p.renderFlags});
    std::sort(got.begin(), got.end());
    // The rectangle at 20 was not selected and is missing. The one at 0 lies on an outline layer
    // and has flag 2, the one at 40 on a fill layer and has flag 1.
    QCOMPARE(got, (QList<QPair<double, int>>{{0.0, 2}, {40.0, 1}}));
}

void TestExportGeometry::selectedImageAsSvgWarnsAndWritesNothing()
{
    f->addRect(QRectF(0, 0, 10, 10), 0);
    HV_ImageItem *image = f->add(newImage(QPointF(30, 0)), 5, CutLayerFill);
    QCOMPARE(f->scene.selectItems({image}), 1);
    // An answer is ready in case the file window opens. The log below holds the warning alone,
    // which shows that the export stopped before asking for a name.
    f->answerFileWindow(QStringLiteral("a"));

    f->controller.saveDocumentAsSVG();
    QCOMPARE(f->log, QStringList(QStringLiteral("box: Export Failed")));
    QCOMPARE(f->boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(f->boxes[0].text,
             QStringLiteral("The selection has no vector geometry to export as SVG.\n\nImages and text are not "
                            "exported - trace an image first to turn it into outlines."));
    QVERIFY(f->filesInFolder().isEmpty());
}

void TestExportGeometry::groupWithImageAndTextAsDxf()
{
    auto *rect = new HV_PathItem(rectPath(QRectF(0, 0, 10, 5)));
    rect->paletteIndex = 0;
    HV_ImageItem *image = newImage(QPointF(20, 0));
    image->paletteIndex = 5;
    HV_TextItem *text = newText(QPointF(40, 0));
    text->paletteIndex = 0;
    auto *group = new HV_GroupItem;
    // The members get their palette indices before they join, and the group gets its own
    // afterwards.
    group->addMembers({rect, image, text});
    group->paletteIndex = 0;
    f->add(group, 0);
    f->answerFileWindow(QStringLiteral("group"));

    f->controller.saveDocumentAsDXF();
    // The order is part of the check: the user learns what will be missing before choosing a file,
    // and the summary comes last.
    QCOMPARE(f->log, QStringList({QStringLiteral("box: Some Objects Not Exported"), QStringLiteral("dialog: Export DXF"),
                                  QStringLiteral("box: Export Complete")}));
    QCOMPARE(f->boxes[0].icon, QMessageBox::Information);
    QCOMPARE(f->boxes[0].text,
             QStringLiteral("2 image or text object(s) were left out - DXF carries vector geometry only."));
    QCOMPARE(f->boxes[1].text, QStringLiteral("Exported to group.dxf.\nCut: 1 outline(s)   Engrave: 0 outline(s)"));
    const QByteArray written = TestSupport::readFile(f->path(QStringLiteral("group.dxf")));
    QCOMPARE(written.count("LWPOLYLINE"), 1);
    // The rectangle as four vertices, group 90, with the closed flag, group 70, set to 1. The
    // fourth side comes from that flag and not from a repeated first point.
    QVERIFY(written.contains("90\n4\n70\n1\n"));
    verifyDxfReadsStrictly(f->path(QStringLiteral("group.dxf")), f->boxes[1].text);
}

void TestExportGeometry::emptyDrawingSaysSo()
{
    // A plain rectangle is no artwork, so the drawing counts as empty although the scene holds an
    // item.
    f->scene.addItem(new QGraphicsRectItem(QRectF(0, 0, 5, 5)));
    QList<ExportPath> paths;
    QVERIFY(!f->controller.collectVectorExport(paths, QStringLiteral("SVG")));
    QCOMPARE(f->boxes.size(), 1);
    QCOMPARE(f->boxes[0].title, QStringLiteral("Nothing to Export"));
    QCOMPARE(f->boxes[0].text, QStringLiteral("The drawing is empty."));

    // A controller without a scene refuses as well, but without a message: the count of boxes
    // stays at 1.
    FileController unbound(nullptr, nullptr);
    QVERIFY(!unbound.collectVectorExport(paths, QStringLiteral("SVG")));
    QCOMPARE(f->boxes.size(), 1);
}

void TestExportGeometry::networkPathRoles_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<int>>("flags");
    QTest::newRow("Outline") << int(CutLayerOutline) << QList<int>{2};
    QTest::newRow("Fill") << int(CutLayerFill) << QList<int>{1};
    // An item with a network gives two paths here, the fill first, whereas renderFlagsForLayer
    // answers for the same mode with the single value 3.
    QTest::newRow("Fill+Outline") << int(CutLayerFillOutline) << QList<int>{1, 2};
}

void TestExportGeometry::networkPathRoles()
{
    QFETCH(int, mode);
    QFETCH(QList<int>, flags);
    auto *item = new HV_PathItem;
    // The first and third sides cross at (5, 5), so the enclosed regions differ from the drawn
    // strokes and the test can tell if the two were mixed up.
    QPainterPath star;
    star.moveTo(0, 0);
    star.lineTo(10, 10);
    star.lineTo(10, 0);
    star.lineTo(0, 10);
    star.closeSubpath();
    item->setVectorNetwork(VectorNetwork::fromPainterPath(star));
    f->add(item, 4, mode);
    // Moved away from the origin, so that paths left in item coordinates would fail the comparison
    // with the mapped ones.
    item->setPos(100, 50);
    QVERIFY(item->syncedVectorNetwork());

    QList<ExportPath> paths;
    collectExportPaths(&f->scene, {item}, paths, nullptr);
    QList<int> gotFlags;
    for (const ExportPath &p : qAsConst(paths)) {
        gotFlags.append(p.renderFlags);
        // Fills are the network's regions, outlines its strokes.
        const QPainterPath expected = item->mapToScene(p.renderFlags == 1 ? item->fillPath() : item->outlinePath());
        QVERIFY(TestSupport::samePath(p.path, expected));
        QCOMPARE(p.networkOutline, p.renderFlags == 2);
    }
    QCOMPARE(gotFlags, flags);
}

void TestExportGeometry::layerRoles_data()
{
    QTest::addColumn<bool>("withScene");
    QTest::addColumn<int>("paletteIndex");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("flags");
    QTest::newRow("Outline layer") << true << 3 << int(CutLayerOutline) << 2;
    QTest::newRow("Fill layer") << true << 3 << int(CutLayerFill) << 1;
    QTest::newRow("Fill+Outline layer") << true << 3 << int(CutLayerFillOutline) << 3;
    // The layer of the test is set to fill, so an answer of 2 here can come only from the fallback
    // to outline. The two rows below rest on the same contrast.
    QTest::newRow("no layer of that index") << true << 17 << int(CutLayerFill) << 2;
    QTest::newRow("no palette index") << true << -1 << int(CutLayerFill) << 2;
    QTest::newRow("no scene") << false << 3 << int(CutLayerFill) << 2;
}

void TestExportGeometry::layerRoles()
{
    QFETCH(bool, withScene);
    QFETCH(int, paletteIndex);
    QFETCH(int, mode);
    QFETCH(int, flags);
    HV_PathItem *onLayer = f->addRect(QRectF(0, 0, 5, 5), 3, mode);
    // Not added to the scene: its layer is looked up by palette index in the scene passed along,
    // which the item need not belong to.
    HV_DrawingItem drawing(HV_DrawingItem::Rectangle, QPointF(0, 0));
    drawing.paletteIndex = paletteIndex;
    QCOMPARE(renderFlagsForLayer(withScene ? &f->scene : nullptr, &drawing), flags);
    // Where the loose item points at layer 3, an item that really lies on that layer has to give
    // the same answer.
    if (paletteIndex == 3 && withScene)
        QCOMPARE(renderFlagsForLayer(&f->scene, onLayer), flags);
}

void TestExportGeometry::containsRasterOrTextSkipsHiddenObjects()
{
    HV_PathItem *rect = f->addRect(QRectF(0, 0, 5, 5), 0);
    HV_ImageItem *image = f->add(newImage(QPointF(10, 0)), 5, CutLayerFill);
    QVERIFY(containsRasterOrText({rect, image}));
    // A hidden image is not exported anyway, so it must not set off a message about objects left
    // out.
    image->setVisible(false);
    QVERIFY(!containsRasterOrText({rect, image}));

    auto *member = new HV_PathItem(rectPath(QRectF(0, 20, 5, 5)));
    HV_TextItem *text = newText(QPointF(10, 20));
    auto *group = new HV_GroupItem;
    group->addMembers({member, text});
    f->add(group, 0);
    // The group is searched through its members, and further down hiding just the text inside it
    // is enough to change the answer.
    QVERIFY(containsRasterOrText({rect, group}));
    text->setVisible(false);
    QVERIFY(!containsRasterOrText({rect, group}));
}

void TestExportGeometry::selectedMembersStandWhereTheirGroupStands()
{
    HV_PathItem *bottom = f->addRect(QRectF(0, 0, 5, 5), 0);
    auto *first = new HV_PathItem(rectPath(QRectF(10, 0, 5, 5)));
    auto *second = new HV_PathItem(rectPath(QRectF(20, 0, 5, 5)));
    auto *third = new HV_PathItem(rectPath(QRectF(30, 0, 5, 5)));
    auto *group = new HV_GroupItem;
    group->addMembers({first, second, third});
    f->add(group, 1);
    HV_PathItem *top = f->addRect(QRectF(40, 0, 5, 5), 0);
    f->addRect(QRectF(50, 0, 5, 5), 0); // unselected

    // The group counts as one item beside the three single rectangles.
    QCOMPARE(visibleExportItems(&f->scene).size(), 4);
    // As the layer panel selects a layer's objects: members on their own.
    QCOMPARE(f->scene.selectItems({bottom, first, third, top}), 4);
    // Topmost first. The selected members take the place of their group in the stack and keep
    // their order within it, so the third comes before the first, and the unselected second is
    // missing.
    QCOMPARE(visibleExportItems(&f->scene), (QList<QGraphicsItem *>{top, third, first, bottom}));

    // A selected group comes whole, however its members are selected.
    QCOMPARE(f->scene.selectItems({group, second}), 2);
    QCOMPARE(visibleExportItems(&f->scene), QList<QGraphicsItem *>{group});
    QList<ExportPath> paths;
    QVERIFY(f->controller.collectVectorExport(paths, QStringLiteral("SVG")));
    // The group is one entry in the list but yields one path for each of its three members.
    QCOMPARE(paths.size(), 3);

    third->setVisible(false);
    // Replaces the selection of the group. A hidden sibling has no influence on the member that is
    // selected.
    QCOMPARE(f->scene.selectItems({first}), 1);
    QCOMPARE(visibleExportItems(&f->scene), QList<QGraphicsItem *>{first});
}

INKVANE_TEST_MAIN(TestExportGeometry)
#include "tst_exportgeometry.moc"
