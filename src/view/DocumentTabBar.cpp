/*
 * Lays document tabs out in a horizontally scrolling strip and reports clicks by tab id. The list
 * m_tabs holds each tab's widgets and modified state in display order, and m_currentId names the
 * highlighted tab, or is -1 when there is none. A click on a title or close button only emits a
 * signal: the highlight moves when setCurrentDocument is called, and a tab goes when
 * removeDocument is. Adding, removing and switching all end in refreshAllTabs and then
 * revealCurrentLater, which scrolls the current tab into view after the pending layout events.
 */
#include "view/DocumentTabBar.h"

#include "app/DpiScaling.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVariant>

namespace {

// The two markers are the handle's colours at rest and under the mouse. The line buttons get zero
// width, which leaves the whole length to the handle's track.
const char scrollStyle[] =
    "QScrollArea#documentTabScroll{background:transparent;border:0px;}"
    "QScrollArea#documentTabScroll>QWidget>QWidget{background:transparent;}"
    "QWidget#documentTabStrip{background:transparent;}"
    "QScrollArea#documentTabScroll QScrollBar:horizontal{background:transparent;height:6px;margin:0px;}"
    "QScrollArea#documentTabScroll QScrollBar::handle:horizontal{background:%1;border-radius:3px;min-width:30px;}"
    "QScrollArea#documentTabScroll QScrollBar::handle:horizontal:hover{background:%2;}"
    "QScrollArea#documentTabScroll QScrollBar::add-line:horizontal,"
    "QScrollArea#documentTabScroll QScrollBar::sub-line:horizontal{width:0px;}"
    "QScrollArea#documentTabScroll QScrollBar::add-page:horizontal,"
    "QScrollArea#documentTabScroll QScrollBar::sub-page:horizontal{background:transparent;}";

const char barRule[] = "QWidget#documentTabBar{background:%1;border:0px;border-top:1px solid %2;}";
// Dynamic properties act as selectors: documentTab marks a frame, and current switches its
// highlight on and off.
const char tabRule[] = "QWidget[documentTab=\"true\"]{background:transparent;border:0px;border-radius:6px;}"
                       "QWidget[documentTab=\"true\"][current=\"true\"]{background:%1;border-bottom:2px solid %2;}";
// A marker used twice takes the same argument, so %2 and %3 keep the normal and the bold title at
// one size and font.
const char titleRule[] =
    "QToolButton[documentTabTitle=\"true\"]{background:transparent;border:0px;color:%1;"
    "font:normal normal %2px '%3';padding:0px %4px;}"
    "QToolButton[documentTabTitle=\"true\"][current=\"true\"]{color:%5;font:normal bold %2px '%3';}";
const char closeRule[] = "QToolButton[documentTabClose=\"true\"]{background:transparent;border:0px;border-radius:4px;"
                         "color:%1;font:normal bold %2px '%3';}"
                         "QToolButton[documentTabClose=\"true\"]:hover{background:#FDE7E5;color:#C0392B;}";
const char dotRule[] = "QLabel[documentTabDot=\"true\"]{background:transparent;border:0px;color:%1;"
                       "font:normal bold %2px '%3';}";

// Style sheet rules with property selectors are matched when a widget is polished. Without this
// round a changed "current" property would leave the old look in place.
void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

DocumentTabBar::DocumentTabBar(QWidget *parent)
    : QWidget(parent)
{
    const auto scaled = [this](int px) { return scaledForDpi(this, px); };
    setObjectName(QStringLiteral("documentTabBar"));
    setFixedHeight(scaled(32));
    setAttribute(Qt::WA_StyledBackground, true);

    m_strip = new QWidget;
    m_strip->setObjectName(QStringLiteral("documentTabStrip"));
    m_stripLayout = new QHBoxLayout(m_strip);
    m_stripLayout->setContentsMargins(0, 0, 0, 0);
    m_stripLayout->setSpacing(scaled(6));
    // The stretch packs the tabs to the left. It must stay the last item, since addDocument
    // inserts just before it.
    m_stripLayout->addStretch(1);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("documentTabScroll"));
    // The scroll area takes ownership of the strip, which was made without a parent. Being
    // resizable, the strip fills the viewport while the tabs fit and grows past it when they need
    // more room.
    m_scroll->setWidget(m_strip);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setStyleSheet(QString::fromLatin1(scrollStyle).arg(QStringLiteral("#D3D8DF"), QStringLiteral("#B6BDC6")));

