#include "io/FileController.h"

#include "app/MessageBoxes.h"
#include "app/WaitGate.h"
#include "dialogs/InkvaneFileDialog.h"
#include "document/BusyCursorScope.h"
#include "document/CutLayer.h"
#include "document/DocumentPicture.h"
#include "document/DocumentPictureTotal.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"
#include "document/LayerPalette.h"
#include "document/SceneItems.h"
#include "document/SceneSignalBlocker.h"
#include "io/DocumentBackups.h"
#include "io/DocumentBytes.h"
#include "io/DocumentContent.h"
#include "io/DocumentFormat.h"
#include "io/ImportBatch.h"
#include "io/ItemRecords.h"
#include "io/OlderItemForm.h"
#include "io/PendingPictures.h"
#include "io/PictureDecodeRun.h"
#include "io/SizedInputFile.h"
#include "io/WaitPainting.h"
#include "platform/ThreadStartRoom.h"
#include "tools/PenTool.h"
#include "view/HV_QGraphicsView.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QPointer>
#include <QProgressDialog>
#include <QSaveFile>
#include <QUndoStack>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace DocumentFormat;

namespace {

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

// The top-level items a document file stores, bottom to top: ascending z,
// items of equal z in the scene's own stacking order. A NaN z counts as 0,
// so that the order stays defined.
QList<QGraphicsItem *> itemsToStore(const HV_QGraphicsScene *scene)
{
    struct Entry
    {
        double z;
        QGraphicsItem *item;
    };
    std::vector<Entry> entries;
    const QList<QGraphicsItem *> all = scene->plotObjects(Qt::AscendingOrder);
    entries.reserve(size_t(all.size()));
    for (QGraphicsItem *item : all) {
        if (isDocumentItem(item) && isStoredItemType(item->type())) {
            const double z = item->zValue();
            entries.push_back({std::isnan(z) ? 0.0 : z, item});
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.z < b.z; });
    QList<QGraphicsItem *> items;
    items.reserve(int(entries.size()));
    for (const Entry &entry : entries)
        items.append(entry.item);
    return items;
}

bool failWith(QString *errorString, const QString &text)
{
    if (errorString)
        *errorString = text;
    return false;
}

bool streamOk(const QDataStream &stream)
{
    return stream.status() == QDataStream::Ok;
}

void removeDocumentItems(HV_QGraphicsScene *scene)
{
    QList<QGraphicsItem *> doomed;
    const QList<QGraphicsItem *> all = scene->items();
    for (QGraphicsItem *item : all) {
        if (isDocumentItem(item))
            doomed.append(item);
    }
    for (QGraphicsItem *item : doomed) {
        scene->removePlotItem(item);
        delete item;
    }
}

void removeAllCutLayers(HV_QGraphicsScene *scene)
{
    while (!scene->cutLayers().isEmpty())
        scene->removeCutLayerRecords(scene->cutLayers().first()->paletteIndex);
}

// An unfinished node edit of the pen becomes its undo step first.
void commitPenEdit(HV_QGraphicsScene *scene)
{
    if (PenTool *pen = scene->penTool())
        pen->commitPendingEdit();
}

// Empties the document but for its layers. No undo command may outlive the
// items it refers to, so the stack goes before the items.
void removeContent(HV_QGraphicsScene *scene)
{
    // The vector the pen edits goes with the rest; it keeps no hold on it.
    if (PenTool *pen = scene->penTool())
        pen->endEditing(false);
    if (QUndoStack *stack = scene->undoStack())
        stack->clear();
    scene->clearSelection();
    const SceneSignalBlocker blocker(scene);
    removeDocumentItems(scene);
}

QList<QGraphicsItem *> addItemsInOrder(HV_QGraphicsScene *scene, QList<QGraphicsItem *> &items)
{
    const QList<QGraphicsItem *> added = items;
    items.clear();
    const SceneSignalBlocker blocker(scene);
    for (QGraphicsItem *item : added)
        scene->addItem(item);
    return added;
}

void finishNewContent(HV_QGraphicsScene *scene)
{
    scene->refreshSelection();
    emit scene->cutLayersChanged();
    if (QUndoStack *stack = scene->undoStack())
        stack->clear();
}

} // namespace

bool isDocumentItem(const QGraphicsItem *item)
{
    return item && !item->parentItem() && !isSceneFurniture(item);
}

void applyLayersToItems(HV_QGraphicsScene *scene, const QList<QGraphicsItem *> &items)
{
    if (!scene)
        return;
    for (QGraphicsItem *item : items) {
        if (!item)
            continue;
        scene->applyLayerToItem(plotObjectOf(item));
        applyLayersToItems(scene, item->childItems());
    }
}

