/*
 * Builds a settings page out of titled cards and moves values between its controls and the places
 * they are stored. The constructor creates the controls first, then applies the style sheet, and
 * only then measures the hints and sizes the scroll area, because text heights depend on the
 * sheet. Job and import options travel in a Preferences record, while the other settings are read
 * and written directly through AppSettings and InkvaneFileDialog. Bed sizes take a third path: one
 * pair of spin boxes edits a map keyed by model, and m_shownModel says whose bed the boxes hold.
 */
#include "dialogs/PreferencesDialog.h"

#include "app/AppSettings.h"
#include "app/DialogTheme.h"
#include "app/Glyphs.h"
#include "app/ToggleSwitch.h"
#include "dialogs/InkvaneFileDialog.h"
#include "dialogs/WheelGuard.h"
#include "job/Preferences.h"
#include "machine/MachineModels.h"

#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Width in pixels of the hint under an option's title. It is fixed so that a hint's height can be
// computed from its text alone.
constexpr int rowHintWidth = 430;
// Wider than rowHintWidth, since the job order hints have no control beside them.
constexpr int jobOrderHintWidth = 490;
// The indent lies inside the hint's width, not on top of it: 490 - 24 leaves 466 pixels for the
// text.
constexpr int jobOrderHintIndent = 24;

// The # selectors match object names set elsewhere in this code. Renaming an object without its
// selector drops the styling silently, with no error at build or run time.
QString preferencesStyleSheet()
{
    return QStringLiteral(
        "QDialog#preferencesDialog,QScrollArea#preferencesScroll,QWidget#preferencesSections"
        "{background:#F7F8FA;}"
        "QFrame#settingsCard{background:#FFFFFF;border:1px solid #E4E7EC;border-radius:12px;}"
        "QFrame#rowRule{background:#E4E7EC;border:none;}"
        "QLabel#sectionHeading{color:#3C4450;font:bold 11px 'Inter';}"
        "QLabel#optionTitle,QRadioButton{font-weight:bold;}"
        "QLabel#hintLabel{color:#3C4450;font-size:12px;}"
        "QComboBox{min-width:150px;}");
}

// The height of a text wrapped at the width, in the font, plus a little air.
int wrappedHeight(const QFont &font, const QString &text, int width)
{
    // The rectangle is practically endless downwards, so only the width makes the text wrap and
    // the result is its full height. A box of 29.3 pixels gives 30 after rounding up, then 34 with
    // the margin.
    const QRectF box = QFontMetricsF(font).boundingRect(
        QRectF(0, 0, width, std::numeric_limits<int>::max()), Qt::TextWordWrap, text);
    return int(std::ceil(box.height())) + 4;
}

// Stands in for the hint's styled font until the sheet is applied; the 12 pixels match the
// hintLabel rule. fitHintLabels() measures again later with the font really in use.
QFont hintFont()
{
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(12);
    return font;
}

QLabel *hintLabel(const QString &text, int width, int indent, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // The name does two jobs: the sheet styles by it, and fitHintLabels() finds the labels by it.
    // A hint built without it would keep the height estimated here.
    label->setObjectName(QStringLiteral("hintLabel"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setContentsMargins(indent, 0, 0, 0);
    label->setFixedWidth(width);
    label->setFixedHeight(wrappedHeight(hintFont(), text, width - indent));
    return label;
}

// Puts the title and hint on the left, where they take the spare width, and the control on the
// right. The row starts without a parent and rowSection() gives it one. Adding the control to the
// layout moves it from its earlier parent into the row, so the dialog's member pointers stay valid
// while ownership changes.
QWidget *optionRow(const QString &title, const QString &hint, QWidget *control)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title, row);
    titleLabel->setObjectName(QStringLiteral("optionTitle"));
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    texts->addWidget(titleLabel, 0, Qt::AlignLeft);
    texts->addWidget(hintLabel(hint, rowHintWidth, 0, row), 0, Qt::AlignLeft);
    layout->addLayout(texts, 1);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

// Gives the section its layout, with the heading above an empty frame, and returns that frame. The
// section must not have a layout yet, and the caller has to install one on the frame before adding
// content.
QFrame *card(QWidget *section, const QString &title)
{
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *heading = new QLabel(title.toUpper(), section);
    heading->setObjectName(QStringLiteral("sectionHeading"));
    // Style sheets know no letter spacing; the sheet's font keeps it.
    QFont font = heading->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    heading->setFont(font);
    layout->addWidget(heading);
    auto *frame = new QFrame(section);
    frame->setObjectName(QStringLiteral("settingsCard"));
    layout->addWidget(frame);
    return frame;
}

// A section whose card holds option rows, a thin rule between two rows.
QWidget *rowSection(const QString &title, const QList<QWidget *> &rows)
{
    auto *section = new QWidget;
    QFrame *frame = card(section, title);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 6, 16, 6);
    layout->setSpacing(0);
    // The rule goes in before each row but the first, so three rows get two rules and a single row
    // gets none.
    for (int i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            auto *rule = new QFrame(frame);
            rule->setObjectName(QStringLiteral("rowRule"));
            rule->setFixedHeight(1);
            layout->addWidget(rule);
        }
        rows.at(i)->setParent(frame);
        layout->addWidget(rows.at(i));
    }
    return section;
}

