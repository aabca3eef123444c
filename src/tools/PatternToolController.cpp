/*
 * Turns the pattern dialog's values into copies of the selected items, first as an overlay preview
 * and then as real items in one undo macro. Dialog edits and selection changes arrive as signals;
 * the slots derive a dependent value where one is needed and rebuild the preview, discarding the
 * old one first. The build methods return loose items that belong to no scene until showPreviews
 * or commitCopies adds them. Applying builds a fresh set instead of promoting the previews. Two
 * flags carry state between calls: m_applying mutes the selection handler during a commit, and
 * m_centreEdited makes a typed circle centre win over the derived one.
 */
#include "tools/PatternToolController.h"

#include "app/MessageBoxes.h"
#include "document/DeleteItemsCommand.h"
#include "document/HV_GroupItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneItems.h"
#include "view/panels/LeftPanel.h"

#include <QGraphicsItem>
#include <QSignalBlocker>
#include <QTransform>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

namespace {

// Preview copies are drawn, never hit, selected or saved: every item of a
// copy's tree carries the overlay mark and takes no pointer input.
void markPatternPreview(QGraphicsItem *item)
{
    item->setData(overlayItemDataKey, true);
    item->setFlag(QGraphicsItem::ItemIsSelectable, false);
    item->setFlag(QGraphicsItem::ItemIsMovable, false);
    item->setAcceptedMouseButtons(Qt::NoButton);
    item->setAcceptHoverEvents(false);
    // A group's children need the mark as well, since these flags and data are set per item and
    // are not inherited from the parent.
    const QList<QGraphicsItem *> children = item->childItems();
    for (QGraphicsItem *child : children)
        markPatternPreview(child);
}

// Counts the plain items below a group, through nested groups; the group itself adds nothing. A
// group of two lines and a subgroup of three gives 5. An empty group counts as 1, so it still
// weighs against the limit.
qint64 patternLeafCount(const QGraphicsItem *item)
{
    if (item->type() != HV_GroupItem::Type)
        return 1;
    qint64 leaves = 0;
    const QList<QGraphicsItem *> children = item->childItems();
    for (const QGraphicsItem *child : children)
        leaves += patternLeafCount(child);
    return std::max<qint64>(leaves, 1);
}

// QTransform products apply the left factor first: move the axis to the origin, flip, move back.
// With cx = 10 a point at x = 4 lands at 16, and y is untouched.
QTransform patternMirrorAbout(double cx, double cy, bool acrossVertical)
{
    return acrossVertical ? QTransform::fromTranslate(-cx, 0) * QTransform::fromScale(-1, 1)
                                * QTransform::fromTranslate(cx, 0)
                          : QTransform::fromTranslate(0, -cy) * QTransform::fromScale(1, -1)
                                * QTransform::fromTranslate(0, cy);
}

// Testing against 0 instead of 1 also holds for negative values, where % yields -1.
bool patternOdd(int value)
{
    return value % 2 != 0;
}

} // namespace

PatternToolController::PatternToolController(LeftPanel *leftPanel, HV_QGraphicsScene *scene, QObject *parent)
    : QObject(parent)
    , m_leftPanel(leftPanel)
    , m_scene(scene)
{
    if (PatternPopup *popup = dialog()) {
        // A page change forgets a typed centre, so the circular page starts again from the derived
        // one.
        connect(popup, &PatternPopup::pageChanged, this, [this] {
            m_centreEdited = false;
            refreshPreview();
        });
        connect(popup, &PatternPopup::linearValuesChanged, this, &PatternToolController::refreshPreview);
        connect(popup, &PatternPopup::circularValuesChanged, this, &PatternToolController::refreshPreview);
        connect(popup, &PatternPopup::linearTotalWidthEdited, this, &PatternToolController::onLinearTotalWidthEdited);
        connect(popup, &PatternPopup::linearTotalHeightEdited, this,
                &PatternToolController::onLinearTotalHeightEdited);
        connect(popup, &PatternPopup::circularArcEdited, this, &PatternToolController::onCircularArcEdited);
        connect(popup, &PatternPopup::circularStepEdited, this, &PatternToolController::onCircularStepEdited);
        // This handler just records that the centre was typed; it does not rebuild the preview
        // itself.
        connect(popup, &PatternPopup::circularCenterEdited, this, [this] { m_centreEdited = true; });
        connect(popup, &PatternPopup::applyRequested, this, &PatternToolController::applyPattern);
        connect(popup, &PatternPopup::discardRequested, this, &PatternToolController::discardPreviews);
    }
    // commitCopies changes the selection several times; without the m_applying test these changes
    // would build previews in the middle of a commit.
    if (scene)
        connect(scene, &HV_QGraphicsScene::selectionSummaryChanged, this, [this] {
            PatternPopup *popup = dialog();
            if (!m_applying && popup && popup->isVisible())
                refreshPreview();
        });
}

