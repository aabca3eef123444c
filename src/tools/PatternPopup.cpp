/*
 * Builds the dialog for linear and circular patterns as two pages of a stack, and translates
 * between its controls and plain value structs. User edits leave as signals, split by what was
 * edited, and the caller answers by reading linearValues or circularValues and writing derived
 * numbers back through the setters. Those writes run inside writeQuietly, which raises m_updating
 * so that the controls' change signals are not taken for user edits. The numbers are stored
 * nowhere but in the controls' text, so reading one back gives it as rounded for display. setPage
 * switches the page and refits the dialog's height.
 */
#include "tools/PatternPopup.h"

#include "app/DialogTheme.h"
#include "app/Glyphs.h"
#include "app/SmallWidgets.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The same colour as #1A73E8 in applyLook's style sheet; change them together, or the switch and
// window icons no longer match the borders and headings.
const QColor patternAccent(0x1A, 0x73, 0xE8);

// Only the thin side is fixed at one pixel; the layout stretches the other.
QWidget *makePatternRule(QWidget *parent, Qt::Orientation orientation)
{
    auto *rule = new QWidget(parent);
    rule->setObjectName(QStringLiteral("popupRule"));
    // Needed for a plain QWidget to paint the background the style sheet gives to popupRule.
    rule->setAttribute(Qt::WA_StyledBackground, true);
    if (orientation == Qt::Horizontal)
        rule->setFixedHeight(1);
    else
        rule->setFixedWidth(1);
    return rule;
}

void setPatternTip(QWidget *widget, const QString &tip)
{
    widget->setToolTip(tip);
    widget->setStatusTip(tip);
}

// An editable number field with suggestions. The choices come as one comma-separated string and do
// not limit what can be typed; the tip doubles as the accessible name.
QComboBox *makePatternCombo(QWidget *parent, const QString &objectName, const QString &choices,
                            const QString &initial, const QString &tip)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    combo->setEditable(true);
    combo->setFixedSize(112, 26);
    // Splitting an empty string would give one empty entry, so a field without choices skips this
    // and keeps an empty list.
    if (!choices.isEmpty())
        combo->addItems(choices.split(QLatin1Char(',')));
    // The line edit exists only once the combo has been made editable.
    combo->lineEdit()->setAlignment(Qt::AlignCenter);
    auto *validator = new QDoubleValidator(-99999, 99999, 3, combo);
    validator->setNotation(QDoubleValidator::StandardNotation);
    validator->setLocale(QLocale::c());
    combo->setValidator(validator);
    // An editable combo would otherwise add every entry to its choices.
    combo->setInsertPolicy(QComboBox::NoInsert);
    // Written after the choices, because adding items to an empty combo selects the first: the
    // column count would start at 1, not at its intended 3.
    setComboNumberText(combo, initial);
    setPatternTip(combo, tip);
    combo->setAccessibleName(tip);
    return combo;
}

// The entry's index is the value linearValues passes on, 0 for centre to centre and 1 for edge
// padding, so the order of the two texts is part of the data. Edge padding is the starting choice.
QComboBox *makePatternModeCombo(QWidget *parent, const QString &objectName, const QString &tip)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    combo->addItems({QObject::tr("Centre to centre"), QObject::tr("Edge padding")});
    combo->setCurrentIndex(1);
    combo->setFixedSize(132, 26);
    setPatternTip(combo, tip);
    combo->setAccessibleName(tip);
    return combo;
}

// An ordinary check box; the indicator images in applyLook give it the look of a switch.
QCheckBox *makePatternSwitch(QWidget *parent, const QString &objectName, bool checked,
                             const QString &accessibleName)
{
    auto *check = new QCheckBox(parent);
    check->setObjectName(objectName);
    check->setChecked(checked);
    check->setCursor(Qt::PointingHandCursor);
    check->setAccessibleName(accessibleName);
    return check;
}

// Two decimals, the same precision setCircularCentre writes.
QLineEdit *makePatternCentreEdit(QWidget *parent, const QString &objectName, const QString &name)
{
    auto *edit = new QLineEdit(QStringLiteral("0.00"), parent);
    edit->setObjectName(objectName);
    edit->setFixedSize(112, 26);
    edit->setAlignment(Qt::AlignCenter);
    auto *validator = new QDoubleValidator(-99999, 99999, 2, edit);
    validator->setNotation(QDoubleValidator::StandardNotation);
    validator->setLocale(QLocale::c());
    edit->setValidator(validator);
    edit->setAccessibleName(name);
    return edit;
}

