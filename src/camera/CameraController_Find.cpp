// Find Marks and the mark captures: one mark captured where the camera sees
// it, the head driven by the controller itself from mark to mark, the search
// around a mark that is not where the others put it, the laser sent to a
// captured mark, and New Sheet.

#include "camera/CameraController.h"

#include "camera/CameraPage.h"
#include "document/HV_QGraphicsScene.h"
#include "view/HV_QGraphicsView.h"

#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Time limits and thresholds, in ms and mm unless named otherwise.
constexpr int kPictureFreshMs = 2000;
// Wait before asking again when the position request was refused.
constexpr int kRequestRetryMs = 400;
constexpr int kFirstMoveCheckMs = 150;
constexpr int kMoveCheckMs = 300;
// Covers the whole stay at one spot: the timer starts on arrival and is not restarted by a missed
// picture.
constexpr int kSteadyPictureWaitMs = 16000;
constexpr double kArrivedMm = 0.1;
// Smaller than kArrivedMm, so a head that stands still short of its target can be told from one
// that has arrived.
constexpr double kStillMm = 0.02;
// Must stay below kArrivedMm, since goToCameraTarget relies on a skipped move being judged as
// arrived.
constexpr double kAlreadyThereMm = 0.05;
constexpr double kRecentreMm = 0.5;
constexpr int kMaxRecentres = 2;
// Tells a stop at the expected place from one at a search offset, which lies at least 1 mm away.
constexpr double kNearExpectedMm = 0.2;
constexpr double kBedMarginMm = 0.01;

QString findFixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

double offsetLength(const QPointF &p)
{
    return std::hypot(p.x(), p.y());
}

} // namespace

// Lays out the camera offsets to try around the expected place, in mm. Each step is 0.8 of the
// view less the mark, so neighbouring views overlap by more than the mark and one on the border is
// whole in one of them. At 1280 x 960, 0.02 mm per pixel and a 5 mm mark, the steps are 16.48 and
// 11.36 mm.
QList<QPointF> CameraController::markSearchOffsets(const QSize &pictureSize, double mmPerPixel, double markSizeMm)
{
    const double stepX = (pictureSize.width() * mmPerPixel - markSizeMm) * 0.8;
    const double stepY = (pictureSize.height() * mmPerPixel - markSizeMm) * 0.8;
    QList<QPointF> offsets;
    // Written as a negation so that NaN also gives an empty list, as does a mark that nearly fills
    // the view.
    if (!(stepX >= 1.0) || !(stepY >= 1.0))
        return offsets;
    // Ring 1 gives 8 places and ring 2 gives 16. The centre is left out because it has been looked
    // at before the offsets are asked for.
    for (int ring = 1; ring <= 2; ++ring) {
        for (int i = -ring; i <= ring; ++i) {
            for (int j = -ring; j <= ring; ++j) {
                if (std::max(std::abs(i), std::abs(j)) == ring)
                    offsets.append(QPointF(j * stepX, i * stepY));
            }
        }
    }
    // Nearest first, to keep the travel short; the stable sort leaves equal distances in row
    // order. With the steps above, (0, -11.36) and (0, 11.36) come before (-16.48, 0).
    std::stable_sort(offsets.begin(), offsets.end(),
                     [](const QPointF &a, const QPointF &b) { return offsetLength(a) < offsetLength(b); });
    return offsets;
}

// Allows three times the travel time, with the speed taken as mm per second, plus a fixed base:
// 100 mm at speed 50 gives 6000 ms + baseMs. A speed of 0 or less counts as 1, which avoids
// dividing by zero.
int CameraController::findMoveDeadline(double distanceMm, int speed, int baseMs)
{
    const double v = speed > 0 ? double(speed) : 1.0;
    return int(std::floor(distanceMm * 3000.0 / v)) + baseMs;
}

