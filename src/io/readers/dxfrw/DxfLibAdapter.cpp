/*
 * Turns dxflib's callbacks into DRW records and hands them to a DRW_Interface. Simple records go
 * out within the callback that brings them. Polylines, splines, leaders and hatches arrive in
 * pieces, so they are gathered in members, with pending naming the one in progress, and sent when
 * their end or the next record arrives. Header variables are gathered too and go out before the
 * next table entry, block or entity. A callback that opens a record therefore calls beginEntity
 * before filling it, while those that add vertices, knots, points or hatch parts must not. After
 * parsing, finishReading sends what is still held.
 */
#include "io/readers/dxfrw/DxfLibAdapter.h"

#include "io/readers/dxfrw/DxfExtrusion.h"

#include <cmath>

namespace {

constexpr double degreesToRadians = M_PI / 180.0;

DRW_Coord coord(double x, double y, double z)
{
    return {x, y, z};
}

DRW_Coord toWorld(const DxfExtrusion &ocs, const DRW_Coord &p)
{
    return ocs.toWorld(p);
}

} // namespace

// The target is called without a null check, so it has to be valid and outlive the reading.
DxfLibAdapter::DxfLibAdapter(DRW_Interface *target, bool applyExtrusion, const DxfTextCodec &codec)
    : target(target)
    , applyExtrusion(applyExtrusion)
    , codec(codec)
{
}

// Has to run once parsing is over: a last record whose end was not reported, or a header with
// nothing after it, has no later callback to send it.
void DxfLibAdapter::finishReading()
{
    flushPending();
    deliverHeader();
}

// Every record that is not a header variable ends the header section.
void DxfLibAdapter::beginEntity()
{
    // A record becomes pending only after the header has gone out, so variables waiting at this
    // point were read after that record. Flushing it first keeps file order.
    flushPending();
    deliverHeader();
}

void DxfLibAdapter::deliverHeader()
{
    if (!headerPending)
        return;
    // Only the flag is reset. The variables stay in the header, so a later delivery repeats them
    // together with the new ones.
    headerPending = false;
    target->addHeader(&header);
}

// Copies what dxflib currently holds for the entity being reported, so it must run inside that
// entity's own callback; later the attributes may belong to another record.
void DxfLibAdapter::fillEntity(DRW_Entity &entity)
{
    const DL_Attributes attributes = getAttributes();
    entity.layer = text(attributes.getLayer());
    entity.lineType = text(attributes.getLinetype());
    entity.color = attributes.getColor();
    entity.color24 = attributes.getColor24();
    entity.inPaperSpace = attributes.isInPaperSpace();
    const double *direction = getExtrusion()->getDirection();
    entity.extPoint = coord(direction[0], direction[1], direction[2]);
}

void DxfLibAdapter::endSection()
{
    // dxflib reports a POLYLINE before its VERTEX records, each of which
    // starts a new section; an LWPOLYLINE's vertices follow at once.
    if (pending == Pending::Polyline)
        pending = Pending::OldPolyline;
}

void DxfLibAdapter::setVariableVector(const std::string &key, double v1, double v2, double v3, int code)
{
    DRW_Variant &v = header.vars[key];
    // A variable may occur twice with different types. Starting from a blank value keeps the
    // fields of the earlier type from surviving beside the new one.
    v = DRW_Variant();
    v.type = DRW_Variant::Coord;
    v.coord = coord(v1, v2, v3);
    v.code = code;
    headerPending = true;
}

void DxfLibAdapter::setVariableString(const std::string &key, const std::string &value, int code)
{
    DRW_Variant &v = header.vars[key];
    v = DRW_Variant();
    v.type = DRW_Variant::String;
    v.string = text(value);
    v.code = code;
    headerPending = true;
}

void DxfLibAdapter::setVariableInt(const std::string &key, int value, int code)
{
    DRW_Variant &v = header.vars[key];
    v = DRW_Variant();
    v.type = DRW_Variant::Integer;
    v.integer = value;
    v.code = code;
    headerPending = true;
}