PatternToolController::~PatternToolController()
{
    discardPreviews();
}

PatternPopup *PatternToolController::dialog() const
{
    return m_leftPanel ? m_leftPanel->patternPopup() : nullptr;
}

// The sum is 64-bit so that large row, column and copy counts can be compared with
// maxPatternObjects without overflow. A selection with 4 leaves in 8 cells gives 32. Negative cell
// counts become 0, and hidden leaves are counted too.
qint64 PatternToolController::patternObjectCount(const QList<QGraphicsItem *> &items, qint64 cells)
{
    qint64 perCell = 0;
    for (const QGraphicsItem *item : items)
        perCell += patternLeafCount(item);
    return perCell * std::max<qint64>(cells, 0);
}

void PatternToolController::bakeSceneTransform(QGraphicsItem *item, const QTransform &transform)
{
    applySceneTransform(item, transform);
}

// True if the item itself or a member at any depth of nested groups is hidden. The first hidden
// one found ends the search.
bool PatternToolController::hasHiddenMember(const QGraphicsItem *item)
{
    if (!item->isVisible())
        return true;
    if (item->type() != HV_GroupItem::Type)
        return false;
    const QList<QGraphicsItem *> children = item->childItems();
    return std::any_of(children.cbegin(), children.cend(),
                       [](const QGraphicsItem *child) { return hasHiddenMember(child); });
}

// Picks the groups whose source must survive a linear apply: their copies are made without the
// hidden members, so deleting the source would lose those. A hidden item that is not a group is
// not picked.
QSet<QGraphicsItem *> PatternToolController::groupsWithHiddenMembers(const QList<QGraphicsItem *> &items)
{
    QSet<QGraphicsItem *> keep;
    for (QGraphicsItem *item : items) {
        if (item->type() == HV_GroupItem::Type && hasHiddenMember(item))
            keep.insert(item);
    }
    return keep;
}

QGraphicsItem *PatternToolController::placedCopy(const QGraphicsItem *item, bool skipHidden)
{
    QGraphicsItem *copy = HV_QGraphicsScene::cloneItem(item, skipHidden);
    // An item with a parent has a position relative to that parent, but the copy is placed on the
    // scene directly, so it takes the item's full scene transform. The result may be null, and
    // callers skip it.
    if (copy && item->parentItem())
        setScenePlacement(copy, item->sceneTransform());
    return copy;
}

