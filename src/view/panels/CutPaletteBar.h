#pragma once

#include <QList>
#include <QWidget>

// The strip of the 30 palette swatches along the bottom of the window. It
// rings the swatches whose layers the selection uses and the one under the
// mouse, and reports presses; it knows nothing of documents.
class CutPaletteBar : public QWidget
{
    Q_OBJECT

public:
    explicit CutPaletteBar(QWidget *parent = nullptr);

    // Keeps the indices in 0..29, without duplicates, ascending; repaints
    // only when that changes what is ringed.
    void setUsedPalettes(const QList<int> &indices);
    const QList<int> &usedPalettes() const { return m_usedPalettes; }
    int hoverIndex() const { return m_hoverIndex; }

    QSize sizeHint() const override;

    int columnCount() const;
    QRect swatchRect(int index) const;
    // The swatch under the point (edges included), -1 between swatches.
    int swatchAt(const QPointF &point) const;

signals:
    void paletteIndexClicked(int paletteIndex);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int leftMargin(int columns) const;

    QList<int> m_usedPalettes;
    int m_hoverIndex = -1;
};
