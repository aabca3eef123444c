/*
 * Lets the user pick, name, save and delete plot presets kept as files in one folder, and holds
 * the loaded records behind the combo's entries. Construction builds the widgets and then reads
 * the folder; from then on the combo text decides which buttons are live, and what the user does
 * leaves as signals. savePreset and deletePreset change the file first and the record and entry
 * after it. Code that changes the combo itself blocks its signals and calls updateButtons
 * directly, so the buttons still follow the text.
 */
#include "view/panels/PropertiesFileRow.h"

#include "app/DpiScaling.h"
#include "app/Glyphs.h"
#include "app/SmallWidgets.h"
#include "document/PlotProperties.h"
#include "document/PresetFiles.h"
#include "view/panels/ComboPopupDelegate.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>

namespace {

// Both names are matched against combo text and file names, so they stay untranslated.
// defaultFileName has to equal defaultName plus presetSuffix, because savePreset builds it from
// those parts and reloadPresets looks for the whole.
const QString defaultName = QStringLiteral("Default");
const QString customName = QStringLiteral("Custom");
const QString presetSuffix = QStringLiteral(".ivp");
const QString defaultFileName = QStringLiteral("Default.ivp");

const QColor rowText(0x1F, 0x29, 0x37);
const QColor rowAccent(0x1A, 0x73, 0xE8);
const QColor disabledColour(0x9A, 0xA3, 0xAF);

// True for names Windows keeps for devices, which cannot serve as file names there. The part
// before the first dot decides and case is ignored: "con.backup" is caught as CON, while "Console"
// passes.
bool isReservedDeviceName(const QString &name)
{
    const QString base = name.section(QLatin1Char('.'), 0, 0).toUpper();
    static const QStringList devices = {QStringLiteral("CON"), QStringLiteral("PRN"),
                                        QStringLiteral("AUX"), QStringLiteral("NUL")};
    if (devices.contains(base))
        return true;
    // The numbered ports have exactly four characters. "lpt9" is caught; "COM10" is let through by
    // this length test and "COM0" by the digit test below.
    if (base.size() != 4)
        return false;
    const bool port = base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"));
    const QChar digit = base.at(3);
    return port && digit >= QLatin1Char('1') && digit <= QLatin1Char('9');
}

} // namespace

PropertiesFileRow::PropertiesFileRow(QWidget *parent, const QString &presetFolder)
    : QWidget(parent), m_requestedFolder(presetFolder)
{
    // The combo must exist before reloadPresets can fill it.
    buildWidgets();
    reloadPresets();
    updateButtons(m_combo->currentText());
}

// Frees the loaded records only; the default record belongs to the whole program and stays.
PropertiesFileRow::~PropertiesFileRow()
{
    clearPresets();
}

int PropertiesFileRow::scaledPx(int px) const
{
    return scaledForDpi(this, px);
}