// Lays the cells out row by row. Cell (0, 0) has no offset or mirroring, so its copy lies exactly
// on the source and can replace it. The caller owns the returned items.
QList<QGraphicsItem *> PatternToolController::buildLinearCopies(const QList<QGraphicsItem *> &items,
                                                                const QSet<QGraphicsItem *> &keep,
                                                                const QRectF &bounds,
                                                                const LinearPatternValues &values) const
{
    QList<QGraphicsItem *> copies;
    const double w = bounds.width();
    const double h = bounds.height();
    // One zero dimension is accepted, so a straight horizontal or vertical line can still be
    // patterned.
    if (items.isEmpty() || (w == 0 && h == 0) || !m_scene)
        return copies;

    // Edge padding adds the selection's size to the spacing: width 20 and spacing 5 give a pitch
    // of 25, while centre to centre gives 5. Reversing negates the finished pitch, size included.
    double px = values.xSpacing + (values.xSpacingMode == 1 ? w : 0.0);
    if (values.reverseX)
        px = -px;
    double py = values.ySpacing + (values.ySpacingMode == 1 ? h : 0.0);
    if (values.reverseY)
        py = -py;
    // Both mirrors use the centre of the whole selection, so several items flip as one unit and
    // keep their arrangement.
    const double cx = bounds.x() + w / 2;
    const double cy = bounds.y() + h / 2;
    const QTransform mirrorX = patternMirrorAbout(cx, cy, true);
    const QTransform mirrorY = patternMirrorAbout(cx, cy, false);

    copies.reserve(int(std::min<qint64>(qint64(values.rows) * values.columns * items.size(), maxPatternObjects)));
    for (int r = 0; r < values.rows; ++r) {
        for (int c = 0; c < values.columns; ++c) {
            // Odd rows are shifted sideways and odd columns vertically. The half shift is half the
            // selection's size, not half the pitch: with width 20 and pitch 25, column 2 of row 1
            // sits at 50 + 10 = 60. Reversing does not turn the shift around.
            double dx = c * px;
            if (patternOdd(r))
                dx += values.yShiftByHalf ? w / 2 : values.yRowShift;
            double dy = r * py;
            if (patternOdd(c))
                dy += values.xShiftByHalf ? h / 2 : values.xColumnShift;
            // The conditions are joined with "or", so a cell in both an odd column and an odd row
            // is flipped once, not twice back to its original look.
            const bool flipX = (patternOdd(c) && values.mirrorAltColsX) || (patternOdd(r) && values.mirrorAltRowsX);
            const bool flipY = (patternOdd(c) && values.mirrorAltColsY) || (patternOdd(r) && values.mirrorAltRowsY);
            QTransform cell;
            if (flipX)
                cell = cell * mirrorX;
            if (flipY)
                cell = cell * mirrorY;
            // The offset must come after the mirrors. They turn about the source's centre, so
            // moving first would throw the cell to the opposite side of it.
            cell = cell * QTransform::fromTranslate(dx, dy);
            for (QGraphicsItem *item : items) {
                // The source of a group with hidden members stays as its own cell (0, 0).
                if (r == 0 && c == 0 && keep.contains(item))
                    continue;
                QGraphicsItem *copy = placedCopy(item, true);
                if (!copy)
                    continue;
                bakeSceneTransform(copy, cell);
                copies.append(copy);
            }
        }
    }
    return copies;
}

// The extra width comes from the shift of odd rows, so it needs at least two rows. The column
// count plays no part.
double PatternToolController::linearExtraWidth(const LinearPatternValues &values, double width) const
{
    if (values.rows < 2)
        return 0.0;
    return values.yShiftByHalf ? width / 2 : std::abs(values.yRowShift);
}

double PatternToolController::linearExtraHeight(const LinearPatternValues &values, double height) const
{
    if (values.columns < 2)
        return 0.0;
    return values.xShiftByHalf ? height / 2 : std::abs(values.xColumnShift);
}

void PatternToolController::updateLinearTotals()
{
    // Without a selection of some size the totals are cleared. Otherwise width is the pitches
    // between columns plus one selection width plus the row shift: 3 columns, width 20, edge
    // padding 5 give 2 * 25 + 20 = 70. Pitches are taken as absolute values because a reversed
    // pattern is just as wide.
    PatternPopup *popup = dialog();
    if (!popup || !m_scene)
        return;
    const QRectF bounds = m_scene->selectionBounds();
    const double w = bounds.width();
    const double h = bounds.height();
    if (w == 0 && h == 0) {
        popup->clearLinearTotals();
        return;
    }
    const LinearPatternValues values = popup->linearValues();
    const double pitchX = std::abs(values.xSpacing + (values.xSpacingMode == 1 ? w : 0.0));
    const double pitchY = std::abs(values.ySpacing + (values.ySpacingMode == 1 ? h : 0.0));
    const double totalWidth = (values.columns - 1) * pitchX + w + linearExtraWidth(values, w);
    const double totalHeight = (values.rows - 1) * pitchY + h + linearExtraHeight(values, h);
    popup->setLinearTotals(totalWidth, totalHeight, values.columns * values.rows);
}