// The label takes the control's parent, so the control must already belong to the page that the
// column is laid out on.
void addPatternRow(QVBoxLayout *column, const QString &label, QWidget *control)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *text = new QLabel(label, control->parentWidget());
    text->setObjectName(QStringLiteral("patternRowLabel"));
    text->setBuddy(control);
    row->addWidget(text);
    // Pushes the control to the column's right edge, which lines the controls up whatever the
    // label lengths.
    row->addStretch(1);
    row->addWidget(control);
    column->addLayout(row);
}

// The layout is returned without a parent; makePatternColumnsRow places it, and ownership passes
// on when that row joins the page's layout.
QVBoxLayout *makePatternColumn(QWidget *page, const QString &section)
{
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    auto *label = new QLabel(section, page);
    label->setObjectName(QStringLiteral("patternSectionLabel"));
    column->addWidget(label);
    return column;
}

// Call this once both columns have their rows: the stretch added here has to stay last, or later
// rows would end up below the empty space.
QHBoxLayout *makePatternColumnsRow(QWidget *page, QVBoxLayout *left, QVBoxLayout *right)
{
    left->addStretch(1);
    right->addStretch(1);
    auto *columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(16);
    // Equal stretch factors share the width evenly on both sides of the rule.
    columns->addLayout(left, 1);
    columns->addWidget(makePatternRule(page, Qt::Vertical));
    columns->addLayout(right, 1);
    return columns;
}

// Each page passes its own pair of check boxes, so the linear and circular settings are kept
// apart.
QHBoxLayout *makePatternResultsRow(QWidget *page, QCheckBox *group, QCheckBox *select)
{
    auto *results = new QHBoxLayout;
    results->setSpacing(16);
    for (const auto &[label, check] : {std::pair<QString, QCheckBox *>{QObject::tr("Group Results"), group},
                                       std::pair<QString, QCheckBox *>{QObject::tr("Select Results"), select}}) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto *text = new QLabel(label, page);
        text->setObjectName(QStringLiteral("patternRowLabel"));
        text->setBuddy(check);
        row->addWidget(text);
        row->addStretch(1);
        row->addWidget(check);
        results->addLayout(row, 1);
    }
    return results;
}

// Counts: an integer text; 0, a negative or a fraction reads as the fallback.
int patternCountOf(const QString &text, int fallback, bool positiveOnly)
{
    // toInt rejects fractions and blanks, so 2.5 and even 3.0 give the fallback, while spaces
    // around a number are trimmed.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        return fallback;
    // Asked for by the linear counts only. For circular copies the flag is false, and a typed 0 or
    // -3 reaches the caller unchanged.
    if (positiveOnly && value <= 0)
        return fallback;
    return value;
}

// An empty field or a lone minus sign reads as 0.0, so callers cannot tell a blank from a typed
// zero.
double patternNumberOf(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}

} // namespace

PatternPopup::PatternPopup(QWidget *parent)
    : QDialog(parent)
{
    // Lets the page type travel in a QVariant or through a queued connection, as pageChanged may
    // need.
    qRegisterMetaType<PatternPopup::Page>();
    m_stack = new QStackedWidget(this);
    // setPage uses the enum's values as stack indices, so the pages have to be added in that
    // order.
    m_stack->addWidget(buildLinearPage());
    m_stack->addWidget(buildCircularPage());

    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("popupCancelBtn"));
    m_cancelButton->setFixedSize(88, 30);
    m_cancelButton->setCursor(Qt::PointingHandCursor);
    // Push buttons in a dialog are auto-default unless told otherwise; this keeps Cancel from
    // taking the default role from OK when it gets the focus.
    m_cancelButton->setAutoDefault(false);
    m_okButton = new QPushButton(tr("OK"), this);
    m_okButton->setObjectName(QStringLiteral("popupOkBtn"));
    m_okButton->setFixedSize(88, 30);
    m_okButton->setCursor(Qt::PointingHandCursor);
    m_okButton->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_okButton);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 14, 16, 14);
    outer->setSpacing(10);
    outer->addWidget(m_stack);
    outer->addWidget(makePatternRule(this, Qt::Horizontal));
    outer->addLayout(buttons);

    applyLook();
    // Needs every control of both pages, and comes after their starting values so that filling
    // them in reports nothing.
    connectControls();

    setObjectName(QStringLiteral("patternPopup"));
    setWindowTitle(tr("Linear Pattern"));
    setModal(false);
    // The width is the same for both pages; fitToPage adjusts only the height.
    setFixedWidth(560);
}

