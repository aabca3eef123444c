// The image tool row at work on a document: each edit made on the picture
// and taken back in one undo step.

#include "document/CropBoxItem.h"
#include "document/CropHandleItem.h"
#include "document/DrawingTool.h"
#include "document/HV_GroupItem.h"
#include "document/ImageEditCommand.h"
#include "document/ImageEngraveSettingsCommand.h"
#include "engrave/ImageEngraveSettings.h"

#include "ImageToolTestSupport.h"
#include "common/TestMain.h"
#include "common/UntouchedPicture.h"

#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cmath>

using namespace ImageToolTest;

Q_DECLARE_METATYPE(QImage::Format)

namespace {

// Goes through the scene's items instead of asking the controller, so a frame left behind after
// the controller has let go of it is still found. The cast picks frames by class, and an empty
// list means no crop is open on the scene.
QList<CropBoxItem *> cropFrames(const QGraphicsScene &scene)
{
    QList<CropBoxItem *> frames;
    for (QGraphicsItem *item : scene.items()) {
        if (auto *frame = dynamic_cast<CropBoxItem *>(item))
            frames.append(frame);
    }
    return frames;
}

QList<HV_GroupItem *> groupsIn(const QGraphicsScene &scene)
{
    QList<HV_GroupItem *> groups;
    for (QGraphicsItem *item : scene.items()) {
        // The static_cast rests on this type() check, so it holds only as long as no other item
        // class returns the same type number.
        if (item->type() == HV_GroupItem::Type)
            groups.append(static_cast<HV_GroupItem *>(item));
    }
    return groups;
}

// The union of the members' outlines on the scene.
QRectF tracedOutline(const HV_GroupItem *group)
{
    // Starts as a null rectangle, which QRectF's union ignores, so the first outline is taken as
    // it is. A group without path members gives back a null rectangle.
    QRectF bounds;
    for (const QGraphicsItem *member : group->childItems()) {
        const auto *path = dynamic_cast<const QGraphicsPathItem *>(member);
        // The path itself is mapped to the scene and measured, not the item's bounding rectangle,
        // which would add the pen's width and make the outline look larger than it was traced.
        if (path)
            bounds |= member->sceneTransform().map(path->path()).boundingRect();
    }
    return bounds;
}

// Gives the newest command held by the stack, whether or not it is undone: count() includes
// commands past the current index. An empty stack gives null, so callers check the count before
// they use the result.
const QUndoCommand *lastCommand(const QUndoStack *stack)
{
    return stack->count() > 0 ? stack->command(stack->count() - 1) : nullptr;
}

// Compares the four edges, each with the same absolute tolerance in scene units. A shift and a
// wrong size both show up, as either one moves at least one edge.
bool sameRect(const QRectF &a, const QRectF &b, double tolerance = 1e-9)
{
    return std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance
        && std::abs(a.right() - b.right()) <= tolerance && std::abs(a.bottom() - b.bottom()) <= tolerance;
}

} // namespace

// Qt Test runs init() before and cleanup() after each test function, and for a data-driven test
// around each row, so every row gets its own scene, stack and controller. Tests may therefore
// destroy parts of the fixture without harming the next one.
class TestImageToolController : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void selectionRules();
    void adjustIsOnAndPhotoStudioFollowsTheSelection();
    void oneStepForOneOrManyPictures_data();
    void oneStepForOneOrManyPictures();
    void invertKeepsAlphaAndFormat_data();
    void invertKeepsAlphaAndFormat();
    void trimKeepsTheContent_data();
    void trimKeepsTheContent();
    void trimCountsATransparentBorderAsBackground();
    void restoreTakesBackOnlyWhatChanged_data();
    void restoreTakesBackOnlyWhatChanged();
    void cropKeepsTheFramedPartInPlace_data();
    void cropKeepsTheFramedPartInPlace();
    void cropLeftOnTheWholePictureChangesNothing();
    void eraseTakesTheBrushDisc_data();
    void eraseTakesTheBrushDisc();
    void eraseStrokeIsOneStepAndTurnsThePictureGrey();
    void eraseBesideThePictureChangesNothing();
    void traceReplacesOnlyTracedPictures();
    void traceOfNothingLeavesNoStep();
    void traceCoversAnAdjustedPicture();
    void selectingAnotherPictureEndsTheTool_data();
    void selectingAnotherPictureEndsTheTool();
    void targetGoneWhileTheToolRuns_data();
    void targetGoneWhileTheToolRuns();
    void sceneGoneBeforeTheController();
    void destructionDropsTheCropAndUnchecksTheTool();
    void applyToSelectedImagesSetsChangedGreys();
    void resultLargerThanADocumentHoldsIsNotApplied();

private:
    // Finds a button by its object name, which ties the tests to the names the tool bar gives its
    // children. An unknown name gives null; click() checks for that, while direct callers use the
    // pointer at once.
    QAbstractButton *button(const char *name) const
    {
        return m_f->bar.findChild<QAbstractButton *>(QLatin1String(name));
    }
    // Sends a real mouse click, so the button's own enabled and checkable state decides what
    // happens. A failed QVERIFY2 leaves only this helper: the test is marked as failed, but the
    // calling function runs on.
    void click(const char *name) const
    {
        QAbstractButton *target = button(name);
        QVERIFY2(target, name);
        QVERIFY2(target->isVisible(), name);
        QTest::mouseClick(target, Qt::LeftButton);
    }
    // The value is the brush's diameter in millimetres. QSpinBox clamps a value outside its range,
    // so a test has to pick one the bar allows or it works with another size than it asked for.
    void setBrush(int mm) const { m_f->bar.findChild<QSpinBox *>(QStringLiteral("eraseBrushSpin"))->setValue(mm); }
    // A press, moves and a release on the canvas, through the drawing tool.
    void stroke(const QList<QPointF> &scenePoints) const
    {
        // The first point is the press, each later one a move, and the release repeats the last
        // point. A list of one point gives a press and a release on the same spot with no move
        // between. The list must not be empty, as first() and last() need an element.
        WidgetPointer pointer = m_f->pointer();
        pointer.press(m_f->at(scenePoints.first()));
        for (const QPointF &point : scenePoints.mid(1))
            pointer.move(m_f->at(point));
        pointer.release(m_f->at(scenePoints.last()));
    }

    // Made in init() and dropped in cleanup(). Some tests reset its scene or controller early to
    // try out an order of destruction, so those members can be null by the end of a test.
    std::unique_ptr<ImageToolFixture> m_f;
};

