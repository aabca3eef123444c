/*
 * Shows the position, size, rotation and shape values of a selection and turns edits and clicks
 * into signals; it changes no drawing itself. Values come in through the set methods, which fill
 * the fields without echoing an edit, and go out when a field is finished or a combo's text
 * changes. The groups are built once and kept in one ordered list, from which updateOverflow moves
 * those that do not fit into a pop-up panel, on each resize and after each change of the shape
 * fields. Two stored radius texts share one combo, and m_rectangleMode tells which of them it
 * shows.
 */
#include "view/panels/PropertyToolBar.h"

#include "app/Glyphs.h"
#include "app/SmallWidgets.h"
#include "app/ToolButton.h"
#include "document/HV_DrawingItem.h"
#include "view/panels/ToolGroupOverflow.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

namespace {

const QColor propertyGlyph(0x1F, 0x29, 0x37);
const QColor propertyAccent(0x1A, 0x73, 0xE8);
const QColor propertyDisabled(0xDC, 0xE0, 0xE6);
const QColor arrangeBlue(0x3B, 0x82, 0xF6);
const QColor groupOrange(0xEA, 0x86, 0x00);

// The fixed form of the line edits, so 5 shows as "5.00". It fits the two decimals their validator
// accepts.
QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

// Four significant digits without trailing zeros, for the combos: 12.3456 gives "12.35" and 45
// gives "45". Large values such as 10000 turn to exponent form, which readNumber reads too.
QString fourDigits(double value)
{
    return QString::number(value, 'g', 4);
}

// A typed number; "nan" and "inf" read as numbers to Qt but not here.
bool readNumber(const QString &text, double *value)
{
    // The value is written even when the text is refused, so callers have to look at the result
    // first.
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok && std::isfinite(*value);
}

// For places where empty or half-typed text counts as 0. Where it must be ignored instead,
// readNumber is called directly.
double numberOrZero(const QString &text)
{
    double value = 0.0;
    return readNumber(text, &value) ? value : 0.0;
}

// The frame for one icon button, matched by object name, so each button styled this way needs a
// name of its own.
QString buttonRule(const QString &name)
{
    return QStringLiteral("QToolButton#%1{background:#FFFFFF;border:1px solid #E4E7EC;border-radius:8px;}"
                          "QToolButton#%1:hover{background:#F5F8FC;border:1px solid #CBD9EC;}"
                          "QToolButton#%1:pressed{background:#E8F0FA;border:1px solid #A9C2E2;}"
                          "QToolButton#%1:disabled{background:#FFFFFF;border:1px solid #F7F8FA;}")
        .arg(name);
}

// The layouts of the field groups: a centred row, or two rows of fields.
QHBoxLayout *rowLayout(QWidget *group)
{
    auto *layout = new QHBoxLayout(group);
    // The side margins keep the contents clear of the divider that the sheet draws at a group's
    // left edge.
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(4);
    layout->setAlignment(Qt::AlignVCenter);
    return layout;
}

QGridLayout *gridLayout(QWidget *group)
{
    auto *layout = new QGridLayout(group);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setHorizontalSpacing(5);
    // Two fields of 24 and this gap make 51, which is also the least height of the groups and the
    // height of the aspect lock button. A change to one of these numbers affects the others.
    layout->setVerticalSpacing(3);
    return layout;
}

} // namespace

// Builds every group before styling and connecting, because those steps and the first
// setSelectionActive reach into the buttons and fields. The order of m_groups is the order on the
// bar from left to right.
PropertyToolBar::PropertyToolBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("propertyToolBar"));
    // An explicit minimum is needed: without it the layout would impose the width of all its
    // groups, and the bar could not get narrow enough for anything to overflow. 34 is the width of
    // the overflow button. The Ignored policy likewise keeps the size hint from setting the width.
    setMinimumWidth(34);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    m_groups << buildLeadGroup() << buildPositionGroup() << buildSizeGroup()
             << buildTransformGroup();
    // These two are also kept by pointer because setSelectionActive leaves them out, and because
    // the shape group is shown and hidden on its own.
    m_shapeGroup = buildShapeGroup();
    m_pathGroup = buildPathGroup();
    m_groups << m_shapeGroup << buildAlignGroup() << buildGroupingGroup() << m_pathGroup;

    m_overflowButton = makeIconButton(QStringLiteral("propertyOverflowBtn"), 61, propertyGlyph,
                                      tr("More tools"), this);
    m_overflowButton->setBordered(true);
    m_overflowButton->hide();

    m_overflowLayout = ToolGroupOverflow::makePanel(this, QStringLiteral("propertyOverflowPanel"));
    m_overflowPanel = m_overflowLayout->parentWidget();

    // Fixed groups keep their hinted width, so the stretch added below takes the spare room and
    // pushes the preview group to the right end.
    for (QWidget *group : qAsConst(m_groups))
        group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_barLayout = new QHBoxLayout(this);
    m_barLayout->setContentsMargins(0, 0, 0, 0);
    m_barLayout->setSpacing(0);
    for (QWidget *group : qAsConst(m_groups)) {
        group->setMinimumHeight(51);
        m_barLayout->addWidget(group);
    }
    m_barLayout->addWidget(m_overflowButton, 0, Qt::AlignVCenter);
    m_barLayout->addStretch(1);
    m_previewGroup = buildPreviewGroup();
    m_previewGroup->setMinimumHeight(51);
    m_barLayout->addWidget(m_previewGroup);

    applyStyle();
    connectButtons();
    // The bar starts without a selection; this needs the groups and fields built above.
    setSelectionActive(false);
}

