/*
 * Separates reading a DXF file from using it: a reader pushes finished records into these
 * callbacks, and a receiver derives from the class and overrides the ones it needs. Entities carry
 * no link to their block, so a receiver that groups them has to remember the last addBlock until
 * endBlock. DxfLibAdapter passes pointers to its own locals and members, so a receiver must copy
 * what it wants to keep.
 */
#pragma once

#include "io/readers/dxfrw/DRW_Entities.h"
#include "io/readers/dxfrw/DRW_Objects.h"

// Receiver of a DXF file's contents. dxfRW::read calls these in file order:
// the header, table entries, each block between addBlock and endBlock, then
// the entities section. Every callback does nothing unless overridden.
class DRW_Interface
{
public:
    virtual ~DRW_Interface() = default;

    // DxfLibAdapter calls this only when a variable was read, and again with the accumulated set
    // if more follow later.
    virtual void addHeader(const DRW_Header *) {}
    virtual void addLType(const DRW_LType &) {}
    virtual void addLayer(const DRW_Layer &) {}
    virtual void addTextStyle(const DRW_Textstyle &) {}
    virtual void addBlock(const DRW_Block &) {}
    virtual void endBlock() {}

    virtual void addPoint(const DRW_Point &) {}
    virtual void addLine(const DRW_Line &) {}
    virtual void addRay(const DRW_Ray &) {}
    virtual void addXline(const DRW_Xline &) {}
    virtual void addArc(const DRW_Arc &) {}
    virtual void addCircle(const DRW_Circle &) {}
    virtual void addEllipse(const DRW_Ellipse &) {}
    virtual void addLWPolyline(const DRW_LWPolyline &) {}
    virtual void addPolyline(const DRW_Polyline &) {}
    virtual void addSpline(const DRW_Spline *) {}
    virtual void addInsert(const DRW_Insert &) {}
    virtual void addTrace(const DRW_Trace &) {}
    virtual void add3dFace(const DRW_3Dface &) {}
    virtual void addSolid(const DRW_Solid &) {}
    virtual void addMText(const DRW_MText &) {}
    virtual void addText(const DRW_Text &) {}
    virtual void addDimAlign(const DRW_DimAligned *) {}
    virtual void addDimLinear(const DRW_DimLinear *) {}
    virtual void addDimRadial(const DRW_DimRadial *) {}
    virtual void addDimDiametric(const DRW_DimDiametric *) {}
    virtual void addDimAngular(const DRW_DimAngular *) {}
    virtual void addDimAngular3P(const DRW_DimAngular3p *) {}
    virtual void addDimOrdinate(const DRW_DimOrdinate *) {}
    virtual void addLeader(const DRW_Leader *) {}
    virtual void addHatch(const DRW_Hatch *) {}
    virtual void addViewport(const DRW_Viewport &) {}
    virtual void addImage(const DRW_Image *) {}
    virtual void linkImage(const DRW_ImageDef *) {}
    // The text lasts only for the call, since DxfLibAdapter passes a temporary string.
    virtual void addComment(const char *) {}
};
