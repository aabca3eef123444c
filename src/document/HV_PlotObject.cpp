#include "document/HV_PlotObject.h"

#include "document/HV_DrawingItem.h"
#include "document/HV_GroupItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_SelectionBox.h"
#include "document/HV_SelectionHandle.h"
#include "document/HV_TextItem.h"

#include <QGraphicsItem>

HV_PlotObject::HV_PlotObject()
    : m_plotProperties(std::make_unique<PlotProperties>(*defaultPlotProperties))
{
}

HV_PlotObject::~HV_PlotObject() = default;

void HV_PlotObject::setPlotProperties(const PlotProperties &values)
{
    // Copy first: values may be the record being replaced.
    auto replacement = std::make_unique<PlotProperties>(values);
    m_plotProperties = std::move(replacement);
}

void HV_PlotObject::clearPlotProperties()
{
    m_plotProperties.reset();
}

void HV_PlotObject::applyAppearance(const QColor &, int)
{
}

bool HV_PlotObject::isRaster() const
{
    return false;
}

QPainterPath HV_PlotObject::fillPath() const
{
    return QPainterPath();
}

QPainterPath HV_PlotObject::outlinePath() const
{
    return QPainterPath();
}

HV_PlotObject *plotObjectOf(QGraphicsItem *item)
{
    if (!item)
        return nullptr;
    // The program's own kinds are told by their type, as qgraphicsitem_cast
    // tells them, without the search of the class tree a cross cast makes:
    // whole-sheet edits ask this of every item, several times over. Items of
    // other classes are searched.
    HV_PlotObject *object = nullptr;
    switch (item->type()) {
    case HV_PathItem::Type:
        object = static_cast<HV_PathItem *>(item);
        break;
    case HV_GroupItem::Type:
        object = static_cast<HV_GroupItem *>(item);
        break;
    case HV_DrawingItem::Type:
        object = static_cast<HV_DrawingItem *>(item);
        break;
    case HV_ImageItem::Type:
        object = static_cast<HV_ImageItem *>(item);
        break;
    case HV_TextItem::Type:
        object = static_cast<HV_TextItem *>(item);
        break;
    case HV_SelectionBox::Type:
    case HV_SelectionHandle::Type:
        return nullptr;
    default:
        object = dynamic_cast<HV_PlotObject *>(item);
        break;
    }
    if (object)
        object->m_item = item;
    return object;
}

const HV_PlotObject *plotObjectOf(const QGraphicsItem *item)
{
    return plotObjectOf(const_cast<QGraphicsItem *>(item));
}

QGraphicsItem *graphicsItemOf(HV_PlotObject *object)
{
    if (!object)
        return nullptr;
    if (!object->m_item)
        object->m_item = dynamic_cast<QGraphicsItem *>(object);
    return object->m_item;
}