void DxfLibAdapter::setVariableDouble(const std::string &key, double value, int code)
{
    DRW_Variant &v = header.vars[key];
    v = DRW_Variant();
    v.type = DRW_Variant::Double;
    v.real = value;
    v.code = code;
    headerPending = true;
}

void DxfLibAdapter::addLayer(const DL_LayerData &data)
{
    beginEntity();
    const DL_Attributes attributes = getAttributes();
    DRW_Layer layer;
    layer.name = text(data.name);
    layer.flags = data.flags;
    layer.color = attributes.getColor();
    // Puts the off state into the sign, as DRW_Layer expects: colour 7 on a layer that is off
    // becomes -7. The test for a positive colour keeps one that is already negative from being
    // turned back on.
    if (data.off && layer.color > 0)
        layer.color = -layer.color;
    layer.color24 = attributes.getColor24();
    layer.lineType = text(attributes.getLinetype());
    target->addLayer(layer);
}

void DxfLibAdapter::addLinetype(const DL_LinetypeData &data)
{
    beginEntity();
    DRW_LType type;
    type.name = text(data.name);
    type.desc = text(data.description);
    type.flags = data.flags;
    target->addLType(type);
}

void DxfLibAdapter::addTextStyle(const DL_StyleData &data)
{
    beginEntity();
    DRW_Textstyle style;
    style.name = text(data.name);
    style.flags = data.flags;
    style.height = data.fixedTextHeight;
    style.width = data.widthFactor;
    style.oblique = data.obliqueAngle;
    style.font = text(data.primaryFontFile);
    style.bigFont = text(data.bigFontFile);
    target->addTextStyle(style);
}

void DxfLibAdapter::addBlock(const DL_BlockData &data)
{
    beginEntity();
    DRW_Block block;
    block.name = text(data.name);
    block.flags = data.flags;
    block.basePoint = coord(data.bpx, data.bpy, data.bpz);
    target->addBlock(block);
}

void DxfLibAdapter::endBlock()
{
    // Flushing before the block closes delivers an entity that is still pending inside its block
    // rather than after it.
    beginEntity();
    target->endBlock();
}

void DxfLibAdapter::addPoint(const DL_PointData &data)
{
    beginEntity();
    DRW_Point point;
    fillEntity(point);
    point.basePoint = coord(data.x, data.y, data.z);
    target->addPoint(point);
}

void DxfLibAdapter::addLine(const DL_LineData &data)
{
    beginEntity();
    DRW_Line line;
    fillEntity(line);
    line.basePoint = coord(data.x1, data.y1, data.z1);
    line.secPoint = coord(data.x2, data.y2, data.z2);
    target->addLine(line);
}

void DxfLibAdapter::addXLine(const DL_XLineData &data)
{
    beginEntity();
    DRW_Xline line;
    fillEntity(line);
    line.basePoint = coord(data.bx, data.by, data.bz);
    // For construction lines and rays secPoint holds a direction vector, not a second point on the
    // line as in addLine.
    line.secPoint = coord(data.dx, data.dy, data.dz);
    target->addXline(line);
}

void DxfLibAdapter::addRay(const DL_RayData &data)
{
    beginEntity();
    DRW_Ray ray;
    fillEntity(ray);
    ray.basePoint = coord(data.bx, data.by, data.bz);
    ray.secPoint = coord(data.dx, data.dy, data.dz);
    target->addRay(ray);
}

void DxfLibAdapter::addArc(const DL_ArcData &data)
{
    beginEntity();
    DRW_Arc arc;
    fillEntity(arc);
    arc.basePoint = coord(data.cx, data.cy, data.cz);
    arc.radius = data.radius;
    // dxflib gives arc angles in degrees, while DRW records use radians: 90 becomes about 1.5708.
    arc.staangle = data.angle1 * degreesToRadians;
    arc.endangle = data.angle2 * degreesToRadians;
    const DxfExtrusion ocs(arc.extPoint);
    if (applyExtrusion && ocs.isTilted()) {
        arc.basePoint = toWorld(ocs, arc.basePoint);
        // A mirrored plane turns the counter-clockwise sweep around, so the
        // world arc starts at the OCS end; its sweep stays the same.
        const double sweep = arc.endangle - arc.staangle;
        // An OCS arc from 0 to 90 degrees with direction (0, 0, -1) starts at the world angle of
        // 90, which is 90, and ends at 90 + 90 = 180. A sweep that is negative in the file, such
        // as 350 to 10 degrees, stays negative, so receivers must cope with an end below the
        // start.
        const double start = ocs.worldAngle(ocs.isMirrored() ? arc.endangle : arc.staangle);
        arc.staangle = start;
        arc.endangle = start + sweep;
    }
    target->addArc(arc);
}

