/*
 * Spreads box ids over a uniform grid whose cell size follows from the expected number of boxes.
 * insert and point lookups share column and row, which clamp to the border cells, so a point
 * inside a box maps to a cell that lists the box unless the box went to the large list.
 */
#include "geometry/BoxGrid.h"

#include <algorithm>
#include <cmath>

BoxGrid::BoxGrid(const QRectF &world, int expectedBoxes, double boxesPerCell)
    : m_world(world)
{
    // A 100 by 100 world with 200 boxes and 2 per cell gives a cell area of 100, so 10 by 10
    // cells. The lower bounds keep an empty world or a zero count from dividing by zero.
    const double cellArea = std::max(world.width() * world.height(), 1e-6) / std::max(1, expectedBoxes) * boxesPerCell;
    const double side = std::max(std::sqrt(cellArea), 1e-3);
    m_columns = int(std::min(1024.0, std::max(1.0, std::ceil(world.width() / side))));
    m_rows = int(std::min(1024.0, std::max(1.0, std::ceil(world.height() / side))));
    m_cellWidth = std::max(world.width() / m_columns, 1e-9);
    m_cellHeight = std::max(world.height() / m_rows, 1e-9);
    m_cells.resize(m_columns * m_rows);
}

void BoxGrid::insert(int id, const QRectF &box)
{
    insert(id, box.left(), box.top(), box.right(), box.bottom());
}

void BoxGrid::insert(int id, double left, double top, double right, double bottom)
{
    const int x0 = column(left);
    const int x1 = column(right);
    const int y0 = row(top);
    const int y1 = row(bottom);
    // Both end cells count: 4 by 4 cells are still listed one by one, 17 by 1 are not.
    if ((x1 - x0 + 1) * (y1 - y0 + 1) > 16) {
        m_large.append(id);
        return;
    }
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x)
            m_cells[y * m_columns + x].append(id);
    }
}

int BoxGrid::column(double x) const
{
    const double index = std::floor((x - m_world.left()) / m_cellWidth);
    // Clamped as a double first, since converting an out-of-range double to int is undefined.
    return int(std::min(double(m_columns - 1), std::max(0.0, index)));
}

int BoxGrid::row(double y) const
{
    const double index = std::floor((y - m_world.top()) / m_cellHeight);
    return int(std::min(double(m_rows - 1), std::max(0.0, index)));
}

QPointF BoxGrid::clamped(const QPointF &point) const
{
    return QPointF(std::min(std::max(point.x(), m_world.left()), m_world.right()),
                   std::min(std::max(point.y(), m_world.top()), m_world.bottom()));
}
