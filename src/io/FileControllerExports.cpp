// The export commands of FileController: SVG and DXF outlines and pictures.

#include "io/FileController.h"

#include "app/MessageBoxes.h"
#include "dialogs/InkvaneFileDialog.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"
#include "engrave/photo/PhotoEngine.h"
#include "io/DxfExport.h"
#include "io/ExportGeometry.h"
#include "io/PictureExport.h"
#include "io/SaveWholeFile.h"
#include "io/SvgExport.h"
#include "tools/PenTool.h"

#include <QFileInfo>
#include <QGraphicsItem>
#include <QImage>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace {

QString exportFileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// A selected member of a selected group is exported with its group, once.
QList<QGraphicsItem *> withoutSelectedAncestors(const QList<QGraphicsItem *> &selection)
{
    // A set makes each ancestor test below a quick lookup instead of another scan of the
    // selection.
    const QSet<const QGraphicsItem *> selected(selection.cbegin(), selection.cend());
    QList<QGraphicsItem *> items;
    for (QGraphicsItem *item : selection) {
        bool covered = false;
        // Climbs the whole parent chain, not just the direct parent. If group A holds group B and
        // B holds item C, selecting A and C keeps only A, although B itself is not selected.
        // Without this C would be handed on twice, once alone and once inside A.
        for (const QGraphicsItem *a = item->parentItem(); a && !covered; a = a->parentItem())
            covered = selected.contains(a);
        if (!covered)
            items.append(item);
    }
    // The order of the selection is kept, and an empty selection gives an empty list, which
    // collectVectorExport takes as its cue to fall back to the visible drawing.
    return items;
}

// The path the Export command chose, or else the one the user picks now,
// with the extension; empty when the window was cancelled.
QString vectorExportTarget(FileController &controller, QWidget *parent, const QString &caption,
                           const QString &extension, const QString &filter)
{
    // A path stored by exportDocument skips the file window; a direct SVG or DXF command finds
    // none and asks.
    QString path = controller.takePendingExportPath();
    if (path.isEmpty()) {
        path = InkvaneFileDialog::getSaveFileName(parent, InkvaneFileDialog::Export, caption,
                                                  controller.suggestedExportPath(extension), filter);
        if (path.isEmpty())
            return path;
    }
    const QString dotted = QLatin1Char('.') + extension;
    // The test ignores case and looks only at the end of the path: with "svg", "logo.SVG" stays as
    // it is, while "logo.v2" becomes "logo.v2.svg".
    if (!path.endsWith(dotted, Qt::CaseInsensitive))
        path += dotted;
    return path;
}

} // namespace

// Works in two stages: choose the items, then have collectExportPaths turn them into outlines.
// Callers just return on false, because an empty drawing or one without outlines has already been
// reported here; a missing scene returns without a message.
bool FileController::collectVectorExport(QList<ExportPath> &output, const QString &format)
{
    if (!m_scene)
        return false;
    // The export sees an unfinished node edit of the pen.
    if (PenTool *pen = m_scene->penTool())
        pen->commitPendingEdit();
    // Selected items are taken here without a visibility test; only the fallback below checks
    // isVisible.
    QList<QGraphicsItem *> items = withoutSelectedAncestors(m_scene->selectionCache());
    if (items.isEmpty()) {
        const QList<QGraphicsItem *> topLevel = m_scene->topLevelItems();
        // Only parentless items are listed, so a child is not added beside its own parent. Items
        // without a plot object are passed over.
        for (QGraphicsItem *item : topLevel) {
            if (item->isVisible() && plotObjectOf(item))
                items.append(item);
        }
    }
    if (items.isEmpty()) {
        MessageBoxes::information(m_dialogParent, tr("Nothing to Export"), tr("The drawing is empty."));
        return false;
    }

    int leftOut = 0;
    collectExportPaths(m_scene, items, output, &leftOut);
    // Tested before leftOut, so a selection of nothing but pictures gets this one warning and not
    // the notice about left out objects as well.
    if (output.isEmpty()) {
        MessageBoxes::warning(m_dialogParent, tr("Export Failed"),
                              tr("The selection has no vector geometry to export as %1.\n\n"
                                 "Images and text are not exported - trace an image first to turn it into "
                                 "outlines.")
                                  .arg(format));
        return false;
    }
    // A mixed selection is still exported: the user is told how many objects are missing and the
    // result stays true.
    if (leftOut > 0) {
        MessageBoxes::information(
            m_dialogParent, tr("Some Objects Not Exported"),
            tr("%n image or text object(s) were left out - %1 carries vector geometry only.", nullptr, leftOut)
                .arg(format));
    }
    return true;
}

