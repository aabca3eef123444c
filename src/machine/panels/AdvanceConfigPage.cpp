/*
 * Builds the dialog that shows the machine configuration as editable number fields and turns the
 * fields back into a configuration. Tables in createWidgets describe the rows, and each field gets
 * an entry in m_bindings that ties its edit to a range, a getter and a setter. setValues and
 * values() walk that list, so neither knows about single fields. The page neither saves nor sends:
 * its buttons emit request signals, and whoever handles them calls setValues, values(),
 * setSourceText and setReadEnabled.
 */
#include "machine/panels/AdvanceConfigPage.h"

#include "app/DpiScaling.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

using DoubleMember = double AdvanceConfigProperties::*;
using LimitsMember = MotionLimits AdvanceConfigProperties::*;
using LimitValue = double MotionLimits::*;

// The member pointer is captured by value, so the function works on whatever configuration it is
// given later and holds on to none.
FieldBinding::Getter fieldGetter(DoubleMember member)
{
    return [member](const AdvanceConfigProperties &config) { return config.*member; };
}

FieldBinding::Setter fieldSetter(DoubleMember member)
{
    return [member](AdvanceConfigProperties &config, double value) { config.*member = value; };
}

// One pair per column of the motion table, given the row's limits.
FieldBinding::Getter limitGetter(LimitsMember row, LimitValue column)
{
    // Two steps: the row picks the group of limits, the column picks the number in it. The Travel
    // row with the jerk column reads config.travel.jerk.
    return [row, column](const AdvanceConfigProperties &config) { return (config.*row).*column; };
}

FieldBinding::Setter limitSetter(LimitsMember row, LimitValue column)
{
    return [row, column](AdvanceConfigProperties &config, double value) { (config.*row).*column = value; };
}

// The machine keeps these values in single precision. A value that is one
// (read from the machine, or saved from such a read) shows as the shortest
// decimal that gives that single value back, so that what Update sends is
// what the field shows; any other value keeps up to 10 significant digits.
QString advancedNumberText(double value)
{
    const float single = float(value);
    // The finite test keeps infinity out of the search, as it would pass the comparison with
    // itself.
    if (std::isfinite(value) && double(single) == value) {
        // Nine significant digits are enough to tell any two single precision values apart, so the
        // search needs no more.
        for (int digits = 1; digits <= 9; ++digits) {
            const double shortest = QString::number(double(single), 'g', digits).toDouble();
            // The parsed number is printed again and not the trial text, which may have an
            // exponent: 50000 is found with one digit as "5e+04" but shown as "50000". A single
            // precision 0.1, which is 0.10000000149 as a double, shows as "0.1".
            if (float(shortest) == single)
                return QString::number(shortest, 'g', 10);
        }
    }
    return QString::number(value, 'g', 10);
}

// The object name selects the rule in applyStyle that gives the label its look, so a new name
// needs a new rule there.
QLabel *makeFieldLabel(QWidget *parent, const QString &text, const QString &objectName)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    return label;
}

} // namespace

// The fields have no text yet after construction; setValues fills them.
AdvanceConfigPage::AdvanceConfigPage(QWidget *parent)
    : QDialog(parent)
{
    createWidgets();
    applyStyle();
}

// The range is used twice: here to correct the text when editing ends, and through the binding in
// values(), which also covers text whose editing has not ended yet.
QLineEdit *AdvanceConfigPage::makeNumberEdit(double minimum, double maximum)
{
    auto *edit = new QLineEdit(this);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setFixedHeight(scaledForDpi(this, 28));
    edit->setToolTip(tr("%1 to %2").arg(QString::number(minimum, 'g', 6), QString::number(maximum, 'g', 6)));
    connect(edit, &QLineEdit::editingFinished, edit, [edit, minimum, maximum] {
        bool ok = false;
        const double typed = QLocale::c().toDouble(edit->text().trimmed(), &ok);
        // With a range of 0 to 100, "250" becomes 100, and text that is not a number becomes 0.
        const double value = ok ? std::clamp(typed, minimum, maximum) : minimum;
        // Setting the text does not emit editingFinished, so this does not call itself again.
        edit->setText(advancedNumberText(value));
    });
    return edit;
}