// Creates the controls with the page as parent first, then lays them out in two columns.
QWidget *PatternPopup::buildLinearPage()
{
    auto *page = new QWidget(this);
    // A stack otherwise asks for the height of its tallest page. With the vertical policy ignored,
    // neither page imposes its height, and fitToPage sets that of the shown one.
    page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    const QString counts = QStringLiteral("1,2,3,4,5,6,7,8,9,10,12,14,16,18,20");
    const QString spacings = QStringLiteral("0,1,2,3,4,5,6,7,8,9,10,12,14,16,18,20,30");
    const QString shifts = QStringLiteral("0,1,2,3,4,5,10");

    m_xColumns = makePatternCombo(page, QStringLiteral("xColumnsCombo"), counts, QStringLiteral("3"),
                                  tr("Number of columns"));
    // Without choices and blank at first, because the total is both a result, filled in by
    // setLinearTotals, and an entry the user may type. Total Height works the same way.
    m_xTotalWidth = makePatternCombo(page, QStringLiteral("xTotalWidthCombo"), QString(), QString(),
                                     tr("Overall width of the finished array"));
    m_xSpacing = makePatternCombo(page, QStringLiteral("xSpacingCombo"), spacings, QStringLiteral("5"),
                                  tr("Spacing along X (mm)"));
    m_xColumnShift = makePatternCombo(page, QStringLiteral("xColumnShiftCombo"), shifts, QStringLiteral("0"),
                                      tr("Offsets alternate columns along Y"));
    m_xSpacingMode = makePatternModeCombo(
        page, QStringLiteral("xSpacingModeCombo"),
        tr("What X Spacing measures: centre to centre, or the gap between edges"));
    m_reverseX = makePatternSwitch(page, QStringLiteral("reverseXCheck"), false, tr("Reverse X"));
    m_shiftByHalfX = makePatternSwitch(page, QStringLiteral("shiftByHalfXCheck"), false, tr("Shift by half X"));
    m_mirrorColsX = makePatternSwitch(page, QStringLiteral("mirrorColsXCheck"), false, tr("Mirror alt cols X"));
    m_mirrorColsY = makePatternSwitch(page, QStringLiteral("mirrorColsYCheck"), false, tr("Mirror alt cols Y"));

    m_yRows = makePatternCombo(page, QStringLiteral("yRowsCombo"), counts, QStringLiteral("1"), tr("Number of rows"));
    m_yTotalHeight = makePatternCombo(page, QStringLiteral("yTotalHeightCombo"), QString(), QString(),
                                      tr("Overall height of the finished array"));
    m_ySpacing = makePatternCombo(page, QStringLiteral("ySpacingCombo"), spacings, QStringLiteral("5"),
                                  tr("Spacing along Y (mm)"));
    m_yRowShift = makePatternCombo(page, QStringLiteral("yRowShiftCombo"), shifts, QStringLiteral("0"),
                                   tr("Offsets alternate rows along X"));
    m_ySpacingMode = makePatternModeCombo(
        page, QStringLiteral("ySpacingModeCombo"),
        tr("What Y Spacing measures: centre to centre, or the gap between edges"));
    m_reverseY = makePatternSwitch(page, QStringLiteral("reverseYCheck"), false, tr("Reverse Y"));
    m_shiftByHalfY = makePatternSwitch(page, QStringLiteral("shiftByHalfYCheck"), false, tr("Shift by half Y"));
    m_mirrorRowsX = makePatternSwitch(page, QStringLiteral("mirrorRowsXCheck"), false, tr("Mirror alt rows X"));
    m_mirrorRowsY = makePatternSwitch(page, QStringLiteral("mirrorRowsYCheck"), false, tr("Mirror alt rows Y"));

    m_totalLabel = new QLabel(tr("Total Size: -"), page);
    m_totalLabel->setObjectName(QStringLiteral("patternTotalLabel"));
    m_linearGroupResults =
        makePatternSwitch(page, QStringLiteral("linearGroupResultsCheck"), false, tr("Group Results"));
    m_linearSelectResults =
        makePatternSwitch(page, QStringLiteral("linearSelectResultsCheck"), true, tr("Select Results"));

    QVBoxLayout *left = makePatternColumn(page, tr("Horizontal"));
    addPatternRow(left, tr("X Columns"), m_xColumns);
    addPatternRow(left, tr("Total Width"), m_xTotalWidth);
    addPatternRow(left, tr("X Spacing"), m_xSpacing);
    addPatternRow(left, tr("X Column Shift"), m_xColumnShift);
    addPatternRow(left, tr("X Spacing Mode"), m_xSpacingMode);
    addPatternRow(left, tr("Reverse X"), m_reverseX);
    addPatternRow(left, tr("Shift by half"), m_shiftByHalfX);
    addPatternRow(left, tr("Mirror alt cols X"), m_mirrorColsX);
    addPatternRow(left, tr("Mirror alt cols Y"), m_mirrorColsY);

    // The rows run in the same order as on the left, so matching settings stand side by side, X
    // Columns next to Y Rows.
    QVBoxLayout *right = makePatternColumn(page, tr("Vertical"));
    addPatternRow(right, tr("Y Rows"), m_yRows);
    addPatternRow(right, tr("Total Height"), m_yTotalHeight);
    addPatternRow(right, tr("Y Spacing"), m_ySpacing);
    addPatternRow(right, tr("Y Row Shift"), m_yRowShift);
    addPatternRow(right, tr("Y Spacing Mode"), m_ySpacingMode);
    addPatternRow(right, tr("Reverse Y"), m_reverseY);
    addPatternRow(right, tr("Shift by half"), m_shiftByHalfY);
    addPatternRow(right, tr("Mirror alt rows X"), m_mirrorRowsX);
    addPatternRow(right, tr("Mirror alt rows Y"), m_mirrorRowsY);

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addLayout(makePatternColumnsRow(page, left, right));
    layout->addWidget(makePatternRule(page, Qt::Horizontal));
    layout->addWidget(m_totalLabel);
    layout->addLayout(makePatternResultsRow(page, m_linearGroupResults, m_linearSelectResults));
    return page;
}

