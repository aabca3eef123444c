/*
 * Builds a one-row strip of image tools and keeps it usable at widths too small for every button.
 * The constructor makes the buttons and the brush box, packs them into groups and places the
 * groups in the bar's layout; each resize then measures the groups again and shares them between
 * the bar and an overflow panel opened by a small button. Crop and Erase form an exclusive pair
 * whose change is reported through activeToolChanged. A press stores the tool that was active and
 * the following click compares against it, so clicking the active tool switches it off.
 */
#include "view/panels/ImageToolBar.h"

#include "app/Glyphs.h"
#include "app/ToolButton.h"
#include "view/panels/ToolGroupOverflow.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor imageBarGlyph(0x1F, 0x29, 0x37);
const QColor imageBarAccent(0x1A, 0x73, 0xE8);
const QColor imageBarDisabled(0xDC, 0xE0, 0xE6);
const QColor toolBlue(0x3D, 0x8B, 0xFD);
const QColor toolTeal(0x26, 0xC6, 0xB8);

// Used both as the layout's spacing and as the gap in the overflow calculation. The two must
// agree, or the plan would misjudge what fits: four groups alone already take 3 * 14 = 42 px of
// gaps.
constexpr int barSpacing = 14;

// Auto-repeat makes a held button emit clicked again and again, so the size keeps stepping. With
// no focus policy, a click leaves the keyboard focus where it was, for example in the spin box
// being edited.
QToolButton *makeStepper(const QString &text, const QString &toolTip, const QString &objectName,
                         QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(text);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setFixedSize(18, 20);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
    return button;
}

} // namespace