// The layout must not belong to a widget yet. Adding it to the card's layout hands it over, and
// the widgets in it, created as children of the page, become children of the card.
QWidget *AdvanceConfigPage::makeCard(const QString &title, QLayout *layout)
{
    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("advCard"));
    // Makes a plain widget paint the background and border that the style sheet gives it.
    card->setAttribute(Qt::WA_StyledBackground);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(scaledForDpi(this, 14), scaledForDpi(this, 12), scaledForDpi(this, 14),
                                   scaledForDpi(this, 12));
    cardLayout->setSpacing(scaledForDpi(this, 10));
    cardLayout->addWidget(makeFieldLabel(card, title, QStringLiteral("advCardTitle")));
    cardLayout->addLayout(layout);
    return card;
}

// The one place where a field is created and bound. An edit added to a grid in another way would
// be skipped by both setValues and values().
void AdvanceConfigPage::addValueCell(QGridLayout *grid, int row, int column, double minimum, double maximum,
                                     const FieldBinding::Getter &getter, const FieldBinding::Setter &setter)
{
    QLineEdit *edit = makeNumberEdit(minimum, maximum);
    grid->addWidget(edit, row, column);
    m_bindings.append({edit, minimum, maximum, getter, setter});
}

// Fills columns 0 to 2 with label, edit and unit. Each card has a grid of its own, so the fixed
// widths of label and unit are what line the edits up from card to card. An empty unit still takes
// its width.
void AdvanceConfigPage::addFieldRow(QGridLayout *grid, int row, const QString &label, const QString &unit,
                                    double minimum, double maximum, const FieldBinding::Getter &getter,
                                    const FieldBinding::Setter &setter)
{
    QLabel *fieldLabel = makeFieldLabel(this, label, QStringLiteral("advFieldLabel"));
    fieldLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    fieldLabel->setFixedWidth(scaledForDpi(this, 190));
    grid->addWidget(fieldLabel, row, 0);
    addValueCell(grid, row, 1, minimum, maximum, getter, setter);
    QLabel *unitLabel = makeFieldLabel(this, unit, QStringLiteral("advUnitLabel"));
    unitLabel->setFixedWidth(scaledForDpi(this, 52));
    grid->addWidget(unitLabel, row, 2);
}