// Follows the same scheme as the linear page, with the arc on the left and the centre on the
// right.
QWidget *PatternPopup::buildCircularPage()
{
    auto *page = new QWidget(this);
    page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);

    m_start = makePatternCombo(page, QStringLiteral("startCombo"), QStringLiteral("0,30,60,90"), QStringLiteral("0"),
                               tr("Start angle (degrees)"));
    m_end = makePatternCombo(page, QStringLiteral("endCombo"), QStringLiteral("90,180,270,360"), QStringLiteral("360"),
                             tr("End angle (degrees)"));
    m_copies = makePatternCombo(page, QStringLiteral("copiesCombo"),
                                QStringLiteral("2,3,4,5,6,8,10,12,16,20,24,30,36"), QStringLiteral("8"),
                                tr("Number of copies"));
    m_step = makePatternCombo(page, QStringLiteral("stepCombo"),
                              QStringLiteral("10.0,15.0,20.0,30.0,45.0,60.0,90.0"), QString(),
                              tr("Angle between copies (degrees)"));
    // Agrees with the other starting values: 360 degrees over 8 copies is 45. The text has two
    // decimals like those setCircularStep writes, though the listed choices have one.
    setComboNumberText(m_step, QStringLiteral("45.00"));

    m_centreX = makePatternCentreEdit(page, QStringLiteral("centerXEdit"), tr("Centre X"));
    m_centreY = makePatternCentreEdit(page, QStringLiteral("centerYEdit"), tr("Centre Y"));
    // Toggling this only reports a change. The centre fields are locked or freed by the caller
    // through setCentreEditable.
    m_useObjectCentre =
        makePatternSwitch(page, QStringLiteral("useObjectCenterCheck"), false, tr("Use object as centre"));
    m_rotateObject = makePatternSwitch(page, QStringLiteral("rotateObjectCheck"), true, tr("Rotate object"));
    m_circularGroupResults =
        makePatternSwitch(page, QStringLiteral("circularGroupResultsCheck"), false, tr("Group Results"));
    m_circularSelectResults =
        makePatternSwitch(page, QStringLiteral("circularSelectResultsCheck"), true, tr("Select Results"));

    QVBoxLayout *left = makePatternColumn(page, tr("Arc"));
    addPatternRow(left, tr("Start Position"), m_start);
    addPatternRow(left, tr("End Position"), m_end);
    addPatternRow(left, tr("Copies"), m_copies);
    addPatternRow(left, tr("Step"), m_step);

    QVBoxLayout *right = makePatternColumn(page, tr("Centre"));
    addPatternRow(right, tr("Centre X"), m_centreX);
    addPatternRow(right, tr("Centre Y"), m_centreY);
    addPatternRow(right, tr("Use object as centre"), m_useObjectCentre);
    addPatternRow(right, tr("Rotate object"), m_rotateObject);

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addLayout(makePatternColumnsRow(page, left, right));
    layout->addWidget(makePatternRule(page, Qt::Horizontal));
    layout->addLayout(makePatternResultsRow(page, m_circularGroupResults, m_circularSelectResults));
    return page;
}