void FileController::saveDocumentAsSVG()
{
    QList<ExportPath> paths;
    // Collecting comes before the path is asked for, so an empty drawing is refused without
    // opening a file window.
    if (!collectVectorExport(paths, tr("SVG")))
        return;
    const QString path = vectorExportTarget(*this, m_dialogParent, tr("Export SVG"), QStringLiteral("svg"),
                                            tr("SVG File (*.svg)"));
    if (path.isEmpty())
        return;

    // Open paths on a Fill layer have no area: a page of nothing is no export.
    const bool allEmpty = std::all_of(paths.cbegin(), paths.cend(),
                                      [](const ExportPath &p) { return p.path.isEmpty(); });
    // The list cannot be empty here, since collectVectorExport refuses that, so all_of is not true
    // merely for lack of entries. One path with content is enough to go on.
    if (allEmpty) {
        MessageBoxes::warning(m_dialogParent, tr("Export Failed"), tr("The selection produced no exportable outlines."));
        return;
    }

    const QString fileName = exportFileName(path);
    const QByteArray svg = svgExportDocument(paths, fileName, tr("Exported from %1").arg(QStringLiteral("Inkvane")));
    // The empty check comes first and short-circuits, so an empty document never reaches
    // saveWholeFile and the target is not written.
    if (svg.isEmpty() || saveWholeFile(path, svg) != SaveWholeFileResult::Saved) {
        MessageBoxes::warning(m_dialogParent, tr("Export Failed"), tr("Could not write %1.").arg(fileName));
        return;
    }
    MessageBoxes::information(m_dialogParent, tr("Export Complete"),
                              tr("Exported %n outline(s) to %1.", nullptr, paths.size()).arg(fileName));
}

void FileController::saveDocumentAsDXF()
{
    QList<ExportPath> paths;
    if (!collectVectorExport(paths, tr("DXF")))
        return;
    const QString path = vectorExportTarget(*this, m_dialogParent, tr("Export DXF"), QStringLiteral("dxf"),
                                            tr("DXF File (*.dxf)"));
    if (path.isEmpty())
        return;

    DxfExportOutlines outlines = prepareDxfOutlines(paths);
    // Either kind alone is enough for an export; it is refused only when both lists are empty.
    if (outlines.cut.isEmpty() && outlines.engrave.isEmpty()) {
        MessageBoxes::warning(m_dialogParent, tr("Export Failed"), tr("The selection produced no exportable outlines."));
        return;
    }
    // Done after the emptiness check and before writing; the counts in the closing message are
    // read from these same outlines.
    frameDxfOutlines(outlines);

    const QString fileName = exportFileName(path);
    // Both failures return from inside the switch, so only Saved reaches the completion message.
    switch (saveWholeFile(path, dxfExportDocument(outlines))) {
    case SaveWholeFileResult::OpenFailed:
        MessageBoxes::warning(m_dialogParent, tr("Export Failed"), tr("Could not open %1 for writing.").arg(fileName));
        return;
    case SaveWholeFileResult::WriteFailed:
        MessageBoxes::warning(m_dialogParent, tr("Export Failed"),
                              tr("Could not write %1 - the file may be incomplete.").arg(fileName));
        return;
    case SaveWholeFileResult::Saved:
        break;
    }
    MessageBoxes::information(m_dialogParent, tr("Export Complete"),
                              tr("Exported to %1.\nCut: %2 outline(s)   Engrave: %3 outline(s)")
                                  .arg(fileName)
                                  .arg(outlines.cut.size())
                                  .arg(outlines.engrave.size()));
}