// Selects the entry whose item data equals the value, not the one at that position. findData()
// gives -1 for an unknown value, and the first entry is then chosen, so the order of the entries
// decides the fallback.
void selectData(QComboBox *combo, const QVariant &value)
{
    const int index = combo->findData(value);
    combo->setCurrentIndex(index < 0 ? 0 : index);
}

} // namespace

PreferencesDialog::PreferencesDialog(QWidget *parent)
    : QDialog(parent)
    , m_wheelGuard(new WheelGuard(this))
{
    setObjectName(QStringLiteral("preferencesDialog"));
    setWindowTitle(tr("Preferences"));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // Ties the dialog to its size hint: the user cannot resize it, and the limits set in
    // fitScrollArea() decide how tall it becomes.
    root->setSizeConstraint(QLayout::SetFixedSize);

    auto *sections = new QWidget;
    sections->setObjectName(QStringLiteral("preferencesSections"));
    auto *sectionLayout = new QVBoxLayout(sections);
    sectionLayout->setContentsMargins(22, 18, 22, 10);
    sectionLayout->setSpacing(18);
    sectionLayout->addWidget(buildJobOrderSection());
    sectionLayout->addWidget(buildCutOrderSection());
    sectionLayout->addWidget(buildImportSection());
    sectionLayout->addWidget(buildMachineSection());
    sectionLayout->addWidget(buildCanvasSection());
    sectionLayout->addWidget(buildLibrarySection());
    // Takes up spare height when the viewport is taller than the page, so the cards stay together
    // at the top instead of spreading out.
    sectionLayout->addStretch();

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("preferencesScroll"));
    // Lets the page follow the viewport's width. With the horizontal bar switched off below,
    // anything wider than the viewport could not be reached, so fitScrollArea() must make the area
    // wide enough.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(sections);
    root->addWidget(scroll);

    auto *buttons = new QHBoxLayout;
    // The right margin is the page's 22 plus the 14 that fitScrollArea() adds to the width. With a
    // vertical bar 14 pixels wide, Save ends in line with the right edge of the cards.
    buttons->setContentsMargins(22, 12, 36, 18);
    buttons->setSpacing(12);
    buttons->addStretch();
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    DialogTheme::styleDialogButton(cancel, false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto *save = new QPushButton(tr("Save"), this);
    save->setObjectName(QStringLiteral("saveButton"));
    DialogTheme::styleDialogButton(save, true);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(save);
    root->addLayout(buttons);

    // The order from here matters. The sheet settles the fonts, the hints take their heights from
    // the fonts, and the scroll area takes its height from the hints. The page's own rules come
    // second in the string, so they win over dialog rules of equal specificity.
    setStyleSheet(DialogTheme::dialogStyleSheet() + preferencesStyleSheet());
    fitHintLabels();
    fitScrollArea(sections);
    guardWheels();

    // Gives the controls a defined state before the caller passes its own record. The bed boxes
    // are not covered: they have no model until loadBedSizes() runs.
    setPreferences(Preferences());
}