// Both stamps must come from the same clock. With arrival at 1000 and a settle time of 300, a
// request at 1300 counts and one at 1299 does not.
bool CameraController::pictureCountsAfterArrival(qint64 requestStamp, qint64 arrivalStamp, int settleMs)
{
    return requestStamp - arrivalStamp >= settleMs;
}

// Steady means at most 1 px apart in a straight line, not per axis.
bool CameraController::isSteadySighting(const QPointF &heldPx, const QPointF &seenPx)
{
    return offsetLength(seenPx - heldPx) <= 1.0;
}

// An active timer alone is not enough: a camera that has stopped delivering fails on the age of
// its last picture.
bool CameraController::cameraRunning() const
{
    return snapshotTimer->isActive() && lastPictureClock.isValid() && lastPictureClock.elapsed() <= kPictureFreshMs;
}

// Checks only what capturing mark A needs and reports the first thing missing. The scale is left
// to the detection, and the camera offset to canFindRest.
bool CameraController::canFindFromA()
{
    if (!positionRequester) {
        showStatus(tr("Connect to the machine first"));
        return false;
    }
    if (!cameraRunning()) {
        showStatus(tr("Start the camera first"));
        return false;
    }
    const DesignMark *a = designMark(QStringLiteral("A"));
    if (!a || !a->valid || a->outline.isEmpty()) {
        showStatus(tr("Put the marks alone on a layer with Output off: mark A is the top-left one"));
        return false;
    }
    return true;
}

// Checks what driving to the other marks needs: besides the camera and the machine, a scale on
// both axes, the camera offset, and a captured mark from which the others can be placed.
bool CameraController::canFindRest()
{
    if (!positionRequester) {
        showStatus(tr("Machine connection unavailable"));
        return false;
    }
    if (!cameraRunning()) {
        showStatus(tr("Start the camera first"));
        return false;
    }
    if (!(scaleCalibration.mmPerPixelX > 0.0) || !(scaleCalibration.mmPerPixelY > 0.0)) {
        showStatus(tr("Save the px/mm scale in Setup first"));
        return false;
    }
    // An offset of zero on both axes counts as not worked out; zero on one axis alone is accepted.
    if (std::abs(cameraOffset.x()) <= 1e-12 && std::abs(cameraOffset.y()) <= 1e-12) {
        showStatus(tr("Work out the camera offset in Setup first"));
        return false;
    }
    if (!hasCapturedMarks()) {
        showStatus(tr("Jog the camera over mark A and press Find Marks: the other marks are found from it"));
        return false;
    }
    return true;
}

// Without a view, or with a bed of no size, every point counts as on it.
bool CameraController::sheetContains(const QPointF &point, double margin) const
{
    if (!scene)
        return true;
    const QList<QGraphicsView *> views = scene->views();
    const auto *view = views.isEmpty() ? nullptr : qobject_cast<const HV_QGraphicsView *>(views.first());
    if (!view)
        return true;
    const QRectF bed = view->sheetRect();
    if (!(bed.width() > 0.0) || !(bed.height() > 0.0))
        return true;
    // A positive margin widens the bed on all sides, so a target on the edge is not lost to
    // rounding.
    return bed.adjusted(-margin, -margin, margin, margin).contains(point);
}

// First half of a capture by hand: detects the marker in the current picture, then asks for the
// head's position. The capture itself is completed in onCapturePosition. It is also allowed while
// the search waits for the user, so a mark can be captured by hand in the middle of a run.
void CameraController::captureMarkHere(const QString &markerId)
{
    if (findState != Idle && findState != WaitingForUser) {
        showStatus(tr("Finding the marks: wait, or press Stop"));
        return;
    }
    if (positionRequestPending)
        return;
    if (!detectPrintedMarker(markerId)) {
        findRestAfterA = false;
        return;
    }
    // Set before the request, so that the letter is already there if the answer comes during the
    // call.
    pendingCaptureMark = markerId;
    requestHeadPosition(Show);
    // With no request pending there is no reply to wait for, so the letter and the planned search
    // for the other marks are dropped.
    if (!positionRequestPending) {
        pendingCaptureMark.clear();
        findRestAfterA = false;
    }
    refreshUi();
}