// The preview group is never moved into the overflow panel and never
// disabled: a preview needs no selection.
QWidget *PropertyToolBar::buildPreviewGroup()
{
    // Shares the lead group's name to get a look without a divider. Staying out of m_groups is
    // what keeps it from being moved or disabled.
    QWidget *group = makeGroup("leadGroup");
    group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(group);
    layout->setContentsMargins(10, 0, 0, 0);
    layout->setSpacing(6);
    layout->setAlignment(Qt::AlignVCenter);
    m_previewButton = new ToolButton(86, tr("Preview"), tr("Preview Job - show the paths the laser will run"),
                                     QStringLiteral("previewBtn"), group, propertyAccent);
    m_previewButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_previewButton->setIcon(Glyphs::stateIcon(86, propertyAccent, propertyAccent.darker(115), propertyDisabled, 22));
    m_previewButton->setIconSize(QSize(22, 22));
    m_previewButton->setFixedSize(110, 34);
    layout->addWidget(m_previewButton);
    const QColor simulateAccent(0x0F, 0x94, 0x88);
    m_nativeSimButton = new ToolButton(97, tr("Simulate"),
                                       tr("Motion Simulation - play the job with speed and acceleration graphs"),
                                       QStringLiteral("nativeSimBtn"), group, simulateAccent);
    m_nativeSimButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_nativeSimButton->setIcon(
        Glyphs::stateIcon(97, simulateAccent, simulateAccent.darker(115), propertyDisabled, 22));
    m_nativeSimButton->setIconSize(QSize(22, 22));
    m_nativeSimButton->setFixedSize(110, 34);
    layout->addWidget(m_nativeSimButton);
    return group;
}

// The name works as a style class that several groups share: "fieldGroup" draws a divider at its
// left edge, "leadGroup" does not.
QWidget *PropertyToolBar::makeGroup(const char *objectName)
{
    auto *group = new QWidget(this);
    group->setObjectName(QLatin1String(objectName));
    group->setAttribute(Qt::WA_StyledBackground, true);
    return group;
}

ToolButton *PropertyToolBar::makeIconButton(const QString &objectName, int glyph,
                                            const QColor &accent, const QString &toolTip,
                                            QWidget *parent)
{
    auto *button = new ToolButton(glyph, QString(), toolTip, objectName, parent, accent);
    // An icon alone tells a screen reader nothing.
    button->setAccessibleName(toolTip);
    button->setFixedSize(34, 34);
    return button;
}

// Makes a field for a signed number from -9999 to 9999 with at most two decimals. The validator is
// a child of the field and is deleted with it.
QLineEdit *PropertyToolBar::makeField(const QString &objectName, int width, const QString &toolTip,
                                      QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setFixedSize(width, 24);
    edit->setAlignment(Qt::AlignCenter);
    edit->setToolTip(toolTip);
    edit->setStatusTip(toolTip);
    auto *validator = new QDoubleValidator(-9999.0, 9999.0, 2, edit);
    validator->setNotation(QDoubleValidator::StandardNotation);
    // The fields show and read numbers in one fixed form, whatever the
    // user's locale; a thousands separator would read as no number at all.
    QLocale numbers = QLocale::c();
    numbers.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    validator->setLocale(numbers);
    edit->setValidator(validator);
    return edit;
}

QComboBox *PropertyToolBar::makeCombo(const QString &objectName, const QStringList &items,
                                      const QString &current, const QString &toolTip,
                                      QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    // lineEdit() returns null until the combo is editable, so this comes before the alignment
    // below.
    combo->setEditable(true);
    // Each keystroke is applied to the selection: a completion must not
    // turn a typed "1" into "10".
    combo->setCompleter(nullptr);
    combo->addItems(items);
    setComboNumberText(combo, current);
    combo->lineEdit()->setAlignment(Qt::AlignCenter);
    combo->setFixedSize(90, 24);
    combo->setToolTip(toolTip);
    combo->setStatusTip(toolTip);
    return combo;
}

QLabel *PropertyToolBar::makeLabel(const QString &text, const char *objectName, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    // Letter labels share one width so that the fields above and below each other line up; word
    // and unit labels keep their natural width.
    if (qstrcmp(objectName, "fieldLabel") == 0) {
        label->setAlignment(Qt::AlignCenter);
        label->setFixedWidth(13);
    }
    return label;
}

