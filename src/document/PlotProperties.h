#pragma once

#include "document/InfillSettings.h"
#include "document/OutlineSettings.h"

#include <QString>

// The settings an object or a layer is processed with. The name tells where
// the values came from ("Default", "Custom" or a preset's name); it never
// takes part in equality.
struct PlotProperties
{
    QString name;
    InfillSettings infill;
    OutlineSettings outline;

    bool operator==(const PlotProperties &other) const;
    bool operator!=(const PlotProperties &other) const { return !(*this == other); }
};

QDataStream &operator<<(QDataStream &stream, const PlotProperties &properties);
QDataStream &operator>>(QDataStream &stream, PlotProperties &properties);

// The program-wide "Default" record: built before main() and never freed.
// Readers copy its values and keep no pointer to it; its owners may overwrite
// it in place or replace it by another heap record (freeing the old one).
extern PlotProperties *defaultPlotProperties;

// Speeds of the default record for a machine model (1, 2 or 3); other values
// leave it unchanged. Existing layers and objects keep their values.
void applyModelLayerDefaults(int model);

// The factory default of the reverse offset (0.3 mm), captured once.
double defaultReverseOffset();

// Sets the default record's reverse offset; 0, NaN and values of 1e6 and more
// are replaced by the factory default. Returns the value stored.
double setDefaultReverseOffset(double value);

// The version of the preset file being read: 0 means infill records lack
// their last field. It is 1 except while the preset reader reads one file.
quint16 presetStreamVersion();
void setPresetStreamVersion(quint16 version);
