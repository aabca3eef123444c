#pragma once

#include <QColor>
#include <QGraphicsRectItem>

#include <array>

class CropHandleItem;

// The dashed frame the image tool's crop lays over a picture: moved as a
// whole, resized by its four corner handles. Never stored.
class CropBoxItem : public QGraphicsRectItem
{
public:
    // The frame's colour, which its handles share.
    static const QColor cropFrameColour;

    explicit CropBoxItem(const QRectF &rect, QGraphicsItem *parent = nullptr);

    // The frame on the scene: what the picture is cropped to.
    QRectF sceneRect() const;
    // Moves one corner to a scene point; a result narrower or lower than 1
    // unit is refused as a whole.
    void resizeFromCorner(int corner, const QPointF &scenePos);
    void updateHandles();

    CropHandleItem *handle(int corner) const;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    std::array<CropHandleItem *, 4> m_handles{};
};