QWidget *PropertyToolBar::buildLeadGroup()
{
    QWidget *group = makeGroup("leadGroup");
    auto *layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 10, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignVCenter);
    m_moveToOriginButton = makeIconButton(QStringLiteral("selectionBtn"), 64,
                                          QColor(0xF4, 0x77, 0x21), tr("Move to Origin"), group);
    m_moveToOriginButton->setBordered(true);
    layout->addWidget(m_moveToOriginButton);
    return group;
}

// The two fields hold the reference point of the selection, which need not be its corner;
// setSelectionGeometry works it out.
QWidget *PropertyToolBar::buildPositionGroup()
{
    QWidget *group = makeGroup("fieldGroup");
    QGridLayout *layout = gridLayout(group);
    m_xEdit = makeField(QStringLiteral("xEdit"), 76, tr("X Position (mm)"), group);
    m_yEdit = makeField(QStringLiteral("yEdit"), 76, tr("Y Position (mm)"), group);
    layout->addWidget(makeLabel(tr("X"), "fieldLabel", group), 0, 0);
    layout->addWidget(m_xEdit, 0, 1);
    layout->addWidget(makeLabel(tr("Y"), "fieldLabel", group), 1, 0);
    layout->addWidget(m_yEdit, 1, 1);
    return group;
}

QWidget *PropertyToolBar::buildSizeGroup()
{
    QWidget *group = makeGroup("fieldGroup");
    QGridLayout *layout = gridLayout(group);
    m_aspectLockButton = new ToolButton(65, QString(), tr("Unlock Aspect Ratio"),
                                        QStringLiteral("aspectLockBtn"), group,
                                        QColor(0x1B, 0x2A, 0x5B), true);
    m_aspectLockButton->setFixedSize(34, 51);
    // Set before connectButtons runs, so updateAspectLockLook is not called for it. The glyph and
    // tip passed above therefore have to be those of the locked state.
    m_aspectLockButton->setChecked(true);
    m_widthEdit = makeField(QStringLiteral("widthEdit"), 76, tr("Width (mm)"), group);
    m_heightEdit = makeField(QStringLiteral("heightEdit"), 76, tr("Height (mm)"), group);
    // The lock spans both rows, beside the two values it ties together.
    layout->addWidget(m_aspectLockButton, 0, 0, 2, 1);
    layout->addWidget(makeLabel(tr("W"), "fieldLabel", group), 0, 1);
    layout->addWidget(m_widthEdit, 0, 2);
    layout->addWidget(makeLabel(tr("H"), "fieldLabel", group), 1, 1);
    layout->addWidget(m_heightEdit, 1, 2);
    return group;
}

QWidget *PropertyToolBar::buildTransformGroup()
{
    QWidget *group = makeGroup("fieldGroup");
    QHBoxLayout *layout = rowLayout(group);
    // The field holds an angle as a value, while the two turn buttons send a step of 90 degrees.
    m_rotationEdit = makeField(QStringLiteral("rotationEdit"), 60, tr("Rotation (degrees)"), group);
    m_rotateCcwButton = makeIconButton(QStringLiteral("rotateCCWBtn"), 78, arrangeBlue,
                                       tr("Rotate 90\u00B0 Counter-Clockwise"), group);
    m_rotateCwButton = makeIconButton(QStringLiteral("rotateCWBtn"), 79, arrangeBlue,
                                      tr("Rotate 90\u00B0 Clockwise"), group);
    m_flipHorizontalButton = makeIconButton(QStringLiteral("flipHorizontalBtn"), 69, arrangeBlue,
                                            tr("Flip Horizontal"), group);
    m_flipVerticalButton = makeIconButton(QStringLiteral("flipVerticalBtn"), 70, arrangeBlue,
                                          tr("Flip Vertical"), group);
    m_restoreButton = makeIconButton(QStringLiteral("restoreVectorBtn"), 59, arrangeBlue,
                                     tr("Reset Size and Rotation"), group);
    layout->addWidget(makeLabel(tr("R"), "fieldLabel", group));
    layout->addWidget(m_rotationEdit);
    layout->addSpacing(10);
    layout->addWidget(m_rotateCcwButton);
    layout->addWidget(m_rotateCwButton);
    layout->addSpacing(10);
    layout->addWidget(m_flipHorizontalButton);
    layout->addWidget(m_flipVerticalButton);
    layout->addSpacing(10);
    layout->addWidget(m_restoreButton);
    return group;
}

