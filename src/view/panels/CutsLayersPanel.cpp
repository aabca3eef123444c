/*
 * Shows a scene's cut layers as table rows and turns edits, moves and deletions into commands on
 * the scene's undo stack. The handlers do not edit the rows themselves: the scene's change signals
 * lead to refresh(), which rebuilds all rows, or refreshLayer(), which refills one. Row and canvas
 * selection follow each other; m_refreshing and m_syncingSelection mark changes made by the panel,
 * so that these do not alter the canvas selection in turn. A layer is identified by the palette
 * index stored in its row's first item, while row numbers serve as places in the layer order.
 */
#include "view/panels/CutsLayersPanel.h"

#include "app/DialogTheme.h"
#include "app/Glyphs.h"
#include "app/MessageBoxes.h"
#include "document/CutLayer.h"
#include "document/DeleteCutLayerCommand.h"
#include "document/HV_GroupItem.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"
#include "document/LayerPalette.h"
#include "document/ReorderCutLayersCommand.h"
#include "document/ShowHiddenMembersCommand.h"
#include "document/UpdateCutLayerCommand.h"
#include "view/panels/LayerColourDelegate.h"
#include "view/panels/LayerToggleIcon.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QSet>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

namespace {

// The values are the table's column numbers, so the header labels in buildTable() must keep this
// order. They are also passed to layerToggleIcon().
enum Column { LayersColumn, ModeColumn, OutputColumn, ShowColumn, LockColumn, ColumnCount };

const QString panelBackground = QStringLiteral("#F7F8FA");
const QString whiteSurface = QStringLiteral("#FFFFFF");
const QString primaryText = QStringLiteral("#1F2937");
const QString secondaryText = QStringLiteral("#3C4450");
const QString hairline = QStringLiteral("#E4E7EC");
const QString controlBorder = QStringLiteral("#DCE0E6");
const QString accent = QStringLiteral("#1A73E8");
const QString layerFontFamily = QStringLiteral("Inter");

// Shows the hint and the picture only while the empty state is tall enough
// for them; the title always stays.
class EmptyStateFitter : public QObject
{
public:
    // The watched widget becomes the parent, so the filter is destroyed along with it.
    EmptyStateFitter(QWidget *watched, QLabel *picture, QLabel *hint)
        : QObject(watched), watched(watched), picture(picture), hint(hint)
    {
    }

    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (object == watched && event->type() == QEvent::Resize) {
            const int height = static_cast<QResizeEvent *>(event)->size().height();
            // The picture needs 91 px besides its own height: at 108 px tall it shows from a
            // height of 200 on. Between 84 and 199 the title and hint remain, and below that the
            // title alone.
            hint->setVisible(height > 83);
            picture->setVisible(picture->sizeHint().height() + 91 < height);
        }
        // The resize is merely observed; the widget still has to receive it.
        return false;
    }

    QWidget *watched;
    QLabel *picture;
    QLabel *hint;
};

QPixmap emptyStatePicture(qreal devicePixelRatio)
{
    // The pixmap is sized in device pixels but painted in a logical area of 132 by 108. At a ratio
    // of 1.5 it holds 198 by 162 pixels, which keeps the shapes sharp.
    QPixmap pixmap(qRound(132 * devicePixelRatio), qRound(108 * devicePixelRatio));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);

    QPen dashed(QColor(0x7F, 0xA8, 0xE8), 2);
    // Dash lengths count in pen widths, so with a 2 px pen this is 6 px drawn and 4 px left out.
    dashed.setDashPattern({3, 2});
    painter.setPen(dashed);
    painter.setBrush(QColor(214, 228, 250, 180));
    painter.drawRect(QRectF(18, 10, 52, 52));

    painter.setPen(QPen(QColor(0xF1, 0xA3, 0xB4), 2));
    painter.setBrush(QColor(250, 209, 219, 200));
    painter.drawEllipse(QRectF(52, 14, 62, 62));

    painter.setPen(QPen(QColor(0x7F, 0xC7, 0x7A), 2));
    painter.setBrush(QColor(201, 238, 196, 220));
    painter.drawPolygon(QPolygonF({QPointF(52, 46), QPointF(84, 74), QPointF(52, 102), QPointF(20, 74)}));
    return pixmap;
}

// The table stretches a cell widget over its whole cell. The wrapper takes that stretch, and the
// inner widget stays in the middle at its own width. The wrapper has no parent yet, so the caller
// must hand it to an owner.
QWidget *centred(QWidget *widget)
{
    auto *wrapper = new QWidget;
    auto *layout = new QHBoxLayout(wrapper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(widget);
    layout->addStretch();
    return wrapper;
}

} // namespace

