/*
 * Replaces the default limits with the machine's own, as a whole set or not at all.
 */
#include "firmware/ReplayMachine.h"

#include "machine/AdvanceConfigProperties.h"

namespace FirmwareReplay {

MachineLimits::MachineLimits(const AdvanceConfigProperties &config)
{
    // Leaving here keeps the defaults and fromConfig false: a cutting jerk of 0 discards the
    // travel limits too.
    if (!config.travel.isPositive() || !config.fillImage.isPositive() || !config.cutting.isPositive())
        return;
    travelSpeed = config.travel.speed;
    travelAccel = config.travel.acceleration;
    travelJerk = config.travel.jerk;
    fillSpeed = config.fillImage.speed;
    fillAccel = config.fillImage.acceleration;
    fillJerk = config.fillImage.jerk;
    cutSpeed = config.cutting.speed;
    cutAccel = config.cutting.acceleration;
    cutJerk = config.cutting.jerk;
    if (config.maxPositionalError > 0.0)
        maxPositionError = config.maxPositionalError;
    // Set even when the position error kept its default.
    fromConfig = true;
}

} // namespace FirmwareReplay
