// The import road of FileController: the import commands, the batches that
// read files on the pool and their finish on the GUI thread.

#include "io/FileController.h"

#include "app/AppSettings.h"
#include "app/MessageBoxes.h"
#include "dialogs/ImportPageDialog.h"
#include "dialogs/ImportPreviewDialog.h"
#include "dialogs/InkvaneFileDialog.h"
#include "document/BusyCursorScope.h"
#include "document/CutLayer.h"
#include "document/HV_GroupItem.h"
#include "document/DocumentPicture.h"
#include "document/DocumentPictureTotal.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/LayerPalette.h"
#include "document/SceneSignalBlocker.h"
#include "io/ArtworkImport.h"
#include "io/ImportBatch.h"
#include "io/ImportFormat.h"
#include "io/ImportLayout.h"
#include "io/PdfImport.h"
#include "io/PictureReader.h"
#include "view/HV_QGraphicsView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QScrollBar>
#include <QThreadPool>
#include <QtConcurrent>

#include <QSet>

#include <algorithm>
#include <vector>

namespace {

using ImportReader = std::function<ImportResult(const QString &, const std::atomic<bool> *, const ImportOptions &)>;

// Sums what DocumentPicture::heldBytes gives for the pictures of one file; runImportBatch sets
// this sum against the document's total. A file of paths alone counts as 0.
qint64 importedPictureBytes(const ImportResult &result)
{
    qint64 bytes = 0;
    for (const ImportImage &image : result.images)
        bytes += DocumentPicture::heldBytes(image.image);
    return bytes;
}

// The pictures of a document keep to one total with all that joins it:
// each file is read with the room that the document's pictures (`held`
// at the start) and the files before it left, and one whose pictures came
// past it all the same is refused.
QList<ImportResult> runImportBatch(const QStringList &files, std::shared_ptr<std::atomic<bool>> cancel,
                                   const ImportRequest &request, const ImportReader &reader, qint64 held)
{
    // Runs as one task on a pool thread, so the files are read one after another and `held` needs
    // no lock. The document's own pictures come in as a number, and the scene is not touched from
    // here.
    const qint64 total = DocumentPicture::maxTotalDecodedBytes();
    QList<ImportResult> results;
    for (const QString &file : files) {
        // A reader for each file's pictures, none of another file's, stopped
        // by the batch's cancel wherever it waits.
        PictureReader pictures;
        pictures.setCancel(cancel.get());
        ImportOptions options = request.optionsForFile(file);
        // The room is held at 0 when `held` already lies past the total, so a reader is not given
        // a negative one.
        options.pictureRoom = std::max<qint64>(0, total - held);
        options.pictures = &pictures;
        ImportResult result = reader(file, cancel.get(), options);
        const qint64 bytes = importedPictureBytes(result);
        // With a total of 100 and 70 held, a file gets a room of 30. If it still brings 40, the
        // sum of 110 refuses it; `held` stays at 70 and the next file gets the same room of 30.
        if (held + bytes > total) {
            // Paths go along with the pictures, so a refused file is left out whole. The added
            // error makes isCommittable false, which keeps it out of the layout and the scene
            // later.
            result.images.clear();
            result.blocks.clear();
            result.addError(DocumentPicture::tooManyText(QFileInfo(file).fileName()));
        } else {
            held += bytes;
        }
        results.append(result);
        // Looked at after the append, so the result of the file being read is kept. After a cancel
        // the list can be shorter than `files`.
        if (cancel->load())
            break;
    }
    return results;
}

// finishBatchOnScene asks this once when it collects the extents and again when it hands out the
// offsets. Both passes must get the same answer, or files would take each other's places.
bool isCommittable(const ImportResult &result)
{
    return !result.cancelled && !result.hasErrors() && result.hasContent();
}

// A summary line names its file, once: some notes already begin with it.
QString summaryLine(const QString &fileName, const QString &note)
{
    // For a.dxf, the note "a.dxf has no shapes" stays as it is, while "no shapes" becomes "a.dxf:
    // no shapes".
    if (note.startsWith(fileName + QLatin1Char(' ')))
        return note;
    return QStringLiteral("%1: %2").arg(fileName, note);
}

// Fixed notation with two decimals, so 12.5 is logged as 12.50 and a large value does not turn
// into an exponent.
QString mm(double value)
{
    return QString::number(value, 'f', 2);
}

// One group of the imported file while its items are built; node 0 is the file.
struct GroupNode
{
    QList<QGraphicsItem *> items;
    QList<int> palettes; // of `items`, in the same order
    QList<int> children; // node numbers, in creation order
    QHash<QString, int> childByName;
};

// Of equally frequent indices the one that reached the count first wins.
template <typename Iterator>
int mostFrequentPalette(Iterator first, Iterator last, int fallback)
{
    QHash<int, int> counts;
    int best = fallback;
    int bestCount = 0;
    for (Iterator it = first; it != last; ++it) {
        // For 3, 5, 5, 3 the result is 5: it reaches a count of two first, and the later second 3
        // only equals that count. An empty range gives the fallback.
        const int count = ++counts[*it];
        if (count > bestCount) {
            bestCount = count;
            best = *it;
        }
    }
    return best;
}

// The item of a node, built bottom up before anything enters the scene: a
// group takes its members while all of them are still outside it, so
// placing a drawing costs the same whatever the depth of its groups, where
// each group added to a scene already holding every path would make Qt
// rework the scene's top level for each. The palettes of a node's items and
// of everything below it, in the order the layer choice reads them, are the
// node's own followed by each child's: one range of `palettes`, which the
// walk fills in that order.
QGraphicsItem *buildGroupItem(HV_QGraphicsScene *scene, const std::vector<GroupNode> &nodes, int node,
                              std::vector<int> &palettes)
{
    const GroupNode &current = nodes[size_t(node)];
    // Marks where this node's range starts. The children append behind it, so on return the range
    // from here to the end covers the whole subtree, and the caller finds it inside its own range.
    const size_t first = palettes.size();
    palettes.insert(palettes.end(), current.palettes.cbegin(), current.palettes.cend());
    QList<QGraphicsItem *> items = current.items;
    for (const int child : current.children) {
        if (QGraphicsItem *item = buildGroupItem(scene, nodes, child, palettes))
            items.append(item);
    }
    // A branch without items gives no group, and the caller skips the null.
    if (items.isEmpty())
        return nullptr;
    // A lone item is handed up without a group around it, so a chain of groups that holds one path
    // collapses to that path.
    if (items.size() == 1)
        return items.first();
    auto *group = new HV_GroupItem;
    group->addMembers(items);
    // The group gets the layer most of its subtree's paths lie on; the paths keep the layers they
    // were given.
    scene->assignItemToLayer(group,
                             mostFrequentPalette(palettes.cbegin() + first, palettes.cend(), scene->activePalette()));
    return group;
}

} // namespace