// Rows come from local tables, so a new value usually needs just one more entry with its label,
// unit, maximum, member and name. The minimum is 0 throughout. Labels are only marked for
// translation in the tables and translated in the loops.
void AdvanceConfigPage::createWidgets()
{
    setObjectName(QStringLiteral("advanceConfigPage"));
    setWindowTitle(tr("Advance Configuration"));
    setModal(true);
    setMinimumSize(scaledForDpi(this, 640), scaledForDpi(this, 560));
    resize(scaledForDpi(this, 720), scaledForDpi(this, 660));

    // The grids are made without a parent and get one when makeCard takes them in. Without the
    // flag, the style's own vertical spacing stays.
    const auto makeGrid = [this](bool verticalSpacing) {
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(scaledForDpi(this, 10));
        if (verticalSpacing)
            grid->setVerticalSpacing(scaledForDpi(this, 6));
        return grid;
    };
    const QString mm = tr("mm");
    const QString mmPerSecond = tr("mm/s");

    // Every field is named after the value it edits, so that it can be found.
    const auto nameLast = [this](const QString &name) { m_bindings.last().edit->setObjectName(name); };

    QGridLayout *workspace = makeGrid(true);
    const struct
    {
        const char *label;
        QString unit;
        double maximum;
        DoubleMember member;
        const char *name;
    } workspaceRows[] = {
        {QT_TR_NOOP("Initial offset X"), mm, 100, &AdvanceConfigProperties::initialOffsetX, "initialOffsetX"},
        {QT_TR_NOOP("Initial offset Y"), mm, 100, &AdvanceConfigProperties::initialOffsetY, "initialOffsetY"},
        {QT_TR_NOOP("Workspace size X"), mm, 2000, &AdvanceConfigProperties::workspaceSizeX, "workspaceSizeX"},
        {QT_TR_NOOP("Workspace size Y"), mm, 2000, &AdvanceConfigProperties::workspaceSizeY, "workspaceSizeY"},
    };
    int row = 0;
    for (const auto &entry : workspaceRows) {
        addFieldRow(workspace, row++, tr(entry.label), entry.unit, 0, entry.maximum, fieldGetter(entry.member),
                    fieldSetter(entry.member));
        // Has to come right after addFieldRow, because nameLast names the edit of the newest
        // binding.
        nameLast(QString::fromLatin1(entry.name));
    }

    QGridLayout *table = makeGrid(true);
    const QStringList headers{tr("Speed (mm/s)"), tr("Acceleration (mm/s²)"), tr("Jerk (mm/s³)")};
    for (int column = 0; column < headers.size(); ++column) {
        QLabel *header = makeFieldLabel(this, headers.at(column), QStringLiteral("advColumnLabel"));
        header->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Shifted by one, since column 0 is for the names of the motion groups.
        table->addWidget(header, 0, column + 1);
    }
    const struct
    {
        const char *label;
        LimitsMember member;
        const char *name;
    } motionRows[] = {
        {QT_TR_NOOP("Jog"), &AdvanceConfigProperties::jog, "jog"},
        {QT_TR_NOOP("Travel"), &AdvanceConfigProperties::travel, "travel"},
        {QT_TR_NOOP("Fill / image"), &AdvanceConfigProperties::fillImage, "fillImage"},
        {QT_TR_NOOP("Cutting"), &AdvanceConfigProperties::cutting, "cutting"},
    };
    const struct
    {
        LimitValue value;
        double maximum;
        const char *name;
    } motionColumns[] = {
        {&MotionLimits::speed, 2000, "Speed"},
        {&MotionLimits::acceleration, 50000, "Acceleration"},
        {&MotionLimits::jerk, 500000, "Jerk"},
    };
    // Row 0 holds the column headers.
    row = 1;
    // Four groups by three limits give twelve fields. The object name joins both parts:
    // "fillImage" and "Jerk" make "fillImageJerk".
    for (const auto &motion : motionRows) {
        table->addWidget(makeFieldLabel(this, tr(motion.label), QStringLiteral("advFieldLabel")), row, 0);
        int column = 1;
        for (const auto &limit : motionColumns) {
            addValueCell(table, row, column++, 0, limit.maximum, limitGetter(motion.member, limit.value),
                         limitSetter(motion.member, limit.value));
            nameLast(QString::fromLatin1(motion.name) + QString::fromLatin1(limit.name));
        }
        ++row;
    }
    // A grid of its own, because addFieldRow puts the unit in column 2, where the motion table has
    // its accelerations.
    QGridLayout *errorGrid = makeGrid(false);
    addFieldRow(errorGrid, 0, tr("Max positional error, cutting"), mm, 0, 1,
                fieldGetter(&AdvanceConfigProperties::maxPositionalError),
                fieldSetter(&AdvanceConfigProperties::maxPositionalError));
    nameLast(QStringLiteral("maxPositionalError"));
    // makeCard takes a single layout, so the table and the error row are stacked in one.
    auto *motionLayout = new QVBoxLayout;
    motionLayout->setSpacing(scaledForDpi(this, 10));
    motionLayout->addLayout(table);
    motionLayout->addLayout(errorGrid);

    QGridLayout *motors = makeGrid(true);
    const struct
    {
        const char *label;
        QString unit;
        double maximum;
        DoubleMember member;
        const char *name;
    } motorRows[] = {
        {QT_TR_NOOP("mm per rotation X"), mm, 200, &AdvanceConfigProperties::mmPerRotationX, "mmPerRotationX"},
        {QT_TR_NOOP("mm per rotation Y"), mm, 200, &AdvanceConfigProperties::mmPerRotationY, "mmPerRotationY"},
        {QT_TR_NOOP("mm per rotation Z"), mm, 50, &AdvanceConfigProperties::mmPerRotationZ, "mmPerRotationZ"},
        {QT_TR_NOOP("Steps per rotation X"), QString(), 50000, &AdvanceConfigProperties::stepsPerRotationX,
         "stepsPerRotationX"},
        {QT_TR_NOOP("Steps per rotation Y"), QString(), 50000, &AdvanceConfigProperties::stepsPerRotationY,
         "stepsPerRotationY"},
        {QT_TR_NOOP("Steps per rotation Z"), QString(), 50000, &AdvanceConfigProperties::stepsPerRotationZ,
         "stepsPerRotationZ"},
        {QT_TR_NOOP("Rotary reduction ratio"), QString(), 100, &AdvanceConfigProperties::rotaryReductionRatio,
         "rotaryReductionRatio"},
    };
    // The counter is shared by the cards and starts again for each grid.
    row = 0;
    for (const auto &entry : motorRows) {
        addFieldRow(motors, row++, tr(entry.label), entry.unit, 0, entry.maximum, fieldGetter(entry.member),
                    fieldSetter(entry.member));
        nameLast(QString::fromLatin1(entry.name));
    }

    QGridLayout *laser = makeGrid(true);
    const struct
    {
        const char *label;
        QString unit;
        double maximum;
        DoubleMember member;
        const char *name;
    } laserRows[] = {
        {QT_TR_NOOP("Max laser power multiplier"), QString(), 1, &AdvanceConfigProperties::maxLaserPowerMultiplier,
         "maxLaserPowerMultiplier"},
        {QT_TR_NOOP("Keypad default laser power"), QStringLiteral("%"), 100,
         &AdvanceConfigProperties::keypadLaserPower, "keypadLaserPower"},
        {QT_TR_NOOP("Keypad default travel speed"), mmPerSecond, 1000, &AdvanceConfigProperties::keypadTravelSpeed,
         "keypadTravelSpeed"},
        {QT_TR_NOOP("Home position speed"), mmPerSecond, 500, &AdvanceConfigProperties::homePositionSpeed,
         "homePositionSpeed"},
    };
    row = 0;
    for (const auto &entry : laserRows) {
        addFieldRow(laser, row++, tr(entry.label), entry.unit, 0, entry.maximum, fieldGetter(entry.member),
                    fieldSetter(entry.member));
        nameLast(QString::fromLatin1(entry.name));
    }

    // Created without a parent; the scroll area takes ownership in setWidget.
    auto *host = new QWidget;
    host->setObjectName(QStringLiteral("advCardsHost"));
    auto *hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(scaledForDpi(this, 12));
    hostLayout->addWidget(makeCard(tr("Workspace"), workspace));
    hostLayout->addWidget(makeCard(tr("Motion limits"), motionLayout));
    hostLayout->addWidget(makeCard(tr("Motors"), motors));
    hostLayout->addWidget(makeCard(tr("Laser and keypad"), laser));
    // Takes up spare height, so that the cards stay at the top and are not stretched in a tall
    // window.
    hostLayout->addStretch();

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("advScroll"));
    // Lets the host follow the width of the visible area. This matters because the horizontal
    // scroll bar is off and could not bring a wider host into view.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(host);

    m_sourceLabel = new QLabel(this);
    m_sourceLabel->setObjectName(QStringLiteral("advSourceLabel"));
    // Quotes the machine's answer to a write.
    m_sourceLabel->setTextFormat(Qt::PlainText);
    m_sourceLabel->setWordWrap(true);

    const auto makeButton = [this](const QString &text, const QString &objectName, int width) {
        auto *button = new QPushButton(text, this);
        button->setObjectName(objectName);
        button->setFixedSize(scaledForDpi(this, width), scaledForDpi(this, 32));
        button->setCursor(Qt::PointingHandCursor);
        // Push buttons in a dialog are auto-default unless told otherwise, and one with the focus
        // would take over the Return key. With this off, Update stays the default button. Return
        // in a field first ends the edit, which corrects its text, and then presses Update.
        button->setAutoDefault(false);
        return button;
    };
    m_resetButton = makeButton(tr("Reset to defaults"), QStringLiteral("advSecondaryBtn"), 128);
    m_readButton = makeButton(tr("Read from machine"), QStringLiteral("advSecondaryBtn"), 136);
    m_closeButton = makeButton(tr("Close"), QStringLiteral("popupCancelBtn"), 88);
    m_updateButton = makeButton(tr("Update"), QStringLiteral("popupOkBtn"), 88);
    m_updateButton->setDefault(true);
    m_updateButton->setToolTip(tr("Save these values, and send them to the machine if one is connected"));
    // Needs m_readButton, so it comes after the buttons are made. Reading stays off until the page
    // is told that a machine is connected.
    setReadEnabled(false);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(scaledForDpi(this, 8));
    buttons->addWidget(m_resetButton);
    buttons->addWidget(m_readButton);
    buttons->addStretch();
    buttons->addWidget(m_closeButton);
    buttons->addWidget(m_updateButton);

    auto *layout = new QVBoxLayout(this);
    const int margin = scaledForDpi(this, 16);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(scaledForDpi(this, 10));
    layout->addWidget(m_sourceLabel);
    // The stretch gives all spare height to the cards, while the source text and the buttons stay
    // in view outside the scrolled part.
    layout->addWidget(scroll, 1);
    layout->addLayout(buttons);

    // The first three clicks are only passed on as requests, and Update does not close the dialog.
    // Close rejects it without asking for a save.
    connect(m_updateButton, &QPushButton::clicked, this, &AdvanceConfigPage::updateRequested);
    connect(m_readButton, &QPushButton::clicked, this, &AdvanceConfigPage::readRequested);
    connect(m_resetButton, &QPushButton::clicked, this, &AdvanceConfigPage::resetRequested);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Set on the dialog and inherited by its children. Rules with a "#" match the object names given
