#pragma once

#include <QWidget>

// A millimetre ruler along one edge of the canvas: labelled major ticks at
// least 60 px apart, four minor ticks between them, and a marker at the
// mouse position.
class RulerWidget : public QWidget
{
    Q_OBJECT

public:
    enum Edge { Top = 0, Bottom = 1, Left = 2, Right = 3 };
    Q_ENUM(Edge)

    explicit RulerWidget(Edge edge, QWidget *parent = nullptr);

    Edge edge() const { return m_edge; }
    bool isHorizontal() const { return m_edge == Top || m_edge == Bottom; }
    double start() const { return m_start; }
    double span() const { return m_span; }
    double scale() const { return m_scale; }
    bool isCursorShown() const { return m_cursorShown; }
    double cursorPosition() const { return m_cursorPosition; }

    // Each repaints only when a value changed.
    void setRange(double startMm, double spanMm);
    void setScale(double pxPerMm);
    void setOffset(double px);
    // Repaints when the marker was hidden or moves by a whole pixel.
    void setCursorPosition(double mm);
    void clearCursor();

    // The labelled step in millimetres.
    double majorStep() const;
    double mmToPixel(double mm) const;

    // The label of a major tick at valueMm when labels stand stepMm apart:
    // as many decimals as the step needs (0 to 4), and no minus sign on a
    // value that only stepping left below zero.
    static QString tickLabel(double valueMm, double stepMm);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Edge m_edge;
    double m_start = 0.0;
    double m_span = 100.0;
    double m_scale = 1.0;
    double m_offset = 0.0;
    double m_cursorPosition = 0.0;
    bool m_cursorShown = false;
};
