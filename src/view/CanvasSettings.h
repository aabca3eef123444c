#pragma once

// The canvas settings ("canvas/..." keys of the user's settings store). Each
// call reads or writes the store on the spot; nothing is cached, so the
// frame and the preferences always see the stored values.
namespace CanvasSettings {

bool showGrid();
bool showPreviewGrid();
bool animateSelection();
bool rulersTopLeft();
bool rulersBottomRight();

void setShowPreviewGrid(bool on);
void setAnimateSelection(bool on);
// Writes the grid and the two ruler keys, in that order.
void save(bool showGrid, bool rulersTopLeft, bool rulersBottomRight);

} // namespace CanvasSettings
