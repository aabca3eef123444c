#pragma once

#include "io/readers/HpglReadResult.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>

class QPainterPath;
class QPointF;

// True when the first bytes of a file look like an HP-GL job, bare or
// wrapped in PCL escape sequences.
bool looksLikeHpgl(const QByteArray &bytes);

// Reads a whole HP-GL/HP-GL/2 file into pen groups in millimetres (plotter
// units are 0.025 mm). Never fails: what cannot be used becomes a note, and a
// file with nothing drawable sets the result's error text.
// A file that would draw more than maxPoints points is refused. Shapes past
// GeometryBound, measured from the plotter's origin, are left out with a
// note. The cancel flag is read between commands.
constexpr qint64 kHpglMaxPoints = 20000000;
HpglReadResult parseHpgl(const QByteArray &bytes, qint64 maxPoints = kHpglMaxPoints,
                         const std::atomic<bool> *cancel = nullptr);

int hpglPathCount(const QList<HpglPenGroup> &groups);

// Appends an arc about centre as cubic segments of at most 45 degrees each,
// starting from the path's current point (no move is made).
void appendArcCubics(QPainterPath &path, const QPointF &centre, double radius,
                     double startAngle, double sweep);