QWidget *PreferencesDialog::buildJobOrderSection()
{
    auto *section = new QWidget;
    QFrame *frame = card(section, tr("Job order"));
    auto *cardLayout = new QVBoxLayout(frame);
    cardLayout->setContentsMargins(16, 12, 16, 12);
    cardLayout->setSpacing(0);
    auto *layout = new QVBoxLayout;
    layout->setSpacing(4);
    cardLayout->addLayout(layout);

    m_engraveFirst = new QRadioButton(tr("Engrave first, then cut"), frame);
    m_engraveFirst->setObjectName(QStringLiteral("engraveFirstRadio"));
    m_followLayers = new QRadioButton(tr("Follow the layer order"), frame);
    m_followLayers->setObjectName(QStringLiteral("followLayersRadio"));
    // The exclusive group makes the second radio the inverse of the first. That is why
    // preferences() needs to read m_engraveFirst alone.
    m_jobOrder = new QButtonGroup(this);
    m_jobOrder->setExclusive(true);
    m_jobOrder->addButton(m_engraveFirst);
    m_jobOrder->addButton(m_followLayers);

    layout->addWidget(m_engraveFirst);
    layout->addWidget(hintLabel(tr("Every engraving on every layer runs before any cut, so parts "
                                   "stay in the sheet while they are engraved. Recommended."),
                                jobOrderHintWidth, jobOrderHintIndent, frame));
    layout->addSpacing(6);
    layout->addWidget(m_followLayers);
    layout->addWidget(hintLabel(tr("Layers run top to bottom as listed in Cuts, each layer's "
                                   "engraving then its cut. Use it when a job needs, say, a cut "
                                   "before a second engraving."),
                                jobOrderHintWidth, jobOrderHintIndent, frame));
    return section;
}

// The switches must exist before the rows that hold them, as each optionRow() call takes the
// finished control. The list order is the order on the page.
QWidget *PreferencesDialog::buildCutOrderSection()
{
    m_innerFirst = newSwitch("innerFirstSwitch");
    m_reduceTravel = newSwitch("reduceTravelSwitch");
    m_orderByGroup = newSwitch("orderByGroupSwitch");
    return rowSection(
        tr("Cut order within a layer"),
        {optionRow(tr("Inner shapes first"),
                   tr("Holes and inner parts are cut before the shape around them, so nothing "
                      "drops out of the sheet early."),
                   m_innerFirst),
         optionRow(tr("Reduce travel"),
                   tr("Cut the nearest shape next, starting at its nearest point. Shorter jobs."),
                   m_reduceTravel),
         optionRow(tr("Order by group"),
                   tr("Finish each group before starting the next - one name plate at a time."),
                   m_orderByGroup)});
}

QWidget *PreferencesDialog::buildImportSection()
{
    m_svgPixels = newCombo("svgPixelsCombo", 150);
    // setPreferences() selects these two entries by position, 0 for 96 and 1 for 72, while
    // preferences() reads the number kept as item data. Reordering or inserting entries means
    // changing setPreferences() too.
    m_svgPixels->addItem(tr("96 per inch"), 96.0);
    m_svgPixels->addItem(tr("72 per inch"), 72.0);
    m_importCleanup = newSwitch("importCleanupSwitch");
    m_distinctColours = newSwitch("distinctColoursSwitch");
    m_nativeOpen = newSwitch("nativeOpenSwitch");
    m_alwaysPreview = newSwitch("alwaysPreviewSwitch");
    return rowSection(
        tr("Import"),
        {optionRow(tr("SVG pixel size"),
                   tr("96 for Inkscape, Illustrator CC and web files. 72 for older programs, and "
                      "how Inkvane 5.15 read SVGs."),
                   m_svgPixels),
         optionRow(tr("Clean up imported paths"),
                   tr("Remove duplicate lines and join touching ones, per colour, so nothing is "
                      "cut twice."),
                   m_importCleanup),
         optionRow(tr("Keep SVG colours as separate layers"),
                   tr("Off: each colour goes to the nearest of the 30 layer colours, so similar "
                      "colours (several near-blacks, say) share one layer. On: every different "
                      "colour in an SVG gets its own layer, as in LightBurn. The layer shows the "
                      "nearest free palette colour, not the exact source colour."),
                   m_distinctColours),
         optionRow(tr("Use the system file window for Open and Import"),
                   tr("On: Windows' own window, which opens quickly and never freezes on a folder "
                      "with thousands of files. Off: Inkvane's window with a preview of the "
                      "selected file, which can freeze for a few seconds on a big folder."),
                   m_nativeOpen),
         optionRow(tr("Always ask how to read each file"),
                   tr("Off: files go straight onto the canvas. On: a preview opens first, to set "
                      "units, pages and placement. Holding Shift while clicking Import opens it "
                      "once."),
                   m_alwaysPreview)});
}

