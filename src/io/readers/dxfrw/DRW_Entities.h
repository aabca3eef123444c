#pragma once

#include "io/readers/dxfrw/DRW_Base.h"

#include <memory>
#include <string>
#include <vector>

// Entity records as the dxfRW layer delivers them: angles in radians, text
// in UTF-8 and, with extrusion application on, arcs, circles, ellipses,
// traces, solids and LWPOLYLINE vertices in world coordinates.

struct DRW_Entity
{
    std::string layer;
    std::string lineType;
    int color = 256;   // group 62: 256 BYLAYER, 0 BYBLOCK
    int color24 = -1;  // group 420 true colour, -1 when absent
    DRW_Coord extPoint {0.0, 0.0, 1.0}; // extrusion direction (210/220/230)
    bool inPaperSpace = false;
};

struct DRW_Point : DRW_Entity
{
    DRW_Coord basePoint;
};

struct DRW_Line : DRW_Entity
{
    DRW_Coord basePoint;
    DRW_Coord secPoint;
};

struct DRW_Ray : DRW_Line {};
struct DRW_Xline : DRW_Line {};

struct DRW_Circle : DRW_Entity
{
    DRW_Coord basePoint;
    double radius = 0.0;
};

struct DRW_Arc : DRW_Circle
{
    double staangle = 0.0; // radians, counter-clockwise
    double endangle = 0.0;
    bool isccw = true;
};

struct DRW_Ellipse : DRW_Entity
{
    DRW_Coord basePoint;  // centre
    DRW_Coord secPoint;   // end of the major axis, relative to the centre
    double ratio = 1.0;
    double staparam = 0.0;
    double endparam = 0.0;
};

// TRACE, SOLID and 3DFACE: four corners in file order.
struct DRW_Trace : DRW_Entity
{
    DRW_Coord basePoint;
    DRW_Coord secPoint;
    DRW_Coord thirdPoint;
    DRW_Coord fourPoint;
};

struct DRW_Solid : DRW_Trace {};
struct DRW_3Dface : DRW_Trace {};

struct DRW_Vertex2D
{
    double x = 0.0;
    double y = 0.0;
    double stawidth = 0.0;
    double endwidth = 0.0;
    double bulge = 0.0;
};

struct DRW_LWPolyline : DRW_Entity
{
    int flags = 0; // bit 1: closed
    double elevation = 0.0;
    std::vector<DRW_Vertex2D> vertlist;
};

struct DRW_Vertex
{
    DRW_Coord basePoint;
    double bulge = 0.0;
    int flags = 0;
};

struct DRW_Polyline : DRW_Entity
{
    int flags = 0; // bit 1: closed
    std::vector<std::shared_ptr<DRW_Vertex>> vertlist;
};

struct DRW_Spline : DRW_Entity
{
    int flags = 0;
    int degree = 3;
    std::vector<double> knotslist;
    std::vector<DRW_Coord> controllist;
    std::vector<double> weightlist; // empty for a non-rational spline
    std::vector<DRW_Coord> fitlist;
};

struct DRW_Insert : DRW_Entity
{
    std::string name;
    DRW_Coord basePoint;
    double xscale = 1.0;
    double yscale = 1.0;
    double zscale = 1.0;
    double angle = 0.0; // radians
    int colcount = 1;
    int rowcount = 1;
    double colspace = 0.0;
    double rowspace = 0.0;
};

struct DRW_Text : DRW_Entity
{
    DRW_Coord basePoint; // group 10
    DRW_Coord secPoint;  // group 11, the alignment point
    double height = 0.0;
    std::string text;
    std::string style;
    double angle = 0.0;  // radians
    double widthscale = 1.0;
    double oblique = 0.0;
    int textgen = 0;
    int alignH = 0;      // group 72
    int alignV = 0;      // group 73
};

struct DRW_MText : DRW_Text
{
    int attachment = 1;    // group 71
    double interlin = 1.0; // group 44, line-spacing factor
    double widthBox = 0.0; // group 41
};

// Definition points of a dimension: 10, 11 (text), 13, 14, 15, 16.
struct DRW_Dimension : DRW_Entity
{
    DRW_Coord defPoint;
    DRW_Coord textPoint;
    DRW_Coord def1;
    DRW_Coord def2;
    DRW_Coord circlePoint;
    DRW_Coord arcPoint;
    int type = 0;
    std::string name;
};

struct DRW_DimAligned : DRW_Dimension {};
struct DRW_DimLinear : DRW_Dimension { double angle = 0.0; };
struct DRW_DimRadial : DRW_Dimension {};
struct DRW_DimDiametric : DRW_Dimension {};
struct DRW_DimAngular : DRW_Dimension {};
struct DRW_DimAngular3p : DRW_Dimension {};
struct DRW_DimOrdinate : DRW_Dimension {};

struct DRW_Leader : DRW_Entity
{
    std::vector<std::shared_ptr<DRW_Coord>> vertexlist;
};

// One boundary edge of a hatch loop.
struct DRW_HatchEdge
{
    enum Kind { Polyline = 0, Line = 1, Arc = 2, Ellipse = 3, Spline = 4 };
    Kind kind = Line;
    DRW_Coord start;    // line
    DRW_Coord end;
    DRW_Coord centre;   // arc, ellipse
    double radius = 0.0;
    DRW_Coord majorAxis; // ellipse, relative to the centre
    double ratio = 1.0;
    double startAngle = 0.0; // radians (arc angles, ellipse parameters)
    double endAngle = 0.0;
    bool ccw = true;
    std::vector<DRW_Vertex2D> vertices; // polyline edge
    bool closed = true;
};

struct DRW_HatchLoop
{
    int type = 0;
    std::vector<DRW_HatchEdge> edges;
};

struct DRW_Hatch : DRW_Entity
{
    std::string name;
    bool solid = false;
    std::vector<DRW_HatchLoop> loops;
};

struct DRW_Viewport : DRW_Entity {};
struct DRW_Image : DRW_Entity { std::string ref; };
struct DRW_ImageDef { std::string ref; std::string fileName; };