void TestImageToolController::init()
{
    m_f = std::make_unique<ImageToolFixture>();
    // The bar must be shown because click() refuses a button that is not visible, and that
    // includes any button whose parent window is hidden.
    m_f->bar.resize(1600, 64);
    m_f->bar.show();
    // Strokes and drags are pointer input on the view, so the test waits until the window system
    // has really put the window up.
    QVERIFY(QTest::qWaitForWindowExposed(&m_f->view));
}

void TestImageToolController::cleanup()
{
    m_f.reset();
}

void TestImageToolController::selectionRules()
{
    // The items pin down two rules. singleSelectedImage() counts pictures only, so a shape beside
    // one picture does not matter. photoStudioSource() is stricter: the picture must be the whole
    // selection and must have pixels, so the empty picture is a single selected image but no
    // source.
    auto *first = placedImage(filledPicture({10, 10}, Qt::gray), 1.0, {0, 0});
    auto *second = placedImage(filledPicture({10, 10}, Qt::gray), 1.0, {20, 0});
    auto *empty = new HV_ImageItem(QImage(), QStringLiteral("none"), QTransform());
    QGraphicsItem *shape = makeRectItem(QRectF(40, 0, 10, 10));
    addToScene(*m_f->scene, {first, second, empty, shape});
    ImageToolController &tools = *m_f->controller;

    m_f->select({first, shape});
    QCOMPARE(tools.singleSelectedImage(), first);
    QCOMPARE(tools.photoStudioSource(), nullptr);
    m_f->select({first});
    QCOMPARE(tools.photoStudioSource(), first);
    m_f->select({first, second});
    QCOMPARE(tools.selectedImageItems().size(), 2);
    QCOMPARE(tools.singleSelectedImage(), nullptr);
    m_f->select({empty});
    QCOMPARE(tools.singleSelectedImage(), empty);
    QCOMPARE(tools.photoStudioSource(), nullptr);
    // Hidden pictures are not in the selection list.
    m_f->select({first});
    first->setVisible(false);
    // Hiding an item makes Qt deselect it. The refresh comes before the check because the list is
    // read straight away, without going back to the event loop.
    m_f->scene->refreshSelectionNow();
    QVERIFY(tools.selectedImageItems().isEmpty());
}

void TestImageToolController::adjustIsOnAndPhotoStudioFollowsTheSelection()
{
    // This runs before anything is selected: the engrave button is on even then, while the photo
    // button waits for a picture. The last check follows the selection directly, so the button has
    // to change without a delay.
    QVERIFY(button("engraveBtn")->isEnabled());
    QVERIFY(!button("preparePhotoBtn")->isEnabled());
    auto *image = placedImage(filledPicture({10, 10}, Qt::gray), 1.0, {0, 0});
    m_f->addAndSelect({image});
    QVERIFY(button("preparePhotoBtn")->isEnabled());
}

void TestImageToolController::oneStepForOneOrManyPictures_data()
{
    QTest::addColumn<QByteArray>("buttonName");
    QTest::addColumn<int>("pictures");
    QTest::addColumn<QString>("text");
    QTest::newRow("invert one") << QByteArray("invertBtn") << 1 << "Invert Image";
    QTest::newRow("invert three") << QByteArray("invertBtn") << 3 << "Invert Image";
    QTest::newRow("trim one") << QByteArray("trimBtn") << 1 << "Trim Image";
    QTest::newRow("trim three") << QByteArray("trimBtn") << 3 << "Trim Image";
}

void TestImageToolController::oneStepForOneOrManyPictures()
{
    QFETCH(QByteArray, buttonName);
    QFETCH(int, pictures);
    QFETCH(QString, text);
    QList<QGraphicsItem *> items;
    QList<QImage> before;
    for (int i = 0; i < pictures; ++i) {
        // Each picture gets its block at another place and in another colour. For i = 2 it starts
        // at x = 7 with red 80, so an undo that hands a picture its neighbour's pixels is noticed.
        QImage picture = filledPicture({30, 20}, Qt::white, QRect(5 + i, 4, 10, 8), QColor(40 * i, 90, 20));
        before.append(picture);
        // At 0.5 mm a pixel, 30 pixels are 15 mm wide. Placed 20 mm apart, the pictures do not
        // overlap.
        items.append(placedImage(picture, 0.5, {i * 20.0, 0}));
    }
    m_f->addAndSelect(items);
    QUndoStack *stack = m_f->stack();
    const int entries = stack->count();

    click(buttonName.constData());

    QCOMPARE(stack->count(), entries + 1);
    const QUndoCommand *step = lastCommand(stack);
    QCOMPARE(step->text(), text);
    // One picture gives a plain command without children. Three pictures give one parent with
    // three children, and the parent carries the text, so the user sees a single step in both
    // cases.
    QCOMPARE(step->childCount(), pictures > 1 ? pictures : 0);
    for (int i = 0; i < pictures; ++i)
        QVERIFY(static_cast<HV_ImageItem *>(items[i])->currentImage() != before[i]);

    stack->undo();
    for (int i = 0; i < pictures; ++i) {
        const QImage &restored = static_cast<HV_ImageItem *>(items[i])->currentImage();
        QCOMPARE(restored.format(), before[i].format());
        // Compares the raw bytes, which is stricter than QImage's ==: that operator works on the
        // visible colours and passes over unused bits such as the fourth byte of RGB32. Undo has
        // to return the very same data.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(restored.constBits()), int(restored.sizeInBytes())),
                 QByteArray(reinterpret_cast<const char *>(before[i].constBits()), int(before[i].sizeInBytes())));
    }
    stack->redo();
    QVERIFY(static_cast<HV_ImageItem *>(items[0])->currentImage() != before[0]);
}