// in createWidgets and makeCard, so a renamed widget loses its look without any error. Buttons
// without a rule of their own name take the general QPushButton look; Update overrides it through
// its name.
void AdvanceConfigPage::applyStyle()
{
    setStyleSheet(QStringLiteral(
        "QDialog#advanceConfigPage{background:#F7F8FA;}"
        "QWidget#advCard{background:#FFFFFF;border:1px solid #E4E7EC;border-radius:12px;}"
        "QLabel#advCardTitle{color:#1F2937;font-weight:bold;font-size:13px;font-family:'Inter';"
        "background:transparent;border:none;}"
        "QLabel#advFieldLabel,QLabel#advColumnLabel{color:#1F2937;font-size:12px;font-family:'Inter';"
        "background:transparent;border:none;}"
        "QLabel#advUnitLabel{color:#3C4450;font-size:11px;font-family:'Inter';background:transparent;border:none;}"
        "QLabel#advSourceLabel{color:#3C4450;font-size:12px;font-family:'Inter';background:transparent;"
        "border:none;}"
        "QLineEdit{background:#FFFFFF;border:1px solid #DCE0E6;border-radius:7px;color:#1F2937;font-size:12px;"
        "font-family:'Inter';padding:0px 8px;}"
        "QLineEdit:hover,QLineEdit:focus{border-color:#1A73E8;}"
        "QPushButton{background:#FFFFFF;border:1px solid #DCE0E6;border-radius:6px;color:#1F2937;font-size:12px;"
        "font-family:'Inter';}"
        "QPushButton:hover{border-color:#1A73E8;color:#1A73E8;}"
        "QPushButton:disabled{color:#9AA3AF;background:#F7F8FA;}"
        "QPushButton#popupOkBtn{background:#1A73E8;border-color:#1A73E8;color:#FFFFFF;}"
        "QPushButton#popupOkBtn:hover{background:#1667D2;border-color:#1667D2;color:#FFFFFF;}"
        "QScrollArea#advScroll,QWidget#advCardsHost,QScrollArea#advScroll>QWidget>QWidget{background:transparent;"
        "border:none;}"));
}