void PropertiesFileRow::buildWidgets()
{
    m_label = new QLabel(tr("Properties"), this);
    m_label->setObjectName(QStringLiteral("propertiesRowLabel"));
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("presetCombo"));
    m_combo->setEditable(true);
    // NoInsert keeps Enter from adding typed text as an entry, so the entries stay in step with
    // the loaded presets. Without a completer a typed name is not stretched to an existing one.
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    m_combo->setCompleter(nullptr);
    m_combo->setItemDelegate(new ComboPopupDelegate(scaledPx(30), m_combo));
    m_combo->setFixedHeight(scaledPx(32));
    m_combo->setMinimumWidth(scaledPx(80));
    m_combo->lineEdit()->setPlaceholderText(tr("Preset name"));
    m_combo->setToolTip(tr("Saved property presets. Type a new name to save one."));
    // Leaving the field with a typed name that happens to match an entry must
    // neither pick that preset nor apply it: the user may be naming a copy.
    disconnect(m_combo->lineEdit(), SIGNAL(editingFinished()), m_combo, nullptr);
    m_combo->lineEdit()->installEventFilter(this);
    m_combo->installEventFilter(this);

    const int iconSize = scaledPx(16);
    m_saveButton = new QToolButton(this);
    m_saveButton->setObjectName(QStringLiteral("presetSaveBtn"));
    // Focus comes by Tab only, so a click on the button leaves the keyboard where it was, for
    // instance in the name field.
    m_saveButton->setFocusPolicy(Qt::TabFocus);
    m_saveButton->setIcon(Glyphs::stateIcon(6, rowAccent, QColor(0x15, 0x57, 0xB0),
                                            disabledColour, iconSize));
    m_saveButton->setIconSize(QSize(iconSize, iconSize));
    m_saveButton->setFixedSize(scaledPx(32), scaledPx(32));
    m_saveButton->setCursor(Qt::PointingHandCursor);
    m_saveButton->setToolTip(tr("Save these settings as the named preset"));

    m_deleteButton = new QToolButton(this);
    m_deleteButton->setObjectName(QStringLiteral("presetDeleteBtn"));
    m_deleteButton->setFocusPolicy(Qt::TabFocus);
    m_deleteButton->setIcon(Glyphs::stateIcon(11, QColor(0xB5, 0x49, 0x3F), QColor(0x9D, 0x30, 0x27),
                                              disabledColour, iconSize));
    m_deleteButton->setIconSize(QSize(iconSize, iconSize));
    m_deleteButton->setFixedSize(scaledPx(32), scaledPx(32));
    m_deleteButton->setCursor(Qt::PointingHandCursor);
    m_deleteButton->setToolTip(tr("Delete the selected preset"));
    m_deleteButton->setEnabled(false);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(scaledPx(12), scaledPx(9), scaledPx(12), scaledPx(9));
    layout->setSpacing(scaledPx(8));
    layout->addWidget(m_label, 0, Qt::AlignVCenter);
    layout->addWidget(m_combo, 1, Qt::AlignVCenter);
    layout->addWidget(m_saveButton, 0, Qt::AlignVCenter);
    layout->addWidget(m_deleteButton, 0, Qt::AlignVCenter);

    setObjectName(QStringLiteral("propertiesFileRow"));
    // A QWidget subclass paints the background of a style sheet only with this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(styleSheetText());

    // activated comes from a choice by the user and not from setCurrentIndex, so refilling the
    // combo applies no preset. The record is looked up by name because the combo's index 0 is the
    // default, which has no place in m_presets.
    connect(m_combo, QOverload<int>::of(&QComboBox::activated), this, [this] {
        if (PlotProperties *preset = findPreset(m_combo->currentText()))
            emit presetSelected(preset);
    });
    connect(m_combo, &QComboBox::currentTextChanged, this, &PropertiesFileRow::updateButtons);
    // textEdited fires for typing but not for setText, so the flag stands for the user's own
    // change.
    connect(m_combo->lineEdit(), &QLineEdit::textEdited, this, [this] { m_nameEdited = true; });
    connect(m_saveButton, &QToolButton::clicked, this, &PropertiesFileRow::saveRequested);
    connect(m_deleteButton, &QToolButton::clicked, this, &PropertiesFileRow::deleteRequested);
}

