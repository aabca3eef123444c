/*
 * Lays out the job buttons, the file name row and a job status display, and reports the user's
 * choices as signals. A stack switches between the page of cards and the status page, while the
 * name row sits above the stack and depends on the mode. setMode is the centre of the layout: it
 * rearranges the cards, words them for the mode and then refreshes the caption and the name row.
 * One timer returns from a finished job to the cards, another replaces an error in the caption
 * with the stored job's name. Changes in the row's or caption's visibility are announced through
 * heightHintChanged.
 */
#include "machine/panels/MachineControlBar.h"

#include "app/DpiScaling.h"
#include "app/Glyphs.h"
#include "app/SmallWidgets.h"
#include "machine/NetworkController.h"
#include "machine/panels/CenteredActionButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Stands for no specially named job: setStoredJobName puts it in place of an empty name and shows
// no caption for it.
const QString defaultJobFile = QStringLiteral("wifiFile.txt");
constexpr int statusDoneMs = 2500;
constexpr int storeErrorMs = 4000;
// Card widths are fixed pixels at the low end: a card never gets narrower
// than its text needs at 96 DPI.
constexpr int threeCardMinimum = 86;
constexpr int twoCardMinimum = 110;

// Used when a card is built and again when setMode swaps the send card's glyph, so both get the
// same colours and size.
QIcon cardGlyphIcon(int glyph, const QWidget *widget)
{
    return Glyphs::stateIcon(glyph, QColor(0x2B, 0x6B, 0xE6), QColor(0x1F, 0x56, 0xC4),
                             QColor(0x9A, 0xA3, 0xAF), scaledForDpi(widget, 18));
}

QColor panelShadow(int alpha)
{
    return QColor(15, 23, 42, alpha);
}

} // namespace

MachineControlBar::MachineControlBar(QWidget *parent)
    : QWidget(parent)
{
    // The cards must exist before the layout below takes them in, and setMode later relies on all
    // three being there.
    buildCards();

    auto *layout = new QVBoxLayout(this);
    const int margin = scaledForDpi(this, 6);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(0);

    m_controlsPage = new QWidget(this);
    m_cardsLayout = new QHBoxLayout(m_controlsPage);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cardsLayout->setSpacing(scaledForDpi(this, 6));
    m_cardsLayout->addWidget(m_frameCard, 1);
    m_cardsLayout->addWidget(m_runCard, 1);
    m_cardsLayout->addWidget(m_sendCard, 1);

    // Creates m_statusPage, which the stack needs next.
    buildStatusPage();
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(m_controlsPage);
    m_stack->addWidget(m_statusPage);
    m_stack->setCurrentWidget(m_controlsPage);
    layout->addWidget(m_stack);

    buildStoreRow();
    // Goes in at position 0, above the stack, although it is built after it.
    layout->insertWidget(0, m_storeRow);
    m_storeRow->hide();

    m_statusTimer = new QTimer(this);
    m_statusTimer->setSingleShot(true);
    m_statusTimer->setInterval(statusDoneMs);
    m_errorTimer = new QTimer(this);
    m_errorTimer->setSingleShot(true);
    m_errorTimer->setInterval(storeErrorMs);
    // Needs the caption made by buildStoreRow. The empty name becomes the default one, so the bar
    // starts without a caption.
    setStoredJobName(QString());

    connect(m_frameCard, &QToolButton::clicked, this, &MachineControlBar::frameRequested);
    connect(m_runCard, &QToolButton::clicked, this, &MachineControlBar::runRequested);
    connect(m_sendCard, &QToolButton::clicked, this, &MachineControlBar::hardwareRequested);
    connect(m_cancelButton, &QToolButton::clicked, this, &MachineControlBar::jobCancelRequested);
    connect(m_storeButton, &QToolButton::clicked, this, &MachineControlBar::onStoreTriggered);
    // Enter in the field takes the same path as the button, with the same checks.
    connect(m_nameEdit, &QLineEdit::returnPressed, this, &MachineControlBar::onStoreTriggered);
    // Typing removes the red border at once; the error text stays until its timer runs out or
    // something replaces it.
    connect(m_nameEdit, &QLineEdit::textChanged, this, [this] { setNeedsName(false); });
    connect(m_statusTimer, &QTimer::timeout, this, &MachineControlBar::showControls);
    // Setting the stored name again rebuilds the caption from it, which removes the error text and
    // its red colour, or hides the caption for the default name.
    connect(m_errorTimer, &QTimer::timeout, this, [this] {
        setNeedsName(false);
        setStoredJobName(m_storedJobName);
    });

    applyLook();
}