void TestImageToolController::invertKeepsAlphaAndFormat_data()
{
    QTest::addColumn<QImage>("picture");

    QImage argb(4, 2, QImage::Format_ARGB32);
    for (int x = 0; x < 4; ++x) {
        // The alpha in this row runs 15, 75, 135, 195, so the picture holds several degrees of
        // transparency; the second row is opaque.
        argb.setPixelColor(x, 0, QColor(10 * x, 200, 30, 60 * x + 15));
        argb.setPixelColor(x, 1, QColor(250, 20 * x, 100, 255));
    }
    QTest::newRow("alpha") << argb;
    QTest::newRow("grey") << filledPicture({4, 2}, QColor(70, 70, 70), QRect(0, 0, 2, 1), QColor(200, 200, 200),
                                           QImage::Format_Grayscale8);
    // A table that is not symmetric: swapping entries would not invert it.
    QImage indexed(3, 1, QImage::Format_Indexed8);
    // Worked through, (10, 20, 30) has to become (245, 235, 225), a colour the table does not hold
    // yet. The entries themselves must change, and the last one has to keep its alpha of 128.
    indexed.setColorTable({qRgb(255, 0, 0), qRgb(10, 20, 30), qRgba(0, 0, 255, 128)});
    for (int x = 0; x < 3; ++x)
        indexed.setPixel(x, 0, uint(x));
    QTest::newRow("colour table") << indexed;
    QImage mono(8, 1, QImage::Format_Mono);
    // Index 0 is white and index 1 black here, so the row is white but for pixel 2. After
    // inverting, pixel 2 must read white and the rest black; whether the bits or the table were
    // changed makes no difference to the check.
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mono.fill(0);
    mono.setPixel(2, 0, 1);
    QTest::newRow("black and white") << mono;
}

void TestImageToolController::invertKeepsAlphaAndFormat()
{
    QFETCH(QImage, picture);
    auto *image = placedImage(picture, 1.0, {0, 0});
    m_f->addAndSelect({image});
    click("invertBtn");
    const QImage &inverted = image->currentImage();
    QCOMPARE(inverted.format(), picture.format());
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // pixelColor() looks colours up through the table where there is one, so the same four
            // comparisons serve direct, grey and indexed formats.
            const QColor was = picture.pixelColor(x, y);
            const QColor now = inverted.pixelColor(x, y);
            QCOMPARE(now.red(), 255 - was.red());
            QCOMPARE(now.green(), 255 - was.green());
            QCOMPARE(now.blue(), 255 - was.blue());
            QCOMPARE(now.alpha(), was.alpha());
        }
    }
}

void TestImageToolController::trimKeepsTheContent_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<double>("mmPerPixel");
    QTest::addColumn<bool>("negative");
    QTest::addColumn<QSize>("trimmedSize");
    QTest::addColumn<QRectF>("sceneRect");

    const QImage block = filledPicture({100, 60}, Qt::white, QRect(20, 10, 20, 20), QColor(200, 200, 200));
    // The expected place follows from the picture's corner at 10, 10 and 0.5 mm a pixel: left is
    // 10 + 20 * 0.5 = 20, top is 10 + 10 * 0.5 = 15, and 20 pixels make 10 mm.
    QTest::newRow("grey block") << block << 0.5 << false << QSize(20, 20) << QRectF(20, 15, 10, 10);
    // 300 dpi: no power of two, so the edges must not round outwards.
    const double dots = 25.4 / 300;
    // The block still has to come out as 20 by 20 pixels. An edge that lands a hair past a pixel
    // border and is rounded outwards would make it 21.
    QTest::newRow("grey block at 300 dpi")
        << block << dots << false << QSize(20, 20) << QRectF(10 + 20 * dots, 10 + 10 * dots, 20 * dots, 20 * dots);
    // With the invert setting on, black counts as the background and the white block as content.
    // Its corner lies at 10 + 50 * 0.5 = 35 and 10 + 30 * 0.5 = 25.
    QTest::newRow("a negative's dark background")
        << filledPicture({100, 60}, Qt::black, QRect(50, 30, 10, 5), Qt::white) << 0.5 << true << QSize(10, 5)
        << QRectF(35, 25, 5, 2.5);
    // A grey of 240 counts as background while the 200 in the first row counts as content, so the
    // limit lies between the two. The default QSize() is invalid and tells the test that trimming
    // must change nothing.
    QTest::newRow("pale grey is background")
        << filledPicture({100, 60}, Qt::white, QRect(20, 10, 20, 20), QColor(240, 240, 240)) << 0.5 << false
        << QSize() << QRectF();
    QTest::newRow("all white") << filledPicture({100, 60}, Qt::white) << 0.5 << false << QSize() << QRectF();
    QTest::newRow("all black, negative") << filledPicture({100, 60}, Qt::black) << 0.5 << true << QSize() << QRectF();
    // Here the content reaches every edge, so there is no border to take off. The two rows before
    // it have no content at all; both cases must end without a step.
    QTest::newRow("content everywhere") << filledPicture({100, 60}, Qt::black) << 0.5 << false << QSize() << QRectF();
}

