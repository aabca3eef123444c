#pragma once

#include <QVector>
#include <QtGlobal>

// An error-diffusion kernel: where the quantisation error of a dot goes.
// dx runs in the scan direction (mirrored on right-to-left rows), dy downward.
struct DiffusionKernel
{
    struct Entry
    {
        qint32 dx = 0;
        qint32 dy = 0;
        qint32 weight = 0;
    };

    QVector<Entry> entries;
    qint32 divisor = 1;
};