ImageToolBar::ImageToolBar(QWidget *parent)
    : QWidget(parent)
{
    m_adjustButton = makeLargeButton(
        56, tr("Adjust"),
        tr("Adjust how this image is burned: threshold, levels, brightness, contrast and negative, "
           "with a preview of the exact dots"),
        QStringLiteral("engraveBtn"), QColor(0xF0, 0x62, 0xA8), false);
    m_photoStudioButton =
        makeLargeButton(57, tr("Photo Studio"),
                        tr("Set the material and size, and preview the selected photo for engraving"),
                        QStringLiteral("preparePhotoBtn"), imageBarAccent, false);
    // Replaces the 58 px width that makeLargeButton sets, giving the longer caption room.
    m_photoStudioButton->setButtonSize(QSize(96, 54));
    m_photoStudioButton->setEnabled(false);
    m_invertButton = makeLargeButton(
        52, tr("Invert"), tr("Negative: burn the light parts instead of the dark ones (click again to undo)"),
        QStringLiteral("invertBtn"), toolBlue, false);
    m_cropButton = makeLargeButton(53, tr("Crop"), tr("Crop part of the image"),
                                   QStringLiteral("cropBtn"), toolBlue, true);
    m_eraseButton = makeLargeButton(54, tr("Erase"), tr("Erase part of the image"),
                                    QStringLiteral("eraseBtn"), toolBlue, true);
    m_trimButton = makeLargeButton(55, tr("Trim"), tr("Trim the whitespace around the image"),
                                   QStringLiteral("trimBtn"), toolTeal, false);
    QWidget *brushBox = buildBrushBox();
    m_vectorButton = makeLargeButton(60, tr("Vector"),
                                     tr("Trace vector paths from the image, replacing it"),
                                     QStringLiteral("vectorBtn"), toolTeal, false);
    m_restoreButton = makeLargeButton(58, tr("Restore"), tr("Restore the image to how it was imported"),
                                      QStringLiteral("restoreBtn"), toolBlue, false);

    // Only the two checkable tools join the group; the other buttons act once per click and hold
    // no checked state. Exclusivity unchecks Crop when Erase is clicked and the reverse, but it
    // also stops a click from unchecking the active tool, which is why clearActiveTool exists.
    m_toolGroup = new QButtonGroup(this);
    m_toolGroup->setExclusive(true);
    m_toolGroup->addButton(m_cropButton);
    m_toolGroup->addButton(m_eraseButton);

    // The list order is the order on the bar and the order of the widths measured in reflowGroups.
    // A group moves as a whole, so the brush box stays beside Erase. At nominal sizes the second
    // group needs 4 * 58 + 72 + 4 * 4 = 320 px.
    m_groups << makeGroup(4, {m_adjustButton, m_photoStudioButton})
             << makeGroup(4, {m_invertButton, m_trimButton, m_cropButton, m_eraseButton, brushBox})
             << makeGroup(6, {m_vectorButton}) << makeGroup(3, {m_restoreButton});

    m_overflowButton = makeSmallButton(61, tr("More image tools"), QStringLiteral("overflowBtn"), false);
    m_overflowButton->setBordered(false);
    m_overflowButton->hide();

    // makePanel hands back the panel's layout, and the panel itself is that layout's parent
    // widget. Both are kept: the layout receives overflowed groups, the panel is shown and hidden.
    m_overflowLayout = ToolGroupOverflow::makePanel(this, QStringLiteral("overflowPanel"));
    m_overflowPanel = m_overflowLayout->parentWidget();

    m_barLayout = new QHBoxLayout(this);
    m_barLayout->setContentsMargins(0, 0, 0, 0);
    m_barLayout->setSpacing(barSpacing);
    for (QWidget *group : qAsConst(m_groups))
        m_barLayout->addWidget(group, 0, Qt::AlignTop);
    m_barLayout->addWidget(m_overflowButton);
    // The stretch takes the spare width, so the groups stay packed at the left with the overflow
    // button right after them.
    m_barLayout->addStretch(1);

    setObjectName(QStringLiteral("imageToolBar"));
    setMinimumWidth(30);
    // Ignored makes a parent layout disregard the bar's size hint, so the bar can shrink below the
    // width of its groups, down to the 30 px minimum. Without that, the overflow would have little
    // chance to come into play.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    applyStyle();

    connect(m_overflowButton, &QAbstractButton::clicked, this,
            [this] { ToolGroupOverflow::togglePanel(m_overflowPanel, m_overflowButton); });
    // The pressed signal arrives before the clicked one, and the toggle logic depends on that
    // order. The overload is picked explicitly because the signal may also exist with an integer
    // id.
    connect(m_toolGroup, QOverload<QAbstractButton *>::of(&QButtonGroup::buttonPressed), this,
            &ImageToolBar::onToolPressed);
    connect(m_toolGroup, QOverload<QAbstractButton *>::of(&QButtonGroup::buttonClicked), this,
            &ImageToolBar::onToolClicked);
}

// The second icon colour is the accent with its brightness divided by 1.15: for toolBlue the
// strongest channel drops from 253 to about 220. The bar is only the first parent, since makeGroup
// later moves the button into a group.
ToolButton *ImageToolBar::makeLargeButton(int glyph, const QString &text, const QString &toolTip,
                                          const QString &objectName, const QColor &accent,
                                          bool checkable)
{
    auto *button = new ToolButton(glyph, text, toolTip, objectName, this, accent, checkable);
    button->setButtonSize(QSize(58, 54));
    button->setIconSize(QSize(26, 26));
    button->setIcon(Glyphs::stateIcon(glyph, accent, accent.darker(115), imageBarDisabled, 26));
    button->setBordered(true);
    return button;
}

ToolButton *ImageToolBar::makeSmallButton(int glyph, const QString &toolTip,
                                          const QString &objectName, bool checkable)
{
    auto *button = new ToolButton(glyph, QString(), toolTip, objectName, this, imageBarGlyph, checkable);
    button->setFixedSize(30, 30);
    button->setIconSize(QSize(19, 19));
    button->setIcon(Glyphs::stateIcon(glyph, imageBarGlyph, imageBarAccent, imageBarDisabled, 19));
    button->setBordered(true);
    return button;
}

