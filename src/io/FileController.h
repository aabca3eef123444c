#pragma once

#include "io/ImportRequest.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

struct DocumentContent;
struct ImportBatch;
struct ImportResult;
struct ExportPath;
class HV_QGraphicsScene;
class QDataStream;
class QGraphicsItem;
class QGraphicsView;
class QIODevice;
class QWidget;

// The one way from the main window and the design library to the current
// document's files: open, save, save as and clear, the document file's
// writer and reader, and the options and state that imports and exports
// share. Bound to one document at a time (a scene and its file path); the
// main window rebinds it whenever another tab becomes active. It owns no
// document: items it reads are handed to the scene.
class FileController : public QObject
{
    Q_OBJECT

public:
    FileController(QGraphicsView *view, QWidget *dialogParent, QObject *parent = nullptr);
    ~FileController() override;

    // File path of the current document; empty means untitled.
    QString documentPath;
    // Installed by the main window: true when the path is open in a tab
    // other than the current one.
    std::function<bool(const QString &)> isOpenElsewhere;
    // What an import batch reads each file with, on a pool thread;
    // importArtworkFile unless a test puts another reader in.
    std::function<ImportResult(const QString &, const std::atomic<bool> *, const ImportOptions &)> importReader;
    // Called on the thread that decodes the pictures of a document or
    // library entry, before each picture; tests see which thread that is.
    std::function<void()> pictureDecodeObserver;

    HV_QGraphicsScene *currentScene() const { return m_scene; }
    QGraphicsView *documentView() const { return m_view; }

    void setCurrentDocument(HV_QGraphicsScene *scene, const QString &path);
    void emitDocumentChanged();
    void setDocumentPath(const QString &path);
    // A document counts as modified only while it has content.
    bool isModified() const;
    void markSaved();
    bool hasDocumentItems() const;
    // Whether a document is being written, its wait running the event loop.
    bool saveInProgress() const { return bool(m_saveGivenUp); }
    // Gives the document being written up at its next write: the file it
    // would replace stays as it was. saveEnded follows once the write has
    // returned, committed or not.
    void giveUpSave();

    // The busy cursor and status text of work in flight; the first begin
    // installs the cursor, end removes it and clears the text.
    void beginBusy(const QString &message);
    void endBusy();

    QString takePendingExportPath();
    // The target that the Export command chose for the SVG or DXF writer;
    // empty while none is waiting.
    QString pendingExportPath() const { return m_pendingExportPath; }
    // The remembered export folder with the document's base name and, when
    // the extension is not empty, "." and the extension.
    QString suggestedExportPath(const QString &extension) const;

    // The two checks before a document is written; false when refused, after
    // telling the user why.
    bool checkNotOpenElsewhere(const QString &path);
    bool checkSaveHasContent(const QString &path);

    static bool writeItemRecord(QDataStream &stream, QGraphicsItem *item);
    static QGraphicsItem *readItemRecord(QDataStream &stream, int typeId, qint16 formatVersion);

    // Reads a document file whole into `content`, its pictures decoded off
    // the GUI thread while this one keeps running its events (no user
    // input). The wait is given up, *cancelled set and nothing touched,
    // when one of `watched` is destroyed or the program quits. No scene is
    // needed or changed.
    bool readDocumentContent(const QString &filePath, DocumentContent &content, QString *errorString,
                             std::function<void(qint64)> progress, const QList<QObject *> &watched,
                             bool *cancelled = nullptr);
    // Reads a document of the older form; the stream stands after its first
    // 32-bit value, which is passed along.
    bool readLegacyDocument(QDataStream &stream, const std::shared_ptr<QIODevice> &file, const QString &filePath,
                            qint32 firstValue, DocumentContent &content, QString *errorString,
                            const QList<QObject *> &watched, bool *cancelled);
    // Puts what a file held in place of the scene's document items and
    // layers, with an empty undo stack.
    void replaceContent(HV_QGraphicsScene *scene, DocumentContent &content);
    // The document command's reading: readDocumentContent under the
    // progress dialog "Opening %1...", a refusal shown under "Open Failed".
    // False without a word when the wait was given up (this controller or
    // one of `watched` gone).
    bool openDocumentContent(const QString &filePath, DocumentContent &content, const QList<QObject *> &watched);
    // Shows what openDocumentContent read in the current document, as its
    // file: view fitted to the sheet, every item selected.
    void showOpenedDocument(const QString &filePath, DocumentContent &content);

