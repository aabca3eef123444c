// The Detect action of the camera page on pictures served by a camera server
// on 127.0.0.1: what it answers without a fresh picture or a search zone,
// the circle, cross and printed-marker texts with and without a saved
// scale, the hint when the mark is there in the other polarity, and the
// found mark drawn at its place on both previews.

#include "common/CameraTestServer.h"
#include "common/TestMain.h"

#include "app/AppSettings.h"
#include "app/ToggleSwitch.h"
#include "camera/CameraController.h"
#include "camera/CameraPage.h"
#include "camera/CameraPreview.h"
#include "document/CutLayer.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// The even sides put the picture's centre between pixels: the indices run from 0 to 319 and from 0
// to 239, so the centre is (159.5, 119.5). The centre errors below are reckoned from that point.
constexpr QSize pictureSize(320, 240);

// The folder depends on the running application's name, so writeScale and cleanup ask here instead
// of naming a path of their own, and both act on the same file.
QString scaleFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("camera_scale_calibration.txt"));
}

// A scale file as Setup saves it, or none.
void writeScale(double mmPerPixel)
{
    // The old file goes first, so a scale of 0 or less ends with no file at all and not with the
    // scale of the test before.
    QFile::remove(scaleFilePath());
    if (mmPerPixel <= 0.0)
        return;
    // QFile does not create missing folders, and on a fresh account the application's data folder
    // may not exist yet.
    QDir().mkpath(QFileInfo(scaleFilePath()).absolutePath());
    QFile file(scaleFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    // Fixed notation with eight decimals: 0.02 is written as 0.02000000, the same for both axes,
    // so the pixels count as square.
    const QByteArray value = QByteArray::number(mmPerPixel, 'f', 8);
    file.write("mm_per_pixel_x=" + value + "\nmm_per_pixel_y=" + value + "\n");
}

// Ground and shapes in grey; shapes are painted by the callable.
QImage paintedPicture(int ground, const std::function<void(QPainter &)> &paint)
{
    QImage picture(pictureSize, QImage::Format_Grayscale8);
    picture.fill(QColor(ground, ground, ground));
    QPainter painter(&picture);
    // Smoothed edges give the border pixels greys between shape and ground, so a disc's edge keeps
    // its place to a fraction of a pixel.
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen would draw its line astride the edge and make the shape larger than the size the tests
    // reckon with.
    painter.setPen(Qt::NoPen);
    paint(painter);
    return picture;
}

// The centre in pixel indices: pixel (i, j) is painted over the square from
// (i, j) to (i + 1, j + 1).
QImage discPicture(const QPointF &centre, double radius, int ground, int disc)
{
    // The lambda may hold the arguments by reference because paintedPicture calls it before
    // returning and does not keep it.
    return paintedPicture(ground, [&](QPainter &painter) {
        painter.setBrush(QColor(disc, disc, disc));
        // The half pixel turns an index into painter coordinates: index (150, 130) is painted
        // round (150.5, 130.5), the middle of that pixel.
        painter.drawEllipse(centre + QPointF(0.5, 0.5), radius, radius);
    });
}

// Two bars, 161 px long and 13 px wide. Both numbers are odd, so the bars lie evenly about one
// pixel: for (150, 130) the upright one fills columns 144 to 156 and rows 50 to 210, which leaves
// room to the edges of a picture 240 px high.
QImage crossPicture(const QPoint &centre)
{
    return paintedPicture(210, [&](QPainter &painter) {
        painter.setBrush(QColor(30, 30, 30));
        painter.drawRect(QRect(centre.x() - 6, centre.y() - 80, 13, 161));
        painter.drawRect(QRect(centre.x() - 80, centre.y() - 6, 161, 13));
    });
}

// The rectangle is in painter coordinates, without the half pixel that discPicture adds, so a
// caller must allow for it when comparing with pixel indices.
QImage squarePicture(const QRectF &square)
{
    return paintedPicture(215, [&](QPainter &painter) {
        painter.setBrush(QColor(25, 25, 25));
        painter.drawRect(square);
    });
}

// Where a point of the picture lands on a preview that shows it fitted and
// centred.
QPointF onPreview(const CameraPreview *preview, const QPointF &point, double *scale)
{
    // The smaller ratio is the one at which the whole picture fits. A preview of 300 x 260 gives
    // 0.9375 and 1.083, so the picture is drawn 300 x 225 with bands of 17.5 px above and below,
    // and point (150, 130) lands at (140.625, 139.375). The scale is handed back so that callers
    // can turn a tolerance in picture pixels into preview pixels.
    const double s = std::min(double(preview->width()) / pictureSize.width(),
                              double(preview->height()) / pictureSize.height());
    *scale = s;
    return QPointF((preview->width() - pictureSize.width() * s) / 2 + point.x() * s,
                   (preview->height() - pictureSize.height() * s) / 2 + point.y() * s);
}

// Takes the corner of the square and not its centre. The scene owns the item from addItem on, so
// the pointer is good for as long as the scene lives, and the layer is assigned once the item is
// in the scene.
HV_PathItem *addSquare(HV_QGraphicsScene &scene, const QPointF &topLeft, double side, int layer)
{
    QPainterPath path;
    path.addRect(QRectF(topLeft, QSizeF(side, side)));
    auto *item = new HV_PathItem(path);
    scene.addItem(item);
    scene.assignItemToLayer(item, layer);
    return item;
}

} // namespace

