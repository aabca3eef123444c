/*
 * Gives the rest of the program typed access to its persistent settings, with the key and the
 * default for a missing value kept together here. Small helpers open a default QSettings for each
 * access, so nothing is cached and a later read sees an earlier write. That needs the application
 * and organisation names to be set before the first call. Some getters clamp or reject what they
 * find, since the store may hold values the setters did not check. The folder functions for file
 * dialogs work on the same keys as some plain getters.
 */
#include "app/AppSettings.h"

#include "update/DownloadServer.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace AppSettings {

namespace {

// The default is returned only if the key is missing; a stored value of the wrong type is returned
// as it is and converted by the caller.
QVariant read(const QString &key, const QVariant &defaultValue = {})
{
    return QSettings().value(key, defaultValue);
}

void write(const QString &key, const QVariant &value)
{
    QSettings().setValue(key, value);
}

bool readBool(const char *key, bool defaultValue)
{
    return read(QLatin1String(key), defaultValue).toBool();
}

void writeBool(const char *key, bool value)
{
    write(QLatin1String(key), value);
}

QString readString(const char *key, const QString &defaultValue = {})
{
    return read(QLatin1String(key), defaultValue).toString();
}

void writeString(const char *key, const QString &value)
{
    write(QLatin1String(key), value);
}

// In Qt's test mode an environment variable may point the library elsewhere.
QString libraryUrl(const char *key, const char *testVariable, const QString &defaultValue)
{
    // Both conditions must hold, so the variable has no effect in a normal run. While it applies,
    // it wins over a stored address.
    if (QStandardPaths::isTestModeEnabled() && qEnvironmentVariableIsSet(testVariable))
        return qEnvironmentVariable(testVariable);
    return readString(key, defaultValue);
}

} // namespace

bool presetsMigrated() { return readBool("app/presetsMigrated", false); }
void setPresetsMigrated(bool migrated) { writeBool("app/presetsMigrated", migrated); }
// 0 means that no format was ever stored, which places it below any real format number.
int settingsFormat() { return read(QStringLiteral("app/settingsFormat"), 0).toInt(); }
void setSettingsFormat(int format) { write(QStringLiteral("app/settingsFormat"), format); }
QString lastRunVersion() { return readString("app/lastRunVersion"); }
void setLastRunVersion(const QString &version) { writeString("app/lastRunVersion", version); }

bool showGrid() { return readBool("canvas/showGrid", false); }
void setShowGrid(bool on) { writeBool("canvas/showGrid", on); }
bool showPreviewGrid() { return readBool("canvas/showPreviewGrid", false); }
void setShowPreviewGrid(bool on) { writeBool("canvas/showPreviewGrid", on); }
bool animateSelection() { return readBool("canvas/animateSelection", false); }
void setAnimateSelection(bool on) { writeBool("canvas/animateSelection", on); }
bool rulersTopLeft() { return readBool("canvas/rulersTopLeft", true); }
void setRulersTopLeft(bool on) { writeBool("canvas/rulersTopLeft", on); }
bool rulersBottomRight() { return readBool("canvas/rulersBottomRight", false); }
void setRulersBottomRight(bool on) { writeBool("canvas/rulersBottomRight", on); }

// Returns two positive sizes or an empty list, never a partial result, so a caller has just one
// case to handle for missing or unusable sizes.
QList<int> rightPanelSplitSizes()
{
    const QVariantList stored = read(QStringLiteral("rightPanel/splitSizes")).toList();
    if (stored.size() != 2)
        return {};
    QList<int> sizes;
    for (const QVariant &v : stored) {
        const int size = v.toInt();
        // Text that is not a number converts to 0 and is rejected here as well. One bad entry
        // discards both.
        if (size <= 0)
            return {};
        sizes << size;
    }
    return sizes;
}

// Stores the list unchecked; one without exactly two positive sizes is later read back as empty.
void setRightPanelSplitSizes(const QList<int> &sizes)
{
    QVariantList stored;
    for (int size : sizes)
        stored << size;
    write(QStringLiteral("rightPanel/splitSizes"), stored);
}

bool jogSpeedModes() { return readBool("machine/jogSpeedModes", false); }
void setJogSpeedModes(bool on) { writeBool("machine/jogSpeedModes", on); }
bool zAxisEnabled() { return readBool("machine/zAxisEnabled", true); }
void setZAxisEnabled(bool on) { writeBool("machine/zAxisEnabled", on); }
QString sshPassword() { return readString("machine/sshPassword", QStringLiteral("quorzelpint")); }
void setSshPassword(const QString &password) { writeString("machine/sshPassword", password); }

// Each address has its own key below a common group, so host keys of several machines are kept
// side by side.
static QString sshHostKeyKey(const QString &address)
{
    return QStringLiteral("machine/sshHostKeys/") + address;
}

// An empty result means either no address or no key stored for it.
QString sshHostKey(const QString &address)
{
    return address.isEmpty() ? QString() : read(sshHostKeyKey(address)).toString();
}