CutsLayersPanel::CutsLayersPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cutsLayersPanel"));
    setAttribute(Qt::WA_StyledBackground, true);
    buildTable();
    m_emptyState = buildEmptyState();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_table);
    layout->addWidget(m_emptyState);
    setStyleSheet(styleSheetText());

    connect(m_table, &QTableWidget::itemSelectionChanged, this, &CutsLayersPanel::onRowSelectionChanged);
    // Mouse events over the rows go to the table's viewport, not to the table, so the filter for
    // dragging rows has to sit there.
    m_table->viewport()->installEventFilter(this);
    // There is no scene yet, so the empty state is what shows first.
    m_table->hide();
}

CutsLayersPanel::~CutsLayersPanel() = default;

HV_QGraphicsScene *CutsLayersPanel::scene() const
{
    return m_scene.data();
}

void CutsLayersPanel::buildTable()
{
    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setHorizontalHeaderLabels({tr("Layers"), tr("Mode"), tr("Output"), tr("Show"), tr("Lock")});
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // The menu is built on demand by onLayerContextMenu(), since it depends on the row under the
    // mouse.
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this, &CutsLayersPanel::onLayerContextMenu);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);

    QHeaderView *header = m_table->horizontalHeader();
    // The style's own minimum could otherwise make the narrow toggle columns wider than the sizes
    // set below.
    header->setMinimumSectionSize(0);
    header->setSectionResizeMode(LayersColumn, QHeaderView::Fixed);
    // The mode column takes up whatever width the four fixed columns leave.
    header->setSectionResizeMode(ModeColumn, QHeaderView::Stretch);
    for (int column : {OutputColumn, ShowColumn, LockColumn})
        header->setSectionResizeMode(column, QHeaderView::Fixed);
    header->resizeSection(LayersColumn, 94);
    header->resizeSection(OutputColumn, 56);
    header->resizeSection(ShowColumn, 44);
    header->resizeSection(LockColumn, 42);
    m_table->verticalHeader()->setDefaultSectionSize(40);
    m_table->horizontalHeaderItem(LayersColumn)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The table does not take ownership of a delegate, so the panel is its parent.
    m_table->setItemDelegateForColumn(LayersColumn, new LayerColourDelegate(this));
}

QWidget *CutsLayersPanel::buildEmptyState()
{
    auto *state = new QWidget(this);
    state->setObjectName(QStringLiteral("layersEmptyState"));
    state->setAttribute(Qt::WA_StyledBackground, true);

    auto *picture = new QLabel(state);
    picture->setPixmap(emptyStatePicture(devicePixelRatioF()));
    picture->setAlignment(Qt::AlignCenter);
    auto *title = new QLabel(tr("No layers yet"), state);
    title->setObjectName(QStringLiteral("emptyStateTitle"));
    title->setAlignment(Qt::AlignCenter);
    auto *hint = new QLabel(tr("Create or import a design\nto get started."), state);
    hint->setObjectName(QStringLiteral("emptyStateHint"));
    hint->setAlignment(Qt::AlignCenter);

    auto *layout = new QVBoxLayout(state);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(6);
    layout->addStretch();
    layout->addWidget(picture);
    layout->addSpacing(8);
    layout->addWidget(title);
    layout->addWidget(hint);
    layout->addStretch();

    // The table's area may be shorter than the empty state would like.
    state->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    state->setMinimumHeight(0);
    // The filter shows and hides the labels by height. The ignored vertical size policy above
    // keeps the labels' own wishes from dictating that height.
    state->installEventFilter(new EmptyStateFitter(state, picture, hint));
    return state;
}

