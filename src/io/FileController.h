#pragma once

#include "io/ImportRequest.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class HV_QGraphicsScene;
class QDataStream;
class QGraphicsItem;
class QGraphicsView;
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

    HV_QGraphicsScene *currentScene() const { return m_scene; }
    QGraphicsView *documentView() const { return m_view; }

    void setCurrentDocument(HV_QGraphicsScene *scene, const QString &path);
    void emitDocumentChanged();
    void setDocumentPath(const QString &path);
    // A document counts as modified only while it has content.
    bool isModified() const;
    void markSaved();
    bool hasDocumentItems() const;

    // The busy cursor and status text of work in flight; the first begin
    // installs the cursor, end removes it and clears the text.
    void beginBusy(const QString &message);
    void endBusy();

    QString takePendingExportPath();
    // The remembered export folder with the document's base name and, when
    // the extension is not empty, "." and the extension.
    QString suggestedExportPath(const QString &extension) const;

    // The two checks before a document is written; false when refused, after
    // telling the user why.
    bool checkNotOpenElsewhere(const QString &path);
    bool checkSaveHasContent(const QString &path);

    static bool writeItemRecord(QDataStream &stream, QGraphicsItem *item);
    static QGraphicsItem *readItemRecord(QDataStream &stream, int typeId, qint16 formatVersion);
    // Reads a document of the older form; the stream stands after its first
    // 32-bit value, which is passed along.
    bool readLegacyDocument(QDataStream &stream, const QString &filePath, qint32 firstValue,
                            QString *errorString);

public slots:
    bool clearCurrentDocument();
    void openDocument();
    bool loadDocumentFromPath(const QString &filePath);
    void saveDocument();
    void saveDocumentAs();

    void setImportPreviewEnabled(bool enabled);
    void setDefaultImportPlacement(ImportPlacement placement);
    void setImportOptions(const ImportOptions &options);
    ImportOptions currentImportOptions() const;
    QStringList lastImportSummary() const;
    void setImportSummaryDialogsEnabled(bool enabled);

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

private:
    bool confirmDiscard();
    QString displayBaseName() const;
    void fitViewToSheet();
    void resetViewToSheet();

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
};

// A graphics item that belongs to the document: not null, no parent, not
// the selection frame or one of its handles, not an overlay (item data key
// 356). Saving, clearing and replacing a document touch these only.
bool isDocumentItem(const QGraphicsItem *item);

// Applies each item's cut layer to it and to all its descendants.
void applyLayersToItems(HV_QGraphicsScene *scene, const QList<QGraphicsItem *> &items);