// Second half of a capture by hand. A success either lets a waiting search go on, if this is the
// mark it waits for, or starts the search for the rest after mark A. A failure leaves a waiting
// search waiting.
void CameraController::onCapturePosition(const QString &letter)
{
    if (captureRegistrationMarker(letter)) {
        if (findState == WaitingForUser && findMark == letter) {
            foundByCamera.append(letter);
            findNextMark();
        } else if (findRestAfterA) {
            // Cleared before the search starts, so a later capture does not start it again.
            findRestAfterA = false;
            toggleAutoCapture();
        }
    } else {
        findRestAfterA = false;
    }
    refreshUi();
}

// Joins the head's position with the detected centre into a laser target. The refusals leave the
// captures untouched, and the caller must have run a detection of this same mark first.
bool CameraController::captureRegistrationMarker(const QString &markerId)
{
    QPointF head;
    if (!headFromLabel(&head)) {
        showStatus(tr("Read Position before capturing a marker"));
        return false;
    }
    // The detection must be valid, belong to this mark and come from a picture of the present
    // size, since the centre error is held in pixels.
    if (!detectionValid || detectedMark != markerId || detectionPictureSize != detectionPicture.size()) {
        showStatus(tr("Detect the printed marker's centre before capturing it"));
        return false;
    }
    // These two values only decide whether a scale is known; the error itself is converted in
    // centreErrorMm. Y falls back to mmPerPixel and then to the X scale.
    const double sx = scaleCalibration.mmPerPixelX > 0.0 ? scaleCalibration.mmPerPixelX : mmPerPixel;
    const double sy = scaleCalibration.mmPerPixelY > 0.0 ? scaleCalibration.mmPerPixelY
                      : mmPerPixel > 0.0                 ? mmPerPixel
                                                         : scaleCalibration.mmPerPixelX;
    if (!(sx > 0.0) || !(sy > 0.0)) {
        showStatus(tr("Save the px/mm scale before capturing markers"));
        return false;
    }
    MarkCapture *capture = markCapture(markerId);
    if (!capture)
        return false;
    const QPointF error = centreErrorMm();
    // A new capture changes the fit, so an earlier acceptance of a mismatch no longer holds.
    useFitAnyway = false;
    capture->captured = true;
    capture->head = head;
    // Head (100, 50), offset (30, 0) and error (0.2, -0.1) give (70.2, 49.9). The search adds the
    // same offset to go from a mark to its camera position, so both signs must change together.
    capture->laserTarget = head - cameraOffset + error;
    detectionTargetMark.clear();
    updateFitStatus();
    showStatus(tr("Captured marker %1 at camera (%2, %3). Laser target (%4, %5)")
                   .arg(markerId, findFixed(head.x(), 2), findFixed(head.y(), 2), findFixed(capture->laserTarget.x(), 2),
                        findFixed(capture->laserTarget.y(), 2)));
    return true;
}

// Starts the search when idle and stops it in any other state, including while it waits for the
// user. A start queues the marks still uncaptured and checks every target before the head moves.
void CameraController::toggleAutoCapture()
{
    if (findState != Idle) {
        stopFindMarks(tr("stopped. A move already sent still finishes"));
        return;
    }
    if (!canFindRest())
        return;
    findQueue.clear();
    for (const QString &letter : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}) {
        const DesignMark *mark = designMark(letter);
        const MarkCapture *capture = markCapture(letter);
        // Marks without a usable outline are passed over, and captured ones are kept, so pressing
        // again only fills the gaps.
        if (mark && mark->valid && !mark->outline.isEmpty() && capture && !capture->captured)
            findQueue.append(letter);
    }
    if (findQueue.isEmpty()) {
        showStatus(tr("The other marks are already captured. New Sheet to find them again."));
        return;
    }
    // All targets are tested first, so a run does not begin when one of its marks is out of reach.
    for (const QString &letter : qAsConst(findQueue)) {
        const QPointF camera = expectedMarkTarget(letter) + cameraOffset;
        if (!sheetContains(camera, kBedMarginMm)) {
            // A copy is needed because letter refers into findQueue, which is cleared before the
            // message is built.
            const QString letterOutside = letter;
            findQueue.clear();
            showStatus(tr("Mark %1 would need the camera at X %2, Y %3: outside the bed. Capture it by hand, or "
                          "place the sheet so all marks can be reached.")
                           .arg(letterOutside, findFixed(camera.x(), 1), findFixed(camera.y(), 1)));
            return;
        }
    }
    foundByCamera.clear();
    skippedMarks.clear();
    searchHere = false;
    findNextMark();
}

