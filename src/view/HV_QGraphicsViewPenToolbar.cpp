/*
 * Builds a bar of controls on top of the viewport and links it in both directions with the pen
 * tool of the shown scene. User input goes to the tool at once, after which the canvas gets the
 * keyboard focus back. In the other direction, a sync copies the tool's state into the widgets and
 * shows the bar only while the tool is editing. The last shown coordinates are kept between the
 * two paths, so that a field the user left alone can be told from one that was edited. The bar
 * must be built first; until then syncing and positioning do nothing.
 */
#include "view/HV_QGraphicsView.h"

#include "app/Glyphs.h"
#include "document/DrawingTool.h"
#include "document/HV_QGraphicsScene.h"
#include "tools/PenTool.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>

namespace {

// The first rule matches the bar by its object name, so the name set in buildPenToolbar must stay
// "penToolbar" or the bar loses its white rounded background.
const char penToolbarStyle[] =
    "QWidget#penToolbar{background:#ffffff;border:1px solid #d7dee8;border-radius:10px;}"
    "QToolButton{min-height:30px;padding:2px 9px;color:#334155;border:0;border-radius:6px;}"
    "QToolButton:checked{background:#e8f2ff;color:#126bc5;}"
    "QToolButton:hover{background:#f2f7fd;}"
    "QComboBox{min-height:28px;padding:1px 24px 1px 8px;border:1px solid #d7dee8;border-radius:6px;"
    "background:#ffffff;color:#334155;}"
    "QComboBox:disabled{color:#94a3b8;background:#f8fafc;}"
    "QDoubleSpinBox{min-height:26px;padding:0 4px;border:1px solid #d7dee8;border-radius:6px;"
    "background:#ffffff;color:#334155;}"
    "QDoubleSpinBox:disabled{color:#94a3b8;background:#f8fafc;}"
    "QLabel{color:#64748b;padding-left:4px;}"
    "QLabel:disabled{color:#b6c0cd;}";

const QColor penIconColour(0x33, 0x41, 0x55);

// Two decimals limit the stored value as well as the text: setting 12.3456 makes value() return
// 12.35. Callers that need the exact number must get it from the tool.
QDoubleSpinBox *makeNumberField(const QString &name, double minimum, const QString &toolTip, QWidget *parent)
{
    auto *field = new QDoubleSpinBox(parent);
    field->setObjectName(name);
    field->setButtonSymbols(QAbstractSpinBox::NoButtons);
    field->setKeyboardTracking(false);
    field->setDecimals(2);
    field->setRange(minimum, 100000.0);
    field->setFixedWidth(68);
    field->setToolTip(toolTip);
    return field;
}

// Return in a field of the bar applies the value; without this guard the key
// would go on from the bar to the canvas, which ends the pen editing.
class PenBarReturnGuard : public QObject
{
public:
    using QObject::QObject;

protected:
    // The filter sits on the bar, not on its fields, so a spin box has already handled Return and
    // emitted editingFinished by the time the key travels up to here. Returning true ends the
    // journey; other keys continue as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Derives the label's object name from its field's, so "penPointX" gives "penPointXLabel".
QLabel *makeFieldLabel(const QString &text, const QString &fieldName, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(fieldName + QStringLiteral("Label"));
    return label;
}

} // namespace

void HV_QGraphicsView::buildPenToolbar()
{
    // A second call would otherwise create another bar with its own connections.
    if (m_penToolbar)
        return;
    m_penToolbar = new QWidget(viewport());
    m_penToolbar->setObjectName(QStringLiteral("penToolbar"));
    m_penToolbar->setAttribute(Qt::WA_StyledBackground, true);
    m_penToolbar->setStyleSheet(QLatin1String(penToolbarStyle));
    // The bar is the guard's parent, so both are destroyed together.
    m_penToolbar->installEventFilter(new PenBarReturnGuard(m_penToolbar));
    auto *layout = new QHBoxLayout(m_penToolbar);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);
    m_penModes = new QButtonGroup(m_penToolbar);
    m_penModes->setExclusive(true);