// Holds the radius, sides and angle fields side by side; setShapeFieldsVisible later shows the
// ones that apply. The radius combo starts with the text and tip of the Corner Radius tool.
QWidget *PropertyToolBar::buildShapeGroup()
{
    QWidget *group = makeGroup("fieldGroup");
    QHBoxLayout *layout = rowLayout(group);
    m_radiusLabel = makeLabel(tr("Radius"), "fieldWordLabel", group);
    m_radiusCombo = makeCombo(QStringLiteral("radiusCombo"),
                              {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                               QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("15"),
                               QStringLiteral("20"), QStringLiteral("25")},
                              m_cornerToolRadiusText, tr("Corner Radius tool (mm)"), group);
    m_radiusUnit = makeLabel(tr("mm"), "unitLabel", group);
    m_sidesLabel = makeLabel(tr("Sides"), "fieldWordLabel", group);
    m_sidesCombo = makeCombo(QStringLiteral("sidesCombo"),
                             {QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                              QStringLiteral("6"), QStringLiteral("8"), QStringLiteral("10"),
                              QStringLiteral("12")},
                             QStringLiteral("6"), tr("Polygon sides"), group);
    m_angleLabel = makeLabel(tr("Angle"), "fieldWordLabel", group);
    m_angleCombo = makeCombo(QStringLiteral("angleCombo"),
                             {QStringLiteral("0"), QStringLiteral("15"), QStringLiteral("30"),
                              QStringLiteral("45"), QStringLiteral("60"), QStringLiteral("90"),
                              QStringLiteral("135")},
                             QStringLiteral("0"), tr("Line angle (degrees)"), group);
    m_angleUnit = makeLabel(QStringLiteral("\u00B0"), "unitLabel", group);

    layout->addWidget(m_radiusLabel);
    layout->addWidget(m_radiusCombo);
    layout->addWidget(m_radiusUnit);
    layout->addSpacing(10);
    layout->addWidget(m_sidesLabel);
    layout->addWidget(m_sidesCombo);
    layout->addSpacing(10);
    layout->addWidget(m_angleLabel);
    layout->addWidget(m_angleCombo);
    layout->addWidget(m_angleUnit);

    // Connected only after all three combos have their start texts, so building the group is not
    // taken for an edit.
    connect(m_radiusCombo, &QComboBox::currentTextChanged, this,
            &PropertyToolBar::onRadiusTextChanged);
    connect(m_sidesCombo, &QComboBox::currentTextChanged, this,
            &PropertyToolBar::onSidesTextChanged);
    connect(m_angleCombo, &QComboBox::currentTextChanged, this,
            &PropertyToolBar::onAngleTextChanged);
    // Stays hidden until setShapeFieldsVisible asks for one of the fields.
    group->hide();
    return group;
}

QWidget *PropertyToolBar::buildAlignGroup()
{
    QWidget *group = makeGroup("fieldGroup");
    QHBoxLayout *layout = rowLayout(group);
    struct Align
    {
        const char *name;
        int glyph;
        const char *toolTip;
        Qt::Alignment alignment;
    };
    // QT_TR_NOOP only marks the tips for translation; tr() below looks them up. Each row also ends
    // up in m_alignButtons, from which the buttons are styled and connected, so a further
    // alignment needs just another row with a new object name.
    const Align aligns[] = {
        {"alignCenterBtn", 77, QT_TR_NOOP("Align Centrally"), Qt::AlignCenter},
        {"alignVCenterBtn", 75, QT_TR_NOOP("Align Vertically"), Qt::AlignVCenter},
        {"alignHCenterBtn", 72, QT_TR_NOOP("Align Horizontally"), Qt::AlignHCenter},
        {"alignTopBtn", 74, QT_TR_NOOP("Align Top"), Qt::AlignTop},
        {"alignBottomBtn", 76, QT_TR_NOOP("Align Bottom"), Qt::AlignBottom},
        {"alignLeftBtn", 71, QT_TR_NOOP("Align Left"), Qt::AlignLeft},
        {"alignRightBtn", 73, QT_TR_NOOP("Align Right"), Qt::AlignRight},
    };
    for (const Align &align : aligns) {
        ToolButton *button = makeIconButton(QLatin1String(align.name), align.glyph, arrangeBlue,
                                            tr(align.toolTip), group);
        layout->addWidget(button);
        m_alignButtons.append({button, align.alignment});
    }
    return group;
}

QWidget *PropertyToolBar::buildGroupingGroup()
{
    QWidget *group = makeGroup("fieldGroup");
    QHBoxLayout *layout = rowLayout(group);
    m_groupButton =
        makeIconButton(QStringLiteral("groupBtn"), 80, groupOrange, tr("Group Selection"), group);
    m_ungroupButton =
        makeIconButton(QStringLiteral("ungroupBtn"), 81, groupOrange, tr("Ungroup Selection"), group);
    layout->addWidget(m_groupButton);
    layout->addWidget(m_ungroupButton);
    return group;
}

QWidget *PropertyToolBar::buildPathGroup()
{
    QWidget *group = makeGroup("fieldGroup");
    QHBoxLayout *layout = rowLayout(group);
    m_joinButton = makeIconButton(QStringLiteral("joinBtn"), 32, QColor(0xF4, 0x77, 0x21),
                                  tr("Join Open Paths - close gaps between line ends"), group);
    m_simplifyButton = makeIconButton(QStringLiteral("simplifyBtn"), 31, QColor(0xF4, 0x77, 0x21),
                                      tr("Simplify Paths - remove overlaps and self-crossings"), group);
    layout->addWidget(m_joinButton);
    layout->addWidget(m_simplifyButton);
    return group;
}

