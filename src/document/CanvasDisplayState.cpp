/*
 * Keeps two display values in file-level variables, the phase wrapped on storing.
 */
#include "document/CanvasDisplayState.h"

#include <cmath>

namespace {
double g_antsPhase = 0.0;
bool g_thinOutlines = false;
} // namespace

double antsPhase()
{
    return g_antsPhase;
}

void setAntsPhase(double phase)
{
    if (!std::isfinite(phase))
        phase = 0.0;
    double wrapped = std::fmod(phase, 8.0);
    if (wrapped < 0.0)
        wrapped += 8.0;
    // A tiny negative phase plus 8 can round to 8 itself, outside the range.
    g_antsPhase = wrapped >= 8.0 ? 0.0 : wrapped;
}

bool thinOutlines()
{
    return g_thinOutlines;
}

void setThinOutlines(bool on)
{
    g_thinOutlines = on;
}