QString FileController::imageImportPatterns()
{
    QStringList patterns;
    // The list depends on the image plugins Qt finds at run time. SVG is taken out because
    // importFiles has a vector filter for it. Lower-casing can make two entries equal, hence the
    // removal of duplicates afterwards.
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const QByteArray &format : formats) {
        const QString pattern = QStringLiteral("*.") + QString::fromLatin1(format).toLower();
        if (pattern != QLatin1String("*.svg") && pattern != QLatin1String("*.svgz"))
            patterns.append(pattern);
    }
    patterns.removeDuplicates();
    std::sort(patterns.begin(), patterns.end());
    return patterns.join(QLatin1Char(' '));
}

bool FileController::importInProgress() const
{
    // finishImport takes a batch off this list before it places the files, so this can already be
    // false while the last batch is being committed or its summary box is open.
    return !m_activeImports.isEmpty();
}

// ---------------------------------------------------------------------------
// The import commands

void FileController::importFiles()
{
    runImportDialog(tr("Import"),
                    tr("All Supported Files (%1);;SVG (*.svg *.svgz);;DXF (*.dxf);;PDF (*.pdf);;Adobe Illustrator "
                       "(*.ai);;EPS / PostScript (*.eps *.ps);;HPGL / PLT (*.plt *.hpgl);;CorelDRAW (*.cdr);;Images "
                       "(%2);;All Files (*)")
                        .arg(supportedImportPatterns().join(QLatin1Char(' ')), imageImportPatterns()));
}

void FileController::importImages()
{
    runImportDialog(tr("Add Images"), tr("Images (%1);;All Files (*)").arg(imageImportPatterns()));
}