// Takes the next mark from the queue and asks for the head's position. With the queue empty, a
// mark that does not match the others is searched once more before the run ends.
void CameraController::findNextMark()
{
    if (findQueue.isEmpty()) {
        updateFitStatus();
        const MarkCapture *capture = markCapture(mismatchedMark);
        // refoundMarks allows one automatic retry per mark; without it a mark that keeps
        // mismatching would be searched for ever.
        if (!mismatchedMark.isEmpty() && capture && !refoundMarks.contains(mismatchedMark)) {
            const QString letter = mismatchedMark;
            refoundMarks.append(letter);
            *markCapture(letter) = MarkCapture();
            if (letter == QLatin1String("A"))
                headAtMarkA = false;
            foundByCamera.removeAll(letter);
            // Refills the queue, so the second test for an empty queue fails and the run goes on
            // with this mark.
            findQueue.append(letter);
            updateFitStatus();
            showStatus(tr("Mark %1 does not match the others: finding it again").arg(letter));
        }
    }
    if (findQueue.isEmpty()) {
        // endFindMarks leaves foundByCamera and skippedMarks alone, so the message can still list
        // them.
        endFindMarks();
        const QString found = foundByCamera.isEmpty() ? tr("none") : foundByCamera.join(QStringLiteral(", "));
        if (skippedMarks.isEmpty())
            showStatus(tr("All marks found (%1 by the camera). Next: Move Laser to A.").arg(found));
        else
            showStatus(tr("Marks found: %1 by the camera, %2 skipped. The fit needs three marks.")
                           .arg(found, skippedMarks.join(QStringLiteral(", "))));
        return;
    }
    if (page)
        page->searchRow()->hide();
    findMark = findQueue.takeFirst();
    recentreCount = 0;
    searchOffsets.clear();
    // The state is set before the poll, because onFindPosition acts on it and the reply may arrive
    // within the request.
    findState = AwaitingPosition;
    stepClock.restart();
    showStatus(tr("Find Marks: going to mark %1").arg(findMark));
    pollFindPosition();
}

// Asks for the head's position, both at the start of a mark and during a move. The time limits are
// checked first, so refused or unanswered requests cannot repeat endlessly.
void CameraController::pollFindPosition()
{
    if (findState == Moving && stepClock.elapsed() > moveDeadlineMs) {
        stopFindMarks(tr("the head did not reach mark %1 in time").arg(findMark));
        return;
    }
    if (findState == AwaitingPosition && stepClock.elapsed() > findLimits.positionGiveUpMs) {
        stopFindMarks(tr("the machine did not report the head's position"));
        return;
    }
    awaitingPosition = true;
    // An empty string means the request was accepted. Any other text is a refusal, and the request
    // is tried again after kRequestRetryMs.
    const QString refused = positionRequester ? positionRequester() : tr("Machine connection unavailable");
    if (!refused.isEmpty()) {
        awaitingPosition = false;
        findTimer->start(kRequestRetryMs);
        return;
    }
    // The reply may have come while the request was sent.
    if (awaitingPosition && findState != Idle)
        findTimer->start(findLimits.replyWaitMs);
}