// Drives the page as a user does, through its switches, fields and buttons, while the server hands
// out painted pictures. Results are read back from the status label and the two previews. The
// fixture is rebuilt for every data row, so a row may change mode, zone or polarity without
// undoing it.
class TestCameraDetect : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cameraOffAsksForThePreview_data();
    void cameraOffAsksForThePreview();
    void stalePictureAsksForThePreview();
    void singleMarkWithoutZoneAsksForIt();
    void markTextsAndOverlays_data();
    void markTextsAndOverlays();
    void zoneIsScaledToThePicture();
    void otherPolarityIsNamed_data();
    void otherPolarityIsNamed();
    void failedDetectForgetsTheLastMark();
    void uniformPictureHasNoMark_data();
    void uniformPictureHasNoMark();
    void printedMarker_data();
    void printedMarker();

private:
    void makeController(double mmPerPixel);
    void serve(const QImage &picture);
    void detect();
    QString status() const { return page->statusLabel()->text(); }

    // The controller is built on a plain pointer to the page, so it is declared after the page and
    // destroyed before it.
    std::unique_ptr<CameraTestServer> server;
    std::unique_ptr<CameraPage> page;
    std::unique_ptr<CameraController> controller;
};

void TestCameraDetect::init()
{
    // Set before the page is made, so that a row starts with dark marks and brightness 0 whatever
    // the rows before it chose.
    AppSettings::setCameraLightMarks(false);
    AppSettings::setCameraBrightness(0);
    server = std::make_unique<CameraTestServer>();
    QVERIFY(server->start());
    page = std::make_unique<CameraPage>();
    page->resize(400, 600);
    // Starts without a saved scale; a test that needs one calls makeController again with its own
    // value.
    makeController(0.0);
}

void TestCameraDetect::cleanup()
{
    // The page is null when init stopped at the server's start.
    if (page)
        page->closePositioningView();
    // The controller points at the page, so it goes first. The server goes last, when no page is
    // left to ask it for pictures.
    controller.reset();
    page.reset();
    server.reset();
    QFile::remove(scaleFilePath());
}

// Replaces the controller and keeps the page. The old controller is gone before the file changes
// and the new one is built after it, so no controller lives through a change of scale. The null
// pointers and the empty requester leave it without a machine, which Detect does not need here.
void TestCameraDetect::makeController(double mmPerPixel)
{
    controller.reset();
    writeScale(mmPerPixel);
    controller = std::make_unique<CameraController>(page.get(), nullptr, nullptr, nullptr,
                                                    CameraController::PositionRequester());
}

// Starts the camera on the picture and waits until it is shown.
void TestCameraDetect::serve(const QImage &picture)
{
    // The answer is set before the start button is pressed, so the first picture that makes the
    // page Live is already the one asked for.
    server->setAnswer(CameraTestServer::picture(picture));
    page->streamUrlEdit()->setText(server->url());
    QTest::mouseClick(page->startButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(page->streamState(), CameraPage::Live, 60000);
}

// The tests read status() straight after this call, so they rely on the answer being there when
// the click returns.
void TestCameraDetect::detect()
{
    QTest::mouseClick(page->detectMarkButton(), Qt::LeftButton);
}

void TestCameraDetect::cameraOffAsksForThePreview_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("window");
    // The mode numbers used in all the tests here: 0 is print and cut, 1 is Setup and 2 is the
    // single mark.
    QTest::newRow("single mark") << 2 << false;
    QTest::newRow("setup view") << 1 << true;
    QTest::newRow("print and cut, window hidden") << 0 << false;
}

