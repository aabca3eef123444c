#pragma once

#include <QString>

// "Cut lines", "Filled shapes", "Text" or "Gradient artwork" (translated);
// values outside 1-3 are cut lines.
QString importBlockKindLabel(int kind);
