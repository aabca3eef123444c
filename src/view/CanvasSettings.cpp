/*
 * Forwards each canvas setting to AppSettings under the same name and holds no state of its own.
 * The group save makes three separate setter calls and leaves the preview grid and the selection
 * animation as they are.
 */
#include "view/CanvasSettings.h"

#include "app/AppSettings.h"

namespace CanvasSettings {

bool showGrid()
{
    return AppSettings::showGrid();
}

bool showPreviewGrid()
{
    return AppSettings::showPreviewGrid();
}

bool animateSelection()
{
    return AppSettings::animateSelection();
}

bool rulersTopLeft()
{
    return AppSettings::rulersTopLeft();
}

bool rulersBottomRight()
{
    return AppSettings::rulersBottomRight();
}

void setShowPreviewGrid(bool on)
{
    AppSettings::setShowPreviewGrid(on);
}

void setAnimateSelection(bool on)
{
    AppSettings::setAnimateSelection(on);
}

void save(bool showGrid, bool rulersTopLeft, bool rulersBottomRight)
{
    AppSettings::setShowGrid(showGrid);
    AppSettings::setRulersTopLeft(rulersTopLeft);
    AppSettings::setRulersBottomRight(rulersBottomRight);
}

} // namespace CanvasSettings
