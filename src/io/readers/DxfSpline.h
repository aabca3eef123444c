#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QVector>

// Splines of higher degree than CAD programs write are drawn through their
// control points, so that hostile degrees cannot make evaluation explode.
constexpr int maxEvaluatedSplineDegree = 32;

// A B-spline as a DXF SPLINE gives it (x and y of the control points).
struct DxfSplineCurve
{
    int degree = 3;
    QVector<double> knots;
    QVector<QPointF> points;
    QVector<double> weights; // empty for a non-rational spline
};

// The p + 1 non-zero basis functions at x in knot span k.
QVector<double> splineBasis(const QVector<double> &knots, int degree, int span, double x);

// The curve point at parameter x (de Boor).
QPointF evaluateSpline(const DxfSplineCurve &curve, double x);

// First derivative of a non-rational cubic at x.
QPointF splineDerivative(const DxfSplineCurve &curve, double x);

// Appends cubics that follow the curve over [a, b] within the tolerance,
// halving the span up to ten times.
void fitSplineSpan(QPainterPath &path, const DxfSplineCurve &curve, double a, double b,
                   double tolerance, int depth = 0);

// The whole curve: exact cubics for a clamped-knot non-rational cubic,
// fitted cubics for other degrees and rational curves, the control polygon
// where the knots do not describe a curve.
QPainterPath splinePath(const DxfSplineCurve &curve, double tolerance);