void FileController::importSVG()
{
    runImportDialog(tr("Add SVG"), tr("SVG Files (*.svg *.svgz)"));
}

void FileController::importDXF()
{
    runImportDialog(tr("Add DXF"), tr("DXF Files (*.dxf)"));
}

void FileController::runImportDialog(const QString &caption, const QString &filter)
{
    // Read before the file dialog opens: by the time it closes, the key that was held with the
    // command may be up again.
    const bool shiftHeld = QApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    // Every window below runs an event loop: the files go into the drawing
    // they were chosen for, or nowhere when it closed or another one became
    // current meanwhile.
    const QPointer<HV_QGraphicsScene> target = m_scene;
    // The controller itself can be destroyed while a dialog is open. `self` is tested before
    // m_scene is read, since that read would go through a dead object.
    const QPointer<FileController> self(this);
    const QStringList files = InkvaneFileDialog::getOpenFileNames(m_dialogParent, InkvaneFileDialog::Import,
                                                                  caption, filter, true);
    if (files.isEmpty() || !self || !target || target != m_scene)
        return;
    AppSettings::setImportLastFolder(QFileInfo(files.first()).absolutePath());

    if (m_importPreviewEnabled && (shiftHeld || ImportPreviewDialog::alwaysPreviewSetting())) {
        const auto *view = qobject_cast<const HV_QGraphicsView *>(m_view);
        // Without an HV_QGraphicsView the preview works with a bed of 600 x 400 mm.
        const QRectF bed = view ? view->sheetRect() : QRectF(0, 0, 600, 400);
        ImportPreviewDialog dialog(files, m_importOptions, m_defaultImportPlacement, bed, m_dialogParent);
        // The preview has run an event loop too, so the controller and the scene are tested again
        // before the request is used.
        if (ImportPreviewDialog::runModal(dialog) == QDialog::Accepted && self && target && target == m_scene)
            importRequest(dialog.buildRequest());
        // Left on refusal as well: cancelling the preview ends the import and does not fall
        // through to the direct road below.
        return;
    }
    importFilePaths(files, m_defaultImportPlacement, QPointF(0, 0));
}

void FileController::importFilePaths(const QStringList &filePaths, ImportPlacement placement, const QPointF &anchorMm)
{
    // No per-file options are set here, so importRequest may still ask for the pages of a file
    // with several.
    ImportRequest request;
    request.files = filePaths;
    request.placement = placement;
    request.anchorMm = anchorMm;
    request.options = m_importOptions;
    importRequest(request);
}

// ---------------------------------------------------------------------------
// Starting a batch

