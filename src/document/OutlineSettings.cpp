/*
 * Compares, streams and combines contour settings. Equality allows a small tolerance, while
 * combining compares exactly, so 30 and 30.0000001 are equal records yet combine to a mixed value.
 */
#include "document/OutlineSettings.h"

#include "document/MixedValue.h"

#include <QDataStream>

using MixedValue::fuzzyEqual;

bool OutlineSettings::operator==(const OutlineSettings &o) const
{
    // A NaN in any double makes a record unequal even to itself.
    return fuzzyEqual(cutSpeed, o.cutSpeed)
        && fuzzyEqual(outlineTravelSpeed, o.outlineTravelSpeed)
        && fuzzyEqual(maxPower, o.maxPower)
        && fuzzyEqual(minPower, o.minPower)
        && outlineFrequency == o.outlineFrequency
        && passes == o.passes
        && fuzzyEqual(zStepPerPass, o.zStepPerPass);
}

QDataStream &operator<<(QDataStream &stream, const OutlineSettings &s)
{
    // Five doubles and two 32-bit integers make the 48 bytes, given the stream's default double
    // precision. Reading must keep this order.
    stream << s.cutSpeed << s.outlineTravelSpeed << s.maxPower << s.minPower
           << s.outlineFrequency << s.passes << s.zStepPerPass;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, OutlineSettings &s)
{
    stream >> s.cutSpeed >> s.outlineTravelSpeed >> s.maxPower >> s.minPower
           >> s.outlineFrequency >> s.passes >> s.zStepPerPass;
    return stream;
}

OutlineSettings combineOutlineSettings(QList<OutlineSettings> list)
{
    if (list.isEmpty()) {
        // The settings panel relies on an all-zero record for "nothing to show".
        OutlineSettings zero;
        // The defaults are not zero, so each field is cleared by name.
        zero.cutSpeed = zero.outlineTravelSpeed = zero.maxPower = zero.minPower = 0.0;
        zero.outlineFrequency = zero.passes = 0;
        zero.zStepPerPass = 0.0;
        return zero;
    }

    using namespace MixedValue;
    // The first record is the starting value. With speeds 30, 40, 30 the second step gives the
    // marker 1e8, and the third differs from it and leaves it there. A single record comes back
    // unchanged.
    OutlineSettings r = list.first();
    for (int i = 1; i < list.size(); ++i) {
        const OutlineSettings &s = list.at(i);
        markIfDifferent(r.cutSpeed, s.cutSpeed, mixedDouble);
        markIfDifferent(r.outlineTravelSpeed, s.outlineTravelSpeed, mixedDouble);
        markIfDifferent(r.maxPower, s.maxPower, mixedDouble);
        markIfDifferent(r.minPower, s.minPower, mixedDouble);
        markIfDifferent(r.outlineFrequency, s.outlineFrequency, mixedInteger);
        markIfDifferent(r.passes, s.passes, mixedInteger);
        markIfDifferent(r.zStepPerPass, s.zStepPerPass, mixedDouble);
    }
    return r;
}
