/*
 * Marks the gaps on the canvas, asks the user what to do about filled shapes that are not closed,
 * and turns the button into a result code. Both sets of buttons share the codes: 0 to go on
 * without the shapes, 1 after selecting them, 2 for anything else. The markers are cleared here
 * only when the user continues. The scene may be null from the start or vanish during the
 * question, so each use is checked.
 */
#include "job/OpenFillPrompt.h"

#include "app/MessageBoxes.h"
#include "document/HV_QGraphicsScene.h"

#include <QCoreApplication>
#include <QPointer>

int promptOpenFillShapes(QWidget *parent, HV_QGraphicsScene *scene, int count, const QList<QLineF> &gaps,
                         bool nothingElse)
{
    // Comes before the box opens, because its text refers to the red marks.
    if (scene)
        scene->showBreakMarkers(gaps);

    MessageBoxes::Request request;
    request.icon = QMessageBox::Warning;
    request.parent = parent;
    request.objectName = QStringLiteral("openFillShapesBox");
    request.title = QCoreApplication::translate("OpenFillPrompt", "Open shapes");
    request.buttons = QMessageBox::NoButton;
    if (nothingElse) {
        request.text = QCoreApplication::translate("OpenFillPrompt",
                                                   "Fill can't engrave open shapes. The %n shape(s) set to Fill "
                                                   "aren't closed.",
                                                   nullptr, count);
        request.informativeText = QCoreApplication::translate(
            "OpenFillPrompt", "The breaks are marked in red on the canvas. Show Me selects the shapes so you can "
                              "close the gaps, or set their layer to Line to cut them instead.");
        // The order matters: the default, the escape button and the answer are all given as
        // positions in this list.
        request.namedButtons = {
            {QCoreApplication::translate("OpenFillPrompt", "Show Me"), QMessageBox::AcceptRole, {}, {}},
            {QCoreApplication::translate("OpenFillPrompt", "Close"), QMessageBox::RejectRole, {}, {}},
        };
        request.defaultNamedButton = 0;
        request.escapeNamedButton = 1;
    } else {
        request.text = QCoreApplication::translate("OpenFillPrompt",
                                                   "%n shape(s) can't be engraved because they aren't closed.",
                                                   nullptr, count);
        request.informativeText = QCoreApplication::translate(
            "OpenFillPrompt", "The breaks are marked in red on the canvas.\n\nContinue skips these shapes and goes "
                              "on with the rest. Show Me selects them so you can close the gaps, or put them on a "
                              "Line layer to cut them instead.");
        request.namedButtons = {
            {QCoreApplication::translate("OpenFillPrompt", "Continue"), QMessageBox::AcceptRole, {}, {}},
            {QCoreApplication::translate("OpenFillPrompt", "Show Me"), QMessageBox::ActionRole, {}, {}},
            {QCoreApplication::translate("OpenFillPrompt", "Cancel"), QMessageBox::RejectRole, {}, {}},
        };
        // Show Me is the default here, so skipping shapes takes a deliberate choice of Continue.
        request.defaultNamedButton = 1;
        request.escapeNamedButton = 2;
    }

    // The document may close while the box waits.
    const QPointer<HV_QGraphicsScene> asked = scene;
    const MessageBoxes::Answer answer = MessageBoxes::choose(request);
    // QPointer turns null once the scene is destroyed, so the checks below see that.
    scene = asked.data();
    // Position 0 is Continue in this set but Show Me in the other, hence the test of nothingElse.
    if (!nothingElse && answer.namedButton == 0) {
        if (scene)
            scene->clearBreakMarkers();
        return 0;
    }
    if ((nothingElse && answer.namedButton == 0) || (!nothingElse && answer.namedButton == 1)) {
        if (scene)
            scene->selectOpenFilledShapes();
        return 1;
    }
    return 2;
}
