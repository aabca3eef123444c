// The camera controller's calibration: the two calibration files, read from
// the user's application data folder or, until the user saves one, from a
// file shipped beside the program, and always written to that folder; the
// orientation chosen on the page and the typed offset.

#include "camera/CameraController.h"

#include "camera/CameraPage.h"
#include "document/CutLayer.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsView>
#include <QLabel>
#include <QPainterPath>
#include <QLineEdit>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

// The item datum that marks the calibration dot.
constexpr int calibrationDotKey = 367;

// The flags are meant in the order orientPicture() applies them: transpose first, then mirror.
// Within each pair of the table below only invertX differs, because a mirror tick adds one more
// flip in X after the rotation. The four pairs hold each of the eight flag combinations exactly
// once, and syncOrientationControls() relies on that to find its way back from flags to controls.
struct OrientationEntry
{
    bool swapAxes;
    bool invertX;
    bool invertY;
};

// Per entry of the orientation combo: not mirrored, then mirrored.
constexpr std::array<std::array<OrientationEntry, 2>, 4> orientationTable{{
    {{{false, false, false}, {false, true, false}}},
    {{{true, true, false}, {true, false, false}}},
    {{{false, true, true}, {false, false, true}}},
    {{{true, false, true}, {true, true, true}}},
}};

} // namespace

// A test points the folder elsewhere only in standard-paths test mode, which
// the program itself never turns on, so that the shared build folder stays
// untouched.
QString CameraController::programFolder()
{
    if (QStandardPaths::isTestModeEnabled() && qEnvironmentVariableIsSet("INKVANE_TEST_PROGRAM_FOLDER"))
        return qEnvironmentVariable("INKVANE_TEST_PROGRAM_FOLDER");
    return QCoreApplication::applicationDirPath();
}

// The choice is made per file name, so a user may have an own offset file while the scale still
// comes from the shipped one. Callers that save must pass true, or they could get the path beside
// the program.
QString CameraController::cameraFilePath(const QString &fileName, bool forWriting)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString own = QDir(folder).filePath(fileName);
    if (forWriting) {
        // QSaveFile does not create missing folders, so this has to come before the write. The
        // result is not looked at here: a folder that could not be made shows up as a failed open
        // in saveCameraFile().
        QDir().mkpath(folder);
        return own;
    }
    if (QFileInfo::exists(own))
        return own;
    return QDir(programFolder()).filePath(fileName);
}