// Solves the total width formula for the spacing. With 3 columns, width 20 and no row shift, a
// total of 100 gives a pitch of (100 - 20) / 2 = 40, hence spacing 20 with edge padding. A single
// column has no pitch to solve for, and the test also prevents a division by zero.
void PatternToolController::onLinearTotalWidthEdited()
{
    PatternPopup *popup = dialog();
    if (!popup || !m_scene)
        return;
    const QRectF bounds = m_scene->selectionBounds();
    const double w = bounds.width();
    const LinearPatternValues values = popup->linearValues();
    if ((w == 0 && bounds.height() == 0) || values.columns <= 1)
        return;
    const double base = w + linearExtraWidth(values, w);
    // A total smaller than one shifted cell, or text that reads as 0, is raised to base. The pitch
    // is then 0, which with edge padding means a spacing of -w.
    const double target = std::max(base, popup->linearTotalWidth());
    const double pitch = (target - base) / (values.columns - 1);
    popup->setLinearXSpacing(values.xSpacingMode == 1 ? pitch - w : pitch);
    // The setter emits no value signal, so the rebuild is called here. It also recomputes the
    // totals, which replaces a total that was raised to base.
    rebuildLinearPreview();
}

// The same solution for rows, with the column shift as the fixed part. 3 rows of height 10 and a
// total of 40 give a pitch of 15, hence spacing 5 with edge padding.
void PatternToolController::onLinearTotalHeightEdited()
{
    PatternPopup *popup = dialog();
    if (!popup || !m_scene)
        return;
    const QRectF bounds = m_scene->selectionBounds();
    const double h = bounds.height();
    const LinearPatternValues values = popup->linearValues();
    if ((bounds.width() == 0 && h == 0) || values.rows <= 1)
        return;
    const double base = h + linearExtraHeight(values, h);
    const double target = std::max(base, popup->linearTotalHeight());
    const double pitch = (target - base) / (values.rows - 1);
    popup->setLinearYSpacing(values.ySpacingMode == 1 ? pitch - h : pitch);
    rebuildLinearPreview();
}

// Derives the step from start, end and copies. From 0 to 90 with 4 copies the step is 30, with
// copies on both ends; from 0 to 360 with 8 copies it is 45. Fewer than two copies give 0, which
// also avoids dividing by zero.
void PatternToolController::onCircularArcEdited()
{
    PatternPopup *popup = dialog();
    if (!popup)
        return;
    const CircularPatternValues values = popup->circularValues();
    double step = 0.0;
    if (values.copies >= 2) {
        const double span = values.endAngle - values.startAngle;
        // A full turn puts the last copy one step before the first.
        step = std::abs(span) >= 359.999999 ? span / values.copies : span / (values.copies - 1);
    }
    popup->setCircularStep(step);
    rebuildCircularPreview();
}

// The reverse of the arc edit. When copies times step closes one full turn, the end is the full
// turn and not the last copy's angle: 8 times 45 gives 360, not 315, so a later arc edit finds 45
// again. Otherwise the end is the last copy's angle: 4 times 30 from 0 gives 90, and 9 times 45
// gives 360.
void PatternToolController::onCircularStepEdited()
{
    PatternPopup *popup = dialog();
    if (!popup)
        return;
    const CircularPatternValues values = popup->circularValues();
    double end = values.startAngle;
    if (values.copies > 1) {
        const double total = values.copies * values.step;
        end = std::abs(total) >= 359.999999 && std::abs(std::abs(total) - 360) < 0.001
            ? values.startAngle + total
            : values.startAngle + (values.copies - 1) * values.step;
    }
    popup->setCircularEnd(end);
    rebuildCircularPreview();
}

