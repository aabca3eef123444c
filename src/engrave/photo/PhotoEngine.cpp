/*
 * Turns photo profiles into JSON objects and back, checking each value on the way in. The small
 * setting readers share one contract: an absent key succeeds and leaves the value alone, a bad one
 * fills the error and returns false, so readProfile can chain them with && and stop at the first
 * failure. Reading works on a copy of the profile that is stored only once everything has passed.
 * applyPreviewTexture builds on this by filtering a measured entry's settings and passing them
 * through readProfile, so they obey the same ranges. No state is kept between calls.
 */
#include "engrave/photo/PhotoEngine.h"

#include "engrave/photo/PhotoProfile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace PhotoEngine {

namespace {

bool isFiniteNumber(const QJsonValue &value)
{
    // NaN fails this comparison as well as infinity, because any comparison with NaN is false.
    return value.isDouble() && std::fabs(value.toDouble()) <= std::numeric_limits<double>::max();
}

bool readStringSetting(const QJsonObject &object, const QString &key, QString &value, QString &error)
{
    // A key that is present with a JSON null is not absent: it fails the type check below instead
    // of keeping the old value.
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return true;
    if (!it->isString()) {
        error = invalidSetting(key);
        return false;
    }
    value = it->toString();
    return true;
}

// Needs exactly four finite numbers: red, green and blue within -255 to 255, texture within -1 to
// 1. The row is assigned only after all four pass. For example, [10, -20, 0, 0.5] is accepted,
// while [10, -20, 0, 2] is refused at the last number.
bool readCorrectionRow(const QJsonValue &value, PreviewCorrectionRow &row)
{
    if (!value.isArray())
        return false;
    const QJsonArray numbers = value.toArray();
    if (numbers.size() != 4)
        return false;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        if (!isFiniteNumber(numbers.at(i)))
            return false;
        v[i] = numbers.at(i).toDouble();
        if (std::fabs(v[i]) > (i < 3 ? 255.0 : 1.0))
            return false;
    }
    row = {v[0], v[1], v[2], v[3]};
    return true;
}

// Accepts an empty array, which clears the correction, or 2 to 65 rows; a single row is refused.
// Rows gather in a local vector, so one bad row leaves the old correction whole.
bool readCorrectionSetting(const QJsonObject &object, const QString &key,
                           QVector<PreviewCorrectionRow> &value, QString &error)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return true;
    bool ok = it->isArray();
    QVector<PreviewCorrectionRow> rows;
    if (ok) {
        const QJsonArray array = it->toArray();
        ok = array.isEmpty() || (array.size() >= 2 && array.size() <= 65);
        rows.reserve(array.size());
        // Stops at the first bad row. That row is still appended, but the vector is then dropped
        // with the failure.
        for (int i = 0; ok && i < array.size(); ++i) {
            PreviewCorrectionRow row;
            ok = readCorrectionRow(array.at(i), row);
            rows.append(row);
        }
    }
    if (!ok) {
        error = invalidSetting(key);
        return false;
    }
    value = rows;
    return true;
}

// Writes the four numbers in the order readCorrectionRow takes them; the two must change together,
// since the rows carry no names.
QJsonArray correctionToJson(const QVector<PreviewCorrectionRow> &rows)
{
    QJsonArray array;
    for (const PreviewCorrectionRow &row : rows)
        array.append(QJsonArray{row.red, row.green, row.blue, row.texture});
    return array;
}

} // namespace

// The ":/" prefix makes this a path in Qt's resource system, so it opens through Qt's file classes
// and not as a file on disk.
QString measuredProfilesResource()
{
    return QStringLiteral(":/vaduvev-avuz/profiles/measured.json");
}

QString invalidSetting(const QString &key)
{
    return QStringLiteral("Invalid profile setting: %1").arg(key);
}

bool readIntSetting(const QJsonObject &object, const QString &key, int &value, int lower, int upper,
                    QString &error)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return true;
    const double number = it->toDouble();
    // The range is inclusive and is tested before the cast to int, which keeps the cast within
    // what an int can hold. JSON has one number type, so 3.0 passes as 3 while 3.5 is refused.
    if (!isFiniteNumber(*it) || number < lower || number > upper || number != std::trunc(number)) {
        error = invalidSetting(key);
        return false;
    }
    value = int(number);
    return true;
}

