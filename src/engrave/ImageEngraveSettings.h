#pragma once

#include <QMetaType>
#include <QtGlobal>

class QDataStream;
class QImage;
class QString;

// How one raster image becomes engraving dots: the mode that turns grey into
// dots, the tone corrections applied before it and the screen geometry of the
// screening modes. The field order is the record's, not the stream's.
struct ImageEngraveSettings
{
    qint32 mode = 0;            // ImageEngraveMode id
    qint32 blackPoint = 0;      // this grey and darker becomes 0; 0-254
    qint32 whitePoint = 255;    // this grey and lighter becomes 255; blackPoint+1 to 255
    qint32 brightness = 0;      // percent of full scale
    qint32 contrast = 0;        // percent
    double gamma = 1.0;         // the tone curve raises by 1/gamma
    qint32 sharpen = 0;         // unsharp-mask amount in percent, 0 is off
    qint32 sharpenRadius = 1;   // dots, 1-5
    qint32 denoise = 0;         // percent blend toward a radius-1 blur, 0-100
    qint32 threshold = 128;     // Threshold cut-off, Sketch edge sensitivity
    bool invert = false;        // negative, after every other tone step
    double dotSpacing = 0.6;    // screen period in mm (Halftone, Newsprint)
    double screenAngle = 45.0;  // screen angle in degrees (Halftone, Newsprint)
    bool adjusted = false;      // the user applied these settings to the item

    // Doubles compare fuzzily (the screen angle offset by 1, so that 0 compares
    // sanely); everything else exactly. Tells whether an undo step is needed.
    bool operator==(const ImageEngraveSettings &other) const;
    bool operator!=(const ImageEngraveSettings &other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(ImageEngraveSettings)

// The version the writer produces; the reader takes 1 to this.
constexpr qint32 engraveSettingsStreamVersion = 4;

// Writes the current form: marker -2, version 4, then the fields (70 bytes
// with the stream's default settings).
QDataStream &operator<<(QDataStream &stream, const ImageEngraveSettings &settings);

// Reads versions 1 to 4 into an existing record: fields an older version does
// not carry keep their values; the result is normalised. A record of a later
// version cannot be skipped reliably, so the stream is marked corrupt after
// the fields this reader knows.
QDataStream &operator>>(QDataStream &stream, ImageEngraveSettings &settings);

// True for a 1-bit image whose two palette colours are opaque black and
// opaque white. Looks at the format and palette only, not at the pixels.
bool isPureBlackWhiteImage(const QImage &image);

// The settings of a newly placed image: Pass-Through for a black-and-white
// TIFF, Threshold for everything else.
ImageEngraveSettings defaultEngraveSettings(const QImage &image, const QString &sourceName);