MachineControlBar::~MachineControlBar() = default;

void MachineControlBar::buildCards()
{
    const auto makeCard = [this](int glyph, const QString &text, const QString &objectName,
                                 const QString &toolTip) {
        auto *card = new CenteredActionButton(this);
        card->setObjectName(objectName);
        card->setText(text);
        card->setToolTip(toolTip);
        card->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        card->setAutoRaise(false);
        card->setCursor(Qt::PointingHandCursor);
        // A click on a card leaves the keyboard focus where it was, for instance in the name
        // field.
        card->setFocusPolicy(Qt::NoFocus);
        card->setFixedHeight(scaledForDpi(this, 38));
        card->setMinimumWidth(threeCardMinimum);
        card->setMaximumWidth(scaledForDpi(this, 160));
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        card->setIcon(cardGlyphIcon(glyph, this));
        const int iconSide = scaledForDpi(this, 18);
        card->setIconSize(QSize(iconSide, iconSide));
        addDropShadow(card, 5, panelShadow(22), QPoint(0, 1));
        return card;
    };
    // The texts and the order given here last until setMode runs; it rewrites the send card's text
    // and the tooltips of the send and run cards and puts the send card first.
    m_frameCard = makeCard(99, tr("Frame"), QStringLiteral("machineControlCard"),
                           tr("Trace the job's outline without cutting"));
    m_runCard = makeCard(100, tr("Run"), QStringLiteral("machinePrimaryCard"),
                         tr("Send the job to the machine and cut it now"));
    m_sendCard = makeCard(103, tr("Send to HW"), QStringLiteral("machineControlCard"),
                          tr("Send the job to machine storage for repeat runs"));
}

