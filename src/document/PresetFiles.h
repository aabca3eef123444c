#pragma once

#include <QString>

struct PlotProperties;

// The folder presets are read from and written to: the user's application
// data folder plus "/savedPlotProperties", or the program's own preset folder
// when that cannot be used. Never empty.
QString plotPropertiesDirectory();

// The folder of the program file plus "/savedPlotProperties"; neither created nor tested.
QString programPresetDirectory();

// Reads one preset file (current or older form). Never null: on any failure a
// copy of the default record, with one warning in the log. The caller owns it.
PlotProperties *getPlotPropertiesFromFile(const QString &filePath);

// Writes the current form through a save file; an existing file stays whole
// when writing fails. errorString may be null.
bool savePlotPropertiesToFile(const QString &filePath, const PlotProperties *properties,
                              QString *errorString);
