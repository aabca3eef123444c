// The offset tool as the user drives it: the tool strip's Offset button and
// the real dialog over a real scene and undo stack, real workers awaited by
// their results.

#include "tools/OffsetPopup.h"
#include "tools/PolygonThread.h"
#include "tools/VectorToolController.h"

#include "app/ToolButton.h"
#include "document/HV_GroupItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_TextItem.h"
#include "document/SceneItems.h"

#include "common/TestMain.h"
#include "OffsetTestSupport.h"
#include "VectorToolTestSupport.h"

#include <QGraphicsPathItem>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTextDocument>
#include <QTimer>

namespace {

// The busiest previews offset tens of thousands of edges on a worker: a
// busy machine has stretched one to 85 s.
constexpr int offsetWaitMs = 300000;

// One value for each data row of statusOfTheSelection, naming what the test puts in the scene
// before it opens the dialog. The last kind sets the distance as well as the selection.
enum SelectionKind {
    NothingSelected,
    ImageAlone,
    TextAlone,
    GroupOfImageAndHiddenPath,
    GroupOfPathAndImage,
    SquareInsetTooFar,
};

// Returns an image item that belongs to no scene yet, so the caller has to add it to one. QImage
// leaves its pixels uninitialised, so the picture is filled before use. Qt ignores setSelected on
// an item without the selectable flag, so that flag is set here.
HV_ImageItem *offsetTestImage(double x)
{
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::black);
    auto *image = new HV_ImageItem(picture, QStringLiteral("picture.png"), QTransform::fromTranslate(x, 0), nullptr);
    image->setFlag(QGraphicsItem::ItemIsSelectable);
    return image;
}

// A tall closed comb of 2 × teeth corners that flattening keeps: a worker
// is busy with it for a good while.
HV_PathItem *offsetTestComb(int teeth)
{
    // The outline runs down the left side and back up the right, then repeats its first point to
    // close. Neighbouring corners are 0.02 apart in y and alternate by 0.5 in x, so none lies on a
    // line between its neighbours. With 20000 teeth it has 40000 corners and is 19999 × 0.02 =
    // 399.98 high.
    QPolygonF comb;
    for (int i = 0; i < teeth; ++i)
        comb << QPointF(i % 2 ? 0.5 : 0.0, i * 0.02);
    for (int i = teeth - 1; i >= 0; --i)
        comb << QPointF(10 + (i % 2 ? 0.5 : 0.0), i * 0.02);
    comb << comb.first();
    return polygonItem(comb);
}

// Compares the four edges rather than position and size, so the tolerance holds for each edge by
// itself. Two default-constructed rectangles are near each other, which is how a row that expects
// no preview passes.
bool near(const QRectF &a, const QRectF &b, double tolerance = 0.01)
{
    return std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance
        && std::abs(a.right() - b.right()) <= tolerance && std::abs(a.bottom() - b.bottom()) <= tolerance;
}

QString rectText(const QRectF &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Bounds in scene coordinates of the paths that collectPathItems finds for the item, so a group
// and a single path can be measured alike. Each path is mapped before its bounds are taken, which
// keeps them tight under rotation. Uniting with the initial null rectangle gives the other one
// unchanged, so the origin is not drawn in.
QRectF sceneOutline(QGraphicsItem *item)
{
    QRectF bounds;
    QList<QGraphicsItem *> shapes;
    VectorToolController::collectPathItems(item, shapes);
    for (QGraphicsItem *shape : qAsConst(shapes))
        bounds |= shape->sceneTransform().map(static_cast<QGraphicsPathItem *>(shape)->path()).boundingRect();
    return bounds;
}

} // namespace

// Lets the enum travel through addColumn and QFETCH. The macro specialises a Qt template, so it
// has to stand at global scope, after the unnamed namespace has closed.
Q_DECLARE_METATYPE(SelectionKind)