QString CutsLayersPanel::styleSheetText() const
{
    // Taken from the delegate that paints the first column, so that a selected row has one colour
    // across all its cells.
    const QString selection = LayerColourDelegate::selectionColour().name().toUpper();
    QString sheet = QStringLiteral("QWidget#cutsLayersPanel{background:%1;border:0px;}").arg(panelBackground);
    sheet += QStringLiteral("QWidget#layersEmptyState{background:%1;border:0px;}").arg(whiteSurface);
    sheet += QStringLiteral("QLabel#emptyStateTitle{color:%1;background:transparent;font:normal bold %2px '%3';}")
                 .arg(primaryText)
                 .arg(15)
                 .arg(layerFontFamily);
    sheet += QStringLiteral("QLabel#emptyStateHint{color:%1;background:transparent;font:normal normal %2px '%3';}")
                 .arg(secondaryText)
                 .arg(12)
                 .arg(layerFontFamily);
    // The call with two strings fills %1 and %2 together; the number then goes to the lowest
    // marker left, %3.
    sheet += QStringLiteral("QTableWidget{background:%1;border:0px;color:%2;font:normal %3px 'Inter';}")
                 .arg(whiteSurface, primaryText)
                 .arg(12);
    sheet += QStringLiteral("QTableWidget::item{padding:4px 6px;border-bottom:1px solid %1;}").arg(hairline);
    sheet += QStringLiteral("QTableWidget::item:selected{background:%1;color:%2;}").arg(selection, primaryText);
    sheet += QStringLiteral("QComboBox{background:%1;border:1px solid %2;border-radius:7px;padding:4px 4px 4px 7px;"
                            "color:%3;min-height:20px;}QComboBox:hover{border:1px solid %4;}"
                            "QComboBox::drop-down{border:0px;width:16px;}QComboBox QAbstractItemView{"
                            "background:%1;border:1px solid %2;selection-background-color:%5;"
                            "selection-color:%3;}")
                 .arg(whiteSurface, controlBorder, primaryText, accent, selection);
    // The glyph file lies in the user's cache folder, whose path may hold blanks.
    sheet += QStringLiteral("QComboBox::down-arrow{image:url(\"%1\");width:11px;height:11px;}")
                 .arg(Glyphs::glyphFile(62, QColor(0x3C, 0x44, 0x50), 11));
    sheet += QStringLiteral("QHeaderView::section{background:%1;color:%2;border:0px;border-bottom:1px solid %3;"
                            "padding:6px;font:normal bold %4px 'Inter';}")
                 .arg(QStringLiteral("#EDEFF3"), primaryText, hairline)
                 .arg(12);
    sheet += QStringLiteral("QToolButton#layerToggleBtn{background:transparent;border:0px;border-radius:4px;"
                            "padding:2px;}QToolButton#layerToggleBtn:hover{background:#EDF1F6;}");
    return sheet;
}

void CutsLayersPanel::setScene(HV_QGraphicsScene *scene)
{
    // Setting the same scene again keeps the connections and the rows as they are.
    if (scene == m_scene)
        return;
    // Just the connections made here are cut, so others between the same two objects survive. A
    // queued call that is already on its way may still arrive, and then works on the new m_scene.
    for (const QMetaObject::Connection &connection : qAsConst(m_sceneConnections))
        disconnect(connection);
    m_sceneConnections.clear();
    m_scene = scene;
    if (scene) {
        // The queued connections run after the code that emitted the signal has returned, so a
        // rebuild does not delete a row's combo box or button while its own signal is being
        // handled. A change to one layer's settings is shown at once by refreshLayer().
        m_sceneConnections
            << connect(scene, &HV_QGraphicsScene::cutLayersChanged, this, &CutsLayersPanel::refresh,
                       Qt::QueuedConnection)
            << connect(scene, &HV_QGraphicsScene::cutLayerSettingsChanged, this, &CutsLayersPanel::refreshLayer)
            << connect(scene, &HV_QGraphicsScene::selectionSummaryChanged, this,
                       &CutsLayersPanel::syncToSceneSelection, Qt::QueuedConnection);
    }
    // With a null scene this empties the table and brings up the empty state.
    refresh();
}

// ---- Rows ----------------------------------------------------------------------------

void CutsLayersPanel::refresh()
{
    // Emptying and filling the table can change its selection. While this flag is set,
    // onRowSelectionChanged() leaves the canvas selection alone and editableLayer() returns null.
    m_refreshing = true;
    // Read before the table is cleared, because the palette index is stored in the items about to
    // be destroyed.
    const int previous = selectedPalette();
    m_table->clearContents();
    m_table->setRowCount(0);
    if (m_scene) {
        const QList<CutLayer *> layers = m_scene->cutLayers();
        m_table->setRowCount(layers.size());
        for (int row = 0; row < layers.size(); ++row)
            fillRow(row, *layers.at(row));
    }
    m_refreshing = false;

    const int rows = m_table->rowCount();
    m_table->setVisible(rows > 0);
    m_emptyState->setVisible(rows == 0);

    // The earlier pick is found again by palette index, since its row may have moved. If its layer
    // is gone after a delete, the row that took its place is picked: deleting row 2 of rows 0 to 2
    // leaves two rows, and min(2, 1) picks row 1.
    const int previousRow = previous >= 0 ? rowForPalette(previous) : -1;
    if (previousRow >= 0)
        selectRowQuietly(previousRow);
    else if (m_rowAfterDelete >= 0 && rows > 0)
        selectRowQuietly(std::min(m_rowAfterDelete, rows - 1));
    // Valid for one rebuild; a later one must not pick a row because of an old delete.
    m_rowAfterDelete = -1;

    // Something is announced to the settings page even without a picked row.
    if (rows > 0 && m_scene && (m_lastSelectedPalette == -1 || rowForPalette(m_lastSelectedPalette) < 0)) {
        // The scene's active layer is preferred if it has a row; otherwise the first row stands
        // in. This runs when nothing was announced yet or the layer announced last no longer has a
        // row.
        const int active = m_scene->activePalette();
        const int announced = rowForPalette(active) >= 0 ? active : paletteAtRow(0);
        if (announced >= 0) {
            // Stored before the signal goes out, so that a refresh caused by a listener does not
            // announce again.
            m_lastSelectedPalette = announced;
            emit layerSelected(announced);
        }
    }
    // Left to the event loop, so that the canvas selection is read after the current change has
    // finished.
    QTimer::singleShot(0, this, &CutsLayersPanel::syncToSceneSelection);
    updateDeletable();
}

