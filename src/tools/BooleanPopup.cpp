/*
 * Lets the user try out boolean operations and then keep or drop the outcome. It computes no
 * geometry: a click on an operation button emits operationPreviewed, and the OK and Cancel buttons
 * emit operationCommitted or operationDiscarded before closing. Those two carry no operation, so
 * the listener must remember the last preview. OK is enabled only after an operation has been
 * clicked, and each showing starts with none chosen.
 */
#include "tools/BooleanPopup.h"

#include "app/DialogTheme.h"
#include "app/Glyphs.h"
#include "app/ToolButton.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QColor booleanGreen(0x1E, 0x8E, 0x3E);
const QColor booleanDisabledGrey(0x9A, 0xA3, 0xAF);

// Alpha runs from 0 to 255: 14 gives rgba(30,142,62,14), about 5 percent opaque.
QString booleanGreenAlpha(int alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(booleanGreen.red())
        .arg(booleanGreen.green())
        .arg(booleanGreen.blue())
        .arg(alpha);
}

// The # selectors match object names set in this file, so a renamed widget loses its look without
// any error. Sheet widths leave out the border: 94 plus 1 on either side makes the 96 of
// setFixedSize. The order of hover, checked and pressed matters, since the last of equally
// specific rules wins: a checked button under the mouse keeps the checked tint, and a pressed one
// takes the strongest.
QString booleanPopupRules()
{
    return QStringLiteral(
               "QDialog#booleanPopup{background:#FFFFFF;}"
               "QPushButton{background:#FFFFFF;border:1px solid #DCE0E6;border-radius:6px;color:#1F2937;"
               "font:normal normal 12px 'Inter';}"
               // The standard dialog sheet sizes push buttons by padding and a
               // minimum width; these two keep their own 96 x 32 box.
               "QPushButton#popupOkBtn,QPushButton#popupCancelBtn{padding:0px;min-width:94px;max-width:94px;"
               "min-height:30px;max-height:30px;}"
               "QPushButton:hover{border:1px solid #1A73E8;color:#1A73E8;}"
               "QPushButton#popupOkBtn{background:#1A73E8;border:1px solid #1A73E8;color:#FFFFFF;}"
               "QPushButton#popupOkBtn:hover{background:#1667D2;border:1px solid #1667D2;}"
               "QPushButton#popupOkBtn:disabled{background:#E4E7EC;border:1px solid #E4E7EC;color:#9AA3AF;}"
               "QToolButton#booleanOpBtn{background:#FFFFFF;border:1px solid #DCE0E6;border-radius:8px;"
               "color:#3C4450;font:normal normal 11px 'Inter';spacing:0px;}"
               "QToolButton#booleanOpBtn:hover{background:%1;border:1px solid #1E8E3E;color:#1E8E3E;}"
               "QToolButton#booleanOpBtn:checked{background:%2;border:1px solid #1E8E3E;color:#1E8E3E;}"
               "QToolButton#booleanOpBtn:pressed{background:%3;border:1px solid #1E8E3E;color:#1E8E3E;}"
               "QWidget#popupRule{background:#E4E7EC;}"
               "QLabel#popupHint{color:#3C4450;background:transparent;font:normal normal 12px 'Inter';}")
        .arg(booleanGreenAlpha(14), booleanGreenAlpha(26), booleanGreenAlpha(40));
}

QPushButton *makeBooleanPopupButton(const QString &text, const char *objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(objectName));
    button->setFixedSize(96, 32);
    button->setCursor(Qt::PointingHandCursor);
    // A focused button would otherwise take over Enter: Enter belongs to OK,
    // and only once an operation has been chosen.
    button->setAutoDefault(false);
    return button;
}

} // namespace