void TestImageToolController::trimKeepsTheContent()
{
    QFETCH(QImage, picture);
    QFETCH(double, mmPerPixel);
    QFETCH(bool, negative);
    QFETCH(QSize, trimmedSize);
    QFETCH(QRectF, sceneRect);
    auto *image = placedImage(picture, mmPerPixel, {10, 10});
    ImageEngraveSettings settings = image->engraveSettings;
    settings.invert = negative;
    // The setting goes straight onto the item before the stack is counted, so it cannot be
    // mistaken for a step made by trimming.
    image->setEngraveSettings(settings);
    m_f->addAndSelect({image});
    const int entries = m_f->stack()->count();

    click("trimBtn");

    if (!trimmedSize.isValid()) {
        QCOMPARE(m_f->stack()->count(), entries);
        QCOMPARE(image->currentImage(), picture);
        return;
    }
    QCOMPARE(m_f->stack()->count(), entries + 1);
    QCOMPARE(lastCommand(m_f->stack())->text(), QStringLiteral("Trim Image"));
    QCOMPARE(image->currentImage().size(), trimmedSize);
    QVERIFY2(sameRect(image->sceneBoundingRect(), sceneRect, 1e-9),
             qPrintable(QStringLiteral("%1 %2 %3 %4")
                            .arg(image->sceneBoundingRect().x())
                            .arg(image->sceneBoundingRect().y())
                            .arg(image->sceneBoundingRect().width())
                            .arg(image->sceneBoundingRect().height())));
    m_f->stack()->undo();
    QCOMPARE(image->currentImage(), picture);
    // Trimming must leave the content where it was although the picture's corner now lies
    // elsewhere. Undo therefore has to return the placement together with the pixels.
    QCOMPARE(image->pos(), QPointF(10, 10));
}

void TestImageToolController::trimCountsATransparentBorderAsBackground()
{
    // A logo on a transparent sheet, as a PNG from a drawing program.
    QImage sheet(80, 50, QImage::Format_ARGB32);
    sheet.fill(Qt::transparent);
    {
        // The inner block ends the painter before the sheet is saved. Without a pen, drawRect()
        // fills exactly 20 by 25 pixels; an outline would widen the content and spoil the expected
        // size.
        QPainter painter(&sheet);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(20, 40, 160));
        painter.drawRect(QRect(30, 12, 20, 25));
    }
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("logo.png"));
    QVERIFY(sheet.save(path));
    // The picture is read back from disk, so trimming works on whatever format the PNG reader
    // delivers and not on the one painted above. The alpha check makes sure the transparent border
    // survived the trip.
    const QImage logo(path);
    QVERIFY(logo.hasAlphaChannel());

    auto *image = placedImage(logo, 1.0, {0, 0}, path);
    m_f->addAndSelect({image});
    click("trimBtn");
    QCOMPARE(image->currentImage().size(), QSize(20, 25));
    // At 1 mm a pixel and with the corner at 0, 0, the scene rectangle has the same numbers as the
    // painted one.
    QCOMPARE(image->sceneBoundingRect(), QRectF(30, 12, 20, 25));
    QVERIFY(image->currentImage().hasAlphaChannel());
}

void TestImageToolController::restoreTakesBackOnlyWhatChanged_data()
{
    QTest::addColumn<bool>("adjust");
    QTest::addColumn<bool>("trim");
    QTest::newRow("only adjusted") << true << false;
    QTest::newRow("only trimmed") << false << true;
    QTest::newRow("adjusted and trimmed") << true << true;
    QTest::newRow("untouched") << false << false;
}

void TestImageToolController::restoreTakesBackOnlyWhatChanged()
{
    QFETCH(bool, adjust);
    QFETCH(bool, trim);
    const QImage picture = filledPicture({60, 40}, Qt::white, QRect(10, 10, 20, 10), Qt::black);
    auto *image = placedImage(picture, 0.5, {10, 10});
    m_f->addAndSelect({image});
    const ImageEngraveSettings defaults = image->engraveSettings;
    if (adjust) {
        ImageEngraveSettings settings = defaults;
        settings.mode = 3;
        settings.contrast = 25;
        settings.adjusted = true;
        // Set directly on the item, so the adjustment adds no step of its own and the count taken
        // before the restore includes only the add and, where asked for, the trim.
        image->setEngraveSettings(settings);
    }
    if (trim)
        click("trimBtn");
    // Recorded after the trim on purpose: the restored picture is expected at the place of the
    // trimmed one, not back at 10, 10 where it was first put.
    const QPointF placedAt = image->pos();
    const QTransform placement = image->transform();
    QUndoStack *stack = m_f->stack();
    const int entries = stack->count();

    click("restoreBtn");

    if (!adjust && !trim) {
        QCOMPARE(stack->count(), entries);
        return;
    }
    QCOMPARE(stack->count(), entries + 1);
    const QUndoCommand *step = lastCommand(stack);
    QCOMPARE(step->text(), QStringLiteral("Restore Image"));
    // Unlike inverting a single picture, restoring wraps its work in a parent even when there is
    // only one part. Adjusted and trimmed gives two children, and either one alone gives one.
    QCOMPARE(step->childCount(), int(adjust) + int(trim));
    int child = 0;
    // The order of the children is part of the check: the pixels come first, then the settings.
    // The counter moves on only for parts that are present, so the settings are child 0 when
    // nothing was trimmed.
    if (trim)
        QVERIFY(dynamic_cast<const ImageEditCommand *>(step->child(child++)));
    if (adjust)
        QVERIFY(dynamic_cast<const ImageEngraveSettingsCommand *>(step->child(child++)));
    QCOMPARE(image->currentImage(), picture);
    QCOMPARE(image->engraveSettings, defaults);
    QVERIFY(!image->engraveSettings.adjusted);
    // The imported picture comes back where the trimmed one lay.
    QCOMPARE(image->pos(), placedAt);
    QCOMPARE(image->transform(), placement);

    stack->undo();
    QCOMPARE(image->engraveSettings.adjusted, adjust);
    // Undo has to bring back the state just before the restore. A trimmed picture is then trimmed
    // again and differs from the imported one, while an untrimmed one equals it throughout.
    QCOMPARE(image->currentImage() == picture, !trim);
}

void TestImageToolController::cropKeepsTheFramedPartInPlace_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("Crop again") << "crop";
    QTest::newRow("Erase chosen") << "erase";
    QTest::newRow("another picture selected") << "select";
}