class TestOffsetTool : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each test function and around each row of a data-driven
    // one, so no test inherits a selection, a slider value or a count of worker starts.
    void init();
    void cleanup();

    // Qt Test pairs this with statusOfTheSelection by the _data suffix, so the two have to be
    // renamed together.
    void statusOfTheSelection_data();
    void statusOfTheSelection();
    void createOffsetWithNothingSelectedCloses();
    void emptyCommitKeepsTheDialogOpen();
    void previewLooksLikeAHelper();
    void eachSlotKeepsItsLastResult();
    void latestRequestWinsWhileAWorkerRuns();
    void largeSelectionWaitsForTheRelease();
    void typedDistanceIsOffsetAsTyped();
    void commitAddsOneGroupAsOneStep();
    void selectionChangeStartsOver();
    void movedShapesArePreviewedWhereTheyAre();
    void failuresAreReportedInTheDialog();
    void reopeningDuringACommitGivesTheInputsBack();
    void controllerDeletedWhileItsWorkerRuns();

private:
    // The panel hands out the dialog before it has been opened, and several tests rely on that to
    // set the distance or the corners first, so that the first preview already uses them.
    OffsetPopup *popup() const { return m_fixture->panel.offsetPopup(); }
    VectorToolController *tools() const { return m_fixture->tools.get(); }
    HV_QGraphicsScene &scene() const { return m_fixture->scene; }
    // The slider counts tenths of a millimetre: 10 is 1.0 mm and -60 is an inset of 6.0 mm.
    QSlider *slider() const { return popup()->findChild<QSlider *>(QStringLiteral("offsetSlider")); }
    QLineEdit *edit() const { return popup()->findChild<QLineEdit *>(QStringLiteral("offsetValueEdit")); }
    QPushButton *createButton() const { return popup()->findChild<QPushButton *>(QStringLiteral("popupOkBtn")); }
    // What the user can read in the status line, or an empty string when the label is hidden.
    // isHidden is true only for a label hidden itself, so the text can still be read while the
    // dialog around it is closed.
    QString status() const
    {
        const auto *label = popup()->findChild<QLabel *>(QStringLiteral("dialogStatus"));
        return label->isHidden() ? QString() : label->text();
    }
    // Gives a null rectangle both when there is no preview item and when its path is empty. A test
    // that has to tell these apart must ask for the item itself.
    QRectF previewBounds() const
    {
        QGraphicsPathItem *preview = tools()->offsetPreviewItem();
        return preview ? preview->path().boundingRect() : QRectF();
    }
    // The corner buttons are looked up by the text they show, so the tests depend on that wording.
    QPushButton *cornerButton(const QString &text) const
    {
        for (QPushButton *button : popup()->findChildren<QPushButton *>()) {
            if (button->text() == text)
                return button;
        }
        return nullptr;
    }
    void openOffset() { QTest::mouseClick(m_fixture->panel.offsetButton(), Qt::LeftButton); }
    // True when no worker exists. That also holds while a request still waits for the debounce
    // timer, so being idle does not prove that the latest input has been computed.
    bool idle() const { return !tools()->offsetThread(); }
    // A 10 × 10 square with its top edge at y = 0. An offset by d reaches from (x - d, -d) with
    // sides of 10 + 2d, so 1 mm at x = 0 gives the (-1, -1, 12, 12) that many tests expect.
    QGraphicsItem *square(double x, int paletteIndex = -1)
    {
        QGraphicsItem *item = makeRectItem(QRectF(x, 0, 10, 10), paletteIndex);
        return item;
    }

    // Owns the panel, the controller, the scene and the undo stack that the accessors above reach
    // through it. It is set from init to cleanup.
    std::unique_ptr<VectorToolFixture> m_fixture;
};

// Waits until no worker is left and the status reads the given text, and prints the status it
// found if time runs out. It is a macro because a failed check has to return from the test itself.
// The text passes through QLatin1String, so it must be a plain literal: a status with an ellipsis
// cannot be awaited this way.
#define WAIT_FOR_PREVIEW(text)                                                                    \
    QTRY_VERIFY2_WITH_TIMEOUT(idle() && status() == QLatin1String(text), qPrintable(status()), \
                              offsetWaitMs)

void TestOffsetTool::init()
{
    // The tests click real widgets, so the panel has to be on screen before the first one is sent.
    m_fixture = std::make_unique<VectorToolFixture>();
    m_fixture->panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_fixture->panel));
}

