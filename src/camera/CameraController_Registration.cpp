// The registration side of the camera panel: the fit of the captured marks
// with its status, details and per-mark labels, the alignment that Frame,
// Run and Send use, and the guidance text with the one button that does
// the next step.

#include "camera/CameraController.h"

#include "camera/CameraPage.h"
#include "camera/RegistrationFit.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace {

const QStringList &registrationLetters()
{
    // Built on first use and kept, so the callers can loop over it by reference. Its order decides
    // which label belongs to which mark.
    static const QStringList all = RegistrationFit::markLetters();
    return all;
}

} // namespace

// Gathers what the fit needs. A mark without a valid design or without a capture is left out of
// that list rather than entered with zeros, and the two lists need not hold the same letters.
RegistrationFit::Marks CameraController::registrationMarks() const
{
    RegistrationFit::Marks marks;
    for (const QString &letter : registrationLetters()) {
        const DesignMark *mark = designMark(letter);
        if (mark && mark->valid)
            marks.designs.insert(letter, RegistrationFit::DesignCentre{mark->centre, mark->approximate});
        const MarkCapture *capture = markCapture(letter);
        if (capture && capture->captured)
            marks.captures.insert(letter, RegistrationFit::MarkPosition{capture->head, capture->laserTarget});
    }
    return marks;
}

void CameraController::setFitMode(int mode)
{
    // A value out of range is brought into it first, so it may turn out to be the current mode and
    // change nothing.
    const int clamped = int(RegistrationFit::clampFitMode(mode));
    if (clamped == fitMode)
        return;
    fitMode = clamped;
    // Consent to a doubtful fit holds for the mode it was given in, so a new mode has to be
    // accepted again.
    useFitAnyway = false;
    updateFitStatus();
}

// With nothing captured it returns a default alignment without refreshing or solving anything.
RegistrationAlignment CameraController::registrationAlignment()
{
    if (!hasCapturedMarks())
        return RegistrationAlignment();
    // Must come before registrationMarks, so that the fit uses the refreshed designs.
    refreshMarks();
    return RegistrationFit::registrationAlignment(registrationMarks(), RegistrationFit::FitMode(fitMode),
                                                  useFitAnyway, headAtMarkA, markAHeadTarget);
}

// Solves the fit and spreads the result: the mismatched mark is kept for the guidance, the texts
// go to the page, and the row labels follow.
void CameraController::updateFitStatus()
{
    const RegistrationFit::Marks marks = registrationMarks();
    const RegistrationFit::FitResult fit =
        RegistrationFit::solveRegistrationFit(marks, RegistrationFit::FitMode(fitMode));
    const RegistrationFit::FitStatus status = RegistrationFit::fitStatus(marks, fit, useFitAnyway, refoundMarks);
    // Stored even without a page, since updateGuidance reads it to choose its text and step.
    mismatchedMark = status.mismatchedMark;
    if (page) {
        page->capturedCountLabel()->setText(status.status);
        page->diagnosticsLabel()->setText(status.details);
        page->mismatchWarning()->setText(status.mismatch);
        page->mismatchWarning()->setVisible(status.mismatchVisible);
        page->useFitAnywayButton()->setVisible(status.useAnywayVisible);
    }
    updateCaptureLabels();
}

void CameraController::updateCaptureLabels()
{
    if (!page)
        return;
    // Gathers and solves for itself, so the labels can be brought up to date without
    // updateFitStatus having run.
    const RegistrationFit::Marks marks = registrationMarks();
    const RegistrationFit::FitResult fit =
        RegistrationFit::solveRegistrationFit(marks, RegistrationFit::FitMode(fitMode));
    const QList<QLabel *> labels = page->markCaptureLabels();
    // Stops at the shorter list, so a page with fewer labels than there are letters is no trouble.
    for (int i = 0; i < registrationLetters().size() && i < labels.size(); ++i) {
        const RegistrationFit::CaptureLabel label = RegistrationFit::captureLabel(registrationLetters().at(i), marks, fit);
        labels.at(i)->setText(label.text);
        labels.at(i)->setToolTip(label.toolTip);
    }
}