void TestImageToolController::cropKeepsTheFramedPartInPlace()
{
    QFETCH(QString, ending);
    QImage picture(40, 20, QImage::Format_RGB32);
    for (int x = 0; x < 40; ++x) {
        // No two pixels share a colour: red grows to 39 * 6 = 234 and green to 19 * 12 = 228, both
        // without wrapping. A crop that is off by even one pixel therefore fails the comparison
        // with copy().
        for (int y = 0; y < 20; ++y)
            picture.setPixel(x, y, qRgb(x * 6, y * 12, 77));
    }
    auto *image = placedImage(picture, 1.0, {20, 30});
    auto *other = placedImage(filledPicture({10, 10}, Qt::gray), 1.0, {80, 30});
    addToScene(*m_f->scene, {image, other});
    m_f->select({image});
    QUndoStack *stack = m_f->stack();
    const int entries = stack->count();

    click("cropBtn");
    CropBoxItem *frame = m_f->controller->cropBox();
    QVERIFY(frame);
    QCOMPARE(frame->sceneRect(), QRectF(20, 30, 40, 20));
    QCOMPARE(m_f->scene->drawingTool()->mode(), int(DrawingTool::Crop));
    // The bottom-right handle dragged to the middle of the picture.
    WidgetPointer pointer = m_f->pointer();
    pointer.drag(m_f->at(QPointF(60, 50)), m_f->at(QPointF(40, 50)));
    QCOMPARE(m_f->controller->toolTarget(), image);
    const QRectF framed = frame->sceneRect();
    // The pointer may miss the middle by a little, but 0.3 mm is less than half of a 1 mm pixel.
    // The crop below must still come out exactly 20 pixels wide.
    QVERIFY2(std::abs(framed.right() - 40) < 0.3, qPrintable(QString::number(framed.right())));
    // Dragging the frame only changes the frame. The edit goes onto the stack when the tool ends,
    // in whichever of the three ways.
    QCOMPARE(stack->count(), entries);

    if (ending == QLatin1String("crop"))
        click("cropBtn");
    else if (ending == QLatin1String("erase"))
        click("eraseBtn");
    else
        m_f->select({other});

    // The scene is searched here instead of using the frame pointer, as the frame may no longer
    // exist once the tool has ended.
    QVERIFY(cropFrames(*m_f->scene).isEmpty());
    QCOMPARE(stack->count(), entries + 1);
    QCOMPARE(lastCommand(stack)->text(), QStringLiteral("Crop Image"));
    QCOMPARE(image->currentImage().size(), QSize(20, 20));
    QCOMPARE(image->currentImage(), picture.copy(0, 0, 20, 20));
    QCOMPARE(image->sceneBoundingRect(), QRectF(20, 30, 20, 20));
    // Choosing Erase finishes the crop and goes straight on to the eraser. The other two endings
    // fall back to plain selecting.
    QCOMPARE(m_f->scene->drawingTool()->mode(),
             int(ending == QLatin1String("erase") ? DrawingTool::Eraser : DrawingTool::Select));

    stack->undo();
    QCOMPARE(image->currentImage(), picture);
    QCOMPARE(image->sceneBoundingRect(), QRectF(20, 30, 40, 20));
}

void TestImageToolController::cropLeftOnTheWholePictureChangesNothing()
{
    const QImage picture = filledPicture({40, 20}, Qt::white, QRect(4, 4, 8, 8));
    // A pixel is 0.1 mm here, which has no exact binary value. The untouched frame must still be
    // recognised as the whole 40 by 20 pixels, or rounding alone would produce a crop step.
    auto *image = placedImage(picture, 25.4 / 254, {20, 30});
    m_f->addAndSelect({image});
    const int entries = m_f->stack()->count();
    click("cropBtn");
    QCOMPARE(cropFrames(*m_f->scene).size(), 1);
    click("cropBtn");
    QVERIFY(cropFrames(*m_f->scene).isEmpty());
    QCOMPARE(m_f->stack()->count(), entries);
    QCOMPARE(image->currentImage(), picture);
    QVERIFY(!button("cropBtn")->isChecked());
    QCOMPARE(m_f->scene->drawingTool()->mode(), int(DrawingTool::Select));
}

void TestImageToolController::eraseTakesTheBrushDisc_data()
{
    QTest::addColumn<int>("brushMm");
    QTest::addColumn<double>("radius");
    // The radius is half the brush size. The odd sizes would expose a division in whole numbers,
    // which turns 1 mm into a radius of 0 instead of 0.5.
    QTest::newRow("1 mm") << 1 << 0.5;
    QTest::newRow("4 mm") << 4 << 2.0;
    QTest::newRow("7 mm") << 7 << 3.5;
}

void TestImageToolController::eraseTakesTheBrushDisc()
{
    QFETCH(int, brushMm);
    QFETCH(double, radius);
    // 0.1 mm pixels, so the disc's rim is drawn finely.
    const QImage picture = filledPicture({120, 100}, Qt::black);
    // The picture covers 30 to 42 mm across and 30 to 40 mm down. The largest disc, 3.5 mm around
    // about 36.1, 34.9, fits inside it, which the area check at the end depends on.
    auto *image = placedImage(picture, 0.1, {30, 30});
    m_f->addAndSelect({image});
    setBrush(brushMm);
    QCOMPARE(m_f->controller->eraseRadius(), radius);
    click("eraseBtn");
    QCOMPARE(m_f->scene->drawingTool()->mode(), int(DrawingTool::Eraser));
    QSignalSpy strokes(m_f->scene->drawingTool(), &DrawingTool::eraseStroked);

    stroke({QPointF(36.1, 34.9)});

    QCOMPARE(strokes.size(), 1);
    // The centre is taken from the signal and not from the point asked for, so a pointer that
    // lands slightly beside that point does not upset the comparison pixel by pixel.
    const QPointF centre = strokes.first().at(0).toPointF();
    const QImage &erased = image->currentImage();
    QCOMPARE(erased.format(), QImage::Format_Grayscale8);
    int whitened = 0;
    for (int y = 0; y < erased.height(); ++y) {
        for (int x = 0; x < erased.width(); ++x) {
            // A pixel belongs to the disc when its centre does, hence the added half: pixel 0 has
            // its centre at 30.05 mm. A centre exactly on the rim counts as inside.
            const QPointF pixelCentre(30 + 0.1 * (x + 0.5), 30 + 0.1 * (y + 0.5));
            const bool inside = std::hypot(pixelCentre.x() - centre.x(), pixelCentre.y() - centre.y()) <= radius;
            const int grey = qGray(erased.pixel(x, y));
            if (grey != (inside ? 255 : 0))
                QFAIL(qPrintable(QStringLiteral("pixel %1, %2 is %3").arg(x).arg(y).arg(grey)));
            whitened += inside;
        }
    }
    // About the disc's area in pixels.
    const double area = M_PI * radius * radius / 0.01;
    // The loop alone would also pass if the disc had missed the picture and nothing was white. A
    // pixel covers 0.01 mm², so a radius of 2 mm should give about 1257 of them, and a tenth
    // either way is allowed for the ragged rim.
    QVERIFY2(std::abs(whitened - area) < 0.1 * area, qPrintable(QString::number(whitened)));
    QCOMPARE(lastCommand(m_f->stack())->text(), QStringLiteral("Erase Image"));
}

