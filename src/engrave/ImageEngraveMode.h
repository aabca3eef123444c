#pragma once

#include <QList>
#include <QString>

// Engraving mode ids as stored in documents; the numbers never change.
enum ImageEngraveMode : int {
    EngraveJarvis = 0,
    EngraveFloydSteinberg = 1,
    EngraveStucki = 2,
    EngraveAtkinson = 3,
    EngraveSierra = 4,
    EngraveOrdered = 5,
    EngraveHalftone = 6,
    EngraveThreshold = 7,
    EngravePassThrough = 8,
    EngraveNewsprint = 9,
    EngraveSketch = 10,
};

// The translated name of a mode; empty outside 0-10.
QString engraveModeName(int id);

// The translated one-line description (the mode's tool tip); empty outside 0-10.
QString engraveModeDescription(int id);

// The modes offered to the user, in the order they are offered. Sierra is
// not among them: it renders when a record holds it, but is never chosen.
QList<int> engraveModeOrder();