// Builds one sheet for the whole bar from rules keyed by object name, so a renamed widget loses
// its look unless its rule is renamed too. It reads names from the buttons and so runs after they
// are built.
void PropertyToolBar::applyStyle()
{
    const QString fieldNames = QStringLiteral(
        "QLineEdit#xEdit,QLineEdit#yEdit,QLineEdit#widthEdit,QLineEdit#heightEdit,"
        "QLineEdit#rotationEdit");
    // A state counts only for the selector it is attached to, so each name in the list needs its
    // own. "QLineEdit#xEdit,QLineEdit#yEdit" with ":hover" becomes
    // "QLineEdit#xEdit:hover,QLineEdit#yEdit:hover": the commas carry it to all but the last name,
    // which gets it from the final addition.
    auto withState = [&fieldNames](const QString &state) {
        // A copy is changed, because replace() works in place and the plain list is needed for the
        // next state.
        QString names = fieldNames;
        return names.replace(QLatin1Char(','), state + QLatin1Char(',')) + state;
    };
    // The glyph is drawn at 9 pixels to match the width and height that the down-arrow rule gives
    // it.
    const QString arrow = Glyphs::glyphFile(62, QColor(0x3C, 0x44, 0x50), 9);

    QString sheet;
    sheet += QStringLiteral("QWidget#fieldGroup{background:transparent;border:0px;"
                            "border-left:1px solid #E4E7EC;}"
                            "QWidget#leadGroup{background:transparent;border:0px;}");
    sheet += fieldNames
        + QStringLiteral("{background:#FFFFFF;border:1px solid #BFD3CC;border-radius:6px;"
                         "color:#1B2A5B;font:normal normal 12px 'Inter';padding:0px 6px;}");
    sheet += withState(QStringLiteral(":hover")) + QLatin1Char(',')
        + withState(QStringLiteral(":focus")) + QStringLiteral("{border:1px solid #1A73E8;}");
    sheet += withState(QStringLiteral(":disabled"))
        + QStringLiteral("{background:#F7F8FA;color:#DCE0E6;border:1px solid #DCE0E6;}");
    // These rules name no object, so they hold for all three combos of the shape group.
    sheet += QStringLiteral(
                 "QComboBox{background:#FFFFFF;border:1px solid #BFD3CC;border-radius:6px;"
                 "color:#1B2A5B;font:normal normal 12px 'Inter';padding:0px 16px 0px 4px;}"
                 "QComboBox:hover{border:1px solid #1A73E8;}"
                 "QComboBox::drop-down{subcontrol-origin:padding;subcontrol-position:center right;"
                 "width:16px;border:0px;}"
                 "QComboBox::down-arrow{image:url(\"%1\");width:9px;height:9px;}"
                 "QComboBox QLineEdit{background:transparent;border:0px;padding:0px;margin:0px;"
                 "color:#1B2A5B;font:normal normal 12px 'Inter';}")
                 .arg(arrow);
    sheet += QStringLiteral(
        "QLabel#fieldLabel{color:#1B2A5B;background:transparent;font:normal bold 13px 'Inter';}"
        "QLabel#fieldLabel:disabled{color:#DCE0E6;}"
        "QLabel#fieldWordLabel{color:#1B2A5B;background:transparent;font:normal normal 12px 'Inter';}"
        "QLabel#fieldWordLabel:disabled{color:#DCE0E6;}"
        "QLabel#unitLabel{color:#3C4450;background:transparent;font:normal normal 10px 'Inter';}"
        "QLabel#unitLabel:disabled{color:#DCE0E6;}"
        "QWidget#propertyOverflowPanel{background:#FFFFFF;border:1px solid #E4E7EC;"
        "border-radius:8px;}");

    // The buttons the bar styles itself drop the sheets they were built
    // with: a widget's own sheet would win over the bar's.
    QList<ToolButton *> framed = {m_rotateCcwButton, m_rotateCwButton, m_flipHorizontalButton,
                                  m_flipVerticalButton, m_restoreButton, m_groupButton,
                                  m_ungroupButton, m_joinButton, m_simplifyButton};
    for (const auto &align : qAsConst(m_alignButtons))
        framed.append(align.first);
    for (ToolButton *button : qAsConst(framed)) {
        button->setStyleSheet(QString());
        sheet += buttonRule(button->objectName());
    }
    const QList<QPair<ToolButton *, QColor>> previewButtons = {{m_previewButton, propertyAccent},
                                                               {m_nativeSimButton, QColor(0x0F, 0x94, 0x88)}};
    for (const auto &entry : previewButtons) {
        const QColor &accent = entry.second;
        // Makes a tint of the button's accent: the blue one with 22 gives "rgba(26,115,232,22)".
        // Hover and pressed use 44 for a stronger tint.
        const auto rgba = [&accent](int alpha) {
            return QStringLiteral("rgba(%1,%2,%3,%4)")
                .arg(accent.red())
                .arg(accent.green())
                .arg(accent.blue())
                .arg(alpha);
        };
        entry.first->setStyleSheet(QString());
        // %3 serves both border and text colour, and %4 both hover and pressed; pressed differs
        // from hover by its darker border.
        sheet += QStringLiteral("QToolButton#%1{background:%2;border:1px solid %3;color:%3;border-radius:8px;"
                                "font:normal bold 12px 'Inter';padding:0px 8px;}"
                                "QToolButton#%1:hover{background:%4;}"
                                "QToolButton#%1:pressed{background:%4;border:1px solid %5;}")
                     .arg(entry.first->objectName(), rgba(22), accent.name(), rgba(44), accent.darker(120).name());
    }
    m_aspectLockButton->setStyleSheet(QString());
    // Each state is listed so that the lock shows no frame in any of them; its icon alone tells
    // whether it is on.
    sheet += QStringLiteral(
        "QToolButton#aspectLockBtn,QToolButton#aspectLockBtn:checked,"
        "QToolButton#aspectLockBtn:hover,QToolButton#aspectLockBtn:pressed{"
        "background:transparent;border:0px;}");
    setStyleSheet(sheet);
}

