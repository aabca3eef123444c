/*
 * Decides whether two photo profiles are equal, field by field; the header's operator!= negates
 * this result, so both follow the one list here.
 */
#include "engrave/photo/PhotoProfile.h"

bool operator==(const PhotoProfile &a, const PhotoProfile &b)
{
    // Each field of the struct must appear here: if a new one is left out, profiles differing only
    // in it compare equal. Doubles are compared exactly, without tolerance, so gamma 1.0 and
    // 1.0001 differ.
    return a.tone == b.tone && a.autoClip == b.autoClip && a.black == b.black && a.white == b.white
        && a.gamma == b.gamma && a.edges == b.edges && a.extent == b.extent && a.strength == b.strength
        && a.screen == b.screen && a.density == b.density && a.noise == b.noise
        && a.noiseBitmap == b.noiseBitmap && a.blend == b.blend && a.binary == b.binary
        && a.threshold == b.threshold && a.reverse == b.reverse
        && a.mirrorHorizontal == b.mirrorHorizontal && a.mirrorVertical == b.mirrorVertical
        && a.photoGravExport == b.photoGravExport && a.dpi == b.dpi && a.machineDpi == b.machineDpi
        && a.substrate == b.substrate && a.materialTexture == b.materialTexture
        && a.birchGrain == b.birchGrain && a.mark == b.mark && a.power == b.power && a.speed == b.speed
        && a.spotMm == b.spotMm && a.markSensitivity == b.markSensitivity && a.spotSpread == b.spotSpread
        && a.previewFront == b.previewFront && a.previewCorrection == b.previewCorrection
        && a.previewFixedPoint == b.previewFixedPoint;
}
