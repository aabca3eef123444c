/*
 * Builds the offset dialog, keeps its slider and text field in step and turns user actions into
 * signals. The slider counts tenths of a millimetre, while the text can hold finer values and is
 * what offsetMm reads first. Moving the slider rewrites the text and reports the value; finishing
 * an edit clamps the text, moves the slider and then asks for a commit. m_syncing marks the second
 * path so that the slider's rounding does not overwrite the typed text.
 */
#include "tools/OffsetPopup.h"

#include "app/DialogTheme.h"
#include "app/ToggleSwitch.h"

#include <QButtonGroup>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Millimetres, and the same span as the slider's -100 to 200 tenths. Change both together, or a
// clamped text could name a distance the slider cannot reach.
constexpr double offsetPopupLowest = -10.0;
constexpr double offsetPopupHighest = 20.0;

QWidget *makeOffsetPopupRule(QWidget *parent)
{
    auto *rule = new QWidget(parent);
    rule->setObjectName(QStringLiteral("popupRule"));
    // A plain QWidget paints a style sheet background only with this attribute; the object name
    // above is what the sheet's rule selects.
    rule->setAttribute(Qt::WA_StyledBackground, true);
    rule->setFixedHeight(1);
    return rule;
}

} // namespace

OffsetPopup::OffsetPopup(QWidget *parent)
    : QDialog(parent)
{
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("offsetSlider"));
    m_slider->setRange(-100, 200);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(10);
    // Ten tenths, matching the field's starting text of 1.0. The two are set separately because
    // nothing connects them yet.
    m_slider->setValue(10);
    m_slider->setMinimumWidth(220);

    m_valueEdit = new QLineEdit(QStringLiteral("1.0"), this);
    m_valueEdit->setObjectName(QStringLiteral("offsetValueEdit"));
    m_valueEdit->setFixedSize(76, 36);
    m_valueEdit->setAlignment(Qt::AlignCenter);
    // Two decimals, one finer than the slider. The validator holds back editingFinished while the
    // text is unacceptable, but offsetMm can be called at any time and may read a half-typed
    // entry.
    auto *validator = new QDoubleValidator(offsetPopupLowest, offsetPopupHighest, 2, m_valueEdit);
    validator->setNotation(QDoubleValidator::StandardNotation);
    m_valueEdit->setValidator(validator);

    m_squareButton = new QPushButton(tr("Square"), this);
    m_roundButton = new QPushButton(tr("Round"), this);
    m_miterButton = new QPushButton(tr("Miter"), this);
    m_cornerGroup = new QButtonGroup(this);
    m_cornerGroup->setExclusive(true);

    m_outerOnlySwitch = new ToggleSwitch(this);
    m_outerOnlySwitch->setObjectName(QStringLiteral("offsetOuterShapesOnly"));
    m_outerOnlySwitch->setAccessibleName(tr("Outer shapes only"));
    m_outerOnlySwitch->setToolTip(tr("Skip details enclosed by an exterior outline."));

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("dialogStatus"));
    m_statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setMinimumHeight(34);
    // The dialog keeps its height whether or not a message shows.
    QSizePolicy keepSpace = m_statusLabel->sizePolicy();
    keepSpace.setRetainSizeWhenHidden(true);
    m_statusLabel->setSizePolicy(keepSpace);
    m_statusLabel->hide();

    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("popupCancelBtn"));
    DialogTheme::styleDialogButton(m_cancelButton, false);
    m_cancelButton->setFixedWidth(116);
    m_cancelButton->setCursor(Qt::PointingHandCursor);
    m_createButton = new QPushButton(tr("Create offset"), this);
    m_createButton->setObjectName(QStringLiteral("popupOkBtn"));
    DialogTheme::styleDialogButton(m_createButton, true);
    m_createButton->setMinimumWidth(128);
    m_createButton->setCursor(Qt::PointingHandCursor);
    // Return in the value field finishes the edit first and then reaches this default button, so
    // commitRequested comes before applyRequested.
    m_createButton->setDefault(true);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    grid->setColumnStretch(1, 1);
    grid->setRowMinimumHeight(0, 36);
    grid->setRowMinimumHeight(1, 40);
    grid->setRowMinimumHeight(3, 30);

    auto *distanceLabel = new QLabel(tr("Distance (mm)"), this);
    distanceLabel->setBuddy(m_valueEdit);
    grid->addWidget(distanceLabel, 0, 0, Qt::AlignVCenter);
    grid->addWidget(m_slider, 0, 1, Qt::AlignVCenter);
    grid->addWidget(m_valueEdit, 0, 2, Qt::AlignVCenter);

    grid->addWidget(new QLabel(tr("Corner style"), this), 1, 0, Qt::AlignVCenter);
    QWidget *corners =
        DialogTheme::styleSegmentedButtons({m_squareButton, m_roundButton, m_miterButton}, this);
    grid->addWidget(corners, 1, 1, 1, 2);
    // These ids are what cornerStyle returns, so they carry meaning beyond the order of the
    // buttons in the row.
    m_cornerGroup->addButton(m_squareButton, 0);
    m_cornerGroup->addButton(m_roundButton, 1);
    m_cornerGroup->addButton(m_miterButton, 2);
    // With an exclusive group and one button checked from the start, cornerStyle has an id to
    // return before the first click.
    m_roundButton->setChecked(true);

    grid->addWidget(makeOffsetPopupRule(this), 2, 0, 1, 3);

    auto *outerLabel = new QLabel(tr("Outer shapes only"), this);
    outerLabel->setBuddy(m_outerOnlySwitch);
    grid->addWidget(outerLabel, 3, 0, 1, 2, Qt::AlignVCenter);
    grid->addWidget(m_outerOnlySwitch, 3, 2, Qt::AlignRight | Qt::AlignVCenter);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_createButton);

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(24, 22, 24, 20);
    main->setSpacing(16);
    main->addLayout(grid);
    main->addWidget(m_statusLabel);
    main->addWidget(makeOffsetPopupRule(this));
    main->addLayout(buttons);

    setObjectName(QStringLiteral("offsetPopup"));
    setWindowTitle(tr("Offset"));
    setModal(false);
    setMinimumWidth(500);
    setStyleSheet(DialogTheme::dialogStyleSheet()
                  + QStringLiteral("QWidget#popupRule{background:%1;}").arg(QStringLiteral("#E4E7EC")));

    // Connected after the starting values are in place, so building the dialog reports nothing.
    connect(m_slider, &QSlider::valueChanged, this, &OffsetPopup::onSliderValueChanged);
    // A drag sends a stream of valueChanged and a single commit when the handle is let go.
    connect(m_slider, &QSlider::sliderReleased, this, &OffsetPopup::commitRequested);
    connect(m_valueEdit, &QLineEdit::editingFinished, this, &OffsetPopup::onEditingFinished);
    connect(m_cornerGroup, &QButtonGroup::idClicked, this, &OffsetPopup::commitRequested);
    connect(m_outerOnlySwitch, &QAbstractButton::toggled, this, &OffsetPopup::commitRequested);
    connect(m_createButton, &QAbstractButton::clicked, this, &OffsetPopup::applyRequested);
    connect(m_cancelButton, &QAbstractButton::clicked, this, [this] {
        emit discardRequested();
        reject();
    });
}