void setSshHostKey(const QString &address, const QString &key)
{
    // Without an address the key would be the bare group name, belonging to no machine.
    if (!address.isEmpty())
        write(sshHostKeyKey(address), key);
}

void removeSshHostKey(const QString &address)
{
    // QSettings::remove also deletes everything below a key, so an empty address would wipe the
    // host keys of all machines.
    if (!address.isEmpty())
        QSettings().remove(sshHostKeyKey(address));
}

bool engraveFirst() { return readBool("Preferences/engraveFirst", true); }
void setEngraveFirst(bool on) { writeBool("Preferences/engraveFirst", on); }
bool innerFirst() { return readBool("Preferences/innerFirst", true); }
void setInnerFirst(bool on) { writeBool("Preferences/innerFirst", on); }
bool reduceTravel() { return readBool("Preferences/reduceTravel", true); }
void setReduceTravel(bool on) { writeBool("Preferences/reduceTravel", on); }
bool orderByGroup() { return readBool("Preferences/orderByGroup", false); }
void setOrderByGroup(bool on) { writeBool("Preferences/orderByGroup", on); }

// Yields exactly 72 or 96 and nothing between: a stored 90 reads as 96, as does text that is not a
// number.
double svgPixelsPerInch()
{
    const double stored = read(QStringLiteral("Preferences/svgPixelsPerInch"), 96.0).toDouble();
    // The relative tolerance accepts a 72 that lost its last digits when it was stored as text.
    return std::fabs(stored - 72.0) <= 1e-12 * 72.0 ? 72.0 : 96.0;
}

// Writes the value as given; the restriction to two values happens on reading.
void setSvgPixelsPerInch(double pixelsPerInch)
{
    write(QStringLiteral("Preferences/svgPixelsPerInch"), pixelsPerInch);
}

bool importCleanup() { return readBool("Preferences/importCleanup", true); }
void setImportCleanup(bool on) { writeBool("Preferences/importCleanup", on); }
bool svgDistinctColours() { return readBool("Preferences/svgDistinctColours", false); }
void setSvgDistinctColours(bool on) { writeBool("Preferences/svgDistinctColours", on); }

int lastPlanningMethod() { return read(QStringLiteral("Simulation/LastPlanningMethod"), 2).toInt(); }
void setLastPlanningMethod(int method) { write(QStringLiteral("Simulation/LastPlanningMethod"), method); }
// Reduces the stored method to two choices: 0 stays 0, and anything else, such as 1, becomes 2.
int jobPreviewPlanningMethod() { return lastPlanningMethod() == 0 ? 0 : 2; }

bool cameraLightMarks() { return readBool("camera/lightMarks", false); }
void setCameraLightMarks(bool on) { writeBool("camera/lightMarks", on); }
// The range is enforced on reading, not by the setter: a stored 80 comes back as 50.
int cameraBrightness() { return std::clamp(read(QStringLiteral("camera/brightness"), 0).toInt(), -50, 50); }
void setCameraBrightness(int brightness) { write(QStringLiteral("camera/brightness"), brightness); }

// This is also the key that startFolder and rememberChosenFile use for imports, so choosing an
// import file changes this value too.
QString importLastFolder() { return readString("import/lastFolder"); }
void setImportLastFolder(const QString &folder) { writeString("import/lastFolder", folder); }
bool importAlwaysPreview() { return readBool("import/alwaysPreview", false); }
void setImportAlwaysPreview(bool on) { writeBool("import/alwaysPreview", on); }
bool importMoreOptions() { return readBool("import/moreOptions", false); }
void setImportMoreOptions(bool on) { writeBool("import/moreOptions", on); }

bool fileDialogNativeOpen() { return readBool("fileDialog/nativeOpen", true); }
void setFileDialogNativeOpen(bool on) { writeBool("fileDialog/nativeOpen", on); }
bool fileDialogTiles() { return readBool("fileDialog/tiles", false); }
void setFileDialogTiles(bool on) { writeBool("fileDialog/tiles", on); }
// The document and export folders likewise share their keys with folderKey below.
QString fileDialogDocumentFolder() { return readString("fileDialog/documentFolder"); }
void setFileDialogDocumentFolder(const QString &folder) { writeString("fileDialog/documentFolder", folder); }
QString fileDialogExportFolder() { return readString("fileDialog/exportFolder"); }
void setFileDialogExportFolder(const QString &folder) { writeString("fileDialog/exportFolder", folder); }

