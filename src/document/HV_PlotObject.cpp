#include "document/HV_PlotObject.h"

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
    return dynamic_cast<HV_PlotObject *>(item);
}

const HV_PlotObject *plotObjectOf(const QGraphicsItem *item)
{
    return dynamic_cast<const HV_PlotObject *>(item);
}

QGraphicsItem *graphicsItemOf(HV_PlotObject *object)
{
    return dynamic_cast<QGraphicsItem *>(object);
}