// Runs once, after the groups are built. Some buttons pass their click straight on as a signal,
// others add the value that belongs to them, such as an alignment or an angle.
void PropertyToolBar::connectButtons()
{
    connect(m_overflowButton, &QAbstractButton::clicked, this,
            [this] { ToolGroupOverflow::togglePanel(m_overflowPanel, m_overflowButton); });
    connect(m_aspectLockButton, &QAbstractButton::toggled, this,
            &PropertyToolBar::updateAspectLockLook);
    // X and Y name no source, so moving a selection does not let the aspect lock recompute its
    // size. Width and height name themselves as the side that leads.
    connect(m_xEdit, &QLineEdit::editingFinished, this, [this] { applyGeometryEdit(); });
    connect(m_yEdit, &QLineEdit::editingFinished, this, [this] { applyGeometryEdit(); });
    connect(m_widthEdit, &QLineEdit::editingFinished, this,
            [this] { applyGeometryEdit(m_widthEdit); });
    connect(m_heightEdit, &QLineEdit::editingFinished, this,
            [this] { applyGeometryEdit(m_heightEdit); });
    connect(m_rotationEdit, &QLineEdit::editingFinished, this,
            &PropertyToolBar::applyRotationEdit);
    for (const auto &align : qAsConst(m_alignButtons)) {
        // Copied so that the lambda holds the value itself and does not depend on the loop's
        // reference.
        const Qt::Alignment alignment = align.second;
        connect(align.first, &QAbstractButton::clicked, this,
                [this, alignment] { emit alignRequested(alignment); });
    }
    connect(m_moveToOriginButton, &QAbstractButton::clicked, this,
            &PropertyToolBar::moveToOriginRequested);
    // Counter-clockwise is the negative turn, clockwise the positive one.
    connect(m_rotateCcwButton, &QAbstractButton::clicked, this, [this] { emit rotateRequested(-90); });
    connect(m_rotateCwButton, &QAbstractButton::clicked, this, [this] { emit rotateRequested(90); });
    connect(m_flipHorizontalButton, &QAbstractButton::clicked, this,
            [this] { emit flipRequested(Qt::Horizontal); });
    connect(m_flipVerticalButton, &QAbstractButton::clicked, this,
            [this] { emit flipRequested(Qt::Vertical); });
    connect(m_groupButton, &QAbstractButton::clicked, this, &PropertyToolBar::groupRequested);
    connect(m_previewButton, &QAbstractButton::clicked, this, &PropertyToolBar::previewRequested);
    connect(m_nativeSimButton, &QAbstractButton::clicked, this, &PropertyToolBar::nativePreviewRequested);
    connect(m_ungroupButton, &QAbstractButton::clicked, this, &PropertyToolBar::ungroupRequested);
}

// The shape group is left alone as well, since its combos also hold tool settings, such as the
// radius of the Corner Radius tool.
void PropertyToolBar::setSelectionActive(bool active)
{
    // Join and Simplify stay enabled: without a selection they find nothing
    // to work on.
    for (QWidget *group : qAsConst(m_groups)) {
        if (group != m_shapeGroup && group != m_pathGroup)
            group->setEnabled(active);
    }
    if (!active) {
        // clear() emits no editingFinished, so blanking the fields sends no geometry.
        for (QLineEdit *edit : {m_xEdit, m_yEdit, m_widthEdit, m_heightEdit})
            edit->clear();
    }
}

void PropertyToolBar::setSelectionGeometry(const QRectF &boundsMm, double rotationDegrees)
{
    m_xEdit->setText(twoDecimals(boundsMm.left() + m_referenceFraction.x() * boundsMm.width()));
    m_yEdit->setText(twoDecimals(boundsMm.top() + m_referenceFraction.y() * boundsMm.height()));
    m_widthEdit->setText(twoDecimals(boundsMm.width()));
    m_heightEdit->setText(twoDecimals(boundsMm.height()));
    m_rotationEdit->setText(twoDecimals(rotationDegrees));
    // A flat selection would mean dividing by zero, so the last ratio is kept. The ratio comes
    // from the exact bounds and not from the rounded fields.
    if (boundsMm.height() > 1e-9)
        m_aspectRatio = boundsMm.width() / boundsMm.height();
}