FileController::FileController(QGraphicsView *view, QWidget *dialogParent, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_scene(sceneOf(view))
    , m_dialogParent(dialogParent)
{
}

FileController::~FileController()
{
    // Batches in flight end on the pool with nobody to take their results;
    // their converters stop at once.
    for (ImportBatch *batch : qAsConst(m_activeImports)) {
        batch->cancelRequested->store(true);
        delete batch;
    }
    // A batch still in flight must not leave the whole program with a busy cursor.
    if (m_busyCursorShown)
        QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------------------
// The current document

void FileController::setCurrentDocument(HV_QGraphicsScene *scene, const QString &path)
{
    m_scene = scene;
    documentPath = path;
    emitDocumentChanged();
}

void FileController::emitDocumentChanged()
{
    const QString name = documentPath.isEmpty() ? tr("Untitled") : fileNameOf(documentPath);
    emit documentChanged(name, isModified());
}

void FileController::setDocumentPath(const QString &path)
{
    documentPath = path;
    emitDocumentChanged();
}

bool FileController::isModified() const
{
    return m_scene && m_scene->undoStack() && !m_scene->undoStack()->isClean() && m_scene->hasContent();
}

void FileController::markSaved()
{
    if (m_scene && m_scene->undoStack())
        m_scene->undoStack()->setClean();
    emitDocumentChanged();
}

bool FileController::hasDocumentItems() const
{
    if (!m_scene)
        return false;
    const QList<QGraphicsItem *> all = m_scene->plotObjects(Qt::AscendingOrder);
    return std::any_of(all.cbegin(), all.cend(), [](const QGraphicsItem *item) { return isDocumentItem(item); });
}

void FileController::beginBusy(const QString &message)
{
    emit importNotice(message);
    if (!m_busyCursorShown) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        m_busyCursorShown = true;
    }
}

void FileController::endBusy()
{
    if (!m_busyCursorShown)
        return;
    QApplication::restoreOverrideCursor();
    m_busyCursorShown = false;
    emit importNotice(QString());
}

QString FileController::takePendingExportPath()
{
    QString path;
    path.swap(m_pendingExportPath);
    return path;
}

QString FileController::displayBaseName() const
{
    return documentPath.isEmpty() ? tr("Untitled") : QFileInfo(documentPath).completeBaseName();
}

QString FileController::suggestedExportPath(const QString &extension) const
{
    QString name = displayBaseName();
    if (!extension.isEmpty())
        name += QLatin1Char('.') + extension;
    return QDir(InkvaneFileDialog::lastFolder(InkvaneFileDialog::Export)).filePath(name);
}

// ---------------------------------------------------------------------------
// Document commands

bool FileController::checkNotOpenElsewhere(const QString &path)
{
    if (!isOpenElsewhere || !isOpenElsewhere(path))
        return true;
    MessageBoxes::information(m_dialogParent, tr("Already Open"),
                              tr("%1 is open in another tab. Close it first, or save under another name.")
                                  .arg(fileNameOf(path)));
    return false;
}

bool FileController::checkSaveHasContent(const QString &path)
{
    if (!m_scene || m_scene->hasContent() || !QFileInfo::exists(path))
        return true;
    MessageBoxes::information(m_dialogParent, tr("Nothing to Save"),
                              tr("The drawing is empty, so %1 was not changed.").arg(fileNameOf(path)));
    return false;
}

bool FileController::confirmDiscard()
{
    if (!hasDocumentItems())
        return true;
    const QMessageBox::StandardButton answer = MessageBoxes::question(
        m_dialogParent, tr("Discard Drawing?"),
        tr("The current drawing has not been saved.\nDiscard it and continue?"),
        QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel);
    return answer == QMessageBox::Discard;
}

bool FileController::clearCurrentDocument()
{
    if (!m_scene)
        return false;
    commitPenEdit(m_scene);
    // The question runs an event loop: the document it asks about may close
    // or stop being the current one meanwhile.
    const QPointer<HV_QGraphicsScene> asked = m_scene;
    const QPointer<FileController> self(this);
    if (!confirmDiscard() || !self || !asked || asked != m_scene)
        return false;
    removeContent(m_scene);
    m_scene->refreshSelection();
    m_scene->pruneEmptyCutLayers(-1, false);
    emit m_scene->cutLayersChanged();
    documentPath.clear();
    emitDocumentChanged();
    resetViewToSheet();
    return true;
}

void FileController::openDocument()
{
    const QStringList files = InkvaneFileDialog::getOpenFileNames(
        m_dialogParent, InkvaneFileDialog::Open, tr("Open Inkvane Document"),
        tr("Inkvane Document (*.ivd);;All Files (*)"), false);
    // The main window opens it in a tab: the one showing it, or a new one.
    if (!files.isEmpty())
        emit openIntoNewDocumentRequested(files.first());
}

bool FileController::loadDocumentFromPath(const QString &filePath)
{
    const QPointer<HV_QGraphicsScene> target = m_scene;
    const QPointer<FileController> self(this);
    DocumentContent content;
    if (!target || !openDocumentContent(filePath, content, {target}) || !self)
        return false;
    if (target != m_scene) {
        MessageBoxes::warning(m_dialogParent, tr("Open Failed"), tr("There is no document to open into."));
        return false;
    }
    showOpenedDocument(filePath, content);
    return true;
}

bool FileController::openDocumentContent(const QString &filePath, DocumentContent &content,
                                         const QList<QObject *> &watched)
{
    const QPointer<FileController> self(this);
    const qint64 size = QFileInfo(filePath).size();
    // The window, and the dialog with it, may go while the pictures decode.
    const QPointer<QProgressDialog> progress =
        new QProgressDialog(tr("Opening %1...").arg(fileNameOf(filePath)), QString(), 0, 100, m_dialogParent);
    // The wait holds the window (WaitGate), so that a quit is heard.
    progress->setWindowModality(Qt::NonModal);
    progress->setMinimumDuration(500);
    progress->setValue(0);
    int shown = -1;
    const auto onProgress = [&progress, &shown, size](qint64 bytesRead) {
        if (size <= 0 || !progress)
            return;
        const int percent = int(std::min<qint64>(bytesRead, size) * 100 / size);
        if (percent == shown)
            return;
        shown = percent;
        progress->setValue(percent);
        // The gate below holds the input: a loop that excluded it instead
        // would set a close of the window aside, unheard until more comes.
        QCoreApplication::processEvents();
    };

    QString error;
    QList<QObject *> watching = watched;
    watching.append(this);
    QList<QPointer<QObject>> guards;
    for (QObject *object : watched)
        guards.append(object);
    bool cancelled = false;
    bool read = false;
    {
        // From the first record on, as the pictures decode: a quit is heard.
        const WaitGate gate;
        read = readDocumentContent(filePath, content, &error, onProgress, watching, &cancelled);
    }
    if (read && progress)
        progress->setValue(100);
    delete progress.data();
    // A wait given up with the window gone, or the program quitting, tells
    // nothing; one whose document closed says so, as a switch of document does.
    const bool documentGone =
        std::any_of(guards.cbegin(), guards.cend(), [](const QPointer<QObject> &guard) { return !guard; });
    if (!self || (cancelled && !documentGone))
        return false;
    if (!read)
        MessageBoxes::warning(m_dialogParent, tr("Open Failed"), error);
    return read;
}

void FileController::showOpenedDocument(const QString &filePath, DocumentContent &content)
{
    if (!m_scene)
        return;
    replaceContent(m_scene, content);
    documentPath = filePath;
    emitDocumentChanged();
    fitViewToSheet();
    m_scene->selectAll();
}

void FileController::saveDocument()
{
    if (documentPath.isEmpty()) {
        saveDocumentAs();
        return;
    }
    if (!checkNotOpenElsewhere(documentPath) || !checkSaveHasContent(documentPath))
        return;
    // Writing runs the event loop: the document saved is the one marked.
    const QPointer<HV_QGraphicsScene> saved = m_scene;
    const QPointer<FileController> self(this);
    QString error;
    const bool written = writeDocument(documentPath, &error);
    if (!self)
        return;
    // A save given up as the program quits tells nothing.
    if (!written && !error.isEmpty())
        MessageBoxes::warning(m_dialogParent, tr("Save Failed"), error);
    else if (written && saved && saved == m_scene)
        markSaved();
}

void FileController::saveDocumentAs()
{
    // The name is given to the drawing the window was opened for: nothing is
    // saved when that one closed or stopped being current meanwhile.
    const QPointer<HV_QGraphicsScene> target = m_scene;
    const QPointer<FileController> self(this);
    QString path = InkvaneFileDialog::getSaveFileName(m_dialogParent, InkvaneFileDialog::Save,
                                                      tr("Save Inkvane Document"), documentPath,
                                                      tr("Inkvane Document (*.ivd)"));
    if (path.isEmpty() || !self || target != m_scene)
        return;
    if (!path.endsWith(QLatin1String(".ivd"), Qt::CaseInsensitive))
        path += QLatin1String(".ivd");
    if (!checkNotOpenElsewhere(path) || !checkSaveHasContent(path))
        return;
    QString error;
    const bool written = writeDocument(path, &error);
    if (!self)
        return;
    if (!written) {
        if (!error.isEmpty())
            MessageBoxes::warning(m_dialogParent, tr("Save Failed"), error);
        return;
    }
    if (target != m_scene)
        return;
    markSaved();
    documentPath = path;
    emitDocumentChanged();
}

void FileController::fitViewToSheet()
{
    if (auto *documentView = qobject_cast<HV_QGraphicsView *>(m_view))
        documentView->zoomToFit();
}

void FileController::resetViewToSheet()
{
    if (auto *documentView = qobject_cast<HV_QGraphicsView *>(m_view))
        documentView->zoomToSheet();
}

// ---------------------------------------------------------------------------
// Import options

void FileController::setImportPreviewEnabled(bool enabled)
{
    m_importPreviewEnabled = enabled;
}

void FileController::setDefaultImportPlacement(ImportPlacement placement)
{
    m_defaultImportPlacement = placement;
}

void FileController::setImportOptions(const ImportOptions &options)
{
    m_importOptions = options;
}

ImportOptions FileController::currentImportOptions() const
{
    return m_importOptions;
}

QStringList FileController::lastImportSummary() const
{
    return m_importSummary;
}

void FileController::setImportSummaryDialogsEnabled(bool enabled)
{
    m_importSummaryDialogsEnabled = enabled;
}

// ---------------------------------------------------------------------------
// The document file

void FileController::giveUpSave()
{
    if (m_saveGivenUp)
        m_saveGivenUp->store(true);
}

QString FileController::backupFolder() const
{
    return DocumentBackups::folder();
}

bool FileController::writeItemRecord(QDataStream &stream, QGraphicsItem *item)
{
    return ::writeItemRecord(stream, item);
}

QGraphicsItem *FileController::readItemRecord(QDataStream &stream, int typeId, qint16 formatVersion)
{
    return ::readItemRecord(stream, typeId, quint16(formatVersion));
}

namespace {

enum class SaveStep { Saved, NotOpened, NotWritten, NotCommitted, GivenUp };

struct SaveOutcome
{
    SaveStep step = SaveStep::NotOpened;
    QString commitError;
    DocumentBytes::Refusal refusal; // where the step is NotWritten for a picture
};

// Writes through to the file until the save is given up: a picture being
// encoded then stops at its next row, not at its end.
class GivenUpWrites : public QIODevice
{
public:
    GivenUpWrites(QIODevice *file, const std::atomic<bool> &givenUp) : m_file(file), m_givenUp(givenUp)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        return m_givenUp.load() ? -1 : m_file->write(data, size);
    }

private:
    QIODevice *m_file;
    const std::atomic<bool> &m_givenUp;
};

// Writes the laid-out document through a save file, keeping a backup of
// the file it replaces: any thread. A save given up meanwhile leaves the
// file there as it was.
void saveLaidOut(const DocumentBytes &layout, const QString &filePath, bool keepBackup,
                 const std::atomic<bool> &givenUp, SaveOutcome &outcome)
{
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        outcome.step = SaveStep::NotOpened;
        return;
    }
    // A short write is no error to QSaveFile: every write is checked.
    GivenUpWrites writes(&file, givenUp);
    if (!layout.writeTo(&writes, &givenUp, &outcome.refusal) || givenUp.load() || !file.flush()
        || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        outcome.step = givenUp.load() ? SaveStep::GivenUp : SaveStep::NotWritten;
        return;
    }
    if (keepBackup)
        DocumentBackups::keepBackupOf(filePath);
    if (givenUp.load()) {
        file.cancelWriting();
        outcome.step = SaveStep::GivenUp;
        return;
    }
    if (!file.commit()) {
        outcome.step = SaveStep::NotCommitted;
        outcome.commitError = file.errorString();
        return;
    }
    outcome.step = SaveStep::Saved;
}

} // namespace

