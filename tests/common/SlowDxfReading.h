#pragma once

#include <QByteArray>

// A drawing in microinches of 2400 circles some 9.6 km across, within every
// bound of the DXF reader: reading takes milliseconds, the join measures each
// circle for tens of milliseconds, a minute in all. It begins with a spline
// of a degree the reader only warns about, so that ReadingWatch can tell
// that the reading is under way.
QByteArray slowJoinDrawing();

// Watches the log, while it lives, for the warning the drawing's spline
// brings; the reader's thread raises underWay().
class ReadingWatch
{
public:
    ReadingWatch();
    ~ReadingWatch();
    ReadingWatch(const ReadingWatch &) = delete;
    ReadingWatch &operator=(const ReadingWatch &) = delete;

    static bool underWay();
};