// One timer serves every step, and the state tells what its end means: while looking the time has
// run out, while awaiting a position or moving it is time to ask again. In the other states it
// does nothing.
void CameraController::onFindTimer()
{
    if (findState == Looking)
        stopFindMarks(tr("no steady picture of mark %1 came from the camera").arg(findMark));
    else if (findState == AwaitingPosition || findState == Moving)
        pollFindPosition();
}

// Handles a position report by state. The first report for a mark fixes where the camera should
// go; later ones judge whether the head has arrived, is still under way or has stopped short.
void CameraController::onFindPosition(const QPointF &head)
{
    if (findState == AwaitingPosition) {
        lastHeadPosition = head;
        const QPointF target = expectedMarkTarget(findMark);
        if (std::isnan(target.x()) || std::isnan(target.y())) {
            stopFindMarks(tr("mark %1 is not on the canvas").arg(findMark));
            return;
        }
        // For Search Here the head's present place becomes the expected one, so the move has no
        // length and the looking starts at once. The flag serves one report only.
        expectedCameraPosition = searchHere ? head : target + cameraOffset;
        searchHere = false;
        goToCameraTarget(expectedCameraPosition);
        return;
    }
    if (findState != Moving)
        return;
    const double d = offsetLength(head - moveTarget);
    if (d <= kArrivedMm) {
        findState = Looking;
        lastHeadPosition = head;
        arrivalClock = clock.elapsed();
        // Sightings and misses from the last stop must not count towards this one.
        hasSighting = false;
        missedPictures = 0;
        findTimer->start(kSteadyPictureWaitMs);
        showStatus(tr("Find Marks: at mark %1, looking for it").arg(findMark));
        return;
    }
    // Counts reports in a row with less than kStillMm of movement; any larger step starts the
    // count again.
    if (offsetLength(head - lastHeadPosition) < kStillMm)
        ++stillCount;
    else
        stillCount = 0;
    lastHeadPosition = head;
    if (stillCount > 2) {
        // A head still at its starting point may not have begun to move, so it gets
        // moveStartWaitMs before it counts as stopped.
        const bool notStarted =
            offsetLength(head - moveStart) <= kStillMm && stepClock.elapsed() <= findLimits.moveStartWaitMs;
        if (!notStarted) {
            stopFindMarks(tr("the head stopped at X %1, Y %2, %3 mm from where it was sent")
                              .arg(findFixed(head.x(), 2), findFixed(head.y(), 2), findFixed(d, 2)));
            return;
        }
    }
    if (stepClock.elapsed() <= moveDeadlineMs)
        findTimer->start(kMoveCheckMs);
    else
        stopFindMarks(tr("the head did not reach mark %1 in time").arg(findMark));
}

// Sends the camera to a place and starts watching the move. lastHeadPosition must be current,
// because the move is sent as the difference from it.
void CameraController::goToCameraTarget(const QPointF &target)
{
    if (!sheetContains(target, kBedMarginMm)) {
        stopFindMarks(tr("mark %1 would need the camera at X %2, Y %3, outside the bed")
                          .arg(findMark, findFixed(target.x(), 1), findFixed(target.y(), 1)));
        return;
    }
    stillCount = 0;
    moveTarget = target;
    moveStart = lastHeadPosition;
    stepClock.restart();
    findState = Moving;
    const QPointF delta = target - lastHeadPosition;
    const double dist = offsetLength(delta);
    // Too short to be worth a move. The direct call finds the state Moving and the distance within
    // kArrivedMm, so it goes straight on to looking; state and target must therefore be set first.
    if (dist < kAlreadyThereMm) {
        onFindPosition(lastHeadPosition);
        return;
    }
    // Raised only during the call, so that the move can be known as the search's own. The move is
    // relative here, while the laser move passes true with a target position.
    ownMove = true;
    const bool sent = sendHeadMove(delta, false);
    ownMove = false;
    if (!sent) {
        stopFindMarks(tr("the move was not sent: connect to the machine"));
        return;
    }
    moveDeadlineMs = findMoveDeadline(dist, jogSpeed(), findLimits.moveDeadlineBaseMs);
    findTimer->start(kFirstMoveCheckMs);
}

