#pragma once

#include "io/readers/dxfrw/DRW_Base.h"

#include <string>

// Table entries and block headers of a DXF file. Text is UTF-8.

struct DRW_TableEntry
{
    std::string name;
    int flags = 0;
};

struct DRW_Layer : DRW_TableEntry
{
    int color = 7;     // group 62; negative when the layer is switched off
    int color24 = -1;  // group 420 true colour, -1 when absent
    std::string lineType;
};

struct DRW_LType : DRW_TableEntry
{
    std::string desc;
};

struct DRW_Textstyle : DRW_TableEntry
{
    double height = 0.0;
    double width = 1.0;
    double oblique = 0.0;
    std::string font;
    std::string bigFont;
};

struct DRW_Block : DRW_TableEntry
{
    DRW_Coord basePoint;
};
