#pragma once

// Process-wide display values that every item painter reads. Both are
// touched on the GUI thread only.

// The dash offset of the outline of selected items, in [0, 8); the document
// scene advances it on its marching-ants timer.
double antsPhase();
// Stores the phase wrapped into [0, 8).
void setAntsPhase(double phase);

// The document view's thin-outline switch: while on, path, drawing and group
// items draw every pen wider than 1 at width 1. Off at start.
bool thinOutlines();
void setThinOutlines(bool on);
