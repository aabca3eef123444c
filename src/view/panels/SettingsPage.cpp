/*
 * Shows the infill and outline settings of a record as editable fields, and hands them back as
 * whole records or one field at a time. A table of number fields, each pairing a combo box with
 * its rule and the member it edits, drives loading, reading, checking and committing. setValues
 * leaves the loaded text and exact value on each combo, and later reads compare against these to
 * tell a user's edit from a loaded number. An accepted edit changes no record here: the page emits
 * propertyEdited, and a listener can fetch the value with readFieldInto. Both sections must be
 * built before the layout that takes in their cards, and the first values are loaded before the
 * edit signals are connected.
 */
#include "view/panels/SettingsPage.h"

#include "app/DpiScaling.h"
#include "app/Glyphs.h"
#include "app/SmallWidgets.h"
#include "app/ToggleSwitch.h"
#include "dialogs/WheelGuard.h"
#include "document/InfillSettings.h"
#include "document/LayerPalette.h"
#include "document/MixedValue.h"
#include "document/OutlineSettings.h"
#include "document/PlotProperties.h"
#include "view/panels/ComboPopupDelegate.h"
#include "view/panels/PropertiesFileRow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The first name is also spelled out in the style sheet's selectors and marks the combos that
// applyPageScale resizes, so it can't be renamed here alone. The others hold the edit state of a
// single widget.
const char settingsFieldProperty[] = "settingsField";
const char loadedTextProperty[] = "loadedText";
const char loadedValueProperty[] = "loadedValue";
const char userEditedProperty[] = "userEditedValue";
const char mixedValueProperty[] = "mixedValue";

// A shown value of a million or more is the mixed marker of a combined record.
constexpr double mixedDisplayLimit = 1000000.0;

const QString textColour = QStringLiteral("#1F2937");
const QString accentColour = QStringLiteral("#1A73E8");
const QString borderColour = QStringLiteral("#E4E7EC");
const QString fontFamily = QStringLiteral("Inter");
const QColor glyphColour(0x3C, 0x44, 0x50);
const QColor disabledGlyphColour(0x9A, 0xA3, 0xAF);

// Status styles go on the label itself because its colour changes with the kind of message; the
// page's sheet has no rule for that label.
const QString errorStyle = QStringLiteral("color:#A32626;background:transparent;");
const QString successStyle = QStringLiteral("color:#17633C;background:transparent;");
const QString infoStyle = QStringLiteral("color:#235B91;background:transparent;");

// The lists are suggestions: the combos are editable, and a number outside its list is accepted as
// long as it passes the field's rule.
const QStringList speedList = {QStringLiteral("30"),  QStringLiteral("50"),  QStringLiteral("100"),
                               QStringLiteral("150"), QStringLiteral("200"), QStringLiteral("300"),
                               QStringLiteral("400")};
const QStringList powerList = {QStringLiteral("1"),  QStringLiteral("30"), QStringLiteral("50"),
                               QStringLiteral("60"), QStringLiteral("70"), QStringLiteral("80"),
                               QStringLiteral("90"), QStringLiteral("95"), QStringLiteral("98")};
const QStringList countList = {QStringLiteral("1"), QStringLiteral("2"),  QStringLiteral("3"),
                               QStringLiteral("4"), QStringLiteral("5"),  QStringLiteral("10"),
                               QStringLiteral("50")};
const QStringList frequencyList = {QStringLiteral("2000"),  QStringLiteral("5000"),
                                   QStringLiteral("10000"), QStringLiteral("15000"),
                                   QStringLiteral("20000"), QStringLiteral("25000")};

// The object name is what the page's style sheet selects on, and the attribute makes the widget
// paint the background given there.
QWidget *styledWidget(const QString &objectName, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(objectName);
    widget->setAttribute(Qt::WA_StyledBackground, true);
    return widget;
}

QWidget *makeDivider(QWidget *parent)
{
    QWidget *divider = styledWidget(QStringLiteral("settingsDivider"), parent);
    // One pixel at every scale, so it doesn't go through scaledPx.
    divider->setFixedHeight(1);
    return divider;
}

// An integer setting takes the value truncated; what no int can hold is mixed.
qint32 integerSetting(double value)
{
    // The range is tested before the cast because casting NaN or an out-of-range double to an
    // integer is undefined. The upper bound is excluded and the lower one allowed: 2147483647.5
    // passes and truncates to 2147483647, while 2147483648 is mixed.
    if (!std::isfinite(value) || value >= 2147483648.0 || value < -2147483648.0)
        return MixedValue::mixedInteger;
    // Truncation goes towards zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<qint32>(std::trunc(value));
}

int switchState(const ToggleSwitch *toggle)
{
    // The switch itself knows just on and off, so the mixed state lives in a property. It has to
    // be asked first, or a mixed switch would be read as a plain on or off.
    if (toggle->property(mixedValueProperty).toBool())
        return MixedValue::mixedSwitch;
    return toggle->isChecked() ? 2 : 0;
}

void setSwitchState(ToggleSwitch *toggle, int state)
{
    const bool mixed = state == MixedValue::mixedSwitch;
    // Written for plain states too, so that loading an on or off value clears the mark left by an
    // earlier mixed one.
    toggle->setProperty(mixedValueProperty, mixed);
    toggle->setChecked(state == 2);
    toggle->setAccessibleDescription(
        mixed ? SettingsPage::tr("Mixed values; click to turn on for all selected items") : QString());
    toggle->update();
}

bool isUserEdited(const QComboBox *field)
{
    // A field that was never loaded has no such property, which reads as false.
    return field->property(userEditedProperty).toBool();
}

bool isUntouched(const QComboBox *field)
{
    // Both tests are needed. If 0.123 is shown as 0.12 and the user types 0.12 again, the text
    // still matches, but the flag makes it an edit and the value becomes 0.12. The text test
    // catches a change that arrived without the flag.
    return !isUserEdited(field) && field->currentText() == field->property(loadedTextProperty).toString();
}

// Changes the text but not the loaded text, loaded value or edited flag; a caller that wants the
// field to count as edited or untouched has to set the flag itself.
void setEditTextQuietly(QComboBox *field, const QString &text)
{
    const QSignalBlocker blocker(field);
    setComboNumberText(field, text);
}

} // namespace

// How one number field is checked, shown and stored.
struct SettingsPage::NumberField
{
    // Positive excludes 0, Percent takes 0 to 100 with both ends, and NonNegative allows 0. Any
    // leaves just the general size limit in validateField.
    enum Rule { Positive, Percent, NonNegative, Any };

    QComboBox *combo = nullptr;
    Rule rule = Positive;
    // A fraction in a whole field is refused, not rounded: 2.0 passes and 2.5 does not.
    bool whole = false;
    int decimals = -1; // below 0: the shortest form
    // Exactly one of these four is set in an entry. It picks both the record and the type, and
    // read falls through to the last one without testing it, so an entry with none set would use a
    // null member pointer.
    double InfillSettings::*infillDouble = nullptr;
    qint32 InfillSettings::*infillInteger = nullptr;
    double OutlineSettings::*outlineDouble = nullptr;
    qint32 OutlineSettings::*outlineInteger = nullptr;