void TestCameraDetect::cameraOffAsksForThePreview()
{
    QFETCH(int, mode);
    QFETCH(bool, window);
    page->setMode(mode);
    // With the zone on, the single mark has nothing but the missing picture left to complain
    // about.
    page->searchZoneSwitch()->setChecked(true);
    if (window)
        page->openPositioningView();
    // Emptied so that the text compared below must come from this Detect and cannot be left over
    // from opening the view.
    page->statusLabel()->clear();
    detect();
    QCOMPARE(status(), QStringLiteral("Start the camera preview before detection"));
    QVERIFY(!page->pagePreview()->isMarkerVisible());
}

void TestCameraDetect::stalePictureAsksForThePreview()
{
    // One picture, then the camera fails: 2 s later Detect no longer trusts
    // the picture still shown.
    server->queueAnswer(CameraTestServer::picture(discPicture(QPointF(160, 120), 50, 210, 30)));
    // The queued picture goes out once; the requests after it get this answer, so the picture
    // shown grows old.
    server->setAnswer(CameraTestServer::notFound());
    page->setMode(2);
    page->searchZoneSwitch()->setChecked(true);
    page->streamUrlEdit()->setText(server->url());
    QTest::mouseClick(page->startButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(page->streamState(), CameraPage::Live, 60000);
    detect();
    QVERIFY2(status().startsWith(QLatin1String("Circle detected")), qPrintable(status()));
    // The comma expression is evaluated again at each try, so Detect is pressed anew and the
    // newest text compared. The first tries may still find the circle.
    QTRY_COMPARE_WITH_TIMEOUT((detect(), status()), QStringLiteral("Start the camera preview before detection"),
                              60000);
    QVERIFY(!page->pagePreview()->isMarkerVisible());
}

void TestCameraDetect::singleMarkWithoutZoneAsksForIt()
{
    // The picture is fresh and holds a good disc, so the switched-off zone is the one thing that
    // can stop Detect.
    serve(discPicture(QPointF(160, 120), 50, 210, 30));
    page->setMode(2);
    page->searchZoneSwitch()->setChecked(false);
    detect();
    QCOMPARE(status(), QStringLiteral("Turn on the Search Zone before detection"));
    QVERIFY(!page->pagePreview()->isMarkerVisible());
}

void TestCameraDetect::markTextsAndOverlays_data()
{
    // Shape 0 is a disc with Circle chosen, 1 a cross with Cross chosen, and 2 a disc with Cross
    // chosen. A size of 0 means that the text gives no size to check.
    QTest::addColumn<int>("shape");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("zone");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<double>("size");
    // Named groups let the test read the numbers the same way from each text. The finished
    // patterns are tied to both ends of the status, so an additional word fails the row.
    const QString error = QStringLiteral("X (?<x>-?\\d+\\.\\d) px, Y (?<y>-?\\d+\\.\\d) px");
    const QString withScale =
        QStringLiteral("^Circle detected, (?<size>\\d+\\.\\d\\d) mm across\\. Centre error: %1$").arg(error);
    const QString withoutScale =
        QStringLiteral("^Circle detected\\. Centre error: %1 \\| Dia: (?<size>\\d+\\.\\d\\d) px$").arg(error);
    // 100 px across at 0.02 mm a pixel: 2.00 mm.
    QTest::newRow("circle, scale saved") << 0 << 0.02 << 2 << true << withScale << 2.0;
    QTest::newRow("circle, no scale") << 0 << 0.0 << 2 << true << withoutScale << 100.0;
    // Setup searches centred windows, with or without the zone.
    QTest::newRow("circle in setup, zone off") << 0 << 0.02 << 1 << false << withScale << 2.0;
    // With Cross chosen a circle still wins.
    QTest::newRow("cross chosen, circle shown") << 2 << 0.0 << 2 << true << withoutScale << 100.0;
    QTest::newRow("cross") << 1 << 0.02 << 2 << true
                           << QStringLiteral("^Cross centre detected\\. Centre error: %1$").arg(error) << 0.0;
}

void TestCameraDetect::markTextsAndOverlays()
{
    QFETCH(int, shape);
    QFETCH(double, scale);
    QFETCH(int, mode);
    QFETCH(bool, zone);
    QFETCH(QString, pattern);
    QFETCH(double, size);
    makeController(scale);
    // Off the picture centre, so that the centre error and the overlay's
    // place mean something.
    const QPointF centre(150, 130);
    // Shape 2 gets the disc as well; it differs from shape 0 in the choice made in the mark type
    // box below.
    serve(shape == 1 ? crossPicture(QPoint(150, 130)) : discPicture(centre, 50, 210, 30));
    page->setMode(mode);
    page->searchZoneSwitch()->setChecked(zone);
    // More than the preview measures either way, so the zone cuts nothing off the mark and does
    // not decide the result.
    page->zoneWidthEdit()->setText(QStringLiteral("2000"));
    page->zoneHeightEdit()->setText(QStringLiteral("2000"));
    page->markTypeCombo()->setCurrentIndex(shape == 0 ? 0 : 1);
    // Not the 4:3 of the picture, so the picture is shown with bands and a marker drawn without
    // their offset would land in the wrong place.
    page->pagePreview()->resize(300, 260);
    page->openPositioningView();

    detect();
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(status());
    QVERIFY2(match.hasMatch(), qPrintable(status()));
    // The centre error is the found centre less the picture's centre.
    const QPointF error = centre - QPointF((pictureSize.width() - 1) / 2.0, (pictureSize.height() - 1) / 2.0);
    // The expected error is 150 - 159.5 = -9.5 px across and 130 - 119.5 = 10.5 px down, so a
    // swapped sign or axis fails too.
    QVERIFY2(qAbs(match.captured(QStringLiteral("x")).toDouble() - error.x()) <= 0.5, qPrintable(status()));
    QVERIFY2(qAbs(match.captured(QStringLiteral("y")).toDouble() - error.y()) <= 0.5, qPrintable(status()));
    // The fitted diameter is within a pixel: 0.02 mm at this scale.
    if (size > 0)
        QVERIFY2(qAbs(match.captured(QStringLiteral("size")).toDouble() - size) <= size / 100 + 1e-9,
                 qPrintable(status()));

    for (const CameraPreview *preview : {page->pagePreview(), page->windowPreview()}) {
        double s = 0;
        const QPointF expected = onPreview(preview, centre, &s);
        QVERIFY(preview->isMarkerVisible());
        QCOMPARE(preview->isCrossMarker(), shape == 1);
        // One picture pixel of tolerance, turned into preview pixels. It leaves room for the half
        // pixel between a pixel's index and its middle.
        QVERIFY2(QLineF(preview->markerCentre(), expected).length() <= 1.0 * s + 0.01,
                 qPrintable(QStringLiteral("%1,%2").arg(preview->markerCentre().x()).arg(preview->markerCentre().y())));
        if (shape != 1)
            QVERIFY(qAbs(preview->markerRadius() - 50 * s) <= 1.0 * s);
    }
}

void TestCameraDetect::zoneIsScaledToThePicture()
{
    // The zone is typed in the page preview's pixels and covers the same
    // share of the picture: here 200 x 160 of the 320 x 240 picture, centred.
    // A disc 95 px right of the centre is cut by its edge; one 40 px right
    // lies inside.
    page->setMode(2);
    page->searchZoneSwitch()->setChecked(true);
    // The zone spans x from 60 to 260 in the picture. This disc reaches from 220 to 290 and is
    // cut; the later one, centred on 200, reaches from 165 to 235 and is whole.
    serve(discPicture(QPointF(160 + 95, 120), 35, 210, 30));
    const QSize preview = page->pagePreview()->size();
    const auto zoneSide = [](int windowSide, int previewSide, int pictureSide) {
        // Rounded up so that the typed zone is not smaller than the share meant: with a preview
        // 300 px wide, 200 of 320 gives 187.5 and 188 is typed.
        return QString::number(int(std::ceil(double(windowSide) * previewSide / pictureSide)));
    };
    page->zoneWidthEdit()->setText(zoneSide(200, preview.width(), pictureSize.width()));
    page->zoneHeightEdit()->setText(zoneSide(160, preview.height(), pictureSize.height()));
    detect();
    QCOMPARE(status(), QStringLiteral("No complete mark detected inside the search zone"));
    server->setAnswer(CameraTestServer::picture(discPicture(QPointF(160 + 40, 120), 35, 210, 30)));
    // The changed picture arrives with a later frame, so Detect is repeated until it is the one
    // searched.
    QTRY_VERIFY2_WITH_TIMEOUT((detect(), status().startsWith(QLatin1String("Circle detected"))), qPrintable(status()),
                              60000);
    // The zone was reckoned from this size. Had the preview been laid out anew in between, the
    // same numbers would cover another share of the picture.
    QCOMPARE(page->pagePreview()->size(), preview);
}

void TestCameraDetect::otherPolarityIsNamed_data()
{
    QTest::addColumn<bool>("lightMarks");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("hint");
    const QString turnOff =
        QStringLiteral("No light mark found, but a dark one is there: turn off Light marks on dark material");
    const QString turnOn = QStringLiteral(
        "No dark mark found, but a light one is there: turn on Light marks on dark material (top of the panel)");
    QTest::newRow("dark dot, light marks on, zone") << true << 2 << turnOff;
    QTest::newRow("dark dot, light marks on, setup") << true << 1 << turnOff;
    QTest::newRow("light dot, light marks off, zone") << false << 2 << turnOn;
}

void TestCameraDetect::otherPolarityIsNamed()
{
    QFETCH(bool, lightMarks);
    QFETCH(int, mode);
    QFETCH(QString, hint);
    page->lightMarksSwitch()->setChecked(lightMarks);
    // The disc has the polarity that is not looked for: dark on light with light marks on, light
    // on dark with them off.
    serve(lightMarks ? discPicture(QPointF(160, 120), 50, 210, 30) : discPicture(QPointF(160, 120), 50, 30, 210));
    page->setMode(mode);
    page->searchZoneSwitch()->setChecked(true);
    page->zoneWidthEdit()->setText(QStringLiteral("2000"));
    page->zoneHeightEdit()->setText(QStringLiteral("2000"));
    if (mode == 1)
        page->openPositioningView();
    detect();
    QCOMPARE(status(), hint);
    QVERIFY(!page->pagePreview()->isMarkerVisible());
}

void TestCameraDetect::failedDetectForgetsTheLastMark()
{
    page->setMode(2);
    page->searchZoneSwitch()->setChecked(true);
    page->zoneWidthEdit()->setText(QStringLiteral("2000"));
    page->zoneHeightEdit()->setText(QStringLiteral("2000"));
    serve(discPicture(QPointF(160, 120), 50, 210, 30));
    detect();
    QVERIFY2(status().startsWith(QLatin1String("Circle detected")), qPrintable(status()));
    QVERIFY(page->pagePreview()->isMarkerVisible());
    // An empty bed: the next Detect finds nothing and leaves no marker.
    server->setAnswer(CameraTestServer::picture(paintedPicture(200, [](QPainter &) {})));
    // Until the empty picture arrives, the tries still find the disc and show its marker. The
    // checks below therefore look at the previews after the first Detect that failed.
    QTRY_COMPARE_WITH_TIMEOUT((detect(), status()), QStringLiteral("No complete mark detected inside the search zone"),
                              60000);
    QVERIFY(!page->pagePreview()->isMarkerVisible());
    QVERIFY(!page->windowPreview()->isMarkerVisible());
}

void TestCameraDetect::uniformPictureHasNoMark_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("grey");
    QTest::addColumn<int>("markType");
    QTest::addColumn<bool>("lightMarks");

    // The lens cap on or an unlit bed, white stock, and one-pixel pictures;
    // each with Circle and Cross, for dark and for light marks.
    const struct
    {
        const char *name;
        QSize size;
        int grey;
    } pictures[] = {{"black", pictureSize, 12},
                   {"white", pictureSize, 245},
                   {"1 x 1 black", QSize(1, 1), 12},
                   {"1 x 1 white", QSize(1, 1), 245}};
    // Four pictures, two mark types and two polarities make 16 rows, each named after its
    // combination so that a failure tells which one it was.
    for (const auto &picture : pictures) {
        for (const int markType : {0, 1}) {
            for (const bool lightMarks : {false, true}) {
                const QByteArray name = QByteArray(picture.name) + (markType == 0 ? ", circle" : ", cross")
                                        + (lightMarks ? ", light marks" : ", dark marks");
                QTest::newRow(name.constData()) << picture.size << picture.grey << markType << lightMarks;
            }
        }
    }
}

