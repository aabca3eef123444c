#pragma once

#include <map>
#include <string>

// A point or vector of a DXF record.
struct DRW_Coord
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// One header variable as the file types it.
struct DRW_Variant
{
    enum Type { String, Integer, Double, Coord };
    Type type = String;
    std::string string; // UTF-8
    int integer = 0;
    double real = 0.0;
    DRW_Coord coord;
    int code = 0; // the group code that carried the value
};

// The HEADER section: variable name ("$INSUNITS") to value.
struct DRW_Header
{
    std::map<std::string, DRW_Variant> vars;

    const DRW_Variant *variable(const std::string &name) const
    {
        const auto it = vars.find(name);
        return it == vars.end() ? nullptr : &it->second;
    }
};