double OffsetPopup::offsetMm() const
{
    bool ok = false;
    const double typed = m_valueEdit->text().toDouble(&ok);
    // An empty field or a lone minus sign falls back to the slider: 15 gives 1.5. Text goes first
    // because a typed 1.25 leaves the slider at 13.
    return ok ? typed : m_slider->value() / 10.0;
}

int OffsetPopup::cornerStyle() const
{
    return m_cornerGroup->checkedId();
}

bool OffsetPopup::outerShapesOnly() const
{
    return m_outerOnlySwitch->isChecked();
}

void OffsetPopup::showStatus(const QString &text)
{
    m_statusLabel->setText(text);
    m_statusLabel->show();
}

void OffsetPopup::clearStatus()
{
    m_statusLabel->clear();
    m_statusLabel->hide();
}

void OffsetPopup::setInputsEnabled(bool enabled)
{
    // The pointers differ in type, so the list names their common base explicitly. Disabling
    // leaves the values readable.
    for (QWidget *input : std::initializer_list<QWidget *>{m_slider, m_valueEdit, m_createButton, m_squareButton,
                                                          m_roundButton, m_miterButton, m_outerOnlySwitch})
        input->setEnabled(enabled);
}

void OffsetPopup::onSliderValueChanged(int value)
{
    const double mm = value / 10.0;
    // Without this check a typed 1.25, which moves the slider to 13, would come back as 1.3.
    if (!m_syncing) {
        m_syncing = true;
        m_valueEdit->setText(QString::number(mm, 'f', 1));
        m_syncing = false;
    }
    // Sent while syncing too, and then with the slider's rounded value; offsetMm still gives the
    // typed one.
    emit valueChanged(mm);
}

void OffsetPopup::onEditingFinished()
{
    bool ok = false;
    double mm = m_valueEdit->text().toDouble(&ok);
    if (!ok)
        return;
    // A 25 becomes 20. The rewrite with up to six significant digits also drops trailing zeros, so
    // 1.50 turns into 1.5.
    mm = std::clamp(mm, offsetPopupLowest, offsetPopupHighest);
    m_syncing = true;
    m_valueEdit->setText(QString::number(mm, 'g', 6));
    // Emits valueChanged through the slider when its value moves; the text
    // keeps the typed precision.
    m_slider->setValue(qRound(mm * 10));
    m_syncing = false;
    // Comes once both controls agree and the flag is down, so a receiver may read or set values
    // freely.
    emit commitRequested();
}

void OffsetPopup::keyPressEvent(QKeyEvent *event)
{
    // Taken before the base class sees the key, so discardRequested goes out ahead of the
    // rejection.
    if (event->key() == Qt::Key_Escape) {
        emit discardRequested();
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void OffsetPopup::closeEvent(QCloseEvent *event)
{
    // Listeners hear of the discard before the base class carries out the close.
    emit discardRequested();
    QDialog::closeEvent(event);
}
