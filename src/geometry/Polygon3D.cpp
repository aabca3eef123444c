/*
 * Turns a flat outline into vertex and edge records for hatching, and formats such records as text
 * tables, each built whole before a single write.
 */
#include "geometry/Polygon3D.h"

#include "geometry/DiagnosticOutput.h"
#include "geometry/NumericHelpers.h"

#include <cmath>

Polygon3D makePolygon3D(const QPolygonF &outline)
{
    Polygon3D record;
    if (outline.isEmpty())
        return record;
    record.points.reserve(outline.size());
    for (const QPointF &p : outline)
        record.points.append(Point3D{p.x(), p.y(), 0.0});
    // The empty case has returned, so both references exist; they stay valid because points is not
    // appended to again. A lone point matches itself and gets no edges.
    const Point3D &first = record.points.first();
    const Point3D &last = record.points.last();
    const bool closed = nearlyEqual(first.x, last.x, 1e-4) && nearlyEqual(first.y, last.y, 1e-4)
        && nearlyEqual(first.z, last.z, 1e-4);
    if (!closed)
        return record;
    record.lines.reserve(record.points.size() - 1);
    // Only consecutive vertices are joined, so a triangle given as four points yields three edges.
    for (int i = 0; i + 1 < record.points.size(); ++i)
        record.lines.append(Line3D{record.points.at(i), record.points.at(i + 1)});
    return record;
}

void printPoints(const QList<Point3D> &points)
{
    QByteArray text;
    for (int i = 0; i < points.size(); ++i) {
        const Point3D &p = points.at(i);
        text += formatDiagnostic("Point%4d:\t", i);
        text += formatDiagnostic("Point3D:\t(%8.4f %8.4f %8.4f)\n", p.x, p.y, p.z);
    }
    writeDiagnosticOutput(text);
}

void printLines(const QList<Line3D> &lines)
{
    QByteArray text;
    for (int i = 0; i < lines.size(); ++i) {
        const Point3D &s = lines.at(i).start;
        const Point3D &e = lines.at(i).end;
        text += formatDiagnostic("Line%4d:\t", i);
        text += formatDiagnostic("Line3D:\t(%8.4f %8.4f %8.4f)\t(%8.4f %8.4f %8.4f)\t\t",
                                 s.x, s.y, s.z, e.x, e.y, e.z);
        // Coefficients of a*x + b*y + c = 0 in the xy plane. The vertical line x = s.x stands for
        // nearly equal x and for slopes steeper than 20 either way.
        double a = 1.0;
        double b = 0.0;
        double c = -s.x;
        if (!nearlyEqual(s.x, e.x, 1e-6)) {
            const double slope = (e.y - s.y) / (e.x - s.x);
            if (std::abs(slope) <= 20) {
                // From (1, 3) to (3, 7) the slope is 2 and c = 3 - 2 * 1 = 1.
                a = slope;
                b = -1.0;
                c = s.y - slope * s.x;
            }
        }
        text += formatDiagnostic("lnEqn : %6.3f   %6.3f   %6.3f\t", a, b, c);
        const double dx = e.x - s.x;
        const double dy = e.y - s.y;
        const double dz = e.z - s.z;
        text += formatDiagnostic("Length: %10.6f \n", std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    writeDiagnosticOutput(text);
}