void CutsLayersPanel::refreshLayer(int paletteIndex)
{
    if (!m_scene)
        return;
    const int row = rowForPalette(paletteIndex);
    const CutLayer *layer = m_scene->cutLayer(paletteIndex);
    // A layer without a row, or one that the scene no longer has, is left to refresh().
    if (row < 0 || !layer)
        return;
    // The earlier value is put back rather than false, so a call made during refresh() does not
    // end that method's protection too early.
    const bool wasRefreshing = m_refreshing;
    m_refreshing = true;
    fillRow(row, *layer);
    m_refreshing = wasRefreshing;
}

// Fills a new row or refills an existing one, so each cell must also drop what an earlier state of
// the layer left there. The widgets' handlers keep the palette index rather than the row, because
// rows can be reordered while the widgets live on.
void CutsLayersPanel::fillRow(int row, const CutLayer &layer)
{
    const int palette = layer.paletteIndex;

    auto *item = new QTableWidgetItem(layerName(palette));
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    // This index is the row's identity: paletteAtRow(), rowForPalette() and selectedPalette() all
    // read it back.
    item->setData(Qt::UserRole, palette);
    item->setData(LayerColourDelegate::colourRole, layerColor(palette));
    item->setData(LayerColourDelegate::chipTextRole, QStringLiteral("C%1").arg(layerName(palette)));
    // Counts objects hidden one by one, which is separate from the layer's own show flag. With 2
    // of 5 hidden the row gets a count and a tooltip; with 5 of 5 allHidden also turns the eye
    // icon off below.
    const int hidden = int(m_scene->hiddenMembersOnLayer(palette).size());
    item->setData(LayerColourDelegate::hiddenCountRole, hidden);
    bool allHidden = false;
    if (hidden > 0) {
        item->setToolTip(tr("%n object(s) on this layer are hidden individually. Right-click to show them.",
                            nullptr, hidden));
        allHidden = m_scene->topLevelCountOnLayer(palette) == hidden;
    }
    m_table->setItem(row, LayersColumn, item);

    const bool onlyImages = m_scene->layerHoldsOnlyImages(palette);
    // Such a layer offers no choice of mode, so a fixed word takes the place of the combo box.
    // Images are tested first and win if both tests hold.
    if (onlyImages || m_scene->layerHoldsOnlyText(palette)) {
        auto *modeItem = new QTableWidgetItem(onlyImages ? tr("Image") : tr("Text"));
        modeItem->setFlags(modeItem->flags() & ~Qt::ItemIsEditable);
        modeItem->setTextAlignment(Qt::AlignCenter);
        modeItem->setForeground(QColor(0x3C, 0x44, 0x50));
        modeItem->setToolTip(onlyImages
                                 ? tr("This layer holds only images, which always engrave. Add vector geometry "
                                      "to choose a mode.")
                                 : tr("This layer holds only text. Use To Vector or To Image to convert it before "
                                      "cutting."));
        // The layer may have had a combo box until now, which would cover the text item.
        m_table->removeCellWidget(row, ModeColumn);
        m_table->setItem(row, ModeColumn, modeItem);
    } else {
        // The reverse case: takeItem() hands the old text item over to the caller, which must
        // delete it. For a new row it returns null, and deleting null does nothing.
        delete m_table->takeItem(row, ModeColumn);
        auto *combo = new QComboBox(m_table);
        combo->addItem(tr("Outline"), int(CutLayerOutline));
        combo->addItem(tr("Fill"), int(CutLayerFill));
        combo->addItem(tr("Fill+Outline"), int(CutLayerFillOutline));
        // A mode that is none of the three gives index -1, which leaves the combo box blank.
        combo->setCurrentIndex(combo->findData(layer.mode));
        // Connected after the index is set, so building the row edits nothing.
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this, palette, combo] { onModeChanged(palette, combo->currentData().toInt()); });
        m_table->setCellWidget(row, ModeColumn, combo);
    }

    for (int column : {OutputColumn, ShowColumn, LockColumn}) {
        auto *button = new QToolButton(m_table);
        button->setObjectName(QStringLiteral("layerToggleBtn"));
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoRaise(true);
        button->setIconSize(column == OutputColumn ? QSize(30, 21) : QSize(18, 18));
        if (column == OutputColumn) {
            button->setIcon(layerToggleIcon(column, layer.output));
            button->setToolTip(tr("Send this layer to the machine. Off keeps it on the canvas but out of the job."));
            // For a hidden layer the button looks off and cannot be pressed, whatever layer.output
            // holds. The stored value is not touched, so it shows again once the layer does.
            if (!layer.show) {
                button->setIcon(layerToggleIcon(column, false));
                button->setEnabled(false);
                button->setToolTip(tr("This layer is hidden, so it is not part of the job. Show it to change its "
                                      "output."));
            }
        } else if (column == ShowColumn) {
            button->setIcon(layerToggleIcon(column, layer.show));
            button->setToolTip(tr("Draw this layer on the canvas. A hidden layer is never cut."));
            // The layer itself is shown, yet nothing on it can be seen. The icon follows what the
            // user sees, and onToggleClicked() treats a click in this state as a wish to show the
            // objects.
            if (layer.show && allHidden) {
                button->setIcon(layerToggleIcon(column, false));
                button->setToolTip(tr("Everything on this layer is hidden individually. Click to show it."));
            }
        } else {
            button->setIcon(layerToggleIcon(column, layer.lock));
            button->setToolTip(tr("Lock this layer's geometry against selection and editing."));
        }
        connect(button, &QToolButton::clicked, this, [this, palette, column] { onToggleClicked(palette, column); });
        // The replaced wrapper may still be delivering its button's click:
        // the table deletes it later, never at once.
        m_table->setCellWidget(row, column, centred(button));
    }
}

