/*
 * Checks the two conversions of text, into images and into one merged vector path. The image
 * conversion is finished when its call returns. The vector conversion runs on the thread pool and
 * delivers through the event loop, so those tests start it, look at the busy state and then wait;
 * meanwhile the tool bar is disabled and a busy cursor is set. After a conversion the texts are
 * still in the scene, on layer 7 and hidden one by one. Every test gets its own scene, bar and
 * controller, torn down in the order cleanup() keeps.
 */
#include "app/ToolButton.h"
#include "document/CutLayer.h"
#include "document/DeleteItemsCommand.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"
#include "engrave/ImageEngraveMode.h"
#include "tools/TextToolBar.h"
#include "tools/TextToolController.h"

#include "TextToolTestSupport.h"
#include "common/TestMain.h"

#include <QApplication>
#include <QThreadPool>
#include <QUndoStack>

#include <cmath>
#include <memory>

using namespace TextToolTest;

// The task runs on the pool; its result comes back through the event loop.
#define AWAIT_VECTOR() QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isBusy(), 60000)

namespace {

// The type number is compared before the cast, which is what makes static_cast valid here. The
// order is that of scene.items(), not the order of adding, so callers must not rely on positions
// in the list.
template <typename Item>
QList<Item *> itemsOfType(const HV_QGraphicsScene &scene)
{
    QList<Item *> found;
    for (QGraphicsItem *item : scene.items()) {
        if (item->type() == Item::Type)
            found.append(static_cast<Item *>(item));
    }
    return found;
}

// Shoelace formula; the absolute value makes the winding direction irrelevant. The sum does not
// link the last point back to the first, so the polygon must repeat its start: a closed 10 by 10
// square gives 200 / 2 = 100.
double polygonArea(const QPolygonF &polygon)
{
    double twice = 0.0;
    for (int i = 0; i + 1 < polygon.size(); ++i)
        twice += polygon.at(i).x() * polygon.at(i + 1).y() - polygon.at(i + 1).x() * polygon.at(i).y();
    return std::abs(twice) / 2.0;
}

// The pixels darker than half grey, in the image's own coordinates.
QRect inkPixels(const QImage &image)
{
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        // Reads one byte per pixel, so the image must be 8-bit greyscale.
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            // 127 counts as ink and 128 as white.
            if (row[x] < 128)
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

bool near(const QPointF &a, const QPointF &b, double tolerance)
{
    return QLineF(a, b).length() <= tolerance;
}

} // namespace

class TestTextConversions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void eachTextBecomesAnImageInOneStep();
    void imageLiesOverATurnedAndScaledText();
    void imageEndsEditingOfTheActiveText();
    void nothingToConvertDoesNothing();
    void counterStaysAHole();
    void overlappingTextsMergeIntoOneOutline();
    void turnedTextConvertsInSceneCoordinates();
    void secondClickWhileRunningDoesNothing();
    void deletedControllerAddsNothing();
    void textDeletedMeanwhileStaysOut();
    void failingTaskRestoresTheTool();

private:
    // The controller is given plain pointers to the other two, so it is declared last and
    // destroyed first.
    std::unique_ptr<HV_QGraphicsScene> m_scene;
    std::unique_ptr<TextToolBar> m_bar;
    std::unique_ptr<TextToolController> m_controller;
};

void TestTextConversions::initTestCase()
{
    // The tests measure glyphs, so the font must be there. When initTestCase fails, Qt Test skips
    // the other tests.
    QVERIFY2(registerInter(), "Inter is missing: run scripts/install-deps.sh (fonts-inter)");
}

void TestTextConversions::init()
{
    m_scene = std::make_unique<HV_QGraphicsScene>();
    m_bar = std::make_unique<TextToolBar>();
    m_controller = std::make_unique<TextToolController>(m_bar.get(), m_scene.get());
}