bool FileController::writeDocument(const QString &filePath, QString *errorString)
{
    const auto fail = [errorString](const QString &text) { return failWith(errorString, text); };
    const QString fileName = fileNameOf(filePath);
    if (!m_scene)
        return fail(tr("There is no document to save."));
    // An unfinished node edit is part of the file.
    commitPenEdit(m_scene);
    const QFileInfo existing(filePath);
    const QList<QGraphicsItem *> items = itemsToStore(m_scene);
    if (items.isEmpty() && !m_scene->hasContent() && existing.exists())
        return fail(tr("The drawing is empty, so %1 was not changed.").arg(fileName));

    // Laid out here, from the items as they stand; the pictures, the costly
    // part, are encoded off the GUI thread from the layout's own copies.
    const auto layout = std::make_shared<DocumentBytes>(streamVersion);
    QDataStream &out = layout->stream();
    const quint16 version = formatVersion;
    const QList<CutLayer *> &layers = m_scene->cutLayers();
    out << documentMagic << version << qint32(layers.size());
    for (const CutLayer *layer : layers)
        writeCutLayer(out, *layer, &version);
    out << qint32(m_scene->activePalette());
    for (QGraphicsItem *item : items) {
        if (!::writeItemRecord(out, item, layout.get()))
            return fail(tr("%1 contains an object this version cannot save.").arg(fileName));
    }
    if (!streamOk(out))
        return fail(tr("Could not write %1. The saved file was not changed.").arg(fileName));

    // At the descriptor limit the save file could not be opened, and the
    // thread that writes it would end the program as it starts.
    if (QString reason; !Platform::threadStartRoom(&reason))
        return fail(tr("Could not open %1 for writing.").arg(filePath));
    const bool keepBackup = existing.exists() && existing.size() > 0;
    const auto outcome = std::make_shared<SaveOutcome>();
    const auto givenUp = std::make_shared<std::atomic<bool>>(false);
    QFuture<void> task = QtConcurrent::run([layout, outcome, filePath, keepBackup, givenUp] {
        saveLaidOut(*layout, filePath, keepBackup, *givenUp, *outcome);
    });
    {
        const BusyCursorScope busy(true);
        const QPointer<FileController> self(this);
        m_saveGivenUp = givenUp;
        // The window keeps painting. Should the program quit, or the window
        // close, meanwhile, the save is given up at its next write and the
        // old file stays whole.
        if (!waitPainting(task))
            givenUp->store(true);
        task.waitForFinished();
        if (self) {
            m_saveGivenUp.reset();
            emit saveEnded();
        }
    }
    switch (outcome->step) {
    case SaveStep::Saved:
        return true;
    case SaveStep::GivenUp:
        // Nothing to tell: the program is quitting.
        if (errorString)
            errorString->clear();
        return false;
    case SaveStep::NotOpened:
        return fail(tr("Could not open %1 for writing.").arg(filePath));
    case SaveStep::NotWritten:
        if (!outcome->refusal.owner.isEmpty()) {
            const QSize size = outcome->refusal.size;
            const QString reason = tr("the PNG writer refused its %1 \u00d7 %2 pixels").arg(size.width()).arg(size.height());
            return fail(tr("Could not write %1: the picture \"%2\" could not be stored (%3). The saved file was not "
                           "changed.")
                            .arg(fileName, outcome->refusal.owner, reason));
        }
        return fail(tr("Could not write %1. The saved file was not changed.").arg(fileName));
    case SaveStep::NotCommitted:
        break;
    }
    return fail(tr("Could not save %1: %2").arg(fileName, outcome->commitError));
}

