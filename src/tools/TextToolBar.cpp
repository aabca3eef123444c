/*
 * Builds a row of text controls in four sections and keeps it usable at whatever width it is
 * given. The helpers at the top make uniformly sized buttons, combos and layouts; the constructor
 * builds the sections, then the row that holds them, then the style sheet. Each resize measures
 * the sections again and moves them between the bar and a popup panel, so a section's parent
 * widget tells where it currently sits. The text controls get only their starting values here; the
 * one signal connected is the overflow button's click, which opens and closes the panel.
 */
#include "tools/TextToolBar.h"

#include "app/Glyphs.h"
#include "app/ToolButton.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFontComboBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QResizeEvent>
#include <QStringList>
#include <QVBoxLayout>

namespace {

// These colours reach the glyph icons only. applyBarStyle repeats the same three values as hex
// text for the combos (#1F2937, #1A73E8, #DCE0E6), so a change of palette has to be made in both
// places.
const QColor textBarInk(0x1F, 0x29, 0x37);
const QColor textBarAccent(0x1A, 0x73, 0xE8);
const QColor textBarDisabled(0xDC, 0xE0, 0xE6);

// The small square buttons of the bar: 25 x 25 with a 16 px glyph. Their
// tooltip also names them for assistive tools, since they carry no text.
ToolButton *makeFormatButton(QWidget *parent, int glyph, const QString &toolTip, const char *objectName,
                             bool checkable)
{
    auto *button = new ToolButton(glyph, QString(), toolTip, QLatin1String(objectName), parent, textBarInk,
                                  checkable);
    button->setFixedSize(25, 25);
    button->setIconSize(QSize(16, 16));
    // The glyph is requested at 16 px, the icon size set just above; the two numbers have to
    // change together or the icon is scaled.
    button->setIcon(Glyphs::stateIcon(glyph, textBarInk, textBarAccent, textBarDisabled, 16));
    button->setAccessibleName(toolTip);
    button->setBordered(true);
    return button;
}

// currentIndex counts from 0 in items and picks the starting text. The fixed width matters to the
// layout, because it feeds the section's size hint that relayoutSections adds up.
QComboBox *makeEditableCombo(QWidget *parent, const QStringList &items, int currentIndex, int width,
                             const QString &tip, const char *objectName)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(objectName));
    combo->addItems(items);
    combo->setCurrentIndex(currentIndex);
    combo->setEditable(true);
    combo->setFixedSize(width, 25);
    combo->setToolTip(tip);
    combo->setStatusTip(tip);
    combo->setAccessibleName(tip);
    // lineEdit() is null until the combo is editable, so this has to come after setEditable.
    combo->lineEdit()->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    return combo;
}

// The row has no parent yet. The caller must hand it to addLayout or setLayout, which takes
// ownership; until then nothing deletes it.
QHBoxLayout *makeButtonRow(int spacing)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

// Unlike makeButtonRow, this installs the layout on the section at once, so the section owns it
// and must not have a layout already.
QVBoxLayout *makeSectionColumn(QWidget *section)
{
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    return column;
}

// A larger button that carries its own text, so it is given no separate accessible name. It is
// never checkable: a conversion is a single action, not a state.
ToolButton *makeConversionButton(QWidget *parent, int glyph, const QString &text, const QString &toolTip,
                                 const char *objectName, const QColor &accent)
{
    auto *button = new ToolButton(glyph, text, toolTip, QLatin1String(objectName), parent, accent, false);
    button->setButtonSize(QSize(58, 54));
    button->setIconSize(QSize(26, 26));
    // darker(115) divides the brightness by 1.15; for the blue 1A73E8 the strongest channel falls
    // from 232 to about 202.
    button->setIcon(Glyphs::stateIcon(glyph, accent, accent.darker(115), textBarDisabled, 26));
    button->setBordered(true);
    return button;
}

// The display order of the sections on the bar, by their list index.
constexpr int textBarDisplayOrder[] = {0, 3, 1, 2};

} // namespace

// The order is fixed: buildMainRow places the sections and the overflow button that buildSections
// creates. relayoutSections uses both rows without a null check, so they must exist before the
// first resize event arrives.
TextToolBar::TextToolBar(QWidget *parent)
    : QWidget(parent)
{
    buildSections();
    buildMainRow();
    applyBarStyle();
}

