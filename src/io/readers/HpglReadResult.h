#pragma once

#include <QList>
#include <QPainterPath>
#include <QString>
#include <QStringList>

// The paths one pen drew, in millimetres with Y pointing down.
struct HpglPenGroup
{
    int pen = 0;
    QList<QPainterPath> paths;
};

// What a plotter file yields: pen groups in the order the pens first drew,
// notes for the user, and an error text when nothing drawable was found.
struct HpglReadResult
{
    QList<HpglPenGroup> groups;
    QStringList notes;
    QString error;
    int commandCount = 0;
    bool cancelled = false; // stopped on request: nothing else is of use
};