void DxfLibAdapter::addCircle(const DL_CircleData &data)
{
    beginEntity();
    DRW_Circle circle;
    fillEntity(circle);
    circle.basePoint = coord(data.cx, data.cy, data.cz);
    circle.radius = data.radius;
    const DxfExtrusion ocs(circle.extPoint);
    // Only the centre moves. The radius does not depend on the frame, and the tilt itself remains
    // readable from extPoint.
    if (applyExtrusion && ocs.isTilted())
        circle.basePoint = toWorld(ocs, circle.basePoint);
    target->addCircle(circle);
}

void DxfLibAdapter::addEllipse(const DL_EllipseData &data)
{
    beginEntity();
    DRW_Ellipse ellipse;
    fillEntity(ellipse);
    ellipse.basePoint = coord(data.cx, data.cy, data.cz);
    ellipse.secPoint = coord(data.mx, data.my, data.mz);
    ellipse.ratio = data.ratio;
    ellipse.staparam = data.angle1;
    ellipse.endparam = data.angle2;
    // Centre and major axis are world coordinates already; a mirrored plane
    // only runs the parameter the other way round.
    const DxfExtrusion ocs(ellipse.extPoint);
    // Tests for mirroring rather than tilt because no point needs converting here. A quarter from
    // 0 to pi/2 becomes 3*pi/2 to 2*pi, which keeps its length and still runs upwards.
    if (applyExtrusion && ocs.isMirrored()) {
        const double start = ellipse.staparam;
        ellipse.staparam = 2 * M_PI - ellipse.endparam;
        ellipse.endparam = 2 * M_PI - start;
    }
    target->addEllipse(ellipse);
}

void DxfLibAdapter::addPolyline(const DL_PolylineData &data)
{
    beginEntity();
    // dxflib announces LWPOLYLINE and POLYLINE through this same callback, so the kind is still
    // open. Both records are prepared, and whichever of addVertex, endSection or endEntity comes
    // next settles which one is used.
    pending = Pending::Polyline;
    lwPolyline = DRW_LWPolyline();
    fillEntity(lwPolyline);
    lwPolyline.flags = data.flags;
    lwPolyline.elevation = data.elevation;
    polyline = DRW_Polyline();
    fillEntity(polyline);
    polyline.flags = data.flags;
}

void DxfLibAdapter::addVertex(const DL_VertexData &data)
{
    // A vertex that comes before any new section can only belong to an LWPOLYLINE. For an
    // old-style polyline endSection has already changed the state, so this test fails.
    if (pending == Pending::Polyline)
        pending = Pending::LWPolyline;
    if (pending == Pending::LWPolyline) {
        DRW_Vertex2D vertex;
        vertex.x = data.x;
        vertex.y = data.y;
        vertex.bulge = data.bulge;
        lwPolyline.vertlist.push_back(vertex);
    } else if (pending == Pending::OldPolyline) {
        // Old-style vertices keep their own z, whereas an LWPOLYLINE has one elevation for all of
        // them.
        auto vertex = std::make_shared<DRW_Vertex>();
        vertex->basePoint = coord(data.x, data.y, data.z);
        vertex->bulge = data.bulge;
        polyline.vertlist.push_back(vertex);
    }
}

void DxfLibAdapter::addSpline(const DL_SplineData &data)
{
    beginEntity();
    // Set after beginEntity, which resets pending; the other way round, the new spline would be
    // flushed at once and its points dropped.
    pending = Pending::Spline;
    spline = DRW_Spline();
    fillEntity(spline);
    spline.flags = data.flags;
    spline.degree = int(data.degree);
}