// Adding a widget to the layout reparents it to the group, which then owns it and carries it along
// when the group changes place. The fixed size policy keeps a group from stretching or being
// squeezed, so its size hint is a sound measure for reflowGroups.
QWidget *ImageToolBar::makeGroup(int spacing, const QList<QWidget *> &widgets)
{
    auto *group = new QWidget(this);
    auto *layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
    group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return group;
}

// The sizes are interdependent: the 62 px stepper less its 1 px margins leaves 60 px, exactly 18 +
// 24 + 18 for minus, field and plus, and its 22 px height leaves 20 px for them. Changing one size
// means changing the others. The 54 px box height matches the large buttons.
QWidget *ImageToolBar::buildBrushBox()
{
    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("brushBox"));
    box->setFixedSize(72, 54);
    box->setToolTip(tr("Erase brush size (mm)"));

    auto *stepper = new QFrame(box);
    stepper->setObjectName(QStringLiteral("brushStepper"));
    stepper->setFixedSize(62, 22);
    QToolButton *minus = makeStepper(QStringLiteral("\u2212"), tr("Decrease brush size"),
                                     QStringLiteral("brushMinusBtn"), stepper);
    m_brushSizeSpin = new QSpinBox(stepper);
    m_brushSizeSpin->setObjectName(QStringLiteral("eraseBrushSpin"));
    m_brushSizeSpin->setRange(1, 50);
    m_brushSizeSpin->setValue(5);
    m_brushSizeSpin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_brushSizeSpin->setFixedSize(24, 20);
    m_brushSizeSpin->setAlignment(Qt::AlignCenter);
    m_brushSizeSpin->setAccessibleName(tr("Erase brush size in millimetres"));
    m_brushSizeSpin->setToolTip(tr("Erase brush size (mm)"));
    QToolButton *plus = makeStepper(QStringLiteral("+"), tr("Increase brush size"),
                                    QStringLiteral("brushPlusBtn"), stepper);
    auto *stepperLayout = new QHBoxLayout(stepper);
    stepperLayout->setContentsMargins(1, 1, 1, 1);
    stepperLayout->setSpacing(0);
    stepperLayout->addWidget(minus);
    stepperLayout->addWidget(m_brushSizeSpin);
    stepperLayout->addWidget(plus);
    // stepBy keeps the value within the range, so minus at 1 and plus at 50 change nothing.
    connect(minus, &QAbstractButton::clicked, m_brushSizeSpin, [this] { m_brushSizeSpin->stepBy(-1); });
    connect(plus, &QAbstractButton::clicked, m_brushSizeSpin, [this] { m_brushSizeSpin->stepBy(1); });

    auto *label = new QLabel(tr("Brush (mm)"), box);
    label->setObjectName(QStringLiteral("brushLabel"));
    label->setAlignment(Qt::AlignCenter);
    label->setBuddy(m_brushSizeSpin);

    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 3, 4, 3);
    layout->setSpacing(4);
    layout->addStretch(1);
    layout->addWidget(label);
    layout->addWidget(stepper, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return box;
}

