#pragma once

// A vertex of the layer hatching engine's records, in millimetres.
struct Point3D
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};
