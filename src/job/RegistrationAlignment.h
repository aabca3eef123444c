#pragma once

#include <QPointF>
#include <QString>
#include <QTransform>

// How a design registered to printed marks lies on the bed. A default one is
// not aligned: the design runs where it was drawn.
struct RegistrationAlignment
{
    bool valid = false;
    QString error;                   // why the marks cannot be used; empty when fine
    QTransform documentToMachine;    // design millimetres to millimetres from marker A
    QPointF markerA;                 // marker A on the bed, mm
    QString fitReport;
    bool headOnMarkerA = false;
};