void FileController::importRequest(const ImportRequest &request)
{
    // Takes a request through four steps: native documents are split off, pages are asked for, the
    // batch is filled, and the reading starts on the pool. Nothing is placed here; finishImport
    // takes over once the watcher reports the end.
    if (request.files.isEmpty() || !m_scene)
        return;

    QStringList kept;
    for (const QString &file : request.files) {
        // Told by its first bytes: the picture's reader is the import's.
        if (detectImportFormatBySignature(file) == ImportFormat::Ivd)
            emit openIntoNewDocumentRequested(file);
        else
            kept.append(file);
    }
    if (kept.isEmpty())
        return;

    ImportRequest copy = request;
    // With the dialogs switched off no page question comes up, and such a file goes to the reader
    // without chosen pages.
    if (m_importSummaryDialogsEnabled) {
        const QPointer<HV_QGraphicsScene> target = m_scene;
        const QPointer<FileController> self(this);
        QStringList asked;
        for (const QString &file : qAsConst(kept)) {
            // A file that already carries options, as a request from a caller may, is not asked
            // about again.
            if (!copy.fileOptions.contains(file)) {
                const int pages = importPageCount(file);
                if (pages > 1) {
                    QList<int> chosen;
                    const bool chose =
                        ImportPageDialog::choosePages(m_dialogParent, QFileInfo(file).fileName(), pages, &chosen);
                    // The page dialog ran an event loop: if the controller or the scene went, or
                    // another scene became current, the whole request is dropped, including files
                    // already answered for.
                    if (!self || !target || target != m_scene)
                        return;
                    // Declining the pages leaves out this one file; the others go on.
                    if (!chose)
                        continue;
                    ImportFileOptions options;
                    options.pages = chosen;
                    copy.fileOptions.insert(file, options);
                }
            }
            asked.append(file);
        }
        kept = asked;
        if (kept.isEmpty())
            return;
    }

    // Held by a plain pointer in m_activeImports until the finish. finishImport deletes it when
    // the batch was abandoned or failed, otherwise finishBatchOnScene does.
    auto *batch = new ImportBatch;
    batch->scene = m_scene;
    // The counts reported at the end come from this list, so files opened as documents of their
    // own or declined in the page dialog do not count as failed.
    batch->files = kept;
    for (auto it = copy.fileOptions.cbegin(); it != copy.fileOptions.cend(); ++it)
        batch->layerOutputByFile.insert(it.key(), it.value().layerOutput);
    batch->placement = copy.placement;
    batch->anchorMm = copy.anchorMm;
    if (const auto *view = qobject_cast<const HV_QGraphicsView *>(m_view)) {
        batch->bedRect = view->sheetRect();
        // This placement replaces the caller's anchor with the scene point in the middle of the
        // viewport, as it is when the import starts and not when it ends.
        if (copy.placement == ViewCentre) {
            const QRect port = view->viewport()->rect();
            // QRect::right() is left plus width minus one: a viewport of 800 x 600 gives (799 / 2,
            // 599 / 2), so the pixel (399, 299).
            const QPoint centre((port.right() - port.left()) / 2, (port.bottom() - port.top()) / 2);
            batch->anchorMm = view->mapToScene(centre);
        }
    }

    // The flag is shared with the worker and with the lambda below, which can both outlive the
    // batch; the shared pointer keeps it alive for them.
    const std::shared_ptr<std::atomic<bool>> cancel = batch->cancelRequested;
    // Closing the document sets the flag, which stops the reading early and makes finishImport
    // drop the results.
    connect(m_scene, &QObject::destroyed, this, [cancel] { cancel->store(true); });

    batch->watcher = new QFutureWatcher<QList<ImportResult>>(this);
    // Connected before setFuture, as Qt asks for, so that a task that ends at once cannot finish
    // unheard. The lambda runs on the GUI thread, where the scene may be touched.
    connect(batch->watcher, &QFutureWatcherBase::finished, this, [this, batch] { finishImport(batch); });
    m_activeImports.append(batch);
    beginBusy(tr("Importing %n file(s)... large drawings can take a minute.", nullptr, kept.size()));

    // A reader set in `importReader` takes the place of importArtworkFile for the whole batch.
    const ImportReader reader = importReader ? importReader : ImportReader(importArtworkFile);
    // Measured here on the GUI thread, since the scene must not be read from the worker. Pictures
    // that join later are caught by the second count in finishBatchOnScene.
    const qint64 held = DocumentPictureTotal(m_scene).bytes();
    batch->watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), runImportBatch, kept, cancel,
                                                copy, reader, held));
}

// ---------------------------------------------------------------------------
// Finishing a batch

void FileController::finishImport(ImportBatch *batch)
{
    QList<ImportResult> results;
    QString failure;
    // An exception that escaped the task is thrown again by result(). It is turned into text here,
    // because it must not leave a slot and run through Qt's event loop.
    try {
        results = batch->watcher->result();
    } catch (...) {
        failure = importFailureText(std::current_exception());
    }

    m_activeImports.removeOne(batch);
    // This code runs inside the watcher's own finished signal, so the watcher may not be deleted
    // on the spot.
    batch->watcher->deleteLater();
    // Batches can overlap; the busy state ends with the last of them.
    if (m_activeImports.isEmpty())
        endBusy();

    // Copied now because the batch is deleted before this number is used for the last time.
    const int fileCount = batch->files.size();
    m_importSummary.clear();

    // Tested before the failure text, so a closed document ends in a log line and the signal, with
    // no message box.
    if (!batch->scene || batch->cancelRequested->load()) {
        qInfo().noquote() << QStringLiteral("[import] abandoned: the document was closed");
        delete batch;
        emit importBatchFinished(0, fileCount);
        return;
    }
    if (!failure.isEmpty()) {
        // The task itself failed: no file of the batch reached the canvas.
        delete batch;
        m_importSummary.append(failure);
        if (m_importSummaryDialogsEnabled) {
            MessageBoxes::Request box;
            box.icon = QMessageBox::Warning;
            box.parent = m_dialogParent;
            box.title = tr("Import");
            box.text = tr("%1 of %2 file(s) imported.").arg(0).arg(fileCount);
            box.informativeText = failure;
            box.detailedText = failure;
            MessageBoxes::ask(box);
        }
        emit importBatchFinished(0, fileCount);
        return;
    }
    // Hands the batch over for good: it is deleted in there and must not be used after this call.
    finishBatchOnScene(batch, results);
}