void DxfLibAdapter::addControlPoint(const DL_ControlPointData &data)
{
    // Points that arrive with no spline open are ignored, so they cannot end up in the next one.
    if (pending != Pending::Spline)
        return;
    spline.controllist.push_back(coord(data.x, data.y, data.z));
    // Weights are added in step with the control points, so the list is either as long as
    // controllist or, for a non-rational spline, empty.
    if (spline.flags & 4) // rational
        spline.weightlist.push_back(data.w);
}

void DxfLibAdapter::addFitPoint(const DL_FitPointData &data)
{
    if (pending == Pending::Spline)
        spline.fitlist.push_back(coord(data.x, data.y, data.z));
}

void DxfLibAdapter::addKnot(const DL_KnotData &data)
{
    if (pending == Pending::Spline)
        spline.knotslist.push_back(data.k);
}

void DxfLibAdapter::addInsert(const DL_InsertData &data)
{
    beginEntity();
    DRW_Insert insert;
    fillEntity(insert);
    insert.name = text(data.name);
    insert.basePoint = coord(data.ipx, data.ipy, data.ipz);
    insert.xscale = data.sx;
    insert.yscale = data.sy;
    insert.zscale = data.sz;
    insert.angle = data.angle * degreesToRadians;
    insert.colcount = data.cols;
    insert.rowcount = data.rows;
    insert.colspace = data.colSp;
    insert.rowspace = data.rowSp;
    target->addInsert(insert);
}

namespace {

// Builds the four-corner record shared by TRACE, SOLID and 3DFACE. The entity attributes of the
// result are still defaults, so the caller has to fill them in.
template<typename Record>
Record quadrilateral(const DL_TraceData &data, bool applyExtrusion, const DRW_Coord &direction)
{
    Record r;
    r.basePoint = coord(data.x[0], data.y[0], data.z[0]);
    r.secPoint = coord(data.x[1], data.y[1], data.z[1]);
    r.thirdPoint = coord(data.x[2], data.y[2], data.z[2]);
    r.fourPoint = coord(data.x[3], data.y[3], data.z[3]);
    const DxfExtrusion ocs(direction);
    if (applyExtrusion && ocs.isTilted()) {
        r.basePoint = ocs.toWorld(r.basePoint);
        r.secPoint = ocs.toWorld(r.secPoint);
        r.thirdPoint = ocs.toWorld(r.thirdPoint);
        r.fourPoint = ocs.toWorld(r.fourPoint);
    }
    return r;
}

} // namespace

void DxfLibAdapter::addTrace(const DL_TraceData &data)
{
    beginEntity();
    // The extrusion direction is needed before the corners can be converted, so the attributes are
    // first read into a probe.
    DRW_Trace probe;
    fillEntity(probe);
    DRW_Trace trace = quadrilateral<DRW_Trace>(data, applyExtrusion, probe.extPoint);
    // The cast limits the assignment to the DRW_Entity part. Assigning the whole probe would
    // overwrite the converted corners with its zeros.
    static_cast<DRW_Entity &>(trace) = probe;
    target->addTrace(trace);
}

void DxfLibAdapter::addSolid(const DL_SolidData &data)
{
    beginEntity();
    DRW_Solid probe;
    fillEntity(probe);
    DRW_Solid solid = quadrilateral<DRW_Solid>(data, applyExtrusion, probe.extPoint);
    static_cast<DRW_Entity &>(solid) = probe;
    target->addSolid(solid);
}

void DxfLibAdapter::add3dFace(const DL_3dFaceData &data)
{
    beginEntity();
    // 3DFACE corners are world coordinates in DXF, so extrusion is switched off whatever
    // applyExtrusion says. The attributes are filled in afterwards because this assignment creates
    // a new record.
    DRW_3Dface face = quadrilateral<DRW_3Dface>(data, false, DRW_Coord {0, 0, 1});
    fillEntity(face);
    target->add3dFace(face);
}

