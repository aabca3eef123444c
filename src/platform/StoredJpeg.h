#pragma once

#include <QImage>

class QByteArray;

namespace Platform {

// A JPEG file as its data stores it: the pixels without the orientation tag
// applied, made opaque RGB32 at the toolkit's default resolution, and the
// density the file records.
struct StoredJpeg
{
    QImage pixels;     // null when the file cannot be read or decoded
    double dpiX = 0.0; // dots per inch; 0 when the file records none
    double dpiY = 0.0;
};

// The stored form of pixels decoded elsewhere (by the picture reader, the
// orientation not applied) from the JPEG `data`.
StoredJpeg storedJpegOf(QImage decoded, const QByteArray &data);

// The density a JPEG records: JFIF's when its units are dots per inch (1) or
// per centimetre (2), else EXIF's XResolution and YResolution with their unit.
// False when neither is there.
bool jpegStoredDensity(const QByteArray &data, double &dpiX, double &dpiY);

} // namespace Platform
