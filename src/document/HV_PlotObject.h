#pragma once

#include "document/PlotProperties.h"

#include <QColor>
#include <QPainterPath>
#include <QTransform>

#include <memory>

class QGraphicsItem;

// The plot-object part of every item the machine processes: its cut layer,
// how it is rendered, its own hidden and locked state and its settings
// record. The item classes derive from a graphics item first and from this
// second; code reaches one part from the other through plotObjectOf and
// graphicsItemOf.
//
// The settings record is owned by the object: it is always the object's own
// heap copy (never the program-wide "Default" record nor a preset's record),
// freed when the object is destroyed and whenever it is replaced. Replace it
// only through setPlotProperties() or clearPlotProperties(); values may be
// edited in place through plotProperties().
class HV_PlotObject
{
public:
    virtual ~HV_PlotObject();

    HV_PlotObject(const HV_PlotObject &) = delete;
    HV_PlotObject &operator=(const HV_PlotObject &) = delete;

    int paletteIndex = -1;           // cut layer 0..29, -1 for none
    int renderFlags = 2;             // bit 0 fill, bit 1 outline
    bool hiddenIndividually = false;
    bool lockedIndividually = false;
    QTransform restoreTransform;     // transform when first added to a document
    bool restoreTransformSet = false;
    // Where it stands on its layer's list of objects, the job's order: the
    // scene's count of joins when it last joined a layer, 0 before it ever
    // did. Kept while the object is out of the scene, so that an undo that
    // puts it back puts it back in its place.
    quint64 layerPlace = 0;

    // The object's record; null only after clearPlotProperties().
    PlotProperties *plotProperties() const { return m_plotProperties.get(); }
    // Replaces the record by a new copy of the given values (name included);
    // the old record is freed. Copying from the object's own record is safe.
    void setPlotProperties(const PlotProperties &values);
    // Frees the record and leaves the object without one.
    void clearPlotProperties();

    // Shows the layer colour and render flags on the canvas.
    virtual void applyAppearance(const QColor &layerColour, int renderFlags);
    virtual bool isRaster() const;
    // The engraved area and the cut contour, in item coordinates.
    virtual QPainterPath fillPath() const;
    virtual QPainterPath outlinePath() const;

protected:
    // A new object: no layer, outline only, a copy of the "Default" record.
    HV_PlotObject();

private:
    friend class LayerObjectList;
    friend HV_PlotObject *plotObjectOf(QGraphicsItem *item);
    friend QGraphicsItem *graphicsItemOf(HV_PlotObject *object);

    std::unique_ptr<PlotProperties> m_plotProperties;
    // This object's graphics item, noted the first time either is reached
    // from the other: which item an object is part of never changes.
    QGraphicsItem *m_item = nullptr;
    // Its slot on the layer list it is on, kept by that list.
    mutable int m_layerSlot = -1;
};

// The plot-object part of a graphics item, or null for other items.
HV_PlotObject *plotObjectOf(QGraphicsItem *item);
const HV_PlotObject *plotObjectOf(const QGraphicsItem *item);
// The graphics item of a plot object, or null.
QGraphicsItem *graphicsItemOf(HV_PlotObject *object);
