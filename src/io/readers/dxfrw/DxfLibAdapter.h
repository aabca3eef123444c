/*
 * Stands between dxflib's parser and the DRW_* records handed to the target. dxfRW::readData
 * builds an adapter for each read, lets dxflib drive the virtual callbacks, then calls
 * finishReading. dxflib spreads some entities over several calls, first the entity and then its
 * vertices, knots or edges, so half-built records have to live in members between callbacks. The
 * codec copied in at construction turns raw strings into UTF-8.
 */
#pragma once

#include "io/readers/dxfrw/DRW_Interface.h"
#include "io/readers/dxfrw/DxfTextCodec.h"

#include <dxflib/dl_creationadapter.h>

#include <memory>
#include <string>

// Receives dxflib's callbacks and hands complete DRW_* records to a
// DRW_Interface: multi-part entities (polylines, splines, leaders, hatches,
// MTEXT chunks) are assembled first, degrees become radians, text becomes
// UTF-8 and, when asked, OCS entities are moved to world coordinates.
class DxfLibAdapter : public DL_CreationAdapter
{
public:
    // Keeps its own copy of the codec, so version and code page must be set before the adapter is
    // built; later changes to the caller's codec don't reach it.
    DxfLibAdapter(DRW_Interface *target, bool applyExtrusion, const DxfTextCodec &codec);

    // Delivers what is still pending; called once dxflib has returned.
    void finishReading();

    void endSection() override;
    // dxflib picks one of these four setters by the group code of the value, so the type written
    // in the file decides where a header variable arrives.
    void setVariableVector(const std::string &key, double v1, double v2, double v3, int code) override;
    void setVariableString(const std::string &key, const std::string &value, int code) override;
    void setVariableInt(const std::string &key, int value, int code) override;
    void setVariableDouble(const std::string &key, double value, int code) override;

    void addLayer(const DL_LayerData &data) override;
    void addLinetype(const DL_LinetypeData &data) override;
    void addTextStyle(const DL_StyleData &data) override;
    void addBlock(const DL_BlockData &data) override;
    void endBlock() override;

    void addPoint(const DL_PointData &data) override;
    void addLine(const DL_LineData &data) override;
    void addXLine(const DL_XLineData &data) override;
    void addRay(const DL_RayData &data) override;
    void addArc(const DL_ArcData &data) override;
    void addCircle(const DL_CircleData &data) override;
    void addEllipse(const DL_EllipseData &data) override;
    void addPolyline(const DL_PolylineData &data) override;
    void addVertex(const DL_VertexData &data) override;
    void addSpline(const DL_SplineData &data) override;
    void addControlPoint(const DL_ControlPointData &data) override;
    void addFitPoint(const DL_FitPointData &data) override;
    void addKnot(const DL_KnotData &data) override;
    void addInsert(const DL_InsertData &data) override;
    void addTrace(const DL_TraceData &data) override;
    void add3dFace(const DL_3dFaceData &data) override;
    void addSolid(const DL_SolidData &data) override;
    void addMText(const DL_MTextData &data) override;
    // dxflib sends the leading chunks of a long MTEXT here before it calls addMText with the last
    // piece, so they must be kept until then.
    void addMTextChunk(const std::string &text) override;
    void addText(const DL_TextData &data) override;
    void addDimAlign(const DL_DimensionData &data, const DL_DimAlignedData &edata) override;
    void addDimLinear(const DL_DimensionData &data, const DL_DimLinearData &edata) override;
    void addDimRadial(const DL_DimensionData &data, const DL_DimRadialData &edata) override;
    void addDimDiametric(const DL_DimensionData &data, const DL_DimDiametricData &edata) override;
    void addDimAngular(const DL_DimensionData &data, const DL_DimAngular2LData &edata) override;
    void addDimAngular3P(const DL_DimensionData &data, const DL_DimAngular3PData &edata) override;
    void addDimOrdinate(const DL_DimensionData &data, const DL_DimOrdinateData &edata) override;
    void addLeader(const DL_LeaderData &data) override;
    void addLeaderVertex(const DL_LeaderVertexData &data) override;
    void addHatch(const DL_HatchData &data) override;
    void addHatchLoop(const DL_HatchLoopData &data) override;
    void addHatchEdge(const DL_HatchEdgeData &data) override;
    void addImage(const DL_ImageData &data) override;
    void linkImage(const DL_ImageDefData &data) override;
    void addComment(const std::string &comment) override;
    void endEntity() override;
    // Comes from SEQEND, which closes an old-style POLYLINE after its VERTEX entities; an
    // LWPOLYLINE ends through endEntity instead.
    void endSequence() override;

private:
    // A single value names the open entity, so just one can be under assembly at a time.
    enum class Pending { None, Polyline, LWPolyline, OldPolyline, Spline, Leader, Hatch };

    void beginEntity();
    void flushPending();
    void deliverHeader();
    // Gets no dxflib data, so common properties must come from adapter state, such as the
    // attributes dxflib sets on the base class before an entity callback.
    void fillEntity(DRW_Entity &entity);
    void fillDimension(DRW_Dimension &dim, const DL_DimensionData &data);
    std::string text(const std::string &raw) const { return codec.toUtf8(raw); }

    // Borrowed: the caller must keep it alive until finishReading has returned.
    DRW_Interface *target;
    bool applyExtrusion;
    DxfTextCodec codec;

    DRW_Header header;
    bool headerPending = false;

    Pending pending = Pending::None;
    DRW_LWPolyline lwPolyline;
    DRW_Polyline polyline;
    DRW_Spline spline;
    DRW_Leader leader;
    DRW_Hatch hatch;
    std::string mtextChunks;
};