bool readDoubleSetting(const QJsonObject &object, const QString &key, double &value, double lower,
                       double upper, QString &error)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return true;
    const double number = it->toDouble();
    if (!isFiniteNumber(*it) || !(number >= lower && number <= upper)) {
        error = invalidSetting(key);
        return false;
    }
    value = number;
    return true;
}

bool readBoolSetting(const QJsonObject &object, const QString &key, bool &value, QString &error)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return true;
    if (!it->isBool()) {
        error = invalidSetting(key);
        return false;
    }
    value = it->toBool();
    return true;
}

bool readColourSetting(const QJsonObject &object, const QString &key, QColor &value, QString &error)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return true;
    // Parsed into a local colour, so a name Qt cannot read leaves the caller's colour as it was.
    // Qt's colour names are accepted as well as the "#rrggbb" form that writeProfile produces.
    QColor colour;
    colour.setNamedColor(it->isString() ? it->toString() : QString());
    if (!colour.isValid()) {
        error = invalidSetting(key);
        return false;
    }
    value = colour;
    return true;
}

// Values are written as they stand, without range checks. A new field needs the same key here and
// in readProfile, or it will not survive a round trip.
QJsonObject writeProfile(const PhotoProfile &p)
{
    return QJsonObject{
        {QStringLiteral("tone"), p.tone},
        {QStringLiteral("autoClip"), p.autoClip},
        {QStringLiteral("black"), p.black},
        {QStringLiteral("white"), p.white},
        {QStringLiteral("gamma"), p.gamma},
        {QStringLiteral("edges"), p.edges},
        {QStringLiteral("extent"), p.extent},
        {QStringLiteral("strength"), p.strength},
        {QStringLiteral("screen"), p.screen},
        {QStringLiteral("density"), p.density},
        {QStringLiteral("noise"), p.noise},
        {QStringLiteral("noiseBitmap"), p.noiseBitmap},
        {QStringLiteral("blend"), p.blend},
        {QStringLiteral("binary"), p.binary},
        {QStringLiteral("threshold"), p.threshold},
        {QStringLiteral("reverse"), p.reverse},
        {QStringLiteral("mirrorHorizontal"), p.mirrorHorizontal},
        {QStringLiteral("mirrorVertical"), p.mirrorVertical},
        {QStringLiteral("photoGravExport"), p.photoGravExport},
        {QStringLiteral("dpi"), p.dpi},
        {QStringLiteral("machineDpi"), p.machineDpi},
        {QStringLiteral("substrate"), p.substrate.name()},
        {QStringLiteral("materialTexture"), p.materialTexture},
        {QStringLiteral("birchGrain"), p.birchGrain},
        {QStringLiteral("mark"), p.mark.name()},
        {QStringLiteral("power"), p.power},
        {QStringLiteral("speed"), p.speed},
        {QStringLiteral("spotMm"), p.spotMm},
        {QStringLiteral("markSensitivity"), p.markSensitivity},
        {QStringLiteral("spotSpread"), p.spotSpread},
        {QStringLiteral("previewFront"), p.previewFront},
        {QStringLiteral("previewCorrection"), correctionToJson(p.previewCorrection)},
        {QStringLiteral("previewFixedPoint"), p.previewFixedPoint},
    };
}