// Picks the selected item the others turn around: the last clicked one if still selected, else the
// last in the list. At least two items are needed, since callers remove the hub and would have
// nothing left to copy.
QGraphicsItem *PatternToolController::circularCentreItem(const QList<QGraphicsItem *> &items,
                                                         const CircularPatternValues &values) const
{
    if (!values.useObjectAsCentre || items.size() < 2 || !m_scene)
        return nullptr;
    const QList<QGraphicsItem *> &clicked = m_scene->clickOrder();
    if (!clicked.isEmpty() && items.contains(clicked.last()))
        return clicked.last();
    return items.last();
}

// Chooses the centre and writes a derived one back to the dialog. An object centre comes first and
// locks the fields, then a typed centre, then an automatic one. Without a usable hub, the object
// mode falls back to the selection's middle.
QPointF PatternToolController::resolveCircularCentre(const CircularPatternValues &values)
{
    PatternPopup *popup = dialog();
    if (!m_scene || !popup)
        return QPointF(values.centreX, values.centreY);
    if (values.useObjectAsCentre) {
        const QGraphicsItem *hub = circularCentreItem(m_scene->selectionCache(), values);
        const QPointF centre = hub ? m_scene->itemSceneBounds(hub).center() : m_scene->selectionBounds().center();
        popup->setCircularCentre(centre.x(), centre.y(), false);
        return centre;
    }
    if (m_centreEdited) {
        popup->setCentreEditable(true);
        return QPointF(values.centreX, values.centreY);
    }
    const QRectF bounds = m_scene->selectionBounds();
    const double w = bounds.width();
    const double h = bounds.height();
    const double diagonal = std::sqrt(w * w + h * h);
    // The circumference is made long enough for the copies side by side, each taking its diagonal
    // plus 15 percent. A 30 by 40 selection has diagonal 50, so 8 copies need a radius of about
    // 73.2. The centre goes that far along y, but at least one diagonal away: 2 copies would give
    // 18.3, so 50 is used.
    const double radius = std::max(values.copies, 2) * diagonal * 1.15 / (2 * M_PI);
    const QPointF centre(bounds.x() + w / 2, bounds.y() + h / 2 + std::max(radius, diagonal));
    popup->setCircularCentre(centre.x(), centre.y(), true);
    return centre;
}

// Copy 0 sits at the start angle, so with a nonzero start no copy need lie on the source. The
// caller owns the returned items and must have taken the hub out of the list.
QList<QGraphicsItem *> PatternToolController::buildCircularCopies(const QList<QGraphicsItem *> &items,
                                                                  const QPointF &centre,
                                                                  const CircularPatternValues &values) const
{
    QList<QGraphicsItem *> copies;
    if (items.isEmpty() || values.copies <= 0 || !m_scene)
        return copies;
    copies.reserve(int(std::min<qint64>(qint64(values.copies) * items.size(), maxPatternObjects)));
    for (int i = 0; i < values.copies; ++i) {
        const double angle = values.startAngle + i * values.step;
        const QTransform turn = QTransform::fromTranslate(-centre.x(), -centre.y()) * QTransform().rotate(angle)
            * QTransform::fromTranslate(centre.x(), centre.y());
        for (QGraphicsItem *item : items) {
            // Hidden members are not skipped here, unlike in the linear pattern, because applying
            // deletes the sources and keeps no group back.
            QGraphicsItem *copy = placedCopy(item, false);
            if (!copy)
                continue;
            QTransform move = turn;
            // Without rotation the item's own middle is turned and the item only shifted by the
            // difference, keeping its orientation. Around (0, 0) at 90 degrees a middle at (10, 0)
            // goes to (0, 10), a shift of (-10, 10).
            if (!values.rotateObject) {
                const QPointF middle = m_scene->itemSceneBounds(item).center();
                const QPointF moved = turn.map(middle);
                move = QTransform::fromTranslate(moved.x() - middle.x(), moved.y() - middle.y());
            }
            bakeSceneTransform(copy, move);
            copies.append(copy);
        }
    }
    return copies;
}

void PatternToolController::refreshPreview()
{
    PatternPopup *popup = dialog();
    if (!popup)
        return;
    if (popup->currentPage() == PatternPopup::Linear)
        rebuildLinearPreview();
    else
        rebuildCircularPreview();
}

