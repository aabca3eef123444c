/*
 * Builds a card describing one link and refills it from a report each time it is shown. The
 * constructor creates the rows once, names them for the style sheet and connects the buttons;
 * setState then replaces the texts, paints the badge, colours the pill and shows the card at the
 * given point. Badge and pill take their colours from ConnectionDots, which keeps the card in step
 * with the row of dots. The link number and the copy text are stored on each setState, and the
 * button handlers read them when they run.
 */
#include "machine/panels/ConnectionPopover.h"

#include "app/DpiScaling.h"
#include "machine/panels/ConnectionDots.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

ConnectionPopover::ConnectionPopover(QWidget *parent)
    : PopupSurface(parent)
{
    setObjectName(QStringLiteral("connectionPopover"));
    // The labels that wrap do so within these two widths, so a long text makes the card taller
    // rather than wider than the maximum.
    setMinimumWidth(scaledForDpi(this, 360));
    setMaximumWidth(scaledForDpi(this, 440));

    m_stateBadge = new QLabel(this);
    // setState paints the badge pixmap at this same scaled side, so it fills the label without
    // being cropped.
    m_stateBadge->setFixedSize(scaledForDpi(this, 32), scaledForDpi(this, 32));
    m_titleLabel = new QLabel(this);
    // The object names are the hooks for the style sheet at the end of the constructor; a name
    // changed here must be changed there as well.
    m_titleLabel->setObjectName(QStringLiteral("popTitle"));
    m_statusPill = new QLabel(this);
    m_statusPill->setObjectName(QStringLiteral("statusPill"));
    m_connectionCaption = new QLabel(tr("Connection"), this);
    m_connectionCaption->setObjectName(QStringLiteral("popCaption"));
    m_connectionValue = new QLabel(this);
    m_connectionValue->setObjectName(QStringLiteral("popValue"));
    m_connectionValue->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_problemBox = new QFrame(this);
    m_problemBox->setObjectName(QStringLiteral("problemBox"));
    // The label is a child of its box, so hiding the box hides the text with it. The advice box
    // works the same way.
    m_problemLabel = new QLabel(m_problemBox);
    m_problemLabel->setObjectName(QStringLiteral("popProblem"));
    m_problemLabel->setWordWrap(true);
    auto *problemLayout = new QVBoxLayout(m_problemBox);
    problemLayout->setContentsMargins(12, 10, 12, 10);
    problemLayout->addWidget(m_problemLabel);

    m_adviceBox = new QFrame(this);
    m_adviceBox->setObjectName(QStringLiteral("adviceBox"));
    auto *adviceCaption = new QLabel(tr("What to do"), m_adviceBox);
    adviceCaption->setObjectName(QStringLiteral("popCaption"));
    m_adviceLabel = new QLabel(m_adviceBox);
    m_adviceLabel->setObjectName(QStringLiteral("popAdvice"));
    m_adviceLabel->setWordWrap(true);
    auto *adviceLayout = new QVBoxLayout(m_adviceBox);
    adviceLayout->setContentsMargins(12, 10, 12, 10);
    adviceLayout->setSpacing(2);
    adviceLayout->addWidget(adviceCaption);
    adviceLayout->addWidget(m_adviceLabel);

    m_detailsLabel = new QLabel(this);
    m_detailsLabel->setObjectName(QStringLiteral("popDetails"));
    m_detailsLabel->setWordWrap(true);
    m_detailsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_retryButton = new QPushButton(tr("Retry"), this);
    m_retryButton->setObjectName(QStringLiteral("retryBtn"));
    m_retryButton->setCursor(Qt::PointingHandCursor);
    m_disconnectButton = new QPushButton(tr("Disconnect"), this);
    m_disconnectButton->setObjectName(QStringLiteral("disconnectBtn"));
    m_disconnectButton->setCursor(Qt::PointingHandCursor);
    m_copyButton = makeIconButton(9, tr("Copy details"), this, QColor(QStringLiteral("#3C4450")), 18);
    m_copyButton->setObjectName(QStringLiteral("copyDetailsBtn"));

    // The report quotes the link: socket errors, the controller's replies,
    // device names. A tag in them stays text.
    for (QLabel *label : {m_titleLabel, m_statusPill, m_connectionValue, m_problemLabel, m_adviceLabel, m_detailsLabel})
        label->setTextFormat(Qt::PlainText);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(scaledForDpi(this, 10));
    auto *header = new QHBoxLayout;
    header->setSpacing(scaledForDpi(this, 10));
    header->addWidget(m_stateBadge);
    // The title takes the spare width, which pushes the status pill to the right edge.
    header->addWidget(m_titleLabel, 1);
    header->addWidget(m_statusPill);
    layout->addLayout(header);
    auto *connectionRow = new QHBoxLayout;
    connectionRow->addWidget(m_connectionCaption);
    connectionRow->addWidget(m_connectionValue, 1);
    layout->addLayout(connectionRow);
    layout->addWidget(m_problemBox);
    layout->addWidget(m_adviceBox);
    layout->addWidget(m_detailsLabel);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(scaledForDpi(this, 8));
    buttons->addWidget(m_retryButton);
    buttons->addWidget(m_disconnectButton);
    buttons->addStretch(1);
    buttons->addWidget(m_copyButton);
    layout->addLayout(buttons);

    // Chained arg calls each fill the lowest marker left, in all its places: the first call sets
    // both uses of %1, the second the 12-pixel size in both %2. Adding a value means keeping the
    // calls in marker order. The frame rules carry object names because QLabel is itself a QFrame,
    // and a plain QFrame rule would put a border around the labels too.
    setStyleSheet(
        QStringLiteral(
            "QLabel{background:transparent;color:%1;font:normal normal %2px '%3';}"
            "QLabel#popTitle{font-weight:bold;font-size:%4px;}"
            "QLabel#popCaption{color:#6B7280;font-size:%5px;}"
            "QLabel#popValue{font-weight:bold;}"
            "QLabel#popProblem{color:#B3261E;font-weight:bold;}"
            "QLabel#popAdvice{color:%1;}"
            "QLabel#popDetails{color:#6B7280;font-size:%5px;}"
            "QFrame#problemBox{background:#FDECEA;border:1px solid #F4BDB7;border-radius:8px;}"
            "QFrame#adviceBox{background:#EAF2FE;border:1px solid #C9DDFB;border-radius:8px;}"
            "QPushButton{border-radius:8px;padding:6px 14px;font:normal bold %2px '%3';}"
            "QPushButton#retryBtn{background:%6;border:1px solid %6;color:white;}"
            "QPushButton#retryBtn:hover{background:#1557B0;border-color:#1557B0;}"
            "QPushButton#disconnectBtn{background:white;border:1px solid #D93025;color:#D93025;}"
            "QPushButton#disconnectBtn:hover{background:#FDF1F0;}")
            .arg(QStringLiteral("#1F2937"))
            .arg(scaledForDpi(this, 12))
            .arg(QStringLiteral("Inter"))
            .arg(scaledForDpi(this, 15))
            .arg(scaledForDpi(this, 11))
            .arg(QStringLiteral("#1A73E8")));

    // The card closes before the signal goes out, so whatever a receiver opens does not compete
    // with it. The link is read at that moment, not when the connection was made.
    connect(m_retryButton, &QPushButton::clicked, this, [this] {
        hide();
        emit retryRequested(m_link);
    });
    connect(m_disconnectButton, &QPushButton::clicked, this, [this] {
        hide();
        emit disconnectRequested(m_link);
    });
    // Reads the stored text at the click, so it copies the report of the latest setState.
    connect(m_copyButton, &QToolButton::clicked, this,
            [this] { QApplication::clipboard()->setText(m_copyText); });
}

