// The camera calibration end to end: the dot job on its own calibration
// document, the engraving position and the measuring position read from the
// serial test firmware through "@", the engraved dot served by a camera
// server on 127.0.0.1, and the scale and offset written to the test's
// application data folder.

#include "common/CameraTestServer.h"
#include "common/SerialLinkRig.h"
#include "common/TestMain.h"

#include "camera/CameraController.h"
#include "camera/CameraPage.h"
#include "document/CutLayer.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_QGraphicsScene.h"
#include "machine/MachineController.h"
#include "machine/NetworkController.h"
#include "machine/panels/MachinePage.h"
#include "machine/panels/MachinePanelController.h"
#include "machine/panels/MovePage.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUndoStack>

#include <memory>

namespace {

// Gives the place where the controller's saves are looked for, and where the folders that block
// them are put.
QString dataPath(const QString &name)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(name);
}

// The "files not writable" row leaves folders under these names, which QFile::remove does not
// delete, so each is also removed as a folder. Otherwise they would block the saves of a later
// row.
void removeCameraFiles()
{
    for (const QString &name : {QStringLiteral("camera_offset.txt"), QStringLiteral("camera_scale_calibration.txt")}) {
        QFile::remove(dataPath(name));
        QDir(dataPath(name)).removeRecursively();
    }
}

// The engraved dot, 100 px across, in the middle of the picture.
QImage dotPicture()
{
    // With the 6 mm entered in the test, a dot of 100 px gives 6 / 100 = 0.06 mm per pixel, the
    // scale expected at the end.
    QImage picture(320, 240, QImage::Format_Grayscale8);
    picture.fill(QColor(205, 205, 205));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen would draw an outline around the ellipse and make the dot wider than the 100 px the
    // scale is reckoned from.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(35, 35, 35));
    // The centre is half of 320 by 240, so the dot adds no shift of its own to the offset. The
    // radii of 50 give the 100 px.
    painter.drawEllipse(QPointF(160, 120), 50, 50);
    return picture;
}

} // namespace

// Runs one long scenario twice, with and without writable files. The position requests travel over
// the rig's link to the test firmware, the picture comes from the local server, and the page's
// status label tells the test when each step is done. Those answers arrive through the event loop,
// so the test waits for the text rather than checking it at once.
class TestCameraCalibrationFlow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void dotJobRecordAndMeasure_data();
    void dotJobRecordAndMeasure();

private:
    std::unique_ptr<SerialLinkRig> rig;
    std::unique_ptr<CameraTestServer> server;
    std::unique_ptr<MachinePage> machinePage;
    std::unique_ptr<MovePage> movePage;
    std::unique_ptr<MachinePanelController> panel;
    std::unique_ptr<CameraPage> page;
    std::unique_ptr<CameraController> controller;
    // Stays null until the scene provider set in init is called, so the test can tell from it that
    // the button really asked for a document. The test owns the scene; the controller is handed a
    // plain pointer.
    std::unique_ptr<HV_QGraphicsScene> calibration;
};

// Builds from the bottom up: the link has to be started and connected first, then come the pages
// and the panel controller that the camera controller is given pointers to. The files are cleared
// before that, since the controller reads them as it is made.
void TestCameraCalibrationFlow::init()
{
    removeCameraFiles();
    rig = std::make_unique<SerialLinkRig>();
    QVERIFY2(rig->start(), qPrintable(rig->errorString()));
    QVERIFY2(rig->connectLink(), qPrintable(rig->errorString()));
    server = std::make_unique<CameraTestServer>();
    QVERIFY(server->start());
    machinePage = std::make_unique<MachinePage>();
    movePage = std::make_unique<MovePage>();
    panel = std::make_unique<MachinePanelController>(machinePage.get(), movePage.get(), rig->controller());
    page = std::make_unique<CameraPage>();
    MachineController *machine = rig->controller();
    // The requester returns a reason when it cannot ask and an empty text once the request is on
    // its way; the position itself comes later as the link's own signal. It holds a plain pointer
    // to the rig's machine controller, so the rig has to outlive it.
    controller = std::make_unique<CameraController>(page.get(), panel.get(), machine, nullptr, [machine]() -> QString {
        if (!machine->isConnected())
            return QStringLiteral("Connect a machine to read the head position.");
        machine->requestPosition();
        return QString();
    });
    // As the main window does: a new calibration document, made current.
    controller->setCalibrationSceneProvider([this]() -> HV_QGraphicsScene * {
        calibration = std::make_unique<HV_QGraphicsScene>();
        calibration->setCalibration(true);
        // The scene is made current before it is returned, so the controller already works on it
        // when it goes on with the dot.
        controller->setScene(calibration.get());
        return calibration.get();
    });
}