void TestTextConversions::cleanup()
{
    // The controller goes first, while the bar and the scene it points to still exist. Then the
    // pool is drained, so no task is left running when the scene is deleted.
    m_controller.reset();
    QThreadPool::globalInstance()->waitForDone();
    m_bar.reset();
    m_scene.reset();
    // The override cursor belongs to the application, so one left behind would carry over into the
    // next test.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestTextConversions::eachTextBecomesAnImageInOneStep()
{
    HV_TextItem *first = addText(*m_scene, QStringLiteral("Ab"), QPointF(10, 10), 10);
    HV_TextItem *second = addText(*m_scene, QStringLiteral("Cd"), QPointF(60, 30), 14);
    select(*m_scene, {first, second});
    QUndoStack *stack = m_scene->undoStack();
    const int steps = stack->count();

    m_bar->toImageBtn->click();
    const QList<HV_ImageItem *> images = itemsOfType<HV_ImageItem>(*m_scene);
    QCOMPARE(images.size(), 2);
    // Two texts were converted, but a single undo takes both back.
    QCOMPARE(stack->count(), steps + 1);
    QCOMPARE(stack->undoText(), QStringLiteral("Text to Image"));

    const int imageLayer = images.first()->paletteIndex;
    // The images share one layer, which must not be the text layer.
    QVERIFY(imageLayer >= 0 && imageLayer != 7);
    QCOMPARE(m_scene->cutLayer(imageLayer)->mode, int(CutLayerFill));
    for (HV_ImageItem *image : images) {
        QCOMPARE(image->paletteIndex, imageLayer);
        const QImage &pixels = image->currentImage();
        // Has to be checked before inkPixels() reads the rows as single bytes.
        QCOMPARE(pixels.format(), QImage::Format_Grayscale8);
        // White where there is no ink, black glyphs with grey edges.
        for (const QPoint corner : {QPoint(0, 0), QPoint(pixels.width() - 1, pixels.height() - 1)})
            QCOMPARE(qGray(pixels.pixel(corner)), 255);
        QVERIFY(!inkPixels(pixels).isEmpty());
        const ImageEngraveSettings &settings = image->engraveSettings;
        QCOMPARE(settings.mode, int(EngraveThreshold));
        // The same limit that inkPixels() uses to tell ink from white.
        QCOMPARE(settings.threshold, 128);
        QCOMPARE(settings.dotSpacing, 0.6);
        QCOMPARE(settings.screenAngle, 45.0);
        QCOMPARE(settings.gamma, 1.0);
        QVERIFY(!settings.invert && !settings.adjusted);
        QVERIFY(image->isSelected());
    }
    QCOMPARE(m_scene->selectionCache().size(), 2);
    // Either name may come first, because the list follows the scene's stacking order.
    QVERIFY(images.first()->sourceName == QStringLiteral("Ab") || images.first()->sourceName == QStringLiteral("Cd"));

    // The ink plus 0.5 mm (15 px) on every side, inside the text's bounds.
    for (HV_TextItem *text : {first, second}) {
        HV_ImageItem *image = nullptr;
        for (HV_ImageItem *candidate : images) {
            if (candidate->sourceName == text->toPlainText())
                image = candidate;
        }
        QVERIFY(image);
        const QRectF ink = text->glyphOutlinePath().boundingRect();
        // At 30 pixels per mm the edges are rounded outwards to whole pixels. Ink from 1.01 to
        // 5.01 spans 0.51 to 5.51 with its margin, which is 15.3 to 165.3 pixels, so 15 to 166 and
        // a width of 151.
        const QSize expected(int(std::ceil((ink.right() + 0.5) * 30) - std::floor((ink.left() - 0.5) * 30)),
                             int(std::ceil((ink.bottom() + 0.5) * 30) - std::floor((ink.top() - 0.5) * 30)));
        QVERIFY2(std::abs(image->currentImage().width() - expected.width()) <= 1
                     && std::abs(image->currentImage().height() - expected.height()) <= 1,
                 qPrintable(QStringLiteral("%1 x %2").arg(image->currentImage().width()).arg(image->currentImage().height())));
        QVERIFY(text->textBoundingRect().contains(ink.adjusted(-0.5, -0.5, 0.5, 0.5)));
    }

    // The texts went to the text layer, hidden one by one; the layer stays shown.
    for (HV_TextItem *text : {first, second}) {
        QCOMPARE(text->paletteIndex, 7);
        QVERIFY(text->hiddenIndividually && !text->isVisible());
    }
    // Hiding the layer instead would also hide every other item on it.
    QVERIFY(m_scene->cutLayer(7)->show);

    stack->undo();
    QCOMPARE(itemsOfType<HV_ImageItem>(*m_scene).size(), 0);
    QCOMPARE(first->paletteIndex, 7);
}

void TestTextConversions::imageLiesOverATurnedAndScaledText()
{
    HV_TextItem *text = addText(*m_scene, QStringLiteral("Turn"), QPointF(40, 20), 12);
    text->setTransform(QTransform().rotate(30).scale(2, 2));
    select(*m_scene, {text});
    m_controller->convertSelectionToImage();
    const QList<HV_ImageItem *> images = itemsOfType<HV_ImageItem>(*m_scene);
    QCOMPARE(images.size(), 1);
    HV_ImageItem *image = images.first();

    // One pixel is 1/30 mm of the text, turned with it.
    const QTransform placed = image->sceneTransform();
    const QLineF pixelEdge(placed.map(QPointF(0, 0)), placed.map(QPointF(1, 0)));
    QVERIFY(std::abs(pixelEdge.length() - 2.0 / 30.0) < 1e-9);
    // QLineF counts angles counter-clockwise, while rotate(30) turns clockwise in a scene whose y
    // axis points down, so the edge reads 330 degrees.
    QVERIFY(std::abs(pixelEdge.angle() - (360.0 - 30.0)) < 1e-6);

    // The dark pixels land on the glyphs' outline, mapped the same way.
    const QRect ink = inkPixels(image->currentImage());
    const QRectF outline = text->glyphOutlinePath().boundingRect();
    const QTransform textToScene = text->sceneTransform();
    // Two pixels at the doubled scale plus 0.05, about 0.18 mm, to allow for rounding to pixels
    // and for soft glyph edges.
    const double tolerance = 2 * 2.0 / 30.0 + 0.05;
    // Both boxes are taken before the turn, each in its item's own coordinates, and only their
    // corners are mapped. Boxes taken in the scene would grow with the rotation and hide a shift.
    QVERIFY(near(placed.map(QPointF(ink.topLeft())), textToScene.map(outline.topLeft()), tolerance));
    // bottomRight() names the last ink pixel, so one pixel is added each way to reach its outer
    // edge.
    QVERIFY(near(placed.map(QPointF(ink.bottomRight()) + QPointF(1, 1)), textToScene.map(outline.bottomRight()),
                 tolerance));
}

void TestTextConversions::imageEndsEditingOfTheActiveText()
{
    activate(*m_scene);
    HV_TextItem *text = addText(*m_scene, QStringLiteral("Edit"), QPointF(10, 10));
    // With nothing selected, the text being edited is the only one left to convert.
    select(*m_scene, {});
    text->beginEditing(nullptr);
    QVERIFY(text->isEditing());
    m_controller->convertSelectionToImage();
    QVERIFY(!text->isEditing());
    QCOMPARE(itemsOfType<HV_ImageItem>(*m_scene).size(), 1);
}

void TestTextConversions::nothingToConvertDoesNothing()
{
    // The text is in the scene but not selected, and that is not enough for either conversion.
    addText(*m_scene, QStringLiteral("Alone"), QPointF(10, 10));
    select(*m_scene, {});
    const int steps = m_scene->undoStack()->count();
    m_controller->convertSelectionToImage();
    m_controller->convertSelectionToVector();
    // With nothing to do no task is started, so there is no busy state to wait for.
    QVERIFY(!m_controller->isBusy());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(m_scene->undoStack()->count(), steps);
    QCOMPARE(itemsOfType<HV_PathItem>(*m_scene).size(), 0);
    QCOMPARE(itemsOfType<HV_ImageItem>(*m_scene).size(), 0);
}

void TestTextConversions::counterStaysAHole()
{
    HV_TextItem *text = addText(*m_scene, QStringLiteral("O"), QPointF(10, 10), 20);
    select(*m_scene, {text});
    m_bar->toVectorBtn->click();
    // This cannot fail because the task was quick: its result is delivered by the event loop,
    // which has not run since the click.
    QVERIFY(m_controller->isBusy());
    QVERIFY(!m_bar->isEnabled());
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    AWAIT_VECTOR();
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    const QList<HV_PathItem *> paths = itemsOfType<HV_PathItem>(*m_scene);
    QCOMPARE(paths.size(), 1);
    HV_PathItem *path = paths.first();
    QCOMPARE(m_scene->undoStack()->undoText(), QStringLiteral("Text to Vector"));
    QCOMPARE(m_scene->selectionCache(), QList<QGraphicsItem *>({path}));

    const QList<QPolygonF> rings = path->path().toSubpathPolygons();
    QCOMPARE(rings.size(), 2);
    // The order of the two rings is not fixed, so the larger one is taken as the outside.
    const double outer = std::max(polygonArea(rings.at(0)), polygonArea(rings.at(1)));
    const double inner = std::min(polygonArea(rings.at(0)), polygonArea(rings.at(1)));
    // The lower limit rules out a stray sliver being taken for the counter.
    QVERIFY(inner > 0.2 * outer && inner < outer);
    // The centre of the O is a hole; its ring is ink.
    const QRectF bounds = path->path().boundingRect();
    QVERIFY(!path->path().contains(bounds.center()));
    // A point 4% in from the left edge at half height lies within the stroke of the O.
    QVERIFY(path->path().contains(QPointF(bounds.left() + bounds.width() * 0.04, bounds.center().y())));
    QVERIFY(std::abs(bounds.width() - text->glyphOutlinePath().boundingRect().width()) < 0.05);
    QCOMPARE(text->paletteIndex, 7);
    QVERIFY(text->hiddenIndividually);
}

void TestTextConversions::overlappingTextsMergeIntoOneOutline()
{
    // Two bars of an I crossing each other.
    HV_TextItem *upright = addText(*m_scene, QStringLiteral("I"), QPointF(20, 20), 30);
    HV_TextItem *lying = addText(*m_scene, QStringLiteral("I"), QPointF(0, 0), 30);
    const QPointF middle = upright->sceneTransform().map(upright->glyphOutlinePath().boundingRect().center());
    const QPointF ownMiddle = lying->glyphOutlinePath().boundingRect().center();
    // A point goes through these calls from last to first: the glyph's centre moves to the origin,
    // is turned there, and is then placed on the centre of the upright bar.
    lying->setTransform(QTransform()
                            .translate(middle.x(), middle.y())
                            .rotate(90)
                            .translate(-ownMiddle.x(), -ownMiddle.y()));
    select(*m_scene, {upright, lying});
    m_controller->convertSelectionToVector();
    AWAIT_VECTOR();

    const QList<HV_PathItem *> paths = itemsOfType<HV_PathItem>(*m_scene);
    QCOMPARE(paths.size(), 1);
    const QList<QPolygonF> outline = paths.first()->path().toSubpathPolygons();
    // A cross has one outline and no hole; two bars left unmerged would give two rings.
    QCOMPARE(outline.size(), 1);
    const double bar = polygonArea(upright->glyphOutlinePath().toFillPolygon());
    const double cross = polygonArea(outline.first());
    // The merged area is twice the bar less the overlap, so it stays below 1.99 bars. Being above
    // 1.2 shows that the second bar was added at all.
    QVERIFY2(cross > bar * 1.2 && cross < bar * 1.99, qPrintable(QStringLiteral("%1 %2").arg(cross).arg(bar)));
    QCOMPARE(m_scene->undoStack()->undoText(), QStringLiteral("Text to Vector"));
    QVERIFY(upright->hiddenIndividually && lying->hiddenIndividually);
}

void TestTextConversions::turnedTextConvertsInSceneCoordinates()
{
    HV_TextItem *text = addText(*m_scene, QStringLiteral("L"), QPointF(50, 40), 20);
    text->setTransform(QTransform().rotate(90).scale(1.5, 1.5));
    select(*m_scene, {text});
    m_controller->convertSelectionToVector();
    AWAIT_VECTOR();
    const QList<HV_PathItem *> paths = itemsOfType<HV_PathItem>(*m_scene);
    QCOMPARE(paths.size(), 1);
    // Both outlines are mapped into the scene before they are compared, so it does not matter how
    // the new path splits its place between position and points.
    const QRectF converted = paths.first()->sceneTransform().map(paths.first()->path()).boundingRect();
    const QRectF expected = text->sceneTransform().map(text->glyphOutlinePath()).boundingRect();
    // An upright L lies on its side.
    QVERIFY(expected.width() > expected.height());
    // Two opposite corners fix the box, so position and size are checked together.
    for (const auto &[a, b] : {std::pair{converted.topLeft(), expected.topLeft()},
                               std::pair{converted.bottomRight(), expected.bottomRight()}})
        QVERIFY2(near(a, b, 0.02), qPrintable(QStringLiteral("(%1, %2) against (%3, %4)")
                                                   .arg(a.x()).arg(a.y()).arg(b.x()).arg(b.y())));
}

void TestTextConversions::secondClickWhileRunningDoesNothing()
{
    HV_TextItem *text = addText(*m_scene, QStringLiteral("Twice"), QPointF(10, 10));
    select(*m_scene, {text});
    m_controller->convertSelectionToVector();
    QVERIFY(m_controller->isBusy());
    // The second call must return without starting another task; otherwise two paths would be
    // found below.
    m_controller->convertSelectionToVector();
    // The bar stays off while it runs, whatever the selection does.
    select(*m_scene, {text});
    QVERIFY(!m_bar->isEnabled());
    AWAIT_VECTOR();
    QCOMPARE(itemsOfType<HV_PathItem>(*m_scene).size(), 1);
    // Override cursors are stacked, so a second one set by the ignored call would still be there.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestTextConversions::deletedControllerAddsNothing()
{
    HV_TextItem *text = addText(*m_scene, QStringLiteral("Gone"), QPointF(10, 10));
    const int layer = text->paletteIndex;
    select(*m_scene, {text});
    const int steps = m_scene->undoStack()->count();
    m_controller->convertSelectionToVector();
    QVERIFY(m_controller->isBusy());
    // Deleting the controller in the middle of a run has to give back the cursor at once, since no
    // result will arrive to do it.
    m_controller.reset();
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // The task is allowed to finish and then the event loop to deliver, so a late result would
    // have its chance to show up in the checks below.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(itemsOfType<HV_PathItem>(*m_scene).size(), 0);
    QCOMPARE(m_scene->undoStack()->count(), steps);
    QCOMPARE(text->paletteIndex, layer);
    QVERIFY(!text->hiddenIndividually && text->isVisible());
}

void TestTextConversions::textDeletedMeanwhileStaysOut()
{
    HV_TextItem *kept = addText(*m_scene, QStringLiteral("Kept"), QPointF(10, 10));
    HV_TextItem *deleted = addText(*m_scene, QStringLiteral("Gone"), QPointF(10, 40));
    const int layer = deleted->paletteIndex;
    select(*m_scene, {kept, deleted});
    m_controller->convertSelectionToVector();
    QVERIFY(m_controller->isBusy());
    // Deleted as the user would, kept alive by its undo step.
    m_scene->undoStack()->push(new DeleteItemsCommand(m_scene.get(), {deleted}, QStringLiteral("Delete")));
    // The text is out of the scene, but the undo command still holds it, so the pointer stays
    // valid.
    QVERIFY(!deleted->scene());
    AWAIT_VECTOR();

    QCOMPARE(itemsOfType<HV_PathItem>(*m_scene).size(), 1);
    QVERIFY(kept->hiddenIndividually);
    QVERIFY(!deleted->scene());
    // The conversion must not touch a text that left the scene while it ran, or undoing the delete
    // would bring it back hidden.
    QCOMPARE(deleted->paletteIndex, layer);
    QVERIFY(!deleted->hiddenIndividually);
    // Undoing the conversion and the delete brings the text back as it was.
    m_scene->undoStack()->undo();
    // The conversion was pushed last and is undone first; this second undo takes back the delete.
    m_scene->undoStack()->undo();
    QCOMPARE(deleted->scene(), m_scene.get());
    QCOMPARE(deleted->paletteIndex, layer);
    QVERIFY(!deleted->hiddenIndividually && deleted->isVisible());
}

void TestTextConversions::failingTaskRestoresTheTool()
{
    // Far beyond the integer range of the polygon union.
    HV_TextItem *text = addText(*m_scene, QStringLiteral("I"), QPointF(0, 0), 10);
    text->setTransform(QTransform::fromScale(1e16, 1e16));
    select(*m_scene, {text});
    const int steps = m_scene->undoStack()->count();
    // Must be set before the warning is logged. Qt Test also fails the test if the expected
    // message never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("text to vector failed")));
    m_controller->convertSelectionToVector();
    // The failure comes from the task, not from the call, so the tool is busy first, just as in a
    // run that succeeds.
    QVERIFY(m_controller->isBusy());
    AWAIT_VECTOR();
    // A failed run has to end the busy state like a good one and leave the text visible, with no
    // path and no undo step.
    QVERIFY(m_bar->isEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(itemsOfType<HV_PathItem>(*m_scene).size(), 0);
    QCOMPARE(m_scene->undoStack()->count(), steps);
    QVERIFY(!text->hiddenIndividually);
}

INKVANE_TEST_MAIN(TestTextConversions)
#include "tst_textconversions.moc"
