// The registration marks of the camera controller on small documents built
// here: the mark layer found or chosen and checked, its marks lettered A-D
// by their corners, the letters on the canvas while the camera page shows,
// and where the next printed mark is expected once some are captured.

#include "common/TestMain.h"

#include "camera/CameraController.h"
#include "camera/CameraPage.h"
#include "document/CutLayer.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"

#include <QComboBox>
#include <QLabel>
#include <QPainterPath>

#include <cmath>
#include <memory>

namespace {

QPainterPath square(const QPointF &topLeft, double side)
{
    QPainterPath path;
    path.addRect(QRectF(topLeft, QSizeF(side, side)));
    return path;
}

HV_PathItem *addShape(HV_QGraphicsScene &scene, const QPainterPath &path, int layer)
{
    auto *item = new HV_PathItem(path);
    scene.addItem(item);
    scene.assignItemToLayer(item, layer);
    return item;
}

// Copies the layer, changes the one flag and writes the whole copy back, so the layer's other
// settings stay as they were. The pointer from cutLayer is used without a check, so the layer must
// exist: every test here puts its shapes on the layer first.
void setOutput(HV_QGraphicsScene &scene, int layer, bool on)
{
    CutLayer changed = *scene.cutLayer(layer);
    changed.output = on;
    scene.setCutLayer(layer, changed);
}

// Three 5 mm squares at the top-left, top-right and bottom-left of a sheet.
void addThreeCorners(HV_QGraphicsScene &scene, int layer)
{
    addShape(scene, square(QPointF(10, 10), 5), layer);
    addShape(scene, square(QPointF(200, 10), 5), layer);
    addShape(scene, square(QPointF(10, 150), 5), layer);
}

// Picks the box entry with that item datum the way a user does.
void chooseLayer(CameraPage &page, int paletteIndex)
{
    QComboBox *box = page.markLayerCombo();
    const int index = box->findData(paletteIndex);
    QVERIFY(index >= 0);
    box->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the signal is emitted by hand once the index is set.
    emit box->activated(index);
}

QStringList markLabels(const CameraPage &page)
{
    QStringList texts;
    for (const QLabel *label : page.markFoundLabels())
        texts << label->text();
    return texts;
}

} // namespace

class TestCameraMarks : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around every test function and every data row, so no capture
    // or chosen layer carries over.
    void init();
    void cleanup();
    void threeCornerSquaresAreLetteredABC();
    void touchingPiecesAreOneMark_data();
    void touchingPiecesAreOneMark();
    void layerRefusedWithItsReason_data();
    void layerRefusedWithItsReason();
    void automaticSkipsALayerSetToOutput();
    void chosenLayerThatIsGoneStaysInTheBox();
    void canvasLettersWhileThePageShows();
    void otherLettersNameNoMark();
    void searchWindowSide_data();
    void searchWindowSide();
    void expectedTargetFollowsTheCaptures();

private:
    // Left to the destructor these would go in reverse order, the scene before the controller that
    // follows it; cleanup takes them down in its own order instead.
    std::unique_ptr<CameraPage> page;
    std::unique_ptr<CameraController> controller;
    std::unique_ptr<HV_QGraphicsScene> scene;
};

void TestCameraMarks::init()
{
    page = std::make_unique<CameraPage>();
    // The null pointers stand where the panel, the machine and the network link go: the marks are
    // found from the scene alone.
    controller = std::make_unique<CameraController>(page.get(), nullptr, nullptr, nullptr,
                                                    CameraController::PositionRequester());
    scene = std::make_unique<HV_QGraphicsScene>();
}

void TestCameraMarks::cleanup()
{
    // The controller goes first, while the scene and the page it was given as plain pointers still
    // exist.
    controller.reset();
    scene.reset();
    page.reset();
}