    // Both records must be given, although just one is looked at. Integers widen to double without
    // loss, which lets one path handle both types.
    double read(const InfillSettings &infill, const OutlineSettings &outline) const
    {
        if (infillDouble)
            return infill.*infillDouble;
        if (infillInteger)
            return infill.*infillInteger;
        if (outlineDouble)
            return outline.*outlineDouble;
        return outline.*outlineInteger;
    }

    // Stores without checking the rule; validateField has to run first where that matters. Returns
    // false when the record the field belongs to was not passed in, so a caller may pass null for
    // the record it doesn't want changed.
    bool write(InfillSettings *infill, OutlineSettings *outline, double value) const
    {
        if (infillDouble || infillInteger) {
            if (!infill)
                return false;
            if (infillDouble)
                infill->*infillDouble = value;
            else
                infill->*infillInteger = integerSetting(value);
            return true;
        }
        if (!outline)
            return false;
        if (outlineDouble)
            outline->*outlineDouble = value;
        else
            outline->*outlineInteger = integerSetting(value);
        return true;
    }
};

namespace {

// The shown text of a number: empty for the mixed marker.
QString numberText(double value, int decimals)
{
    // 999999 is still shown as a number, while 1000000 and above leave the field blank.
    if (value >= mixedDisplayLimit)
        return QString();
    // Fifteen significant digits hide binary rounding noise, so the sum of 0.1 and 0.2 shows as
    // 0.3, and a value of 100 shows without a decimal point.
    if (decimals < 0)
        return QString::number(value, 'g', 15);
    // Fixed decimals round for display: 0.123 with two decimals becomes 0.12. setFieldValue keeps
    // the exact number beside the text.
    return QString::number(value, 'f', decimals);
}

// Replaces whatever the field holds, including text typed but not yet committed, and makes the
// field untouched again. Text and exact value are stored together so that fieldValue can return
// the number rather than its rounded display.
void setFieldValue(QComboBox *field, double value, int decimals)
{
    if (!field)
        return;
    const QString text = numberText(value, decimals);
    // Loading must not look like the user picking or typing something, so the combo stays silent
    // while its text is replaced.
    const QSignalBlocker blocker(field);
    setComboNumberText(field, text);
    field->setProperty(loadedTextProperty, text);
    field->setProperty(loadedValueProperty, value);
    field->setProperty(userEditedProperty, false);
}

// A value shown rounded reads back exactly while the user has not touched it.
double fieldValue(const QComboBox *field)
{
    if (!field)
        return MixedValue::mixedDouble;
    const QVariant loadedValue = field->property(loadedValueProperty);
    // The validity test covers a field that was never loaded: with an empty text it would match
    // its missing loaded text and otherwise read as 0.
    if (isUntouched(field) && loadedValue.isValid())
        return loadedValue.toDouble();
    const QString text = field->currentText().trimmed();
    // A cleared field reads as mixed, not as zero, so emptying a speed can't turn into a speed of
    // 0.
    if (text.isEmpty())
        return MixedValue::mixedDouble;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // The conversion uses the C locale, so 1.5 is read and 1,5 is refused whatever the system
    // language. It also takes inf and nan as numbers, which the finite test turns away.
    if (!ok || !std::isfinite(value))
        return MixedValue::mixedDouble;
    return value;
}

} // namespace

SettingsPage::SettingsPage(QWidget *parent, const QString &presetFolder)
    : QWidget(parent), m_presetFolder(presetFolder)
{
    buildInfillSection();
    buildOutlineSection();
    buildLayout();
    applyPageStyle();
    // A wheel over the page scrolls it. Its boxes set the speeds and powers
    // of the job: only one the user clicked into steps by the wheel, and a
    // value that is no item of its list steps to its neighbour.
    auto *wheelGuard = new WheelGuard(this, WheelGuard::FocusedKeepsWheel);
    // The search is recursive and sees what exists at this moment, so it has to come after the
    // building calls. It also takes in any combo box inside the preset row.
    const QList<QComboBox *> boxes = findChildren<QComboBox *>();
    for (QComboBox *box : boxes)
        wheelGuard->guard(box);

    connect(m_infill.chevron, &QToolButton::clicked, this, &SettingsPage::toggleInfillSection);
    connect(m_outline.chevron, &QToolButton::clicked, this, &SettingsPage::toggleOutlineSection);
    for (SettingsSection *section : {&m_infill, &m_outline}) {
        // This fires for both directions of the toggle, so switching the advanced rows off in a
        // collapsed section opens that section too. The captured pointer refers to a member of the
        // page and stays valid as long as the connection.
        connect(section->advancedToggle, &QToolButton::toggled, this, [this, section] {
            // Asking for the advanced rows of a collapsed section opens it.
            section->expanded = true;
            applySectionState(*section);
        });
    }
    // Infill starts open and outline folded. Applying the state also hides the advanced rows,
    // since both toggles start unchecked.
    m_infill.expanded = true;
    applySectionState(m_infill);
    m_outline.expanded = false;
    applySectionState(m_outline);

    // Replaces the first list entries, which the combos show after being filled, with real
    // defaults. The preset row gets the default record's name.
    setValues(defaultPlotProperties, false);
    connectFieldEdits();
}

SettingsPage::~SettingsPage()
{
    // The fields outlive this body: tearing the page down can move the focus
    // out of one that holds typed text, which must not reach the page then.
    const QList<QObject *> children = findChildren<QObject *>();
    // Naming the page as receiver with no signal removes every connection from the child to the
    // page. That includes the lambdas, because they were connected with the page as their context.
    for (QObject *child : children)
        disconnect(child, nullptr, this, nullptr);
}

// ---- Sizes -----------------------------------------------------------------

int SettingsPage::scaledPxValue(double dpi, double pageScale, int px)
{
    // Without a usable resolution the size is returned as given, and the page scale is left out as
    // well.
    if (dpi <= 0.0)
        return px;
    // Below 96 dpi sizes don't shrink, and above 192 dpi they stop growing.
    const double factor = qBound(1.0, dpi / 96.0, 2.0);
    // Halves round up. 11 px at 120 dpi is 13.75 and becomes 14; with a page scale of 0.9 it is
    // 12.375 and becomes 12.
    const int value = static_cast<int>(std::floor(px * factor * pageScale + 0.5));
    // Keeps a thin line or small gap from vanishing. It also means that a request for 0 px yields
    // 1, so true zeros are written directly.
    return qMax(1, value);
}

int SettingsPage::scaledPx(int px) const
{
    // The result depends on the page scale in force at the call. A size that should follow the
    // page's width therefore has to be set again in applyPageScale, not just while building.
    return scaledPxValue(logicalDpiX(), m_pageScale, px);
}

double SettingsPage::pageScaleForWidth(int width)
{
    // The page is at full size from 520 px and yields one of three steps: 1.0, 0.95 or 0.9. A
    // width of 500 gives 0.96, times 20 is 19.2, rounded 19, so 0.95; 470 gives 18.1, so 0.9.
    // Steps keep a drag of the splitter from restyling the page at each pixel.
    const double ratio = width / 520.0;
    if (ratio > 1.0)
        return 1.0;
    if (ratio > 0.88)
        return std::round(ratio * 20.0) / 20.0;
    return 0.9;
}

void SettingsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Resizes that stay within one step end at the first test of applyPageScale.
    applyPageScale(pageScaleForWidth(width()));
}

