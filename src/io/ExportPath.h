#pragma once

#include <QPainterPath>

// One path of a vector export, in scene millimetres with every transform
// applied, and the role its cut layer gives it.
struct ExportPath
{
    QPainterPath path;
    int renderFlags = 2;         // bit 0 filled (engraved), bit 1 outline (cut)
    bool networkOutline = false; // the outline of a pen-drawn network: never united
};
