#pragma once

#include <QSize>
#include <QString>

#include <atomic>

class PictureReader;

// What the caller asks of one SVG read; only read while the read runs.
struct SvgReadOptions
{
    double pixelsPerInch = 96.0;   // size of a user unit and of "px"
    bool cleanup = false;          // drop duplicate and tiny paths, join open ones
    QString baseFolder;            // relative image links resolve against it
    QString documentName;          // names the file in a refusal
    bool clipToPage = false;       // clip everything to the page rectangle
    bool outlinesOnly = false;     // leave out shapes that are only filled
    bool mergeGradients = false;   // merge runs of small pieces drawing a gradient
    bool gradientsByLayerColour = false; // one merged shape per layer colour
    bool groupKeys = false;        // group paths by their enclosing g elements
    // Once raised (by another thread) the walk stops at the next element or
    // shape: what it read by then is of no use.
    const std::atomic<bool> *cancel = nullptr;
    // What the files read before this one in the same import left of the
    // total all of its pictures keep to; -1 where nothing else is held.
    qint64 batchPictureRoom = -1;
    // The batch's picture reader (it holds the cancel as well); null: the
    // walk uses one of its own, which the cancel above stops.
    PictureReader *pictures = nullptr;
    // Pictures are decoded at most this large, their sides in proportion
    // and placed as large as they would be whole (a preview); invalid: whole.
    QSize pictureScaledWithin;
};