namespace {

struct PictureRefusal
{
    QString damaged;  // the file's text for a picture whose bytes are damaged
    QString fileName; // named by the texts of too many and too large pictures
};

// The file's pictures decoded off the GUI thread and put into their
// items. False with the refusal in *errorString; *cancelled set where the
// wait was given up because one of `watched` went or the program quits, in
// which case the caller must touch nothing of what went.
bool decodePictures(const std::shared_ptr<QIODevice> &file, PendingPictures &pictures, const PictureRefusal &refusal,
                    const QList<QObject *> &watched, const std::function<void(qint64)> &progress,
                    QString *errorString, bool *cancelled)
{
    *cancelled = false;
    pictures.seal();
    if (pictures.isEmpty())
        return true;
    PictureDecodeRun run(file, std::move(pictures));
    switch (run.run(watched, progress)) {
    case PictureDecodeRun::Outcome::Decoded:
        pictures = std::move(run.pictures());
        pictures.apply();
        return true;
    case PictureDecodeRun::Outcome::TooMany:
        return failWith(errorString, DocumentPicture::tooManyText(refusal.fileName));
    case PictureDecodeRun::Outcome::Failed:
        if (!run.readerFailure().isEmpty())
            return failWith(errorString, run.readerFailure());
        return failWith(errorString, run.tooLarge().isValid()
                                         ? DocumentPicture::tooLargeText(refusal.fileName, run.tooLarge())
                                         : refusal.damaged);
    case PictureDecodeRun::Outcome::Cancelled:
        break;
    }
    *cancelled = true;
    return failWith(errorString, FileController::tr("There is no document to open into."));
}

} // namespace

