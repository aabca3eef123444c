/*
 * Finds the folder for presets and reads and writes single preset files. A file starts with a
 * magic number and a version, followed by the settings record; older files hold the record alone.
 * Reading first works out which form it has, sets the process-wide stream version to match, and
 * only then streams the record in. Both directions must use the same data stream version and byte
 * order.
 */
#include "document/PresetFiles.h"

#include "document/PlotProperties.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

constexpr qint32 presetMagic = 0x49565031; // "IVP1"
constexpr qint16 presetFileVersion = 1;
constexpr int presetDataStreamVersion = 17;
const QLatin1String presetFolderName("/savedPlotProperties");

// Restores the process-wide preset stream version however the read ends.
class PresetVersionScope
{
public:
    PresetVersionScope() : m_saved(presetStreamVersion()) {}
    // The destructor does the restoring, so the version must be set inside the scope's lifetime
    // and the record read there too.
    ~PresetVersionScope() { setPresetStreamVersion(m_saved); }
    PresetVersionScope(const PresetVersionScope &) = delete;
    PresetVersionScope &operator=(const PresetVersionScope &) = delete;

private:
    quint16 m_saved;
};

} // namespace

QString programPresetDirectory()
{
    return QCoreApplication::applicationDirPath() + presetFolderName;
}

QString plotPropertiesDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!base.isEmpty()) {
        const QString folder = base + presetFolderName;
        // mkpath also succeeds when the folder is already there, so the separate test for writing
        // is what rules out a read-only one.
        if (QDir().mkpath(folder) && QFileInfo(folder).isWritable())
            return folder;
        qWarning() << "plotPropertiesDirectory: cannot use" << folder
                   << "- keeping presets beside the program";
    }
    const QString fallback = programPresetDirectory();
    if (!QFileInfo::exists(fallback))
        QDir().mkpath(fallback);
    return fallback;
}

PlotProperties *getPlotPropertiesFromFile(const QString &filePath)
{
    // Starts as a copy of the defaults, which is already the answer if the file can't be opened.
    auto *record = new PlotProperties(*defaultPlotProperties);

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "getPlotPropertiesFromFile: unable to open file:" << filePath;
        return record;
    }

    QDataStream in(&file);
    in.setVersion(presetDataStreamVersion);
    in.setByteOrder(QDataStream::BigEndian);

    {
        // Lives just for this block, so the caller's version is back in force before the status is
        // checked.
        PresetVersionScope versionScope;
        qint32 magic = 0;
        in >> magic;
        if (magic == presetMagic) {
            qint16 version = 0;
            in >> version;
            // Must come before the record is streamed, as the version tells whether the infill's
            // last field is to be expected.
            setPresetStreamVersion(quint16(version));
        } else {
            // Older files have no header: tell from the size whether the
            // infill record carries its last field (108 bytes) or not (104).
            file.seek(0);
            quint32 nameBytes = 0;
            in >> nameBytes;
            // A null name is stored as 0xFFFFFFFF but occupies no bytes.
            const qint64 nameLength = nameBytes == 0xFFFFFFFFu ? 0 : qint64(nameBytes);
            // The 4 is the length field itself. The name "Default" takes 14 bytes, so a file of
            // 126 bytes leaves 108 and gives version 1, while one of 122 leaves 104 and gives 0.
            setPresetStreamVersion(file.size() - 4 - nameLength > 104 ? 1 : 0);
            // The name's length was only peeked at; the record read below needs it again from the
            // start.
            file.seek(0);
        }
        in >> *record;
    }
    file.close();

    // A failed read stays in the stream's status through the later reads, so one check covers them
    // all. The record may be half filled by then, and a fresh copy of the defaults replaces it.
    if (in.status() != QDataStream::Ok) {
        qWarning() << "getPlotPropertiesFromFile: corrupt or truncated file, ignoring:" << filePath;
        delete record;
        return new PlotProperties(*defaultPlotProperties);
    }
    return record;
}

bool savePlotPropertiesToFile(const QString &filePath, const PlotProperties *properties,
                              QString *errorString)
{
    // Here errorString is left as it was.
    if (!properties)
        return false;

    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        if (errorString)
            *errorString = file.errorString();
        return false;
    }

    QDataStream out(&file);
    out.setVersion(presetDataStreamVersion);
    out.setByteOrder(QDataStream::BigEndian);
    out << presetMagic << presetFileVersion << *properties;

    if (out.status() != QDataStream::Ok) {
        if (errorString)
            *errorString = file.errorString();
        file.cancelWriting();
        return false;
    }
    // Only a successful commit puts the new content in place of the old file.
    if (!file.commit()) {
        if (errorString)
            *errorString = file.errorString();
        return false;
    }
    return true;
}