void TestCameraDetect::uniformPictureHasNoMark()
{
    QFETCH(QSize, size);
    QFETCH(int, grey);
    QFETCH(int, markType);
    QFETCH(bool, lightMarks);
    // Painted here and not by paintedPicture, which makes pictures of the one fixed size.
    QImage picture(size, QImage::Format_Grayscale8);
    picture.fill(QColor(grey, grey, grey));
    page->lightMarksSwitch()->setChecked(lightMarks);
    page->setMode(2);
    page->searchZoneSwitch()->setChecked(true);
    page->zoneWidthEdit()->setText(QStringLiteral("2000"));
    page->zoneHeightEdit()->setText(QStringLiteral("2000"));
    page->markTypeCombo()->setCurrentIndex(markType);
    serve(picture);
    detect();
    QCOMPARE(status(), QStringLiteral("No complete mark detected inside the search zone"));
    QVERIFY(!page->pagePreview()->isMarkerVisible());
}

void TestCameraDetect::printedMarker_data()
{
    QTest::addColumn<bool>("marks");
    QTest::addColumn<double>("scale");
    // Where mark A is printed: 0 is near the picture's centre, inside the box, and 1 is far to the
    // right of it.
    QTest::addColumn<int>("printed");
    QTest::addColumn<QString>("pattern");
    // At 0.1 mm a pixel the 5 mm square mark A is 50 px wide and is looked
    // for in a 120 px box in the picture's centre.
    QTest::newRow("matched") << true << 0.1 << 0
                             << QStringLiteral("^Canvas marker matched\\. off centre X (-?\\d+\\.\\d), Y (-?\\d+\\.\\d) px$");
    QTest::newRow("outside the box") << true << 0.1 << 1
                                     << QStringLiteral("^Centre the whole printed marker A in the green box and try again\\.$");
    QTest::newRow("no scale") << true << 0.0 << 0 << QStringLiteral("^Save the px/mm scale in Setup first$");
    QTest::newRow("no marks") << false << 0.1 << 0
                              << QStringLiteral("^Put the marks alone on a layer with Output off first$");
}