DocumentContent::~DocumentContent()
{
    qDeleteAll(items);
}

bool FileController::readDocument(const QString &filePath, QString *errorString,
                                  std::function<void(qint64)> progress)
{
    if (!m_scene)
        return failWith(errorString, tr("There is no document to open into."));
    // The pictures decode while the event loop runs: the document may close
    // or stop being the current one meanwhile, and so may this controller.
    const QPointer<HV_QGraphicsScene> target = m_scene;
    const QPointer<FileController> self(this);
    DocumentContent content;
    if (!readDocumentContent(filePath, content, errorString, std::move(progress), {target, this}))
        return false;
    if (!self || !target || target != m_scene)
        return failWith(errorString, tr("There is no document to open into."));
    replaceContent(m_scene, content);
    return true;
}

bool FileController::readDocumentContent(const QString &filePath, DocumentContent &content, QString *errorString,
                                         std::function<void(qint64)> progress, const QList<QObject *> &watched,
                                         bool *cancelled)
{
    bool givenUp = false;
    if (!cancelled)
        cancelled = &givenUp;
    *cancelled = false;
    const auto fail = [errorString](const QString &text) { return failWith(errorString, text); };
    const QString fileName = fileNameOf(filePath);
    const auto file = std::make_shared<SizedInputFile>(filePath);
    if (!file->openForReading())
        return fail(tr("Could not open %1.").arg(filePath));

    QDataStream in(file.get());
    in.setVersion(streamVersion);
    in.setByteOrder(QDataStream::BigEndian);
    qint32 magic = 0;
    in >> magic;
    if ((magic >= imageType && magic <= groupType) || magic == olderDocumentMagic)
        return readLegacyDocument(in, file, filePath, magic, content, errorString, watched, cancelled);

    quint16 version = 0;
    quint32 layerCount = 0;
    in >> version;
    if (magic != documentMagic)
        return fail(tr("%1 is not a Inkvane document.").arg(fileName));
    if (version > formatVersion)
        return fail(tr("%1 was written by a newer version of Inkvane.").arg(fileName));
    in >> layerCount;
    const QString damagedLayers = tr("%1 is damaged - its layer table is not readable.").arg(fileName);
    if (layerCount > maxLayerRecords)
        return fail(damagedLayers);

    for (quint32 i = 0; i < layerCount; ++i) {
        CutLayer layer = CutLayer::newLayer(0);
        readCutLayer(in, layer, &version);
        const bool known = std::any_of(content.layers.cbegin(), content.layers.cend(),
                                       [&layer](const CutLayer &l) { return l.paletteIndex == layer.paletteIndex; });
        if (!known)
            content.layers.append(layer);
    }
    qint32 activePalette = 0;
    in >> activePalette;
    // A file cut inside the layer table would otherwise open as an empty drawing.
    if (!streamOk(in))
        return fail(damagedLayers);
    content.activePalette = activePalette;

    const QString damaged = tr("%1 is damaged and could not be read.").arg(fileName);
    QSize tooLarge;
    PendingPictures pictures;
    pictures.setLayers(content.layers);
    pictures.setDecodeObserver(pictureDecodeObserver);
    while (!in.atEnd()) {
        qint32 type = 0;
        in >> type;
        if (!streamOk(in))
            return fail(damaged);
        QGraphicsItem *item = ::readItemRecord(in, type, version, &tooLarge, &pictures);
        if (!item)
            return fail(tooLarge.isValid() ? DocumentPicture::tooLargeText(fileName, tooLarge) : damaged);
        if (!streamOk(in)) {
            delete item;
            return fail(damaged);
        }
        content.items.append(item);
        // The pictures' bytes are passed over here and read as they decode:
        // the progress counts them then.
        if (progress)
            progress(file->pos() - pictures.storedBytes());
    }
    const qint64 otherBytes = file->pos() - pictures.storedBytes();
    return decodePictures(
        file, pictures, {damaged, fileName}, watched,
        [&progress, otherBytes](qint64 done) {
            if (progress)
                progress(otherBytes + done);
        },
        errorString, cancelled);
}