void FileController::finishBatchOnScene(ImportBatch *batch, const QList<ImportResult> &results)
{
    HV_QGraphicsScene *scene = batch->scene;
    const int fileCount = batch->files.size();

    // Holds committable files only, so an offset's index is not the index of its result. With A
    // good, B failed and C good there are two offsets, and C takes number 1.
    QList<QRectF> extents;
    for (const ImportResult &result : results) {
        if (isCommittable(result))
            extents.append(result.boundingRect());
    }
    ImportLayoutParams layout;
    layout.placement = batch->placement;
    layout.anchorMm = batch->anchorMm;
    layout.bedRect = batch->bedRect;
    layout.gapMm = 10;
    const QList<QPointF> offsets = layoutImportedFiles(extents, layout);

    // Files select what they add, so after this the selection is the batch's own, and
    // zoomToSelection further down shows just that.
    scene->clearSelection();
    int imported = 0;
    int shapes = 0;
    int pictures = 0;
    int nextOffset = 0;
    QRectF importedArea;
    QString importedName;
    // The document may have gained pictures since the batch started (other
    // batches, pastes): what joins it now keeps to the total with them.
    DocumentPictureTotal held(scene);
    for (const ImportResult &result : results) {
        const QString name = QFileInfo(result.source).fileName();
        for (const ImportNote &note : result.notes) {
            if (note.severity != ImportNote::Info)
                m_importSummary.append(summaryLine(name, note.text));
        }
        bool fits = true;
        if (isCommittable(result)) {
            // Counted on a copy, so a file either joins the total with all its pictures or leaves
            // it unchanged for the next file.
            DocumentPictureTotal joined = held;
            for (const ImportImage &image : result.images)
                joined.addPicture(image.image);
            fits = joined.fits();
            if (fits) {
                held = joined;
            } else {
                // The refused file had its extent in the layout, so its offset is used up;
                // otherwise each later file would land in the place of the one before it.
                ++nextOffset;
                m_importSummary.append(DocumentPicture::tooManyText(name));
            }
        }
        if (isCommittable(result) && fits) {
            const QRectF placed = commitImportResult(scene, result, offsets.value(nextOffset++),
                                                     batch->layerOutputByFile.value(result.source));
            // One side is enough: a single horizontal line has a height of 0 and still counts as
            // imported.
            if (placed.width() != 0 || placed.height() != 0) {
                importedArea = imported == 0 ? placed : importedArea.united(placed);
                ++imported;
                shapes += result.pathCount();
                pictures += result.images.size();
                importedName = name;
                const QString bedCheck = checkArtworkAgainstBed(placed, batch->bedRect);
                if (!bedCheck.isEmpty())
                    m_importSummary.append(QStringLiteral("%1: %2").arg(name, bedCheck));
                const QString details = result.details.isEmpty() ? QString() : QStringLiteral(", ") + result.details;
                qInfo().noquote() << QStringLiteral("[import] %1 (%2%3): %4 path(s) in %5 block(s), %6 image(s), "
                                                    "%7 x %8 mm at (%9, %10)")
                                         .arg(name, importFormatName(result.format), details)
                                         .arg(result.pathCount())
                                         .arg(result.blocks.size())
                                         .arg(result.images.size())
                                         .arg(mm(placed.width()), mm(placed.height()), mm(placed.left()),
                                              mm(placed.top()));
            } else {
                m_importSummary.append(tr("%1: nothing drawable was found.").arg(name));
            }
        } else if (fits && !result.hasErrors() && !result.cancelled) {
            // For a file that was read without error but holds nothing. One with errors has its
            // notes in the summary already, and one that was too large has its own line.
            m_importSummary.append(tr("%1: nothing drawable was found.").arg(name));
        }
    }

    // The files were added under a SceneSignalBlocker, so selection and layers are announced here,
    // once for the whole batch.
    scene->refreshSelection();
    emit scene->cutLayersChanged();

    auto *view = qobject_cast<HV_QGraphicsView *>(m_view);
    // The view may show another scene by now, and is then left where it is. It also stays put when
    // the new artwork is already fully in sight.
    if (imported > 0 && view && sceneOf(view) == scene && (importedArea.width() != 0 || importedArea.height() != 0)) {
        const QRectF visible = view->mapToScene(view->viewport()->rect()).boundingRect();
        if (!visible.contains(importedArea))
            view->zoomToSelection();
    }

    // Counted against the files asked for, not against the results, so a file without a result
    // counts as failed too.
    const int failed = fileCount - imported;
    delete batch;

    // Failures go to a message box. Without any, a single note is passed on as it stands, and
    // several are folded into one line such as "a.dxf: 12 shape(s), 0 picture(s) - 3 notes to
    // check".
    if (failed > 0) {
        if (m_importSummaryDialogsEnabled && !m_importSummary.isEmpty()) {
            MessageBoxes::Request box;
            box.icon = QMessageBox::Warning;
            box.parent = m_dialogParent;
            box.title = tr("Import");
            box.text = tr("%1 of %2 file(s) imported.").arg(imported).arg(fileCount);
            // The box itself shows the first six lines; the details hold them all.
            box.informativeText = m_importSummary.mid(0, 6).join(QLatin1Char('\n'));
            box.detailedText = m_importSummary.join(QLatin1Char('\n'));
            MessageBoxes::ask(box);
        }
    } else if (m_importSummary.size() == 1) {
        emit importNotice(m_importSummary.first());
    } else if (m_importSummary.size() > 1) {
        const QString files = imported == 1 ? importedName : tr("%n file(s)", nullptr, imported);
        emit importNotice(tr("%1: %2 shape(s), %3 picture(s) - %4 notes to check")
                              .arg(files)
                              .arg(shapes)
                              .arg(pictures)
                              .arg(m_importSummary.size()));
    }
    emit importBatchFinished(imported, failed);
}

