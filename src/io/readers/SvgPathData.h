#pragma once

#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QStringView>
#include <QStringList>
#include <QTransform>

struct SvgNode;

// SVG geometry attributes turned into painter paths and transforms, in the
// element's own user units.

// True for path, rect, circle, ellipse, line, polyline and polygon.
bool isShapeElement(const QString &tagName);

// The painter path of a shape element; empty for other elements and
// degenerate shapes.
QPainterPath shapePath(const SvgNode &element);

// Every number of a list such as "points" or "viewBox" ("5." and ".5" included).
QList<double> parseNumberList(const QString &text);

// Every number of path data, where a point must be followed by a digit.
QList<double> parsePathNumbers(const QString &text);

// The viewBox rectangle; the null rectangle unless four numbers with a
// positive width and height.
QRectF parseViewBox(const SvgNode &element);

// A transform list; the rightmost function acts first.
QTransform parseTransform(const QString &text);

// Pads the list with "0" up to count entries.
void padArguments(QStringList &arguments, int count);

QPainterPath parsePathData(const QString &text);
QPainterPath parsePathData(QStringView text);

// One arc per group of seven numbers, from the path's current point.
void appendArcs(const QList<double> &numbers, QPainterPath &path, bool absolute);

// Cubic segments of an elliptical arc, none of them over 45 degrees.
void appendArcAsCubics(QPainterPath &path, const QPointF &centre, double rx, double ry,
                       double rotation, double startAngle, double sweepAngle);

// A closed ellipse of eight cubic segments starting at angle 0.
void appendEllipse(QPainterPath &path, const QPointF &centre, double rx, double ry);