void FileController::replaceContent(HV_QGraphicsScene *scene, DocumentContent &content)
{
    removeContent(scene);
    // The file's layer list is the job order: it replaces the scene's list
    // as it stands. The older form has none; the layers of what was open
    // must not lend their settings to the objects read. The active index
    // is set while the list is empty, so that no pruning of layers without
    // items takes any of the file's.
    removeAllCutLayers(scene);
    if (content.olderForm) {
        const QList<QGraphicsItem *> added = addItemsInOrder(scene, content.items);
        scene->migrateLegacyObjectsToCutLayers(added);
        scene->rebuildLayerIndex();
        applyLayersToItems(scene, added);
        scene->setActivePalette(scene->cutLayers().isEmpty() ? 0 : scene->cutLayers().first()->paletteIndex);
        finishNewContent(scene);
        return;
    }
    scene->setActivePalette(content.activePalette >= 0 && content.activePalette < paletteSize
                                ? content.activePalette
                                : 0);
    QList<int> positions;
    for (int i = 0; i < content.layers.size(); ++i)
        positions.append(i);
    scene->restoreCutLayers(content.layers, positions);
    const QList<QGraphicsItem *> added = addItemsInOrder(scene, content.items);
    scene->rebuildLayerIndex();
    applyLayersToItems(scene, added);
    finishNewContent(scene);
}

bool FileController::readLegacyDocument(QDataStream &stream, const std::shared_ptr<QIODevice> &file,
                                        const QString &filePath, qint32 firstValue, DocumentContent &content,
                                        QString *errorString, const QList<QObject *> &watched, bool *cancelled)
{
    QIODevice *device = file.get();
    stream.setVersion(olderStreamVersion);
    qint64 itemsStart = 0;
    QList<int> revisions;
    if (firstValue == olderDocumentMagic) {
        qint16 value = 0;
        stream >> value;
        itemsStart = device->pos();
        revisions = olderRevisionOrder(true, value);
    } else {
        revisions = olderRevisionOrder(false, 0);
    }

    content.olderForm = true;
    bool read = false;
    QSize tooLarge;
    PendingPictures pictures;
    for (int revision : revisions) {
        pictures.clear();
        qDeleteAll(content.items);
        content.items.clear();
        stream.resetStatus();
        if (!device->seek(itemsStart))
            break;
        read = true;
        while (!stream.atEnd()) {
            qint32 type = 0;
            stream >> type;
            QGraphicsItem *item = streamOk(stream) ? readOlderItem(stream, type, revision, &tooLarge, &pictures) : nullptr;
            if (!item) {
                read = false;
                break;
            }
            content.items.append(item);
        }
        if (read)
            break;
    }
    const QString fileName = fileNameOf(filePath);
    const QString damaged = tr("%1 is damaged and could not be read.").arg(fileName);
    if (!read)
        return failWith(errorString, tooLarge.isValid() ? DocumentPicture::tooLargeText(fileName, tooLarge) : damaged);
    pictures.setDecodeObserver(pictureDecodeObserver);
    return decodePictures(file, pictures, {damaged, fileName}, watched, {}, errorString, cancelled);
}

