#pragma once

#include <QtGlobal>

#include <functional>

// The error-diffusion screen of the photo processing: Floyd-Steinberg weights
// from the bottom row up, every step rounded to an integer grey as the
// processing defines it, against a threshold per pixel.
namespace PhotoScreen {

// A stretch of memory that rows still to be asked for will read or write.
struct Stretch
{
    const uchar *from = nullptr;
    size_t bytes = 0;
};

constexpr int maxStretches = 4;

// Where asking for rows top to bottom (top <= bottom) will first read or
// write, at most maxStretches into stretches; returns how many.
using Upcoming = std::function<int(int top, int bottom, Stretch *stretches)>;

struct Settings
{
    // 256 x 256 thresholds, row k for the k-th row counted from the bottom,
    // each (value x amplitude + 64) / 128 + base; null: 127 everywhere.
    const uchar *tile = nullptr;
    int amplitude = 0;
    int base = 0;
    // The diffused share of an error e at scaledError[e], e in -255..255.
    const int *scaledError = nullptr;
    // Optional: lets the screen fetch what the next rows need while it
    // works on the rows before.
    Upcoming upcoming;
};

// Hands out every grey row once, from the bottom one up; a row need only
// stay readable until the next is asked for.
using RowSource = std::function<const uchar *(int y)>;

// Receives every finished row, from the bottom one up: 0 or 255 per pixel.
using RowSink = std::function<void(int y, const uchar *dots)>;

void diffuse(int width, int height, const RowSource &rows, const Settings &settings, const RowSink &sink);

} // namespace PhotoScreen