    // Puts one read file on the canvas as one undo step "Import <file>":
    // its paths on their layers (lines kept off picture layers), its groups,
    // its pictures on picture layers, selected. Returns where it now lies
    // (mm), or a null rectangle when nothing was added.
    QRectF commitImportResult(HV_QGraphicsScene *scene, const ImportResult &result, const QPointF &offset,
                              const QHash<int, bool> &layerOutput);

    // "*.png *.jpg ..." for every picture format the platform reads.
    static QString imageImportPatterns();

    // Exports. What a vector export of the selection, or else of the visible
    // drawing, writes; false, after telling the user why, when there is
    // nothing. The format name ("SVG", "DXF") goes into the messages.
    bool collectVectorExport(QList<ExportPath> &output, const QString &format);
    // Writes the picture of the visible artwork, or of the selection, in the
    // format of the path's suffix.
    void exportPicture(const QString &path);

public slots:
    bool clearCurrentDocument();
    void openDocument();
    bool loadDocumentFromPath(const QString &filePath);
    // Design library entries, stored in the older item form. Items read are
    // new and parentless, owned by the caller; a failure after the header
    // leaves the list empty, one at the header leaves it as it was.
    bool readLibraryFile(const QString &filePath, QList<QGraphicsItem *> &items,
                         QString *errorString = nullptr);
    bool writeLegacyLibrarySelection(const QString &filePath, QString *errorString = nullptr);
    bool canWriteLegacyLibrarySelection(QString *errorString = nullptr);
    // Adds the items as one undo step "Insert <name>" and selects them;
    // returns how many went in. Takes the items in every case. Nothing goes
    // in where their pictures would take the document past the total its
    // reader opens: *refusal (when given) then names `fileName`.
    int insertLibraryItems(const QList<QGraphicsItem *> &items, const QString &name, QString *refusal = nullptr,
                           const QString &fileName = QString());
    void saveDocument();
    void saveDocumentAs();

    void saveDocumentAsSVG();
    void saveDocumentAsDXF();
    // One file window for pictures and, for pure vector artwork, SVG and DXF.
    void exportDocument();

    void setImportPreviewEnabled(bool enabled);
    void setDefaultImportPlacement(ImportPlacement placement);
    void setImportOptions(const ImportOptions &options);
    ImportOptions currentImportOptions() const;
    QStringList lastImportSummary() const;
    void setImportSummaryDialogsEnabled(bool enabled);
    bool importInProgress() const;

    void importFiles();
    void importImages();
    void importSVG();
    void importDXF();
    void importFilePaths(const QStringList &filePaths, ImportPlacement placement = BedTopLeft,
                         const QPointF &anchorMm = QPointF());
    void importRequest(const ImportRequest &request);

    bool writeDocument(const QString &filePath, QString *errorString = nullptr);
    QString backupFolder() const;
    bool readDocument(const QString &filePath, QString *errorString = nullptr,
                      std::function<void(qint64)> progress = {});

signals:
    void importBatchFinished(int importedFiles, int failedFiles);
    // Status text for the main window's status line; empty clears it.
    void importNotice(const QString &message);
    void documentChanged(const QString &displayName, bool modified);
    void openIntoNewDocumentRequested(const QString &filePath);
    // A write of the document has returned; connected queued, it is heard
    // once Save or Save As has marked the document saved, or not.
    void saveEnded();

private:
    bool confirmDiscard();
    QString displayBaseName() const;
    void fitViewToSheet();
    void resetViewToSheet();
    void runImportDialog(const QString &caption, const QString &filter);
    void finishImport(ImportBatch *batch);
    void finishBatchOnScene(ImportBatch *batch, const QList<ImportResult> &results);

    QString m_pendingExportPath;
    QGraphicsView *m_view = nullptr;
    HV_QGraphicsScene *m_scene = nullptr;
    QWidget *m_dialogParent = nullptr;
    bool m_busyCursorShown = false;
    ImportPlacement m_defaultImportPlacement = BedTopLeft;
    ImportOptions m_importOptions;
    bool m_importPreviewEnabled = true;
    QStringList m_importSummary;
    bool m_importSummaryDialogsEnabled = true;
    QList<ImportBatch *> m_activeImports;
    // What the write being waited for reads to give itself up; null while
    // none runs.
    std::shared_ptr<std::atomic<bool>> m_saveGivenUp;
};

// A graphics item that belongs to the document: not null, no parent, not
// the selection frame or one of its handles, not an overlay (item data key
// 356). Saving, clearing and replacing a document touch these only.
bool isDocumentItem(const QGraphicsItem *item);

// Applies each item's cut layer to it and to all its descendants.
void applyLayersToItems(HV_QGraphicsScene *scene, const QList<QGraphicsItem *> &items);