// Keys it does not know are ignored, and absent ones keep the profile's current values, so a
// partial object acts as a set of overrides.
bool readProfile(const QJsonObject &o, PhotoProfile &profile, QString &error)
{
    PhotoProfile p = profile;
    // The order decides which key a message names when several are bad.
    const bool ok = readStringSetting(o, QStringLiteral("noiseBitmap"), p.noiseBitmap, error)
        && readStringSetting(o, QStringLiteral("materialTexture"), p.materialTexture, error)
        && readCorrectionSetting(o, QStringLiteral("previewCorrection"), p.previewCorrection, error)
        && readBoolSetting(o, QStringLiteral("tone"), p.tone, error)
        && readBoolSetting(o, QStringLiteral("autoClip"), p.autoClip, error)
        && readIntSetting(o, QStringLiteral("black"), p.black, 0, 255, error)
        && readIntSetting(o, QStringLiteral("white"), p.white, 0, 255, error)
        && readDoubleSetting(o, QStringLiteral("gamma"), p.gamma, 0.1, 10.0, error)
        && readBoolSetting(o, QStringLiteral("edges"), p.edges, error)
        && readIntSetting(o, QStringLiteral("extent"), p.extent, 0, 100, error)
        && readIntSetting(o, QStringLiteral("strength"), p.strength, -100, 100, error)
        && readBoolSetting(o, QStringLiteral("screen"), p.screen, error)
        && readIntSetting(o, QStringLiteral("density"), p.density, -100, 100, error)
        && readIntSetting(o, QStringLiteral("noise"), p.noise, 0, 100, error)
        && readIntSetting(o, QStringLiteral("blend"), p.blend, 0, 100, error)
        && readBoolSetting(o, QStringLiteral("binary"), p.binary, error)
        && readIntSetting(o, QStringLiteral("threshold"), p.threshold, 0, 255, error)
        && readBoolSetting(o, QStringLiteral("reverse"), p.reverse, error)
        && readBoolSetting(o, QStringLiteral("mirrorHorizontal"), p.mirrorHorizontal, error)
        && readBoolSetting(o, QStringLiteral("mirrorVertical"), p.mirrorVertical, error)
        && readBoolSetting(o, QStringLiteral("photoGravExport"), p.photoGravExport, error)
        && readIntSetting(o, QStringLiteral("dpi"), p.dpi, 1, 9600, error)
        && readIntSetting(o, QStringLiteral("machineDpi"), p.machineDpi, 1, 9600, error)
        && readColourSetting(o, QStringLiteral("substrate"), p.substrate, error)
        && readColourSetting(o, QStringLiteral("mark"), p.mark, error)
        && readIntSetting(o, QStringLiteral("power"), p.power, 0, 100, error)
        && readIntSetting(o, QStringLiteral("speed"), p.speed, 1, 100, error)
        && readDoubleSetting(o, QStringLiteral("spotMm"), p.spotMm, 0.001, 5.0, error)
        && readDoubleSetting(o, QStringLiteral("markSensitivity"), p.markSensitivity, 0.001, 5.0, error)
        && readDoubleSetting(o, QStringLiteral("spotSpread"), p.spotSpread, 0.05, 5.0, error)
        && readBoolSetting(o, QStringLiteral("previewFront"), p.previewFront, error)
        && readBoolSetting(o, QStringLiteral("birchGrain"), p.birchGrain, error)
        && readBoolSetting(o, QStringLiteral("previewFixedPoint"), p.previewFixedPoint, error);
    if (!ok)
        return false;
    // Checked on the merged copy, since either limit may come from the old profile: with white at
    // 200, an object holding only black 220 is refused although 220 is within its own range. Equal
    // limits pass.
    if (p.black > p.white) {
        error = invalidSetting(QStringLiteral("black must be less than or equal to white"));
        return false;
    }
    profile = p;
    return true;
}

// A missing or wrongly typed "previewTexture" reads as an empty object, leaving no file name, and
// ends in false like the other failures.
bool applyPreviewTexture(const QJsonObject &entry, const QString &textureFolder, PhotoProfile &profile)
{
    const QJsonObject texture = entry.value(QStringLiteral("previewTexture")).toObject();
    const QString name = texture.value(QStringLiteral("file")).toString();
    if (textureFolder.isEmpty() || name.isEmpty())
        return false;
    // The name comes from data: it may only name a file inside the folder.
    if (QFileInfo(name).fileName() != name)
        return false;
    const QFileInfo picture(QDir(textureFolder).filePath(name));
    if (!picture.exists() || !picture.isFile() || !picture.isReadable())
        return false;

    PhotoProfile p = profile;
    // These two are reset first so that a correction made for the previous material does not carry
    // over when the entry brings none. The colours, sensitivity and spread keep the profile's
    // values unless overridden.
    p.previewCorrection.clear();
    p.previewFixedPoint = false;
    const QJsonObject settings = texture.value(QStringLiteral("settings")).toObject();
    QJsonObject overrides;
    // Only these six keys are passed on; anything else in the settings, such as power or dpi, has
    // no effect on the profile.
    for (const char *key : {"substrate", "mark", "markSensitivity", "spotSpread", "previewCorrection",
                            "previewFixedPoint"}) {
        const QString k = QLatin1String(key);
        const auto it = settings.constFind(k);
        if (it != settings.constEnd())
            overrides.insert(k, *it);
    }
    // The caller learns only that the entry was not applied; which setting was bad is dropped.
    QString ignored;
    if (!readProfile(overrides, p, ignored))
        return false;
    // Set after the settings are read and stored as an absolute path, so it does not depend on the
    // working directory later.
    p.materialTexture = picture.absoluteFilePath();
    profile = p;
    return true;
}

} // namespace PhotoEngine
