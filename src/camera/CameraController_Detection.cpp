// The camera controller's detection: the Detect action of the camera page,
// the printed marker of one design mark in the centred mark window, and a
// found result recorded, drawn on both previews and put into words. A search
// that fails while the other polarity shows a mark says so, since the usual
// cause is the light-marks switch in the wrong position.

#include "camera/CameraController.h"

#include "app/ToggleSwitch.h"
#include "camera/CameraPage.h"
#include "camera/CameraPreview.h"
#include "camera/detection/MarkDetectors.h"
#include "camera/detection/PrintedMarker.h"

#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QRect>

#include <algorithm>

namespace {

// Any value but kLightMarksOnly gives kLightMarksOnly, so a kind outside these two also flips to
// light.
int oppositeMarkKind(int kind)
{
    return kind == CameraDetection::kLightMarksOnly ? CameraDetection::kDarkMarksOnly
                                                    : CameraDetection::kLightMarksOnly;
}

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

// Takes one of three routes: the printed marker in mode 0 of the positioning view, a centred
// circle while the setup is shown in the window, and otherwise a circle or cross inside the search
// zone. Each search reports through applyDetection, or leaves a status text that says what to
// change.
void CameraController::detectCameraMark()
{
    if (!page)
        return;
    // This route comes before the picture checks because detectPrintedMarker makes its own, in an
    // order that reports a missing design mark first.
    if (page->isPositioningViewVisible() && page->mode() == 0) {
        detectPrintedMarker(currentMarkLetter());
        return;
    }
    // isValid is tested before elapsed, so the age is read only from a clock that has been
    // started. A picture older than 2000 ms counts as a stopped preview.
    if (displayPicture.isNull() || !lastPictureClock.isValid() || lastPictureClock.elapsed() > 2000) {
        clearDetection();
        showStatus(tr("Start the camera preview before detection"));
        return;
    }
    const bool setupView = page->isSetupShownInWindow();
    // The copy gives the search pixels of its own. Outside the setup view the displayed picture is
    // used instead, reduced to one 8-bit grey channel.
    const QImage picture =
        setupView ? detectionPicture.copy() : displayPicture.convertToFormat(QImage::Format_Grayscale8);
    if (picture.isNull()) {
        clearDetection();
        return;
    }
    const int kind = lightMarkKind();

    if (setupView) {
        // Passing true to applyDetection further down lets this circle count as the setup circle;
        // the printed marker searches pass false.
        const MarkDetection found = CameraDetection::detectCentredCircle(picture, kind, true);
        if (found.kind == MarkDetection::Circle) {
            applyDetection(picture, found, true);
            return;
        }
        clearDetection();
        // The second search runs only after the first has failed, so a normal detection pays for
        // one search.
        showStatus(otherPolarityHasCircle(picture, picture.rect(), true)
                       ? polarityHint()
                       : tr("No circle found: jog until the whole dot is in the picture, near the red crosshair"));
        return;
    }

    if (!page->searchZoneSwitch()->isChecked()) {
        showStatus(tr("Turn on the Search Zone before detection"));
        return;
    }
    // The zone is drawn in the page preview's pixels; the picture behind it
    // is usually larger.
    const QSize zone = searchZoneSize();
    const CameraPreview *preview = page->pagePreview();
    const int previewWidth = std::max(1, preview->width());
    const int previewHeight = std::max(1, preview->height());
    // Scales a zone side from preview to picture pixels: 200 on a preview 640 wide over a picture
    // 1280 wide gives 400. The result is capped at the picture side and then raised to at least
    // 20, so for a picture under 20 pixels it can exceed the side; the intersection below cuts
    // that off.
    const auto side = [](int zoneSide, int pictureSide, int previewSide) {
        const int scaled = int(double(zoneSide) * pictureSide / previewSide);
        return std::max(20, std::min(scaled, pictureSide));
    };
    const int zoneWidth = side(zone.width(), picture.width(), previewWidth);
    const int zoneHeight = side(zone.height(), picture.height(), previewHeight);
    const QRect window = QRect(picture.width() / 2 - zoneWidth / 2, picture.height() / 2 - zoneHeight / 2, zoneWidth,
                               zoneHeight)
                             .intersected(picture.rect());
    // Index 0 of the mark type searches without crosses; any other index lets a cross count as
    // well as a circle.
    const bool withCross = page->markTypeCombo()->currentIndex() != 0;
    const MarkDetection found = CameraDetection::detectInRect(picture, window, kind, withCross);
    if (found.kind == MarkDetection::Circle || found.kind == MarkDetection::Cross) {
        applyDetection(picture, found, true);
        return;
    }
    clearDetection();
    // Only a circle of the other polarity brings the hint. A cross of the wrong polarity ends in
    // the plain message.
    showStatus(otherPolarityHasCircle(picture, window, false) ? polarityHint()
                                                              : tr("No complete mark detected inside the search zone"));
}

// Repeats the search with the other polarity and records nothing, so it can run after
// clearDetection without leaving a result behind. The window is used only when centred is false.
bool CameraController::otherPolarityHasCircle(const QImage &picture, const QRect &window, bool centred) const
{
    const int other = oppositeMarkKind(lightMarkKind());
    const MarkDetection found = centred ? CameraDetection::detectCentredCircle(picture, other, true)
                                        : CameraDetection::detectInRect(picture, window, other, false);
    return found.kind == MarkDetection::Circle;
}

// Chooses the text from the switch alone and does not search. Call it only once the other polarity
// has shown a mark, or the text will be untrue.
QString CameraController::polarityHint() const
{
    if (page && page->lightMarksSwitch()->isChecked())
        return tr("No light mark found, but a dark one is there: turn off Light marks on dark material");
    return tr("No dark mark found, but a light one is there: turn on Light marks on dark material (top of the panel)");
}

// Matches the design outline of one mark against the picture, at the saved scale of each axis. A
// letter without a design mark, or one whose window size is not positive, gives an empty result,
// and this holds for a whole picture search too.
MarkDetection CameraController::detectMarker(const QImage &picture, const QString &letter, bool wholePicture) const
{
    const DesignMark *mark = designMark(letter);
    const int b = markWindowSize(letter, picture.size());
    if (!mark || b <= 0)
        return MarkDetection();
    // The square window sits in the middle: with b = 400 in a 1280 x 960 picture it starts at
    // (440, 280).
    const QRect window =
        wholePicture ? picture.rect() : QRect((picture.width() - b) / 2, (picture.height() - b) / 2, b, b);
    return CameraDetection::matchMarkerTemplate(picture, window, mark->outline, mark->centre,
                                                scaleCalibration.mmPerPixelX, scaleCalibration.mmPerPixelY,
                                                lightMarkKind(), true);
}

// Returns true only when the marker was matched, applied and named in detectedMark, which is what
// captureRegistrationMarker asks for. Each failure leaves the detection cleared and a status text
// behind.
bool CameraController::detectPrintedMarker(const QString &letter)
{
    detectionTargetMark = letter;
    clearDetection();
    const DesignMark *mark = designMark(letter);
    if (!mark || !mark->valid || mark->outline.isEmpty()) {
        showStatus(tr("Put the marks alone on a layer with Output off first"));
        return false;
    }
    if (!lastPictureClock.isValid() || lastPictureClock.elapsed() > 2000 || detectionPicture.isNull()) {
        showStatus(tr("Start the camera preview before detection"));
        return false;
    }
    // Taking the smaller of the two scales makes one missing axis enough to refuse.
    if (std::min(scaleCalibration.mmPerPixelX, scaleCalibration.mmPerPixelY) <= 0.0) {
        showStatus(tr("Save the px/mm scale in Setup first"));
        return false;
    }
    // Both searches below use this one copy, so the polarity hint speaks of the same picture that
    // failed.
    const QImage picture = detectionPicture.copy();
    const int b = markWindowSize(letter, picture.size());
    if (b <= 0) {
        showStatus(tr("Marker %1 is too large for the camera view. Use a smaller printed marker.").arg(letter));
        return false;
    }
    showMarkZone(QSize(b, b));
    const MarkDetection found = detectMarker(picture, letter, false);
    if (found.kind == MarkDetection::PrintedMarker) {
        applyDetection(picture, found, false);
        // This has to follow applyDetection, which clears detectedMark.
        detectedMark = letter;
        return true;
    }
    // The same centred window that detectMarker uses when wholePicture is false.
    const QRect window((picture.width() - b) / 2, (picture.height() - b) / 2, b, b);
    const MarkDetection other = CameraDetection::matchMarkerTemplate(
        picture, window, mark->outline, mark->centre, scaleCalibration.mmPerPixelX, scaleCalibration.mmPerPixelY,
        oppositeMarkKind(lightMarkKind()), true);
    showStatus(other.found() ? polarityHint()
                             : tr("Centre the whole printed marker %1 in the green box and try again.").arg(letter));
    return false;
}

// Draws the result on both previews, then stores it for the capture and setup steps and shows it
// as text. It expects a result that was found: whatever is neither a circle nor a printed marker
// is worded as a cross.
void CameraController::applyDetection(const QImage &picture, const MarkDetection &result, bool fromDetect)
{
    detectedMark.clear();
    // At least 1, so the divisions below hold for an empty picture.
    const double pictureWidth = std::max(1, picture.width());
    const double pictureHeight = std::max(1, picture.height());
    const bool isCircle = result.kind == MarkDetection::Circle;
    if (page) {
        for (CameraPreview *preview : {page->pagePreview(), page->windowPreview()}) {
            // The picture is fitted whole and centred, leaving bars on the longer side. A 1280 x
            // 960 picture in a 640 x 640 preview gets s = 0.5 and bars of 80 above and below, so
            // the point (640, 480) is drawn at (320, 320).
            const double s = std::min(preview->width() / pictureWidth, preview->height() / pictureHeight);
            const QPointF shown((preview->width() - pictureWidth * s) / 2.0 + result.centre.x() * s,
                                (preview->height() - pictureHeight * s) / 2.0 + result.centre.y() * s);
            if (isCircle)
                preview->setMarker(shown, result.radius * s, true);
            else
                preview->setCrossMarker(shown, true);
        }
    }
    if (isCircle) {
        detectedRadiusPx = result.radius;
        circleDetected = true;
        detectedCentrePx = result.centre;
    } else {
        // A mark without a radius drops the circle's measurements. mmPerPixel is set again below
        // if a scale is saved.
        detectedRadiusPx = 0.0;
        circleDetected = false;
        measuredRadiusKnown = false;
        mmPerPixel = 0.0;
    }
    detectionValid = true;
    // Pixel centres run from 0 to width - 1, so the middle of 1280 columns is 639.5 and a mark at
    // 649.5 is 10 px off. Positive means right in X and down in Y.
    centreErrorPx = QPointF(result.centre.x() - (picture.width() - 1) / 2.0,
                            result.centre.y() - (picture.height() - 1) / 2.0);
    // captureRegistrationMarker compares this size with the current picture and refuses the
    // capture if they differ.
    detectionPictureSize = picture.size();

    const double diameterPx = 2.0 * result.radius;
    setupCircleFound = fromDetect && page && page->isSetupShownInWindow() && isCircle && diameterPx > 0.0;
    // The diameter is measured with the X scale. Without a saved one, a circle keeps the
    // mmPerPixel already held.
    if (scaleCalibration.mmPerPixelX > 0.0)
        mmPerPixel = scaleCalibration.mmPerPixelX;
    // A scale of 0 stands for unknown and switches the text to pixels. With 0.02 mm per pixel, a
    // radius of 50 px reads as 2.00 mm across.
    const double scale = isCircle && mmPerPixel > 0.0 ? mmPerPixel : 0.0;
    measuredRadiusKnown = isCircle && scale > 0.0;

    QString text;
    if (isCircle) {
        qDebug().noquote() << "[CameraDetection] center =" << result.centre << "radius_px =" << result.radius
                           << "diameter_px =" << diameterPx << "entered_diameter_mm ="
                           << numberFromField(page ? page->markDiameterEdit() : nullptr, 0.0)
                           << "mm_per_px =" << scale << "px_per_mm =" << (scale > 0.0 ? 1.0 / scale : 0.0);
        if (scale > 0.0)
            text = tr("Circle detected, %1 mm across. Centre error: X %2 px, Y %3 px")
                       .arg(QString::number(diameterPx * scale, 'f', 2), oneDecimal(centreErrorPx.x()),
                            oneDecimal(centreErrorPx.y()));
        else
            text = tr("Circle detected. Centre error: X %1 px, Y %2 px | Dia: %3 px")
                       .arg(oneDecimal(centreErrorPx.x()), oneDecimal(centreErrorPx.y()),
                            QString::number(diameterPx, 'f', 2));
    } else if (result.kind == MarkDetection::PrintedMarker) {
        text = tr("Canvas marker matched. %1")
                   .arg(tr("off centre X %1, Y %2 px").arg(oneDecimal(centreErrorPx.x()), oneDecimal(centreErrorPx.y())));
    } else {
        text = tr("Cross centre detected. Centre error: X %1 px, Y %2 px")
                   .arg(oneDecimal(centreErrorPx.x()), oneDecimal(centreErrorPx.y()));
    }
    showStatus(text);
}