// ---------------------------------------------------------------------------
// Design library entries

namespace {

// The selected items that do not travel inside a selected group, bottom to
// top, so that an entry keeps the layering of the artwork it was made from.
QList<QGraphicsItem *> selectedRoots(const HV_QGraphicsScene *scene)
{
    QList<QGraphicsItem *> roots;
    const QList<QGraphicsItem *> all = scene->plotObjects(Qt::AscendingOrder);
    for (QGraphicsItem *item : all) {
        if (!item->isSelected())
            continue;
        bool insideSelection = false;
        for (const QGraphicsItem *parent = item->parentItem(); parent && !insideSelection;
             parent = parent->parentItem())
            insideSelection = parent->isSelected();
        if (!insideSelection)
            roots.append(item);
    }
    return roots;
}

bool isEmptyGroup(const QGraphicsItem *item)
{
    return item->type() == groupType && item->childItems().isEmpty();
}

// One attempt at an entry's records under one revision. Whatever was read
// stays in `items`, for the caller to keep or delete.
bool readEntryItems(QDataStream &in, int count, int revision, QList<QGraphicsItem *> &items, QSize *tooLarge,
                    PendingPictures &pictures)
{
    for (int i = 0; i < count; ++i) {
        qint32 type = 0;
        in >> type;
        if (!streamOk(in))
            return false;
        QGraphicsItem *item = readOlderItem(in, type, revision, tooLarge, &pictures);
        if (!item)
            return false;
        items.append(item);
        if (!streamOk(in))
            return false;
    }
    // Empty groups alone are no artwork: a wrong revision guess can read so.
    return std::any_of(items.cbegin(), items.cend(), [](const QGraphicsItem *item) { return !isEmptyGroup(item); });
}

} // namespace

bool FileController::canWriteLegacyLibrarySelection(QString *errorString)
{
    if (!m_scene)
        return failWith(errorString, tr("Open a document and select artwork first."));
    commitPenEdit(m_scene);
    const QList<QGraphicsItem *> roots = selectedRoots(m_scene);
    for (const QGraphicsItem *item : roots) {
        if (!isOlderFormStorable(item))
            return failWith(errorString, tr("This selection contains artwork that the older library format cannot store."));
    }
    if (roots.isEmpty())
        return failWith(errorString, tr("Select artwork on the canvas before using Add New."));
    if (roots.size() > maxLibraryEntryItems)
        return failWith(errorString, tr("Select at most %1 items for one library entry.").arg(maxLibraryEntryItems));
    return true;
}

bool FileController::writeLegacyLibrarySelection(const QString &filePath, QString *errorString)
{
    if (!canWriteLegacyLibrarySelection(errorString))
        return false;
    const auto fail = [errorString](const QString &text) { return failWith(errorString, text); };
    const QString fileName = fileNameOf(filePath);
    const QList<QGraphicsItem *> items = selectedRoots(m_scene);

    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return fail(tr("Could not create %1: %2").arg(fileName, file.errorString()));
    // An entry is small: written here, under the busy cursor, each picture
    // encoded once.
    const BusyCursorScope busy(true);
    DocumentBytes layout(olderStreamVersion);
    QDataStream &out = layout.stream();
    out << libraryEntryMagic << libraryEntryVersion << qint32(items.size());
    const QString writeFailed = tr("Writing the library entry failed. The previous file was kept.");
    for (const QGraphicsItem *item : items) {
        if (!writeOlderItem(out, item, &layout)) {
            file.cancelWriting();
            // The items passed the check, so a stream that failed is the disk's doing.
            return fail(streamOk(out) ? tr("The selected artwork could not be saved as a library entry.")
                                      : writeFailed);
        }
    }
    if (!streamOk(out) || !layout.writeTo(&file) || !file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return fail(writeFailed);
    }
    if (!file.commit())
        return fail(tr("Could not save %1: %2").arg(fileName, file.errorString()));
    return true;
}