void ConnectionPopover::setState(const LinkReport &report, const QPoint &anchor)
{
    m_link = report.link;

    const int side = scaledForDpi(this, 32);
    QPixmap badge(side, side);
    // A new pixmap's contents are undefined; without this fill the corners around the round halo
    // could show stray pixels.
    badge.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label; a pixmap
        // should not be shared while it is still being painted on.
        QPainter painter(&badge);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor halo = ConnectionDots::dotColour(report.state);
        halo.setAlpha(40);
        painter.setBrush(halo);
        painter.drawEllipse(QRectF(0, 0, side, side));
        painter.setBrush(ConnectionDots::dotColour(report.state));
        // Centred in the halo: with a side of 32 the dot starts at 9.6 and is 12.8 wide, which
        // leaves 9.6 on the far side.
        painter.drawEllipse(QRectF(0.3 * side, 0.3 * side, 0.4 * side, 0.4 * side));
    }
    m_stateBadge->setPixmap(badge);

    m_titleLabel->setText(report.title);
    m_statusPill->setText(report.status);
    // The label's own sheet takes precedence over the card's, so the pill can change colour with
    // the state without rebuilding the card's sheet. The first arg call fills the three colours
    // together, and the second puts the font size into the remaining %4.
    m_statusPill->setStyleSheet(
        QStringLiteral("QLabel{background:%1;border:1px solid %2;border-radius:11px;color:%3;padding:3px 11px;"
                       "font-weight:bold;font-size:%4px;}")
            .arg(ConnectionDots::fillColour(report.state).name(), ConnectionDots::borderColour(report.state).name(),
                 ConnectionDots::textColour(report.state).name())
            .arg(scaledForDpi(this, 11)));

    // Caption and value come and go together, so an empty connection leaves no lone caption. The
    // value is set even when empty, which clears the previous link's address.
    const bool hasConnection = !report.connection.isEmpty();
    m_connectionCaption->setVisible(hasConnection);
    m_connectionValue->setVisible(hasConnection);
    m_connectionValue->setText(report.connection);

    m_problemLabel->setText(report.problem);
    m_adviceLabel->setText(report.advice);
    // The casts give the list one element type, as the pointers are of different classes. An
    // explicit hide() also holds when the parent is shown, so showing the card does not bring
    // these rows back.
    for (QWidget *hidden : {static_cast<QWidget *>(m_problemBox), static_cast<QWidget *>(m_adviceBox),
                            static_cast<QWidget *>(m_detailsLabel), static_cast<QWidget *>(m_copyButton),
                            static_cast<QWidget *>(m_retryButton), static_cast<QWidget *>(m_disconnectButton)})
        hidden->hide();

    // All six texts go in through one arg call, so a percent sign followed by a digit in an error
    // message stays as it is. Empty fields keep their heading with nothing after it.
    m_copyText = QStringLiteral("%1\nStatus: %2\nConnection: %3\nProblem: %4\nAdvice: %5\nDetails: %6")
                     .arg(report.title, report.status, report.connection, report.problem, report.advice,
                          report.details);
    // Comes last so that the card has its texts and its final set of visible rows before it
    // appears.
    showAt(anchor);
}