// Sets the point that X and Y stand for, in parts of width and height: (0, 0) is the left top
// corner and (0.5, 0.5) the centre. The fields are not rewritten here; they show the new point
// after the next setSelectionGeometry.
void PropertyToolBar::setReferenceFraction(const QPointF &fraction)
{
    m_referenceFraction = fraction;
}

// While the group is disabled both buttons stay off, whatever is set here. The flags are kept and
// take effect once setSelectionActive enables the group.
void PropertyToolBar::setGroupingAvailable(bool canGroup, bool canUngroup)
{
    m_groupButton->setEnabled(canGroup);
    m_ungroupButton->setEnabled(canUngroup);
}

// Sends the whole rectangle made from all four fields, whichever of them was edited. Empty or
// unreadable text counts as 0.
void PropertyToolBar::applyGeometryEdit(QLineEdit *source)
{
    double width = numberOrZero(m_widthEdit->text());
    double height = numberOrZero(m_heightEdit->text());
    // With the lock on, the edited side leads: at a ratio of 2, a width of 50 sets the height to
    // 25. A ratio of 0, left by a selection without width, switches the coupling off, as the
    // division below could not use it.
    if (source && m_aspectLockButton->isChecked() && m_aspectRatio > 0.0) {
        if (source == m_widthEdit) {
            height = width / m_aspectRatio;
            // Only the shown text is rounded. At a ratio of 3, a width of 10 shows "3.33", while
            // the signal carries the unrounded third, so the proportions hold.
            m_heightEdit->setText(twoDecimals(height));
        } else {
            width = m_aspectRatio * height;
            m_widthEdit->setText(twoDecimals(width));
        }
    }
    const double y = numberOrZero(m_yEdit->text());
    const double x = numberOrZero(m_xEdit->text());
    // Goes back from the reference point to the left top corner: X 30, width 40 and a fraction of
    // 0.5 give a left edge of 10. The new size is used, so the reference point stays put while the
    // selection grows or shrinks around it.
    emit geometryEdited(QRectF(x - m_referenceFraction.x() * width,
                               y - m_referenceFraction.y() * height, width, height));
}

// Unreadable text is dropped here, unlike in the geometry fields: read as 0 it would be sent as a
// real angle.
void PropertyToolBar::applyRotationEdit()
{
    double degrees = 0.0;
    if (readNumber(m_rotationEdit->text(), &degrees))
        emit rotationEdited(degrees);
}

// Called on each toggle. The tip names what the next click does, so it says the opposite of the
// current state.
void PropertyToolBar::updateAspectLockLook(bool locked)
{
    m_aspectLockButton->setIcon(
        Glyphs::stateIcon(locked ? 65 : 66, propertyGlyph, propertyAccent, propertyDisabled, 26));
    m_aspectLockButton->setToolTip(locked ? tr("Unlock Aspect Ratio") : tr("Lock Aspect Ratio"));
}

// Shows the fields for the given shapes or tool and hides the whole group when none applies. If
// rectangle and cornerTool are both set, the radius combo serves the rectangle.
void PropertyToolBar::setShapeFieldsVisible(bool rectangle, bool polygon, bool line, bool cornerTool)
{
    // The text is swapped only when the mode changes, so a repeated call does not overwrite what
    // is being typed. The mode is stored first because it picks the text, and the swap is quiet
    // because it is not an edit by the user.
    if (rectangle != m_rectangleMode) {
        m_rectangleMode = rectangle;
        setComboTextQuietly(m_radiusCombo,
                            m_rectangleMode ? m_rectRadiusText : m_cornerToolRadiusText);
    }
    m_radiusLabel->setText(m_rectangleMode ? tr("Corner radius") : tr("Radius"));
    const QString radiusTip =
        m_rectangleMode ? tr("Rectangle corner radius (mm)") : tr("Corner Radius tool (mm)");
    m_radiusCombo->setToolTip(radiusTip);
    m_radiusCombo->setStatusTip(radiusTip);

    const bool radius = rectangle || cornerTool;
    for (QWidget *widget : {static_cast<QWidget *>(m_radiusLabel),
                            static_cast<QWidget *>(m_radiusCombo),
                            static_cast<QWidget *>(m_radiusUnit)})
        widget->setVisible(radius);
    m_sidesLabel->setVisible(polygon);
    m_sidesCombo->setVisible(polygon);
    for (QWidget *widget : {static_cast<QWidget *>(m_angleLabel),
                            static_cast<QWidget *>(m_angleCombo),
                            static_cast<QWidget *>(m_angleUnit)})
        widget->setVisible(line);

    m_shapeGroupVisible = rectangle || polygon || line || cornerTool;
    m_shapeGroup->setVisible(m_shapeGroupVisible);
    // Other fields give the group another width, so the bar is planned again. m_shapeGroupVisible
    // has to be set before this, as the plan depends on it.
    updateOverflow();
}