void PatternPopup::applyLook()
{
    // A style sheet refers to images by url, so the glyphs are needed as files here, not as icons.
    const QString arrow = Glyphs::glyphFile(62, QColor(0x3C, 0x44, 0x50), 11);
    const QString switchOff = Glyphs::glyphFile(116, QColor(0xDC, 0xE0, 0xE6), 24);
    const QString switchOn = Glyphs::glyphFile(117, patternAccent, 24);
    // The selectors find widgets by object name or type, so renaming an object in the builders
    // above takes its look away. The placeholders stand for the arrow, the switch off and the
    // switch on.
    const QString own = QStringLiteral(
        "QDialog#patternPopup{background:#FFFFFF;}"
        "QDialog#patternPopup QWidget{font-family:'Inter';font-size:12px;}"
        "QLabel#patternRowLabel{color:#1F2937;font-weight:normal;background:transparent;}"
        "QLabel#patternSectionLabel{color:#1A73E8;font-weight:bold;background:transparent;padding-bottom:2px;}"
        "QLabel#patternTotalLabel{color:#1B2A5B;font-weight:bold;background:transparent;}"
        "QWidget#popupRule{background:#E4E7EC;}"
        "QDialog#patternPopup QLineEdit{background:#FFFFFF;border:1px solid #DCE0E6;border-radius:5px;"
        "color:#1F2937;}"
        "QDialog#patternPopup QLineEdit:focus{border:1px solid #1A73E8;}"
        "QDialog#patternPopup QLineEdit:disabled{background:#F7F8FA;color:#DCE0E6;border:1px solid #DCE0E6;}"
        "QDialog#patternPopup QComboBox{background:#FFFFFF;border:1px solid #DCE0E6;border-radius:5px;"
        "color:#1F2937;padding:0px 18px 0px 6px;}"
        "QDialog#patternPopup QComboBox:hover{border:1px solid #1A73E8;}"
        "QDialog#patternPopup QComboBox QLineEdit{border:0px;background:transparent;}"
        "QDialog#patternPopup QComboBox::drop-down{subcontrol-origin:padding;subcontrol-position:center right;"
        "width:18px;border:0px;}"
        "QDialog#patternPopup QComboBox::down-arrow{image:url(\"%1\");width:11px;height:11px;}"
        "QDialog#patternPopup QComboBox QAbstractItemView{background:#FFFFFF;border:1px solid #DCE0E6;"
        "selection-background-color:#E3EEFD;selection-color:#1A73E8;outline:0px;}"
        "QDialog#patternPopup QCheckBox{background:transparent;spacing:0px;}"
        "QDialog#patternPopup QCheckBox::indicator{width:24px;height:24px;}"
        "QDialog#patternPopup QCheckBox::indicator:unchecked{image:url(\"%2\");}"
        "QDialog#patternPopup QCheckBox::indicator:checked{image:url(\"%3\");}"
        "QDialog#patternPopup QPushButton{background:#FFFFFF;border:1px solid #DCE0E6;border-radius:6px;"
        "color:#1F2937;}"
        "QDialog#patternPopup QPushButton:hover{border:1px solid #1A73E8;color:#1A73E8;}"
        "QPushButton#popupOkBtn{background:#1A73E8;border:1px solid #1A73E8;color:#FFFFFF;}"
        "QPushButton#popupOkBtn:hover{background:#1667D2;border:1px solid #1667D2;color:#FFFFFF;}");
    // The popup's rules follow the shared sheet, so they win where both are equally specific.
    // Passing the three paths in one call fills them in a single pass, and a percent sign inside a
    // path is not taken for a placeholder.
    setStyleSheet(DialogTheme::dialogStyleSheet() + own.arg(arrow, switchOff, switchOn));
}

