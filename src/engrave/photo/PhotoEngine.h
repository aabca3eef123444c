#pragma once

#include <QString>

class QImage;
class QJsonObject;
class QByteArray;
class QSize;
class QTransform;
class QColor;
struct PhotoProfile;
struct PhotoProcessResult;

// The headless engine of the photo preparation: profiles and their JSON form,
// the processing from photo to engraving raster, picture files and the
// material preview. Every function touches only its arguments, so any of them
// may run on a pool thread.
namespace PhotoEngine {

// The embedded measured material profiles.
QString measuredProfilesResource();

// Profiles

// All 33 keys, always; colours as "#rrggbb".
QJsonObject writeProfile(const PhotoProfile &profile);

// Reads the keys present over the profile, all or nothing: on failure the
// profile keeps every old value and the error names the first bad key.
bool readProfile(const QJsonObject &object, PhotoProfile &profile, QString &error);

// Applies a measured entry's "previewTexture" when its picture is a bare file
// name present in the folder; false (profile unchanged) otherwise.
bool applyPreviewTexture(const QJsonObject &entry, const QString &textureFolder, PhotoProfile &profile);

// "Invalid profile setting: <key>"
QString invalidSetting(const QString &key);

// Each is true when the key is absent (value untouched) or valid (stored), and
// otherwise sets the error through invalidSetting.
bool readIntSetting(const QJsonObject &object, const QString &key, int &value, int lower, int upper,
                    QString &error);
bool readDoubleSetting(const QJsonObject &object, const QString &key, double &value, double lower,
                       double upper, QString &error);
bool readBoolSetting(const QJsonObject &object, const QString &key, bool &value, QString &error);
bool readColourSetting(const QJsonObject &object, const QString &key, QColor &value, QString &error);

// Processing

// Grey, levels, tone curve, edges, screen, blend, threshold, reverse, mirror
// and the resolution stamp, in that order.
PhotoProcessResult processImage(const QImage &source, const PhotoProfile &profile);

// Error diffusion from the bottom row up against the noise tile's thresholds:
// a grey picture of only 0 and 255, or null with the reason in error.
QImage screenImage(const QImage &grey, const PhotoProfile &profile, QString &error);

// Dots per metre on both axes: qRound(dpi / 0.0254).
void setImageDpi(QImage &image, int dpi);

// Nearest integer, ties to the even neighbour.
double roundHalfEven(double value);

// Picture files

// JPEG files as stored (orientation tag not applied) with their stored
// density; anything else through Qt's reader with the orientation applied.
// Null on failure, the reader's message in error.
QImage loadImage(const QString &path, QString &error);

// BMP, PNG or TIFF by suffix, written atomically: a failure keeps the old
// file. A picture of 11806 dots per metre on both axes is stored in TIFF with
// 299.872 dots per inch.
bool saveImage(const QImage &image, const QString &path, QString &error);

// Sets XResolution and YResolution of a TIFF's first directory to 299872/1000,
// in either byte order; false when the data is not such a TIFF.
bool patchTiffResolution(QByteArray &tiff);

// The output in the form an outside photo-engraving program expects when
// photoGravExport is on; otherwise the picture unchanged.
QImage exportImage(const QImage &output, const PhotoProfile &profile);

// Brings a photo to its pixel size: axis-aligned by the rounded orientation
// numbers (m11, m12, m21, m22), or freely through a mapping from source
// pixels onto the target's unit square. Null when the canvas cannot be had.
QImage resampleImage(const QImage &source, const QSize &targetSize, const QTransform &mapping,
                     double m11, double m12, double m21, double m22, bool axisAligned);

// Material preview

// How the output will look burnt into the profile's material: opaque RGB32 of
// the output's size at the profile's dpi, or null (texture unreadable, no
// memory) with the loader's message in error.
QImage renderMaterialPreview(const QImage &output, const PhotoProfile &profile, QString &error);

} // namespace PhotoEngine
