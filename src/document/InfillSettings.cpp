/*
 * Compares, stores, reads back and merges engraving records, and names their draw patterns. The
 * two stream operators must keep the same field order, because the stream carries no field names
 * or tags. Reading also depends on the preset stream version, which is state held outside the
 * stream and must be set before a record is read.
 */
#include "document/InfillSettings.h"

#include "document/MixedValue.h"
#include "document/PlotProperties.h"

#include <QDataStream>
#include <QStringList>

using MixedValue::fuzzyEqual;

bool InfillSettings::operator==(const InfillSettings &o) const
{
    // The doubles are compared with a tolerance, the integers and check states exactly.
    return fuzzyEqual(engraveSpeed, o.engraveSpeed)
        && fuzzyEqual(infillTravelSpeed, o.infillTravelSpeed)
        && fuzzyEqual(infillPower, o.infillPower)
        && infillFrequency == o.infillFrequency
        && dotTime == o.dotTime
        && scanlinesPerInch == o.scanlinesPerInch
        && endToEnd == o.endToEnd
        && drawPattern == o.drawPattern
        && fuzzyEqual(reverseOffset, o.reverseOffset)
        && bandSelection == o.bandSelection
        && airAssist == o.airAssist;
}

QDataStream &operator<<(QDataStream &stream, const InfillSettings &s)
{
    stream << s.engraveSpeed << s.infillTravelSpeed << s.infillPower
           << s.infillFrequency << s.dotTime << s.scanlinesPerInch << s.endToEnd
           << s.drawPattern << s.reverseOffset << s.bandSelection << s.airAssist;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, InfillSettings &s)
{
    stream >> s.engraveSpeed >> s.infillTravelSpeed >> s.infillPower
           >> s.infillFrequency >> s.dotTime >> s.scanlinesPerInch >> s.endToEnd
           >> s.drawPattern >> s.reverseOffset >> s.bandSelection;
    // A version 0 record ends after bandSelection: 56 bytes instead of 60. Reading airAssist there
    // would take four bytes from whatever follows and shift every later read.
    if (presetStreamVersion() != 0)
        stream >> s.airAssist;
    else
        s.airAssist = 2;
    return stream;
}

InfillSettings combineInfillSettings(QList<InfillSettings> list)
{
    // An empty selection shows the defaults; this also keeps first() below from running on an
    // empty list.
    if (list.isEmpty())
        return defaultPlotProperties->infill;

    using namespace MixedValue;
    InfillSettings r = list.first();
    // Each record is compared with the running result, not with the first record. With speeds 500,
    // 300, 500 the second sets the mixed marker, and the third is compared with that marker, so
    // the field stays mixed.
    for (int i = 1; i < list.size(); ++i) {
        const InfillSettings &s = list.at(i);
        markIfDifferent(r.engraveSpeed, s.engraveSpeed, mixedDouble);
        markIfDifferent(r.infillTravelSpeed, s.infillTravelSpeed, mixedDouble);
        markIfDifferent(r.infillPower, s.infillPower, mixedDouble);
        markIfDifferent(r.infillFrequency, s.infillFrequency, mixedInteger);
        markIfDifferent(r.dotTime, s.dotTime, mixedInteger);
        markIfDifferent(r.scanlinesPerInch, s.scanlinesPerInch, mixedInteger);
        markIfDifferent(r.endToEnd, s.endToEnd, mixedSwitch);
        markIfDifferent(r.drawPattern, s.drawPattern, mixedInteger);
        markIfDifferent(r.reverseOffset, s.reverseOffset, mixedDouble);
        markIfDifferent(r.bandSelection, s.bandSelection, mixedSwitch);
        markIfDifferent(r.airAssist, s.airAssist, mixedSwitch);
    }
    return r;
}

QString drawPatternName(int pattern)
{
    static const char *const names[] = {
        "TD - Forward", "TD - Backward", "TD - Both",
        "BU - Forward", "BU - Backward", "BU - Both",
    };
    // The bound follows the table's length: six names, so 0 to 5 are valid, while -1 and 6 give an
    // empty string.
    if (pattern < 0 || pattern >= int(sizeof(names) / sizeof(names[0])))
        return {};
    return QString::fromLatin1(names[pattern]);
}
