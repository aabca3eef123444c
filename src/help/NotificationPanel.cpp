/*
 * Builds the pop-up that lists the centre's notices and keeps it in step with them. The frame,
 * header and empty state are made once in the constructor, while the rows are thrown away and made
 * again by each rebuild. No notice is stored here: rows, count and copied text are all read from
 * the centre. A change rebuilds the panel only while it is visible, and popupAt rebuilds before
 * showing, so changes that arrived in between are picked up. Action buttons send their id out
 * through the centre's own signal.
 */
#include "help/NotificationPanel.h"

#include "app/DpiScaling.h"
#include "help/NotificationCenter.h"
#include "help/NotificationVisuals.h"
#include "help/SeverityBadge.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Draws the bell inside a transparent border of inset pixels on all four sides. A side of 56 with
// an inset of 6 leaves a 44-pixel glyph. The fill is needed because a new pixmap starts with
// undefined content.
QPixmap panelBellPixmap(int side, int inset, const QColor &colour)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    drawBellGlyph(&painter, QRectF(inset, inset, side - 2 * inset, side - 2 * inset), colour);
    return pixmap;
}

} // namespace

// The centre must be non-null and outlive the panel, since the constructor already reads its list
// through rebuild.
NotificationPanel::NotificationPanel(NotificationCenter *centre, QWidget *parent)
    : PopupSurface(parent)
    , m_centre(centre)
{
    setObjectName(QStringLiteral("notificationPanel"));
    setFixedWidth(scaledForDpi(this, 440) + 24);
    // Each chained arg call replaces the lowest-numbered marker left, in every place it occurs, so
    // the calls must stay in marker order. The fourth value, for example, sets the size of both
    // the panel title and the empty-state title.
    setStyleSheet(QStringLiteral("QLabel{background:transparent;color:%1;font:normal normal %2px '%3';}"
                                 "QLabel#panelTitle{font-weight:bold;font-size:%4px;}"
                                 "QLabel#itemTitle{font-weight:bold;}"
                                 "QLabel#itemTime{color:#6B7280;font-size:%5px;}"
                                 "QLabel#emptyTitle{font-weight:bold;font-size:%4px;}"
                                 "QLabel#emptyText{color:#6B7280;}"
                                 "QFrame#panelRule{background:%6;max-height:1px;min-height:1px;border:0px;}"
                                 "QScrollArea{border:0px;background:transparent;}"
                                 "QWidget#panelList{background:transparent;}")
                      .arg(QStringLiteral("#1F2937"))
                      .arg(scaledForDpi(this, 12))
                      .arg(QStringLiteral("Inter"))
                      .arg(scaledForDpi(this, 15))
                      .arg(scaledForDpi(this, 11))
                      .arg(QStringLiteral("#E4E7EC")));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(26, 22, 26, 26);
    outer->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *icon = new QLabel(this);
    icon->setPixmap(panelBellPixmap(22, 0, QColor(QStringLiteral("#1A73E8"))));
    header->addWidget(icon);
    auto *title = new QLabel(tr("Notifications"), this);
    title->setObjectName(QStringLiteral("panelTitle"));
    header->addWidget(title);
    m_countLabel = new QLabel(this);
    m_countLabel->setObjectName(QStringLiteral("panelCount"));
    m_countLabel->setStyleSheet(QStringLiteral("QLabel{background:#EEF1F5;border-radius:9px;padding:1px 8px;"
                                               "color:#4B5563;font-size:%1px;font-weight:bold;}")
                                    .arg(scaledForDpi(this, 11)));
    header->addWidget(m_countLabel);
    header->addStretch(1);
    const QColor iconColour(QStringLiteral("#3C4450"));
    QToolButton *copy = makeIconButton(9, tr("Copy all"), this, iconColour, 18);
    copy->setObjectName(QStringLiteral("copyAllBtn"));
    QToolButton *clear = makeIconButton(11, tr("Clear all"), this, iconColour, 18);
    clear->setObjectName(QStringLiteral("clearAllBtn"));
    header->addWidget(copy);
    header->addWidget(clear);
    outer->addLayout(header);

    auto *rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("panelRule"));
    outer->addWidget(rule);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("panelScroll"));
    // The list follows the viewport's width, so with the horizontal bar switched off, long notice
    // texts wrap instead of scrolling sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("panelList"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 2, 6, 2);
    m_listLayout->setSpacing(6);
    // The scroll area takes ownership of the list here, which is why the list was created without
    // a parent.
    m_scroll->setWidget(m_list);
    outer->addWidget(m_scroll);

    // This widget is a child of the list and lives as long as it does; rebuild only moves it in
    // and out of the layout.
    m_emptyState = new QWidget(m_list);
    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    auto *empty = new QVBoxLayout(m_emptyState);
    empty->setAlignment(Qt::AlignCenter);
    empty->setSpacing(6);
    auto *emptyIcon = new QLabel(m_emptyState);
    const int inset = scaledForDpi(this, 6);
    emptyIcon->setPixmap(panelBellPixmap(scaledForDpi(this, 44) + 2 * inset, inset, QColor(QStringLiteral("#C3CAD5"))));
    emptyIcon->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyIcon, 0, Qt::AlignCenter);
    auto *emptyTitle = new QLabel(tr("You're all caught up"), m_emptyState);
    emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    emptyTitle->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyTitle);
    auto *emptyText = new QLabel(tr("Connection and job messages appear here."), m_emptyState);
    emptyText->setObjectName(QStringLiteral("emptyText"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    empty->addWidget(emptyText);

    connect(clear, &QToolButton::clicked, m_centre, &NotificationCenter::clearAll);
    connect(copy, &QToolButton::clicked, this, [this] { QApplication::clipboard()->setText(copyAllText()); });
    // A hidden panel skips the work, so a burst of notices costs no row building until the panel
    // is next opened.
    connect(m_centre, &NotificationCenter::changed, this, [this] {
        if (isVisible())
            rebuild();
    });
    rebuild();
}

// Reads the centre's list and not the rows, so the result is current even when the panel is
// hidden. With no notices it is an empty string.
QString NotificationPanel::copyAllText() const
{
    QStringList parts;
    for (const Notification &notice : m_centre->notifications())
        parts.append(notificationCopyText(notice));
    return parts.join(QStringLiteral("\n\n"));
}

void NotificationPanel::popupAt(const QPoint &anchor)
{
    // This must come before showAt: it brings in notices that changed while the panel was hidden
    // and settles the scroll area's height.
    rebuild();
    showAt(anchor);
}

void NotificationPanel::rebuild()
{
    // takeAt hands over the layout item but not its widget, so the two are released separately.
    // Stretches have no widget, hence the null test, and the empty state is spared for reuse. Rows
    // go through deleteLater, so a row whose signal is still being handled is not destroyed under
    // its handler.
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (QWidget *widget = item->widget(); widget && widget != m_emptyState)
            widget->deleteLater();
        delete item;
    }
    const QList<Notification> &entries = m_centre->notifications();
    m_countLabel->setText(QString::number(entries.size()));
    m_countLabel->setVisible(!entries.isEmpty());
    if (entries.isEmpty()) {
        // A stretch above and one below centre the empty state vertically. It must be shown
        // explicitly, because an earlier rebuild with notices hid it.
        m_listLayout->addStretch(1);
        m_listLayout->addWidget(m_emptyState);
        m_emptyState->show();
        m_listLayout->addStretch(1);
        m_scroll->setFixedHeight(scaledForDpi(this, 150));
        return;
    }
    // Leaving the layout does not hide a widget: it is still a child of the list and would be
    // drawn over the rows.
    m_emptyState->hide();
    for (int i = 0; i < entries.size(); ++i)
        m_listLayout->addWidget(makeRow(i));
    // The stretch takes up spare height, so a few short rows stay at the top of the minimum-height
    // area.
    m_listLayout->addStretch(1);
    // Activating the layout now makes the size hint below count the rows just added, without
    // waiting for the event loop.
    m_list->layout()->activate();
    const int h = m_list->sizeHint().height();
    // The height follows the content between two limits. If scaling leaves pixels unchanged, a
    // hint of 90 gives 150, a hint of 300 gives 304, and a hint of 500 gives 360 with the rest
    // reached by scrolling.
    m_scroll->setFixedHeight(
        std::max(scaledForDpi(this, 150), std::min(h + scaledForDpi(this, 4), scaledForDpi(this, 360))));
}