void TestImageToolController::eraseStrokeIsOneStepAndTurnsThePictureGrey()
{
    QImage picture(80, 40, QImage::Format_ARGB32);
    for (int x = 0; x < 80; ++x) {
        // Alpha rises from 0 at the left edge to 79 * 3 = 237 at the right without wrapping, so
        // the left column is fully transparent and the right one nearly opaque.
        for (int y = 0; y < 40; ++y)
            picture.setPixelColor(x, y, QColor(200, 30, 30, (x * 3) % 256));
    }
    auto *image = placedImage(picture, 0.25, {20, 20});
    m_f->addAndSelect({image});
    const int entries = m_f->stack()->count();
    setBrush(2);
    click("eraseBtn");

    stroke({QPointF(22, 25), QPointF(26, 25), QPointF(30, 26), QPointF(34, 27)});

    QCOMPARE(m_f->stack()->count(), entries + 1);
    QCOMPARE(lastCommand(m_f->stack())->text(), QStringLiteral("Erase Image"));
    const QImage &erased = image->currentImage();
    QCOMPARE(erased.format(), QImage::Format_Grayscale8);
    QVERIFY(!erased.hasAlphaChannel());
    // Transparent parts lie on white, far from the stroke as well; where
    // the stroke began all is white.
    QCOMPARE(qGray(erased.pixel(0, 39)), 255);
    // The stroke starts at 22, 25. With the corner at 20, 20 and 0.25 mm a pixel that is pixel (22
    // - 20) / 0.25 = 8 across and (25 - 20) / 0.25 = 20 down.
    QCOMPARE(qGray(erased.pixel(8, 20)), 255);
    // The far corner is nearly opaque red and lies outside the stroke, so it must stay darker than
    // white. This rules out an erase that simply whitens everything.
    QVERIFY(qGray(erased.pixel(79, 39)) < 255);
    QVERIFY(!m_f->controller->isStrokeOpen());

    m_f->stack()->undo();
    QCOMPARE(image->currentImage(), picture);
    // An undone command stays on the stack for redo, so the count does not drop. It is the index
    // that goes back to where it was before the stroke.
    QCOMPARE(m_f->stack()->count(), entries + 1);
    QCOMPARE(m_f->stack()->index(), entries);
}

void TestImageToolController::eraseBesideThePictureChangesNothing()
{
    const QImage picture = filledPicture({40, 40}, Qt::black, QRect(), Qt::black, QImage::Format_ARGB32);
    auto *image = placedImage(picture, 0.25, {20, 20});
    m_f->addAndSelect({image});
    const int entries = m_f->stack()->count();
    setBrush(4);
    click("eraseBtn");
    // The picture ends at 30 mm and the brush reaches 2 mm from its centre, so the stroke passes
    // well clear of it.
    stroke({QPointF(60, 25), QPointF(70, 25)});
    QCOMPARE(m_f->stack()->count(), entries);
    QCOMPARE(image->currentImage(), picture);
    // An erase that hits turns the picture grey. One that misses must not do even that, so the
    // format is checked along with the pixels.
    QCOMPARE(image->currentImage().format(), QImage::Format_ARGB32);
}

void TestImageToolController::traceReplacesOnlyTracedPictures()
{
    const QImage square = filledPicture({60, 60}, Qt::white, QRect(20, 20, 20, 20), Qt::black);
    auto *traced = placedImage(square, 0.5, {10, 10});
    auto *blank = placedImage(filledPicture({60, 60}, Qt::white), 0.5, {60, 10});
    m_f->addAndSelect({traced, blank});
    QUndoStack *stack = m_f->stack();
    const int entries = stack->count();

    click("vectorBtn");

    QCOMPARE(stack->count(), entries + 1);
    QCOMPARE(lastCommand(stack)->text(), QStringLiteral("Trace Image"));
    const QList<HV_GroupItem *> groups = groupsIn(*m_f->scene);
    QCOMPARE(groups.size(), 1);
    HV_GroupItem *group = groups.first();
    // The new group takes over the selection alone. The blank picture was selected before the
    // trace and is so no longer, although it stays on the scene.
    QCOMPARE(m_f->scene->selectionCache(), QList<QGraphicsItem *>{group});
    QVERIFY(!group->childItems().isEmpty());
    const int layer = m_f->scene->outlineLayerForNewPaths();
    QCOMPARE(group->paletteIndex, layer);
    for (QGraphicsItem *member : group->childItems()) {
        QVERIFY(member->type() == HV_PathItem::Type);
        QCOMPARE(static_cast<HV_PathItem *>(member)->paletteIndex, layer);
    }
    // The square lies at 20..30 mm both ways; a pixel is 0.5 mm.
    const QRectF outline = tracedOutline(group);
    QVERIFY2(sameRect(outline, QRectF(20, 20, 10, 10), 0.5),
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(outline.x()).arg(outline.y()).arg(outline.width()).arg(outline.height())));
    // The traced picture has left the scene but has not been freed: undo has to put this same item
    // back, so the pointer stays usable in the checks that follow.
    QCOMPARE(traced->scene(), nullptr);
    QCOMPARE(blank->scene(), m_f->scene.get());

    stack->undo();
    QVERIFY(groupsIn(*m_f->scene).isEmpty());
    QCOMPARE(traced->scene(), m_f->scene.get());
    QCOMPARE(traced->currentImage(), square);
}