// Each control is created as a child of its section, so it moves along when the section changes
// between bar and panel. The public pointers stay valid through such a move.
void TextToolBar::buildSections()
{
    // Font: family and size over the style toggles.
    auto *font = new QWidget(this);
    QVBoxLayout *fontColumn = makeSectionColumn(font);
    QHBoxLayout *familyRow = makeButtonRow(4);
    fontFamilyCombo = new QFontComboBox(font);
    fontFamilyCombo->setObjectName(QStringLiteral("fontFamilyCombo"));
    fontFamilyCombo->setFixedSize(150, 25);
    fontFamilyCombo->setToolTip(tr("Font Family"));
    fontFamilyCombo->setAccessibleName(tr("Font Family"));
    // Index 2 makes 10 the starting size.
    fontSizeCombo = makeEditableCombo(font,
                                      {QStringLiteral("6"), QStringLiteral("8"), QStringLiteral("10"),
                                       QStringLiteral("12"), QStringLiteral("14"), QStringLiteral("16"),
                                       QStringLiteral("18"), QStringLiteral("20"), QStringLiteral("24"),
                                       QStringLiteral("30"), QStringLiteral("36"), QStringLiteral("48"),
                                       QStringLiteral("72")},
                                      2, 62, tr("Font Size"), "fontSizeCombo");
    familyRow->addWidget(fontFamilyCombo);
    familyRow->addWidget(fontSizeCombo);
    familyRow->addStretch();
    fontColumn->addLayout(familyRow);

    QHBoxLayout *styleRow = makeButtonRow(2);
    // The seven style buttons belong to no button group, so each one switches on and off by
    // itself, unlike the alignment and case buttons below.
    boldBtn = makeFormatButton(font, 33, tr("Bold"), "boldBtn", true);
    italicBtn = makeFormatButton(font, 34, tr("Italic"), "italicBtn", true);
    underlineBtn = makeFormatButton(font, 35, tr("Underline"), "underlineBtn", true);
    strikeoutBtn = makeFormatButton(font, 36, tr("Strikeout"), "strikeoutBtn", true);
    overlineBtn = makeFormatButton(font, 37, tr("Overline"), "overlineBtn", true);
    superscriptBtn = makeFormatButton(font, 38, tr("Superscript"), "superscriptBtn", true);
    subscriptBtn = makeFormatButton(font, 39, tr("Subscript"), "subscriptBtn", true);
    // A shortcut clicks its button, so it emits the same toggled signal as the mouse does and
    // needs no handler of its own.
    boldBtn->setShortcut(QKeySequence::Bold);
    italicBtn->setShortcut(QKeySequence::Italic);
    underlineBtn->setShortcut(QKeySequence::Underline);
    for (ToolButton *button :
         {boldBtn, italicBtn, underlineBtn, strikeoutBtn, overlineBtn, superscriptBtn, subscriptBtn})
        styleRow->addWidget(button);
    styleRow->addStretch();
    fontColumn->addLayout(styleRow);

    // Spacing and alignment.
    auto *spacing = new QWidget(this);
    QVBoxLayout *spacingColumn = makeSectionColumn(spacing);
    QHBoxLayout *spacingRow = makeButtonRow(4);
    const QStringList spacings{QStringLiteral("0"),  QStringLiteral("1"),  QStringLiteral("2"),
                               QStringLiteral("5"),  QStringLiteral("10"), QStringLiteral("15"),
                               QStringLiteral("20"), QStringLiteral("25"), QStringLiteral("50")};
    letterSpacingCombo = makeEditableCombo(spacing, spacings, 0, 62, tr("Letter Spacing"), "letterSpacingCombo");
    wordSpacingCombo = makeEditableCombo(spacing, spacings, 0, 62, tr("Word Spacing"), "wordSpacingCombo");
    spacingRow->addWidget(letterSpacingCombo);
    spacingRow->addWidget(wordSpacingCombo);
    spacingRow->addStretch();
    spacingColumn->addLayout(spacingRow);

    QHBoxLayout *alignRow = makeButtonRow(2);
    alignLeftBtn = makeFormatButton(spacing, 45, tr("Align Left"), "alignLeftBtn", true);
    alignCenterBtn = makeFormatButton(spacing, 46, tr("Align Center"), "alignCenterBtn", true);
    alignRightBtn = makeFormatButton(spacing, 47, tr("Align Right"), "alignRightBtn", true);
    alignJustifyBtn = makeFormatButton(spacing, 48, tr("Justify"), "alignJustifyBtn", true);
    // In an exclusive group, checking one button unchecks the previous one, and a click on the
    // checked button leaves it checked. Whoever sets the state therefore only has to check the
    // right button.
    alignGroup = new QButtonGroup(this);
    alignGroup->setExclusive(true);
    for (ToolButton *button : {alignLeftBtn, alignCenterBtn, alignRightBtn, alignJustifyBtn}) {
        alignGroup->addButton(button);
        alignRow->addWidget(button);
    }
    alignRow->addStretch();
    // An exclusive group starts with nothing checked, so the default is chosen by hand.
    alignLeftBtn->setChecked(true);
    spacingColumn->addLayout(alignRow);

    // Conversion.
    auto *conversion = new QWidget(this);
    QHBoxLayout *conversionRow = makeButtonRow(3);
    conversion->setLayout(conversionRow);
    toImageBtn = makeConversionButton(conversion, 49, tr("To Image"), tr("Create an image from the selected text"),
                                      "toImageBtn", QColor(0x1A, 0x73, 0xE8));
    toVectorBtn = makeConversionButton(conversion, 50, tr("To Vector"),
                                       tr("Create vector paths from the selected text"), "toVectorBtn",
                                       QColor(0x1E, 0x8E, 0x3E));
    conversionRow->addWidget(toImageBtn);
    conversionRow->addWidget(toVectorBtn);

    // Case.
    auto *caseSection = new QWidget(this);
    QVBoxLayout *caseColumn = makeSectionColumn(caseSection);
    // This row is a widget rather than a bare layout because only a widget can be given a fixed
    // height.
    auto *firstCaseRow = new QWidget(caseSection);
    firstCaseRow->setFixedHeight(25);
    QHBoxLayout *firstCaseLayout = makeButtonRow(2);
    firstCaseRow->setLayout(firstCaseLayout);
    allUpperCaseBtn = makeFormatButton(firstCaseRow, 40, tr("All Uppercase"), "allUpperCaseBtn", true);
    allLowerCaseBtn = makeFormatButton(firstCaseRow, 41, tr("All Lowercase"), "allLowerCaseBtn", true);
    smallCapsBtn = makeFormatButton(firstCaseRow, 42, tr("Small Caps"), "smallCapsBtn", true);
    for (ToolButton *button : {allUpperCaseBtn, allLowerCaseBtn, smallCapsBtn})
        firstCaseLayout->addWidget(button);
    firstCaseLayout->addStretch();
    caseColumn->addWidget(firstCaseRow);
    QHBoxLayout *secondCaseRow = makeButtonRow(2);
    capitalizeEachBtn = makeFormatButton(caseSection, 43, tr("Capitalize Each Word"), "capitalizeEachBtn", true);
    mixedCaseBtn = makeFormatButton(caseSection, 44, tr("Mixed Case"), "mixedCaseBtn", true);
    secondCaseRow->addWidget(capitalizeEachBtn);
    secondCaseRow->addWidget(mixedCaseBtn);
    secondCaseRow->addStretch();
    caseColumn->addLayout(secondCaseRow);
    caseGroup = new QButtonGroup(this);
    caseGroup->setExclusive(true);
    for (ToolButton *button : {allUpperCaseBtn, allLowerCaseBtn, smallCapsBtn, capitalizeEachBtn, mixedCaseBtn})
        caseGroup->addButton(button);
    mixedCaseBtn->setChecked(true);

    // The position in this list is the index that textBarDisplayOrder uses. A new section needs an
    // entry there too; without one it would be a child of the bar that sits in no layout.
    sections = {font, spacing, conversion, caseSection};
    // With a fixed policy a section is laid out at its size hint, the same width relayoutSections
    // counts with.
    for (QWidget *section : qAsConst(sections))
        section->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    overflowBtn = new ToolButton(61, QString(), tr("More text tools"), QStringLiteral("overflowBtn"), this,
                                 textBarInk, false);
    overflowBtn->setFixedSize(25, 25);
    overflowBtn->setIconSize(QSize(16, 16));
    overflowBtn->setIcon(Glyphs::stateIcon(61, textBarInk, textBarAccent, textBarDisabled, 16));
    overflowBtn->setAccessibleName(tr("More text tools"));
    // Hidden until relayoutSections finds that something does not fit.
    overflowBtn->hide();
    connect(overflowBtn, &QAbstractButton::clicked, this, &TextToolBar::toggleOverflowPanel);

    // Qt::Popup makes the panel a window of its own that closes on a click outside it. As a child
    // of the bar it still inherits the bar's style sheet and is deleted with it.
    overflowPanel = new QWidget(this, Qt::Popup);
    overflowPanel->setObjectName(QStringLiteral("overflowPanel"));
    overflowPanel->setAttribute(Qt::WA_StyledBackground);
    overflowRow = new QHBoxLayout(overflowPanel);
    overflowRow->setContentsMargins(8, 8, 8, 8);
    overflowRow->setSpacing(8);
    overflowPanel->hide();
}