void DxfLibAdapter::addMTextChunk(const std::string &chunk)
{
    // Chunks arrive before the addMText they belong to, so the preceding record is closed here
    // already.
    flushPending();
    mtextChunks += chunk;
}

void DxfLibAdapter::addMText(const DL_MTextData &data)
{
    // The pieces are joined before text() converts them, so a multi-byte character split between
    // two chunks is converted whole. Clearing the buffer keeps them out of the next MTEXT.
    const std::string raw = mtextChunks + data.text;
    mtextChunks.clear();
    beginEntity();
    DRW_MText mtext;
    fillEntity(mtext);
    mtext.basePoint = coord(data.ipx, data.ipy, data.ipz);
    // Here secPoint is the text's x-axis direction, unlike in addText, where it is the alignment
    // point.
    mtext.secPoint = coord(data.dirx, data.diry, data.dirz);
    mtext.height = data.height;
    mtext.widthBox = data.width;
    mtext.attachment = data.attachmentPoint;
    mtext.interlin = data.lineSpacingFactor;
    mtext.text = text(raw);
    mtext.style = text(data.style);
    // Taken over without the degree factor that addText applies, since dxflib has already turned
    // this angle into radians.
    mtext.angle = data.angle;
    target->addMText(mtext);
}

void DxfLibAdapter::addText(const DL_TextData &data)
{
    beginEntity();
    DRW_Text t;
    fillEntity(t);
    t.basePoint = coord(data.ipx, data.ipy, data.ipz);
    t.secPoint = coord(data.apx, data.apy, data.apz);
    t.height = data.height;
    t.widthscale = data.xScaleFactor;
    t.textgen = data.textGenerationFlags;
    t.alignH = data.hJustification;
    t.alignV = data.vJustification;
    t.text = text(data.text);
    t.style = text(data.style);
    t.angle = data.angle * degreesToRadians;
    target->addText(t);
}

// Fills what all dimension kinds share. The measuring points differ by kind and are set by the
// callers; those a kind does not use stay at the origin.
void DxfLibAdapter::fillDimension(DRW_Dimension &dim, const DL_DimensionData &data)
{
    fillEntity(dim);
    dim.defPoint = coord(data.dpx, data.dpy, data.dpz);
    dim.textPoint = coord(data.mpx, data.mpy, data.mpz);
    dim.type = data.type;
}

void DxfLibAdapter::addDimAlign(const DL_DimensionData &data, const DL_DimAlignedData &e)
{
    beginEntity();
    DRW_DimAligned dim;
    fillDimension(dim, data);
    dim.def1 = coord(e.epx1, e.epy1, e.epz1);
    dim.def2 = coord(e.epx2, e.epy2, e.epz2);
    target->addDimAlign(&dim);
}

void DxfLibAdapter::addDimLinear(const DL_DimensionData &data, const DL_DimLinearData &e)
{
    beginEntity();
    DRW_DimLinear dim;
    fillDimension(dim, data);
    dim.def1 = coord(e.dpx1, e.dpy1, e.dpz1);
    dim.def2 = coord(e.dpx2, e.dpy2, e.dpz2);
    // The only dimension kind here that carries a rotation, converted from degrees like the
    // others' angles.
    dim.angle = e.angle * degreesToRadians;
    target->addDimLinear(&dim);
}

void DxfLibAdapter::addDimRadial(const DL_DimensionData &data, const DL_DimRadialData &e)
{
    beginEntity();
    DRW_DimRadial dim;
    fillDimension(dim, data);
    dim.circlePoint = coord(e.dpx, e.dpy, e.dpz);
    target->addDimRadial(&dim);
}

void DxfLibAdapter::addDimDiametric(const DL_DimensionData &data, const DL_DimDiametricData &e)
{
    beginEntity();
    DRW_DimDiametric dim;
    fillDimension(dim, data);
    dim.circlePoint = coord(e.dpx, e.dpy, e.dpz);
    target->addDimDiametric(&dim);
}