void MachineControlBar::buildStatusPage()
{
    m_statusPage = new QWidget(this);
    m_statusPage->setObjectName(QStringLiteral("jobStatusPage"));
    // The same height as the cards, so switching pages does not make the bar jump.
    m_statusPage->setFixedHeight(scaledForDpi(this, 38));
    auto *row = new QHBoxLayout(m_statusPage);
    row->setContentsMargins(scaledForDpi(this, 10), 0, scaledForDpi(this, 4), 0);
    row->setSpacing(scaledForDpi(this, 10));

    m_doneGlyph = new QLabel(m_statusPage);
    m_doneGlyph->setObjectName(QStringLiteral("jobStatusDone"));
    m_doneGlyph->setFixedSize(scaledForDpi(this, 18), scaledForDpi(this, 18));
    m_doneGlyph->hide();
    row->addWidget(m_doneGlyph, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(scaledForDpi(this, 5));
    m_statusText = new QLabel(m_statusPage);
    m_statusText->setObjectName(QStringLiteral("jobStatusText"));
    // A job's progress and failures quote the controller's replies.
    m_statusText->setTextFormat(Qt::PlainText);
    m_progress = new QProgressBar(m_statusPage);
    m_progress->setObjectName(QStringLiteral("jobStatusProgress"));
    // The status text carries the message, and the bar is too thin for a percentage.
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(scaledForDpi(this, 5));
    column->addStretch(1);
    column->addWidget(m_statusText);
    column->addWidget(m_progress);
    column->addStretch(1);
    row->addLayout(column, 1);

    m_cancelButton = new QToolButton(m_statusPage);
    m_cancelButton->setObjectName(QStringLiteral("jobStatusCancel"));
    m_cancelButton->setText(tr("Cancel"));
    m_cancelButton->setCursor(Qt::PointingHandCursor);
    m_cancelButton->setFocusPolicy(Qt::NoFocus);
    m_cancelButton->setFixedHeight(scaledForDpi(this, 28));
    row->addWidget(m_cancelButton, 0, Qt::AlignVCenter);
}

void MachineControlBar::buildStoreRow()
{
    m_storeRow = new QWidget(this);
    m_storeRow->setObjectName(QStringLiteral("storeRow"));
    auto *column = new QVBoxLayout(m_storeRow);
    column->setContentsMargins(0, 0, 0, scaledForDpi(this, 8));
    column->setSpacing(scaledForDpi(this, 4));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(scaledForDpi(this, 6));

    auto *label = new QLabel(tr("File name"), m_storeRow);
    label->setObjectName(QStringLiteral("storeLabel"));
    m_nameEdit = new QLineEdit(m_storeRow);
    m_nameEdit->setObjectName(QStringLiteral("storeNameEdit"));
    m_nameEdit->setPlaceholderText(tr("Type a name"));
    // The style sheet selects on this property; setNeedsName changes it.
    m_nameEdit->setProperty("needsName", false);
    m_nameEdit->setMaxLength(60);
    m_nameEdit->setFixedHeight(scaledForDpi(this, 30));
    m_nameEdit->setToolTip(tr("The name the job is stored under on the Dashboard. Letters, numbers, "
                              "\"-\" and \"_\". Store needs a name."));
    // Blanks and dots may be typed; the network link's name check decides.
    m_nameEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z0-9 _.-]*")), m_nameEdit));
    m_storeButton = new QToolButton(m_storeRow);
    m_storeButton->setObjectName(QStringLiteral("storeButton"));
    m_storeButton->setText(tr("Store"));
    m_storeButton->setCursor(Qt::PointingHandCursor);
    m_storeButton->setFocusPolicy(Qt::NoFocus);
    m_storeButton->setFixedSize(scaledForDpi(this, 72), scaledForDpi(this, 30));
    m_storeButton->setToolTip(tr("Send the job to the Dashboard under this name. Nothing starts"));
    row->addWidget(label);
    row->addWidget(m_nameEdit, 1);
    row->addWidget(m_storeButton);
    column->addLayout(row);

    m_caption = new QLabel(m_storeRow);
    m_caption->setObjectName(QStringLiteral("storeCaption"));
    // The caption can show names and error reasons, and a tag in them should appear as typed.
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setWordWrap(true);
    column->addWidget(m_caption);
}