// The rules select widgets by object name, so renaming a button or frame elsewhere in the class
// silently drops its styling. Setting the sheet on the bar lets it reach the child widgets too.
void ImageToolBar::applyStyle()
{
    QString sheet;
    sheet += QStringLiteral("QWidget#overflowPanel{background:%1;border:1px solid %2;border-radius:8px;}")
                 .arg(QStringLiteral("#FFFFFF"), QStringLiteral("#E4E7EC"));
    sheet += QStringLiteral(
        "QToolButton#engraveBtn, QToolButton#preparePhotoBtn, QToolButton#invertBtn, "
        "QToolButton#cropBtn, QToolButton#eraseBtn, QToolButton#trimBtn, QToolButton#vectorBtn, "
        "QToolButton#restoreBtn{padding-top:2px;}");
    // The arguments are filled in a single call, so %2 supplies the border colour of both frames.
    // That form of arg takes only strings, hence the conversion of the pixel size.
    sheet += QStringLiteral(
                 "QFrame#brushBox{background:%1;border:1px solid %2;border-radius:8px;}"
                 "QFrame#brushStepper{background:%3;border:1px solid %2;border-radius:5px;}"
                 "QLabel#brushLabel{color:%4;background:transparent;border:0px;"
                 "font:normal normal %5px '%6';}")
                 .arg(QStringLiteral("#FFFFFF"), QStringLiteral("#DCE0E6"), QStringLiteral("#F7F8FA"),
                      QStringLiteral("#3C4450"), QString::number(11), QStringLiteral("Inter"));
    sheet += QStringLiteral(
                 "QSpinBox#eraseBrushSpin{background:transparent;border:1px solid transparent;"
                 "border-radius:3px;color:%1;font:normal bold %2px '%3';padding:0px;}"
                 "QSpinBox#eraseBrushSpin:focus{background:%4;border:1px solid %5;}")
                 .arg(QStringLiteral("#1F2937"), QString::number(12), QStringLiteral("Inter"),
                      QStringLiteral("#FFFFFF"), QStringLiteral("#1A73E8"));
    sheet += QStringLiteral(
                 "QToolButton#brushMinusBtn,QToolButton#brushPlusBtn{background:transparent;"
                 "border:0px;border-radius:4px;color:%1;font:normal bold %2px '%3';padding:0px;}"
                 "QToolButton#brushMinusBtn:hover,QToolButton#brushPlusBtn:hover{background:%4;"
                 "color:%5;}")
                 .arg(QStringLiteral("#1F2937"), QString::number(14), QStringLiteral("Inter"),
                      QStringLiteral("#FFFFFF"), QStringLiteral("#3D8BFD"));
    setStyleSheet(sheet);
}

int ImageToolBar::traceSourceAction() const
{
    return 2;
}

// Stores null when no tool is active, so the click that follows counts as a new choice.
void ImageToolBar::onToolPressed()
{
    // A press does not change the check state yet: this is the tool that
    // was active before the click.
    m_lastChecked = m_toolGroup->checkedButton();
}

// With Crop active, clicking Crop finds it equal to the stored button and clears it, while
// clicking Erase differs and is announced as the new tool. Checking a button from code raises no
// click and so announces nothing here.
void ImageToolBar::onToolClicked(QAbstractButton *button)
{
    if (button == m_lastChecked)
        clearActiveTool();
    else
        emit activeToolChanged(button);
}

// Does nothing and emits nothing when no tool is active, so repeated calls are harmless.
void ImageToolBar::clearActiveTool()
{
    QAbstractButton *checked = m_toolGroup->checkedButton();
    if (!checked)
        return;
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for that
    // one step and restored at once.
    m_toolGroup->setExclusive(false);
    checked->setChecked(false);
    m_toolGroup->setExclusive(true);
    m_lastChecked = nullptr;
    // Emitted last, so a receiver that looks at the buttons already finds none checked; null means
    // no active tool.
    emit activeToolChanged(nullptr);
}

void ImageToolBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    reflowGroups();
}

void ImageToolBar::reflowGroups()
{
    // Moving groups and showing the button can trigger another resize while this pass is still
    // running; the flag makes the nested call return at once. A bar without width has nothing to
    // plan for.
    if (m_reflowing || width() <= 0)
        return;
    m_reflowing = true;
    // Size hints are used instead of current widths, so a group is measured alike whether it sits
    // in the bar or in the panel.
    QVector<int> widths;
    for (QWidget *group : qAsConst(m_groups))
        widths.append(ToolGroupOverflow::hintWidth(group));
    const ToolGroupOverflow::Plan plan = ToolGroupOverflow::plan(
        widths, width(), 0, ToolGroupOverflow::hintWidth(m_overflowButton), barSpacing);
    ToolGroupOverflow::place(m_groups, plan.overflowed, m_barLayout, m_overflowLayout, Qt::AlignTop);
    m_overflowButton->setVisible(plan.needed);
    // The panel closes on every reflow, because its contents may just have changed or the button
    // that opens it may be gone.
    m_overflowPanel->hide();
    m_reflowing = false;
}