void DxfLibAdapter::addDimAngular(const DL_DimensionData &data, const DL_DimAngular2LData &e)
{
    beginEntity();
    DRW_DimAngular dim;
    fillDimension(dim, data);
    dim.def1 = coord(e.dpx1, e.dpy1, e.dpz1);
    dim.def2 = coord(e.dpx2, e.dpy2, e.dpz2);
    dim.circlePoint = coord(e.dpx3, e.dpy3, e.dpz3);
    // The two-line form needs four points beside defPoint, two for each line; no other kind sets
    // arcPoint.
    dim.arcPoint = coord(e.dpx4, e.dpy4, e.dpz4);
    target->addDimAngular(&dim);
}

void DxfLibAdapter::addDimAngular3P(const DL_DimensionData &data, const DL_DimAngular3PData &e)
{
    beginEntity();
    DRW_DimAngular3p dim;
    fillDimension(dim, data);
    dim.def1 = coord(e.dpx1, e.dpy1, e.dpz1);
    dim.def2 = coord(e.dpx2, e.dpy2, e.dpz2);
    dim.circlePoint = coord(e.dpx3, e.dpy3, e.dpz3);
    target->addDimAngular3P(&dim);
}

void DxfLibAdapter::addDimOrdinate(const DL_DimensionData &data, const DL_DimOrdinateData &e)
{
    beginEntity();
    DRW_DimOrdinate dim;
    fillDimension(dim, data);
    dim.def1 = coord(e.dpx1, e.dpy1, e.dpz1);
    dim.def2 = coord(e.dpx2, e.dpy2, e.dpz2);
    target->addDimOrdinate(&dim);
}

void DxfLibAdapter::addLeader(const DL_LeaderData &)
{
    // Sends the previous record before leader is overwritten. The vertices follow through
    // addLeaderVertex.
    beginEntity();
    pending = Pending::Leader;
    leader = DRW_Leader();
    fillEntity(leader);
}

void DxfLibAdapter::addLeaderVertex(const DL_LeaderVertexData &data)
{
    if (pending == Pending::Leader)
        leader.vertexlist.push_back(std::make_shared<DRW_Coord>(coord(data.x, data.y, data.z)));
}

void DxfLibAdapter::addHatch(const DL_HatchData &data)
{
    beginEntity();
    pending = Pending::Hatch;
    hatch = DRW_Hatch();
    fillEntity(hatch);
    hatch.name = text(data.pattern);
    hatch.solid = data.solid;
}

void DxfLibAdapter::addHatchLoop(const DL_HatchLoopData &)
{
    // Opens a new loop, and addHatchEdge always appends to the last one, so the order of these
    // calls decides which edges belong together.
    if (pending == Pending::Hatch)
        hatch.loops.emplace_back();
}

void DxfLibAdapter::addHatchEdge(const DL_HatchEdgeData &data)
{
    if (pending != Pending::Hatch)
        return;
    // An edge without an announced loop gets one of its own, as back() on an empty list would be
    // undefined.
    if (hatch.loops.empty())
        hatch.loops.emplace_back();
    DRW_HatchEdge edge;
    switch (data.type) {
    case 1:
        edge.kind = DRW_HatchEdge::Line;
        edge.start = coord(data.x1, data.y1, 0);
        edge.end = coord(data.x2, data.y2, 0);
        break;
    case 2:
        edge.kind = DRW_HatchEdge::Arc;
        edge.centre = coord(data.cx, data.cy, 0);
        edge.radius = data.radius;
        // Hatch angles are copied as they come because they are radians already, unlike those in
        // addArc.
        edge.startAngle = data.angle1;
        edge.endAngle = data.angle2;
        edge.ccw = data.ccw;
        break;
    case 3:
        edge.kind = DRW_HatchEdge::Ellipse;
        edge.centre = coord(data.cx, data.cy, 0);
        edge.majorAxis = coord(data.mx, data.my, 0);
        edge.ratio = data.ratio;
        edge.startAngle = data.angle1;
        edge.endAngle = data.angle2;
        edge.ccw = data.ccw;
        break;
    case 4:
        // Only the kind is passed on; the geometry fields keep their defaults, so a receiver can
        // tell that a spline edge was there but not its shape.
        edge.kind = DRW_HatchEdge::Spline;
        break;
    default:
        // Any other type counts as a polyline if it brings vertices; without them no edge is
        // added.
        if (data.vertices.empty())
            return;
        // A polyline boundary: dxflib hands its vertices as (x, y, bulge).
        edge.kind = DRW_HatchEdge::Polyline;
        for (const std::vector<double> &v : data.vertices) {
            DRW_Vertex2D vertex;
            // A short entry is filled up with zeros: (3, 4) gives x 3, y 4 and bulge 0, a straight
            // segment.
            vertex.x = v.size() > 0 ? v[0] : 0.0;
            vertex.y = v.size() > 1 ? v[1] : 0.0;
            vertex.bulge = v.size() > 2 ? v[2] : 0.0;
            edge.vertices.push_back(vertex);
        }
        edge.closed = true; // a boundary loop always closes
        break;
    }
    hatch.loops.back().edges.push_back(edge);
}