    // Both sizes matter for keeping the current tab in view: the strip's changes with its tabs,
    // the viewport's with the window.
    m_strip->installEventFilter(this);
    m_scroll->viewport()->installEventFilter(this);

    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(scaled(8), scaled(3), scaled(8), scaled(3));
    m_layout->setSpacing(0);
    m_layout->addWidget(m_scroll);
    // The scroll bar takes its 6 px from the strip's height: the bar's own
    // margins above and below give them, so that the tabs and the current
    // tab's mark stay whole above it.
    connect(m_scroll->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this](int minimum, int maximum) {
        // The range is empty while all tabs fit. Without DPI scaling, 32 px less two margins of 3
        // leaves 26 for the strip; with the scroll bar on show the margins drop to 0, and 32 less
        // its 6 leaves 26 again. The side margins are carried over because setLeftInset may have
        // changed the left one.
        const QMargins margins = m_layout->contentsMargins();
        const int vertical = maximum > minimum ? 0 : scaledForDpi(this, 3);
        m_layout->setContentsMargins(margins.left(), vertical, margins.right(), vertical);
    });

    const QString inter = QStringLiteral("Inter");
    setStyleSheet(QString::fromLatin1(barRule).arg(QStringLiteral("#FFFFFF"), QStringLiteral("#E4E7EC"))
                  + QString::fromLatin1(tabRule).arg(QStringLiteral("#F7F8FA"), QStringLiteral("#1A73E8"))
                  + QString::fromLatin1(titleRule)
                        .arg(QStringLiteral("#3C4450"), QString::number(scaled(13)), inter,
                             QString::number(scaled(4)), QStringLiteral("#1F2937"))
                  + QString::fromLatin1(closeRule).arg(QStringLiteral("#9AA3AF"), QString::number(scaled(13)), inter)
                  + QString::fromLatin1(dotRule).arg(QStringLiteral("#1A73E8"), QString::number(scaled(15)), inter));
}

DocumentTabBar::~DocumentTabBar() = default;

int DocumentTabBar::addDocument(const QString &title, bool makeCurrent)
{
    // No documentSelected is emitted for a tab that becomes current here; the caller has the
    // returned id to work with. The first tab becomes current even with makeCurrent false, because
    // m_currentId is then -1.
    const auto scaled = [this](int px) { return scaledForDpi(this, px); };
    Tab tab;
    tab.id = m_nextId++;

    tab.frame = new QWidget(m_strip);
    tab.frame->setProperty("documentTab", true);
    tab.frame->setAttribute(Qt::WA_StyledBackground, true);
    tab.frame->setFixedHeight(scaled(24));
    auto *layout = new QHBoxLayout(tab.frame);
    layout->setContentsMargins(scaled(6), 0, scaled(6), 0);
    layout->setSpacing(scaled(2));

    tab.title = new QToolButton(tab.frame);
    tab.title->setProperty("documentTabTitle", true);
    tab.title->setText(title);
    tab.title->setToolTip(title);
    tab.title->setCursor(Qt::PointingHandCursor);

    tab.dot = new QLabel(QStringLiteral("\u2022"), tab.frame);
    tab.dot->setProperty("documentTabDot", true);
    tab.dot->hide();

    tab.close = new QToolButton(tab.frame);
    tab.close->setProperty("documentTabClose", true);
    tab.close->setText(QStringLiteral("\u2715"));
    tab.close->setFixedSize(scaled(18), scaled(18));
    tab.close->setCursor(Qt::PointingHandCursor);
    tab.close->setToolTip(tr("Close Document"));
    tab.close->hide();

    layout->addWidget(tab.title);
    layout->addWidget(tab.dot);
    layout->addWidget(tab.close);
    // The last place belongs to the stretch: with two tabs the layout counts 3 items, and the new
    // tab goes in at index 2.
    m_stripLayout->insertWidget(m_stripLayout->count() - 1, tab.frame);

    // The slots capture the id and not the index, since indexes shift when a tab to the left is
    // removed.
    const int id = tab.id;
    connect(tab.title, &QToolButton::clicked, this, [this, id] {
        if (id != m_currentId)
            emit documentSelected(id);
    });
    connect(tab.close, &QToolButton::clicked, this, [this, id] { emit documentCloseRequested(id); });

    m_tabs.append(tab);
    if (makeCurrent || m_currentId < 0)
        m_currentId = id;
    refreshAllTabs();
    revealCurrentLater();
    return id;
}

// Gives -1 for an unknown id, which the setters and removeDocument take as nothing to do.
int DocumentTabBar::indexOf(int id) const
{
    for (int i = 0; i < m_tabs.size(); ++i) {
        if (m_tabs[i].id == id)
            return i;
    }
    return -1;
}