void AdvanceConfigPage::setValues(const AdvanceConfigProperties &config)
{
    // Kept whole as the base for values(), which returns members that have no field unchanged and
    // falls back on it for unreadable text.
    m_current = config;
    // The text is set without applying the range: a workspace size of 2500 shows as 2500, while
    // values() limits it to 2000.
    for (const FieldBinding &binding : qAsConst(m_bindings))
        binding.edit->setText(advancedNumberText(binding.get(config)));
}

// Reads the fields without changing them or m_current, so the fallback stays the configuration
// last given to setValues. Numbers come from the text and not from the loaded double: a single
// precision 0.1 shown as "0.1" comes back as the double 0.1, which rounds to the same single
// value.
AdvanceConfigProperties AdvanceConfigPage::values() const
{
    AdvanceConfigProperties config = m_current;
    for (const FieldBinding &binding : m_bindings) {
        bool ok = false;
        // Parsed in the C locale because advancedNumberText writes a decimal point whatever the
        // user's locale.
        double value = QLocale::c().toDouble(binding.edit->text().trimmed(), &ok);
        if (!ok)
            value = binding.get(m_current);
        // The fallback is limited too, since a loaded value may lie outside the field's range.
        binding.set(config, std::clamp(value, binding.minimum, binding.maximum));
    }
    return config;
}

void AdvanceConfigPage::setSourceText(const QString &text)
{
    m_sourceLabel->setText(text);
}

void AdvanceConfigPage::setReadEnabled(bool on)
{
    m_readButton->setEnabled(on);
    // The hint explains a disabled button; an empty text removes it once reading is possible.
    m_readButton->setToolTip(on ? QString() : tr("Connect to a machine first"));
}