BooleanPopup::BooleanPopup(QWidget *parent)
    : QDialog(parent)
{
    // Lets operationPreviewed carry its enum argument over a queued connection.
    qRegisterMetaType<BooleanPopup::Operation>();
    m_operationGroup = new QButtonGroup(this);
    m_operationGroup->setExclusive(true);
    addOperationButton(26, tr("Union\nA or B"), Unite);
    addOperationButton(27, tr("Intersection\nA and B"), Intersect);
    addOperationButton(28, tr("Subtract\nA - B"), SubtractAMinusB);
    addOperationButton(29, tr("Subtract\nB - A"), SubtractBMinusA);
    addOperationButton(30, tr("Exclude\nA xor B"), Exclude);

    m_okButton = makeBooleanPopupButton(tr("OK"), "popupOkBtn", this);
    // Enter clicks the default button, and does nothing while that button is disabled.
    m_okButton->setDefault(true);
    m_cancelButton = makeBooleanPopupButton(tr("Cancel"), "popupCancelBtn", this);
    // Uses m_okButton, so it must stay below its creation.
    setOkEnabled(false);

    auto *operations = new QHBoxLayout;
    operations->setContentsMargins(16, 16, 16, 14);
    operations->setSpacing(8);
    // Buttons appear in the order of the addOperationButton calls.
    for (ToolButton *button : qAsConst(m_operationButtons))
        operations->addWidget(button);

    auto *rule = new QWidget(this);
    rule->setObjectName(QStringLiteral("popupRule"));
    rule->setAttribute(Qt::WA_StyledBackground, true);
    rule->setFixedHeight(1);

    auto *hint = new QLabel(tr("Press a button to preview the action.\n"
                               "Press OK to keep the result, or Cancel to discard it."),
                            this);
    hint->setObjectName(QStringLiteral("popupHint"));
    auto *decision = new QHBoxLayout;
    decision->setContentsMargins(16, 12, 16, 14);
    decision->setSpacing(8);
    decision->addWidget(hint);
    decision->addStretch(1);
    decision->addWidget(m_cancelButton);
    decision->addWidget(m_okButton);

    m_mainLayout = new QVBoxLayout;
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(0);
    m_mainLayout->addLayout(operations);
    m_mainLayout->addWidget(rule);
    m_mainLayout->addLayout(decision);
    setLayout(m_mainLayout);

    setObjectName(QStringLiteral("booleanPopup"));
    setWindowTitle(tr("Boolean Assistant"));
    setWindowIcon(Glyphs::icon(22, booleanGreen, 24));
    setModal(false);
    // The popup's rules come second so that they win over equally specific ones in the shared
    // sheet.
    setStyleSheet(DialogTheme::dialogStyleSheet() + booleanPopupRules());
    // The hint's size depends on the sheet's font.
    ensurePolished();
    // Measured once layout, texts and sheet are in place; a longer text set later would not make
    // the window grow.
    setFixedSize(sizeHint());

    for (ToolButton *button : qAsConst(m_operationButtons))
        connect(button, &QAbstractButton::clicked, this, &BooleanPopup::onOperationClicked);
    // The signal goes out before accept(), so directly connected listeners run while the dialog is
    // still open.
    connect(m_okButton, &QAbstractButton::clicked, this, [this] {
        emit operationCommitted();
        accept();
    });
    connect(m_cancelButton, &QAbstractButton::clicked, this, [this] {
        emit operationDiscarded();
        reject();
    });
}

void BooleanPopup::addOperationButton(int glyph, const QString &text, Operation operation)
{
    auto *button = new ToolButton(glyph, text, QString(), QStringLiteral("booleanOpBtn"), this,
                                  booleanGreen, true);
    button->setButtonSize(QSize(92, 88));
    button->setBordered(true);
    button->setIconSize(QSize(34, 34));
    button->setIcon(Glyphs::stateIcon(glyph, booleanGreen, booleanGreen, booleanDisabledGrey, 34));
    // The dialog's rules draw these buttons; a button's own sheet would
    // outrank them whatever their selectors.
    button->setStyleSheet(QString());
    // onOperationClicked reads the operation back from this property.
    button->setProperty("operation", int(operation));
    m_operationButtons.append(button);
    m_operationGroup->addButton(button, int(operation));
}

void BooleanPopup::setOkEnabled(bool enabled)
{
    m_okButton->setEnabled(enabled);
    // A disabled button would still show the hand cursor, so the cursor is switched too.
    m_okButton->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Serves all operation buttons through sender(), which is null when this is called directly;
// nothing happens then. Clicking the button already chosen emits its preview again.
void BooleanPopup::onOperationClicked()
{
    auto *button = qobject_cast<ToolButton *>(sender());
    if (!button)
        return;
    button->setChecked(true);
    setOkEnabled(true);
    emit operationPreviewed(static_cast<Operation>(button->property("operation").toInt()));
}

void BooleanPopup::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while all
    // are cleared. setChecked does not emit clicked, so the reset sends out no preview.
    m_operationGroup->setExclusive(false);
    for (ToolButton *button : qAsConst(m_operationButtons))
        button->setChecked(false);
    m_operationGroup->setExclusive(true);
    setOkEnabled(false);
}