QList<int> DocumentTabBar::documentIds() const
{
    QList<int> ids;
    for (const Tab &tab : m_tabs)
        ids.append(tab.id);
    return ids;
}

QWidget *DocumentTabBar::tabFrame(int id) const
{
    const int i = indexOf(id);
    return i < 0 ? nullptr : m_tabs[i].frame;
}

void DocumentTabBar::setDocumentTitle(int id, const QString &title)
{
    const int i = indexOf(id);
    if (i < 0)
        return;
    m_tabs[i].title->setText(title);
    m_tabs[i].title->setToolTip(title);
}

void DocumentTabBar::setDocumentModified(int id, bool modified)
{
    const int i = indexOf(id);
    if (i < 0)
        return;
    // Kept besides the dot's visibility because refreshTab sets the dot again from it.
    m_tabs[i].modified = modified;
    m_tabs[i].dot->setVisible(modified);
}

void DocumentTabBar::setCurrentDocument(int id)
{
    // Emits nothing, so an owner that answers documentSelected with this call starts no loop.
    if (indexOf(id) < 0 || id == m_currentId)
        return;
    m_currentId = id;
    refreshAllTabs();
    revealCurrentLater();
}

void DocumentTabBar::removeDocument(int id)
{
    const int i = indexOf(id);
    if (i < 0)
        return;
    // A copy is enough: it holds pointers, and the widgets stay alive until they are let go below.
    const Tab tab = m_tabs.takeAt(i);
    m_stripLayout->removeWidget(tab.frame);
    // The call may come from a click on this tab's own close button, which has to outlive its
    // handler. So the frame leaves the strip at once but is deleted later.
    tab.frame->setParent(nullptr);
    tab.frame->deleteLater();
    if (tab.id == m_currentId) {
        m_currentId = -1;
        if (!m_tabs.isEmpty()) {
            // With tabs A, B and C, removing a current B at index 1 makes A current; removing a
            // current A makes B current, which has moved to index 0.
            m_currentId = m_tabs[i > 0 ? i - 1 : 0].id;
            // Sent after m_tabs and m_currentId are updated, so a slot that asks sees the new
            // state. Removing the last tab leaves the id at -1 and sends nothing.
            emit documentSelected(m_currentId);
        }
    }
    refreshAllTabs();
    revealCurrentLater();
}

void DocumentTabBar::setLeftInset(int px)
{
    // Top and bottom are carried over as they stand, because the scroll bar's handler may have set
    // them to 0.
    const QMargins margins = m_layout->contentsMargins();
    m_layout->setContentsMargins(px + scaledForDpi(this, 8), margins.top(), margins.right(), margins.bottom());
}

void DocumentTabBar::refreshTab(const Tab &tab)
{
    const bool current = tab.id == m_currentId;
    tab.frame->setProperty("current", current);
    tab.title->setProperty("current", current);
    repolish(tab.frame);
    repolish(tab.title);
    tab.dot->setVisible(tab.modified);
    // A lone tab cannot be closed. The second tab therefore changes the first one's button as
    // well, which is why additions and removals refresh every tab.
    const bool closable = m_tabs.size() > 1;
    tab.close->setEnabled(closable);
    tab.close->setVisible(closable);
}

bool DocumentTabBar::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed and then handed on, so both widgets still handle their own
    // resize.
    if (event->type() == QEvent::Resize && (watched == m_strip || watched == m_scroll->viewport()))
        revealCurrentLater();
    return QWidget::eventFilter(watched, event);
}

void DocumentTabBar::revealCurrentLater()
{
    // A tab just added or retitled has its place only after the strip's
    // layout, and the scroll range after the scroll area has seen the
    // strip's new size: both are posted events that come first.
    if (m_revealQueued)
        return;
    // Several requests in one turn of the event loop, such as an added tab and the resize it
    // causes, share one queued call.
    m_revealQueued = true;
    QMetaObject::invokeMethod(this, &DocumentTabBar::revealCurrent, Qt::QueuedConnection);
}

void DocumentTabBar::revealCurrent()
{
    // Cleared before scrolling, so that a resize from here on can queue another reveal. With no
    // current tab nothing scrolls.
    m_revealQueued = false;
    const int i = indexOf(m_currentId);
    if (i >= 0)
        m_scroll->ensureWidgetVisible(m_tabs[i].frame, scaledForDpi(this, 6), 0);
}

void DocumentTabBar::refreshAllTabs()
{
    for (const Tab &tab : qAsConst(m_tabs))
        refreshTab(tab);
}