void TestCameraMarks::threeCornerSquaresAreLetteredABC()
{
    addThreeCorners(*scene, 3);
    setOutput(*scene, 3, false);
    controller->setScene(scene.get());
    // Each centre is the corner plus 2.5: 10 gives 12.50, 200 gives 202.50, 150 gives 152.50. The
    // letters run clockwise from the top left and close up over an empty corner, so with no
    // bottom-right mark the bottom-left one is C and D stays free.
    QCOMPARE(markLabels(*page), QStringList({QStringLiteral("A: 5.0 mm mark, layer 03  (12.50, 12.50)"),
                                             QStringLiteral("B: 5.0 mm mark, layer 03  (202.50, 12.50)"),
                                             QStringLiteral("C: 5.0 mm mark, layer 03  (12.50, 152.50)"),
                                             QStringLiteral("D: no mark")}));
    QCOMPARE(page->markLayerHint()->text(),
             QStringLiteral("Marks: layer 03, 3 marks, lettered A-D by position on the canvas."));
    QVERIFY(page->markLayerWarning()->text().isEmpty());
    QCOMPARE(page->markLayerCombo()->itemText(page->markLayerCombo()->findData(3)),
             QStringLiteral("Layer 03 (Output off)"));
    QCOMPARE(page->markLayerCombo()->currentText(), QStringLiteral("Automatic"));
    QCOMPARE(controller->nextMarkToCapture(), QStringLiteral("A"));

    // A fifth mark in the middle is left out, and the summary says so.
    addShape(*scene, square(QPointF(100, 80), 5), 3);
    // This one fills the bottom-right corner, so it takes C and the bottom-left mark moves on to
    // D. With the one in the middle the layer holds 3 + 2 = 5 marks.
    addShape(*scene, square(QPointF(200, 150), 5), 3);
    // Tells the controller that the layer's shapes changed. The labels are read straight after
    // with no event loop in between, so they must be up to date by the time the emit returns.
    emit scene->cutLayersChanged();
    QCOMPARE(markLabels(*page).at(2), QStringLiteral("C: 5.0 mm mark, layer 03  (202.50, 152.50)"));
    QCOMPARE(markLabels(*page).at(3), QStringLiteral("D: 5.0 mm mark, layer 03  (12.50, 152.50)"));
    QCOMPARE(page->markLayerHint()->text(), QStringLiteral("Marks: layer 03, 5 marks - the 4 nearest the corners "
                                                           "are used, lettered A-D on the canvas."));
}

void TestCameraMarks::touchingPiecesAreOneMark_data()
{
    QTest::addColumn<double>("gap");
    QTest::addColumn<int>("marks");
    // The two rows bracket the distance at which pieces still count as touching: at 0.005 mm the
    // pair is one mark, 3 in all, and at 0.03 mm it is two, 4 in all.
    QTest::newRow("0.005 mm apart") << 0.005 << 3;
    QTest::newRow("0.03 mm apart") << 0.03 << 4;
}

void TestCameraMarks::touchingPiecesAreOneMark()
{
    QFETCH(double, gap);
    QFETCH(int, marks);
    addThreeCorners(*scene, 3);
    // A second piece beside the top-left square.
    addShape(*scene, square(QPointF(15 + gap, 10), 5), 3);
    setOutput(*scene, 3, false);
    controller->setScene(scene.get());
    QCOMPARE(page->markLayerHint()->text(),
             QStringLiteral("Marks: layer 03, %1 marks, lettered A-D by position on the canvas.").arg(marks));
}

void TestCameraMarks::layerRefusedWithItsReason_data()
{
    QTest::addColumn<int>("fixture");
    QTest::addColumn<QString>("reason");
    // Each size lies just past one limit: 30.1 is over 30 and 0.9 is under 1, while the other side
    // stays at an allowed 5 mm.
    QTest::newRow("30.1 x 5 mm") << 0
                                 << "it holds a shape 30.1 x 5.0 mm. Mark layer shapes must be 1 to 30 mm on each side";
    QTest::newRow("0.9 mm high") << 1
                                 << "it holds a shape 5.0 x 0.9 mm. Mark layer shapes must be 1 to 30 mm on each side";
    QTest::newRow("an image") << 2 << "it contains an object without vector geometry";
    QTest::newRow("two marks") << 3 << "it holds 2 mark(s); at least 3 are needed";
    QTest::newRow("401 shapes") << 4 << "it holds artwork, not only marks";
}