// Judges one picture while the head stands at a place. A mark needs two sightings in a row that
// agree within 1 px; then it is centred if needed and captured. Misses lead to the places around
// it and at last to the user.
void CameraController::examineFindPicture()
{
    const QImage picture = detectionPicture.copy();
    // The smaller scale gives the smaller view, so the search steps stay on the short side.
    const double s = std::min(scaleCalibration.mmPerPixelX, scaleCalibration.mmPerPixelY);
    const DesignMark *mark = designMark(findMark);
    if (picture.isNull() || !(s > 0.0) || !mark || !mark->valid || mark->outline.isEmpty()) {
        stopFindMarks(tr("there is no picture or canvas marker shape to look for"));
        return;
    }
    const MarkDetection found = detectMarker(picture, findMark, true);
    if (found.kind == MarkDetection::PrintedMarker) {
        missedPictures = 0;
        // A first sighting, or one that has shifted, becomes the new reference and the next
        // picture decides.
        if (!hasSighting || !isSteadySighting(sightingCentrePx, found.centre)) {
            hasSighting = true;
            sightingCentrePx = found.centre;
            return;
        }
        findTimer->stop();
        applyDetection(picture, found, false);
        // captureRegistrationMarker refuses unless this names the mark, and applyDetection has
        // just cleared it.
        detectedMark = findMark;
        const QPointF error = centreErrorMm();
        // An error of (0.4, 0.4) mm is 0.57 mm long and brings another move. After two such moves
        // the mark is captured as it stands, with the remaining error included in the laser
        // target.
        if (offsetLength(error) > kRecentreMm && recentreCount < kMaxRecentres) {
            ++recentreCount;
            goToCameraTarget(lastHeadPosition + error);
            return;
        }
        if (captureRegistrationMarker(findMark)) {
            foundByCamera.append(findMark);
            findNextMark();
        } else {
            waitForUser(page ? page->statusLabel()->text() : QString());
        }
        return;
    }
    hasSighting = false;
    const double g = offsetLength(lastHeadPosition - expectedCameraPosition);
    ++missedPictures;
    // At the expected place two misses in a row are needed, at a search offset one is enough.
    if (missedPictures < (g < kNearExpectedMm ? 2 : 1))
        return;
    // Once the head has been moved to centre a mark, the mark had been seen, so losing it goes to
    // the user and not to the places around.
    if (recentreCount == 0) {
        // The list is made only at the expected place. After the last offset the head is too far
        // away to make it anew, which ends the search.
        if (searchOffsets.isEmpty() && g < kNearExpectedMm)
            searchOffsets = markSearchOffsets(picture.size(), s, mark->size);
        while (!searchOffsets.isEmpty()) {
            const QPointF candidate = expectedCameraPosition + searchOffsets.takeFirst();
            // Skipped here because goToCameraTarget would stop the whole run for a place outside
            // the bed.
            if (!sheetContains(candidate, 0.0))
                continue;
            showStatus(tr("Find Marks: mark %1 is not where expected, looking around it").arg(findMark));
            goToCameraTarget(candidate);
            return;
        }
    }
    waitForUser(tr("No complete match for the canvas shape of marker %1.").arg(findMark));
}

// Pauses the run and keeps findMark and the queue. It goes on through searchHereNow, skipMark or a
// capture by hand of this mark.
void CameraController::waitForUser(const QString &reason)
{
    findState = WaitingForUser;
    findTimer->stop();
    awaitingPosition = false;
    if (page)
        page->searchRow()->show();
    updateFitStatus();
    showStatus(tr("%1 Jog near mark %2 and press Search Here, or Skip to leave it out.").arg(reason, findMark));
}

