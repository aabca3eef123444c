#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// Accessors of the user's settings store (organisation "Halvik", application
// "Inkvane", native format, user scope). Every call opens the store on the
// spot and drops it again: no settings object is held between accesses, so a
// write is seen by the next read at once. The reading rules of each key are
// applied here, so callers never see a value outside its range.
namespace AppSettings {

// app
bool presetsMigrated();
void setPresetsMigrated(bool migrated);
int settingsFormat();
void setSettingsFormat(int format);
QString lastRunVersion();
void setLastRunVersion(const QString &version);

// canvas
bool showGrid();
void setShowGrid(bool on);
bool showPreviewGrid();
void setShowPreviewGrid(bool on);
bool animateSelection();
void setAnimateSelection(bool on);
bool rulersTopLeft();
void setRulersTopLeft(bool on);
bool rulersBottomRight();
void setRulersBottomRight(bool on);

// rightPanel: the stored split when it holds exactly two sizes above 0,
// otherwise an empty list (the panel then takes its own split).
QList<int> rightPanelSplitSizes();
void setRightPanelSplitSizes(const QList<int> &sizes);

// machine
bool jogSpeedModes();
void setJogSpeedModes(bool on);
bool zAxisEnabled();
void setZAxisEnabled(bool on);
// The controller's SSH password ("machine/sshPassword"), shared by every SSH
// tool the program runs; it is handed to them in a private file, never on a
// command line.
QString sshPassword();
void setSshPassword(const QString &password);
// The SSH host key trusted for an address ("machine/sshHostKeys/<address>"),
// "SHA256:" and 43 characters; empty when none is stored.
QString sshHostKey(const QString &address);
void setSshHostKey(const QString &address, const QString &key);
void removeSshHostKey(const QString &address);

// Preferences (the job-order and import options)
bool engraveFirst();
void setEngraveFirst(bool on);
bool innerFirst();
void setInnerFirst(bool on);
bool reduceTravel();
void setReduceTravel(bool on);
bool orderByGroup();
void setOrderByGroup(bool on);
double svgPixelsPerInch(); // 72 or 96
void setSvgPixelsPerInch(double pixelsPerInch);
bool importCleanup();
void setImportCleanup(bool on);
bool svgDistinctColours();
void setSvgDistinctColours(bool on);

// Simulation
int lastPlanningMethod(); // the stored id, default 2
void setLastPlanningMethod(int method);
int jobPreviewPlanningMethod(); // 0 when 0 is stored, otherwise 2

// camera
bool cameraLightMarks();
void setCameraLightMarks(bool on);
int cameraBrightness(); // clamped to -50..50
void setCameraBrightness(int brightness);

// import
QString importLastFolder();
void setImportLastFolder(const QString &folder);
bool importAlwaysPreview();
void setImportAlwaysPreview(bool on);
bool importMoreOptions();
void setImportMoreOptions(bool on);

// fileDialog
bool fileDialogNativeOpen();
void setFileDialogNativeOpen(bool on);
bool fileDialogTiles();
void setFileDialogTiles(bool on);
QString fileDialogDocumentFolder();
void setFileDialogDocumentFolder(const QString &folder);
QString fileDialogExportFolder();
void setFileDialogExportFolder(const QString &folder);

// The folders the file dialog starts in, per kind of file.
enum class FolderKind { Document, Import, Export };
// The stored folder when it exists, else the first existing of Pictures and
// Downloads (imports) or Documents (the other kinds), else the home folder.
QString startFolder(FolderKind kind);
// Stores the absolute folder of a chosen file under the kind's key.
void rememberChosenFile(FolderKind kind, const QString &filePath);

// library
int libraryInsertMode(); // clamped to 0..2
void setLibraryInsertMode(int mode); // stored clamped to 0..2
bool libraryTileView(); // "library/viewMode" greater than 0
void setLibraryTileView(bool tiles); // stored as 0 or 1
QString libraryDesignsUrl();
void setLibraryDesignsUrl(const QString &url);
QString libraryMobileUrl();
void setLibraryMobileUrl(const QString &url);

// update
QString updateUrl();
void setUpdateUrl(const QString &url);
QString updateChannel();
void setUpdateChannel(const QString &channel);
bool updateAutoCheck();
void setUpdateAutoCheck(bool on);
QString updateSkippedVersion();
void setUpdateSkippedVersion(const QString &version);
qint64 updateManifestCounter();
void raiseUpdateManifestCounter(qint64 counter); // keeps the larger value
QDateTime updateLastCheck();
void setUpdateLastCheck(const QDateTime &when);

// The photo preparation window's own store ("Vaduvev Avuz").
QString photoTextureFolder();

// The deployment's default download addresses.
QString defaultLibraryDesignsUrl();
QString defaultLibraryMobileUrl();
QString defaultUpdateUrl();

} // namespace AppSettings
