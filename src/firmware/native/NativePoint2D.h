#pragma once

// A contour point as the native path streaming receives it, in millimetres.
namespace InkvaneNativePath {

struct NativePoint2D
{
    double x = 0.0;
    double y = 0.0;
};

} // namespace InkvaneNativePath