void MachineControlBar::applyLook()
{
    setObjectName(QStringLiteral("machineControlBar"));
    // A plain QWidget subclass draws the background and border of a style sheet only with this
    // attribute set.
    setAttribute(Qt::WA_StyledBackground, true);
    addDropShadow(this, 12, panelShadow(20), QPoint(0, 2));

    const auto px = [this](int size) { return QString::number(scaledForDpi(this, size)); };
    const QString cards = QStringLiteral("QToolButton#machineControlCard,QToolButton#machinePrimaryCard");
    // A state has to be attached to each selector in the list: ":hover" must give
    // "QToolButton#machineControlCard:hover,QToolButton#machinePrimaryCard:hover". Added once at
    // the end, it would apply to the last selector and the rule would hit the first in every
    // state.
    const auto forCards = [&cards](const QString &state) {
        QStringList selectors = cards.split(QLatin1Char(','));
        for (QString &selector : selectors)
            selector += state;
        return selectors.join(QLatin1Char(','));
    };
    QString sheet;
    sheet += QStringLiteral("QWidget#machineControlBar{background:#FFFFFF;border:1px solid #E3E8EF;"
                            "border-radius:12px;}");
    // The arg call belongs to the literal before it, not to the whole sum, so the selectors are
    // left untouched.
    sheet += cards + QStringLiteral("{background:#F2F5F9;border:1px solid #E1E6EE;border-radius:9px;"
                                    "color:#1C2C5C;font-family:'Inter';font-weight:600;font-size:%1px;"
                                    "padding:0px;}")
                         .arg(px(13));
    sheet += forCards(QStringLiteral(":hover"))
             + QStringLiteral("{background:#E3EEFF;border:1px solid #2B6BE6;}");
    // Follows the hover rule on purpose: a pressed card is also hovered, and of two equally
    // specific rules the later one wins.
    sheet += forCards(QStringLiteral(":pressed"))
             + QStringLiteral("{background:#C9DDFB;border:1px solid #1F56C4;}");
    sheet += forCards(QStringLiteral(":disabled"))
             + QStringLiteral("{color:#9AA3AF;background:#F4F5F7;border:1px solid #E6E9EE;}");
    sheet += QStringLiteral("QLabel#storeLabel{color:#1C2C5C;font-family:'Inter';font-weight:500;"
                            "font-size:%1px;}")
                 .arg(px(13));
    sheet += QStringLiteral("QLabel#storeCaption{color:#6B7280;font-family:'Inter';font-size:%1px;}")
                 .arg(px(11));
    sheet += QStringLiteral("QLineEdit#storeNameEdit{background:#FFFFFF;border:1px solid #D5DCE6;"
                            "border-radius:8px;color:#1C2C5C;padding:0px 8px;font-family:'Inter';"
                            "font-size:%1px;selection-background-color:#BBD6FA;selection-color:#1C2C5C;}"
                            "QLineEdit#storeNameEdit:hover{border:1px solid #B7C3D4;}"
                            "QLineEdit#storeNameEdit:focus{border:1px solid #2B6BE6;}"
                            "QLineEdit#storeNameEdit[needsName=\"true\"]{border:1px solid #B3261E;"
                            "background:#FFF5F4;}"
                            "QLineEdit#storeNameEdit:disabled{background:#F4F5F7;color:#9AA3AF;}")
                 .arg(px(13));
    sheet += QStringLiteral("QToolButton#storeButton{background:#F2F5F9;border:1px solid #E1E6EE;"
                            "border-radius:8px;color:#1C2C5C;font-family:'Inter';font-weight:600;"
                            "font-size:%1px;}"
                            "QToolButton#storeButton:hover{background:#E3EEFF;border:1px solid #2B6BE6;}"
                            "QToolButton#storeButton:pressed{background:#C9DDFB;border:1px solid #1F56C4;}"
                            "QToolButton#storeButton:disabled{color:#9AA3AF;background:#F4F5F7;"
                            "border:1px solid #E6E9EE;}")
                 .arg(px(13));
    sheet += QStringLiteral("QLabel#jobStatusText{color:#1C2C5C;font-family:'Inter';font-weight:600;"
                            "font-size:%1px;background:transparent;}")
                 .arg(px(13));
    sheet += QStringLiteral("QProgressBar#jobStatusProgress{background:#E6ECF5;border:0px;border-radius:2px;}"
                            "QProgressBar#jobStatusProgress::chunk{background:#2B6BE6;border-radius:2px;}");
    sheet += QStringLiteral("QToolButton#jobStatusCancel{background:#F2F5F9;border:1px solid #E1E6EE;"
                            "border-radius:8px;color:#1C2C5C;font-family:'Inter';font-weight:500;"
                            "font-size:%1px;padding:0px 12px;}"
                            "QToolButton#jobStatusCancel:hover{background:#E8EEF6;border:1px solid #CCD6E4;}"
                            "QToolButton#jobStatusCancel:pressed{background:#DCE4EF;}")
                 .arg(px(12));
    setStyleSheet(sheet);
}