void TestOffsetTool::cleanup()
{
    // Runs after a failed check too, since such a check only returns from the test function.
    m_fixture.reset();
}

void TestOffsetTool::statusOfTheSelection_data()
{
    QTest::addColumn<SelectionKind>("kind");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QRectF>("preview");
    // Three rows share this text: a path counts only when it is visible, so a hidden one beside an
    // image reads the same as the image alone.
    const QString noPaths = QStringLiteral("Selection has no vector paths - text and images must be converted first.");
    QTest::newRow("nothing selected") << NothingSelected << QStringLiteral("Select vector shapes to offset.") << QRectF();
    QTest::newRow("an image") << ImageAlone << noPaths << QRectF();
    QTest::newRow("a text") << TextAlone << noPaths << QRectF();
    QTest::newRow("a hidden path beside an image") << GroupOfImageAndHiddenPath << noPaths << QRectF();
    // The image is passed over and the path still gets its preview. The group holds a square at 0
    // and an image at 30, and the expected bounds cover only the square grown by 1 mm.
    QTest::newRow("a path beside an image") << GroupOfPathAndImage << QStringLiteral("Preview ready")
                                            << QRectF(-1, -1, 12, 12);
    QTest::newRow("inset beyond the shape") << SquareInsetTooFar << QStringLiteral("No outline at this distance")
                                            << QRectF();
}

void TestOffsetTool::statusOfTheSelection()
{
    QFETCH(SelectionKind, kind);
    QFETCH(QString, expected);
    QFETCH(QRectF, preview);
    switch (kind) {
    case NothingSelected:
        break;
    case ImageAlone:
        m_fixture->addAndSelect({offsetTestImage(0)});
        break;
    case TextAlone: {
        auto *text = new HV_TextItem(QPointF(0, 0));
        text->document()->setPlainText(QStringLiteral("Oak"));
        text->setFlag(QGraphicsItem::ItemIsSelectable);
        m_fixture->addAndSelect({text});
        break;
    }
    case GroupOfImageAndHiddenPath:
    case GroupOfPathAndImage: {
        QGraphicsItem *path = square(0);
        QGraphicsItem *image = offsetTestImage(30);
        scene().addItem(path);
        scene().addItem(image);
        auto *group = new HV_GroupItem;
        scene().addItem(group);
        group->addMembers({path, image});
        m_fixture->addAndSelect({group});
        // Hidden only after it has joined the group and the group is selected, so the selection
        // itself is the same as in the other group row.
        if (kind == GroupOfImageAndHiddenPath)
            setItemVisible(path, false);
        break;
    }
    case SquareInsetTooFar:
        m_fixture->addAndSelect({square(0)});
        // Set before the dialog opens, so the first computation already uses -6.0 mm. The square
        // is 10 mm wide and vanishes once the inset passes 5 mm.
        slider()->setValue(-60);
        break;
    }
    openOffset();
    // The dialog opens for every kind of selection, even when it has nothing to offset, and
    // explains itself in the status line.
    QVERIFY(popup()->isVisible());
    // The status is compared again once no worker is left, so a result that arrives late and
    // replaces the right text is caught.
    QTRY_COMPARE_WITH_TIMEOUT(status(), expected, offsetWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), offsetWaitMs);
    QCOMPARE(status(), expected);
    QVERIFY2(near(previewBounds(), preview), qPrintable(rectText(previewBounds())));
    if (kind == SquareInsetTooFar) {
        // An empty outline is still shown, as nothing.
        QVERIFY(tools()->offsetPreviewItem());
        QVERIFY(tools()->offsetPreviewItem()->path().isEmpty());
    }
}

void TestOffsetTool::createOffsetWithNothingSelectedCloses()
{
    openOffset();
    // Compared without waiting: with nothing selected the text has to be there as soon as the
    // click returns.
    QCOMPARE(status(), QStringLiteral("Select vector shapes to offset."));
    QTest::mouseClick(createButton(), Qt::LeftButton);
    QVERIFY(!popup()->isVisible());
    // With nothing to create, the button ends the dialog as a cancel would, so a caller does not
    // take it for a finished offset.
    QCOMPARE(popup()->result(), int(QDialog::Rejected));
}