// The common gate for signals caused by control changes: it drops them while writeQuietly is
// running. The signal comes as a member pointer so that one helper serves them all.
void PatternPopup::emitUnlessUpdating(void (PatternPopup::*signal)())
{
    if (!m_updating)
        (this->*signal)();
}

void PatternPopup::connectControls()
{
    // One handler for every linear setting but the totals; the receiver is expected to read the
    // whole set, not a single change.
    const auto linearText = [this] { emitUnlessUpdating(&PatternPopup::linearValuesChanged); };
    // editTextChanged covers both typing and picking from the list. It fires on each keystroke, so
    // a half-typed number is reported as well and reads as its fallback.
    for (QComboBox *combo : {m_xColumns, m_xSpacing, m_xColumnShift, m_yRows, m_ySpacing, m_yRowShift})
        connect(combo, &QComboBox::editTextChanged, this, linearText);
    for (QComboBox *combo : {m_xSpacingMode, m_ySpacingMode})
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, linearText);
    for (QCheckBox *check : {m_reverseX, m_shiftByHalfX, m_mirrorColsX, m_mirrorColsY, m_reverseY, m_shiftByHalfY,
                             m_mirrorRowsX, m_mirrorRowsY, m_linearGroupResults, m_linearSelectResults})
        connect(check, &QAbstractButton::toggled, this, linearText);
    // The combo hands a Return its line edit has seen to it once more, and
    // losing the focus finishes the same entry again: one report per entry.
    const auto finished = [this](QLineEdit *edit, void (PatternPopup::*signal)()) {
        // Totals are reported when finished, not per keystroke: typing 120 gives one signal, not
        // one each for 1, 12 and 120.
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, signal] {
            if (!edit->isModified())
                return;
            // Cleared before the signal goes out, so a focus change caused by the receiver does
            // not report the same entry again.
            edit->setModified(false);
            emitUnlessUpdating(signal);
        });
    };
    finished(m_xTotalWidth->lineEdit(), &PatternPopup::linearTotalWidthEdited);
    finished(m_yTotalHeight->lineEdit(), &PatternPopup::linearTotalHeightEdited);

    // The arc fields and the step have separate signals, which lets the receiver tell which side
    // the user changed and write the other through setCircularStep or setCircularEnd.
    for (QComboBox *combo : {m_start, m_end, m_copies})
        connect(combo, &QComboBox::editTextChanged, this,
                [this] { emitUnlessUpdating(&PatternPopup::circularArcEdited); });
    connect(m_step, &QComboBox::editTextChanged, this,
            [this] { emitUnlessUpdating(&PatternPopup::circularStepEdited); });
    for (QLineEdit *edit : {m_centreX, m_centreY})
        connect(edit, &QLineEdit::textChanged, this, [this] {
            // Checked directly because two signals depend on it. The specific one goes first, so a
            // receiver can note that the centre was typed before the general change makes it read
            // the values.
            if (m_updating)
                return;
            emit circularCenterEdited();
            emit circularValuesChanged();
        });
    for (QCheckBox *check : {m_useObjectCentre, m_rotateObject, m_circularGroupResults, m_circularSelectResults})
        connect(check, &QAbstractButton::toggled, this,
                [this] { emitUnlessUpdating(&PatternPopup::circularValuesChanged); });

    // OK only reports; unlike Cancel, it does not close the dialog here.
    connect(m_okButton, &QAbstractButton::clicked, this, &PatternPopup::applyRequested);
    connect(m_cancelButton, &QAbstractButton::clicked, this, [this] {
        emit discardRequested();
        reject();
    });
}

