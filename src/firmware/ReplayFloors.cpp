/*
 * Raises motion limits that are too small to replay and words a note for each one raised. A single
 * loop walks a table of the limits, so the table decides both which limits are checked and the
 * order of the notes.
 */
#include "firmware/ReplayFloors.h"

#include <QCoreApplication>
#include <QStringList>

namespace FirmwareReplay {

namespace {

struct FlooredLimit
{
    // A member pointer lets the loop read the limit from the given machine and write it to the
    // copy.
    double MachineLimits::*value;
    const char *name;
    double floor;
    const char *unit;
};

// The names are only marked for translation here; flooredMachine looks them up when it writes a
// note, and the context "QObject" must match in both places.
const FlooredLimit kFlooredLimits[] = {
    {&MachineLimits::travelSpeed, QT_TRANSLATE_NOOP("QObject", "travel speed"), kLeastSpeed, "mm/s"},
    {&MachineLimits::travelAccel, QT_TRANSLATE_NOOP("QObject", "travel acceleration"), kLeastAcceleration,
     "mm/s\u00b2"},
    {&MachineLimits::travelJerk, QT_TRANSLATE_NOOP("QObject", "travel jerk"), kLeastJerk, "mm/s\u00b3"},
    {&MachineLimits::fillSpeed, QT_TRANSLATE_NOOP("QObject", "fill / image speed"), kLeastSpeed, "mm/s"},
    {&MachineLimits::fillAccel, QT_TRANSLATE_NOOP("QObject", "fill / image acceleration"), kLeastAcceleration,
     "mm/s\u00b2"},
    {&MachineLimits::fillJerk, QT_TRANSLATE_NOOP("QObject", "fill / image jerk"), kLeastJerk, "mm/s\u00b3"},
    {&MachineLimits::cutSpeed, QT_TRANSLATE_NOOP("QObject", "cutting speed"), kLeastSpeed, "mm/s"},
    {&MachineLimits::cutAccel, QT_TRANSLATE_NOOP("QObject", "cutting acceleration"), kLeastAcceleration,
     "mm/s\u00b2"},
    {&MachineLimits::cutJerk, QT_TRANSLATE_NOOP("QObject", "cutting jerk"), kLeastJerk, "mm/s\u00b3"},
};

QString flooredValueText(double value, const char *unit)
{
    // Six significant digits in the shorter notation keep tiny values visible: 1e-11 reads as
    // 1e-11, not as 0.
    return QString::number(value, 'g', 6) + QLatin1Char(' ') + QString::fromUtf8(unit);
}

} // namespace

Machine flooredMachine(const Machine &machine, QStringList *notes)
{
    Machine floored = machine;
    for (const FlooredLimit &limit : kFlooredLimits) {
        const double value = machine.*limit.value;
        // Written so that a value that is not a number is raised too.
        if (value >= limit.floor)
            continue;
        // A travel speed of 0.05 becomes 0.1, while exactly 0.1 was already let through above.
        floored.*limit.value = limit.floor;
        if (notes) {
            notes->append(QCoreApplication::translate("QObject", "The machine's settings hold an implausible %1 (%2); "
                                                                 "Preview and Simulation use %3.")
                              .arg(QCoreApplication::translate("QObject", limit.name),
                                   flooredValueText(value, limit.unit), flooredValueText(limit.floor, limit.unit)));
        }
    }
    return floored;
}

} // namespace FirmwareReplay