void TextToolBar::buildMainRow()
{
    // Sections all start on the bar, whatever its width; the first resize moves out those that do
    // not fit.
    mainRow = new QHBoxLayout(this);
    mainRow->setContentsMargins(0, 0, 0, 0);
    mainRow->setSpacing(8);
    for (int index : textBarDisplayOrder)
        mainRow->addWidget(sections.at(index), 0, Qt::AlignTop);
    mainRow->addWidget(overflowBtn);
    // The stretch takes the spare width, which keeps the sections packed at the left. It has to
    // stay last, behind the overflow button.
    mainRow->addStretch();
}

// The selectors name overflowPanel, toImageBtn and toVectorBtn by object name, so renaming one of
// these in buildSections silently drops its style.
void TextToolBar::applyBarStyle()
{
    setObjectName(QStringLiteral("textToolBar"));
    // An explicit minimum replaces the one the layout would impose. Together with the ignored
    // horizontal policy it lets the bar shrink below the width of its sections, down to the
    // overflow button's 25 px; otherwise the sections would hold the bar open and never overflow.
    setMinimumWidth(25);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    const QString combos =
        QStringLiteral("QComboBox, QFontComboBox{background:%1;border:1px solid %2;border-radius:6px;color:%3;"
                       "font:normal normal %4px '%5';padding:0px 20px 0px 8px;}"
                       "QComboBox:hover, QFontComboBox:hover{border:1px solid %6;}"
                       "QComboBox::drop-down, QFontComboBox::drop-down{border:0px;width:18px;"
                       "subcontrol-origin:padding;subcontrol-position:center right;}"
                       "QComboBox QAbstractItemView{background:%1;border:1px solid %2;"
                       "selection-background-color:#E3EEFD;selection-color:%6;outline:0px;}")
            .arg(QStringLiteral("#FFFFFF"), QStringLiteral("#DCE0E6"), QStringLiteral("#1F2937"),
                 QStringLiteral("12"), QStringLiteral("Inter"), QStringLiteral("#1A73E8"));
    // The glyph file's path may hold blanks, hence the quotes.
    const QString arrow = QStringLiteral("QComboBox::down-arrow, QFontComboBox::down-arrow{image:url(\"")
        + Glyphs::glyphFile(62, QColor(0x3C, 0x44, 0x50), 11) + QStringLiteral("\");width:11px;height:11px;}");
    const QString panel = QStringLiteral("QWidget#overflowPanel{background:%1;border:1px solid %2;border-radius:8px;}")
                              .arg(QStringLiteral("#FFFFFF"), QStringLiteral("#E4E7EC"));
    const QString conversion = QStringLiteral("QToolButton#toImageBtn, QToolButton#toVectorBtn{padding-top:7px;}");
    setStyleSheet(combos + arrow + panel + conversion);
}

void TextToolBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayoutSections();
}

// Works in three passes: measure, decide, move. Room is handed out in list order, while
// orderBarSections restores the display order at the end.
void TextToolBar::relayoutSections()
{
    int available = width();
    if (available <= 0 || relayoutGuard)
        return;
    // Moving, showing and hiding widgets can resize the bar and call back into this method; the
    // flag turns such a nested call into a no-op. It must be cleared on every way out from here.
    relayoutGuard = true;

    const int spacing = mainRow->spacing();
    // Size hints are used rather than current widths, since a section in the closed panel has no
    // meaningful width on the bar. One gap is counted for each section, the last included.
    int total = 0;
    for (const QWidget *section : qAsConst(sections))
        total += section->sizeHint().width() + spacing;
    const bool overflow = total > available;
    // The button takes room only when it is needed, so the bar is tested without it first. With
    // hints of 200, 130, 120 and 80 the total is 562; in a bar of 340 with a button hint of 25,
    // 340 - 33 = 307 remains.
    if (overflow)
        available -= overflowBtn->sizeHint().width() + spacing;

    // A section that does not fit does not keep a later, narrower one off the bar.
    QList<bool> overflowed;
    // Continuing that example: font ends at 208 and fits; spacing would end at 346 and conversion
    // at 336, so both go to the panel; case ends at 296 and stays. An exact fit counts as fitting.
    int running = 0;
    for (const QWidget *section : qAsConst(sections)) {
        const int needed = running + section->sizeHint().width() + spacing;
        const bool fits = needed <= available;
        overflowed.append(!fits);
        if (fits)
            running = needed;
    }

    for (int i = 0; i < sections.size(); ++i) {
        QWidget *section = sections.at(i);
        QHBoxLayout *target = overflowed.at(i) ? overflowRow : mainRow;
        // A layout's parentWidget is the widget it is installed on, so this compares the section's
        // present home with the wanted one and leaves a section alone that is already there.
        if (section->parentWidget() != target->parentWidget()) {
            // Only one of the two rows holds the section; removing it from the other does nothing.
            // Adding it to a row also makes it a child of that row's widget.
            mainRow->removeWidget(section);
            overflowRow->removeWidget(section);
            if (overflowed.at(i))
                overflowRow->addWidget(section, 0, Qt::AlignTop);
            else
                mainRow->insertWidget(0, section, 0, Qt::AlignTop);
        }
        // A new parent hides the widget.
        section->setVisible(true);
    }
    // Returning sections were inserted at the front in list order, so the bar's order is wrong
    // until this runs.
    orderBarSections(overflowed);

    // When the total is too large at least one section was left out, so the button shows exactly
    // when the panel has content.
    overflowBtn->setVisible(overflow);
    // The contents may have changed, so an open panel is closed; it is measured afresh when it is
    // next opened.
    overflowPanel->hide();
    relayoutGuard = false;
}

// Takes each section on the bar out and puts it back at the next position from the front, which
// pushes the overflow button and the stretch behind them. If only section 1 is in the panel,
// sections 0, 3 and 2 get positions 0, 1 and 2.
void TextToolBar::orderBarSections(const QList<bool> &overflowed)
{
    int position = 0;
    for (int index : textBarDisplayOrder) {
        if (overflowed.at(index))
            continue;
        QWidget *section = sections.at(index);
        mainRow->removeWidget(section);
        mainRow->insertWidget(position++, section, 0, Qt::AlignTop);
    }
}

void TextToolBar::toggleOverflowPanel()
{
    if (overflowPanel->isVisible()) {
        overflowPanel->hide();
        return;
    }
    // Polished first: the style sheet's border changes the panel's size.
    overflowPanel->ensurePolished();
    // The move below needs the final width. For a button of 25 x 25 and a panel 140 wide, the
    // offset is (25 - 140, 25 + 4) = (-115, 29) from the button's corner.
    overflowPanel->adjustSize();
    // Right edge on the button's right edge, 4 px below it.
    overflowPanel->move(
        overflowBtn->mapToGlobal(QPoint(overflowBtn->width() - overflowPanel->width(), overflowBtn->height() + 4)));
    overflowPanel->show();
}
