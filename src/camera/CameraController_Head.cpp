// The camera controller's head: the position request and its replies, the
// read-outs of the page and the camera window, and the jogs and moves sent
// through the machine panel controller.

#include "camera/CameraController.h"

#include "camera/CameraPage.h"
#include "document/HV_QGraphicsScene.h"
#include "machine/panels/MachinePanelController.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>

void CameraController::requestCurrentPosition()
{
    requestHeadPosition(Show);
}

// Only one request is in flight at a time. A second call while positionRequestPending is set
// returns silently, so the first request keeps its purpose. The flag is cleared by a reply, a
// failure or the timeout.
void CameraController::requestHeadPosition(PositionPurpose purpose)
{
    if (positionRequestPending)
        return;
    if (!positionRequester) {
        showStatus(tr("Machine connection unavailable"));
        return;
    }
    // The requester answers with an empty string when it accepted the request, otherwise with the
    // text to show. The pending flag and purpose are set only after that, so a refused request
    // leaves nothing to undo and can be repeated at once.
    const QString refused = positionRequester();
    if (!refused.isEmpty()) {
        showStatus(refused);
        return;
    }
    positionRequestPending = true;
    positionPurpose = purpose;
    positionTimeout->start(6000);
    showStatus(tr("Requesting current position..."));
}

void CameraController::onPositionTimeout()
{
    // The flag is tested again so that a timeout arriving after the reply does not report a
    // failure.
    if (positionRequestPending)
        onHeadPositionFailed(tr("Current position unavailable: the machine did not answer"));
}

void CameraController::onHeadPositionFailed(const QString &reason)
{
    // The mark search waits through awaitingPosition, a flag separate from positionRequestPending,
    // so it is handled before the early return below. A search still running gets findTimer
    // started for 400 ms instead of stopping on one failed reading.
    if (awaitingPosition) {
        awaitingPosition = false;
        if (findState != Idle)
            findTimer->start(400);
    }
    if (!positionRequestPending)
        return;
    // Whatever depended on the lost reply is dropped with it. A mark left in pendingCaptureMark
    // would otherwise be captured by the next requested reading, whatever that reading was for.
    pendingCaptureMark.clear();
    findRestAfterA = false;
    positionRequestPending = false;
    positionPurpose = Show;
    positionTimeout->stop();
    showStatus(reason.isEmpty() ? tr("Current position unavailable") : reason);
}

// Takes every position that arrives, requested or not. A requested one goes first to a waiting
// mark capture, then by purpose to the read-outs or the calibration steps. An unrequested one
// feeds the mark search if it is running, otherwise the read-outs.
void CameraController::onHeadPosition(const QPointF &head)
{
    // The request state is copied and reset before any handler runs, so a handler can start a new
    // request without being turned away as still pending.
    const bool wasPending = positionRequestPending;
    const int purpose = positionPurpose;
    positionRequestPending = false;
    positionPurpose = Show;
    positionTimeout->stop();

    const QString shown = formatPosition(head.x(), head.y());
    if (page) {
        page->headValue()->setText(shown);
        page->barHeadValue()->setText(shown);
    }
    if (wasPending) {
        // The letter is cleared before the call so that this capture runs once. The head label
        // already holds the new position here, so headFromLabel reads the current value.
        if (!pendingCaptureMark.isEmpty()) {
            const QString letter = pendingCaptureMark;
            pendingCaptureMark.clear();
            onCapturePosition(letter);
            return;
        }
        if (purpose == Show) {
            updateLaserReadouts(head);
            showStatus(tr("Current position: X %1, Y %2")
                           .arg(QString::number(head.x(), 'f', 2), QString::number(head.y(), 'f', 2)));
            return;
        }
        // The calibration steps need their own scene to be the current one. The purpose is already
        // reset, so a reply that arrives on another tab is dropped and the position must be
        // requested again.
        if (!calibrationScene || calibrationScene != scene) {
            showStatus(tr("Return to the Camera Calibration tab to resume Setup."));
            return;
        }
        if (purpose == RecordEngraving)
            finishEngravingRecord(head);
        else if (purpose == Measure)
            finishMeasurement(head);
        return;
    }
    if (findState != Idle) {
        awaitingPosition = false;
        onFindPosition(head);
        return;
    }
    updateLaserReadouts(head);
}