void TestImageToolController::traceOfNothingLeavesNoStep()
{
    auto *blank = placedImage(filledPicture({60, 60}, Qt::white), 0.5, {60, 10});
    m_f->addAndSelect({blank});
    const int entries = m_f->stack()->count();
    click("vectorBtn");
    QCOMPARE(m_f->stack()->count(), entries);
    QVERIFY(groupsIn(*m_f->scene).isEmpty());
    QCOMPARE(blank->scene(), m_f->scene.get());
    // Nothing selected that is a picture: nothing happens either.
    m_f->select({});
    // The button can be clicked with an empty selection, so the controller itself has to cope with
    // having no picture to trace.
    click("vectorBtn");
    QCOMPARE(m_f->stack()->count(), entries);
}

void TestImageToolController::traceCoversAnAdjustedPicture()
{
    // Engraved at 254 dpi the picture has ten times its own pixels; the
    // outline still has to lie over the square.
    const QImage square = filledPicture({40, 40}, Qt::white, QRect(10, 10, 20, 20), Qt::black);
    auto *image = placedImage(square, 1.0, {0, 0});
    ImageEngraveSettings settings = image->engraveSettings;
    settings.adjusted = true;
    settings.mode = 7;
    image->setEngraveSettings(settings);
    m_f->addAndSelect({image});
    // Makes sure the engraved picture really differs in size from the 40 by 40 original. If both
    // were equal, a trace that forgot to scale the outline back would pass unnoticed.
    QVERIFY(image->engraveImage().size() != square.size());
    click("vectorBtn");
    const QList<HV_GroupItem *> groups = groupsIn(*m_f->scene);
    QCOMPARE(groups.size(), 1);
    const QRectF outline = tracedOutline(groups.first());
    QVERIFY2(sameRect(outline, QRectF(10, 10, 20, 20), 1.0),
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(outline.x()).arg(outline.y()).arg(outline.width()).arg(outline.height())));
}

void TestImageToolController::selectingAnotherPictureEndsTheTool_data()
{
    QTest::addColumn<QByteArray>("tool");
    QTest::newRow("crop") << QByteArray("cropBtn");
    QTest::newRow("erase") << QByteArray("eraseBtn");
}

void TestImageToolController::selectingAnotherPictureEndsTheTool()
{
    QFETCH(QByteArray, tool);
    auto *first = placedImage(filledPicture({20, 20}, Qt::gray), 1.0, {10, 10});
    auto *second = placedImage(filledPicture({20, 20}, Qt::gray), 1.0, {40, 10});
    addToScene(*m_f->scene, {first, second});
    m_f->select({first});
    click(tool.constData());
    QCOMPARE(m_f->controller->toolTarget(), first);
    // QSignalSpy stores the signal's arguments as variants and needs their type to be known, so
    // the pointer type is registered before the spy is made.
    qRegisterMetaType<QAbstractButton *>();
    QSignalSpy changes(&m_f->bar, &ImageToolBar::activeToolChanged);

    m_f->select({second});

    // Exactly one change is expected, straight to no tool. The tool ends with its picture and does
    // not move on to the newly selected one.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.first().at(0).value<QAbstractButton *>(), nullptr);
    QCOMPARE(m_f->controller->toolTarget(), nullptr);
    QVERIFY(!button(tool.constData())->isChecked());
    QCOMPARE(m_f->scene->drawingTool()->mode(), int(DrawingTool::Select));
    QVERIFY(cropFrames(*m_f->scene).isEmpty());

    // With nothing to work on, the tool does not start at all.
    m_f->select({first, second});
    click(tool.constData());
    QVERIFY(!button(tool.constData())->isChecked());
    QCOMPARE(m_f->controller->toolTarget(), nullptr);
}

void TestImageToolController::targetGoneWhileTheToolRuns_data()
{
    QTest::addColumn<QByteArray>("tool");
    QTest::addColumn<QString>("how");
    // Each tool meets four ways of losing its picture. The last column only names the way; the
    // test turns it into actions.
    for (const char *tool : {"cropBtn", "eraseBtn"}) {
        QTest::addRow("%s, deleted", tool) << QByteArray(tool) << "deleted";
        QTest::addRow("%s, undone away", tool) << QByteArray(tool) << "undone";
        QTest::addRow("%s, freed", tool) << QByteArray(tool) << "freed";
        QTest::addRow("%s, freed mid-stroke", tool) << QByteArray(tool) << "mid-stroke";
    }
}

void TestImageToolController::targetGoneWhileTheToolRuns()
{
    QFETCH(QByteArray, tool);
    QFETCH(QString, how);
    auto *image = placedImage(filledPicture({40, 40}, Qt::black), 0.25, {20, 20});
    m_f->addAndSelect({image});
    click(tool.constData());
    WidgetPointer pointer = m_f->pointer();
    // Only this case leaves a press open, so the picture vanishes while a stroke or a drag is
    // still going on.
    if (how == QLatin1String("mid-stroke")) {
        pointer.press(m_f->at(QPointF(25, 25)));
        pointer.move(m_f->at(QPointF(26, 25)));
    }

    if (how == QLatin1String("undone"))
        m_f->stack()->undo();
    else if (how == QLatin1String("deleted"))
        QCOMPARE(m_f->scene->deleteSelection(), 1);
    else {
        // Taken off its layers as the document does, then freed at once.
        m_f->scene->removePlotItem(image);
        delete image;
    }
    // Counted after the loss, because undoing keeps the count as it is while deleting through the
    // document may add a step. What follows is measured from here.
    const int entries = m_f->stack()->count();
    // Input that reaches the tool before it has heard of the loss.
    pointer.move(m_f->at(QPointF(27, 26)));
    pointer.release(m_f->at(QPointF(27, 26)));
    stroke({QPointF(25, 25), QPointF(28, 28)});
    // A later edit lets an undone add go with its picture.
    addToScene(*m_f->scene, {makeRectItem(QRectF(0, 0, 5, 5))});

    // Waits with the event loop running, as the controller may learn of the loss only after
    // control has returned there. The plain checks below rely on this having happened.
    QTRY_COMPARE(m_f->controller->toolTarget(), nullptr);
    QVERIFY(cropFrames(*m_f->scene).isEmpty());
    QVERIFY(!button(tool.constData())->isChecked());
    QVERIFY(!m_f->controller->isStrokeOpen());
    // Only the added shape: the gone picture left no step behind.
    QCOMPARE(m_f->stack()->count(), how == QLatin1String("undone") ? 1 : entries + 1);
    click(tool.constData());
    QVERIFY(!button(tool.constData())->isChecked());
}