QWidget *PreferencesDialog::buildMachineSection()
{
    m_machineModel = newCombo("machineModelCombo", 180);
    // The model id is kept as item data, and the bed map uses the same id as its key. The position
    // in the list carries no meaning.
    for (const int id : machineModelIds())
        m_machineModel->addItem(machineModelName(id), id);
    // Connected only after the list is filled. The first addItem() makes that entry current and
    // emits the signal, which would reach showModel() before bedSizeControls() has created the
    // spin boxes.
    connect(m_machineModel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PreferencesDialog::onModelPicked);
    m_zAxis = newSwitch("zAxisSwitch");
    return rowSection(
        tr("Machine"),
        {optionRow(tr("Machine"),
                   tr("Opens on the machine in use, showing its bed size now. Pick another model "
                      "to set its bed too."),
                   m_machineModel),
         optionRow(tr("Bed size (width × height)"),
                   tr("Saved as this model's new default. If it is the machine in use, the canvas "
                      "sheet and the job size limit change as soon as you press Save."),
                   bedSizeControls()),
         optionRow(tr("Z axis controls"),
                   tr("Show the Z Up / Down controls on the Move tab. Turn off for a machine "
                      "without a Z axis; the Move tab then shows just the jog pad."),
                   m_zAxis)});
}

// Creates the two boxes that all models share, plus Reset. Their values belong to the model in
// m_shownModel and reach the map only through storeShownBed().
QWidget *PreferencesDialog::bedSizeControls()
{
    auto *controls = new QWidget;
    auto *layout = new QHBoxLayout(controls);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto spinBox = [controls](const char *objectName) {
        auto *spin = new QDoubleSpinBox(controls);
        spin->setObjectName(QLatin1String(objectName));
        // setValue() keeps within these limits and rounds to the decimals set below: 20 becomes
        // 50, and 6000 becomes 5000. Factory beds and stored beds pass through the same limits
        // when they are shown.
        spin->setRange(50, 5000);
        spin->setDecimals(1);
        spin->setSuffix(tr(" mm"));
        spin->setFixedSize(112, 36);
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        spin->setAlignment(Qt::AlignCenter);
        spin->setStyleSheet(QStringLiteral("QDoubleSpinBox{padding:0px 8px;}"));
        return spin;
    };
    m_bedWidth = spinBox("bedWidthSpin");
    m_bedHeight = spinBox("bedHeightSpin");
    auto *times = new QLabel(QStringLiteral("×"), controls);
    auto *reset = new QPushButton(tr("Reset"), controls);
    reset->setObjectName(QStringLiteral("bedResetButton"));
    reset->setToolTip(tr("Back to this model's factory bed size"));
    DialogTheme::styleDialogButton(reset, false);
    reset->setIcon(Glyphs::stateIcon(7, QColor(0x3C, 0x44, 0x50), QColor(0x1A, 0x73, 0xE8),
                                     QColor(0xDC, 0xE0, 0xE6), 14));
    reset->setMinimumWidth(0);
    reset->setFixedSize(88, 36);
    connect(reset, &QPushButton::clicked, this, &PreferencesDialog::resetBed);
    // A braced list in a range-for needs one common element type, which the compiler cannot deduce
    // from different widget pointers, hence the casts. The list order is the order from left to
    // right.
    for (QWidget *widget : {static_cast<QWidget *>(m_bedWidth), static_cast<QWidget *>(times),
                            static_cast<QWidget *>(m_bedHeight), static_cast<QWidget *>(reset)})
        layout->addWidget(widget, 0, Qt::AlignVCenter);
    return controls;
}