// Chooses the text, the button's label and its action together. The order of the branches is the
// priority: a running search comes first, then the camera setup, the marks in the design, the
// captures and last the alignment. It relies on mismatchedMark as updateFitStatus left it.
void CameraController::updateGuidance()
{
    QPushButton *button = page ? page->nextStepButton() : nullptr;
    if (!button)
        return;
    const QString working = currentMarkLetter();
    const DesignMark *workingMark = designMark(working);
    page->setMarkerHint(working, workingMark ? workingMark->outline : QList<QPolygonF>());

    int present = 0;
    int captured = 0;
    QString firstMissing;
    for (const QString &letter : registrationLetters()) {
        const DesignMark *mark = designMark(letter);
        if (!mark || !mark->valid)
            continue;
        // Only marks with a valid design are counted, so a capture whose design is gone does not
        // raise the numbers.
        ++present;
        if (markCapture(letter)->captured)
            ++captured;
        else if (firstMissing.isEmpty())
            firstMissing = letter;
    }
    const bool aCaptured = markCapture(QStringLiteral("A"))->captured;
    // Waiting for the user is left out because it has its own text and offers a way to go on.
    const bool finding = findState != Idle && findState != WaitingForUser;

    QString text;
    QString label;
    int step = NoStep;
    if (finding || !pendingCaptureMark.isEmpty()) {
        text = tr("Finding mark %1. Keep clear of the machine.")
                   .arg(findState != Idle ? findMark : QStringLiteral("A"));
        label = tr("Stop");
        // A capture that is pending while no search runs has nothing to stop, so the button then
        // stays disabled.
        step = finding ? Stop : NoStep;
    } else if (findState == WaitingForUser) {
        text = tr("Mark %1 was not found. Jog until it is in the picture, then Search Here - or press Capture on "
                  "its row. Skip leaves it out.")
                   .arg(findMark);
        label = tr("Stop");
        step = Stop;
    } else if (!isCalibrated()) {
        text = tr("The camera is not set up yet: its scale and its offset from the laser are measured once, in "
                  "Setup.");
        label = tr("Open Setup");
        step = OpenSetup;
    } else if (present < 3) {
        text = tr("Put 3 or 4 vector marks alone on a layer with Output off, or choose that layer as the Mark "
                  "layer.");
        // The step stays NoStep: the button names what comes next but is disabled until three
        // marks exist.
        label = tr("Find Marks");
    } else if (!aCaptured) {
        text = tr("Jog the camera over mark A (the top-left mark), then Find Marks. The head then goes to B, C and "
                  "D by itself.");
        label = tr("Find Marks");
        step = FindFromA;
    } else if (captured < present && captured < 3) {
        // Three captures are enough to go on. With four marks present, two captured lead here,
        // while three go to the alignment below.
        text = tr("%1 of %2 marks found. Find the rest: the head goes to each by itself.").arg(captured).arg(present);
        // If B is missing the label names the whole run B-D; if B is already there it says the
        // rest.
        label = tr("Find %1").arg(firstMissing == QLatin1String("B") ? tr("B-D") : tr("the rest"));
        step = FindRest;
    } else {
        // Asks the fit directly, as the member function of the same name would also refresh the
        // marks.
        const RegistrationAlignment alignment = RegistrationFit::registrationAlignment(
            registrationMarks(), RegistrationFit::FitMode(fitMode), useFitAnyway, headAtMarkA, markAHeadTarget);
        // Checked before the plain mismatch: a mark found twice in the same place would give the
        // same result again, so the user is offered the choice to accept it.
        if (!alignment.error.isEmpty() && !mismatchedMark.isEmpty() && refoundMarks.contains(mismatchedMark)) {
            text = tr("Mark %1 was found twice in the same place, away from where the other marks put it. Look at "
                      "it on the sheet: if it is fine, press Use This Fit Anyway below.")
                       .arg(mismatchedMark);
            label = tr("Find %1 Again").arg(mismatchedMark);
            step = FindAgain;
        } else if (!alignment.error.isEmpty() && !mismatchedMark.isEmpty()) {
            text = tr("Mark %1 does not match the others. Find it again: the head goes back to it by itself.")
                       .arg(mismatchedMark);
            label = tr("Find %1 Again").arg(mismatchedMark);
            step = FindAgain;
        } else if (!alignment.error.isEmpty()) {
            text = tr("The marks are found but the job cannot be aligned: see the warning below.");
            label = captured < present ? tr("Find the rest") : tr("New Sheet");
            // More marks may mend the fit while some are missing; when all are captured, only a
            // new start is left.
            step = captured < present ? FindRest : NewSheet;
        } else if (alignment.headOnMarkerA) {
            text = tr("Ready. In the main window press Frame to check, then Run. Next sheet: New Sheet.");
            label = tr("New Sheet");
            step = NewSheet;
        } else {
            text = tr("Aligned to %1 marks. Move the laser to A: the job starts there.").arg(captured);
            label = tr("Move Laser to A");
            step = MoveLaserToA;
        }
    }

    page->capturedCountLabel()->setVisible(captured > 1);
    // Hidden when the main button already offers the same action, and when there is nothing to
    // clear.
    page->newSheetButton()->setVisible(step != NewSheet && captured > 0);
    // Kept so that a click does what the label said when it was last written.
    nextStep = step;
    page->nextStepText()->setText(text);
    button->setText(label);
    button->setEnabled(step != NoStep);
    const QString name = step == Stop ? QStringLiteral("cameraSecondaryBtn") : QStringLiteral("cameraPrimaryBtn");
    // Done only on a change, since applying the style again costs time and this runs often.
    if (button->objectName() != name) {
        button->setObjectName(name);
        // The page's style sheet picks the look by the object name.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
}

// Carries out the step last stored by updateGuidance and works out nothing itself.
void CameraController::onNextStep()
{
    switch (nextStep) {
    case OpenSetup:
        if (page)
            page->setMode(1);
        break;
    case FindFromA:
        // Asked again at the click, as things may have changed since the button was labelled.
        if (canFindFromA()) {
            // Set before the capture starts, so that it is already known when A is found.
            findRestAfterA = true;
            captureMarkHere(QStringLiteral("A"));
        }
        break;
    case FindRest:
        toggleAutoCapture();
        break;
    case FindAgain:
        findMismatchedMarkAgain();
        break;
    case Stop:
        stopFindMarks(tr("stopped. A move already sent still finishes"));
        break;
    case MoveLaserToA:
        moveLaserToCapturedRegistrationMarker(QStringLiteral("A"));
        break;
    case NewSheet:
        clearRegistrationMarkerCaptures();
        break;
    // NoStep ends here and does nothing.
    default:
        break;
    }
}