// Asks once for a path and lets its suffix pick the writer: SVG and DXF go through
// m_pendingExportPath to their own commands, everything else to exportPicture.
void FileController::exportDocument()
{
    if (!m_scene)
        return;
    // Must precede visibleExportItems, so that the items are gathered with the pen's edit already
    // in place.
    if (PenTool *pen = m_scene->penTool())
        pen->commitPendingEdit();
    const QList<QGraphicsItem *> items = visibleExportItems(m_scene);
    if (items.isEmpty()) {
        MessageBoxes::information(m_dialogParent, tr("Nothing to Export"), tr("There is no visible artwork to export."));
        return;
    }

    // The two lists run in parallel: entry n of extensions belongs to entry n of filters.
    // Additions must go into both at the same position.
    QStringList filters{tr("TIFF Image (*.tif *.tiff)"), tr("PNG Image (*.png)"), tr("Bitmap Image (*.bmp)")};
    QStringList extensions{QStringLiteral("tif"), QStringLiteral("png"), QStringLiteral("bmp")};
    const bool rasterOrText = containsRasterOrText(items);
    if (!rasterOrText) {
        filters << tr("DXF File (*.dxf)") << tr("SVG File (*.svg)");
        extensions << QStringLiteral("dxf") << QStringLiteral("svg");
    }

    QString selectedFilter;
    // The file window runs an event loop: what is exported is the drawing it
    // was opened for, or nothing when that one closed or stopped being current.
    const QPointer<HV_QGraphicsScene> target = m_scene;
    // Becomes null if the controller is destroyed while the window is open. The check afterwards
    // tests it before reading m_scene, which is a member of that controller.
    const QPointer<FileController> self(this);
    QString path = InkvaneFileDialog::getSaveFileName(m_dialogParent, InkvaneFileDialog::Export, tr("Export"),
                                                      suggestedExportPath(QString()),
                                                      filters.join(QLatin1String(";;")), &selectedFilter);
    if (path.isEmpty() || !self || !target || target != m_scene)
        return;
    QString suffix = QFileInfo(path).suffix().toLower();
    const bool vectorSuffix = suffix == QLatin1String("svg") || suffix == QLatin1String("dxf");
    // The filters do not offer these formats for such artwork, but the user can still type the
    // suffix by hand.
    if (rasterOrText && vectorSuffix) {
        MessageBoxes::warning(m_dialogParent, tr("Export Failed"),
                              tr("This artwork can be exported as TIFF, PNG, or BMP. Choose one of those formats."));
        return;
    }
    // "tiff" is tested apart because the list holds only "tif". An unknown suffix is kept as part
    // of the name: "sign.v2" with the PNG filter, index 1, becomes "sign.v2.png".
    if (!extensions.contains(suffix) && suffix != QLatin1String("tiff")) {
        const int chosen = filters.indexOf(selectedFilter);
        // A filter text not found in the list gives -1 and falls back to the first entry, TIFF.
        suffix = extensions.at(chosen < 0 ? 0 : chosen);
        path += QLatin1Char('.') + suffix;
    }

    if (suffix == QLatin1String("dxf") || suffix == QLatin1String("svg")) {
        // Has to be set before the call, as vectorExportTarget reads it there instead of opening a
        // second file window.
        m_pendingExportPath = path;
        if (suffix == QLatin1String("dxf"))
            saveDocumentAsDXF();
        else
            saveDocumentAsSVG();
        // The command may return before it asks for the path, for instance when there are no
        // outlines. Clearing here keeps the leftover path from being used by a later direct
        // export.
        m_pendingExportPath.clear();
        return;
    }
    exportPicture(path);
}

void FileController::exportPicture(const QString &path)
{
    if (!m_scene)
        return;
    if (PenTool *pen = m_scene->penTool())
        pen->commitPendingEdit();
    // Gathered afresh rather than passed in, since this method is public and can be called without
    // exportDocument.
    const QList<QGraphicsItem *> items = visibleExportItems(m_scene);
    if (items.isEmpty()) {
        MessageBoxes::information(m_dialogParent, tr("Nothing to Export"), tr("There is no visible artwork to export."));
        return;
    }
    const QImage picture = exportPictureOf(m_scene, items);
    if (picture.isNull()) {
        MessageBoxes::warning(m_dialogParent, tr("Export Failed"),
                              tr("The artwork could not be rendered. Try exporting a smaller selection."));
        return;
    }
    QString error;
    // Only a failure is reported, with the text saveImage put into error; a saved picture brings
    // no message, unlike the SVG and DXF exports.
    if (!PhotoEngine::saveImage(picture, path, error))
        MessageBoxes::warning(m_dialogParent, tr("Export Failed"), error);
}