void CameraController::searchHereNow()
{
    if (findState != WaitingForUser)
        return;
    if (page)
        page->searchRow()->hide();
    // Makes the next reported position the expected one. With the counter and the offsets reset,
    // the places around it can be searched as well.
    searchHere = true;
    recentreCount = 0;
    searchOffsets.clear();
    findState = AwaitingPosition;
    stepClock.restart();
    showStatus(tr("Find Marks: looking for mark %1 here").arg(findMark));
    pollFindPosition();
}

void CameraController::skipMark()
{
    if (findState != WaitingForUser)
        return;
    // The mark stays uncaptured, so a later run will queue it again.
    skippedMarks.append(findMark);
    findNextMark();
}

// The end of Find Marks, whether all marks were found or it was stopped.
void CameraController::endFindMarks()
{
    findState = Idle;
    findTimer->stop();
    awaitingPosition = false;
    findQueue.clear();
    searchHere = false;
    if (page)
        page->searchRow()->hide();
    updateFitStatus();
}

// Does nothing when idle, so callers need not check the state. The marks found so far stay
// captured and are listed in the message.
void CameraController::stopFindMarks(const QString &reason)
{
    if (findState == Idle)
        return;
    endFindMarks();
    if (foundByCamera.isEmpty())
        showStatus(tr("Find Marks stopped: %1").arg(reason));
    else
        showStatus(tr("Find Marks stopped: %1. Found: %2").arg(reason, foundByCamera.join(QStringLiteral(", "))));
}

// Drops the capture of the mismatched mark and starts a normal run, which also picks up other
// marks not yet captured. It must start from idle, since toggleAutoCapture would otherwise stop
// the run.
void CameraController::findMismatchedMarkAgain()
{
    if (mismatchedMark.isEmpty() || !markCapture(mismatchedMark) || findState != Idle || !canFindFromA())
        return;
    const QString letter = mismatchedMark;
    *markCapture(letter) = MarkCapture();
    if (letter == QLatin1String("A"))
        headAtMarkA = false;
    useFitAnyway = false;
    // Counts as this mark's retry, so findNextMark does not search it once more by itself.
    if (!refoundMarks.contains(letter))
        refoundMarks.append(letter);
    updateFitStatus();
    toggleAutoCapture();
}

void CameraController::acceptMismatchedFit()
{
    // Holds until the next capture, a new search for the mismatched mark, or the clearing of all
    // captures.
    useFitAnyway = true;
    updateFitStatus();
    showStatus(tr("The fit is used although a mark does not match the others"));
}

void CameraController::clearRegistrationMarkerCaptures()
{
    detectionTargetMark.clear();
    // The run is stopped before the captures are emptied, so it cannot go on from marks that are
    // gone.
    stopFindMarks(tr("the captures were cleared"));
    headAtMarkA = false;
    useFitAnyway = false;
    refoundMarks.clear();
    for (MarkCapture &capture : markCaptures)
        capture = MarkCapture();
    updateFitStatus();
    showStatus(tr("Cleared the captured marker positions"));
}

// Sends the head to the stored laser target, without the camera offset, so that the laser and not
// the camera stands over the mark.
void CameraController::moveLaserToCapturedRegistrationMarker(const QString &markerId)
{
    const MarkCapture *capture = markCapture(markerId);
    if (!capture || !capture->captured) {
        showStatus(tr("Capture marker %1 first").arg(markerId));
        return;
    }
    const QPointF target = capture->laserTarget;
    headAtMarkA = false;
    // Raised only while the move is sent, to tell a move to mark A from other moves.
    movingToMarkA = markerId == QLatin1String("A");
    const bool sent = sendHeadMove(target, true);
    movingToMarkA = false;
    // headAtMarkA was cleared above, so it is true here only if it was set during the send. The
    // target is then kept with it.
    if (headAtMarkA)
        markAHeadTarget = target;
    if (sent) {
        showStatus(tr("Moving the laser to %1: X %2, Y %3").arg(markerId, findFixed(target.x(), 2), findFixed(target.y(), 2)));
    } else {
        headAtMarkA = false;
        showStatus(tr("Move to marker %1 not sent: connect to the machine first").arg(markerId));
    }
}
