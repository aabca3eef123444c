#pragma once

#include "io/readers/dxfrw/DRW_Base.h"

// The object coordinate system of an extrusion direction, by the arbitrary
// axis algorithm of the DXF format.
class DxfExtrusion
{
public:
    explicit DxfExtrusion(const DRW_Coord &direction);

    // False for the default direction (0, 0, 1), whose OCS is the world.
    bool isTilted() const { return tilted; }
    // True when the OCS z axis points away from the viewer, mirroring the plane.
    bool isMirrored() const { return az.z < 0.0; }

    DRW_Coord toWorld(const DRW_Coord &ocsPoint) const;
    // The world XY direction (radians) of an OCS direction angle.
    double worldAngle(double ocsAngle) const;

private:
    DRW_Coord ax {1, 0, 0};
    DRW_Coord ay {0, 1, 0};
    DRW_Coord az {0, 0, 1};
    bool tilted = false;
};
