#pragma once

#include <QByteArray>
#include <QList>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QStringList>

// A DXF file as an independent, strict reader (Debian's ezdxf, run by the
// system's own Python) sees it. The tests compare it with what the program
// meant to write.
namespace StrictDxf {

struct Entity
{
    QString type;
    QString layer;
    int colour = -1;
    int count = -1;      // vertices, LWPOLYLINE only
    bool closed = false; // LWPOLYLINE only
    QPolygonF points;    // LWPOLYLINE only
};

struct Layer
{
    QString name;
    int colour = -1;
};

struct Reading
{
    // Why the reader could not run or refused the file; empty when it read it.
    QString failure;
    QString version;
    QStringList auditErrors;
    QList<Layer> layers;
    QList<Entity> entities;
    bool hasExtents = false;
    QRectF extents; // x and y, y growing upwards
    double minZ = 0;
    double maxZ = 0;
};

// The interpreter the reader runs on; the tests fail when it is missing.
QString pythonProgram();

// The script is the test data's "strict_dxf_reader.py".
Reading read(const QString &script, const QString &path);

// The LWPOLYLINE entities of a DXF text, read group by group as written, with
// no reader's interpretation in between.
QList<Entity> polylinesAsWritten(const QByteArray &bytes);

// Empty when the strict reader read the file without an audit error and
// found exactly the polylines written (layer, colour, vertices, closed
// flag), the layers "cut" and "engrave", no z and the extents of the
// written vertices; otherwise the first difference, in words.
QString disagreement(const Reading &reading, const QByteArray &written);

} // namespace StrictDxf