void TestOffsetTool::emptyCommitKeepsTheDialogOpen()
{
    m_fixture->addAndSelect({square(0)});
    slider()->setValue(-60);
    openOffset();
    WAIT_FOR_PREVIEW("No outline at this distance");
    // Counted after the preview has been shown. documentItems leaves the preview out, so a
    // difference later can only come from the commit.
    const int items = documentItems(scene()).size();
    const int steps = m_fixture->stack()->count();
    QTest::mouseClick(createButton(), Qt::LeftButton);
    // Answered from what the preview computed.
    QCOMPARE(status(), QStringLiteral("Offset produced no geometry - try a smaller inset or a different value."));
    QVERIFY(popup()->isVisible());
    // The inputs have to stay usable, because the message asks the user to try another value.
    QVERIFY(createButton()->isEnabled());
    QVERIFY(slider()->isEnabled());
    // An empty result adds neither an item nor an undo step.
    QCOMPARE(documentItems(scene()).size(), items);
    QCOMPARE(m_fixture->stack()->count(), steps);
}

void TestOffsetTool::previewLooksLikeAHelper()
{
    m_fixture->addAndSelect({square(0)});
    openOffset();
    WAIT_FOR_PREVIEW("Preview ready");
    QGraphicsPathItem *preview = tools()->offsetPreviewItem();
    QVERIFY(preview);
    QCOMPARE(preview->scene(), &scene());
    const QPen pen = preview->pen();
    // A cosmetic pen keeps its width of one pixel at any zoom, where an ordinary pen would grow
    // with the view.
    QVERIFY(pen.isCosmetic());
    QCOMPARE(pen.widthF(), 1.0);
    QCOMPARE(pen.color(), QColor(0xD7, 0x4B, 0x41));
    QCOMPARE(pen.style(), Qt::SolidLine);
    QCOMPARE(pen.capStyle(), Qt::SquareCap);
    QCOMPARE(pen.joinStyle(), Qt::BevelJoin);
    QCOMPARE(preview->brush().style(), Qt::NoBrush);
    QCOMPARE(preview->zValue(), 1000.0);
    // This data key marks the helpers drawn over the document. controllerDeletedWhileItsWorkerRuns
    // counts items by the same key.
    QCOMPARE(preview->data(overlayItemDataKey).toBool(), true);
    QVERIFY(!(preview->flags() & (QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsMovable)));
    // The document knows nothing of it.
    QVERIFY(!documentItems(scene()).contains(preview));
}