// Takes ownership of the copies. The old previews must be discarded beforehand, because the
// assignment to m_previews would drop their pointers without deleting them.
void PatternToolController::showPreviews(const QList<QGraphicsItem *> &copies)
{
    for (QGraphicsItem *copy : copies) {
        markPatternPreview(copy);
        copy->setZValue(1000);
        m_scene->addItem(copy);
    }
    m_previews = copies;
    m_scene->update();
}

void PatternToolController::rebuildLinearPreview()
{
    // Discarding comes before the early returns, so a hidden dialog, an empty selection or an
    // oversized pattern leaves no stale preview behind.
    discardPreviews();
    PatternPopup *popup = dialog();
    if (!m_scene || !popup || !popup->isVisible())
        return;
    // Runs before the selection is tested, so that the totals are also cleared when nothing is
    // selected.
    updateLinearTotals();
    const QList<QGraphicsItem *> items = m_scene->selectionCache();
    if (items.isEmpty())
        return;
    const QRectF bounds = m_scene->selectionBounds();
    if (bounds.width() == 0 && bounds.height() == 0)
        return;
    // Over the limit the preview is left out silently; the warning appears on apply.
    const LinearPatternValues values = popup->linearValues();
    if (patternObjectCount(items, qint64(values.columns) * values.rows) > maxPatternObjects)
        return;
    showPreviews(buildLinearCopies(items, groupsWithHiddenMembers(items), bounds, values));
}

void PatternToolController::rebuildCircularPreview()
{
    discardPreviews();
    PatternPopup *popup = dialog();
    if (!m_scene || !popup || !popup->isVisible())
        return;
    const CircularPatternValues values = popup->circularValues();
    // The centre is resolved before the hub is removed and before the empty test, so the centre
    // fields follow the selection even if no preview results.
    const QPointF centre = resolveCircularCentre(values);
    QList<QGraphicsItem *> items = m_scene->selectionCache();
    // A null hub matches nothing in the list, so the items then stay complete.
    items.removeOne(circularCentreItem(items, values));
    if (items.isEmpty() || values.copies <= 0)
        return;
    if (patternObjectCount(items, values.copies) > maxPatternObjects)
        return;
    showPreviews(buildCircularCopies(items, centre, values));
}

// Removes each preview from the scene before deleting it. With no previews it merely asks for a
// redraw, so callers need not check first.
void PatternToolController::discardPreviews()
{
    if (m_scene) {
        for (QGraphicsItem *preview : qAsConst(m_previews)) {
            if (preview->scene() == m_scene)
                m_scene->removePlotItem(preview);
            delete preview;
        }
    }
    // Without the scene its items, the previews among them, went with it.
    m_previews.clear();
    if (m_scene)
        m_scene->update();
}

void PatternToolController::applyPattern()
{
    PatternPopup *popup = dialog();
    if (!popup)
        return;
    if (popup->currentPage() == PatternPopup::Linear)
        applyLinearPattern();
    else
        applyCircularPattern();
}

void PatternToolController::warnTooMany(const QString &title, qint64 objects) const
{
    MessageBoxes::warning(dialog(), title,
                          tr("This pattern would make %1 objects. At most %2 can be made at once.")
                              .arg(objects)
                              .arg(maxPatternObjects));
}

void PatternToolController::applyLinearPattern()
{
    PatternPopup *popup = dialog();
    if (!m_scene || !popup || m_scene->selectionCache().isEmpty())
        return;
    const QList<QGraphicsItem *> items = m_scene->selectionCache();
    const QRectF bounds = m_scene->selectionBounds();
    const LinearPatternValues values = popup->linearValues();
    const qint64 objects = patternObjectCount(items, qint64(values.columns) * values.rows);
    if (objects > maxPatternObjects) {
        warnTooMany(tr("Linear Pattern"), objects);
        return;
    }
    const QSet<QGraphicsItem *> keep = groupsWithHiddenMembers(items);
    const QList<QGraphicsItem *> copies = buildLinearCopies(items, keep, bounds, values);
    if (copies.isEmpty()) {
        // A single cell made up of groups that stay in place needs no change, so the dialog closes
        // as if applied. Other empty results leave it open.
        if (!keep.isEmpty() && values.columns == 1 && values.rows == 1)
            popup->accept();
        return;
    }
    // Sources are replaced by their copies in cell (0, 0), except the groups in keep, for which
    // that cell was not built.
    QList<QGraphicsItem *> removed;
    QList<QGraphicsItem *> kept;
    for (QGraphicsItem *item : items)
        (keep.contains(item) ? kept : removed).append(item);
    commitCopies(copies, removed, kept, values.groupResults, values.selectResults, tr("Linear Pattern"));
}