void TestCameraMarks::layerRefusedWithItsReason()
{
    QFETCH(int, fixture);
    QFETCH(QString, reason);
    const int layer = 7;
    switch (fixture) {
    case 0:
    case 1: {
        addThreeCorners(*scene, layer);
        QPainterPath odd;
        odd.addRect(fixture == 0 ? QRectF(100, 100, 30.1, 5) : QRectF(100, 100, 5, 0.9));
        addShape(*scene, odd, layer);
        break;
    }
    case 2: {
        addThreeCorners(*scene, layer);
        QImage picture(10, 10, QImage::Format_RGB32);
        picture.fill(Qt::white);
        auto *image = new HV_ImageItem(picture, QStringLiteral("dot.png"), QTransform::fromTranslate(100, 100));
        scene->addItem(image);
        scene->assignItemToLayer(image, layer);
        break;
    }
    case 3:
        addShape(*scene, square(QPointF(10, 10), 5), layer);
        addShape(*scene, square(QPointF(200, 10), 5), layer);
        break;
    default: {
        QPainterPath artwork;
        // One path holds 401 rectangles in rows of 20, 2 mm wide at a 3 mm pitch. The 1 mm between
        // them is well above the 0.03 mm that already keeps pieces apart, so they do not join into
        // fewer marks.
        for (int i = 0; i < 401; ++i)
            artwork.addRect(QRectF(10 + (i % 20) * 3, 10 + (i / 20) * 3, 2, 2));
        addShape(*scene, artwork, layer);
        break;
    }
    }
    setOutput(*scene, layer, false);
    controller->setScene(scene.get());
    // Automatic only names a layer set to output; a chosen layer gives its reason.
    QCOMPARE(page->markLayerHint()->text(),
             QStringLiteral("No marks yet. Put 3 or 4 marks alone on a layer with Output off: they are found and "
                            "lettered A-D by themselves."));
    // The page is never shown here, so isVisible would be false for every label; isHidden tells
    // whether this one was hidden on its own account.
    QVERIFY(page->markLayerWarning()->isHidden());
    chooseLayer(*page, layer);
    QCOMPARE(page->markLayerWarning()->text(), QStringLiteral("Layer 07 cannot be the mark layer: %1.").arg(reason));
    QVERIFY(!page->markLayerWarning()->isHidden());
    QCOMPARE(page->markLayerHint()->text(),
             QStringLiteral("No marks: the chosen layer must hold only the marks, with Output off."));
    QCOMPARE(markLabels(*page).first(), QStringLiteral("A: no mark"));
}

void TestCameraMarks::automaticSkipsALayerSetToOutput()
{
    // There is no setOutput call here: a new layer starts with its output on, and that is the case
    // under test.
    addThreeCorners(*scene, 3);
    controller->setScene(scene.get());
    QCOMPARE(page->markLayerWarning()->text(),
             QStringLiteral("Layer 03 holds only marks but is set to output, so they would be cut. Turn its Output "
                            "off in the Cuts panel, or pick it in Mark layer."));
    QCOMPARE(markLabels(*page).first(), QStringLiteral("A: no mark"));
    QCOMPARE(page->markLayerCombo()->itemText(page->markLayerCombo()->findData(3)), QStringLiteral("Layer 03"));

    // Picking the layer by hand overrides the skip: its marks are lettered although it is still
    // set to output, and a warning stays up.
    chooseLayer(*page, 3);
    QCOMPARE(page->markLayerWarning()->text(),
             QStringLiteral("Layer 03 is set to output, so the marks will be cut. Turn its Output off in the Cuts "
                            "panel."));
    QCOMPARE(markLabels(*page).first(), QStringLiteral("A: 5.0 mm mark, layer 03  (12.50, 12.50)"));
    QCOMPARE(page->markLayerCombo()->currentData().toInt(), 3);
}

