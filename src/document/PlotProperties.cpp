/*
 * Streams settings records and keeps the program-wide default record along with the version number
 * of the preset being read. Both are process-wide state: changing the default record affects later
 * copies of it. The factory reverse offset is remembered from that record the first time it is
 * asked for.
 */
#include "document/PlotProperties.h"

#include <QDataStream>

#include <cmath>
#include <optional>

PlotProperties *defaultPlotProperties = new PlotProperties{QStringLiteral("Default"), {}, {}};

namespace {
quint16 g_presetStreamVersion = 1;
std::optional<double> g_factoryReverseOffset;
} // namespace

bool PlotProperties::operator==(const PlotProperties &other) const
{
    return infill == other.infill && outline == other.outline;
}

QDataStream &operator<<(QDataStream &stream, const PlotProperties &p)
{
    // This order is the stored form, so the reading operator must take the fields in the same one.
    stream << p.name << p.infill << p.outline;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, PlotProperties &p)
{
    stream >> p.name >> p.infill >> p.outline;
    return stream;
}

void applyModelLayerDefaults(int model)
{
    PlotProperties &d = *defaultPlotProperties;
    switch (model) {
    case 1:
        d.infill.engraveSpeed = 300;
        d.infill.infillTravelSpeed = 100;
        d.outline.outlineTravelSpeed = 100;
        break;
    case 2:
    case 3:
        d.infill.engraveSpeed = 500;
        d.infill.infillTravelSpeed = 200;
        d.outline.outlineTravelSpeed = 200;
        break;
    default:
        break;
    }
}

double defaultReverseOffset()
{
    // Later calls return this first value, so it has to be captured before the record's offset is
    // changed.
    if (!g_factoryReverseOffset)
        g_factoryReverseOffset = defaultPlotProperties->infill.reverseOffset;
    return *g_factoryReverseOffset;
}

double setDefaultReverseOffset(double value)
{
    // Asked for before the record is overwritten below, which makes the capture happen in time.
    const double factory = defaultReverseOffset();
    // NaN fails both comparisons. Negative offsets such as -0.3 pass.
    const bool valid = value < 1000000.0 && std::fabs(value) > 1e-9;
    const double stored = valid ? value : factory;
    defaultPlotProperties->infill.reverseOffset = stored;
    return stored;
}

quint16 presetStreamVersion()
{
    return g_presetStreamVersion;
}

void setPresetStreamVersion(quint16 version)
{
    g_presetStreamVersion = version;
}