namespace {

void sizeValueCombo(QComboBox *combo, const SettingsPage *page)
{
    combo->setFixedHeight(page->scaledPx(30));
    combo->setMinimumWidth(page->scaledPx(96));
    // The same 156 as the fixed width of the field host in makeSettingRow and applyPageScale; the
    // three belong together, or combos would be cut off or fall short of their column.
    combo->setMaximumWidth(page->scaledPx(156));
}

void sizeSectionHeader(QWidget *header, const SettingsPage *page)
{
    header->setFixedHeight(page->scaledPx(40));
    // The height applies in either case, but margins and spacing need the layout, so
    // makeSectionHeader calls this after installing it.
    if (QLayout *layout = header->layout()) {
        layout->setContentsMargins(page->scaledPx(12), 0, page->scaledPx(12), 0);
        layout->setSpacing(page->scaledPx(8));
    }
}

} // namespace

// Used both while building and on a change of scale, so the two give the same sizes. It needs the
// chevron, the toggle and a body with a layout, which is why buildSection calls it last.
void SettingsPage::applySectionSizes(SettingsSection &section)
{
    const int chevronIconSize = scaledPx(12);
    section.chevron->setIconSize(QSize(chevronIconSize, chevronIconSize));
    section.chevron->setFixedSize(scaledPx(24), scaledPx(24));
    // The icons are drawn for one pixel size, so they are made anew for each scale instead of
    // being stretched.
    section.chevron->setIcon(chevronIcon(section.expanded));

    const int toggleIconSize = scaledPx(16);
    section.advancedToggle->setIcon(advancedIcon());
    section.advancedToggle->setIconSize(QSize(toggleIconSize, toggleIconSize));
    section.advancedToggle->setFixedSize(scaledPx(28), scaledPx(28));

    // The two parts are rounded separately: at 120 dpi they give 14 and 3, so 17, where 13 scaled
    // in one go would give 16.
    const int side = scaledPx(11) + scaledPx(2);
    section.body->layout()->setContentsMargins(side, scaledPx(11), side, scaledPx(11));
    section.body->layout()->setSpacing(scaledPx(7));
}

void SettingsPage::applyPageScale(double scale)
{
    // Rebuilding the sheet restyles the whole page, so an unchanged step stops here.
    if (qFuzzyCompare(scale, m_pageScale))
        return;
    // Has to be set before any size below is worked out, since scaledPx reads it.
    m_pageScale = scale;

    const QList<QWidget *> children = findChildren<QWidget *>();
    // Widgets are recognised by the property or object name given to them when built. A renamed
    // object would silently keep its old size, so names here and in the builders have to change
    // together.
    for (QWidget *child : children) {
        // The property test leaves alone combos that are not setting fields, such as any in the
        // preset row.
        if (auto *combo = qobject_cast<QComboBox *>(child);
            combo && combo->property(settingsFieldProperty).toBool()) {
            sizeValueCombo(combo, this);
        }
        const QString name = child->objectName();
        if (name == QLatin1String("fieldHost")) {
            child->setFixedWidth(scaledPx(156));
        } else if (name == QLatin1String("settingRow") && child->layout()) {
            child->layout()->setSpacing(scaledPx(10));
        } else if (name == QLatin1String("sectionHeader")) {
            sizeSectionHeader(child, this);
        }
    }
    applySectionSizes(m_infill);
    applySectionSizes(m_outline);
    // Font sizes, the arrow and the drop-down width are written into the sheet as pixels, so it
    // has to be built again for the new scale.
    applyPageStyle();
}

QIcon SettingsPage::chevronIcon(bool expanded) const
{
    const int size = scaledPx(12);
    const QIcon icon = Glyphs::icon(62, QColor(accentColour), size);
    if (expanded)
        return icon;
    // The glyph as drawn stands for an open section; turned a quarter counterclockwise it stands
    // for a folded one.
    QTransform quarterTurn;
    quarterTurn.rotate(-90);
    return QIcon(icon.pixmap(size, size).transformed(quarterTurn, Qt::SmoothTransformation));
}

QIcon SettingsPage::advancedIcon() const
{
    return Glyphs::stateIcon(12, glyphColour, QColor(accentColour), disabledGlyphColour, scaledPx(16));
}

// ---- Building ----------------------------------------------------------------

QComboBox *SettingsPage::makeValueCombo(const QString &objectName, const QStringList &list,
                                        const QString &toolTip)
{
    // The page is the parent for now; putting the combo into a row moves it to that row's host. A
    // combo that gets no row stays a direct child of the page.
    auto *combo = new QComboBox(this);
    combo->setObjectName(objectName);
    combo->setProperty(settingsFieldProperty, true);
    combo->setEditable(true);
    // Otherwise pressing Enter would add each typed number to the drop-down list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    // The built-in completer would finish a typed 3 to the entry 30, and the completed text could
    // then be committed as the value.
    combo->setCompleter(nullptr);
    // A typed value is committed once, by the page; the combo must not also
    // turn it into a pick of the matching list entry.
    disconnect(combo->lineEdit(), SIGNAL(editingFinished()), combo, nullptr);
    combo->setItemDelegate(new ComboPopupDelegate(scaledPx(30), combo));
    sizeValueCombo(combo, this);
    combo->lineEdit()->setAlignment(Qt::AlignCenter);
    combo->addItems(list);
    // The tool tip does a second job: commitField quotes it as the field's name when it refuses a
    // value.
    combo->setToolTip(toolTip);
    return combo;
}

ToggleSwitch *SettingsPage::makeSwitch(const QString &objectName, const QString &toolTip)
{
    auto *toggle = new ToggleSwitch(this);
    toggle->setObjectName(objectName);
    toggle->setToolTip(toolTip);
    return toggle;
}