// Takes things down against the order in which they depend on each other: the controller before
// the page, scene, panel and machine it was given, the panel before its two pages, and the rig
// last.
void TestCameraCalibrationFlow::cleanup()
{
    // The page is missing if init stopped early. The view is closed while the controller is still
    // there.
    if (page)
        page->closePositioningView();
    controller.reset();
    page.reset();
    calibration.reset();
    panel.reset();
    movePage.reset();
    machinePage.reset();
    server.reset();
    rig.reset();
    removeCameraFiles();
}

// Both rows follow the same steps and must end with the same values in use; they part only at the
// save and its message.
void TestCameraCalibrationFlow::dotJobRecordAndMeasure_data()
{
    QTest::addColumn<bool>("writable");
    QTest::newRow("files saved") << true;
    // Folders where the files should be: neither can be replaced.
    QTest::newRow("files not writable") << false;
}

// The order of the steps is part of what is checked: create the dot, report its run, record the
// engraving position, bring the stream up, measure. Recording before the run is tried too and has
// to be refused.
void TestCameraCalibrationFlow::dotJobRecordAndMeasure()
{
    QFETCH(bool, writable);
    // Set up before the first click, so its count covers each notice from the start: one for the
    // ready text and a second once the run is reported.
    QSignalSpy notices(controller.get(), &CameraController::statusMessage);
    page->markDiameterEdit()->setText(QStringLiteral("6"));
    QTest::mouseClick(page->createCalibrationJobButton(), Qt::LeftButton);
    const QString ready = QStringLiteral("Camera Calibration tab ready. Check the dot\u2019s engraving settings, then "
                                         "press Run. Return to Camera Setup when the dot is engraved.");
    QCOMPARE(page->statusLabel()->text(), ready);
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().first().toString(), ready);
    QVERIFY(calibration);
    QList<QGraphicsItem *> items;
    // The scene may list other kinds of items, so only drawing items are counted, and exactly one
    // is expected.
    for (QGraphicsItem *item : calibration->plotObjects(Qt::AscendingOrder)) {
        if (dynamic_cast<HV_DrawingItem *>(item))
            items.append(item);
    }
    QCOMPARE(items.size(), 1);
    auto *dot = dynamic_cast<HV_DrawingItem *>(items.first());
    QVERIFY(dot);
    QCOMPARE(dot->shapeKind(), 4);
    QCOMPARE(dot->data(367).toBool(), true);
    // The layer has to exist, be in fill mode, and have both output and display switched on.
    const CutLayer *layer = calibration->cutLayer(29);
    QVERIFY(layer);
    QCOMPARE(layer->mode, int(CutLayerFill));
    QVERIFY(layer->output);
    QVERIFY(layer->show);
    QCOMPARE(calibration->undoStack()->undoText(), QStringLiteral("Camera Calibration Dot"));

    // Before the run the button is hidden; the step itself refuses too and
    // asks nothing of the machine.
    QVERIFY(page->recordEngravingButton()->isHidden());
    QVERIFY(!page->measureButton()->isEnabled());
    // Called directly because the hidden button could not be used for it. The firmware's count of
    // "@" then shows that the refusal came before anything was sent.
    controller->readCalibrationStart();
    QCOMPARE(page->statusLabel()->text(),
             QStringLiteral("Run the dot on the Camera Calibration tab, then record the engraving position."));
    QCOMPARE(int(rig->firmware().arrivalTimes('@').size()), 0);

    // Stands for the report that the calibration document's run was sent off. It is what brings
    // the record button out.
    controller->onCalibrationRunDispatched(calibration.get());
    QCOMPARE(notices.size(), 2);
    QVERIFY(!page->recordEngravingButton()->isHidden());
    QVERIFY(rig->firmware().order(QStringLiteral("position 100 50")));
    // The firmware was given 100, 50 beforehand, so its reply to this request carries the
    // engraving position.
    QTest::mouseClick(page->recordEngravingButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(page->statusLabel()->text(),
                              QStringLiteral("Engraving position recorded. Jog until the whole dot is in view, then "
                                             "Measure Scale & Offset."),
                              60000);
    QCOMPARE(page->engravingPositionValue()->text(), QStringLiteral("X: 100.00  Y: 50.00"));

    // The camera window opens on Setup while the dot is pending.
    server->setAnswer(CameraTestServer::picture(dotPicture()));
    page->streamUrlEdit()->setText(server->url());
    // Put on 0 first, so that the 1 found after opening must come from the window being opened.
    page->setMode(0);
    QTest::mouseClick(page->openWindowButton(), Qt::LeftButton);
    QCOMPARE(page->mode(), 1);
    // Measuring needs a picture, so the test waits until the stream is live.
    QTRY_COMPARE_WITH_TIMEOUT(page->streamState(), CameraPage::Live, 60000);

    // The dot lies in the picture centre, so the head's 0.3, -0.2 mm stand
    // for the crosshair's error: offset = H + E - (engraving + P) with P the
    // dot's centre (3, 3).
    QVERIFY(rig->firmware().order(QStringLiteral("position 120.3 79.8")));
    QTest::mouseClick(page->measureButton(), Qt::LeftButton);
    // The folders are put in place only after the controller's start, to block the coming saves.
    // Both warnings are announced beforehand, as each file is written, and reported, on its own.
    if (!writable) {
        QVERIFY(QDir().mkpath(dataPath(QStringLiteral("camera_offset.txt"))));
        QVERIFY(QDir().mkpath(dataPath(QStringLiteral("camera_scale_calibration.txt"))));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[Camera\\] Could not save the camera scale: "));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[Camera\\] Could not save the camera offset: "));
    }
    QTest::mouseClick(page->measureButton(), Qt::LeftButton);
    // With no crosshair error left over, the offset is 120.3 - (100 + 3) = 17.30 and 79.8 - (50 +
    // 3) = 26.80. Only the beginning of the message is compared; what follows "(the crosshair" is
    // left open.
    const QString result = writable ? QStringLiteral("Scale and offset saved. Offset X 17.30 mm, Y 26.80 mm (the crosshair")
                                    : QStringLiteral("Scale and offset measured, but they could not be saved: Offset X "
                                                     "17.30 mm, Y 26.80 mm. They are used until Inkvane closes. (the "
                                                     "crosshair");
    QTRY_VERIFY2_WITH_TIMEOUT(page->statusLabel()->text().startsWith(result), qPrintable(page->statusLabel()->text()),
                              60000);
    if (writable) {
        QFile offset(dataPath(QStringLiteral("camera_offset.txt")));
        QVERIFY(offset.open(QIODevice::ReadOnly));
        QCOMPARE(offset.readAll(), QByteArray("17.30,26.80"));
        QFile scale(dataPath(QStringLiteral("camera_scale_calibration.txt")));
        // Text mode turns the platform's line ends into "\n", so the split below works the same
        // everywhere.
        QVERIFY(scale.open(QIODevice::ReadOnly | QIODevice::Text));
        const QList<QByteArray> lines = scale.readAll().split('\n');
        // Ten keys make ten lines, and the line end after the last one adds an empty eleventh
        // piece.
        QCOMPARE(lines.size(), 11);
        QVERIFY(lines.at(0).startsWith("mm_per_pixel_x="));
        // "mm_per_pixel_x=" is 15 characters long, so the number starts there. The tolerance of
        // 0.001 accepts a measured width between about 98.4 and 101.7 px.
        QVERIFY(qAbs(lines.at(0).mid(15).toDouble() - 0.06) <= 0.001);
        QCOMPARE(lines.at(6), QByteArray("calibration_diameter_mm=6.000"));
        QCOMPARE(lines.at(4), QByteArray("image_width=320"));
        // All ten keys in their order, each number with its own decimals: the
        // scale with 8, the reference pixel and the diameter with 3.
        const QRegularExpression scaleLine(QStringLiteral("^mm_per_pixel_([xy])=(0\\.\\d{8})$"));
        const QRegularExpressionMatch xScale = scaleLine.match(QString::fromUtf8(lines.at(0)));
        const QRegularExpressionMatch yScale = scaleLine.match(QString::fromUtf8(lines.at(1)));
        QVERIFY2(xScale.hasMatch() && xScale.captured(1) == QLatin1String("x"), lines.at(0).constData());
        QVERIFY2(yScale.hasMatch() && yScale.captured(1) == QLatin1String("y"), lines.at(1).constData());
        // The two directions must carry the same scale down to the last written digit.
        QCOMPARE(yScale.captured(2), xScale.captured(2));
        const QList<QByteArray> rest{"reference_pixel_x=160.000", "reference_pixel_y=120.000",
                                     "image_width=320",           "image_height=240",
                                     "calibration_diameter_mm=6.000", "swap_axes=0",
                                     "invert_x=0",                "invert_y=0",
                                     ""};
        // Everything from the third line on is compared as a whole, so an extra, missing or
        // misplaced key fails too. The reference pixel is the picture's middle, 320 / 2 and 240 /
        // 2.
        QCOMPARE(lines.mid(2), rest);
    }
    // Either way the measured values are in use.
    QVERIFY2(page->scaleStateLabel()->text().startsWith(QStringLiteral("✓  Scale: 0.06")),
             qPrintable(page->scaleStateLabel()->text()));
    // These come from the controller's state, not from the files, and are therefore expected in
    // the row without writable files as well.
    QCOMPARE(page->offsetStateLabel()->text(), QStringLiteral("✓  Offset: X 17.30, Y 26.80 mm"));
    QCOMPARE(page->offsetXEdit()->text(), QStringLiteral("17.30"));
    QCOMPARE(page->offsetYEdit()->text(), QStringLiteral("26.80"));
}

INKVANE_TEST_MAIN(TestCameraCalibrationFlow)
#include "tst_cameracalibrationflow.moc"