void TestOffsetTool::eachSlotKeepsItsLastResult()
{
    m_fixture->addAndSelect({square(0)});
    openOffset();
    WAIT_FOR_PREVIEW("Preview ready");
    // The starts are counted through the whole test: 1 for opening, 2 for 2.0 mm, 3 for 1.0 mm
    // again and 4 for the other shape setting. The last click must leave the count at 4.
    QCOMPARE(tools()->offsetWorkerStarts(), 1);

    // 2.0 and back to 1.0, each left to the debounce.
    QTest::keyClick(slider(), Qt::Key_PageUp);
    // Right after the key press there may be no worker yet, so the new start is awaited before its
    // result. Otherwise the wait for the preview could be met by the old one.
    QTRY_COMPARE_WITH_TIMEOUT(tools()->offsetWorkerStarts(), 2, offsetWaitMs);
    WAIT_FOR_PREVIEW("Preview ready");
    QVERIFY2(near(previewBounds(), QRectF(-2, -2, 14, 14)), qPrintable(rectText(previewBounds())));
    QTest::keyClick(slider(), Qt::Key_PageDown);
    // The slot holds 2.0 now: 1.0 is computed again.
    QTRY_COMPARE_WITH_TIMEOUT(tools()->offsetWorkerStarts(), 3, offsetWaitMs);
    WAIT_FOR_PREVIEW("Preview ready");
    QVERIFY(near(previewBounds(), QRectF(-1, -1, 12, 12)));

    // Each state of this switch has a slot of its own, and a slot remembers one result. The
    // distance stays at 1.0 mm from here on, so the first slot still fits when the switch goes
    // back.
    auto *outerOnly = popup()->findChild<QAbstractButton *>(QStringLiteral("offsetOuterShapesOnly"));
    QTest::mouseClick(outerOnly, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(tools()->offsetWorkerStarts(), 4, offsetWaitMs);
    WAIT_FOR_PREVIEW("Preview ready");
    // Back to the other setting at the same values: at once, from its slot.
    QTest::mouseClick(outerOnly, Qt::LeftButton);
    // Checked without waiting, since a result taken from the slot needs neither the timer nor a
    // worker.
    QVERIFY(idle());
    QCOMPARE(status(), QStringLiteral("Preview ready"));
    QVERIFY(near(previewBounds(), QRectF(-1, -1, 12, 12)));
    QCOMPARE(tools()->offsetWorkerStarts(), 4);
}

void TestOffsetTool::latestRequestWinsWhileAWorkerRuns()
{
    // Busy enough for the first worker to be seen running.
    m_fixture->addAndSelect({offsetTestComb(20000)});
    // Set before opening, so the first worker runs with 1 mm and mitred corners. The four inputs
    // below then lead through 2 mm mitred, 2 mm square and 3 mm square to 3 mm mitred.
    cornerButton(QStringLiteral("Miter"))->setChecked(true);
    openOffset();
    QTRY_VERIFY_WITH_TIMEOUT(tools()->offsetThread(), offsetWaitMs);
    PolygonThread *first = tools()->offsetThread();
    int firstResults = 0;
    bool firstShown = false;
    // Qt calls slots in the order they were connected, and the controller connected its own when
    // it started the worker. By the time this one runs, an outdated result would already be on the
    // canvas.
    connect(first, &PolygonThread::resultReady, this, [this, &firstResults, &firstShown] {
        // Runs after the controller has handled the same result.
        ++firstResults;
        firstShown = tools()->offsetPreviewItem() != nullptr;
    });

    QTest::keyClick(slider(), Qt::Key_PageUp);
    QTest::mouseClick(cornerButton(QStringLiteral("Square")), Qt::LeftButton);
    QTest::keyClick(slider(), Qt::Key_PageUp);
    QTest::mouseClick(cornerButton(QStringLiteral("Miter")), Qt::LeftButton);
    WAIT_FOR_PREVIEW("Preview ready");
    QCOMPARE(firstResults, 1);
    // The first result came after newer input, so it must be dropped without being drawn.
    QVERIFY(!firstShown);
    // The first run and the last request; 2 mm square never ran.
    QCOMPARE(tools()->offsetWorkerStarts(), 2);
    // 3 mm beyond the comb's flat ends (its teeth are cut at the miter limit).
    const QRectF bounds = previewBounds();
    QVERIFY2(std::abs(bounds.top() + 3) < 0.01 && std::abs(bounds.bottom() - (19999 * 0.02 + 3)) < 0.01,
             qPrintable(rectText(bounds)));
}

void TestOffsetTool::largeSelectionWaitsForTheRelease()
{
    // More than 1,000 contours: too many to follow the slider.
    QPainterPath squares;
    // Forty unit squares to a row, 3 mm apart. The last one, i = 1000, starts row 25, so the
    // squares reach 39 × 3 + 1 = 118 across and 25 × 3 + 1 = 76 down. Grown by 1 mm on each side
    // that makes 120 × 78.
    for (int i = 0; i < 1001; ++i)
        squares.addRect((i % 40) * 3.0, (i / 40) * 3.0, 1, 1);
    auto *item = new HV_PathItem(squares);
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    m_fixture->addAndSelect({item});
    openOffset();
    WAIT_FOR_PREVIEW("Preview ready");
    QGraphicsPathItem *preview = tools()->offsetPreviewItem();
    const QRectF before = previewBounds();
    QVERIFY2(near(before, QRectF(-1, -1, 39 * 3 + 3, 25 * 3 + 3)), qPrintable(rectText(before)));

    dragSliderTo(slider(), 15);
    // How far the drag went beyond the first 1.0 mm, read back from the slider because a drag by
    // mouse need not land exactly on 15. At 15 it would be 0.5. The check below makes sure the
    // drag moved far enough to matter.
    const double grown = slider()->value() / 10.0 - 1;
    QVERIFY(grown > 0.3);
    // No timer may be running while the button is held, or a computation would start before the
    // release.
    for (QTimer *timer : tools()->findChildren<QTimer *>())
        QVERIFY(!timer->isActive());
    QVERIFY(idle());
    QCOMPARE(tools()->offsetPreviewItem(), preview);
    QCOMPARE(previewBounds(), before);

    releaseSlider(slider());
    // Compared without waiting: the release starts the worker directly and does not go through the
    // debounce.
    QCOMPARE(tools()->offsetWorkerStarts(), 2);
    WAIT_FOR_PREVIEW("Preview ready");
    QVERIFY2(near(previewBounds(), before.adjusted(-grown, -grown, grown, grown)),
             qPrintable(rectText(previewBounds())));
}

void TestOffsetTool::typedDistanceIsOffsetAsTyped()
{
    QGraphicsItem *source = square(0);
    m_fixture->addAndSelect({source});
    openOffset();
    WAIT_FOR_PREVIEW("Preview ready");
    edit()->setFocus();
    edit()->selectAll();
    QTest::keyClicks(edit(), QStringLiteral("1.25"));
    // Return finishes the edit and presses Create offset.
    QTest::keyClick(edit(), Qt::Key_Return);
    // 1.25 mm is 12.5 tenths, which the slider can only show as 13. The outline checked below must
    // still be 1.25 mm out: an offset read back from the slider would give 1.3, and the tolerance
    // of 0.01 tells the two apart.
    QCOMPARE(slider()->value(), 13);
    QTRY_VERIFY_WITH_TIMEOUT(!popup()->isVisible(), offsetWaitMs);
    QCOMPARE(popup()->result(), int(QDialog::Accepted));
    QCOMPARE(scene().selectionCache().size(), 1);
    // After a commit the selection holds the new item in place of its source.
    QGraphicsItem *result = scene().selectionCache().first();
    QVERIFY(result != source);
    QVERIFY2(near(sceneOutline(result), QRectF(-1.25, -1.25, 12.5, 12.5)), qPrintable(rectText(sceneOutline(result))));
}

void TestOffsetTool::commitAddsOneGroupAsOneStep()
{
    // The squares are 10 mm apart, so after growing by 1 mm each they still leave 8 mm between
    // them and stay three outlines. Only the middle one has palette index 5: taking the index from
    // the leftmost or the most frequent source would give 2.
    QGraphicsItem *left = square(0, 2);
    QGraphicsItem *middle = square(20, 5);
    QGraphicsItem *right = square(40, 2);
    addToScene(scene(), {left, middle, right});
    // The middle one first: its layer is the one the result takes.
    m_fixture->selectInOrder({middle, left, right});
    const QList<QGraphicsItem *> before = documentItems(scene());
    QList<QRectF> sources;
    for (QGraphicsItem *source : {left, middle, right})
        sources << sceneOutline(source);
    const int steps = m_fixture->stack()->count();

    openOffset();
    WAIT_FOR_PREVIEW("Preview ready");
    QTest::mouseClick(createButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!popup()->isVisible(), offsetWaitMs);
    QCOMPARE(popup()->result(), int(QDialog::Accepted));
    // The preview has to go once the real outlines are in the document, or both would be drawn.
    QVERIFY(!tools()->offsetPreviewItem());

    QList<QGraphicsItem *> after = documentItems(scene());
    QCOMPARE(after.size(), before.size() + 1);
    // Taking out everything that was there before leaves just the new group.
    for (QGraphicsItem *item : before)
        after.removeOne(item);
    auto *group = dynamic_cast<HV_GroupItem *>(after.first());
    QVERIFY(group);
    QCOMPARE(group->childItems().size(), 3);
    QList<QRectF> outlines;
    for (QGraphicsItem *member : group->childItems()) {
        QCOMPARE(member->type(), int(HV_PathItem::Type));
        outlines << sceneOutline(member);
    }
    // The order of the members in the group is not part of the promise, so they are sorted by x to
    // meet the expected left edges -1, 19 and 39.
    std::sort(outlines.begin(), outlines.end(), [](const QRectF &a, const QRectF &b) { return a.x() < b.x(); });
    for (int i = 0; i < 3; ++i)
        QVERIFY2(near(outlines.at(i), QRectF(i * 20 - 1, -1, 12, 12)), qPrintable(rectText(outlines.at(i))));
    QCOMPARE(group->paletteIndex, 5);
    QCOMPARE(scene().vectorLayerFor(5), 5);
    QCOMPARE(scene().selectionCache(), QList<QGraphicsItem *>{group});
    QList<QRectF> kept;
    for (QGraphicsItem *source : {left, middle, right})
        kept << sceneOutline(source);
    // The sources stay where they were: the offset adds to the document and does not replace them.
    QCOMPARE(kept, sources);

    QCOMPARE(m_fixture->stack()->count(), steps + 1);
    QCOMPARE(m_fixture->stack()->undoText(), QStringLiteral("Offset"));
    m_fixture->stack()->undo();
    after = documentItems(scene());
    // Compared as sets, since undo has to bring back the same items but not necessarily in the
    // same order.
    QCOMPARE(QSet<QGraphicsItem *>(after.begin(), after.end()), QSet<QGraphicsItem *>(before.begin(), before.end()));
}

void TestOffsetTool::selectionChangeStartsOver()
{
    QGraphicsItem *first = square(0);
    QGraphicsItem *second = square(30);
    addToScene(scene(), {first, second});
    m_fixture->selectInOrder({first});
    openOffset();
    WAIT_FOR_PREVIEW("Preview ready");

    m_fixture->selectInOrder({second});
    // The old preview has to vanish with the selection change itself, before the new one is
    // computed, so that it never outlines a shape that is no longer selected.
    QVERIFY(!tools()->offsetPreviewItem());
    WAIT_FOR_PREVIEW("Preview ready");
    QVERIFY2(near(previewBounds(), QRectF(29, -1, 12, 12)), qPrintable(rectText(previewBounds())));

    scene().clearSelection();
    scene().refreshSelection();
    QVERIFY(!tools()->offsetPreviewItem());
    // Emptying the selection under an open dialog hides the status. Opening the dialog with
    // nothing selected shows a hint instead.
    QCOMPARE(status(), QString());
    // A timer left running would start a computation for a selection that is gone.
    for (QTimer *timer : tools()->findChildren<QTimer *>())
        QVERIFY(!timer->isActive());
}

void TestOffsetTool::movedShapesArePreviewedWhereTheyAre()
{
    m_fixture->addAndSelect({square(0)});
    openOffset();
    WAIT_FOR_PREVIEW("Preview ready");
    scene().moveSelection(QPointF(10, 0));
    WAIT_FOR_PREVIEW("Preview ready");
    QVERIFY2(near(previewBounds(), QRectF(9, -1, 12, 12)), qPrintable(rectText(previewBounds())));

    // The undo moves the shape back without touching the selection.
    QSignalSpy selection(&scene(), &HV_QGraphicsScene::selectionSummaryChanged);
    m_fixture->stack()->undo();
    QCOMPARE(selection.count(), 0);
    QVERIFY(!tools()->offsetPreviewItem());
    WAIT_FOR_PREVIEW("Preview ready");
    QVERIFY2(near(previewBounds(), QRectF(-1, -1, 12, 12)), qPrintable(rectText(previewBounds())));

    QTest::mouseClick(createButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!popup()->isVisible(), offsetWaitMs);
    // The commit must use the position after the undo as well, not a result kept from the moved
    // shape.
    QVERIFY(near(sceneOutline(scene().selectionCache().first()), QRectF(-1, -1, 12, 12)));
}

void TestOffsetTool::failuresAreReportedInTheDialog()
{
    // Beyond what Clipper's integer coordinates can hold.
    m_fixture->addAndSelect({makeRectItem(QRectF(1e16, 0, 10, 10))});
    const int items = documentItems(scene()).size();
    const int steps = m_fixture->stack()->count();
    openOffset();
    const QString failure = QStringLiteral("Coordinate outside allowed range");
    // The text is written out again because the macro takes a literal and not the QString above.
    WAIT_FOR_PREVIEW("Coordinate outside allowed range");
    QVERIFY(!tools()->offsetPreviewItem());

    // The second round shows that a failed commit leaves the dialog fit for another try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QTest::mouseClick(createButton(), Qt::LeftButton);
        // Unlike an empty outline, a failed preview does not answer the click: the commit starts
        // work of its own and the inputs are locked until it ends.
        QCOMPARE(status(), QStringLiteral("Creating offset\u2026"));
        QVERIFY(!slider()->isEnabled());
        WAIT_FOR_PREVIEW("Coordinate outside allowed range");
        QVERIFY(popup()->isVisible());
        QVERIFY(slider()->isEnabled());
        QVERIFY(createButton()->isEnabled());
        QCOMPARE(documentItems(scene()).size(), items);
        QCOMPARE(m_fixture->stack()->count(), steps);
    }
    QCOMPARE(status(), failure);
}