// Anything but "1" or "true" in whatever case, an empty value included, reads as off.
bool CameraController::parseFlag(const QString &value)
{
    return value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Expects "x,y" in millimetres on the first line, such as "27.90,-7.70". With a missing file,
// another number of parts or a part that is no number, the method returns before it has changed
// anything, so the offset is never half replaced.
void CameraController::readOffsetFile()
{
    QFile file(cameraFilePath(QStringLiteral("camera_offset.txt"), false));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    const QStringList parts = line.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return;
    bool xOk = false;
    bool yOk = false;
    const double x = parts.at(0).trimmed().toDouble(&xOk);
    const double y = parts.at(1).trimmed().toDouble(&yOk);
    if (!xOk || !yOk)
        return;
    cameraOffset = QPointF(x, y);
    if (page) {
        page->offsetXEdit()->setText(QString::number(x, 'f', 2));
        page->offsetYEdit()->setText(QString::number(y, 'f', 2));
    }
    showOffset(x, y);
}

// Reads one key=value pair per line, in any order. Keys that are absent or unknown change nothing,
// so a file holding only the three orientation flags, as saveOrientation() can write, is valid and
// leaves the scale as it was.
void CameraController::readScaleFile()
{
    QFile file(cameraFilePath(QStringLiteral("camera_scale_calibration.txt"), false));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    CameraScaleCalibration &c = scaleCalibration;
    while (!in.atEnd()) {
        // Empty parts are kept so that "key=" still counts as a pair: a number then fails to
        // convert and keeps its old value, while a flag becomes false. A line with two equals
        // signs gives three parts and is skipped.
        const QStringList parts = in.readLine().trimmed().split(QLatin1Char('='), Qt::KeepEmptyParts);
        if (parts.size() != 2)
            continue;
        const QString key = parts.at(0).trimmed();
        const QString value = parts.at(1).trimmed();
        const auto takeDouble = [&value](double *target) {
            bool ok = false;
            const double number = value.toDouble(&ok);
            if (ok)
                *target = number;
        };
        const auto takeInt = [&value](int *target) {
            bool ok = false;
            const int number = value.toInt(&ok);
            if (ok)
                *target = number;
        };
        if (key == QLatin1String("mm_per_pixel_x"))
            takeDouble(&c.mmPerPixelX);
        else if (key == QLatin1String("mm_per_pixel_y"))
            takeDouble(&c.mmPerPixelY);
        else if (key == QLatin1String("reference_pixel_x"))
            takeDouble(&c.referencePixelX);
        else if (key == QLatin1String("reference_pixel_y"))
            takeDouble(&c.referencePixelY);
        else if (key == QLatin1String("image_width"))
            takeInt(&c.imageWidth);
        else if (key == QLatin1String("image_height"))
            takeInt(&c.imageHeight);
        else if (key == QLatin1String("calibration_diameter_mm"))
            takeDouble(&c.calibrationDiameterMm);
        else if (key == QLatin1String("swap_axes"))
            c.swapAxes = parseFlag(value);
        else if (key == QLatin1String("invert_x"))
            c.invertX = parseFlag(value);
        else if (key == QLatin1String("invert_y"))
            c.invertY = parseFlag(value);
    }
    // The working scale follows the X value alone and is left untouched by zero or less, which
    // stands for "not measured".
    if (c.mmPerPixelX > 0.0)
        mmPerPixel = c.mmPerPixelX;
    if (page && c.calibrationDiameterMm > 0.0)
        page->markDiameterEdit()->setText(QString::number(c.calibrationDiameterMm, 'f', 2));
    // Runs after the whole file is read, since a combo entry is identified by all three flags
    // together.
    syncOrientationControls();
}

// The reverse of applyOrientation(): searches the table for the entry equal to the stored flags
// and shows its row and column on the page. As the table covers all eight combinations, one entry
// always matches.
void CameraController::syncOrientationControls()
{
    if (!page)
        return;
    for (int index = 0; index < int(orientationTable.size()); ++index) {
        for (int mirrored = 0; mirrored < 2; ++mirrored) {
            const OrientationEntry &entry = orientationTable[size_t(index)][size_t(mirrored)];
            if (entry.swapAxes != scaleCalibration.swapAxes || entry.invertX != scaleCalibration.invertX
                || entry.invertY != scaleCalibration.invertY)
                continue;
            // Both controls are silenced because they are set one after the other. A slot running
            // in between would see the new rotation with the old mirror tick, an orientation that
            // was never stored.
            const QSignalBlocker comboBlocker(page->orientationCombo());
            const QSignalBlocker mirrorBlocker(page->mirrorCheck());
            page->orientationCombo()->setCurrentIndex(index);
            page->mirrorCheck()->setChecked(mirrored == 1);
            return;
        }
    }
}

namespace {

// Replaces the file whole: a short write leaves the old file as it was.
bool saveCameraFile(const QString &path, const QByteArray &bytes, QString *error)
{
    // QSaveFile writes to a temporary file and puts it in place of the target only in commit(), so
    // each early return below leaves the earlier file intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    // The data counts as saved only once this succeeds, since the replacement itself can still
    // fail after every byte was written.
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// Gives for example "swap_axes=1", without a line end, because saveOrientation() adds one to each
// line when it joins them.
QByteArray flagLine(const char *key, bool flag)
{
    return QByteArray(key) + '=' + (flag ? '1' : '0');
}

} // namespace

bool CameraController::writeOffsetFile()
{
    // QByteArray::number() uses a decimal point whatever the system language, so the comma stays
    // free as the separator. The file holds two decimals while memory keeps the full value:
    // 12.3456 is used until the program closes and comes back as 12.35.
    const QByteArray text = QByteArray::number(cameraOffset.x(), 'f', 2) + ','
                            + QByteArray::number(cameraOffset.y(), 'f', 2);
    QString error;
    if (saveCameraFile(cameraFilePath(QStringLiteral("camera_offset.txt"), true), text, &error))
        return true;
    qWarning().noquote() << "[Camera] Could not save the camera offset:" << error;
    return false;
}

// Builds the file from memory alone, so lines with keys that readScaleFile() does not know are
// lost here. A new field needs a line both here and in readScaleFile().
bool CameraController::writeScaleFile()
{
    const CameraScaleCalibration &c = scaleCalibration;
    QByteArray text;
    const auto line = [&text](const char *key, const QByteArray &value) {
        text += QByteArray(key) + '=' + value + '\n';
    };
    // The scale needs many decimals because it is multiplied by pixel counts: 0.02345 cut to 0.02
    // would turn 1000 pixels from 23.45 mm into 20 mm.
    line("mm_per_pixel_x", QByteArray::number(c.mmPerPixelX, 'f', 8));
    line("mm_per_pixel_y", QByteArray::number(c.mmPerPixelY, 'f', 8));
    line("reference_pixel_x", QByteArray::number(c.referencePixelX, 'f', 3));
    line("reference_pixel_y", QByteArray::number(c.referencePixelY, 'f', 3));
    line("image_width", QByteArray::number(c.imageWidth));
    line("image_height", QByteArray::number(c.imageHeight));
    line("calibration_diameter_mm", QByteArray::number(c.calibrationDiameterMm, 'f', 3));
    line("swap_axes", c.swapAxes ? "1" : "0");
    line("invert_x", c.invertX ? "1" : "0");
    line("invert_y", c.invertY ? "1" : "0");
    QString error;
    if (saveCameraFile(cameraFilePath(QStringLiteral("camera_scale_calibration.txt"), true), text, &error))
        return true;
    qWarning().noquote() << "[Camera] Could not save the camera scale:" << error;
    return false;
}

// Changes just the three flag lines in the text of the existing file and keeps every other line as
// it stands, so turning the picture does not rewrite the stored scale. The text may come from the
// shipped file; the result goes to the user's folder and from then on is the one that is read.
bool CameraController::saveOrientation()
{
    const QString name = QStringLiteral("camera_scale_calibration.txt");
    QList<QByteArray> lines;
    QFile current(cameraFilePath(name, false));
    if (current.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!current.atEnd()) {
            QByteArray line = current.readLine();
            // The last line may lack a line end, so the ends are removed here and each line gets
            // one back when the text is joined.
            if (line.endsWith('\n'))
                line.chop(1);
            lines.append(line);
        }
        current.close();
    }
    const std::array<std::pair<const char *, bool>, 3> flags{{{"swap_axes", scaleCalibration.swapAxes},
                                                              {"invert_x", scaleCalibration.invertX},
                                                              {"invert_y", scaleCalibration.invertY}}};
    for (const auto &[key, flag] : flags) {
        const QByteArray replacement = flagLine(key, flag);
        bool matched = false;
        // The loop goes on after a match on purpose: readScaleFile() lets the last of several
        // equal keys win, so a duplicate left with the old flag would undo the change at the next
        // start.
        for (QByteArray &line : lines) {
            const int equals = line.indexOf('=');
            if (equals >= 0 && line.left(equals).trimmed() == key) {
                line = replacement;
                matched = true;
            }
        }
        if (!matched)
            lines.append(replacement);
    }
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + '\n';
    QString error;
    if (saveCameraFile(cameraFilePath(name, true), text, &error))
        return true;
    qWarning().noquote() << "[Camera] Could not save the camera orientation:" << error;
    return false;
}

void CameraController::applyOrientation()
{
    if (!page)
        return;
    // A combo box without a selection reports -1, which would index outside the table; it is taken
    // as the first entry.
    const int index = std::clamp(page->orientationCombo()->currentIndex(), 0, 3);
    const bool mirrored = page->mirrorCheck()->isChecked();
    const OrientationEntry &entry = orientationTable[size_t(index)][mirrored ? 1 : 0];
    // Choosing the orientation already in use must neither throw away a detection nor write the
    // file.
    if (entry.swapAxes == scaleCalibration.swapAxes && entry.invertX == scaleCalibration.invertX
        && entry.invertY == scaleCalibration.invertY)
        return;
    // The flags have to be stored before saveOrientation() is called, as it takes them from here
    // and not from the page.
    scaleCalibration.swapAxes = entry.swapAxes;
    scaleCalibration.invertX = entry.invertX;
    scaleCalibration.invertY = entry.invertY;
    // A circle found earlier has its centre in pixels of the picture as it was turned before, so
    // it means nothing in the new orientation.
    clearDetection();
    if (saveOrientation())
        showStatus(tr("Camera orientation saved: %1%2")
                       .arg(page->orientationCombo()->currentText(), mirrored ? tr(", mirrored") : QString()));
    else
        showStatus(tr("Camera orientation changed, but it could not be saved"));
}

// Takes over the typed offset only when both fields are numbers. It is in force at once, whether
// or not the file could be written; the status text tells the two cases apart.
void CameraController::applyCameraOffset()
{
    if (!page)
        return;
    bool xOk = false;
    bool yOk = false;
    const double x = page->offsetXEdit()->text().trimmed().toDouble(&xOk);
    const double y = page->offsetYEdit()->text().trimmed().toDouble(&yOk);
    if (!xOk || !yOk) {
        showStatus(tr("Enter valid numeric X/Y offsets"));
        return;
    }
    cameraOffset = QPointF(x, y);
    const bool saved = writeOffsetFile();
    showOffset(x, y);
    QPointF head;
    if (headFromLabel(&head)) {
        // The offset is the camera's head position minus the laser's for the same point. With the
        // head at (100, 50) and an offset of (30, -5), the laser reaches what the camera is
        // looking at when the head stands at (70, 55). If the label holds no position, the
        // readouts keep their old values.
        const QPointF laser = head - cameraOffset;
        showLaserStart(laser.x(), laser.y());
        updateJobTopLeftLabel(laser.x(), laser.y());
    }
    const QString applied = tr("Camera offset applied: X %1 mm, Y %2 mm")
                                .arg(QString::number(x, 'f', 2), QString::number(y, 'f', 2));
    // A failed save must not read as a saved offset.
    showStatus(saved ? applied
                     : tr("%1, but it could not be saved. It is used until Inkvane closes.").arg(applied));
}

// Creates the calibration job, a filled dot of the typed diameter on a scene of its own, and
// starts the step sequence that onCalibrationRunDispatched(), finishEngravingRecord() and
// finishMeasurement() carry on. Nothing is drawn and no step changes until the diameter and the
// scene have passed their checks.
void CameraController::cutCameraCross()
{
    if (positionRequestPending || !page)
        return;
    const double d = numberFromField(page->markDiameterEdit(), 0.0);
    // Written as a negation so that NaN is refused too.
    if (!(d > 0.0)) {
        showStatus(tr("Enter a valid dot diameter."));
        return;
    }
    HV_QGraphicsScene *opened = calibrationSceneProvider ? calibrationSceneProvider() : nullptr;
    // The provider must have made its scene the active one that this controller follows, and it
    // must be marked as a calibration scene. Otherwise the dot could land in the user's own
    // design.
    if (!opened || opened != scene || !opened->isCalibration()) {
        showStatus(tr("Could not open a separate Camera Calibration tab."));
        return;
    }
    QPainterPath circle;
    // The circle's bounding square starts at the origin, so its centre is at (d/2, d/2): (2.5,
    // 2.5) for a 5 mm dot. That is why finishMeasurement() adds the dot's centre to the recorded
    // head position.
    circle.addEllipse(QRectF(0.0, 0.0, d, d));
    auto *dot = new HV_DrawingItem(HV_DrawingItem::Pen, QPointF(0.0, 0.0));
    dot->setFreehandPath(circle);
    // finishMeasurement() recognises the dot by this datum, which keeps it findable after the user
    // has moved it or drawn other items beside it.
    dot->setData(calibrationDotKey, true);
    opened->addItem(dot);
    opened->addItemsWithUndo({dot}, tr("Camera Calibration Dot"));

    constexpr int dotLayer = 29;
    opened->assignItemToLayer(dot, dotLayer);
    if (CutLayer *layer = opened->ensureCutLayer(dotLayer, nullptr, nullptr)) {
        CutLayer changed = *layer;
        changed.mode = CutLayerFill;
        changed.output = true;
        changed.show = true;
        opened->setCutLayer(dotLayer, changed);
    }
    opened->pruneEmptyCutLayers(dotLayer, true);
    emit opened->cutLayersChanged();
    dot->setSelected(true);
    if (!opened->views().isEmpty())
        opened->views().first()->ensureVisible(dot, 40, 40);

    // Setup progress is tracked only from here, when the job is complete. The pointer becomes null
    // by itself when the scene is destroyed, and the panel then offers a new job. Positions from
    // an earlier round are cleared because they belong to another dot.
    calibrationScene = opened;
    calibrationStep = DotJobCreated;
    engravingPosition = QPointF();
    measureHeadPosition = QPointF();
    page->engravingPositionValue()->clear();
    clearDetection();
    const QString ready = tr("Camera Calibration tab ready. Check the dot\u2019s engraving settings, then press Run. "
                             "Return to Camera Setup when the dot is engraved.");
    showStatus(ready);
    emit statusMessage(ready);
    page->closePositioningView();
}

// Runs of other documents, and runs after setup was cancelled or finished, are ignored. A repeated
// run during setup goes back to this step even when a position was already recorded, since the new
// dot may have been engraved elsewhere and has to be recorded again.
void CameraController::onCalibrationRunDispatched(HV_QGraphicsScene *dispatched)
{
    if (!calibrationScene || calibrationScene != dispatched || calibrationStep == None)
        return;
    calibrationStep = DotRunDispatched;
    if (page)
        page->engravingPositionValue()->clear();
    const QString text =
        tr("When the dot is engraved, return to Camera Setup and record the engraving position before jogging.");
    showStatus(text);
    emit statusMessage(text);
}

// Only sends the request for the head position. The step does not advance until the reply reaches
// finishEngravingRecord(), so a request that gets no answer can simply be repeated.
void CameraController::readCalibrationStart()
{
    if (calibrationStep == DotRunDispatched && calibrationScene && calibrationScene == scene) {
        requestHeadPosition(RecordEngraving);
        return;
    }
    showStatus(tr("Run the dot on the Camera Calibration tab, then record the engraving position."));
}

void CameraController::finishEngravingRecord(const QPointF &head)
{
    // Checked again because the reply arrives later than the request, and the step may have
    // changed in between.
    if (calibrationStep != DotRunDispatched)
        return;
    calibrationStep = EngravingRecorded;
    // This is the head position that the dot's scene coordinates are added to later. It is right
    // only if the head has not been moved since the run.
    engravingPosition = head;
    if (page)
        page->engravingPositionValue()->setText(formatPosition(head.x(), head.y()));
    showStatus(tr("Engraving position recorded. Jog until the whole dot is in view, then Measure Scale & Offset."));
}

// First half of the measurement: finds the dot in the picture, then asks for the head position
// that belongs to it. finishMeasurement() does the arithmetic once that position is there.
void CameraController::measureScaleAndOffset()
{
    if (!page || !page->isSetupShownInWindow() || positionRequestPending)
        return;
    if (calibrationStep != EngravingRecorded || !calibrationScene || calibrationScene != scene) {
        showStatus(tr("Record the engraving position before measuring scale and offset."));
        return;
    }
    // Detects afresh, so that the result belongs to where the head stands now and not to an
    // earlier look. Without a setup circle the measurement ends here and the step stays, so the
    // user can jog and try again.
    detectCameraMark();
    if (!circleDetected || !setupCircleFound)
        return;
    const double d = numberFromField(page->markDiameterEdit(), 0.0);
    if (!(d > 0.0)) {
        showStatus(tr("Type the calibration circle's diameter before measuring scale and offset"));
        return;
    }
    // Kept apart from the edit field, which the user could change before the head position
    // arrives.
    measureDiameterMm = d;
    requestHeadPosition(Measure);
}

void CameraController::finishMeasurement(const QPointF &head)
{
    // Everything measureScaleAndOffset() established is tested again, since the position came
    // later. The size comparison refuses a radius measured on a picture of another size than the
    // current one, whose pixels would have a different scale.
    if (calibrationStep != EngravingRecorded || !circleDetected || !setupCircleFound || !(detectedRadiusPx > 0.0)
        || !(measureDiameterMm > 0.0) || detectionPictureSize != detectionPicture.size()) {
        showStatus(tr("Centre the calibration dot and press Measure Scale & Offset again."));
        return;
    }
    QPointF dotCentre;
    bool found = false;
    // The dot's centre is read from the scene now and not assumed to be (d/2, d/2), so an item
    // moved from its first place still gives the centre it has there. The first visible item with
    // the datum decides, even if it yields no centre.
    for (QGraphicsItem *item : calibrationScene->plotObjects(Qt::AscendingOrder)) {
        if (item->isVisible() && item->data(calibrationDotKey).toBool()) {
            found = plotItemCentre(item, &dotCentre);
            break;
        }
    }
    if (!found) {
        showStatus(tr("The calibration dot is missing. Create a new calibration job."));
        return;
    }
    // Diameter over diameter: a 5 mm dot seen with a radius of 100 pixels gives 5 / 200 = 0.025 mm
    // per pixel. It comes before centreErrorMm(), which turns the error into millimetres.
    applyMeasuredScale(measureDiameterMm / (2.0 * detectedRadiusPx), detectionPictureSize, measureDiameterMm);
    measuredRadiusKnown = true;
    const bool scaleSaved = writeScaleFile();
    measureHeadPosition = head;
    const QPointF error = centreErrorMm();
    // Camera position over the dot minus laser position over the dot. With the head at (130, 45),
    // an error of (0.4, -0.2), the engraving recorded at (100, 50) and the dot's centre at (2.5,
    // 2.5), this is (130.4, 44.8) - (102.5, 52.5) = (27.9, -7.7). Thanks to the error term the dot
    // need not be exactly under the crosshair.
    cameraOffset = head + error - (engravingPosition + dotCentre);
    const bool offsetSaved = writeOffsetFile();
    // Ends the sequence but keeps calibrationScene, which lets updateSetupPanel() still recognise
    // the tab and show its closing hint.
    calibrationStep = None;
    const QString x = QString::number(cameraOffset.x(), 'f', 2);
    const QString y = QString::number(cameraOffset.y(), 'f', 2);
    if (page) {
        page->offsetXEdit()->setText(x);
        page->offsetYEdit()->setText(y);
    }
    showOffset(cameraOffset.x(), cameraOffset.y());
    const QPointF laser = engravingPosition + dotCentre;
    showLaserStart(laser.x(), laser.y());
    updateJobTopLeftLabel(laser.x(), laser.y());
    // Values that could not be written must not be reported as saved.
    const QString result =
        scaleSaved && offsetSaved
            ? tr("Scale and offset saved. Offset X %1 mm, Y %2 mm").arg(x, y)
            : tr("Scale and offset measured, but they could not be saved: Offset X %1 mm, Y %2 mm. They are used "
                 "until Inkvane closes.")
                  .arg(x, y);
    showStatus(tr("%1 (the crosshair was off the circle by X %2, Y %3 mm; corrected)")
                   .arg(result, QString::number(error.x(), 'f', 2), QString::number(error.y(), 'f', 2)));
}

// One circle gives one scale, so both axes get the same value. Only memory is changed; the caller
// writes the file.
void CameraController::applyMeasuredScale(double scale, const QSize &pictureSize, double diameterMm)
{
    if (!(scale > 0.0))
        return;
    mmPerPixel = scale;
    scaleCalibration.mmPerPixelX = scale;
    scaleCalibration.mmPerPixelY = scale;
    scaleCalibration.calibrationDiameterMm = diameterMm;
    scaleCalibration.imageWidth = pictureSize.width();
    scaleCalibration.imageHeight = pictureSize.height();
    // An unset size of -1 x -1 must not give a negative reference pixel, so it becomes 0.
    // Otherwise the reference is the middle of the picture, (640, 360) for 1280 x 720.
    const bool sized = pictureSize.width() > 0 && pictureSize.height() > 0;
    scaleCalibration.referencePixelX = sized ? pictureSize.width() / 2.0 : 0.0;
    scaleCalibration.referencePixelY = sized ? pictureSize.height() / 2.0 : 0.0;
}

// Gives the centre in scene coordinates of the shape itself where it can. The point is left
// unwritten when the result is false.
bool CameraController::plotItemCentre(QGraphicsItem *item, QPointF *centre)
{
    QRectF rect;
    const auto *drawing = dynamic_cast<const HV_DrawingItem *>(item);
    if (drawing && drawing->shapeKind() == HV_DrawingItem::Ellipse) {
        rect = item->mapRectToScene(drawing->path().boundingRect());
    } else if (const HV_PlotObject *object = plotObjectOf(item)) {
        // An object may have only a fill or only an outline; joining both paths gives usable
        // bounds in either case.
        QPainterPath united = object->fillPath();
        united.addPath(object->outlinePath());
        rect = item->mapRectToScene(united.boundingRect());
    }
    // Reached for items that are no plot object, and for paths without any area. The item's own
    // bounding rectangle is the last resort.
    if (rect.isEmpty())
        rect = item->mapRectToScene(item->boundingRect());
    if (!(rect.width() > 0.0) || !(rect.height() > 0.0))
        return false;
    *centre = rect.center();
    return true;
}

// Resets only the step. The calibration tab stays open, and the scale and offset in use before the
// setup remain in force.
void CameraController::cancelSetup()
{
    calibrationStep = None;
    showStatus(tr("Calibration setup cancelled."));
}

// An offset of zero on both axes is the initial value and counts as not measured; one axis away
// from zero is enough. The tiny limit stands in for an exact comparison with zero.
bool CameraController::isCalibrated() const
{
    return scaleCalibration.mmPerPixelX > 0.0 && scaleCalibration.mmPerPixelY > 0.0
           && (std::abs(cameraOffset.x()) > 1e-12 || std::abs(cameraOffset.y()) > 1e-12);
}

// Derives the whole panel from the step, the calibration scene and the pending request, and keeps
// no state of its own. It therefore has to run after each change of any of these.
void CameraController::updateSetupPanel()
{
    if (!page)
        return;
    const bool cal = !calibrationScene.isNull();
    const bool onCal = cal && calibrationScene == scene;
    // A destroyed scene ends the progress as far as the panel goes, even though the step keeps its
    // value, so the button for a new job comes back.
    const bool inProgress = cal && calibrationStep != None;
    const bool busy = positionRequestPending;
    const bool setupMode = page->mode() == 1;
    page->createCalibrationJobButton()->setVisible(!inProgress);
    page->createCalibrationJobButton()->setEnabled(!busy);
    const bool recording = onCal && calibrationStep == DotRunDispatched;
    page->recordEngravingButton()->setVisible(recording);
    page->recordEngravingButton()->setEnabled(recording && !busy);
    page->measureButton()->setEnabled(onCal && calibrationStep == EngravingRecorded && !busy);
    page->cancelSetupButton()->setVisible(inProgress);
    page->cancelSetupButton()->setEnabled(inProgress && !busy);
    // The head must stay where the dot was engraved until it is recorded.
    const bool jogLocked = setupMode && onCal
                           && (calibrationStep == DotRunDispatched || (calibrationStep == EngravingRecorded && busy));
    // The second case of the lock covers Measure: moving the head while its position is being
    // asked for would pair the picture with a position it was not taken at.
    page->jogPad()->setEnabled(!jogLocked);
    page->openWindowButton()->setText(inProgress ? tr("Return to Camera Setup") : tr("Open Camera Window"));
    QString hint;
    // The order matters: being on another tab is tested first, and the step hints after it apply
    // only while the calibration tab is the active one.
    if (inProgress && !onCal)
        hint = tr("Switch to the Camera Calibration tab to continue.");
    else if (onCal && calibrationStep == DotJobCreated)
        hint = tr("Run the dot on the Camera Calibration tab. Return here after engraving.");
    else if (onCal && calibrationStep == DotRunDispatched)
        hint = tr("After engraving finishes, record the position before jogging.");
    else if (onCal && calibrationStep == EngravingRecorded)
        hint = tr("Engraving position recorded. You can now jog to the dot.");
    else if (onCal && isCalibrated())
        hint = tr("Calibration saved. Switch back to your design for Print & Cut.");
    else
        hint = tr("Place scrap material on the bed, then create a separate job for the dot.");
    page->dotStepHint()->setText(hint);
}

void CameraController::updateCalibrationLines()
{
    if (!page)
        return;
    page->scaleStateLabel()->setText(
        scaleCalibration.mmPerPixelX > 0.0
            ? tr("✓  Scale: %1 mm per pixel").arg(QString::number(scaleCalibration.mmPerPixelX, 'f', 5))
            : tr("○  Scale: not measured"));
    // Uses the same limit as isCalibrated(), so an offset of zero on both axes is shown as not
    // measured here as well.
    const bool offsetKnown = std::abs(cameraOffset.x()) > 1e-12 || std::abs(cameraOffset.y()) > 1e-12;
    page->offsetStateLabel()->setText(offsetKnown ? tr("✓  Offset: X %1, Y %2 mm")
                                                        .arg(QString::number(cameraOffset.x(), 'f', 2),
                                                             QString::number(cameraOffset.y(), 'f', 2))
                                                  : tr("○  Offset: not measured"));
}