// Only a readable radius of 0 or more is stored and sent, so half-typed text such as "-" leaves
// the last good value in place. The mode decides which stored text and which signal it belongs to.
void PropertyToolBar::onRadiusTextChanged(const QString &text)
{
    double radius = 0.0;
    if (m_suppressEdits || !readNumber(text, &radius) || radius < 0.0)
        return;
    if (m_rectangleMode) {
        m_rectRadiusText = text;
        emit rectRadiusEdited(radius);
    } else {
        m_cornerToolRadiusText = text;
        emit filletRadiusEdited(radius);
    }
}

// Typing "12" passes through "1", which is below 3 and ignored, before 12 is sent. "6.5" is not an
// integer and is ignored too.
void PropertyToolBar::onSidesTextChanged(const QString &text)
{
    bool ok = false;
    const int sides = text.toInt(&ok, 10);
    // Each selected polygon is rebuilt with that many corners on every keystroke.
    if (ok && sides >= 3 && sides <= HV_DrawingItem::maxPolygonSides && !m_suppressEdits)
        emit polygonSidesEdited(sides);
}

// A finite angle goes out as typed; negative values and values above 360 are not folded into one
// turn.
void PropertyToolBar::onAngleTextChanged(const QString &text)
{
    double degrees = 0.0;
    if (readNumber(text, &degrees) && !m_suppressEdits)
        emit lineAngleEdited(degrees);
}

// The combo still emits its signals, but the handlers see m_suppressEdits and send nothing on. The
// earlier value is put back instead of false, so a call made inside another quiet section does not
// end that section early.
void PropertyToolBar::setComboTextQuietly(QComboBox *combo, const QString &text)
{
    const bool wasSuppressed = m_suppressEdits;
    m_suppressEdits = true;
    setComboNumberText(combo, text);
    m_suppressEdits = wasSuppressed;
}

// Stores the rectangle radius even while the combo shows the tool's radius; it then appears at the
// next switch to rectangle mode.
void PropertyToolBar::setRadiusValue(double radiusMm)
{
    m_rectRadiusText = fourDigits(radiusMm);
    if (m_rectangleMode)
        setComboTextQuietly(m_radiusCombo, m_rectRadiusText);
}

// Set quietly, so that showing a polygon's sides does not come back as a request to change them.
void PropertyToolBar::setPolygonSidesValue(int sides)
{
    setComboTextQuietly(m_sidesCombo, QString::number(sides));
}

void PropertyToolBar::setLineAngleValue(double degrees)
{
    setComboTextQuietly(m_angleCombo, fourDigits(degrees));
}

// Reads the stored tool text and not the combo, which may be showing a rectangle's radius at the
// time.
double PropertyToolBar::cornerRadiusValue() const
{
    return numberOrZero(m_cornerToolRadiusText);
}

void PropertyToolBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateOverflow();
}

// Plans afresh which groups fit the current width and moves the others into the overflow panel.
// Moving widgets can bring on another resize, and m_relayoutInProgress stops that call from
// starting a second plan inside the first. Without a width there is nothing to plan.
void PropertyToolBar::updateOverflow()
{
    if (width() <= 0 || m_relayoutInProgress)
        return;
    m_relayoutInProgress = true;

    QVector<int> widths;
    QVector<int> taking; // indices into m_groups of the groups that take part
    for (int i = 0; i < m_groups.size(); ++i) {
        QWidget *group = m_groups.at(i);
        // A hidden shape group takes no room, so counting it could push out a group that fits.
        if (group == m_shapeGroup && !m_shapeGroupVisible)
            continue;
        widths.append(ToolGroupOverflow::hintWidth(group));
        taking.append(i);
    }
    // Taken from the layout, so the plan follows the spacing set in the constructor.
    const int spacing = m_barLayout->spacing();
    // The preview group keeps its place at the right end.
    const ToolGroupOverflow::Plan plan =
        ToolGroupOverflow::plan(widths, width(), ToolGroupOverflow::hintWidth(m_previewGroup) + spacing,
                                ToolGroupOverflow::hintWidth(m_overflowButton), spacing);

    // The plan has entries only for the groups that take part, so they are mapped back. With the
    // shape group, index 4, left out, taking holds 0, 1, 2, 3, 5, 6, 7, and entry 4 of the plan
    // belongs to group 5. A group left out keeps false and counts as staying on the bar.
    QVector<bool> overflowed(m_groups.size(), false);
    for (int k = 0; k < taking.size(); ++k)
        overflowed[taking.at(k)] = plan.overflowed.at(k);
    ToolGroupOverflow::place(m_groups, overflowed, m_barLayout, m_overflowLayout, Qt::Alignment());
    // Set again after the placing, so that the shape group follows its own flag on the bar as well
    // as in the panel.
    m_shapeGroup->setVisible(m_shapeGroupVisible);

    m_overflowButton->setVisible(plan.needed);
    // An open panel is closed, since the groups inside it may have changed.
    m_overflowPanel->hide();
    m_relayoutInProgress = false;
}
