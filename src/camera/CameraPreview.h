#pragma once

#include <QLabel>
#include <QPointF>
#include <QRect>
#include <QSize>

// The camera picture with its overlays: a fixed crosshair through the
// centre, the search-zone box and the marker of a found mark. It neither
// loads nor scales pictures: the controller hands it a pixmap already fitted
// to the widget, and zone and marker in the widget's own pixels.
class CameraPreview : public QLabel
{
    Q_OBJECT

public:
    // The light variant sits in the right panel at 4:3; the dark one fills
    // the camera window.
    explicit CameraPreview(QWidget *parent = nullptr, bool dark = false);

    bool isDark() const { return m_dark; }

    // Clears picture and text and shows the text.
    void showMessage(const QString &text);

    void setZoneVisible(bool visible);
    bool isZoneVisible() const { return m_zoneVisible; }
    void setZoneSize(const QSize &size);
    QSize zoneSize() const { return m_zoneSize; }
    // The box as drawn: centred on the crosshair, cut to the widget less
    // 8 px a side, never under 20 px.
    QRect zoneRect() const;

    // A radius of 0 or less draws the small cross.
    void setMarker(const QPointF &centre, double radius, bool visible);
    void setCrossMarker(const QPointF &centre, bool visible);
    bool isMarkerVisible() const { return m_markerVisible; }
    bool isCrossMarker() const { return m_markerIsCross; }
    QPointF markerCentre() const { return m_markerCentre; }
    double markerRadius() const { return m_markerRadius; }

    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const bool m_dark;
    bool m_zoneVisible = true;
    QSize m_zoneSize{120, 90};
    bool m_markerVisible = false;
    bool m_markerIsCross = false;
    QPointF m_markerCentre;
    double m_markerRadius = 0.0;
};