// The stack must be switched before fitToPage, which measures the current page.
void PatternPopup::setPage(PatternPopup::Page page)
{
    const bool linear = page == Linear;
    setWindowTitle(linear ? tr("Linear Pattern") : tr("Circular Pattern"));
    setWindowIcon(Glyphs::icon(linear ? 24 : 25, patternAccent, 24));
    m_stack->setCurrentIndex(linear ? Linear : Circular);
    fitToPage();
    // Once more after the layout work still pending for the page.
    QTimer::singleShot(0, this, &PatternPopup::fitToPage);
    // Sent last, so receivers find the title, the page and the first fit already in place.
    emit pageChanged(page);
}

void PatternPopup::fitToPage()
{
    QWidget *shown = m_stack->currentWidget();
    if (!shown)
        return;
    // Drops cached size hints, which may date from before the page was shown or styled.
    if (shown->layout())
        shown->layout()->invalidate();
    // The larger of the two hints keeps the page from being cut off. Being fixed, this height has
    // to be set anew at each page change.
    m_stack->setFixedHeight(qMax(shown->minimumSizeHint().height(), shown->sizeHint().height()));
    // Makes the dialog's layout take in the stack's new height before sizeHint is read below.
    if (layout())
        layout()->activate();
    resize(width(), sizeHint().height());
    // Grown downwards from where it opened, its foot could hang below the
    // main window.
    keepInsideOwnerWindow(this);
}

int PatternPopup::currentPage() const
{
    return m_stack->currentIndex();
}

// Reads the controls as they stand, finished or not. The typed totals are not part of the struct;
// linearTotalWidth and linearTotalHeight supply them.
LinearPatternValues PatternPopup::linearValues() const
{
    LinearPatternValues values;
    // At least 1 for any text: a blank, 0 or 2.5 gives 1, and 4 gives 4. The row count follows the
    // same rule.
    values.columns = patternCountOf(m_xColumns->currentText(), 1, true);
    values.xSpacing = patternNumberOf(m_xSpacing->currentText());
    // The bare index, so it depends on the entry order in makePatternModeCombo.
    values.xSpacingMode = m_xSpacingMode->currentIndex();
    values.xColumnShift = patternNumberOf(m_xColumnShift->currentText());
    values.xShiftByHalf = m_shiftByHalfX->isChecked();
    values.reverseX = m_reverseX->isChecked();
    values.mirrorAltColsX = m_mirrorColsX->isChecked();
    values.mirrorAltColsY = m_mirrorColsY->isChecked();
    values.rows = patternCountOf(m_yRows->currentText(), 1, true);
    values.ySpacing = patternNumberOf(m_ySpacing->currentText());
    values.ySpacingMode = m_ySpacingMode->currentIndex();
    values.yRowShift = patternNumberOf(m_yRowShift->currentText());
    values.yShiftByHalf = m_shiftByHalfY->isChecked();
    values.reverseY = m_reverseY->isChecked();
    values.mirrorAltRowsX = m_mirrorRowsX->isChecked();
    values.mirrorAltRowsY = m_mirrorRowsY->isChecked();
    values.groupResults = m_linearGroupResults->isChecked();
    values.selectResults = m_linearSelectResults->isChecked();
    return values;
}

// Reads the centre fields even when they are disabled, so they should hold the centre that is
// meant to apply.
CircularPatternValues PatternPopup::circularValues() const
{
    CircularPatternValues values;
    values.startAngle = patternNumberOf(m_start->currentText());
    values.endAngle = patternNumberOf(m_end->currentText());
    values.step = patternNumberOf(m_step->currentText());
    // Unreadable text gives 0, and zero or negative entries pass through, so the caller has to
    // handle counts below 1.
    values.copies = patternCountOf(m_copies->currentText(), 0, false);
    values.centreX = patternNumberOf(m_centreX->text());
    values.centreY = patternNumberOf(m_centreY->text());
    values.rotateObject = m_rotateObject->isChecked();
    values.useObjectAsCentre = m_useObjectCentre->isChecked();
    values.groupResults = m_circularGroupResults->isChecked();
    values.selectResults = m_circularSelectResults->isChecked();
    return values;
}

