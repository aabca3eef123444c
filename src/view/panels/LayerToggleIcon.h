#pragma once

class QIcon;

// The icon of a cut layer's Output (column 2: a switch), Show (column 3: an
// eye) or Lock (any other column: a padlock) button, on or off.
QIcon layerToggleIcon(int column, bool on);