namespace {

// These strings must stay equal to those in the getters and setters above, or the two ways of
// reaching a folder would drift apart.
const char *folderKey(FolderKind kind)
{
    switch (kind) {
    case FolderKind::Import:
        return "import/lastFolder";
    case FolderKind::Export:
        return "fileDialog/exportFolder";
    case FolderKind::Document:
        // Leaves the switch for the return at the end, which also serves any value outside the
        // named kinds.
        break;
    }
    return "fileDialog/documentFolder";
}

// The order of the list is the order of preference. Returns an empty string if none of the folders
// exists.
QString firstExisting(std::initializer_list<QStandardPaths::StandardLocation> locations)
{
    for (QStandardPaths::StandardLocation location : locations) {
        const QString folder = QStandardPaths::writableLocation(location);
        // writableLocation may name a folder that has not been created, so its existence is
        // checked.
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return {};
}

} // namespace

// Tries the remembered folder, then a standard one for the kind, then the home folder, so a dialog
// always gets a path to start in.
QString startFolder(FolderKind kind)
{
    const QString stored = readString(folderKey(kind));
    // The remembered folder may have been deleted or its drive removed since; the setting is kept,
    // so it applies again once the folder is back.
    if (!stored.isEmpty() && QFileInfo(stored).isDir())
        return stored;
    // Imports look in Pictures first and then in Downloads; documents and exports share Documents.
    const QString standard = kind == FolderKind::Import
        ? firstExisting({QStandardPaths::PicturesLocation, QStandardPaths::DownloadLocation})
        : firstExisting({QStandardPaths::DocumentsLocation});
    return standard.isEmpty() ? QDir::homePath() : standard;
}

void rememberChosenFile(FolderKind kind, const QString &filePath)
{
    // Stores the folder, not the file: "/a/b/c.svg" leaves "/a/b".
    writeString(folderKey(kind), QFileInfo(filePath).absolutePath());
}

// Clamped on both reading and writing, so a value edited by hand stays within 0 to 2 as well.
int libraryInsertMode() { return std::clamp(read(QStringLiteral("library/insertMode"), 0).toInt(), 0, 2); }
void setLibraryInsertMode(int mode) { write(QStringLiteral("library/insertMode"), std::clamp(mode, 0, 2)); }
// Any number above 0 counts as tiles, while the setter writes just 0 or 1.
bool libraryTileView() { return read(QStringLiteral("library/viewMode"), 0).toInt() > 0; }
void setLibraryTileView(bool tiles) { write(QStringLiteral("library/viewMode"), tiles ? 1 : 0); }

// Built from the server base on each call and not stored, so a changed base takes effect as long
// as no address has been saved.
QString defaultLibraryDesignsUrl()
{
    return downloadServerBase() + QStringLiteral("/downloadable-files/savedLibraryProperties.zip");
}
QString defaultLibraryMobileUrl()
{
    return downloadServerBase() + QStringLiteral("/downloadable-files/savedMobileProperties.zip");
}
QString defaultUpdateUrl() { return downloadServerBase() + QStringLiteral("/downloadable-files/inkvane_v6/versions.json"); }

QString libraryDesignsUrl()
{
    // The order of precedence is the test variable, then the stored address, then the default.
    return libraryUrl("library/url/designs", "INKVANE_LIBRARY_TEST_DESIGNS_URL", defaultLibraryDesignsUrl());
}
void setLibraryDesignsUrl(const QString &url) { writeString("library/url/designs", url); }
QString libraryMobileUrl()
{
    return libraryUrl("library/url/mobile", "INKVANE_LIBRARY_TEST_MOBILE_URL", defaultLibraryMobileUrl());
}
void setLibraryMobileUrl(const QString &url) { writeString("library/url/mobile", url); }

// Unlike the library addresses, this one has no test variable: the stored address or the default
// is used.
QString updateUrl() { return readString("update/url", defaultUpdateUrl()); }
void setUpdateUrl(const QString &url) { writeString("update/url", url); }
QString updateChannel() { return readString("update/channel", QStringLiteral("stable")); }
void setUpdateChannel(const QString &channel) { writeString("update/channel", channel); }
bool updateAutoCheck() { return readBool("update/autoCheck", true); }
void setUpdateAutoCheck(bool on) { writeBool("update/autoCheck", on); }
QString updateSkippedVersion() { return readString("update/skippedVersion"); }
void setUpdateSkippedVersion(const QString &version) { writeString("update/skippedVersion", version); }

qint64 updateManifestCounter()
{
    return read(QStringLiteral("update/manifestCounter"), qint64(0)).toLongLong();
}

// Despite a lower argument the counter never falls: with 7 stored, 5 leaves 7 and 9 makes it 9.
// One QSettings object serves both the read and the write.
void raiseUpdateManifestCounter(qint64 counter)
{
    QSettings settings;
    const qint64 stored = settings.value(QStringLiteral("update/manifestCounter"), qint64(0)).toLongLong();
    settings.setValue(QStringLiteral("update/manifestCounter"), std::max(stored, counter));
}

// Before the first check is recorded this is an invalid QDateTime, which callers can test with
// isValid().
QDateTime updateLastCheck() { return read(QStringLiteral("update/lastCheck")).toDateTime(); }
void setUpdateLastCheck(const QDateTime &when) { write(QStringLiteral("update/lastCheck"), when); }

QString photoTextureFolder()
{
    // Reads from a separate store with its own organisation and application name, not the one the
    // other settings use. It is only read here, and a missing entry gives an empty string.
    const QSettings store(QStringLiteral("Vaduvev Avuz"), QStringLiteral("Vaduvev Avuz"));
    return store.value(QStringLiteral("preview/textureFolder")).toString();
}

} // namespace AppSettings