void DxfLibAdapter::addImage(const DL_ImageData &data)
{
    beginEntity();
    DRW_Image image;
    fillEntity(image);
    // Left unconverted here and in linkImage, so that an image and its definition can be matched
    // by comparing the two values.
    image.ref = data.ref;
    target->addImage(&image);
}

void DxfLibAdapter::linkImage(const DL_ImageDefData &data)
{
    beginEntity();
    DRW_ImageDef def;
    def.ref = data.ref;
    def.fileName = text(data.file);
    target->linkImage(&def);
}

void DxfLibAdapter::addComment(const std::string &comment)
{
    // Does not call beginEntity, so a comment between the vertices of a polyline does not cut it
    // in two. The converted string lives until the call returns.
    target->addComment(text(comment).c_str());
}

void DxfLibAdapter::endEntity()
{
    if (pending == Pending::Polyline)
        pending = Pending::LWPolyline; // an LWPOLYLINE without vertices
    // An old-style polyline has to stay open, because its vertices are records of their own;
    // flushing here would send it incomplete.
    if (pending != Pending::OldPolyline)
        flushPending();
}

// Closes an old-style polyline. If this call never comes, the next beginEntity or finishReading
// sends it.
void DxfLibAdapter::endSequence()
{
    flushPending();
}

void DxfLibAdapter::flushPending()
{
    // The state is cleared before anything is sent, so each gathered record goes out once and a
    // second flush does nothing.
    const Pending what = pending;
    pending = Pending::None;
    switch (what) {
    case Pending::None:
        break;
    // Still undecided means that no vertex and no new section came; it goes out as an empty
    // LWPOLYLINE.
    case Pending::Polyline:
    case Pending::LWPolyline: {
        const DxfExtrusion ocs(lwPolyline.extPoint);
        if (applyExtrusion && ocs.isTilted()) {
            for (DRW_Vertex2D &v : lwPolyline.vertlist) {
                // The elevation serves as the OCS z and can shift x and y: with direction (1, 0,
                // 0) and elevation 5, the vertex (2, 3) becomes (5, 2, 3), of which x 5 and y 2
                // are kept.
                const DRW_Coord world = ocs.toWorld({v.x, v.y, lwPolyline.elevation});
                v.x = world.x;
                v.y = world.y;
            }
        }
        target->addLWPolyline(lwPolyline);
        lwPolyline = DRW_LWPolyline();
        break;
    }
    case Pending::OldPolyline:
        // Vertices go out as read, without the conversion above; extPoint travels along for the
        // receiver.
        target->addPolyline(polyline);
        polyline = DRW_Polyline();
        break;
    case Pending::Spline:
        target->addSpline(&spline);
        // Resetting after the call frees the lists, and the pointer just handed out no longer
        // leads to the spline's data.
        spline = DRW_Spline();
        break;
    case Pending::Leader:
        target->addLeader(&leader);
        leader = DRW_Leader();
        break;
    case Pending::Hatch:
        target->addHatch(&hatch);
        hatch = DRW_Hatch();
        break;
    }
}