void TestCameraMarks::chosenLayerThatIsGoneStaysInTheBox()
{
    addThreeCorners(*scene, 4);
    setOutput(*scene, 4, false);
    controller->setScene(scene.get());
    chooseLayer(*page, 4);
    QCOMPARE(markLabels(*page).at(1), QStringLiteral("B: 5.0 mm mark, layer 04  (202.50, 12.50)"));

    // Holds something on layer 1 only, so the chosen layer 4 is not in the new scene. The choice
    // survives the change of scene and is listed as empty rather than falling back to Automatic.
    HV_QGraphicsScene other;
    addShape(other, square(QPointF(0, 0), 5), 1);
    controller->setScene(&other);
    QComboBox *box = page->markLayerCombo();
    QCOMPARE(box->currentText(), QStringLiteral("Layer 04 (empty)"));
    QCOMPARE(box->currentData().toInt(), 4);
    QVERIFY(box->itemIcon(box->currentIndex()).isNull());
    QVERIFY(!box->itemIcon(box->findData(1)).isNull());
    QCOMPARE(page->markLayerWarning()->text(),
             QStringLiteral("Layer 04 cannot be the mark layer: it no longer holds anything."));
    QCOMPARE(markLabels(*page).at(1), QStringLiteral("B: no mark"));
    // The local scene is destroyed on return, before cleanup resets the controller, so the
    // controller has to let go of it first.
    controller->setScene(nullptr);
}

void TestCameraMarks::canvasLettersWhileThePageShows()
{
    addThreeCorners(*scene, 3);
    setOutput(*scene, 3, false);
    controller->setScene(scene.get());
    QVERIFY(scene->canvasMarkers().isEmpty());

    page->show();
    QTRY_COMPARE_WITH_TIMEOUT(scene->canvasMarkers().size(), 3, 60000);
    const QList<CanvasMarker> markers = scene->canvasMarkers();
    // The top-right corner of each square.
    QCOMPARE(markers.at(0).position, QPointF(15, 10));
    QCOMPARE(markers.at(0).label, QStringLiteral("A"));
    QCOMPARE(markers.at(1).position, QPointF(205, 10));
    QCOMPARE(markers.at(1).label, QStringLiteral("B"));
    QCOMPARE(markers.at(2).position, QPointF(15, 150));
    QCOMPARE(markers.at(2).label, QStringLiteral("C"));

    page->hide();
    QTRY_VERIFY_WITH_TIMEOUT(scene->canvasMarkers().isEmpty(), 60000);

    // A scene the controller stops following loses its letters.
    page->show();
    QTRY_COMPARE_WITH_TIMEOUT(scene->canvasMarkers().size(), 3, 60000);
    HV_QGraphicsScene other;
    controller->setScene(&other);
    // No waiting here: the old scene has to be cleared inside setScene itself.
    QVERIFY(scene->canvasMarkers().isEmpty());
    controller->setScene(nullptr);
}

void TestCameraMarks::otherLettersNameNoMark()
{
    addThreeCorners(*scene, 3);
    setOutput(*scene, 3, false);
    controller->setScene(scene.get());
    // A letter has to be exactly one capital from A to D; lower case, two letters, an empty string
    // and E are refused by the lookup and by the capture alike.
    for (const QString &letter : {QStringLiteral("a"), QStringLiteral("AB"), QString(), QStringLiteral("E")}) {
        QVERIFY(!controller->designMark(letter));
        QVERIFY(!controller->setMarkCapture(letter, QPointF(1, 1)));
    }
    QVERIFY(!controller->hasCapturedMarks());
    QVERIFY(controller->designMark(QStringLiteral("A"))->valid);
}

void TestCameraMarks::searchWindowSide_data()
{
    QTest::addColumn<double>("markPx");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("side");
    // The expected sides fit a window 2.4 times the mark: 100 gives 240, and 200 gives 480, the
    // full picture height. A 360 px mark would need 864 and is held to 480; at 361, more than
    // three quarters of the height, the answer is 0.
    QTest::newRow("100 px") << 100.0 << QSize(640, 480) << 240;
    QTest::newRow("200 px") << 200.0 << QSize(640, 480) << 480;
    QTest::newRow("360 px") << 360.0 << QSize(640, 480) << 480;
    QTest::newRow("361 px") << 361.0 << QSize(640, 480) << 0;
    QTest::newRow("no mark") << 0.0 << QSize(640, 480) << 0;
    QTest::newRow("no picture") << 10.0 << QSize(0, 480) << 0;
    // 10.625 x 2.4 is 25.5, which goes to 26.
    QTest::newRow("half rounds up") << 10.625 << QSize(640, 480) << 26;
}