    struct ModeButton
    {
        QString text;
        int glyph;
        QString toolTip;
    };
    const ModeButton modes[] = {
        {tr("Move"), 13,
         tr("Move (V): drag points, lines or handles. Drag on empty canvas to box-select points; Shift adds. "
            "Double-click or Alt-click a point: corner / smooth. Delete heals the path, Shift+Delete breaks it.")},
        {tr("Pen"), 18,
         tr("Pen (P): click for a corner, drag for a curve. Click the first point to close, an end point to join. "
            "Alt-click the last point drops its handle; Space while dragging moves the point; Backspace removes "
            "the last point. Shift: 45 degrees.")},
        {tr("Bend"), 60,
         tr("Bend (hold Ctrl): drag a line to curve it; click a point to switch it between corner and smooth.")},
        {tr("Fill"), 26,
         tr("Fill (B): click an enclosed area to fill or empty it. Engraved when the layer is set to Fill.")},
    };
    // The id doubles as the tool's mode number: it goes to PenTool::setMode on a click and is
    // looked up from PenTool::mode in syncPenToolbar. Reordering the array above therefore changes
    // which mode each button selects.
    for (int id = 0; id < 4; ++id) {
        auto *button = new QToolButton(m_penToolbar);
        button->setObjectName(QStringLiteral("penMode%1").arg(id));
        button->setText(modes[id].text);
        button->setToolTip(modes[id].toolTip);
        button->setIcon(Glyphs::icon(modes[id].glyph, penIconColour, 17));
        button->setIconSize(QSize(17, 17));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        m_penModes->addButton(button, id);
        layout->addWidget(button);
    }

    m_penHandleMirroring = new QComboBox(m_penToolbar);
    m_penHandleMirroring->setObjectName(QStringLiteral("penHandleMirroring"));
    // The item order matters, because the index is exchanged with the tool as the kind of the
    // selected nodes.
    m_penHandleMirroring->addItems({tr("Free handles"), tr("Mirror angle"), tr("Mirror angle + length")});
    m_penHandleMirroring->setToolTip(tr("How the selected node's curve handles move together. Alt-drag frees a handle."));
    layout->addWidget(m_penHandleMirroring);

    const QString xName = QStringLiteral("penPointX");
    const QString yName = QStringLiteral("penPointY");
    const QString radiusName = QStringLiteral("penCornerRadius");
    m_penPointXLabel = makeFieldLabel(tr("X"), xName, m_penToolbar);
    m_penPointX = makeNumberField(xName, -100000.0, tr("X of the selected point (mm). Several: their left edge."),
                                  m_penToolbar);
    m_penPointYLabel = makeFieldLabel(tr("Y"), yName, m_penToolbar);
    m_penPointY = makeNumberField(yName, -100000.0, tr("Y of the selected point (mm). Several: their top edge."),
                                  m_penToolbar);
    m_penCornerRadiusLabel = makeFieldLabel(tr("Radius"), radiusName, m_penToolbar);
    m_penCornerRadius = makeNumberField(
        radiusName, 0.0, tr("Round the selected corners to this radius (mm), then press Enter."), m_penToolbar);
    // Qt shows this text in place of the number at the field's minimum, here 0, so a dash means
    // that no radius is entered.
    m_penCornerRadius->setSpecialValueText(QStringLiteral("\u2013"));
    for (QWidget *widget : {static_cast<QWidget *>(m_penPointXLabel), static_cast<QWidget *>(m_penPointX),
                            static_cast<QWidget *>(m_penPointYLabel), static_cast<QWidget *>(m_penPointY),
                            static_cast<QWidget *>(m_penCornerRadiusLabel), static_cast<QWidget *>(m_penCornerRadius)})
        layout->addWidget(widget);

    m_penDone = new QToolButton(m_penToolbar);
    m_penDone->setObjectName(QStringLiteral("penDone"));
    m_penDone->setText(tr("Done  \u2713"));
    m_penDone->setToolTip(tr("Finish editing and keep the vector. Esc also finishes and deselects it."));
    m_penDone->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_penDone);

    // idClicked fires only for user clicks, so the setChecked call in syncPenToolbar does not come
    // back here as a mode change.
    connect(m_penModes, &QButtonGroup::idClicked, this, [this](int id) {
        if (PenTool *pen = penTool())
            pen->setMode(id);
        focusCanvas();
    });
    // activated reports only a choice made by the user, even when the same entry is picked again.
    connect(m_penHandleMirroring, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        if (PenTool *pen = penTool())
            pen->setSelectedNodesKind(index);
        focusCanvas();
    });
    connect(m_penPointX, &QDoubleSpinBox::editingFinished, this, &HV_QGraphicsView::applyPenPointFields);
    connect(m_penPointY, &QDoubleSpinBox::editingFinished, this, &HV_QGraphicsView::applyPenPointFields);
    connect(m_penCornerRadius, &QDoubleSpinBox::editingFinished, this, [this] {
        const double radius = m_penCornerRadius->value();
        if (PenTool *pen = penTool(); pen && radius > 0.0)
            pen->roundSelectedCorners(radius);
        {
            // The radius is a one-time command, not a shown property, so the field returns to its
            // dash. This has to happen before focusCanvas: losing focus makes the spin box emit
            // editingFinished again, and that second run must find 0 and round nothing.
            const QSignalBlocker blocker(m_penCornerRadius);
            m_penCornerRadius->setValue(0.0);
        }
        focusCanvas();
    });
    connect(m_penDone, &QToolButton::clicked, this, &HV_QGraphicsView::penToolbarDone);

    m_penToolbar->adjustSize();
    positionPenToolbar();
    // Stays hidden until syncPenToolbar finds the pen tool editing.
    m_penToolbar->hide();
}

