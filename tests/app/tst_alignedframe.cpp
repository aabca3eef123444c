// Frame in the main window for a document with registration marks, over the
// serial link to the test firmware: marks captured so that they disagree
// stop Frame and Run with the camera's own reason; once the fit is used
// anyway the aligned frame is offered from marker A, and after Move Laser to
// A it goes out at once, where the fit puts the design, until marker A is
// captured somewhere else.

#include "app/MainCentralWidget.h"
#include "app/MainWindow.h"
#include "app/MessageBoxes.h"
#include "camera/CameraController.h"
#include "camera/CameraPage.h"
#include "document/CutLayer.h"
#include "job/RegistrationAlignment.h"
#include "machine/MachineController.h"
#include "machine/MachineProfileFiles.h"
#include "machine/panels/CenteredActionButton.h"
#include "machine/panels/MachineControlBar.h"
#include "machine/panels/MachinePage.h"
#include "view/panels/RightPanel.h"

#include "common/TestFirmware.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"
#include "document/SceneTestItems.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace {

QString dataFile(const QString &name)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(name);
}

const QStringList kCalibrationFiles{QStringLiteral("camera_scale_calibration.txt"),
                                    QStringLiteral("camera_offset.txt")};

// Marks at the corners of a 200 x 100 mm sheet, A to D as the canvas letters
// them, and the shape to cut between them.
const QList<QPointF> kMarks{{20, 20}, {220, 20}, {220, 120}, {20, 120}};
const QRectF kCut(60, 40, 40, 30);
constexpr int kMarkLayer = 2;

// The printed sheet lies turned by 8 degrees and shifted on the bed.
QTransform sheetOnBed()
{
    return QTransform().rotate(8.0) * QTransform::fromTranslate(37.5, 22.25);
}

QString fixed2(double value)
{
    return QString::number(value, 'f', 2);
}

} // namespace

class TestAlignedFrame : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void disagreeingMarksStopFrameUntilUsedAnyway();

private:
    MainCentralWidget *hub() const { return window->mainCentralWidget(); }
    CameraPage *camera() const { return hub()->rightPanel->cameraPage(); }
    // Frame, Run and Send, in the bar's order.
    CenteredActionButton *card(int index) const
    {
        const QList<CenteredActionButton *> cards =
            hub()->rightPanel->machinePage()->controlBar()->findChildren<CenteredActionButton *>();
        return cards.value(index);
    }

    // The one box since the last clear asks whether the head is on marker A there.
    void verifyAskedToStartAt(const QPointF &markerA) const;

    std::unique_ptr<MainWindow> window;
    QList<MessageBoxes::Request> boxes;
};

void TestAlignedFrame::verifyAskedToStartAt(const QPointF &markerA) const
{
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().title, QStringLiteral("Aligned to Registration Marks"));
    QCOMPARE(boxes.first().text, QStringLiteral("This job is aligned to the printed registration marks and starts "
                                                "from marker A, at X %1, Y %2 mm.")
                                     .arg(fixed2(markerA.x()), fixed2(markerA.y())));
}

void TestAlignedFrame::init()
{
    QSettings().clear();
    QFile::remove(configPropertiesPath());
    // The camera is set up: a scale and an offset from the laser.
    QVERIFY(TestSupport::writeFile(dataFile(kCalibrationFiles.at(0)), "mm_per_pixel_x=0.05\nmm_per_pixel_y=0.05\n"));
    QVERIFY(TestSupport::writeFile(dataFile(kCalibrationFiles.at(1)), "30.00,-12.50"));
    boxes.clear();
    // Every box is answered by its escape button: Cancel where there is one.
    MessageBoxes::setResponder([this](const MessageBoxes::Request &request) {
        boxes.append(request);
        if (request.escapeNamedButton >= 0)
            return MessageBoxes::Answer::named(request.escapeNamedButton);
        return MessageBoxes::Answer(QMessageBox::Ok);
    });
}

void TestAlignedFrame::cleanup()
{
    window.reset();
    MessageBoxes::setResponder({});
    QFile::remove(configPropertiesPath());
    for (const QString &name : kCalibrationFiles)
        QFile::remove(dataFile(name));
}