// A cleared or blank total comes back as 0.0.
double PatternPopup::linearTotalWidth() const
{
    return patternNumberOf(m_xTotalWidth->currentText());
}

double PatternPopup::linearTotalHeight() const
{
    return patternNumberOf(m_yTotalHeight->currentText());
}

template<typename Write>
void PatternPopup::writeQuietly(Write write)
{
    // The earlier state is restored, not simply false, so a quiet write nested in another leaves
    // the outer one quiet to its end. The controls' signals arrive directly, while write is still
    // running.
    const bool was = m_updating;
    m_updating = true;
    write();
    m_updating = was;
}

// Shows computed totals without reporting them as typed ones. Width 52.5, height 10 and count 3
// give the fields 52.50 and 10.00 and a label ending in Count: 3.
void PatternPopup::setLinearTotals(double width, double height, int count)
{
    writeQuietly([&] {
        setComboNumberText(m_xTotalWidth, QString::number(width, 'f', 2));
        setComboNumberText(m_yTotalHeight, QString::number(height, 'f', 2));
        // The first arg call fills the two sizes together, the second the count.
        m_totalLabel->setText(tr("Total Size: %1 mm x %2 mm  (Count: %3)")
                                  .arg(QString::number(width, 'f', 2), QString::number(height, 'f', 2))
                                  .arg(count));
    });
}

// For when there is no size to show; the total getters then return 0.0.
void PatternPopup::clearLinearTotals()
{
    writeQuietly([&] {
        setComboNumberText(m_xTotalWidth, QString());
        setComboNumberText(m_yTotalHeight, QString());
        m_totalLabel->setText(tr("Total Size: -"));
    });
}

// Three decimals, as many as the field's validator admits. The text change would otherwise come
// back as linearValuesChanged.
void PatternPopup::setLinearXSpacing(double value)
{
    writeQuietly([&] { setComboNumberText(m_xSpacing, QString::number(value, 'f', 3)); });
}

void PatternPopup::setLinearYSpacing(double value)
{
    writeQuietly([&] { setComboNumberText(m_ySpacing, QString::number(value, 'f', 3)); });
}

// The rounded text is what circularValues reads back: 360 / 7 is written as 51.43, and 51.43 is
// the step from then on.
void PatternPopup::setCircularStep(double value)
{
    writeQuietly([&] { setComboNumberText(m_step, QString::number(value, 'f', 2)); });
}

// Rounded to two decimals in the same way; written quietly, it does not set off circularArcEdited.
void PatternPopup::setCircularEnd(double value)
{
    writeQuietly([&] { setComboNumberText(m_end, QString::number(value, 'f', 2)); });
}

// Both coordinates change inside one quiet write, so no signal goes out between them with only X
// updated.
void PatternPopup::setCircularCentre(double x, double y, bool editable)
{
    writeQuietly([&] {
        m_centreX->setText(QString::number(x, 'f', 2));
        m_centreY->setText(QString::number(y, 'f', 2));
    });
    setCentreEditable(editable);
}

// Disabled fields keep their text.
void PatternPopup::setCentreEditable(bool editable)
{
    m_centreX->setEnabled(editable);
    m_centreY->setEnabled(editable);
}

void PatternPopup::closeEvent(QCloseEvent *event)
{
    // Sent before the base class handles the close, so listeners can still read the dialog's
    // values.
    emit discardRequested();
    QDialog::closeEvent(event);
}

void PatternPopup::keyPressEvent(QKeyEvent *event)
{
    // Handled here so that the discard is announced before the dialog is rejected.
    if (event->key() == Qt::Key_Escape) {
        emit discardRequested();
        reject();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return arrives here after the focused field has let it pass. Accepting it in an entry
        // field stops the base class from clicking the default button; with the focus elsewhere,
        // it goes on to QDialog and may trigger OK.
        QWidget *focus = focusWidget();
        if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QComboBox *>(focus)
            || qobject_cast<QAbstractSpinBox *>(focus)) {
            // Finishing an entry never clicks OK.
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}
