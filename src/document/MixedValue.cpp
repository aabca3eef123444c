#include "document/MixedValue.h"

#include <cmath>

namespace MixedValue {

bool fuzzyEqual(double a, double b)
{
    // Written so that a NaN on either side compares unequal.
    return std::fabs(a - b) <= equalityTolerance;
}

} // namespace MixedValue