QWidget *PreferencesDialog::buildCanvasSection()
{
    m_showGrid = newSwitch("showGridSwitch");
    m_previewGrid = newSwitch("previewGridSwitch");
    m_animateSelection = newSwitch("animateSelectionSwitch");
    m_rulersTopLeft = newSwitch("rulersTopLeftSwitch");
    m_rulersBottomRight = newSwitch("rulersBottomRightSwitch");
    return rowSection(
        tr("Canvas"),
        {optionRow(tr("Show grid"),
                   tr("A light grid over the bed, spaced to suit the zoom. Off leaves the plain "
                      "sheet."),
                   m_showGrid),
         optionRow(tr("Grid in preview and simulation"),
                   tr("Draw the grid behind the job preview and the simulation. Off leaves the "
                      "plain sheet."),
                   m_previewGrid),
         optionRow(tr("Animate selection"),
                   tr("The dashed outline of selected shapes moves around them. Off keeps it "
                      "still, which saves a little power while something stays selected."),
                   m_animateSelection),
         optionRow(tr("Rulers on top and left"),
                   tr("The scales along the top and left edges of the canvas."), m_rulersTopLeft),
         optionRow(tr("Rulers on bottom and right"),
                   tr("A second scale along the bottom and right edges, for reading a position "
                      "from the far side of a large sheet."),
                   m_rulersBottomRight)});
}

QWidget *PreferencesDialog::buildLibrarySection()
{
    m_insertMode = newCombo("insertModeCombo", 260);
    // The numbers are what the settings store and what selectData() looks up, so entries may move
    // but must keep their numbers. The first entry is also the one shown for an unknown stored
    // value.
    m_insertMode->addItem(tr("Insert button or double-click"), 0);
    m_insertMode->addItem(tr("Double-click only"), 1);
    m_insertMode->addItem(tr("Single click"), 2);
    return rowSection(
        tr("Library"),
        {optionRow(tr("Insert a design with"),
                   tr("How a design from the Library goes onto the canvas. The button and "
                      "double-click work together by default; the other two hide the button, and "
                      "single click inserts as soon as a design is clicked."),
                   m_insertMode)});
}

// The dialog is only the first parent; optionRow() moves the switch into its row. The object name
// has to be Latin-1, as it is converted with QLatin1String.
ToggleSwitch *PreferencesDialog::newSwitch(const char *objectName)
{
    auto *toggle = new ToggleSwitch(this);
    toggle->setObjectName(QLatin1String(objectName));
    return toggle;
}

QComboBox *PreferencesDialog::newCombo(const char *objectName, int width)
{
    auto *combo = new QComboBox(this);
    combo->setObjectName(QLatin1String(objectName));
    combo->setFixedSize(width, 36);
    return combo;
}

void PreferencesDialog::fitHintLabels()
{
    // The sheet may change the hints' font; their heights follow it.
    for (QLabel *label : findChildren<QLabel *>(QStringLiteral("hintLabel"))) {
        // A style sheet reaches a widget's font when the widget is polished, which otherwise
        // happens when it is first shown. Without this call font() could still return the font
        // from before the sheet.
        label->ensurePolished();
        const QMargins margins = label->contentsMargins();
        // Measures 6 pixels narrower than the space inside the margins, so a line that barely fits
        // is counted as wrapped and gets room instead of being cut off. A job order hint gives 490
        // - 24 - 6 = 460, a row hint 430 - 6 = 424.
        const int width = label->width() - margins.left() - margins.right() - 6;
        label->setFixedHeight(wrappedHeight(label->font(), label->text(), width));
    }
}