// The tool is switched to Select before the signal goes out, so directly connected slots already
// see the new mode.
void HV_QGraphicsView::penToolbarDone()
{
    HV_QGraphicsScene *doc = documentScene();
    if (!doc)
        return;
    if (DrawingTool *tool = doc->drawingTool())
        tool->setMode(DrawingTool::Select);
    emit escapePressed();
    focusCanvas();
}

void HV_QGraphicsView::applyPenPointFields()
{
    if (PenTool *pen = penTool()) {
        QPointF target(m_penPointX->value(), m_penPointY->value());
        QPointF current;
        // For example, a node at x 12.3456 is shown as 12.35. If only Y is edited, X still equals
        // the shown 12.35 and is replaced by 12.3456, so the nodes move in Y alone.
        if (pen->selectedNodesTopLeft(&current)) {
            // A field left as it was shown keeps the exact coordinate behind
            // its rounded text: leaving a field must not nudge the nodes.
            if (target.x() == m_penShownPoint.x())
                target.setX(current.x());
            if (target.y() == m_penShownPoint.y())
                target.setY(current.y());
        }
        pen->moveSelectedNodesTo(target);
    }
    focusCanvas();
}

void HV_QGraphicsView::focusCanvas()
{
    setFocus(Qt::OtherFocusReason);
}

void HV_QGraphicsView::syncPenToolbar()
{
    if (!m_penToolbar)
        return;
    const PenTool *pen = penTool();
    // Must come before the early return, since this is also what hides the bar once editing ends
    // or the scene has no pen tool.
    m_penToolbar->setVisible(pen && pen->isEditing());
    if (!pen || !pen->isEditing())
        return;
    if (QAbstractButton *mode = m_penModes->button(pen->mode()))
        mode->setChecked(true);
    {
        const QSignalBlocker blocker(m_penHandleMirroring);
        m_penHandleMirroring->setCurrentIndex(pen->selectedNodeKind());
        m_penHandleMirroring->setEnabled(pen->canSetHandleMirroring());
    }
    QPointF topLeft;
    const bool has = pen->selectedNodesTopLeft(&topLeft);
    for (QWidget *widget : {static_cast<QWidget *>(m_penPointXLabel), static_cast<QWidget *>(m_penPointX),
                            static_cast<QWidget *>(m_penPointYLabel), static_cast<QWidget *>(m_penPointY)})
        widget->setEnabled(has);
    // A value being typed is not overwritten.
    if (has && !m_penPointX->hasFocus() && !m_penPointY->hasFocus()) {
        const QSignalBlocker blockX(m_penPointX);
        const QSignalBlocker blockY(m_penPointY);
        m_penPointX->setValue(topLeft.x());
        m_penPointY->setValue(topLeft.y());
        // Read back from the fields rather than taken from topLeft, because they round and clamp.
        // applyPenPointFields compares for exact equality, which would fail against the unrounded
        // coordinates.
        m_penShownPoint = QPointF(m_penPointX->value(), m_penPointY->value());
    }
    const bool rounding = pen->canRoundSelectedCorners();
    m_penCornerRadiusLabel->setEnabled(rounding);
    m_penCornerRadius->setEnabled(rounding);
    positionPenToolbar();
    m_penToolbar->raise();
    refreshToolCursor();
}

// Sizes the bar to its contents, then centres it 18 pixels above the bottom edge. With a viewport
// of 800 by 500 and a bar of 600 by 40, it lands at x 100, y 442.
void HV_QGraphicsView::positionPenToolbar()
{
    if (!m_penToolbar)
        return;
    m_penToolbar->adjustSize();
    const QSize port = viewport()->size();
    const int d = port.width() - m_penToolbar->width();
    // When little or no width is left over, the bar keeps a left margin of 12 pixels; one wider
    // than the viewport is cut off on the right, so its first buttons stay reachable.
    const int x = d <= 25 ? 12 : d / 2;
    const int y = std::max(12, port.height() - m_penToolbar->height() - 18);
    m_penToolbar->move(x, y);
}