// The leading stretch pushes label and field to the right, and the fixed host width lines the
// fields of all rows up in one column. The object names set here are what applyPageScale and the
// style sheet look for.
QWidget *SettingsPage::makeSettingRow(const QString &label, QWidget *field)
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("settingRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaledPx(10));
    layout->addStretch(1);

    auto *text = new QLabel(label, row);
    text->setObjectName(QStringLiteral("settingLabel"));
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(text, 0, Qt::AlignVCenter);

    auto *host = new QWidget(row);
    host->setObjectName(QStringLiteral("fieldHost"));
    host->setFixedWidth(scaledPx(156));
    auto *hostLayout = new QHBoxLayout(host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(0);
    // A switch keeps its own size at the left edge of the column, while a combo fills the host.
    if (qobject_cast<ToggleSwitch *>(field)) {
        hostLayout->addWidget(field, 0, Qt::AlignLeft | Qt::AlignVCenter);
        hostLayout->addStretch(1);
    } else {
        hostLayout->addWidget(field);
    }
    layout->addWidget(host, 0, Qt::AlignVCenter);
    return row;
}

// Fills in the section's chevron and advanced toggle. The constructor connects their signals
// later, so both have to exist by then.
QWidget *SettingsPage::makeSectionHeader(SettingsSection &section, const QString &title)
{
    QWidget *header = styledWidget(QStringLiteral("sectionHeader"), this);
    auto *layout = new QHBoxLayout(header);

    section.chevron = new QToolButton(header);
    section.chevron->setObjectName(QStringLiteral("sectionChevron"));
    section.chevron->setCursor(Qt::PointingHandCursor);
    section.chevron->setToolTip(tr("Collapse or expand this section"));

    auto *titleLabel = new QLabel(title, header);
    titleLabel->setObjectName(QStringLiteral("sectionTitle"));

    section.advancedToggle = new QToolButton(header);
    section.advancedToggle->setObjectName(QStringLiteral("sectionHamburger"));
    section.advancedToggle->setCheckable(true);
    section.advancedToggle->setCursor(Qt::PointingHandCursor);
    section.advancedToggle->setToolTip(tr("Show advanced settings"));

    layout->addWidget(section.chevron, 0, Qt::AlignVCenter);
    layout->addWidget(titleLabel, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(section.advancedToggle, 0, Qt::AlignVCenter);
    sizeSectionHeader(header, this);
    return header;
}

// The flag beside each row marks it as advanced. Such rows sit in the body like the others but are
// also listed in the section, so that applySectionState can show or hide them separately.
void SettingsPage::buildSection(SettingsSection &section, const QString &title,
                                const QList<QPair<QWidget *, bool>> &rows)
{
    section.card = styledWidget(QStringLiteral("settingsCard"), this);
    auto *cardLayout = new QVBoxLayout(section.card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);
    // The header comes first for its place on top, and because it creates the buttons that
    // applySectionSizes needs at the end.
    cardLayout->addWidget(makeSectionHeader(section, title));

    section.body = new QWidget(section.card);
    section.body->setObjectName(QStringLiteral("sectionBody"));
    auto *bodyLayout = new QVBoxLayout(section.body);
    for (const auto &row : rows) {
        bodyLayout->addWidget(row.first);
        if (row.second)
            section.advancedRows.append(row.first);
    }
    cardLayout->addWidget(section.body);
    applySectionSizes(section);
}

void SettingsPage::buildInfillSection()
{
    using F = NumberField;
    m_engravingSpeed = makeValueCombo(QStringLiteral("engravingSpeedCombo"), speedList,
                                      tr("Engraving Speed (mm/s)"));
    m_infillPower = makeValueCombo(QStringLiteral("infillPowerCombo"), powerList, tr("Laser Power (%)"));
    m_scanlines = makeValueCombo(QStringLiteral("scanlinesCombo"),
                                 {QStringLiteral("160"), QStringLiteral("170"), QStringLiteral("180"),
                                  QStringLiteral("200"), QStringLiteral("254"), QStringLiteral("264"),
                                  QStringLiteral("300")},
                                 tr("Scanlines per inch - engraving row spacing"));
    m_dotTime = makeValueCombo(QStringLiteral("pulsePerPixelCombo"), countList,
                               tr("Dot time (µs): how long the laser fires for each image dot. "
                                  "Images only - longer is darker"));
    m_infillTravelSpeed = makeValueCombo(QStringLiteral("infillTravelSpeedCombo"), speedList,
                                         tr("Travel Speed (mm/s)"));
    m_reverseOffset = makeValueCombo(QStringLiteral("reverseOffsetCombo"),
                                     {QStringLiteral("-0.5"), QStringLiteral("-0.2"), QStringLiteral("0"),
                                      QStringLiteral("0.2"), QStringLiteral("0.5")},
                                     tr("Reverse Offset - bidirectional scan alignment (mm)"));
    m_infillFrequency = makeValueCombo(QStringLiteral("infillFrequencyCombo"), frequencyList,
                                       tr("Laser Frequency (Hz)"));
    m_endToEnd = makeSwitch(QStringLiteral("endToEndSwitch"), tr("Scan continuously across the whole area"));
    // The position in this list is the stored value: setValues selects by index and infillValues
    // reads the index back, so the fourth entry is saved as 3. Reordering the entries would change
    // the meaning of saved records.
    m_drawPattern = makeValueCombo(QStringLiteral("drawPatternCombo"),
                                   {QStringLiteral("TD - Forward"), QStringLiteral("TD - Backward"),
                                    QStringLiteral("TD - Both"), QStringLiteral("BU - Forward"),
                                    QStringLiteral("BU - Backward"), QStringLiteral("BU - Both")},
                                   tr("Infill Draw Pattern"));
    // This removes the line edit, so the combo must stay out of the number table, whose entries
    // connectFieldEdits expects to have one. It is loaded and read by index instead.
    m_drawPattern->setEditable(false);
    m_bandSelection = makeSwitch(QStringLiteral("bandSelectionSwitch"), tr("Process the infill in bands"));
    m_compressor = makeSwitch(QStringLiteral("compressorSwitch"), tr("Air assist during infill"));
    // Being a child of the page in no layout, it would otherwise appear at the page's top left
    // corner.
    m_infillFrequency->hide(); // no row: loaded, read and checked, never shown

    F engraving{m_engravingSpeed, F::Positive, false, -1};
    engraving.infillDouble = &InfillSettings::engraveSpeed;
    F power{m_infillPower, F::Percent, false, -1};
    power.infillDouble = &InfillSettings::infillPower;
    F scanlines{m_scanlines, F::Positive, true, -1};
    scanlines.infillInteger = &InfillSettings::scanlinesPerInch;
    F dotTime{m_dotTime, F::Positive, true, -1};
    dotTime.infillInteger = &InfillSettings::dotTime;
    F travel{m_infillTravelSpeed, F::Positive, false, -1};
    travel.infillDouble = &InfillSettings::infillTravelSpeed;
    // The offset may be negative, hence the rule Any. It is shown with two decimals, while an
    // untouched field still returns the loaded number in full.
    F reverse{m_reverseOffset, F::Any, false, 2};
    reverse.infillDouble = &InfillSettings::reverseOffset;
    F frequency{m_infillFrequency, F::Positive, true, -1};
    frequency.infillInteger = &InfillSettings::infillFrequency;
    m_numberFields.insert(m_numberFields.end(),
                          {engraving, power, scanlines, dotTime, travel, reverse, frequency});

    // The order here is the order in which commitPendingEdits commits typed numbers. The switches
    // and the pattern have no entry in the number table, so that method passes over them.
    m_settingFields << m_engravingSpeed << m_infillPower << m_scanlines << m_dotTime
                    << m_infillTravelSpeed << m_reverseOffset << m_infillFrequency << m_endToEnd
                    << m_drawPattern << m_bandSelection << m_compressor;

    // The last four rows are advanced and stay out of sight until the section's toggle is on.
    buildSection(m_infill, tr("Infill Settings"),
                 {{makeSettingRow(tr("Engraving Speed"), m_engravingSpeed), false},
                  {makeSettingRow(tr("Laser Power (%)"), m_infillPower), false},
                  {makeSettingRow(tr("Scanlines / Inch"), m_scanlines), false},
                  {makeSettingRow(tr("Dot Time (µs)"), m_dotTime), false},
                  {makeSettingRow(tr("Travel Speed"), m_infillTravelSpeed), false},
                  {makeSettingRow(tr("Reverse Offset"), m_reverseOffset), false},
                  {makeSettingRow(tr("End To End"), m_endToEnd), true},
                  {makeSettingRow(tr("Draw Pattern"), m_drawPattern), true},
                  {makeSettingRow(tr("Band Selection"), m_bandSelection), true},
                  {makeSettingRow(tr("Compressor"), m_compressor), true}});
}

void SettingsPage::buildOutlineSection()
{
    using F = NumberField;
    m_cuttingSpeed = makeValueCombo(QStringLiteral("cuttingSpeedCombo"), speedList,
                                    tr("Cutting Speed (mm/s)"));
    m_outlineMaxPower = makeValueCombo(QStringLiteral("outlineMaxPowerCombo"), powerList,
                                       tr("Maximum Laser Power at full speed (%)"));
    m_outlineMinPower = makeValueCombo(QStringLiteral("outlineMinPowerCombo"), powerList,
                                       tr("Minimum Laser Power at slower speed (%)"));
    m_outlineTravelSpeed = makeValueCombo(QStringLiteral("outlineTravelSpeedCombo"), speedList,
                                          tr("Travel Speed (mm/s)"));
    m_outlineFrequency = makeValueCombo(QStringLiteral("outlineFrequencyCombo"), frequencyList,
                                        tr("Laser Frequency (Hz)"));
    m_passes = makeValueCombo(QStringLiteral("passCombo"), countList, tr("Number of passes to repeat"));
    m_zDistance = makeValueCombo(QStringLiteral("zDistanceCombo"),
                                 {QStringLiteral("0.1"), QStringLiteral("0.2"), QStringLiteral("0.3"),
                                  QStringLiteral("0.5")},
                                 tr("Z step per pass (mm)"));
    // Built for the run order the outline may one day be given; it belongs
    // to no setting yet.
    m_runMode = makeValueCombo(QStringLiteral("runModeCombo"),
                               {QStringLiteral("Chain"), QStringLiteral("Distance")},
                               tr("Order the outline is run in"));
    // The first three remain in the number table, so they are still loaded, read and checked. A
    // record with 0 passes makes allValuesResolved return false although no row shows that field.
    for (QComboBox *hidden : {m_outlineFrequency, m_passes, m_zDistance, m_runMode})
        hidden->hide();

    F cutting{m_cuttingSpeed, F::Positive, false, -1};
    cutting.outlineDouble = &OutlineSettings::cutSpeed;
    F maxPower{m_outlineMaxPower, F::Percent, false, -1};
    maxPower.outlineDouble = &OutlineSettings::maxPower;
    F minPower{m_outlineMinPower, F::Percent, false, -1};
    minPower.outlineDouble = &OutlineSettings::minPower;
    F travel{m_outlineTravelSpeed, F::Positive, false, -1};
    travel.outlineDouble = &OutlineSettings::outlineTravelSpeed;
    F frequency{m_outlineFrequency, F::Positive, true, -1};
    frequency.outlineInteger = &OutlineSettings::outlineFrequency;
    F passes{m_passes, F::Positive, true, -1};
    passes.outlineInteger = &OutlineSettings::passes;
    // Shown with one decimal: a step of 0.12 appears as 0.1 and still reads back as 0.12 while
    // untouched.
    F zStep{m_zDistance, F::NonNegative, false, 1};
    zStep.outlineDouble = &OutlineSettings::zStepPerPass;
    m_numberFields.insert(m_numberFields.end(),
                          {cutting, maxPower, minPower, travel, frequency, passes, zStep});

    // The run mode is left out here and from the number table, so neither loading nor reading
    // reaches it.
    m_settingFields << m_cuttingSpeed << m_outlineMaxPower << m_outlineMinPower << m_outlineTravelSpeed
                    << m_outlineFrequency << m_passes << m_zDistance;

    buildSection(m_outline, tr("Outline Settings"),
                 {{makeSettingRow(tr("Cutting Speed"), m_cuttingSpeed), false},
                  {makeSettingRow(tr("Laser Power (Max)"), m_outlineMaxPower), false},
                  {makeSettingRow(tr("Laser Power (Min)"), m_outlineMinPower), false},
                  {makeSettingRow(tr("Travel Speed"), m_outlineTravelSpeed), true}});
}

// Makes the row without text or colour; setLayerScope fills both in, and buildLayout calls it once
// the row exists.
QWidget *SettingsPage::buildLayerScopeRow()
{
    m_layerScopeRow = styledWidget(QStringLiteral("layerScopeRow"), this);
    auto *layout = new QHBoxLayout(m_layerScopeRow);
    layout->setContentsMargins(scaledPx(10), scaledPx(8), scaledPx(10), scaledPx(8));
    layout->setSpacing(scaledPx(8));

    m_layerScopeSwatch = new QLabel(m_layerScopeRow);
    m_layerScopeSwatch->setObjectName(QStringLiteral("layerScopeSwatch"));
    m_layerScopeSwatch->setFixedSize(scaledPx(16), scaledPx(16));
    m_layerScopeLabel = new QLabel(m_layerScopeRow);
    m_layerScopeLabel->setObjectName(QStringLiteral("layerScopeLabel"));

    layout->addWidget(m_layerScopeSwatch);
    layout->addWidget(m_layerScopeLabel);
    layout->addStretch(1);
    return m_layerScopeRow;
}

void SettingsPage::buildLayout()
{
    // Created without a parent because the scroll area takes ownership when it is set as its
    // widget.
    m_cardsHost = new QWidget;
    m_cardsHost->setObjectName(QStringLiteral("cardsHost"));
    auto *cardsLayout = new QVBoxLayout(m_cardsHost);
    cardsLayout->setContentsMargins(0, 0, 0, 0);
    cardsLayout->setSpacing(0);
    m_sectionDivider = makeDivider(m_cardsHost);
    // Adding the cards moves them from the page to the scrolled host, so both sections must have
    // been built by now.
    cardsLayout->addWidget(m_infill.card);
    cardsLayout->addWidget(m_sectionDivider);
    cardsLayout->addWidget(m_outline.card);
    // Takes up the spare height, so folded sections stay at the top instead of spreading out.
    cardsLayout->addStretch(1);

    m_unifiedCard = styledWidget(QStringLiteral("settingsUnifiedCard"), this);
    auto *cardLayout = new QVBoxLayout(m_unifiedCard);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);

    m_scroll = new QScrollArea(m_unifiedCard);
    m_scroll->setObjectName(QStringLiteral("settingsScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The host follows the width of the view. With the horizontal bar switched off, that is what
    // makes the rows fit the page.
    m_scroll->setWidgetResizable(true);
    m_scroll->setMinimumHeight(scaledPx(76));
    m_scroll->setWidget(m_cardsHost);

    m_statusLabel = new QLabel(m_unifiedCard);
    m_statusLabel->setObjectName(QStringLiteral("settingsErrorLabel"));
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setContentsMargins(scaledPx(12), scaledPx(6), scaledPx(12), scaledPx(6));
    m_statusLabel->setStyleSheet(errorStyle);
    m_statusLabel->hide();

    m_presetDivider = makeDivider(m_unifiedCard);
    m_presetRow = new PropertiesFileRow(m_unifiedCard, m_presetFolder);

    cardLayout->addWidget(m_scroll, 1);
    cardLayout->addWidget(m_statusLabel);
    cardLayout->addWidget(m_presetDivider);
    cardLayout->addWidget(m_presetRow);

    m_outerLayout = new QVBoxLayout(this);
    const int margin = scaledPx(8);
    m_outerLayout->setContentsMargins(margin, margin, margin, margin);
    m_outerLayout->setSpacing(scaledPx(8));
    // updateSectionFrame sets stretches by position: 0 is the scope row, 1 the card and 2 the
    // trailing stretch. Inserting an item before or between them means changing the indexes there.
    m_outerLayout->addWidget(buildLayerScopeRow(), 0);
    m_outerLayout->addWidget(m_unifiedCard, 1);
    // Starts with no share of the height; it receives the spare room when no section is shown.
    m_outerLayout->addStretch(0);

    // -1 is neither a palette index nor the marker for several layers, so the page starts out
    // describing objects without a layer.
    setLayerScope(-1, QString());
}

void SettingsPage::applyPageStyle()
{
    // The sheet's last rule selects the page by this name, so it is set here together with the
    // sheet.
    setObjectName(QStringLiteral("settingsPage"));
    setAttribute(Qt::WA_StyledBackground, true);

    const int fieldFont = scaledPx(13);
    const int arrow = scaledPx(11);
    // The sheet can refer to an image only by path, so the arrow is fetched as a file for this
    // exact pixel size.
    const QString arrowFile = Glyphs::glyphFile(62, glyphColour, arrow);

    QString sheet = QStringLiteral(
                        "QScrollArea#settingsScroll QScrollBar:vertical{background:transparent;width:8px;"
                        "margin:0px;}"
                        "QScrollArea#settingsScroll QScrollBar::handle:vertical{background:%1;"
                        "border-radius:4px;min-height:30px;}"
                        "QScrollArea#settingsScroll QScrollBar::handle:vertical:hover{background:%2;}"
                        "QScrollArea#settingsScroll QScrollBar::add-line:vertical,"
                        "QScrollArea#settingsScroll QScrollBar::sub-line:vertical{height:0px;}"
                        "QScrollArea#settingsScroll QScrollBar::add-page:vertical,"
                        "QScrollArea#settingsScroll QScrollBar::sub-page:vertical{background:transparent;}")
                        .arg(QStringLiteral("#D3D8DF"), QStringLiteral("#B6BDC6"));
    // Each arg call fills the lowest number still open, so the calls must follow the order %1 to
    // %5: text colour, font size, font, accent and drop-down width. The property selector keeps
    // the field look to setting fields, while the rule for the popup list covers each combo on the
    // page.
    sheet += QStringLiteral(
                 "QComboBox[settingsField=\"true\"]{background:#F8FAFE;border:1px solid #CCD8E8;"
                 "border-radius:8px;color:%1;font:normal normal %2px '%3';padding:0px 3px 0px 8px;}"
                 "QComboBox[settingsField=\"true\"]:hover{border-color:#8BB6EF;background:#F4F8FF;}"
                 "QComboBox[settingsField=\"true\"]:focus{border:2px solid %4;background:#FFFFFF;}"
                 "QComboBox[settingsField=\"true\"] QLineEdit{background:transparent;border:0px;"
                 "padding:0px 3px;color:%1;selection-background-color:#BBD6FA;selection-color:%1;}"
                 "QComboBox[settingsField=\"true\"]::drop-down{border:0px;border-left:1px solid #E3EAF4;"
                 "width:%5px;subcontrol-origin:padding;subcontrol-position:center right;}"
                 "QComboBox QAbstractItemView{background:#FFFFFF;border:1px solid #CCD8E8;"
                 "border-radius:6px;color:%1;selection-background-color:#EAF2FF;selection-color:%4;"
                 "outline:0px;padding:4px;}")
                 .arg(textColour)
                 .arg(fieldFont)
                 .arg(fontFamily)
                 .arg(accentColour)
                 .arg(scaledPx(24));
    // The glyph file lies in the user's cache folder, whose path may hold blanks.
    sheet += QStringLiteral("QComboBox[settingsField=\"true\"]::down-arrow{image:url(\"%1\");"
                            "width:%2px;height:%2px;}")
                 .arg(arrowFile)
                 .arg(arrow);
    sheet += QStringLiteral(
        "QToolButton#sectionHamburger{background:transparent;border:0px;border-radius:6px;}"
        "QToolButton#sectionHamburger:hover{background:#EDF1F6;}"
        "QToolButton#sectionHamburger:checked{background:#E3EEFD;}");
    sheet += QStringLiteral("QToolButton#sectionChevron{background:transparent;border:0px;}"
                            "QToolButton#sectionChevron:hover{background:#EDF1F6;border-radius:6px;}");
    sheet += QStringLiteral("QLabel#settingLabel{color:%1;background:transparent;border:0px;"
                            "font:normal normal %2px '%3';}")
                 .arg(textColour)
                 .arg(scaledPx(13))
                 .arg(fontFamily);
    sheet += QStringLiteral("QLabel#sectionTitle{color:%1;background:transparent;border:0px;"
                            "font:normal bold %2px '%3';}")
                 .arg(textColour)
                 .arg(scaledPx(14))
                 .arg(fontFamily);
    sheet += QStringLiteral("QWidget#sectionBody,QWidget#settingRow{background:transparent;border:0px;}");
    sheet += QStringLiteral("QWidget#sectionHeader{background:transparent;border:0px;"
                            "border-bottom:1px solid %1;}")
                 .arg(borderColour);
    sheet += QStringLiteral("QLabel#layerScopeLabel{background:transparent;border:0px;color:%1;"
                            "font:normal 500 %2px '%3';}")
                 .arg(textColour)
                 .arg(scaledPx(12))
                 .arg(fontFamily);
    sheet += QStringLiteral(
        "QWidget#layerScopeRow{background:#EEF4FC;border:1px solid #DCE8F6;border-radius:8px;}");
    // The second colour is used twice, for the card's border and for the dividers, so they match.
    sheet += QStringLiteral("QWidget#settingsUnifiedCard{background:%1;border:1px solid %2;"
                            "border-radius:12px;}"
                            "QWidget#settingsCard{background:transparent;border:0px;}"
                            "QWidget#settingsDivider{background:%2;border:0px;}")
                 .arg(QStringLiteral("#FFFFFF"), borderColour);
    // The scroll area and the host inside it must be see-through, or they would paint their own
    // background over that of the card.
    sheet += QStringLiteral("QWidget#cardsHost,QScrollArea#settingsScroll,"
                            "QScrollArea#settingsScroll>QWidget>QWidget{background:transparent;"
                            "border:0px;}");
    sheet += QStringLiteral("QWidget#settingsPage{background:%1;border:0px;}").arg(QStringLiteral("#F7F8FA"));
    // Set once for the whole text, since each call restyles the page and its children.
    setStyleSheet(sheet);
}

// ---- Sections ----------------------------------------------------------------

void SettingsPage::applySectionState(SettingsSection &section)
{
    // Folding hides the body but leaves the advanced toggle as it is, so a section opened again
    // shows its advanced rows as before.
    section.body->setVisible(section.expanded);
    const bool advanced = section.advancedToggle->isChecked();
    for (QWidget *row : qAsConst(section.advancedRows))
        row->setVisible(section.expanded && advanced);
    section.chevron->setIcon(chevronIcon(section.expanded));
    section.advancedToggle->setToolTip(advanced ? tr("Hide advanced settings")
                                                : tr("Show advanced settings"));
}

void SettingsPage::toggleInfillSection()
{
    m_infill.expanded = !m_infill.expanded;
    applySectionState(m_infill);
}

void SettingsPage::toggleOutlineSection()
{
    m_outline.expanded = !m_outline.expanded;
    applySectionState(m_outline);
}

// Sets a given state, where the chevron flips it, so repeating the call changes nothing. The
// advanced toggle is not touched.
void SettingsPage::setInfillExpanded(bool expanded)
{
    m_infill.expanded = expanded;
    applySectionState(m_infill);
}

void SettingsPage::setOutlineExpanded(bool expanded)
{
    m_outline.expanded = expanded;
    applySectionState(m_outline);
}

void SettingsPage::setSectionsShown(bool infill, bool outline)
{
    // A card changes when its hidden state equals the wanted shown state: hidden and wanted, or
    // shown and not wanted. It is worked out first because the next lines alter what it reads.
    const bool changed = m_infill.card->isHidden() == infill || m_outline.card->isHidden() == outline;
    m_infill.card->setVisible(infill);
    m_outline.card->setVisible(outline);
    updateSectionFrame();
    // A section shown alone is opened, since a single folded header would leave the page looking
    // empty. It stays open when the other section comes back.
    if (infill != outline) {
        SettingsSection &only = infill ? m_infill : m_outline;
        if (!only.expanded) {
            only.expanded = true;
            applySectionState(only);
        }
    }
    // A call that shows the same sections again keeps the user's scroll position.
    if (changed)
        m_scroll->verticalScrollBar()->setValue(0);
}

void SettingsPage::updateSectionFrame()
{
    // isHidden tells whether the card itself was hidden. isVisible would also be false while the
    // whole page is out of sight, for instance on a tab in the background, and the frame would be
    // set wrongly.
    const bool infill = !m_infill.card->isHidden();
    const bool outline = !m_outline.card->isHidden();
    const bool any = infill || outline;
    m_sectionDivider->setVisible(infill && outline);
    m_scroll->setVisible(any);
    m_presetDivider->setVisible(any);
    // With no section the card shrinks to the status line and the preset row.
    m_outerLayout->setStretch(1, any ? 1 : 0);
    // The spare height goes to the trailing stretch instead, which keeps the shrunken card up
    // under the scope row.
    m_outerLayout->setStretch(2, any ? 0 : 1);
}

// ---- Scope and status ----------------------------------------------------------

void SettingsPage::setLayerScope(int paletteIndex, const QString &name)
{
    QString label;
    QString toolTip;
    QString swatchStyle;
    // -2 stands for several layers, 0 up to the palette size for one layer, and anything else,
    // such as -1 or an index past the palette, for no layer.
    if (paletteIndex == -2) {
        label = tr("Multiple layers");
        toolTip = tr("The selection spans several cut layers.\nAn edit here is applied to every one of them.");
        swatchStyle = QStringLiteral("background:transparent;border:1px dashed %1;border-radius:3px;")
                          .arg(QStringLiteral("#9AA3AF"));
    } else if (paletteIndex >= 0 && paletteIndex < paletteSize) {
        // A layer without a name of its own is shown under the palette's name for that index.
        const QString layer = name.isEmpty() ? layerName(paletteIndex) : name;
        label = tr("Layer %1").arg(layer);
        toolTip = tr("These settings belong to layer %1.\nAn edit here applies to every object on that "
                     "layer,\nnot only the current selection.")
                      .arg(layer);
        swatchStyle = QStringLiteral("background:%1;border:1px solid %2;border-radius:3px;")
                          .arg(layerColor(paletteIndex).name(), QStringLiteral("#DCE0E6"));
    } else {
        label = tr("No layer - object settings");
        toolTip = tr("These objects are not on a cut layer.\nThe settings belong to the objects themselves.");
        swatchStyle = QStringLiteral("background:transparent;border:1px solid %1;border-radius:3px;")
                          .arg(QStringLiteral("#DCE0E6"));
    }
    m_layerScopeLabel->setText(label);
    m_layerScopeLabel->setToolTip(toolTip);
    m_layerScopeSwatch->setToolTip(toolTip);
    m_layerScopeSwatch->setStyleSheet(swatchStyle);
}

// The kind is kept as a property so that errorText can tell an error from other messages. Empty
// text hides the label, so showError with an empty string clears the line, whatever kind of
// message stood there.
void SettingsPage::showStatus(const QString &text, const char *kind, const QString &style)
{
    m_statusLabel->setProperty("statusKind", QString::fromLatin1(kind));
    m_statusLabel->setStyleSheet(style);
    m_statusLabel->setText(text);
    m_statusLabel->setVisible(!text.isEmpty());
}

void SettingsPage::showError(const QString &text)
{
    showStatus(text, "error", errorStyle);
}

void SettingsPage::showSuccess(const QString &text)
{
    showStatus(text, "success", successStyle);
}

void SettingsPage::showInfo(const QString &text)
{
    showStatus(text, "info", infoStyle);
}

QString SettingsPage::statusText() const
{
    return m_statusLabel->text();
}

QString SettingsPage::errorText() const
{
    return m_statusLabel->property("statusKind").toString() == QLatin1String("error") ? statusText()
                                                                                       : QString();
}

// ---- Values ----------------------------------------------------------------------

const SettingsPage::NumberField *SettingsPage::numberField(const QWidget *field) const
{
    // Switches, the draw pattern, the run mode and foreign widgets have no entry and give null.
    // The result points into the table, so it must not be kept across an insertion; the table is
    // filled while the page is built.
    for (const NumberField &number : m_numberFields) {
        if (number.combo == field)
            return &number;
    }
    return nullptr;
}

void SettingsPage::setValues(const PlotProperties *record, bool keepPresetName)
{
    // A null record leaves the page as it is, typed text included.
    if (!record)
        return;
    // The new values replace the ones a refusal was about, so commitPendingEdits has nothing left
    // to report.
    m_lastCommitFailed = false;
    for (const NumberField &number : m_numberFields)
        setFieldValue(number.combo, number.read(record->infill, record->outline), number.decimals);
    {
        const QSignalBlocker blocker(m_drawPattern);
        const int pattern = record->infill.drawPattern;
        // A pattern outside the list, such as 6 with its six entries, selects nothing, and the
        // pattern then counts as unresolved.
        m_drawPattern->setCurrentIndex(pattern >= 0 && pattern < m_drawPattern->count() ? pattern : -1);
    }
    setSwitchState(m_endToEnd, record->infill.endToEnd);
    setSwitchState(m_bandSelection, record->infill.bandSelection);
    setSwitchState(m_compressor, record->infill.airAssist);
    if (!keepPresetName)
        m_presetRow->setCurrentPresetName(record->name, false);
}

// Reads the fields without checking their rules, so a blank or unreadable number comes back as the
// mixed marker. Callers that need real numbers can ask allValuesResolved first.
InfillSettings SettingsPage::infillValues() const
{
    InfillSettings infill;
    // Only satisfies the call to write; the test in the loop lets through infill fields alone, so
    // it stays unchanged.
    OutlineSettings unused;
    for (const NumberField &number : m_numberFields) {
        if (number.infillDouble || number.infillInteger)
            number.write(&infill, &unused, fieldValue(number.combo));
    }
    const int pattern = m_drawPattern->currentIndex();
    infill.drawPattern = pattern >= 0 ? pattern : MixedValue::mixedInteger;
    infill.endToEnd = switchState(m_endToEnd);
    infill.bandSelection = switchState(m_bandSelection);
    infill.airAssist = switchState(m_compressor);
    return infill;
}

OutlineSettings SettingsPage::outlineValues() const
{
    OutlineSettings outline;
    for (const NumberField &number : m_numberFields) {
        // This test is also what makes the null infill record below acceptable to write.
        if (number.outlineDouble || number.outlineInteger)
            number.write(nullptr, &outline, fieldValue(number.combo));
    }
    return outline;
}

// The caller owns the new record. Like the two readers it is built from, it may carry mixed
// markers.
PlotProperties *SettingsPage::currentPlotProperties() const
{
    return new PlotProperties{m_presetRow->currentText(), infillValues(), outlineValues()};
}

bool SettingsPage::validateField(QComboBox *field, double *out) const
{
    const NumberField *number = numberField(field);
    if (!number)
        return false;
    const double value = fieldValue(field);
    // Turns down blank and mixed fields as well as numbers too large to be told from the marker:
    // 999999 passes, while 1000000 and -1000000 do not. It also keeps accepted whole numbers well
    // inside the integer range.
    if (!std::isfinite(value) || std::fabs(value) >= mixedDisplayLimit)
        return false;
    switch (number->rule) {
    case NumberField::Percent:
        if (value < 0.0 || value > 100.0)
            return false;
        break;
    case NumberField::NonNegative:
        if (value < 0.0)
            return false;
        break;
    case NumberField::Any:
        break;
    case NumberField::Positive:
        if (value <= 0.0)
            return false;
        break;
    }
    // Without this test integerSetting would quietly cut 2.5 down to 2 when storing.
    if (number->whole && std::trunc(value) != value)
        return false;
    // Written on success only, so a caller's value survives a refusal.
    if (out)
        *out = value;
    return true;
}

// Copies one field and leaves the rest of the records alone, so a single edit can be applied to
// several items without levelling their other settings. On false nothing was written.
bool SettingsPage::readFieldInto(QWidget *field, InfillSettings *infill, OutlineSettings *outline) const
{
    if (!field)
        return false;
    if (const NumberField *number = numberField(field)) {
        double value = 0.0;
        if (!validateField(number->combo, &value))
            return false;
        return number->write(infill, outline, value);
    }
    // The fields left from here on all belong to the infill record.
    if (!infill)
        return false;
    if (field == m_drawPattern) {
        const int pattern = m_drawPattern->currentIndex();
        if (pattern < 0)
            return false;
        infill->drawPattern = pattern;
        return true;
    }
    // A switch that is still mixed is not refused: switchState then writes the mixed marker into
    // the record.
    if (field == m_endToEnd)
        infill->endToEnd = switchState(m_endToEnd);
    else if (field == m_bandSelection)
        infill->bandSelection = switchState(m_bandSelection);
    else if (field == m_compressor)
        infill->airAssist = switchState(m_compressor);
    else
        return false;
    return true;
}

bool SettingsPage::allValuesResolved() const
{
    for (const NumberField &number : m_numberFields) {
        // Untouched fields are checked as well, by their exact loaded value, so a record loaded
        // with a bad number is caught without an edit.
        if (!validateField(number.combo, nullptr))
            return false;
    }
    if (m_drawPattern->currentIndex() < 0)
        return false;
    for (const ToggleSwitch *toggle : {m_endToEnd, m_bandSelection, m_compressor}) {
        if (toggle->property(mixedValueProperty).toBool())
            return false;
    }
    return true;
}

// ---- Editing -----------------------------------------------------------------------

void SettingsPage::connectFieldEdits()
{
    for (const NumberField &number : m_numberFields) {
        // The lambdas keep the combo's pointer, not the loop's reference into the table.
        QComboBox *combo = number.combo;
        // textEdited comes from typing and not from text set by code, so loading or restoring a
        // value doesn't mark the field.
        connect(combo->lineEdit(), &QLineEdit::textEdited, this, [this, combo] {
            combo->setProperty(userEditedProperty, true);
            m_lastCommitFailed = false;
        });
        // Comes on Enter and when the field loses the focus. A field that was merely visited is
        // untouched, and commitField returns at once.
        connect(combo->lineEdit(), &QLineEdit::editingFinished, this, [this, combo] { commitField(combo); });
        // A pick is marked as an edit even when it matches the shown text, because the loaded
        // number behind that text may have been rounded.
        connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this, combo] {
            combo->setProperty(userEditedProperty, true);
            commitField(combo);
        });
    }
    connect(m_drawPattern, QOverload<int>::of(&QComboBox::activated), this,
            [this] { emit propertyEdited(m_drawPattern); });
    for (ToggleSwitch *toggle : {m_endToEnd, m_bandSelection, m_compressor}) {
        // The mixed mark is cleared before the signal goes out; a listener that reads the switch
        // back would otherwise still get the mixed marker.
        connect(toggle, &ToggleSwitch::clicked, this, [this, toggle] {
            // A click on a mixed switch sets one value for everything in scope.
            toggle->setProperty(mixedValueProperty, false);
            toggle->setText(QString());
            toggle->setAccessibleDescription(QString());
            toggle->update();
            emit propertyEdited(toggle);
        });
    }
}

// Returns false only for a refused value. On success the loaded text and value are not updated
// here, so the field goes on counting as edited until setValues loads it again.
bool SettingsPage::commitField(QComboBox *field)
{
    if (isUntouched(field))
        return true;
    if (validateField(field, nullptr)) {
        m_lastCommitFailed = false;
        // The old message is cleared before the signal, so a status that a listener sets in
        // response stays visible.
        showError(QString());
        emit propertyEdited(field);
        return true;
    }
    // Goes back to the loaded text, which is blank for a mixed value. With the flag cleared after
    // it, the field is untouched again and reads back its exact loaded number.
    setEditTextQuietly(field, field->property(loadedTextProperty).toString());
    field->setProperty(userEditedProperty, false);
    // Remembered for commitPendingEdits, which would find the restored field untouched and take it
    // as fine.
    m_lastCommitFailed = true;
    showError(tr("Enter a valid value for %1. The previous value has been restored.").arg(field->toolTip()));
    return false;
}

bool SettingsPage::commitPendingEdits()
{
    // Clicking a button can take the focus from a field first, so a bad value may already have
    // been refused and restored before this runs. The refusal is reported once; a second call goes
    // on with the restored value.
    if (m_lastCommitFailed) {
        // The refusal's message is still on the status line.
        m_lastCommitFailed = false;
        return false;
    }

    // The typed fields are all checked and copied before the first commit, so one bad value stops
    // the run before any edit is sent out.
    QList<QPair<QComboBox *, QString>> typed;
    for (QWidget *widget : qAsConst(m_settingFields)) {
        const NumberField *number = numberField(widget);
        if (!number || isUntouched(number->combo))
            continue;
        // commitField does the refusing here: it restores the text, shows the message and returns
        // false.
        if (!validateField(number->combo, nullptr))
            return commitField(number->combo);
        typed.append({number->combo, number->combo->currentText()});
    }
    // Each commit lets the owner reload the page, which replaces the other
    // typed texts; put each back just before its own commit.
    for (const auto &entry : qAsConst(typed)) {
        setEditTextQuietly(entry.first, entry.second);
        // The reload cleared this flag. Setting it again makes the commit go through even if the
        // typed text equals the reloaded one.
        entry.first->setProperty(userEditedProperty, true);
        if (!commitField(entry.first))
            return false;
    }
    return true;
}