void TestCameraMarks::searchWindowSide()
{
    QFETCH(double, markPx);
    QFETCH(QSize, picture);
    QFETCH(int, side);
    QCOMPARE(markSearchWindowPx(markPx, picture), side);
}

void TestCameraMarks::expectedTargetFollowsTheCaptures()
{
    // A top-left, B top-right, C bottom-right, D bottom-left, centres 100 x 70 apart.
    addShape(*scene, square(QPointF(7.5, 7.5), 5), 2);
    // Centres lie 2.5 in from the corners, so A to D are at (10, 10), (110, 10), (110, 80) and
    // (10, 80).
    addShape(*scene, square(QPointF(107.5, 7.5), 5), 2);
    addShape(*scene, square(QPointF(107.5, 77.5), 5), 2);
    addShape(*scene, square(QPointF(7.5, 77.5), 5), 2);
    setOutput(*scene, 2, false);
    controller->setScene(scene.get());
    QCOMPARE(controller->designMark(QStringLiteral("C"))->centre, QPointF(110, 80));
    // With nothing captured there is no target to give, and NaN says so; a caller has to test for
    // it before using the point.
    QVERIFY(std::isnan(controller->expectedMarkTarget(QStringLiteral("B")).x()));

    // One capture: every other mark at the same shift.
    controller->setMarkCapture(QStringLiteral("A"), QPointF(50, 60));
    QVERIFY(controller->hasCapturedMarks());
    QCOMPARE(controller->nextMarkToCapture(), QStringLiteral("B"));
    // A went from (10, 10) to (50, 60), a shift of (40, 50). That takes B from (110, 10) to (150,
    // 60) and D from (10, 80) to (50, 130).
    QCOMPARE(controller->expectedMarkTarget(QStringLiteral("B")), QPointF(150, 60));
    QCOMPARE(controller->expectedMarkTarget(QStringLiteral("D")), QPointF(50, 130));

    // The sheet lies turned by 90 degrees about A: C's capture shows it, and
    // B is expected turned about A too. (x, y) turns to (-y, x).
    controller->setMarkCapture(QStringLiteral("C"), QPointF(50 - 70, 60 + 100));
    // Seen from A, B lies at (100, 0) and D at (0, 70). Turned, these are (0, 100) and (-70, 0),
    // and added to A's capture they give (50, 160) and (-20, 60). The 1e-9 allows for rounding in
    // the rotation.
    const QPointF b = controller->expectedMarkTarget(QStringLiteral("B"));
    QVERIFY2(std::abs(b.x() - 50) < 1e-9 && std::abs(b.y() - 160) < 1e-9,
             qPrintable(QStringLiteral("%1, %2").arg(b.x()).arg(b.y())));
    const QPointF d = controller->expectedMarkTarget(QStringLiteral("D"));
    QVERIFY2(std::abs(d.x() - (50 - 70)) < 1e-9 && std::abs(d.y() - 60) < 1e-9,
             qPrintable(QStringLiteral("%1, %2").arg(d.x()).arg(d.y())));

    QPointF first;
    QString letter;
    QVERIFY(controller->firstCapturedTarget(&first, &letter));
    QCOMPARE(letter, QStringLiteral("A"));
    QCOMPARE(first, QPointF(50, 60));
    controller->setMarkCapture(QStringLiteral("B"), QPointF(50, 160));
    controller->setMarkCapture(QStringLiteral("D"), QPointF(-20, 60));
    QVERIFY(controller->nextMarkToCapture().isEmpty());
}

INKVANE_TEST_MAIN(TestCameraMarks)
#include "tst_cameramarks.moc"