// The ids in the selectors must match the object names set in buildWidgets. Sizes are scaled here
// because the sheet takes plain pixel values.
QString PropertiesFileRow::styleSheetText() const
{
    const QString text = rowText.name().toUpper();
    const QString accent = rowAccent.name().toUpper();
    const QString family = QStringLiteral("Inter");
    const int font = scaledPx(13);
    const int arrow = scaledPx(11);
    // The arrow has to be a file, since a style sheet takes its image by URL.
    const QString arrowFile = Glyphs::glyphFile(62, QColor(0x3C, 0x44, 0x50), arrow);

    QString sheet = QStringLiteral("QWidget#propertiesFileRow{background:transparent;border:0px;}");
    sheet += QStringLiteral("QLabel#propertiesRowLabel{color:%1;background:transparent;border:0px;"
                            "font:normal bold %2px '%3';}")
                 .arg(text)
                 .arg(font)
                 .arg(family);
    sheet += QStringLiteral(
                 "QComboBox#presetCombo{background:#F8FAFE;border:1px solid #CCD8E8;border-radius:8px;"
                 "color:%1;font:normal normal %2px '%3';padding:0px 3px 0px 8px;}"
                 "QComboBox#presetCombo:hover{border-color:#8BB6EF;background:#F4F8FF;}"
                 "QComboBox#presetCombo:focus{border:2px solid %4;background:#FFFFFF;}"
                 "QComboBox#presetCombo QLineEdit{background:transparent;border:0px;padding:0px 3px;"
                 "color:%1;selection-background-color:#DCEBFF;}"
                 "QComboBox#presetCombo::drop-down{border:0px;border-left:1px solid #E3EAF4;width:%5px;"
                 "subcontrol-origin:padding;subcontrol-position:center right;}"
                 "QComboBox#presetCombo QAbstractItemView{background:#FFFFFF;border:1px solid #CCD8E8;"
                 "border-radius:6px;color:%1;selection-background-color:#EAF2FF;selection-color:%4;"
                 "outline:0px;padding:4px;}")
                 .arg(text)
                 .arg(font)
                 .arg(family)
                 .arg(accent)
                 .arg(scaledPx(24));
    // The glyph file lies in the user's cache folder, whose path may hold blanks.
    sheet += QStringLiteral("QComboBox#presetCombo::down-arrow{image:url(\"%1\");width:%2px;height:%2px;}")
                 .arg(arrowFile)
                 .arg(arrow);
    sheet += QStringLiteral(
        "QToolButton#presetSaveBtn{background:#EDF4FF;border:1px solid #D5E4FB;border-radius:8px;}"
        "QToolButton#presetDeleteBtn{background:#FFF5F4;border:1px solid #F0DAD7;border-radius:8px;}"
        "QToolButton#presetSaveBtn:hover{background:#E1EDFF;border-color:#3388DD;}"
        "QToolButton#presetSaveBtn:pressed{background:#BBD6FA;border-color:#1762A8;}"
        "QToolButton#presetDeleteBtn:hover{background:#FCE8E6;border-color:#C94B40;}"
        "QToolButton#presetDeleteBtn:pressed{background:#F4C3BE;border-color:#A52B23;}"
        "QToolButton#presetSaveBtn:focus,QToolButton#presetDeleteBtn:focus{border:2px solid #3388DD;}"
        "QToolButton#presetSaveBtn:disabled,QToolButton#presetDeleteBtn:disabled{background:transparent;"
        "border:1px solid transparent;}");
    return sheet;
}

// Frees every loaded record, so pointers to them from findPreset are dead afterwards. The combo's
// entries stay; a caller that goes on using the row has to rebuild them, as reloadPresets does.
void PropertiesFileRow::clearPresets()
{
    for (const LoadedPreset &preset : qAsConst(m_presets))
        delete preset.record;
    m_presets.clear();
}

// Rebuilds records and entries from the folder, with "Default" at index 0 and the files after it
// by name, regardless of case. The shown name stays selected if it still has an entry; otherwise
// the row falls back to "Default".
void PropertiesFileRow::reloadPresets()
{
    m_folder = m_requestedFolder.isEmpty() ? plotPropertiesDirectory() : m_requestedFolder;
    clearPresets();

    // Clearing and refilling change the text several times. With signals blocked, updateButtons
    // sees only the final state, through the call at the end.
    const QSignalBlocker blocker(m_combo);
    // Read before clear(), which empties the edit field too.
    const QString remembered = m_combo->currentText();
    m_combo->clear();
    m_combo->addItem(defaultName);

    // QDir matches the filter without regard to case, so "Plate.IVP" is found as well.
    QStringList files = QDir(m_folder).entryList({QStringLiteral("*") + presetSuffix}, QDir::Files,
                                                 QDir::Name | QDir::IgnoreCase);
    // A saved default file replaces the program-wide record and leaves the list, or it would
    // appear as a second "Default". Pointers to the old default record are dead from here on.
    // Without such a file the record stays as it was.
    if (files.removeAll(defaultFileName) > 0) {
        PlotProperties *record = getPlotPropertiesFromFile(m_folder + QLatin1Char('/') + defaultFileName);
        record->name = defaultName;
        delete defaultPlotProperties;
        defaultPlotProperties = record;
    }
    for (const QString &fileName : qAsConst(files)) {
        // The two-argument arg() fills both places in one pass, so a "%2" inside the folder path
        // is left alone.
        PlotProperties *record =
            getPlotPropertiesFromFile(QStringLiteral("%1/%2").arg(m_folder, fileName));
        // The file name decides the preset's name, whatever the record held. Only the last
        // extension is cut: "3.5mm.ivp" becomes "3.5mm".
        record->name = fileName.left(fileName.lastIndexOf(QLatin1Char('.')));
        m_combo->addItem(record->name);
        m_presets.append({record, fileName});
    }

    const int shown = remembered.isEmpty() ? -1 : entryIndex(remembered);
    m_combo->setCurrentIndex(shown >= 0 ? shown : 0);
    updateButtons(m_combo->currentText());
}