QWidget *NotificationPanel::makeRow(int index)
{
    // The index must be valid for the current list. This is a reference into that list, so it may
    // be used only while the row is being built.
    const Notification &notice = m_centre->notifications().at(index);
    auto *row = new QFrame(m_list);
    row->setObjectName(QStringLiteral("noticeRow"));
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // The name selector keeps the border on the row itself. QLabel derives from QFrame, so a bare
    // QFrame rule would also match the labels inside.
    row->setStyleSheet(QStringLiteral("QFrame#noticeRow{background:%1;border:1px solid %2;border-radius:10px;}")
                           .arg(severityFill(notice.severity).name(), severityBorder(notice.severity).name()));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 7, 12, 8);
    layout->setSpacing(10);

    auto *left = new QVBoxLayout;
    left->setContentsMargins(0, 1, 0, 0);
    left->addWidget(new SeverityBadge(notice.severity, 24, row));
    // Keeps the badge level with the title when the text wraps over several lines.
    left->addStretch(1);
    layout->addLayout(left, 0);

    auto *right = new QVBoxLayout;
    right->setSpacing(1);
    right->setContentsMargins(0, 0, 0, 0);
    const QString plain = QStringLiteral("background:transparent;border:0px;");
    auto *heading = new QHBoxLayout;
    // Notices quote the machine, the controller and the update server: a
    // tag in them stays text.
    auto *title = new QLabel(notice.title, row);
    title->setObjectName(QStringLiteral("itemTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(plain);
    // The row shows only the time of day; the copied text also has the date.
    auto *time = new QLabel(notice.time.toString(QStringLiteral("hh:mm:ss")), row);
    time->setObjectName(QStringLiteral("itemTime"));
    time->setStyleSheet(plain);
    heading->addWidget(title, 1);
    heading->addWidget(time, 0);
    right->addLayout(heading);
    auto *text = new QLabel(notice.text, row);
    text->setObjectName(QStringLiteral("itemText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    text->setContentsMargins(0, 0, 0, 0);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setStyleSheet(plain);
    right->addWidget(text);
    // The label alone decides whether there is a button; the action id is passed on unchecked.
    if (!notice.actionLabel.isEmpty()) {
        auto *line = new QHBoxLayout;
        line->setContentsMargins(0, 4, 0, 0);
        auto *button = new QPushButton(notice.actionLabel, row);
        button->setObjectName(QStringLiteral("noticeAction"));
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(QStringLiteral(
            "QPushButton#noticeAction{background:#FFFFFF;border:1px solid #2B6BE6;border-radius:6px;color:#2B6BE6;"
            "font-weight:bold;padding:3px 12px;}"
            "QPushButton#noticeAction:hover{background:#2B6BE6;color:#FFFFFF;}"));
        // The click may come after the notice has left the list, so the handler captures its own
        // copy of the id and not the reference.
        const QString actionId = notice.actionId;
        connect(button, &QPushButton::clicked, this, [this, actionId] {
            // Hiding first means that if the action's receiver changes the centre, the panel is no
            // longer visible and does not rebuild its rows during the click.
            hide();
            emit m_centre->actionRequested(actionId);
        });
        line->addWidget(button);
        line->addStretch(1);
        right->addLayout(line);
    }
    layout->addLayout(right, 1);
    return row;
}