// ---------------------------------------------------------------------------
// Committing one file

QRectF FileController::commitImportResult(HV_QGraphicsScene *scene, const ImportResult &result, const QPointF &offset,
                                          const QHash<int, bool> &layerOutput)
{
    const BusyCursorScope busy(result.pathCount() >= HV_QGraphicsScene::busyGroupEditMembers);
    const QString name = QFileInfo(result.source).fileName();
    // Taken before anything is added, so that the end of this function can tell layers the import
    // brought from those the user had already set up.
    QSet<int> existingLayers;
    for (const CutLayer *layer : scene->cutLayers())
        existingLayers.insert(layer->paletteIndex);
    const int active = scene->activePalette();
    // Every layer the file's blocks name, plus the active one for paths without a layer. A
    // redirected layer must not land on any of these, or lines meant to be apart would be merged.
    QSet<int> importIndices{active};
    for (const ImportBlock &block : result.blocks) {
        for (const int index : block.layers)
            importIndices.insert(index);
    }

    QHash<int, int> layerMap;
    QSet<int> targets;
    // Lines never share a layer that holds only pictures: an engrave and a
    // cut need different settings.
    const auto lineLayer = [&](int palette) {
        // The first answer for a palette is kept. Its later paths follow it to the same layer, and
        // the note about a move is written once, not per path.
        const auto mapped = layerMap.constFind(palette);
        if (mapped != layerMap.cend())
            return mapped.value();
        int target = palette;
        if (scene->layerHoldsOnlyImages(palette)) {
            target = -1;
            // Tries the following palettes and wraps at 30: from 28 it looks at 29, then 0, then
            // 1. A candidate must have no cut layer yet, not be named by the file and not be the
            // target of another palette.
            for (int k = 1; k < 30 && target < 0; ++k) {
                const int candidate = (palette + k) % 30;
                if (!scene->cutLayer(candidate) && !importIndices.contains(candidate) && !targets.contains(candidate))
                    target = candidate;
            }
            // No free palette was left, so the scene picks one that can be used.
            if (target < 0)
                target = scene->nextUsableLayerIndex(palette);
            m_importSummary.append(tr("%1: lines for layer %2 went to layer %3, because layer %2 holds an image and "
                                      "an engrave and a cut need separate settings.")
                                       .arg(name, layerName(palette), layerName(target)));
        }
        layerMap.insert(palette, target);
        targets.insert(target);
        return target;
    };

    QList<QGraphicsItem *> topLevel;
    {
        const SceneSignalBlocker blocker(scene);

        std::vector<GroupNode> nodes(1);
        for (const ImportBlock &block : result.blocks) {
            int node = 0;
            for (const QString &group : block.groupPath) {
                // Groups are looked up under their parent, so blocks with the same path share one
                // node, while equal names under different parents stay apart.
                const auto child = nodes[size_t(node)].childByName.constFind(group);
                if (child != nodes[size_t(node)].childByName.cend()) {
                    node = child.value();
                    continue;
                }
                const int created = int(nodes.size());
                // Growing the vector may move its nodes, so the parent is looked up by index again
                // afterwards. The reference `target` is taken once the path is walked and no more
                // nodes are added for this block.
                nodes.emplace_back();
                nodes[size_t(node)].children.append(created);
                nodes[size_t(node)].childByName.insert(group, created);
                node = created;
            }
            GroupNode &target = nodes[size_t(node)];
            for (int i = 0; i < block.paths.size(); ++i) {
                const QPainterPath &path = block.paths.at(i);
                if (path.isEmpty())
                    continue;
                // Enters the scene with its group, once all are built.
                auto *item = new HV_PathItem(path.translated(offset));
                // `layers` may be shorter than `paths`; a path without an entry starts from the
                // active layer.
                const int palette = lineLayer(i < block.layers.size() ? block.layers.at(i) : active);
                scene->assignItemToLayer(item, palette);
                target.items.append(item);
                // Appended together with the item, since buildGroupItem reads both lists as one.
                // Skipped empty paths enter neither.
                target.palettes.append(palette);
            }
        }

        std::vector<int> palettes;
        palettes.reserve(size_t(result.pathCount()));
        // Null when the file has no drawable path, as with a picture alone.
        if (QGraphicsItem *root = buildGroupItem(scene, nodes, 0, palettes)) {
            // A file with one path yields the bare path and gets no name. If all its paths lie in
            // one group, that group is the root and takes the file's name.
            if (auto *group = dynamic_cast<HV_GroupItem *>(root))
                group->name = name;
            scene->addItem(root);
            root->setSelected(true);
            topLevel.append(root);
        }

        for (const ImportImage &picture : result.images) {
            const QTransform placement = picture.placement();
            // The placement is split in two: the item gets scaling, rotation and shear, and the
            // shift goes into its position together with the file's offset.
            const QTransform linear(placement.m11(), placement.m12(), placement.m21(), placement.m22(), 0, 0);
            auto *item = new HV_ImageItem(picture.image, picture.name, linear);
            scene->addItem(item);
            item->setPos(offset + QPointF(placement.dx(), placement.dy()));
            // Asked anew for each picture, after the lines have their layers, so the answer takes
            // both the lines and the pictures before it into account.
            const int layer = scene->imageLayerForNewImages();
            scene->assignItemToLayer(item, layer);
            if (!scene->layerHoldsOnlyImages(layer)) {
                m_importSummary.append(tr("%1: all 30 layers are in use, so image \"%2\" shares layer %3 with lines. "
                                          "Move it to its own layer before running.")
                                           .arg(name, picture.name, layerName(layer)));
            }
            item->setSelected(true);
            topLevel.append(item);
        }

        for (const ImportLayerInfo &info : result.layers) {
            // A layer that existed before keeps the user's output setting. For a new one the
            // choice in `layerOutput` wins over what the file says.
            if (existingLayers.contains(info.paletteIndex))
                continue;
            if (CutLayer *layer = scene->cutLayer(info.paletteIndex))
                layer->output = layerOutput.value(info.paletteIndex, info.output);
        }
    }

    // The null rectangle tells finishBatchOnScene that nothing was placed, and no undo step is
    // made.
    if (topLevel.isEmpty())
        return QRectF();
    // All top-level items go into one step, so a single undo takes the whole file back. It runs
    // after the blocker's scope has ended.
    scene->addItemsWithUndo(topLevel, tr("Import %1").arg(name));
    return result.boundingRect().translated(offset);
}