bool FileController::readLibraryFile(const QString &filePath, QList<QGraphicsItem *> &items, QString *errorString)
{
    const QString fileName = fileNameOf(filePath);
    const auto fail = [&](const QString &fragment) {
        return failWith(errorString, tr("%1: %2").arg(fileName, fragment));
    };
    const auto file = std::make_shared<SizedInputFile>(filePath);
    if (!file->openForReading())
        return fail(tr("could not be opened."));
    QDataStream in(file.get());
    in.setVersion(olderStreamVersion);
    in.setByteOrder(QDataStream::BigEndian);
    qint32 first = 0;
    in >> first;
    if (!streamOk(in))
        return fail(tr("is empty."));

    qint32 count = 1;
    QList<int> revisions;
    if (first == libraryEntryMagic) {
        qint16 version = 0;
        in >> version >> count;
        revisions = olderRevisionOrder(true, version);
    } else if (first == libraryItemMagic) {
        qint16 flag = 0;
        in >> flag;
        revisions = olderRevisionOrder(true, flag);
    } else if (first >= 1 && first <= maxLibraryEntryItems) {
        count = first;
        revisions = olderRevisionOrder(false, 0);
    } else {
        // One bare record, its type id being the value just read.
        file->seek(0);
        revisions = olderRevisionOrder(false, 0);
    }
    if (!streamOk(in) || count < 1 || count > maxLibraryReadItems || count * minItemRecordBytes > file->bytesAvailable())
        return fail(tr("is not a library file."));

    qDeleteAll(items);
    items.clear();
    // A record read under the wrong revision can still come out whole, most
    // of all when it is the only one: an attempt that ends with the file
    // wins over one that leaves bytes behind, which wins only when no later
    // revision reads to the end.
    QList<QGraphicsItem *> shortOfEnd;
    PendingPictures shortOfEndPictures;
    QSize tooLarge;
    // The pictures of the attempt kept are decoded once it is chosen, off
    // the GUI thread, and only when all of them together keep to the total.
    // The wait runs the event loop: this controller may go meanwhile.
    const auto keep = [&](QList<QGraphicsItem *> &chosen, PendingPictures &pictures) {
        pictures.setDecodeObserver(pictureDecodeObserver);
        bool cancelled = false;
        if (!decodePictures(file, pictures, {tr("%1: %2").arg(fileName, tr("could not be read.")), fileName},
                            {this}, {}, errorString, &cancelled)) {
            qDeleteAll(chosen);
            return false;
        }
        items.swap(chosen);
        return true;
    };
    const qint64 itemsStart = file->pos();
    for (const int revision : revisions) {
        in.resetStatus();
        if (!file->seek(itemsStart))
            break;
        QList<QGraphicsItem *> attempt;
        PendingPictures pictures;
        if (m_scene)
            pictures.setLayers(m_scene->cutLayers());
        const bool whole = readEntryItems(in, count, revision, attempt, &tooLarge, pictures);
        if (whole && file->atEnd()) {
            qDeleteAll(shortOfEnd);
            return keep(attempt, pictures);
        }
        if (whole && shortOfEnd.isEmpty()) {
            shortOfEnd.swap(attempt);
            shortOfEndPictures = pictures;
        }
        qDeleteAll(attempt);
    }
    if (!shortOfEnd.isEmpty())
        return keep(shortOfEnd, shortOfEndPictures);
    if (tooLarge.isValid())
        return failWith(errorString, DocumentPicture::tooLargeText(fileName, tooLarge));
    return fail(tr("could not be read."));
}

int FileController::insertLibraryItems(const QList<QGraphicsItem *> &items, const QString &name, QString *refusal,
                                       const QString &fileName)
{
    QList<QGraphicsItem *> inserted;
    for (QGraphicsItem *item : items) {
        if (item)
            inserted.append(item);
    }
    if (!m_scene || inserted.isEmpty()) {
        qDeleteAll(inserted);
        return 0;
    }
    if (!DocumentPictureTotal::roomFor(m_scene, inserted)) {
        qDeleteAll(inserted);
        failWith(refusal, DocumentPicture::tooManyText(fileName.isEmpty() ? name : fileName));
        return 0;
    }
    m_scene->clearSelection();
    QList<QGraphicsItem *> toAdd = inserted;
    addItemsInOrder(m_scene, toAdd);
    for (QGraphicsItem *item : qAsConst(inserted))
        item->setVisible(true);
    m_scene->migrateLegacyObjectsToCutLayers(inserted);
    m_scene->rebuildLayerIndex();
    applyLayersToItems(m_scene, inserted);
    {
        const QSignalBlocker blocker(m_scene);
        for (QGraphicsItem *item : qAsConst(inserted))
            item->setSelected(true);
    }
    m_scene->addItemsWithUndo(inserted, tr("Insert %1").arg(name));
    m_scene->refreshSelection();
    emit m_scene->cutLayersChanged();
    if (auto *documentView = qobject_cast<HV_QGraphicsView *>(m_view))
        documentView->zoomToSelection();
    return inserted.size();
}
