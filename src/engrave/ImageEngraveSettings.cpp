/*
 * Stores the engraving settings of a picture in a versioned binary stream, compares them and picks
 * the starting ones for a new picture. Reading accepts older layouts and ends by forcing some
 * fields into range, so a damaged stream cannot yield an unknown mode or crossed black and white
 * points. The type is registered with Qt at load time, which lets a QVariant holding it be
 * streamed through the same operators.
 */
#include "engrave/ImageEngraveSettings.h"

#include "engrave/ImageEngraveMode.h"

#include <QDataStream>
#include <QImage>
#include <QString>

#include <algorithm>

namespace {

constexpr qint32 streamMarker = -2;

void registerEngraveSettingsType()
{
    qRegisterMetaType<ImageEngraveSettings>("ImageEngraveSettings");
    qRegisterMetaTypeStreamOperators<ImageEngraveSettings>("ImageEngraveSettings");
}

bool isKnownMode(qint32 mode)
{
    return mode >= EngraveJarvis && mode <= EngraveSketch && mode != EngraveSierra;
}

// The black point stops at 254 so that a white point above it still fits in 255. Black 200 with
// white 150 becomes 200 and 201.
void normalise(ImageEngraveSettings &s)
{
    s.sharpenRadius = std::clamp(s.sharpenRadius, 1, 5);
    s.denoise = std::clamp(s.denoise, 0, 100);
    if (!isKnownMode(s.mode))
        s.mode = EngraveJarvis;
    s.blackPoint = std::clamp(s.blackPoint, 0, 254);
    s.whitePoint = std::max(std::min(s.whitePoint, 255), s.blackPoint + 1);
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(registerEngraveSettingsType)

bool ImageEngraveSettings::operator==(const ImageEngraveSettings &o) const
{
    // qFuzzyCompare is unreliable when one side is zero, so the angle, which may be 0, is shifted
    // by 1 first.
    return mode == o.mode
        && blackPoint == o.blackPoint
        && whitePoint == o.whitePoint
        && brightness == o.brightness
        && contrast == o.contrast
        && qFuzzyCompare(gamma, o.gamma)
        && sharpen == o.sharpen
        && sharpenRadius == o.sharpenRadius
        && denoise == o.denoise
        && threshold == o.threshold
        && invert == o.invert
        && qFuzzyCompare(dotSpacing, o.dotSpacing)
        && qFuzzyCompare(1.0 + screenAngle, 1.0 + o.screenAngle)
        && adjusted == o.adjusted;
}

QDataStream &operator<<(QDataStream &stream, const ImageEngraveSettings &s)
{
    // The order here is the file format: new fields go at the end, with a higher version and a
    // matching version check in the reader.
    stream << streamMarker << engraveSettingsStreamVersion
           << s.mode << s.brightness << s.contrast << s.gamma << s.sharpen << s.threshold
           << s.invert << s.dotSpacing << s.screenAngle
           << s.blackPoint << s.whitePoint
           << s.adjusted
           << s.sharpenRadius << s.denoise;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ImageEngraveSettings &s)
{
    qint32 first = 0;
    qint32 version = 1;
    stream >> first;
    // A version 1 stream has no marker and starts with the mode itself, so the number already read
    // is the mode.
    if (first == streamMarker)
        stream >> version >> s.mode;
    else
        s.mode = first;

    stream >> s.brightness >> s.contrast >> s.gamma >> s.sharpen >> s.threshold
           >> s.invert >> s.dotSpacing >> s.screenAngle;
    // Fields that an older stream lacks keep the values s held on entry.
    if (version >= 2)
        stream >> s.blackPoint >> s.whitePoint;
    if (version >= 3)
        stream >> s.adjusted;
    if (version >= 4)
        stream >> s.sharpenRadius >> s.denoise;

    // A later version carries fields of unknown size after these; reading on
    // would misalign everything that follows in the document.
    if (version > engraveSettingsStreamVersion)
        stream.setStatus(QDataStream::ReadCorruptData);

    normalise(s);
    return stream;
}

bool isPureBlackWhiteImage(const QImage &image)
{
    if (image.depth() != 1)
        return false;
    const QVector<QRgb> colors = image.colorTable();
    if (colors.size() != 2)
        return false;
    // Either order of the two colours counts, but both must be fully opaque.
    const QRgb black = 0xFF000000u;
    const QRgb white = 0xFFFFFFFFu;
    return (colors.at(0) == black && colors.at(1) == white)
        || (colors.at(0) == white && colors.at(1) == black);
}

ImageEngraveSettings defaultEngraveSettings(const QImage &image, const QString &sourceName)
{
    ImageEngraveSettings settings;
    const bool tiff = sourceName.endsWith(QLatin1String(".tif"), Qt::CaseInsensitive)
        || sourceName.endsWith(QLatin1String(".tiff"), Qt::CaseInsensitive);
    settings.mode = tiff && isPureBlackWhiteImage(image) ? EngravePassThrough : EngraveThreshold;
    return settings;
}
