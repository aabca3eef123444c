#pragma once

class QPointF;
class QRectF;
class QString;

// The commands the machine's firmware takes over the USB serial line. Each is
// written in one write with no line terminator and acknowledged by one "A";
// numbers never depend on the locale (a point, a leading minus, no grouping).
// "2 decimals" is fixed notation with exactly two digits after the point.
namespace SerialProtocol {

// Job text follows its header in chunks of this many characters, each in one
// write and acknowledged on its own; the last chunk may be shorter.
constexpr int kJobChunkSize = 51200;

// How long the firmware may take to acknowledge a written command, from the
// first 64 characters written. Moves wait by their length and speed (relative
// moves 10 to 600 s, absolute moves 10 to 600 s, frames 300 to 900 s), so an
// "A" that comes only at the end of the motion still counts; "M"/"N" 5 s,
// "V"/"W" 3 s, "Z" 20 s, everything else (and empty text) 2 s.
int ackWaitMs(const QString &head);

// "S<speed>e".
QString speedCommand(int speed);
// "L", the one character whose code is the low 8 bits of power, "e".
QString laserPowerCommand(int power);
// "R1e" or "R0e".
QString rotaryCommand(bool enabled);
// "X<dx>Y<dy>S<speed>e", distances with 2 decimals.
QString relativeMoveCommand(const QPointF &distance, int speed);
// "x<x>y<y>s<speed>e", the target with 2 decimals.
QString absoluteMoveCommand(const QPointF &target, int speed);
// "Z<distance>e" with 2 decimals.
QString zMoveCommand(double distance);
// "B<x>y<y>w<w>h<h>s<speed>l<power>e", all with 2 decimals.
QString frameCommand(const QRectF &rect, double speed, double power);
// "M<length>e": a job to run now, length in characters.
QString runJobHeader(int length);
// "N<length>x<x>y<y>w<w>h<h>e": a job to store, with its outline (2 decimals).
QString storeJobHeader(int length, const QRectF &outline);

} // namespace SerialProtocol