// Returns -1 for a row that does not exist, because item() is null there.
int CutsLayersPanel::paletteAtRow(int row) const
{
    const QTableWidgetItem *item = m_table->item(row, LayersColumn);
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

int CutsLayersPanel::rowForPalette(int paletteIndex) const
{
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QTableWidgetItem *item = m_table->item(row, LayersColumn);
        if (item && item->data(Qt::UserRole).toInt() == paletteIndex)
            return row;
    }
    return -1;
}

int CutsLayersPanel::selectedPalette() const
{
    // The current row alone is not enough: clearing the selection can leave a current cell behind.
    // A layer counts as picked just when its row is both current and selected.
    const int row = m_table->currentRow();
    if (row < 0)
        return -1;
    const QTableWidgetItem *item = m_table->item(row, LayersColumn);
    if (!item || !item->isSelected())
        return -1;
    return item->data(Qt::UserRole).toInt();
}

// Selects a row without selecting its objects on the canvas. layerSelected() and
// deletableChanged() still go out, because onRowSelectionChanged() runs as usual. The earlier flag
// value is restored, so the call can be nested.
void CutsLayersPanel::selectRowQuietly(int row)
{
    const bool wasSyncing = m_syncingSelection;
    m_syncingSelection = true;
    m_table->selectRow(row);
    m_syncingSelection = wasSyncing;
}

void CutsLayersPanel::updateDeletable()
{
    emit deletableChanged(selectedPalette() >= 0 && m_scene);
}

void CutsLayersPanel::pushLayerUpdate(int paletteIndex, const CutLayer &layer, const QString &text)
{
    // push() takes ownership of the command and runs its redo() at once, so the edit takes effect
    // through the command and not here.
    if (m_scene)
        m_scene->undoStack()->push(new UpdateCutLayerCommand(m_scene, paletteIndex, layer, text, false));
}

// ---- Selection -------------------------------------------------------------------------

void CutsLayersPanel::onRowSelectionChanged()
{
    // A picked row is announced in every case, but its objects are selected just when the change
    // came from the user. Likewise an emptied selection clears the canvas only if the panel did
    // not cause it.
    const int palette = selectedPalette();
    if (palette >= 0) {
        m_lastSelectedPalette = palette;
        emit layerSelected(palette);
        if (!m_refreshing && !m_syncingSelection)
            selectLayerItems(palette);
    } else if (!m_refreshing && !m_syncingSelection && m_scene) {
        m_scene->clearSelection();
    }
    updateDeletable();
}

void CutsLayersPanel::selectLayerItems(int paletteIndex)
{
    if (m_refreshing || m_syncingSelection || !m_scene)
        return;
    const CutLayer *layer = m_scene->cutLayer(paletteIndex);
    // Picking the row of a locked or hidden layer leaves the canvas selection as it was.
    if (!layer || layer->lock || !layer->show)
        return;
    QList<QGraphicsItem *> items;
    for (HV_PlotObject *object : m_scene->itemsOnLayer(paletteIndex)) {
        QGraphicsItem *item = graphicsItemOf(object);
        // Groups are left out of the list, so a layer's objects are selected themselves and not
        // through a group item.
        if (item && item->type() != HV_GroupItem::Type)
            items.append(item);
    }
    m_scene->selectItems(items);
}

namespace {

// Collects the layers found in a selection over any number of walk() calls. For a group on layer 2
// with two members on layer 3, used holds 2 and 3, firstLeaf is 3 and mixed stays false, since the
// group is no leaf. A member on layer 4 would make it mixed.
struct SelectionLayers
{
    QSet<int> used;
    int firstLeaf = -1;
    bool mixed = false;

