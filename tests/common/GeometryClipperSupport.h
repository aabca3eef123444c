#pragma once

#include "geometry/HV_Clipper.h"

#include <QList>
#include <QPolygonF>

#include <cmath>

// Area in mm² covered by the polygons together (non-zero rule).
inline double regionArea(const QList<QPolygonF> &polygons)
{
    ClipperLib::Clipper c;
    c.AddPaths(HV_Clipper().toPaths(polygons), ClipperLib::ptSubject, true);
    ClipperLib::Paths solution;
    c.Execute(ClipperLib::ctUnion, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    double area = 0;
    for (const ClipperLib::Path &p : solution)
        area += ClipperLib::Area(p);
    return area / 1e6;
}

// Area in mm² covered by exactly one of the two regions: 0 when they agree.
inline double differenceArea(const QList<QPolygonF> &a, const QList<QPolygonF> &b)
{
    ClipperLib::Clipper c;
    c.AddPaths(HV_Clipper().toPaths(a), ClipperLib::ptSubject, true);
    c.AddPaths(HV_Clipper().toPaths(b), ClipperLib::ptClip, true);
    ClipperLib::Paths solution;
    c.Execute(ClipperLib::ctXor, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    double area = 0;
    for (const ClipperLib::Path &p : solution)
        area += std::fabs(ClipperLib::Area(p));
    return area / 1e6;
}