void TestOffsetTool::reopeningDuringACommitGivesTheInputsBack()
{
    m_fixture->addAndSelect({square(0)});
    openOffset();
    WAIT_FOR_PREVIEW("Preview ready");
    const int items = documentItems(scene()).size();
    // The finished preview is for 1.0 mm, so a commit at 2.0 mm cannot use it and has to wait for
    // a worker. That keeps the dialog in its creating state long enough to be opened again.
    QTest::keyClick(slider(), Qt::Key_PageUp);
    QTest::mouseClick(createButton(), Qt::LeftButton);
    QCOMPARE(status(), QStringLiteral("Creating offset\u2026"));
    QVERIFY(!slider()->isEnabled());

    // Opening again gives the commit up: the inputs return at once, the document stays as it was
    // and the dialog goes back to previewing, now at 2.0 mm.
    openOffset();
    QVERIFY(slider()->isEnabled());
    QVERIFY(createButton()->isEnabled());
    WAIT_FOR_PREVIEW("Preview ready");
    QVERIFY(popup()->isVisible());
    QCOMPARE(documentItems(scene()).size(), items);
    QVERIFY(near(previewBounds(), QRectF(-2, -2, 14, 14)));
}

void TestOffsetTool::controllerDeletedWhileItsWorkerRuns()
{
    // 200000 corners, so that the worker is still busy when the controller is deleted.
    m_fixture->addAndSelect({offsetTestComb(100000)});
    const auto overlays = [this] {
        int count = 0;
        for (QGraphicsItem *item : scene().items())
            count += item->data(overlayItemDataKey).toBool() ? 1 : 0;
        return count;
    };
    // Counted before the dialog opens, because the scene may hold other helpers of its own. Only a
    // difference from this number would be a preview left behind.
    const int helpers = overlays();
    // Square corners keep the raster engine out of it.
    cornerButton(QStringLiteral("Square"))->setChecked(true);
    openOffset();
    QTRY_VERIFY_WITH_TIMEOUT(tools()->offsetThread(), offsetWaitMs);
    // A QPointer turns null when its object is deleted, so the test can watch the worker go
    // without owning it.
    const QPointer<PolygonThread> worker = tools()->offsetThread();
    QSignalSpy results(worker.data(), &PolygonThread::resultReady);
    // Only the controller goes. The scene, the panel and the dialog live on, so a late result
    // would still have a scene to draw into.
    m_fixture->tools.reset();
    // The wait keeps the event loop running, which a deletion left to the loop needs. Only after
    // that does a count of 0 show that no result was delivered at all.
    QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), offsetWaitMs);
    QCOMPARE(results.count(), 0);
    QCOMPARE(overlays(), helpers);
}

// The test class is defined in this source file, so the moc output for its Q_OBJECT is included
// after it.
INKVANE_TEST_MAIN(TestOffsetTool)
#include "tst_offsettool.moc"