    // Members first, then the item itself. A leaf is an object without plot
    // objects below it: a text object's editor child does not count.
    bool walk(QGraphicsItem *item)
    {
        bool holdsObjects = false;
        // walk() stands before the || on purpose: the other way round, the first child that holds
        // an object would keep the remaining ones from being visited.
        for (QGraphicsItem *child : item->childItems())
            holdsObjects = walk(child) || holdsObjects;
        const HV_PlotObject *object = plotObjectOf(item);
        // An object without a layer adds nothing here, but it still counts in the return value, so
        // its parent is not taken for a leaf.
        if (object && object->paletteIndex >= 0) {
            used.insert(object->paletteIndex);
            if (!holdsObjects) {
                if (firstLeaf < 0)
                    firstLeaf = object->paletteIndex;
                else if (object->paletteIndex != firstLeaf)
                    mixed = true;
            }
        }
        return object || holdsObjects;
    }
};

} // namespace

// Makes the picked row follow the canvas. The table is changed under m_syncingSelection, so the
// canvas selection is not rewritten by its own echo.
void CutsLayersPanel::syncToSceneSelection()
{
    if (!m_scene)
        return;
    SelectionLayers layers;
    for (QGraphicsItem *item : m_scene->selectionCache())
        layers.walk(item);

    // Nothing on a layer is selected: the picked row stays. Otherwise an
    // empty layer's row, or the row picked after a delete, would lose its
    // selection as soon as the canvas reports its empty selection.
    if (layers.firstLeaf < 0)
        return;
    // Leaves on several layers match no single row, so the pick is dropped.
    if (layers.mixed) {
        if (m_table->currentRow() >= 0 || !m_table->selectedItems().isEmpty()) {
            const bool wasSyncing = m_syncingSelection;
            m_syncingSelection = true;
            m_table->clearSelection();
            // Clearing the selection alone would leave a current row, and moveCurrentRow() goes by
            // that.
            m_table->setCurrentCell(-1, -1);
            m_syncingSelection = wasSyncing;
            updateDeletable();
        }
        return;
    }
    const int selected = selectedPalette();
    // A picked row stays as long as the selection touches its layer, even if that is a group's
    // layer and not the one of its members.
    if (selected >= 0 && layers.used.contains(selected))
        return;
    const int row = rowForPalette(layers.firstLeaf);
    if (row >= 0 && row != m_table->currentRow())
        selectRowQuietly(row);
}

// ---- Edits -----------------------------------------------------------------------------

const CutLayer *CutsLayersPanel::editableLayer(int paletteIndex) const
{
    // Rebuilding rows sets up their widgets, which edits nothing.
    if (m_refreshing || !m_scene)
        return nullptr;
    // Null if the scene has no such layer, so callers need a single check for all the reasons not
    // to edit.
    return m_scene->cutLayer(paletteIndex);
}

void CutsLayersPanel::onModeChanged(int paletteIndex, int modeValue)
{
    const CutLayer *layer = editableLayer(paletteIndex);
    if (!layer)
        return;
    // Edited as a copy: the scene's own layer stays as it is until the command runs.
    CutLayer edited = *layer;
    edited.mode = modeValue;
    pushLayerUpdate(paletteIndex, edited, tr("Change Layer Mode"));
}

// Handles the three toggle columns, where anything other than output and show counts as lock. Each
// click ends in one undo step named after the new state.
void CutsLayersPanel::onToggleClicked(int paletteIndex, int column)
{
    const CutLayer *layer = editableLayer(paletteIndex);
    if (!layer)
        return;
    CutLayer edited = *layer;
    if (column == OutputColumn) {
        edited.output = !edited.output;
        pushLayerUpdate(paletteIndex, edited, edited.output ? tr("Enable Layer Output") : tr("Disable Layer Output"));
        return;
    }
    if (column != ShowColumn) {
        edited.lock = !edited.lock;
        pushLayerUpdate(paletteIndex, edited, edited.lock ? tr("Lock Layer") : tr("Unlock Layer"));
        return;
    }

    // The eye always ends with everything on the layer visible when every
    // object was hidden one by one.
    const QList<HV_PlotObject *> members = m_scene->hiddenMembersOnLayer(paletteIndex);
    bool showMembers = false;
    // Hidden objects matter here just when they are all there is on the layer. With 4 of 4 hidden
    // the click shows them; with 2 of 4 it simply flips the layer's show flag and they stay
    // hidden.
    if (!members.isEmpty() && members.size() == m_scene->topLevelCountOnLayer(paletteIndex)) {
        // The layer's flag is already on, so flipping it would hide the layer. Showing the objects
        // is enough.
        if (layer->show) {
            m_scene->undoStack()->push(new ShowHiddenMembersCommand(m_scene, members, false, tr("Show Layer")));
            return;
        }
        showMembers = true;
    }
    edited.show = !edited.show;
    const QString text = edited.show ? tr("Show Layer") : tr("Hide Layer");
    if (edited.show && showMembers) {
        // The layer is hidden as well, so both changes are needed. As children of one command they
        // are owned by it, run in this order and are undone together in a single step.
        auto *both = new QUndoCommand(text);
        new UpdateCutLayerCommand(m_scene, paletteIndex, edited, text, false, both);
        new ShowHiddenMembersCommand(m_scene, members, false, text, both);
        m_scene->undoStack()->push(both);
    } else {
        pushLayerUpdate(paletteIndex, edited, text);
    }
}