void TestCameraDetect::printedMarker()
{
    QFETCH(bool, marks);
    QFETCH(double, scale);
    QFETCH(int, printed);
    QFETCH(QString, pattern);
    makeController(scale);
    HV_QGraphicsScene scene;
    if (marks) {
        addSquare(scene, QPointF(10, 10), 5, 3);
        addSquare(scene, QPointF(200, 10), 5, 3);
        addSquare(scene, QPointF(10, 150), 5, 3);
        // Changed on a copy and handed back through setCutLayer, so the scene learns of it. With
        // Output off, and nothing but the squares on the layer, they count as registration marks.
        CutLayer layer = *scene.cutLayer(3);
        layer.output = false;
        scene.setCutLayer(3, layer);
    }
    controller->setScene(&scene);
    // Mark A's centre printed 6 px right and 4 px below the picture centre,
    // or 100 px off it.
    const QPointF printedCentre = printed == 0 ? QPointF(165.5, 123.5) : QPointF(265.5, 123.5);
    // 25 px to each side of the centre is 5 mm at 0.1 mm a pixel. The far square spans x from
    // 240.5 to 290.5, wholly in the picture but clear of the 120 px box about its middle.
    serve(squarePicture(QRectF(printedCentre - QPointF(25, 25), QSizeF(50, 50))));
    page->setMode(0);
    page->openPositioningView();
    detect();
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(status());
    QVERIFY2(match.hasMatch(), qPrintable(status()));
    if (printed == 0 && marks && scale > 0) {
        // The groups hold the offset from the picture centre: 165.5 - 159.5 = 6 across and 123.5 -
        // 119.5 = 4 down. One pixel of tolerance also covers the half pixel between painter
        // coordinates and indices.
        QVERIFY2(qAbs(match.captured(1).toDouble() - 6.0) <= 1.0, qPrintable(status()));
        QVERIFY2(qAbs(match.captured(2).toDouble() - 4.0) <= 1.0, qPrintable(status()));
        QVERIFY(page->windowPreview()->isMarkerVisible());
        QVERIFY(page->windowPreview()->isCrossMarker());
    } else {
        QVERIFY(!page->windowPreview()->isMarkerVisible());
    }
    // The scene is a local that ends with this function, while the controller lives until cleanup,
    // so the controller must let go of it here.
    controller->setScene(nullptr);
}

INKVANE_TEST_MAIN(TestCameraDetect)
#include "tst_cameradetect.moc"