// Must run after fitHintLabels(), since the page's size hint includes the hint heights. The lookup
// by name also needs the scroll area to be a descendant of the dialog already, under exactly this
// name.
void PreferencesDialog::fitScrollArea(QWidget *sections)
{
    auto *scroll = findChild<QScrollArea *>(QStringLiteral("preferencesScroll"));
    const QSize hint = sections->sizeHint();
    // A vertical bar takes its width out of the viewport. The 14 extra pixels make room for it
    // beside the page, which matters because there is no horizontal scrolling.
    scroll->setFixedWidth(hint.width() + 14);
    // Uses the screen that shows the parent's window, so on a desktop with several screens the
    // limit suits the one the user is working on. Without a parent the primary screen counts, and
    // without any screen the height is taken as 0.
    const QWidget *reference = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen *screen = reference ? reference->screen() : QGuiApplication::primaryScreen();
    const int limit = scrollHeightLimit(screen ? screen->availableGeometry().height() : 0);
    QLayout *layout = sections->layout();
    // If the layout's height depends on its width, the plain size hint may belong to another
    // width, so the height is asked for at the width the page will get.
    const int needed = layout->hasHeightForWidth() ? layout->heightForWidth(hint.width())
                                                   : layout->sizeHint().height();
    scroll->setMaximumHeight(limit);
    // A page needing 1400 with a limit of 560 gets 560 as both minimum and maximum, and scrolls. A
    // page needing 400 gets 400 as its minimum, enough to show it whole.
    scroll->setMinimumHeight(std::min(limit, needed));
}

int PreferencesDialog::scrollHeightLimit(int availableHeight)
{
    // The share is cut to a whole number and then held between the bounds: 1040 gives 644 and so
    // 560, 768 gives 476, and 500 gives 310 and so 320. An unknown screen height of 0 also ends at
    // 320.
    return std::clamp(int(availableHeight * 0.62), 320, 560);
}

// Finds the controls by type among all descendants, so it must run after the page is in the
// dialog; a box added later is not covered. The guard was made with its default policy, so even a
// focused control leaves the wheel to the page.
void PreferencesDialog::guardWheels()
{
    QList<QWidget *> controls;
    for (QAbstractSpinBox *spin : findChildren<QAbstractSpinBox *>())
        controls << spin;
    for (QComboBox *combo : findChildren<QComboBox *>())
        controls << combo;
    for (QWidget *control : controls) {
        // Focus comes by click or Tab, but no longer by the wheel as these controls allow by
        // default.
        control->setFocusPolicy(Qt::StrongFocus);
        control->installEventFilter(m_wheelGuard);
    }
}

// Only the chosen radio is checked, and the exclusive group clears the other; unchecking one would
// not select its partner. The bed boxes are left alone, as loadBedSizes() fills them.
void PreferencesDialog::setPreferences(const Preferences &prefs)
{
    (prefs.engraveFirst ? m_engraveFirst : m_followLayers)->setChecked(true);
    m_innerFirst->setChecked(prefs.innerFirst);
    m_reduceTravel->setChecked(prefs.reduceTravel);
    m_orderByGroup->setChecked(prefs.orderByGroup);
    // Compared with a tolerance because the value is a double. Only 72 selects the second entry; a
    // record holding 90, say, shows 96, and preferences() then returns 96.
    m_svgPixels->setCurrentIndex(qFuzzyCompare(prefs.svgPixelsPerInch, 72.0) ? 1 : 0);
    m_importCleanup->setChecked(prefs.importCleanup);
    m_distinctColours->setChecked(prefs.svgDistinctColours);

    m_nativeOpen->setChecked(InkvaneFileDialog::nativeOpenSetting());
    m_alwaysPreview->setChecked(AppSettings::importAlwaysPreview());
    m_zAxis->setChecked(AppSettings::zAxisEnabled());
    m_showGrid->setChecked(AppSettings::showGrid());
    m_previewGrid->setChecked(AppSettings::showPreviewGrid());
    m_animateSelection->setChecked(AppSettings::animateSelection());
    m_rulersTopLeft->setChecked(AppSettings::rulersTopLeft());
    m_rulersBottomRight->setChecked(AppSettings::rulersBottomRight());
    selectData(m_insertMode, AppSettings::libraryInsertMode());
}

