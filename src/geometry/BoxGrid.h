#pragma once

#include <QPointF>
#include <QRectF>
#include <QVector>

#include <algorithm>

// Ids of boxes bucketed on a uniform grid over a world rectangle, for the
// kernel's nearest and containment searches. A box is listed in every cell it
// overlaps; one that would span more than 16 cells goes to the list of large
// boxes instead, which searches always look at. Ids keep their insertion
// order in every list.
class BoxGrid
{
public:
    // Cells sized for about boxesPerCell of expectedBoxes spread over world.
    BoxGrid(const QRectF &world, int expectedBoxes, double boxesPerCell);

    void insert(int id, const QRectF &box);
    void insert(int id, double left, double top, double right, double bottom);

    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    // The cell holding x (y), clamped into the grid; monotone in x (y).
    int column(double x) const;
    int row(double y) const;
    // The smaller side of a cell.
    double cellSide() const { return std::min(m_cellWidth, m_cellHeight); }
    // The nearest point of the world rectangle.
    QPointF clamped(const QPointF &point) const;

    const QVector<int> &cell(int column, int row) const { return m_cells.at(row * m_columns + column); }
    const QVector<int> &large() const { return m_large; }

private:
    QRectF m_world;
    int m_columns = 1;
    int m_rows = 1;
    double m_cellWidth = 1.0;
    double m_cellHeight = 1.0;
    QVector<QVector<int>> m_cells;
    QVector<int> m_large;
};
