#pragma once

#include <QByteArray>

// A drawing in microinches of 2400 circles some 9.6 km across, within every
// bound of the DXF reader: reading takes milliseconds, the join measures each
// circle for tens of milliseconds, a minute in all. It begins with a spline
// of a degree the reader only warns about, so that ReadingWatch can tell
// that the reading is under way.
QByteArray slowJoinDrawing();

// Watches the log, while it lives, for the warning the drawing's spline
// brings; the reader's thread raises underWay(). Messages of other threads
// go to the standard error, not to the test log: a reader told to stop may
// still be warning as the program ends and the test library closes its log,
// so a watch that lives until then (a static one) keeps every message of
// the reader out of it.
class ReadingWatch
{
public:
    ReadingWatch();
    ~ReadingWatch();
    ReadingWatch(const ReadingWatch &) = delete;
    ReadingWatch &operator=(const ReadingWatch &) = delete;

    static bool underWay();
};
