#pragma once

#include <QPointF>

// The parameters of one corner blend, detached from its corner so that trial
// scalings can be evaluated without moving any line.
struct CornerParams
{
    double Tc = 0.0;
    double Ec = 0.0;
    double Lc = 0.0;
    double Vc = 0.0;
    double Ac = 0.0;
    double Jx = 0.0;
    double Jy = 0.0;
    double startAngle = 0.0;
    double endAngle = 0.0;
    double epsilonAngle = 0.0;
    QPointF psc;
    QPointF pec;
    QPointF pc;
};