// Mode 2 has three cards, and so does mode 1 when sending over serial is available; any other case
// has two. The cards are the same widgets throughout, and just their place, widths and wording
// change. It can be called again with the same mode to apply a changed setting.
void MachineControlBar::setMode(int mode)
{
    m_mode = mode;
    const bool threeCards = mode == 2 || (mode == 1 && m_serialSendAvailable);

    // takeAt hands over the layout item, so it must be deleted here. The card inside belongs to
    // its parent widget and survives.
    while (QLayoutItem *item = m_cardsLayout->takeAt(0))
        delete item;
    for (CenteredActionButton *card : {m_frameCard, m_runCard}) {
        // The send card is left out because it is hidden in the two-card layout and keeps the
        // three-card widths it was built with.
        card->setMinimumWidth(threeCards ? threeCardMinimum : twoCardMinimum);
        card->setMaximumWidth(scaledForDpi(this, threeCards ? 160 : 120));
    }
    // Two cards sit centred at their largest width between two stretches.
    const int cardStretch = threeCards ? 1 : 0;
    if (!threeCards)
        m_cardsLayout->addStretch(1);
    // Added in both layouts; while hidden it takes up no room.
    m_cardsLayout->addWidget(m_sendCard, 1);
    m_cardsLayout->addWidget(m_frameCard, cardStretch);
    m_cardsLayout->addWidget(m_runCard, cardStretch);
    if (!threeCards)
        m_cardsLayout->addStretch(1);

    m_sendCard->setIcon(cardGlyphIcon(mode == 2 ? 104 : 103, this));
    if (mode == 2) {
        m_sendCard->setText(tr("Send File"));
        m_sendCard->setToolTip(tr("Copy the job to the Dashboard as wifiFile. Nothing starts - press "
                                  "Run to cut it"));
        m_runCard->setToolTip(tr("Run the job stored on the Dashboard (use Send File or Store first)"));
    } else {
        m_sendCard->setText(tr("Send"));
        m_sendCard->setToolTip(tr("Send the job to the machine's storage. The machine starts it at once "
                                  "and keeps it for repeat runs from its keypad. (Frame or Run from here "
                                  "replaces the stored job.)"));
        m_runCard->setToolTip(tr("Send the job to the machine and cut it now"));
    }
    m_sendCard->setVisible(threeCards);
    m_sendCard->update();

    // Runs after m_mode has changed, because the caption's wording depends on it. This also
    // replaces an error that is still showing.
    setStoredJobName(m_storedJobName);
    refreshStoreRow();
}

void MachineControlBar::setSerialSendAvailable(bool available)
{
    m_serialSendAvailable = available;
    // Mode 1's number of cards depends on this flag, so the whole layout is worked out again for
    // the current mode.
    setMode(m_mode);
}

void MachineControlBar::setActionsEnabled(bool enabled, const QString &reason)
{
    for (CenteredActionButton *card : {m_frameCard, m_runCard, m_sendCard})
        card->setEnabled(enabled);
    // Stored before the refresh, since refreshStoreRow reads it to enable the name row.
    m_actionsEnabled = enabled;
    refreshStoreRow();
    setToolTip(enabled ? QString() : reason);
}

void MachineControlBar::setStoredJobName(const QString &name)
{
    // After this the stored name is not empty, so the error timer can pass it back in unchanged.
    m_storedJobName = name.isEmpty() ? defaultJobFile : name;
    // Removes the red that showStoreError puts on the same label.
    m_caption->setStyleSheet(QString());
    if (m_storedJobName == defaultJobFile) {
        m_caption->clear();
        setCaptionShown(false);
        return;
    }
    // In mode 2 a stored "part.txt" reads "Frame and Run use: part.txt"; in mode 3 the text says
    // that Run sends the current design instead.
    m_caption->setText(m_mode == 3 ? tr("Stored copy: %1. Run still sends the current design.").arg(m_storedJobName)
                                   : tr("Frame and Run use: %1").arg(m_storedJobName));
    setCaptionShown(true);
}

void MachineControlBar::setCaptionShown(bool shown)
{
    // isHidden reports the label's own setting, whereas isVisible would also be false whenever the
    // row or the bar is not on screen. Returning here when nothing changes spares the surroundings
    // a needless height signal.
    if (m_caption->isHidden() != shown)
        return;
    m_caption->setVisible(shown);
    if (layout())
        layout()->invalidate();
    updateGeometry();
    emit heightHintChanged();
}

// Brings the name row in line with the mode, the enabled flag and the page on show. Call it after
// any of the three changes.
void MachineControlBar::refreshStoreRow()
{
    const bool shown = m_mode == 2 || m_mode == 3;
    m_storeRow->setVisible(shown);
    // While a job's status shows, the row is greyed but not hidden, so the bar keeps its height.
    // This runs before the early return because it can change while the visibility does not.
    m_storeRow->setEnabled(m_actionsEnabled && !isStatusShowing());
    if (shown == m_storeRowShown)
        return;
    m_storeRowShown = shown;
    // The cached size is dropped before the signal, so a receiver that asks for the size hint gets
    // the new one.
    layout()->invalidate();
    updateGeometry();
    emit heightHintChanged();
}