void CutsLayersPanel::moveSelectedLayerUp()
{
    moveCurrentRow(-1, tr("Move Layer Up"));
}

void CutsLayersPanel::moveSelectedLayerDown()
{
    moveCurrentRow(1, tr("Move Layer Down"));
}

void CutsLayersPanel::moveCurrentRow(int step, const QString &text)
{
    // Rows are the places in the document's layer list.
    const int row = m_table->currentRow();
    // Goes by the current row and does nothing without one, or when the step would leave the
    // table, such as moving row 0 up.
    if (m_scene && row >= 0 && row + step >= 0 && row + step < m_table->rowCount())
        m_scene->undoStack()->push(new ReorderCutLayersCommand(m_scene, row, row + step, text));
}

void CutsLayersPanel::deleteSelectedLayer()
{
    if (!m_scene)
        return;
    // Fixed before the message box opens, so the layer that is deleted is the one named in the
    // question.
    const int palette = selectedPalette();
    if (palette < 0)
        return;
    // Holding Shift deletes without asking.
    if (!(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier)) {
        MessageBoxes::Request request;
        request.icon = QMessageBox::Warning;
        request.parent = this;
        request.title = tr("Delete Layer");
        request.text = tr("Delete layer %1 and all artwork on it?").arg(layerName(palette));
        request.informativeText = tr("You can undo this action.");
        request.buttons = QMessageBox::NoButton;
        request.styleSheet = DialogTheme::dialogStyleSheet();
        request.namedButtons = {{tr("Delete Layer"), QMessageBox::DestructiveRole,
                                 QStringLiteral("background:#D93025;color:white;")},
                                {tr("Cancel"), QMessageBox::RejectRole, QString()}};
        // Index 1 is Cancel, so both Enter and Escape keep the layer.
        request.defaultNamedButton = 1;
        request.escapeNamedButton = 1;
        // The box runs its own event loop: the document may be gone after it.
        if (MessageBoxes::choose(request).namedButton != 0 || !m_scene)
            return;
    }
    // Noted before the push, whose effects lead to refresh(), where this row decides what is
    // picked next.
    m_rowAfterDelete = m_table->currentRow();
    m_scene->undoStack()->push(new DeleteCutLayerCommand(m_scene, palette, tr("Delete Layer")));
}

void CutsLayersPanel::onLayerContextMenu(const QPoint &position)
{
    if (!m_scene)
        return;
    // The table reports the menu position in viewport coordinates, which is what indexAt() expects
    // and what the mapping to the screen below starts from.
    const QModelIndex index = m_table->indexAt(position);
    if (!index.isValid())
        return;
    const int palette = paletteAtRow(index.row());
    const int count = int(m_scene->hiddenMembersOnLayer(palette).size());
    // Showing hidden objects is the menu's one entry, so without any no menu opens.
    if (count == 0)
        return;
    auto *menu = new QMenu(this);
    // popup() returns at once, so the menu has to outlive this method and deletes itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(DialogTheme::menuStyleSheet());
    QAction *show = menu->addAction(tr("Show %n hidden object(s)", nullptr, count));
    connect(show, &QAction::triggered, this, [this, palette] {
        if (!m_scene)
            return;
        // Taken again: the objects may have changed while the menu was open.
        const QList<HV_PlotObject *> members = m_scene->hiddenMembersOnLayer(palette);
        if (members.isEmpty())
            return;
        m_scene->undoStack()->push(new ShowHiddenMembersCommand(
            m_scene, members, false, tr("Show %n hidden object(s)", nullptr, int(members.size()))));
    });
    menu->popup(m_table->viewport()->mapToGlobal(position));
}

// ---- Dragging rows ------------------------------------------------------------------------

bool CutsLayersPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Without a scene there is nothing to reorder, and the mouse events go through to the table
    // untouched.
    if (watched == m_table->viewport() && m_scene && handleViewportMouse(event))
        return true;
    return QWidget::eventFilter(watched, event);
}