void TestAlignedFrame::disagreeingMarksStopFrameUntilUsedAnyway()
{
    TestFirmware firmware;
    QVERIFY2(firmware.start(), qPrintable(firmware.errorString()));
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    hub()->machineController->serialPortConnect(firmware.portName());
    QTRY_VERIFY_WITH_TIMEOUT(hub()->machineController->isConnected(), 15000);
    CenteredActionButton *frame = card(0);
    CenteredActionButton *run = card(1);
    QVERIFY(frame && run);
    QTRY_VERIFY_WITH_TIMEOUT(frame->isEnabled() && run->isEnabled(), 15000);

    HV_QGraphicsScene *scene = hub()->scene();
    QVERIFY(scene);
    QList<QGraphicsItem *> items{makeRectItem(kCut, 0)};
    for (const QPointF &centre : kMarks)
        items << makeRectItem(QRectF(centre - QPointF(2.5, 2.5), QSizeF(5, 5)), kMarkLayer);
    addToScene(*scene, items);
    CutLayer markLayer = *scene->cutLayer(kMarkLayer);
    markLayer.output = false;
    scene->setCutLayer(kMarkLayer, markLayer);

    CameraController *controller = hub()->cameraController;
    QVERIFY(controller);
    for (int i = 0; i < 4; ++i) {
        const QString letter(QChar('A' + i));
        QVERIFY(controller->designMark(letter)->valid);
        QCOMPARE(controller->designMark(letter)->centre, kMarks.at(i));
        // B is read 2 mm beside its printed mark.
        const QPointF off = letter == QLatin1String("B") ? QPointF(1.2, -1.6) : QPointF();
        QVERIFY(controller->setMarkCapture(letter, sheetOnBed().map(kMarks.at(i)) + off));
    }
    camera()->fitModeCombo()->setCurrentIndex(2); // Resize evenly: four marks then name the one that is off
    const QString reason = controller->registrationAlignment().error;
    QCOMPARE(reason, QStringLiteral("Mark B doesn't match the others: it is 2.00 mm from where they put it.\n\nIn the "
                                    "Camera window press Find B Again, or Use This Fit Anyway."));

    const int sentBefore = firmware.receivedUpToNow();
    QTest::mouseClick(frame, Qt::LeftButton);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().title, QStringLiteral("Registration Alignment"));
    QCOMPARE(boxes.first().text, reason);
    QTest::mouseClick(run, Qt::LeftButton);
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.last().title, QStringLiteral("Registration Alignment"));
    QCOMPARE(boxes.last().text, reason);
    QCOMPARE(firmware.receivedUpToNow(), sentBefore);

    QVERIFY(!camera()->useFitAnywayButton()->isHidden());
    QTest::mouseClick(camera()->useFitAnywayButton(), Qt::LeftButton);
    const RegistrationAlignment alignment = controller->registrationAlignment();
    QVERIFY(alignment.valid);
    QVERIFY2(alignment.error.isEmpty(), qPrintable(alignment.error));
    const QPointF markerA = sheetOnBed().map(kMarks.at(0));
    QCOMPARE(alignment.markerA, markerA);

    // The head was never sent to A: Frame asks first, and Cancel sends nothing.
    boxes.clear();
    QTest::mouseClick(frame, Qt::LeftButton);
    verifyAskedToStartAt(markerA);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(firmware.receivedUpToNow(), sentBefore);

    // Move Laser to A, the panel's next step, puts the head on A.
    QCOMPARE(camera()->nextStepButton()->text(), QStringLiteral("Move Laser to A"));
    QTest::mouseClick(camera()->nextStepButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(controller->registrationAlignment().headOnMarkerA, 15000);
    QCOMPARE(camera()->nextStepText()->text(),
             QStringLiteral("Ready. In the main window press Frame to check, then Run. Next sheet: New Sheet."));
    QCOMPARE(camera()->nextStepButton()->text(), QStringLiteral("New Sheet"));
    QVERIFY(camera()->newSheetButton()->isHidden());

    // Now Frame goes out without a box: the cut shape's outline where the
    // fit puts it, measured from marker A where the head stands.
    boxes.clear();
    const int sentAtA = firmware.receivedUpToNow();
    QTest::mouseClick(frame, Qt::LeftButton);
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.isEmpty() ? QString() : boxes.first().title));
    const QRectF onBed = alignment.documentToMachine.map(QPolygonF(kCut)).boundingRect();
    const QByteArray start = QStringLiteral("B%1y%2w%3h%4s")
                                 .arg(fixed2(onBed.x()), fixed2(onBed.y()), fixed2(onBed.width()),
                                      fixed2(onBed.height()))
                                 .toLatin1();
    QVERIFY2(firmware.waitForText(start, sentAtA, 15000),
             qPrintable(QString::fromLatin1(firmware.received().mid(sentAtA)) + " lacks " + start));

    // A captured again half a millimetre away: the head stands beside the new
    // marker A, so Frame asks again.
    const QPointF movedA = markerA + QPointF(0.5, 0.0);
    controller->setMarkCapture(QStringLiteral("A"), movedA);
    controller->refreshMarks();
    QVERIFY(!camera()->useFitAnywayButton()->isHidden());
    QTest::mouseClick(camera()->useFitAnywayButton(), Qt::LeftButton);
    const RegistrationAlignment moved = controller->registrationAlignment();
    QVERIFY(moved.valid);
    QVERIFY(!moved.headOnMarkerA);
    QCOMPARE(camera()->nextStepButton()->text(), QStringLiteral("Move Laser to A"));
    boxes.clear();
    QTest::mouseClick(frame, Qt::LeftButton);
    verifyAskedToStartAt(movedA);
    if (QTest::currentTestFailed())
        return;
}

INKVANE_TEST_MAIN(TestAlignedFrame)
#include "tst_alignedframe.moc"