QString PropertiesFileRow::currentText() const
{
    return m_combo->currentText();
}

// Index into m_presets, or -1. It is not the combo's index, which counts "Default" too: after a
// reload the first loaded preset is 0 here and 1 in the combo.
int PropertiesFileRow::loadedIndex(const QString &name) const
{
    for (int i = 0; i < m_presets.size(); ++i) {
        if (m_presets.at(i).record->name == name)
            return i;
    }
    return -1;
}

int PropertiesFileRow::entryIndex(const QString &name) const
{
    return m_combo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

PlotProperties *PropertiesFileRow::findPreset(const QString &name) const
{
    if (name == defaultName)
        return defaultPlotProperties;
    const int index = loadedIndex(name);
    return index >= 0 ? m_presets.at(index).record : nullptr;
}

// The named record is asked first because several presets may hold equal values. With "A" and "B"
// alike and "B" in use, the label stays "B" instead of jumping to "A".
QString PropertiesFileRow::presetNameFor(const PlotProperties &values, const PlotProperties &named) const
{
    if (const PlotProperties *preset = findPreset(named.name); preset && *preset == values)
        return named.name;
    for (const LoadedPreset &preset : m_presets) {
        if (*preset.record == values)
            return preset.record->name;
    }
    if (values == *defaultPlotProperties)
        return defaultName;
    return customName;
}

// Refuses a bad name rather than repairing it, so outer blanks have to be trimmed before the call.
// "Default" passes, because savePreset may write it; deletePreset excludes it by its own test.
bool PropertiesFileRow::isValidPresetName(const QString &name)
{
    if (name.isEmpty() || name != name.trimmed())
        return false;
    if (name == customName || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Windows drops a trailing dot, so "Steel." would end up under another name than asked for.
    // With the suffix the longest file name has 124 characters.
    if (name.endsWith(QLatin1Char('.')) || name.size() > 120)
        return false;
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    for (const QChar c : name) {
        // Refusing the separators keeps the file in the preset folder itself: "a/b" would
        // otherwise point into a subfolder.
        if (c.unicode() < 32 || forbidden.contains(c))
            return false;
    }
    return !isReservedDeviceName(name);
}

// Works on the trimmed text, so blanks typed around a name do not switch the buttons. Save stays
// enabled for any text and only its tip changes.
void PropertiesFileRow::updateButtons(const QString &text)
{
    const QString name = text.trimmed();
    const bool named = !name.isEmpty() && name != customName;
    m_saveButton->setEnabled(true);
    m_saveButton->setToolTip(named ? tr("Save settings as '%1'").arg(name)
                                   : tr("Enter a name in Properties and save these settings"));
    // findPreset also answers for "Default", hence the separate test; any other name needs a
    // loaded record before it can be deleted.
    m_deleteButton->setEnabled(name != defaultName && isValidPresetName(name) && findPreset(name));
}

void PropertiesFileRow::setCurrentPresetName(const QString &name, bool nameEdited)
{
    m_nameEdited = nameEdited;
    const QSignalBlocker blocker(m_combo);
    setComboText(m_combo, name);
    updateButtons(name);
}

// Checks the name, creates the folder, writes the file and only then touches the records, so a
// failure at any step leaves the row as it was. The error pointer may be null.
PlotProperties *PropertiesFileRow::savePreset(const PlotProperties &properties, QString *error)
{
    const auto fail = [error](const QString &message) -> PlotProperties * {
        if (error)
            *error = message;
        return nullptr;
    };
    if (!isValidPresetName(properties.name))
        return fail(tr("Enter a valid preset name without path separators or reserved characters."));
    if (!QDir().mkpath(m_folder))
        return fail(tr("Cannot create the preset folder."));

    // A loaded preset is rewritten in its own file, whatever the case of its
    // extension, so that the folder never holds two files for one preset.
    const int loaded = properties.name == defaultName ? -1 : loadedIndex(properties.name);
    const QString fileName = loaded >= 0 ? m_presets.at(loaded).fileName : properties.name + presetSuffix;
    QString writeError;
    if (!savePlotPropertiesToFile(m_folder + QLatin1Char('/') + fileName, &properties, &writeError))
        return fail(tr("Could not save preset '%1': %2").arg(properties.name, writeError));
    return addOrUpdatePreset(properties, fileName);
}

// Brings memory in line with the file just written. A known record is changed in place, so
// pointers to it stay valid and see the new values; only a new name gets its own copy, owned by
// m_presets, and an entry.
PlotProperties *PropertiesFileRow::addOrUpdatePreset(const PlotProperties &properties,
                                                     const QString &fileName)
{
    if (properties.name == defaultName) {
        defaultPlotProperties->infill = properties.infill;
        defaultPlotProperties->outline = properties.outline;
        return defaultPlotProperties;
    }
    if (const int index = loadedIndex(properties.name); index >= 0) {
        PlotProperties *record = m_presets.at(index).record;
        record->infill = properties.infill;
        record->outline = properties.outline;
        return record;
    }
    auto *record = new PlotProperties(properties);
    m_presets.append({record, fileName});
    const QSignalBlocker blocker(m_combo);
    m_combo->addItem(record->name);
    // The new entry stands last until the next reload sorts it in.
    m_combo->setCurrentIndex(m_combo->count() - 1);
    updateButtons(m_combo->currentText());
    return record;
}

// Removes the file, then the record, then the entry; if the file cannot be removed, the other two
// stay. After a true result, earlier pointers to the record must not be used.
bool PropertiesFileRow::deletePreset(const QString &name, QString *error)
{
    if (name == defaultName || !isValidPresetName(name))
        return false;
    const int index = loadedIndex(name);
    if (index < 0)
        return false;

    // A file that is already gone counts as removed: the entry would
    // otherwise stay for good.
    QFile file(m_folder + QLatin1Char('/') + m_presets.at(index).fileName);
    if (!file.remove() && file.exists()) {
        if (error)
            *error = tr("Could not delete preset '%1': %2").arg(name, file.errorString());
        return false;
    }

    delete m_presets.takeAt(index).record;
    {
        const QSignalBlocker blocker(m_combo);
        // Removing the current entry moves the selection to another one. That stays silent here,
        // and the text becomes "Custom" right after.
        m_combo->removeItem(entryIndex(name));
    }
    setCurrentPresetName(customName, false);
    return true;
}

void PropertiesFileRow::focusNameEditor()
{
    m_combo->lineEdit()->setFocus(Qt::OtherFocusReason);
    m_combo->lineEdit()->selectAll();
}

// Called from a timer after a focus change, so it checks again: focus or text may have changed in
// between.
void PropertiesFileRow::selectNameIfCustom()
{
    QLineEdit *edit = m_combo->lineEdit();
    if (edit && edit->hasFocus() && m_combo->currentText() == customName)
        edit->selectAll();
}

// Makes "Custom" act as a prompt that is selected whole on a click or on focus. With any other
// text the events pass through, so the cursor can be placed as usual.
bool PropertiesFileRow::eventFilter(QObject *watched, QEvent *event)
{
    if (m_combo->currentText() != customName)
        return QWidget::eventFilter(watched, event);

    QLineEdit *edit = m_combo->lineEdit();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // Both halves of the click are swallowed, because the field's own handling would set the
        // cursor and drop the selection.
        if (watched == edit && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // The first click lets the user type over "Custom" at once.
            m_combo->setFocus(Qt::MouseFocusReason);
            edit->selectAll();
            event->accept();
            return true;
        }
        break;
    case QEvent::FocusIn:
        // The filter runs before the widget has handled its focus event, so the selecting waits
        // until control is back in the event loop.
        if (watched == edit || watched == m_combo)
            QTimer::singleShot(0, this, &PropertiesFileRow::selectNameIfCustom);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