// Turns press, move and release into dragging a row. Returning true keeps an event from the table,
// false lets the table handle it too. A press is usually passed on so that the table picks the
// row; once a drag has begun, moves and the release are kept back, so they do not change the pick.
bool CutsLayersPanel::handleViewportMouse(QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint position = mouse->pos();

    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_pressPos = position;
        m_dragging = false;
        const QModelIndex index = m_table->indexAt(position);
        if (!index.isValid()) {
            m_pressRow = -1;
            // A press on the empty area below the rows drops the pick, which in turn clears the
            // canvas selection.
            m_table->clearSelection();
            return true;
        }
        m_pressRow = index.row();
        const QTableWidgetItem *item = m_table->item(m_pressRow, LayersColumn);
        // Read now, because the table sees the press after this filter and will then select the
        // row itself.
        m_pressWasSelected = item && item->isSelected();
        return false;
    }

    if (type == QEvent::MouseMove) {
        if (!(mouse->buttons() & Qt::LeftButton) || m_pressRow < 0)
            return false;
        if (!m_dragging) {
            // Small movements still count as a click, and a single row has nowhere to go.
            if ((position - m_pressPos).manhattanLength() < QApplication::startDragDistance()
                || m_table->rowCount() < 2)
                return false;
            m_dragging = true;
            m_table->viewport()->setCursor(Qt::ClosedHandCursor);
        }
        showDropIndicator(dropIndexAt(position));
        return true;
    }

    if (mouse->button() != Qt::LeftButton || m_pressRow < 0)
        return false;
    const int dragged = m_pressRow;
    if (m_dragging) {
        // Copied first, since endRowDrag() resets m_dropIndex.
        const int drop = m_dropIndex;
        endRowDrag();
        if (drop >= 0) {
            // The drop index names a gap between rows, counted with the dragged row still in
            // place. Taking row 1 out moves everything below it up, so gap 4 becomes row 3. Gaps 1
            // and 2 both give row 1, which is no move and pushes nothing.
            const int target = dragged < drop ? drop - 1 : drop;
            // The row count is checked again because the table may have been rebuilt with fewer
            // rows during the drag.
            if (target != dragged && dragged < m_table->rowCount())
                m_scene->undoStack()->push(new ReorderCutLayersCommand(m_scene, dragged, target, tr("Move Layer")));
        }
        return true;
    }
    m_pressRow = -1;
    // A second click on the picked row selects its objects again.
    if (!(mouse->modifiers() & Qt::ControlModifier) && m_pressWasSelected
        && m_table->indexAt(position).row() == dragged) {
        // Clicking a row that is already selected changes no selection in the table, so
        // onRowSelectionChanged() does not run and the objects must be selected from here.
        const int palette = selectedPalette();
        if (palette >= 0)
            selectLayerItems(palette);
    }
    return false;
}

// Returns the gap nearest to the position: 0 is above the first row and the row count is below the
// last one.
int CutsLayersPanel::dropIndexAt(const QPoint &position) const
{
    const int rows = m_table->rowCount();
    if (rows == 0)
        return 0;
    const int row = m_table->rowAt(position.y());
    // rowAt() finds no row either above or below the rows; the sign of y tells which.
    if (row < 0)
        return position.y() >= 0 ? rows : 0;
    const int top = m_table->rowViewportPosition(row);
    const int bottom = top + m_table->rowHeight(row) - 1;
    // For a row from 40 to 79 the middle is 59, so y = 59 means the gap before it and y = 60 the
    // one after.
    return position.y() > (top + bottom) / 2 ? row + 1 : row;
}

void CutsLayersPanel::showDropIndicator(int index)
{
    QWidget *viewport = m_table->viewport();
    // Created on the first drag and then reused. It is a child of the viewport, so it shares the
    // coordinates of the rows.
    if (!m_dropIndicator) {
        m_dropIndicator = new QWidget(viewport);
        m_dropIndicator->setStyleSheet(QStringLiteral("background:#2B6BE6;border-radius:1px;"));
        // The line lies under the mouse and must not catch events meant for the viewport.
        m_dropIndicator->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }
    const int rows = m_table->rowCount();
    // The gap after the last row has no row of its own, so that row's lower edge is used. This
    // needs at least one row.
    const int y = index < rows ? m_table->rowViewportPosition(index)
                               : m_table->rowViewportPosition(rows - 1) + m_table->rowHeight(rows - 1);
    m_dropIndicator->setGeometry(0, y - 1, viewport->width(), 3);
    m_dropIndicator->show();
    m_dropIndicator->raise();
    // The release handler reads the target from here and does not work it out again from the mouse
    // position.
    m_dropIndex = index;
}

void CutsLayersPanel::endRowDrag()
{
    m_dragging = false;
    m_dropIndex = -1;
    // Further moves are ignored until the next press sets a row.
    m_pressRow = -1;
    if (m_dropIndicator)
        m_dropIndicator->hide();
    m_table->viewport()->unsetCursor();
}