void PatternToolController::applyCircularPattern()
{
    PatternPopup *popup = dialog();
    if (!m_scene || !popup)
        return;
    const CircularPatternValues values = popup->circularValues();
    // Resolved again from the current values and selection, by the same rules as the preview.
    const QPointF centre = resolveCircularCentre(values);
    QList<QGraphicsItem *> items = m_scene->selectionCache();
    // Taking the hub out of the list keeps it from being copied and also from being deleted with
    // the sources below.
    items.removeOne(circularCentreItem(items, values));
    if (items.isEmpty() || values.copies <= 0)
        return;
    const qint64 objects = patternObjectCount(items, values.copies);
    if (objects > maxPatternObjects) {
        warnTooMany(tr("Circular Pattern"), objects);
        return;
    }
    const QList<QGraphicsItem *> copies = buildCircularCopies(items, centre, values);
    if (copies.isEmpty())
        return;
    commitCopies(copies, items, {}, values.groupResults, values.selectResults, tr("Circular Pattern"));
}

// Adding, deleting and grouping run inside one macro, so a single undo reverts the whole pattern.
// The previews go first, so that they are not in the scene while the selection and grouping work
// on it.
void PatternToolController::commitCopies(const QList<QGraphicsItem *> &copies, const QList<QGraphicsItem *> &removed,
                                         const QList<QGraphicsItem *> &kept, bool groupResults, bool selectResults,
                                         const QString &undoText)
{
    discardPreviews();
    m_applying = true;
    QUndoStack *stack = m_scene->undoStack();
    if (stack)
        stack->beginMacro(undoText);
    for (QGraphicsItem *copy : copies) {
        copy->setFlag(QGraphicsItem::ItemIsSelectable, true);
        copy->setFlag(QGraphicsItem::ItemIsMovable, true);
        m_scene->addItem(copy);
    }
    m_scene->addItemsWithUndo(copies, undoText);
    if (stack && !removed.isEmpty())
        stack->push(new DeleteItemsCommand(m_scene, removed, undoText));

    QList<QGraphicsItem *> results = copies;
    if (groupResults && copies.size() >= 2) {
        {
            // Grouping works on the selection, so the copies are selected first. Signals are
            // blocked to avoid a reaction per item, and refreshSelection then brings the selection
            // up to date before groupSelection uses it.
            const QSignalBlocker blocker(m_scene.data());
            m_scene->clearSelection();
            for (QGraphicsItem *copy : copies)
                copy->setSelected(true);
        }
        m_scene->refreshSelection();
        m_scene->groupSelection();
        results = m_scene->selectionCache();
    } else if (!groupResults) {
        // Kept sources count as results when grouping is off, so they are selected along with the
        // copies. With grouping on they stay outside both the new group and the final selection.
        results += kept;
    }
    if (stack)
        stack->endMacro();

    {
        // The final selection is set after the macro has ended. With selectResults off, nothing
        // stays selected.
        const QSignalBlocker blocker(m_scene.data());
        m_scene->clearSelection();
        if (selectResults) {
            for (QGraphicsItem *result : qAsConst(results))
                result->setSelected(true);
        }
    }
    m_scene->refreshSelection();
    // Cleared only after refreshSelection, so that a selection signal from it still finds the flag
    // set and starts no preview.
    m_applying = false;
    if (PatternPopup *popup = dialog())
        popup->accept();
    m_scene->update();
}