Preferences PreferencesDialog::preferences()
{
    // Starts from a default record, not from the one given to setPreferences(). A field added to
    // Preferences needs a line here and one there, or it comes back with its default.
    Preferences prefs;
    prefs.engraveFirst = m_engraveFirst->isChecked();
    prefs.innerFirst = m_innerFirst->isChecked();
    prefs.reduceTravel = m_reduceTravel->isChecked();
    prefs.orderByGroup = m_orderByGroup->isChecked();
    prefs.svgPixelsPerInch = m_svgPixels->currentData().toDouble();
    prefs.importCleanup = m_importCleanup->isChecked();
    prefs.svgDistinctColours = m_distinctColours->isChecked();

    // These setters run for every setting, changed or not, so the stored values match the controls
    // afterwards. The bed sizes are not among them; the caller gets those from bedSizes().
    AppSettings::setImportAlwaysPreview(m_alwaysPreview->isChecked());
    InkvaneFileDialog::setNativeOpenSetting(m_nativeOpen->isChecked());
    AppSettings::setShowPreviewGrid(m_previewGrid->isChecked());
    AppSettings::setAnimateSelection(m_animateSelection->isChecked());
    AppSettings::setZAxisEnabled(m_zAxis->isChecked());
    AppSettings::setShowGrid(m_showGrid->isChecked());
    AppSettings::setRulersTopLeft(m_rulersTopLeft->isChecked());
    AppSettings::setRulersBottomRight(m_rulersBottomRight->isChecked());
    AppSettings::setLibraryInsertMode(m_insertMode->currentData().toInt());
    return prefs;
}

void PreferencesDialog::loadBedSizes(int modelInUse)
{
    // Starting from an empty map drops edits left from an earlier call, so the map holds just the
    // stored beds.
    m_bedByModel.clear();
    for (const int id : machineModelIds())
        m_bedByModel.insert(id, {bedWidthForModel(id), bedHeightForModel(id)});
    {
        // With the signal on, a changed selection would run onModelPicked(), which first stores
        // the old contents of the boxes over a bed just loaded. The blocker ends with this scope,
        // so later picks by the user get through.
        const QSignalBlocker blocker(m_machineModel);
        selectData(m_machineModel, modelInUse);
    }
    // Called directly because the signal was blocked, and would not have come anyway for an
    // unchanged index. The id is read back from the combo box since selectData() may have fallen
    // back to the first model.
    showModel(m_machineModel->currentData().toInt());
}

// Edits stay in the spin boxes until another model is picked, so the visible ones are put into the
// map before it is copied out. This is why the method is not const.
QHash<int, BedSize> PreferencesDialog::bedSizes()
{
    storeShownBed();
    return m_bedByModel;
}

void PreferencesDialog::onModelPicked(int index)
{
    // Must come before showModel(), which changes both m_shownModel and the boxes. If model 1 is
    // edited to 410 × 300 and model 2 is picked, 410 × 300 is stored under 1 and then the bed of 2
    // appears; the other order would lose the edit.
    storeShownBed();
    showModel(m_machineModel->itemData(index).toInt());
}

void PreferencesDialog::showModel(int model)
{
    m_shownModel = model;
    // A model absent from the map shows its factory bed. It enters the map when storeShownBed()
    // next runs.
    const BedSize bed = m_bedByModel.contains(model) ? m_bedByModel.value(model)
                                                     : factoryBedSize(model);
    m_bedWidth->setValue(bed.width);
    m_bedHeight->setValue(bed.height);
}

void PreferencesDialog::storeShownBed()
{
    // 0 means that no model has been shown yet. The boxes then hold just their starting values,
    // which must not be recorded as a bed.
    if (m_shownModel != 0)
        m_bedByModel.insert(m_shownModel, {m_bedWidth->value(), m_bedHeight->value()});
}

// Changes only the two boxes. The factory size enters the map when another model is picked or
// bedSizes() is called, so Cancel still discards it, and edits to other models remain.
void PreferencesDialog::resetBed()
{
    const BedSize bed = factoryBedSize(m_machineModel->currentData().toInt());
    m_bedWidth->setValue(bed.width);
    m_bedHeight->setValue(bed.height);
}
