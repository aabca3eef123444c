// The camera controller's calibration: the two calibration files, read from
// the user's application data folder or, until the user saves one, from a
// file shipped beside the program, and the orientation controls that follow
// the flags read.

#include "camera/CameraController.h"

#include "camera/CameraPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTextStream>

#include <array>

namespace {

struct OrientationEntry
{
    bool swapAxes;
    bool invertX;
    bool invertY;
};

// Per entry of the orientation combo: not mirrored, then mirrored.
constexpr std::array<std::array<OrientationEntry, 2>, 4> orientationTable{{
    {{{false, false, false}, {false, true, false}}},
    {{{true, true, false}, {true, false, false}}},
    {{{false, true, true}, {false, false, true}}},
    {{{true, false, true}, {true, true, true}}},
}};

} // namespace

QString CameraController::cameraFilePath(const QString &fileName, bool forWriting)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString own = QDir(folder).filePath(fileName);
    if (forWriting) {
        QDir().mkpath(folder);
        return own;
    }
    if (QFileInfo::exists(own))
        return own;
    return QDir(QCoreApplication::applicationDirPath()).filePath(fileName);
}

bool CameraController::parseFlag(const QString &value)
{
    return value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

void CameraController::readOffsetFile()
{
    QFile file(cameraFilePath(QStringLiteral("camera_offset.txt"), false));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    const QStringList parts = line.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return;
    bool xOk = false;
    bool yOk = false;
    const double x = parts.at(0).trimmed().toDouble(&xOk);
    const double y = parts.at(1).trimmed().toDouble(&yOk);
    if (!xOk || !yOk)
        return;
    cameraOffset = QPointF(x, y);
    if (page) {
        page->offsetXEdit()->setText(QString::number(x, 'f', 2));
        page->offsetYEdit()->setText(QString::number(y, 'f', 2));
    }
    showOffset(x, y);
}

void CameraController::readScaleFile()
{
    QFile file(cameraFilePath(QStringLiteral("camera_scale_calibration.txt"), false));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    CameraScaleCalibration &c = scaleCalibration;
    while (!in.atEnd()) {
        const QStringList parts = in.readLine().trimmed().split(QLatin1Char('='), Qt::KeepEmptyParts);
        if (parts.size() != 2)
            continue;
        const QString key = parts.at(0).trimmed();
        const QString value = parts.at(1).trimmed();
        const auto takeDouble = [&value](double *target) {
            bool ok = false;
            const double number = value.toDouble(&ok);
            if (ok)
                *target = number;
        };
        const auto takeInt = [&value](int *target) {
            bool ok = false;
            const int number = value.toInt(&ok);
            if (ok)
                *target = number;
        };
        if (key == QLatin1String("mm_per_pixel_x"))
            takeDouble(&c.mmPerPixelX);
        else if (key == QLatin1String("mm_per_pixel_y"))
            takeDouble(&c.mmPerPixelY);
        else if (key == QLatin1String("reference_pixel_x"))
            takeDouble(&c.referencePixelX);
        else if (key == QLatin1String("reference_pixel_y"))
            takeDouble(&c.referencePixelY);
        else if (key == QLatin1String("image_width"))
            takeInt(&c.imageWidth);
        else if (key == QLatin1String("image_height"))
            takeInt(&c.imageHeight);
        else if (key == QLatin1String("calibration_diameter_mm"))
            takeDouble(&c.calibrationDiameterMm);
        else if (key == QLatin1String("swap_axes"))
            c.swapAxes = parseFlag(value);
        else if (key == QLatin1String("invert_x"))
            c.invertX = parseFlag(value);
        else if (key == QLatin1String("invert_y"))
            c.invertY = parseFlag(value);
    }
    if (c.mmPerPixelX > 0.0)
        mmPerPixel = c.mmPerPixelX;
    if (page && c.calibrationDiameterMm > 0.0)
        page->markDiameterEdit()->setText(QString::number(c.calibrationDiameterMm, 'f', 2));
    syncOrientationControls();
}

void CameraController::syncOrientationControls()
{
    if (!page)
        return;
    for (int index = 0; index < int(orientationTable.size()); ++index) {
        for (int mirrored = 0; mirrored < 2; ++mirrored) {
            const OrientationEntry &entry = orientationTable[size_t(index)][size_t(mirrored)];
            if (entry.swapAxes != scaleCalibration.swapAxes || entry.invertX != scaleCalibration.invertX
                || entry.invertY != scaleCalibration.invertY)
                continue;
            const QSignalBlocker comboBlocker(page->orientationCombo());
            const QSignalBlocker mirrorBlocker(page->mirrorCheck());
            page->orientationCombo()->setCurrentIndex(index);
            page->mirrorCheck()->setChecked(mirrored == 1);
            return;
        }
    }
}