void MachineControlBar::showJobStatus(const QString &text, int percent)
{
    // A finished job may still be counting down to the cards; without the stop, that timer would
    // close the new job's status.
    m_statusTimer->stop();
    m_doneGlyph->hide();
    m_statusText->setText(text);
    m_statusText->setStyleSheet(QString());
    // showJobDone hides the progress bar and the cancel button, so both are brought back here.
    m_progress->show();
    if (percent < 0) {
        // A range from 0 to 0 makes QProgressBar show a busy animation, used for a negative
        // percentage, when the progress is unknown.
        m_progress->setRange(0, 0);
    } else {
        m_progress->setRange(0, 100);
        // Held to 100, so 140 fills the bar; QProgressBar ignores a value outside its range.
        m_progress->setValue(qMin(percent, 100));
    }
    m_cancelButton->show();
    m_stack->setCurrentWidget(m_statusPage);
    refreshStoreRow();
}

// Reached from the timer as well as by direct call; stopping the timer prevents a second switch
// later.
void MachineControlBar::showControls()
{
    m_statusTimer->stop();
    m_stack->setCurrentWidget(m_controlsPage);
    refreshStoreRow();
}

// Turns the status page into a message without progress or cancel button. Unless another status
// arrives, it gives way to the cards after statusDoneMs; a repeated call starts the full time
// again.
void MachineControlBar::showJobDone(const QString &text)
{
    m_doneGlyph->setPixmap(Glyphs::pixmap(115, QColor(0x16, 0xA3, 0x4A), scaledForDpi(this, 18)));
    m_doneGlyph->show();
    m_statusText->setText(text);
    m_progress->hide();
    m_cancelButton->hide();
    m_stack->setCurrentWidget(m_statusPage);
    m_statusTimer->start();
    refreshStoreRow();
}

bool MachineControlBar::isStatusShowing() const
{
    // The check for a missing stack covers calls made before the constructor has built it.
    return m_stack && m_stack->currentWidget() == m_statusPage;
}

// Follows the layout, so the list is in left-to-right order as last arranged. The send card is
// included even when it is hidden.
QList<QToolButton *> MachineControlBar::cardButtons() const
{
    QList<QToolButton *> buttons;
    for (int i = 0; i < m_cardsLayout->count(); ++i) {
        // A stretch has no widget; the cast then gives null and the item is skipped.
        if (auto *button = qobject_cast<QToolButton *>(m_cardsLayout->itemAt(i)->widget()))
            buttons << button;
    }
    return buttons;
}

void MachineControlBar::onStoreTriggered()
{
    const QString typed = m_nameEdit->text();
    // A name of blanks counts as empty: it gets the red border and the focus as well as the
    // message, whereas a malformed name gets just the reason.
    if (typed.trimmed().isEmpty()) {
        setNeedsName(true);
        m_nameEdit->setFocus();
        showStoreError(m_mode == 2 ? tr("Store needs a name. Or use Send File.") : tr("Store needs a name."));
        return;
    }
    QString reason;
    if (!NetworkController::validateJobFileName(typed, nullptr, &reason)) {
        showStoreError(reason);
        return;
    }
    // Sent as typed, without trimming, so a receiver must be ready for blanks around the name.
    emit storeRequested(typed);
}

// Borrows the stored job's caption for the error; the timer started here gives it back after
// storeErrorMs.
void MachineControlBar::showStoreError(const QString &error)
{
    m_caption->setStyleSheet(QStringLiteral("color:#B3261E;"));
    m_caption->setText(error);
    setCaptionShown(true);
    // A later error gets its own full time on screen.
    m_errorTimer->start();
}

void MachineControlBar::setNeedsName(bool needsName)
{
    // Runs on every change of the text, so it leaves early when there is nothing to re-polish.
    if (m_nameEdit->property("needsName").toBool() == needsName)
        return;
    m_nameEdit->setProperty("needsName", needsName);
    // The style sheet's border follows a dynamic property only on a re-polish.
    m_nameEdit->style()->unpolish(m_nameEdit);
    // Unpolish and polish together make the style evaluate its selectors again; the repaint then
    // shows the new border.
    m_nameEdit->style()->polish(m_nameEdit);
    m_nameEdit->update();
}