void CameraController::updateLaserReadouts(const QPointF &head)
{
    // The centre error is added back after the offset is taken off. Head (100, 50), offset (10,
    // -5) and error (0.5, 0) give a laser point of (90.5, 55).
    const QPointF laser = head - cameraOffset + centreErrorMm();
    showLaserStart(laser.x(), laser.y());
    updateJobTopLeftLabel(laser.x(), laser.y());
}

// The labels also serve as storage: parsePositionLabel reads this text back for later moves. A
// translation must therefore keep "X:" and "Y:" in this order, and values read back are rounded to
// 0.01.
QString CameraController::formatPosition(double x, double y)
{
    return tr("X: %1  Y: %2").arg(QString::number(x, 'f', 2), QString::number(y, 'f', 2));
}

bool CameraController::parsePositionLabel(const QString &text, QPointF *point)
{
    // Accepts an optional sign and a point as decimal mark, such as "X: -.5 Y: 12.00". A label
    // without two numbers does not match, and the caller's point is then left unwritten.
    static const QRegularExpression pattern(QStringLiteral("X:\\s*([-+]?\\d*\\.?\\d+)\\s*Y:\\s*([-+]?\\d*\\.?\\d+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return false;
    bool xOk = false;
    bool yOk = false;
    const double x = match.captured(1).toDouble(&xOk);
    const double y = match.captured(2).toDouble(&yOk);
    if (!xOk || !yOk)
        return false;
    if (point)
        *point = QPointF(x, y);
    return true;
}

bool CameraController::headFromLabel(QPointF *point) const
{
    return page && parsePositionLabel(page->headValue()->text(), point);
}

QPointF CameraController::centreErrorMm() const
{
    // A calibrated scale for the axis wins over the general mmPerPixel, and Y can also borrow the
    // X scale. With 0.05 mm per pixel, an error of (20, -10) px becomes (1, -0.5) mm. Without a
    // usable scale on both axes the correction is zero.
    const double sx = scaleCalibration.mmPerPixelX > 0.0 ? scaleCalibration.mmPerPixelX : mmPerPixel;
    const double sy = scaleCalibration.mmPerPixelY > 0.0 ? scaleCalibration.mmPerPixelY
                      : mmPerPixel > 0.0                 ? mmPerPixel
                                                         : scaleCalibration.mmPerPixelX;
    if (sx <= 0.0 || sy <= 0.0)
        return QPointF();
    return QPointF(centreErrorPx.x() * sx, centreErrorPx.y() * sy);
}

void CameraController::showLaserStart(double x, double y)
{
    if (!page)
        return;
    const QString shown = formatPosition(x, y);
    page->laserStartValue()->setText(shown);
    page->barLaserValue()->setText(shown);
}

void CameraController::showOffset(double x, double y)
{
    if (!page)
        return;
    const QString shown = formatPosition(x, y);
    page->offsetValue()->setText(shown);
    page->barOffsetValue()->setText(shown);
}

void CameraController::updateJobTopLeftLabel(double x, double y)
{
    if (!page)
        return;
    bool ok = false;
    const double diameter = page->markDiameterEdit()->text().trimmed().toDouble(&ok);
    // An unreadable diameter counts as 6 mm, and a zero or negative one gives radius 0. With
    // radius 3, laser point (90.5, 55) puts the top-left at (87.5, 52).
    double r = (ok ? diameter : 6.0) / 2.0;
    if (r <= 0.0)
        r = 0.0;
    // A measured circle overrides the typed diameter once a scale exists: 60 px at 0.05 mm per
    // pixel is a radius of 3 mm. Without a scale the typed value stays.
    if (circleDetected && measuredRadiusKnown && detectedRadiusPx > 0.0) {
        if (mmPerPixel > 0.0)
            r = detectedRadiusPx * mmPerPixel;
        else if (scaleCalibration.mmPerPixelX > 0.0)
            r = detectedRadiusPx * scaleCalibration.mmPerPixelX;
    }
    page->jobTopLeftValue()->setText(formatPosition(x - r, y - r));
}

void CameraController::onMarkDiameterEdited()
{
    measuredRadiusKnown =
        circleDetected && detectedRadiusPx > 0.0 && (mmPerPixel > 0.0 || scaleCalibration.mmPerPixelX > 0.0);
    QPointF laser;
    if (page && parsePositionLabel(page->laserStartValue()->text(), &laser))
        updateJobTopLeftLabel(laser.x(), laser.y());
}

int CameraController::jogSpeed() const
{
    bool ok = false;
    const int speed = page ? page->speedCombo()->currentText().toInt(&ok, 10) : 0;
    // The whole entry must be a positive integer; otherwise, or without a page, the speed is 100.
    return ok && speed > 0 ? speed : 100;
}

// Jogs and absolute moves both go through here. With absolute false, the point is a step from
// where the head stands. The detection is cleared only after the panel accepts the move, since it
// describes the picture at the old place; a refused move keeps it.
bool CameraController::sendHeadMove(const QPointF &point, bool absolute)
{
    if (!machinePanel || !machinePanel->moveHead(point, jogSpeed(), absolute))
        return false;
    clearDetection();
    emit headMoved();
    return true;
}

void CameraController::sendCameraJogCommand(double xMm, double yMm)
{
    // Written as a negated comparison so that NaN is rejected along with zero. An unreadable step
    // from onFullscreenJog arrives here as zero and gets this message.
    if (!(std::hypot(xMm, yMm) > 0.0)) {
        showStatus(tr("Select a valid jog step"));
        return;
    }
    // Remembered before the move because sendHeadMove emits headMoved, and a connected slot may
    // change findState before it returns. The plain "Move sent" text below then appears only if no
    // search was running beforehand.
    const int findBefore = findState;
    if (!sendHeadMove(QPointF(xMm, yMm), false)) {
        showStatus(tr("Move not sent: connect to the machine first"));
        return;
    }
    if (findState == WaitingForUser) {
        showStatus(tr("Move sent. When mark %1 is in the picture, press Search Here; or Skip to leave it out")
                       .arg(findMark));
        return;
    }
    if (findBefore != Idle)
        return;
    showStatus(tr("Move sent: X %1 mm, Y %2 mm").arg(QString::number(xMm, 'f', 2), QString::number(yMm, 'f', 2)));
}

void CameraController::onFullscreenJog(JogPad::Zone zone)
{
    bool ok = false;
    double step = page ? page->stepCombo()->currentText().toDouble(&ok) : 0.0;
    if (!ok)
        step = 0.0;
    // Zones 1 and 2 step along Y, 3 and 4 along X, the lower number of each pair being negative:
    // step 5 in zone 3 sends (-5, 0). Other zones send nothing.
    switch (int(zone)) {
    case 1:
        sendCameraJogCommand(0.0, -step);
        break;
    case 2:
        sendCameraJogCommand(0.0, step);
        break;
    case 3:
        sendCameraJogCommand(-step, 0.0);
        break;
    case 4:
        sendCameraJogCommand(step, 0.0);
        break;
    default:
        break;
    }
}

void CameraController::moveCameraToCenter()
{
    QPointF target;
    // The target is the Laser Start text as last shown, not a fresh calculation, so a position
    // must have been read before.
    if (!page || !parsePositionLabel(page->laserStartValue()->text(), &target)) {
        showStatus(tr("Read Position first to compute Laser Start"));
        return;
    }
    if (sendHeadMove(target, true))
        showStatus(tr("Moving to Center: X %1, Y %2")
                       .arg(QString::number(target.x(), 'f', 2), QString::number(target.y(), 'f', 2)));
    else
        showStatus(tr("Move to Center not sent: connect to the machine first"));
}

void CameraController::moveCameraToJobTopLeft()
{
    QPointF target;
    // Uses the text left by updateJobTopLeftLabel, so it follows the radius in force when that
    // label was last written.
    if (!page || !parsePositionLabel(page->jobTopLeftValue()->text(), &target)) {
        showStatus(tr("Read Position first to compute Job Top-Left"));
        return;
    }
    if (sendHeadMove(target, true))
        showStatus(tr("Moving to Job Top-Left: X %1, Y %2")
                       .arg(QString::number(target.x(), 'f', 2), QString::number(target.y(), 'f', 2)));
    else
        showStatus(tr("Move to Job Top-Left not sent: connect to the machine first"));
}