void TestImageToolController::sceneGoneBeforeTheController()
{
    auto *image = placedImage(filledPicture({40, 40}, Qt::black), 0.25, {20, 20});
    m_f->addAndSelect({image});
    click("cropBtn");
    QVERIFY(m_f->controller->cropBox());
    // The view lets go of the scene first. Destroying the scene then deletes its items, the
    // picture and the crop frame among them, while the crop tool is still running.
    m_f->view.setDocumentScene(nullptr);
    m_f->scene.reset();
    // Neither leaving the tool nor the controller's end touches the frame
    // that went with the scene.
    click("cropBtn");
    QVERIFY(!m_f->controller->cropBox());
    // Starting another tool with no scene at all must be survived as well, and so must the end of
    // the controller right after it.
    click("eraseBtn");
    m_f->controller.reset();
}

void TestImageToolController::destructionDropsTheCropAndUnchecksTheTool()
{
    const QImage picture = filledPicture({40, 20}, Qt::white, QRect(4, 4, 8, 8));
    auto *image = placedImage(picture, 1.0, {20, 30});
    m_f->addAndSelect({image});
    const int entries = m_f->stack()->count();
    click("cropBtn");
    // The frame must no longer cover the whole picture. A crop left on the whole picture makes no
    // step anyway, so without this the unchanged stack would not show that destruction drops a
    // pending crop.
    m_f->controller->cropBox()->resizeFromCorner(2, QPointF(30, 40));
    m_f->controller.reset();
    QVERIFY(cropFrames(*m_f->scene).isEmpty());
    QCOMPARE(m_f->stack()->count(), entries);
    QCOMPARE(image->currentImage(), picture);
    // The bar and the scene outlive the controller, so it has to leave both in their resting
    // state: no button checked and the drawing tool back to selecting.
    QVERIFY(!button("cropBtn")->isChecked());
    QCOMPARE(m_f->scene->drawingTool()->mode(), int(DrawingTool::Select));
}

void TestImageToolController::applyToSelectedImagesSetsChangedGreys()
{
    const QImage darkGrey = filledPicture({10, 10}, QColor(60, 60, 60), QRect(), Qt::black, QImage::Format_Grayscale8);
    const QImage white = filledPicture({10, 10}, Qt::white, QRect(), Qt::black, QImage::Format_Grayscale8);
    auto *dark = placedImage(darkGrey, 1.0, {0, 0});
    auto *light = placedImage(white, 1.0, {20, 0});
    m_f->addAndSelect({dark, light});
    const int entries = m_f->stack()->count();
    const auto whiten = [](const QImage &grey) {
        // Works on a copy, since the function receives the picture by const reference and returns
        // the result as a new image.
        QImage result = grey.copy();
        result.fill(255);
        return result;
    };

    m_f->controller->applyToSelectedImages(whiten, QStringLiteral("Whiten"));

    QCOMPARE(m_f->stack()->count(), entries + 1);
    const QUndoCommand *step = lastCommand(m_f->stack());
    QCOMPARE(step->text(), QStringLiteral("Whiten"));
    // Both pictures were selected, but the light one was white already and its result equals what
    // it had. Only the dark one gets a child command.
    QCOMPARE(step->childCount(), 1);
    QCOMPARE(qGray(dark->currentImage().pixel(3, 3)), 255);
    QCOMPARE(light->currentImage(), white);
    // Nothing changes: no step.
    m_f->controller->applyToSelectedImages(whiten, QStringLiteral("Whiten"));
    // An empty result counts as no change, so a function can decline a picture by returning a null
    // image.
    m_f->controller->applyToSelectedImages([](const QImage &) { return QImage(); }, QStringLiteral("None"));
    QCOMPARE(m_f->stack()->count(), entries + 1);
    m_f->stack()->undo();
    QCOMPARE(dark->currentImage(), darkGrey);
}

// A result the document could not be saved with and opened again stays
// out; the picture keeps what it had.
void TestImageToolController::resultLargerThanADocumentHoldsIsNotApplied()
{
    const QImage grey = filledPicture({10, 10}, QColor(60, 60, 60), QRect(), Qt::black, QImage::Format_Grayscale8);
    auto *item = placedImage(grey, 1.0, {0, 0});
    m_f->addAndSelect({item});
    const int entries = m_f->stack()->count();
    // At one byte a pixel this comes to 40000 * 28000 = 1,120,000,000 bytes. The lambda holds it
    // by reference, so it has to live until the call is over.
    const UntouchedPicture huge(QSize(40000, 28000), QImage::Format_Grayscale8);
    // A null image would be turned down too, as the test before this one shows. This check makes
    // sure that the size is what keeps the result out.
    QVERIFY(!huge.image().isNull());

    m_f->controller->applyToSelectedImages([&huge](const QImage &) { return huge.image(); },
                                           QStringLiteral("Enlarge"));

    QCOMPARE(m_f->stack()->count(), entries);
    QCOMPARE(item->currentImage(), grey);
}

// The class is declared in a .cpp file, so the moc output has to be included at its end; without
// it the Q_OBJECT members stay undefined and the test does not link.
INKVANE_TEST_MAIN(TestImageToolController)
#include "tst_imagetoolcontroller.moc"
