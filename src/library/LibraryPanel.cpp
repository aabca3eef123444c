/*
 * Builds the library tab and keeps its widgets in step with the state, the selection and the two
 * settings for view and insert mode. The constructor creates the widgets through the build
 * functions, then styles and connects them, and last applies both modes, which need those widgets
 * to exist. The data of a card lives in the roles of its list item, with the path as the key for
 * finding, selecting and inserting. Changes of selection, count text or insert mode end in
 * onSelectionChanged, which composes the footer anew. User actions leave as signals that carry a
 * path, a text or a collection id at most.
 */
#include "library/LibraryPanel.h"

#include "app/AppSettings.h"
#include "app/Glyphs.h"
#include "library/CardDelegate.h"

#include <QButtonGroup>
#include <QColor>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The path role is the key that findItem compares and that insertRequested carries. Name and size
// text are kept apart from the item's visible text so that the footer can show them singly.
constexpr int libraryPathRole = Qt::UserRole;
constexpr int libraryNameRole = Qt::UserRole + 1;
constexpr int librarySizeRole = Qt::UserRole + 2;

// Read once per run; the toggle keeps it current.
int &keptLibraryViewMode()
{
    // The settings are read at the first call only. The reference handed out lets
    // setViewModeSetting overwrite the value, so panels built later in the same run start with the
    // mode last chosen.
    static int mode = AppSettings::libraryTileView() ? 1 : 0;
    return mode;
}

void libraryFillItem(QListWidgetItem *item, const LibraryCard &card)
{
    item->setData(libraryPathRole, card.path);
    item->setData(libraryNameRole, card.name);
    item->setData(librarySizeRole, card.sizeText);
    // A card without a picture gets the placeholder, which has the tile icon's size; setPreview
    // can replace it later.
    item->setIcon(QIcon(card.pixmap.isNull() ? LibraryPanel::placeholderPixmap() : card.pixmap));
    // Entry names come from the library server's archive: a tooltip would
    // read one that looks like markup as markup.
    item->setToolTip(Qt::mightBeRichText(card.name) ? Qt::convertFromPlainText(card.name, Qt::WhiteSpaceNoWrap)
                                                     : card.name);
    item->setText(card.name);
}

} // namespace

LibraryPanel::LibraryPanel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("libraryPanel"));
    // A subclass of QWidget paints the background from a style sheet only with this attribute;
    // without it the panel's white would be missing.
    setAttribute(Qt::WA_StyledBackground, true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("libraryScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Scroll area and content are made transparent so that the background of the panel itself
    // shows through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea#libraryScroll{background:transparent;border:0px;}"
                                         "QWidget#libraryContent{background:transparent;}"));
    outer->addWidget(scroll);

    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("libraryContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    layout->addWidget(buildSwitchRow(content));
    layout->addWidget(buildActionRow(content));
    layout->addLayout(buildSearchRow(content));

    // Failures quote the server and curl, and names come from its archive:
    // every text of the panel is shown as plain text.
    m_errorLabel = new QLabel(content);
    m_errorLabel->setObjectName(QStringLiteral("libraryError"));
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);

    // The order of the pages matters: setState picks them by index, 0 for the card list and 1 for
    // the state page.
    m_stack = new QStackedWidget(content);
    m_cardList = new QListWidget(m_stack);
    m_cardList->setObjectName(QStringLiteral("libraryCards"));
    m_cardList->setViewMode(QListView::IconMode);
    m_cardList->setResizeMode(QListView::Adjust);
    // Icon mode would otherwise let the user drag the cards about. Static is set explicitly, so
    // later changes of the view mode keep it.
    m_cardList->setMovement(QListView::Static);
    m_cardList->setIconSize(QSize(132, 96));
    m_cardList->setGridSize(QSize(158, 150));
    m_cardList->setSpacing(2);
    m_cardList->setWordWrap(true);
    m_cardList->setUniformItemSizes(true);
    m_cardList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_cardList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cardList->setFrameShape(QFrame::NoFrame);
    m_cardList->setTextElideMode(Qt::ElideRight);
    m_cardList->setMouseTracking(true);
    // Has to exist before the first applyViewMode, which writes the mode into it. The list is its
    // parent and deletes it; setItemDelegate takes no ownership.
    m_delegate = new CardDelegate(m_cardList);
    m_cardList->setItemDelegate(m_delegate);
    m_stack->addWidget(m_cardList);
    m_stack->addWidget(buildStatePage(m_stack));
    layout->addWidget(m_stack, 1);
    layout->addWidget(buildFooter(content));
    scroll->setWidget(content);

    applyStyleSheet();
    // idClicked comes from a click on a button, not from setChecked in code. Add New belongs to
    // collection 0 and hides for the other one. The footer hint is not renewed here; that happens
    // with the next onSelectionChanged, for example through setCards or setCountText.
    connect(m_collectionGroup, &QButtonGroup::idClicked, this, [this](int id) {
        m_addNewButton->setVisible(id == 0);
        emit collectionChanged(id);
    });
    connect(m_searchEdit, &QLineEdit::textChanged, this, &LibraryPanel::searchChanged);
    connect(m_actionButton, &QAbstractButton::clicked, this, &LibraryPanel::updateRequested);
    connect(m_cancelButton, &QAbstractButton::clicked, this, &LibraryPanel::cancelRequested);
    connect(m_addNewButton, &QAbstractButton::clicked, this, &LibraryPanel::addNewRequested);
    // The button acts on the selected card, so the path is checked again here: an empty one would
    // name no entry.
    connect(m_insertButton, &QAbstractButton::clicked, this, [this] {
        const QString path = selectedPath();
        if (!path.isEmpty())
            emit insertRequested(path);
    });
    // Flips between 0 and 1. The new mode is stored first and then shown; setViewModeSetting alone
    // does not touch the widgets.
    connect(m_viewToggle, &QAbstractButton::clicked, this, [this] {
        const int mode = keptLibraryViewMode() != 1 ? 1 : 0;
        setViewModeSetting(mode);
        applyViewMode(mode);
    });
    connect(m_cardList, &QListWidget::itemSelectionChanged, this, &LibraryPanel::onSelectionChanged);
    connect(m_cardList, &QListWidget::itemDoubleClicked, this, &LibraryPanel::onItemActivated);
    connect(m_cardList, &QListWidget::itemClicked, this, &LibraryPanel::onItemClicked);
    // These two come last because they reach into the list, the delegate, the toggle, the footer
    // labels and the Insert button. applyInsertMode also fills the footer for the first time, by
    // way of onSelectionChanged.
    applyViewMode(viewModeSetting());
    applyInsertMode();
}

QWidget *LibraryPanel::buildSwitchRow(QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("librarySwitchRow"));
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(6);
    auto *libSwitch = new QWidget(row);
    libSwitch->setObjectName(QStringLiteral("librarySwitch"));
    libSwitch->setAttribute(Qt::WA_StyledBackground, true);
    auto *switchLayout = new QHBoxLayout(libSwitch);
    switchLayout->setContentsMargins(3, 3, 3, 3);
    switchLayout->setSpacing(2);
    // The group makes the two buttons exclude each other and gives them the ids 0 and 1, which
    // collectionChanged and checkedCollection report. The index in m_collectionButtons is the same
    // number. The buttons have no text until setCollectionTitles is called.
    m_collectionGroup = new QButtonGroup(this);
    m_collectionGroup->setExclusive(true);
    for (int id = 0; id < 2; ++id) {
        auto *button = new QPushButton(libSwitch);
        button->setObjectName(QStringLiteral("libraryCollectionBtn"));
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        switchLayout->addWidget(button, 1);
        m_collectionGroup->addButton(button, id);
        m_collectionButtons << button;
    }
    // One button has to start checked, as an exclusive group does not choose one by itself.
    m_collectionButtons.first()->setChecked(true);
    rowLayout->addWidget(libSwitch, 1);
    return row;
}

QWidget *LibraryPanel::buildActionRow(QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("libraryActions"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    m_addNewButton = new QPushButton(tr("Add New"), row);
    // This text stands only until setActionState is called, which picks one of three others.
    m_actionButton = new QPushButton(tr("Download/Update"), row);
    for (QPushButton *button : {m_addNewButton, m_actionButton}) {
        // Both buttons share one object name and with it one rule in the style sheet, so a lookup
        // by name cannot tell them apart; use the members.
        button->setObjectName(QStringLiteral("libraryActionBtn"));
        button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(button);
    }
    return row;
}

// Returns a bare layout, unlike the other build functions, so the field and the toggle become
// direct children of the given parent. The caller has to add the layout to that parent's own.
QLayout *LibraryPanel::buildSearchRow(QWidget *parent)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    m_searchEdit = new QLineEdit(parent);
    m_searchEdit->setObjectName(QStringLiteral("librarySearch"));
    m_searchEdit->setPlaceholderText(tr("Search"));
    m_searchEdit->setClearButtonEnabled(true);
    row->addWidget(m_searchEdit, 1);
    m_viewToggle = new QToolButton(parent);
    m_viewToggle->setObjectName(QStringLiteral("libraryViewToggleBtn"));
    m_viewToggle->setFixedSize(34, 34);
    m_viewToggle->setIconSize(QSize(20, 20));
    m_viewToggle->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_viewToggle);
    return row;
}

QWidget *LibraryPanel::buildStatePage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("libraryStatePage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 0, 24, 0);
    layout->setSpacing(10);
    // The stretches of 1 here and 2 at the end share out the spare height: with 300 pixels left
    // over, 100 go above the texts and 200 below, so the block sits above the middle.
    layout->addStretch(1);
    m_stateTitle = new QLabel(page);
    m_stateTitle->setObjectName(QStringLiteral("libraryStateTitle"));
    m_stateTitle->setTextFormat(Qt::PlainText);
    m_stateTitle->setAlignment(Qt::AlignCenter);
    m_stateTitle->setWordWrap(true);
    layout->addWidget(m_stateTitle);
    m_stateDetail = new QLabel(page);
    m_stateDetail->setObjectName(QStringLiteral("libraryStateDetail"));
    m_stateDetail->setTextFormat(Qt::PlainText);
    m_stateDetail->setAlignment(Qt::AlignCenter);
    m_stateDetail->setWordWrap(true);
    layout->addWidget(m_stateDetail);
    layout->addSpacing(6);
    // Bar and Cancel button are shown and hidden by setState; they appear only while it is Busy.
    m_progressBar = new QProgressBar(page);
    m_progressBar->setObjectName(QStringLiteral("libraryProgress"));
    m_progressBar->setRange(0, 100);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(6);
    layout->addWidget(m_progressBar);
    m_cancelButton = new QPushButton(tr("Cancel"), page);
    m_cancelButton->setObjectName(QStringLiteral("librarySecondaryBtn"));
    m_cancelButton->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_cancelButton, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    return page;
}

QWidget *LibraryPanel::buildFooter(QWidget *parent)
{
    // The footer is stored as well as returned, since setState hides it whenever the cards are not
    // on show.
    m_footer = new QWidget(parent);
    m_footer->setObjectName(QStringLiteral("libraryFooter"));
    m_footer->setAttribute(Qt::WA_StyledBackground, true);
    auto *layout = new QHBoxLayout(m_footer);
    layout->setContentsMargins(12, 8, 8, 8);
    layout->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    m_detailLabel = new QLabel(m_footer);
    m_detailLabel->setObjectName(QStringLiteral("libraryDetail"));
    m_detailLabel->setTextFormat(Qt::PlainText);
    m_footerText = new QLabel(m_footer);
    m_footerText->setObjectName(QStringLiteral("libraryFooterText"));
    m_footerText->setTextFormat(Qt::PlainText);
    texts->addWidget(m_detailLabel);
    texts->addWidget(m_footerText);
    layout->addLayout(texts, 1);
    layout->setAlignment(texts, Qt::AlignVCenter);
    m_insertButton = new QPushButton(tr("Insert"), m_footer);
    m_insertButton->setObjectName(QStringLiteral("libraryPrimaryBtn"));
    m_insertButton->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_insertButton, 0, Qt::AlignVCenter);
    return m_footer;
}

// Collects one sheet for the whole panel. Nearly all rules select by object name, so renaming a
// widget in a build function silently takes its look away. Colours, font family and size are
// filled in by arg in the order of the place markers, and a marker that occurs twice, such as the
// focus colour, takes one argument.
void LibraryPanel::applyStyleSheet()
{
    const QString f = QStringLiteral("'Inter'");
    const QString s = QStringLiteral("12");
    QString sheet;
    sheet += QStringLiteral("QWidget#libraryPanel{background:%1;}").arg(QStringLiteral("#FFFFFF"));
    // The base for all labels; the rules with an object name further down are more specific and
    // override just what they name. The error label, for instance, sets its own colour but keeps
    // this font.
    sheet += QStringLiteral("QLabel{background:transparent;color:%1;font:normal normal %2px %3;}")
                 .arg(QStringLiteral("#1F2937"), s, f);
    sheet += QStringLiteral("QWidget#librarySwitch{background:#EEF1F5;border-radius:9px;}"
                            "QPushButton#libraryCollectionBtn{background:transparent;border:0px;border-radius:7px;"
                            "color:%1;padding:6px 0px;font:normal bold %2px %3;}"
                            "QPushButton#libraryCollectionBtn:hover{color:%4;}"
                            "QPushButton#libraryCollectionBtn:checked{background:%5;color:%4;border:1px solid %6;}")
                 .arg(QStringLiteral("#3C4450"), s, f, QStringLiteral("#1F2937"), QStringLiteral("#FFFFFF"),
                      QStringLiteral("#E4E7EC"));
    sheet += QStringLiteral("QToolButton#libraryViewToggleBtn{background:%1;border:1px solid %2;border-radius:7px;"
                            "padding:0px;}"
                            "QToolButton#libraryViewToggleBtn:hover{border-color:%3;}"
                            "QToolButton#libraryViewToggleBtn:focus{border:2px solid %3;}")
                 .arg(QStringLiteral("#FFFFFF"), QStringLiteral("#DCE0E6"), QStringLiteral("#1A73E8"));
    sheet += QStringLiteral("QPushButton#libraryActionBtn{background:%1;border:1px solid %2;border-radius:7px;"
                            "color:%3;padding:5px 4px;font:normal normal 11px %4;}"
                            "QPushButton#libraryActionBtn:hover{border-color:%5;color:%5;}")
                 .arg(QStringLiteral("#FFFFFF"), QStringLiteral("#DCE0E6"), QStringLiteral("#1F2937"), f,
                      QStringLiteral("#1A73E8"));
    sheet += QStringLiteral("QLabel#libraryError{background:#FFF2F1;border:1px solid #E6B8B4;border-radius:7px;"
                            "color:#8F2D28;padding:7px;}");
    sheet += QStringLiteral("QLineEdit#librarySearch{background:%1;border:1px solid %2;border-radius:9px;"
                            "padding:6px 10px;color:%3;font:normal normal %4px %5;}"
                            "QLineEdit#librarySearch:focus{border:1px solid %6;}")
                 .arg(QStringLiteral("#F7F8FA"), QStringLiteral("#DCE0E6"), QStringLiteral("#1F2937"), s, f,
                      QStringLiteral("#1A73E8"));
    sheet += QStringLiteral("QListWidget#libraryCards{background:transparent;outline:0px;}");
    sheet += QStringLiteral("QLabel#libraryStateTitle{font:normal bold 14px %1;}").arg(f);
    sheet += QStringLiteral("QLabel#libraryStateDetail{color:%1;}").arg(QStringLiteral("#3C4450"));
    sheet += QStringLiteral("QProgressBar#libraryProgress{background:#E8ECF1;border:0px;border-radius:3px;}"
                            "QProgressBar#libraryProgress::chunk{background:%1;border-radius:3px;}")
                 .arg(QStringLiteral("#1A73E8"));
    sheet += QStringLiteral("QPushButton#libraryPrimaryBtn{background:%1;border:1px solid %1;border-radius:8px;"
                            "color:%2;padding:6px 18px;font:normal bold %3px %4;}"
                            "QPushButton#libraryPrimaryBtn:hover{background:#1667D2;border:1px solid #1667D2;}"
                            "QPushButton#libraryPrimaryBtn:disabled{background:#C9D3E0;border:1px solid #C9D3E0;}")
                 .arg(QStringLiteral("#1A73E8"), QStringLiteral("#FFFFFF"), s, f);
    sheet += QStringLiteral("QPushButton#librarySecondaryBtn{background:%1;border:1px solid %2;border-radius:8px;"
                            "color:%3;padding:6px 16px;font:normal normal %4px %5;}"
                            "QPushButton#librarySecondaryBtn:hover{border:1px solid %6;color:%6;}")
                 .arg(QStringLiteral("#FFFFFF"), QStringLiteral("#DCE0E6"), QStringLiteral("#1F2937"), s, f,
                      QStringLiteral("#1A73E8"));
    sheet += QStringLiteral("QWidget#libraryFooter{background:%1;border:1px solid %2;border-radius:10px;}")
                 .arg(QStringLiteral("#F7F8FA"), QStringLiteral("#E4E7EC"));
    sheet += QStringLiteral("QLabel#libraryDetail{font:normal bold %1px %2;}").arg(s, f);
    sheet += QStringLiteral("QLabel#libraryFooterText{color:%1;font:normal normal 11px %2;}")
                 .arg(QStringLiteral("#3C4450"), f);
    setStyleSheet(sheet);
}

void LibraryPanel::applyViewMode(int mode)
{
    const bool list = mode == 1;
    // setViewMode adjusts only properties that were not set explicitly. Grid size and wrapping
    // were, so both have to be switched by hand here, or the list would keep the tile grid.
    m_cardList->setViewMode(list ? QListView::ListMode : QListView::IconMode);
    // An invalid size turns the grid off, and the rows then take the size of their items.
    m_cardList->setGridSize(list ? QSize() : QSize(158, 150));
    m_cardList->setWrapping(!list);
    m_cardList->setIconSize(list ? QSize(52, 42) : QSize(132, 96));
    // The delegate has to know the mode before the layout at the end of this function is made.
    m_delegate->listMode = list;
    m_viewToggle->setIcon(Glyphs::icon(list ? 93 : 94, QColor(QStringLiteral("#1F2937")), 20));
    // The text names the mode a click leads to, not the one on show. It also serves as accessible
    // name, since the button has only an icon.
    const QString tip = list ? tr("Switch to tiles") : tr("Switch to list");
    m_viewToggle->setToolTip(tip);
    m_viewToggle->setAccessibleName(tip);
    m_cardList->doItemsLayout();
}

int LibraryPanel::insertModeSetting()
{
    return AppSettings::libraryInsertMode();
}

// Only stores the value. A panel already built keeps its mode until applyInsertMode is called on
// it.
void LibraryPanel::setInsertModeSetting(int mode)
{
    AppSettings::setLibraryInsertMode(mode);
}

int LibraryPanel::viewModeSetting()
{
    return keptLibraryViewMode();
}

void LibraryPanel::setViewModeSetting(int mode)
{
    // Any positive number counts as list and the rest as tiles: 5 becomes 1 and -1 becomes 0. The
    // same reduced value goes to the settings and to the copy kept for this run, so the two agree.
    const int stored = mode > 0 ? 1 : 0;
    AppSettings::setLibraryTileView(stored == 1);
    keptLibraryViewMode() = stored;
}

// Draws a pale rounded box that fills the icon size of the tiles, 132 by 96, with transparent
// corners. A new one is painted at each call.
QPixmap LibraryPanel::placeholderPixmap()
{
    QPixmap picture(132, 96);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QStringLiteral("#F1F4F8")));
    painter.drawRoundedRect(QRectF(0, 0, 132, 96), 8, 8);
    return picture;
}

void LibraryPanel::setCollectionTitles(const QStringList &titles)
{
    // Stops at the shorter of the two lists: surplus titles are ignored, and a button without a
    // title keeps its text.
    for (int i = 0; i < m_collectionButtons.size() && i < titles.size(); ++i)
        m_collectionButtons.at(i)->setText(titles.at(i));
}

void LibraryPanel::clearSearch()
{
    m_searchEdit->clear();
}

void LibraryPanel::setCards(const QList<LibraryCard> &cards)
{
    // Has to be read before the list is cleared, as the selection goes with the items.
    const QString remembered = selectedPath();
    {
        // Clearing and selecting again would each report a change of selection and redraw the
        // footer from a half-filled list. The block holds for this scope only.
        const QSignalBlocker quiet(m_cardList);
        m_cardList->clear();
        for (const LibraryCard &card : cards) {
            // Passing the list to the constructor appends the item and makes the list its owner.
            auto *item = new QListWidgetItem(m_cardList);
            libraryFillItem(item, card);
        }
        if (!remembered.isEmpty()) {
            // When the remembered entry is no longer among the cards, for example after a search
            // narrowed them, nothing is selected.
            if (QListWidgetItem *item = findItem(remembered)) {
                m_cardList->setCurrentItem(item);
                item->setSelected(true);
            }
        }
    }
    // Makes up for the signals held back above: one refresh of footer and Insert button, whether
    // or not the selection survived.
    onSelectionChanged();
}

// Updates one card in place, so selection and order stay as they are. A path that is not in the
// list is ignored, which lets a preview arrive after its card has gone. The picture is used as
// given; the placeholder is chosen only when cards are filled.
void LibraryPanel::setPreview(const QString &path, const QPixmap &pixmap, const QString &sizeText)
{
    QListWidgetItem *item = findItem(path);
    if (!item)
        return;
    item->setIcon(QIcon(pixmap));
    item->setData(librarySizeRole, sizeText);
    item->setText(item->data(libraryNameRole).toString());
    // The footer shows the size text of the selected card and would otherwise keep the former one.
    if (item->isSelected())
        onSelectionChanged();
}

// Selects as a click would, so the footer follows through itemSelectionChanged, but no insert is
// requested. An unknown path leaves the selection alone.
void LibraryPanel::selectPath(const QString &path)
{
    if (QListWidgetItem *item = findItem(path)) {
        m_cardList->setCurrentItem(item);
        item->setSelected(true);
    }
}

// Walks the items and compares the paths exactly, including upper and lower case. The result is
// null without a match and becomes invalid with the next setCards, which deletes the items.
QListWidgetItem *LibraryPanel::findItem(const QString &path) const
{
    for (int i = 0; i < m_cardList->count(); ++i) {
        QListWidgetItem *item = m_cardList->item(i);
        if (item->data(libraryPathRole).toString() == path)
            return item;
    }
    return nullptr;
}

QString LibraryPanel::selectedPath() const
{
    const QList<QListWidgetItem *> selected = m_cardList->selectedItems();
    // The list allows a single selection, so the first item is the only one. An empty string means
    // that nothing is selected.
    return selected.isEmpty() ? QString() : selected.first()->data(libraryPathRole).toString();
}

int LibraryPanel::checkedCollection() const
{
    // checkedId is -1 when no button is checked; that counts as collection 0.
    return std::max(m_collectionGroup->checkedId(), 0);
}

// Only Cards shows the list and the footer; the three other states share the state page. Busy adds
// bar and Cancel and locks the download button against a second start. The texts of the page are
// not touched, so set them with setStateText or setProgress.
void LibraryPanel::setState(int state)
{
    m_state = state;
    const bool cards = state == Cards;
    const bool busy = state == Busy;
    m_stack->setCurrentIndex(cards ? 0 : 1);
    m_footer->setVisible(cards);
    m_actionButton->setEnabled(!busy);
    m_progressBar->setVisible(busy);
    m_cancelButton->setVisible(busy);
    // Message keeps the search field usable although the cards are hidden, so the user can still
    // change the search text from there.
    m_searchEdit->setEnabled(state == Cards || state == Message);
}

void LibraryPanel::setStateText(const QString &title, const QString &detail)
{
    // setProgress writes the same detail label, so whichever is called last decides its text.
    m_stateTitle->setText(title);
    m_stateDetail->setText(detail);
}

void LibraryPanel::setProgress(int percent, const QString &text)
{
    if (percent < 0) {
        // An empty range from 0 to 0 makes the bar run without a measure.
        m_progressBar->setRange(0, 0);
        m_progressBar->setValue(0);
    } else {
        // The range has to be restored, as an earlier negative percent may have emptied it. The
        // bar ignores a value above 100.
        m_progressBar->setRange(0, 100);
        m_progressBar->setValue(percent);
    }
    m_stateDetail->setText(text);
}

void LibraryPanel::setActionState(bool hasEntries, bool failed)
{
    // A failure wins over existing entries: with both true the button offers the retry.
    m_actionButton->setText(failed ? tr("Retry Download") : hasEntries ? tr("Update Library") : tr("Download Library"));
}

void LibraryPanel::setError(const QString &text)
{
    m_errorLabel->setText(text);
    m_errorLabel->setVisible(!text.isEmpty());
}

void LibraryPanel::setCountText(const QString &text)
{
    // Kept because the footer joins it with the size of the selected card and has to compose the
    // line again at each selection.
    m_countText = text;
    onSelectionChanged();
}

void LibraryPanel::applyInsertMode()
{
    m_insertMode = insertModeSetting();
    // Only mode 0 offers the button. The refresh that follows is needed because the hint for an
    // empty selection depends on the mode too.
    m_insertButton->setVisible(m_insertMode == 0);
    onSelectionChanged();
}

void LibraryPanel::onSelectionChanged()
{
    const QList<QListWidgetItem *> selected = m_cardList->selectedItems();
    m_insertButton->setEnabled(!selected.isEmpty());
    QString footer;
    if (selected.isEmpty()) {
        const bool mobile = checkedCollection() == 1;
        // Rows are the insert modes, columns the collections: mode 2 with mobile skins gives
        // "Click a mobile skin to insert it". QT_TR_NOOP only marks the texts for translation; tr
        // looks them up when they are shown.
        static const char *const hints[3][2] = {
            {QT_TR_NOOP("Select a design"), QT_TR_NOOP("Select a mobile skin")},
            {QT_TR_NOOP("Double-click a design to insert it"), QT_TR_NOOP("Double-click a mobile skin to insert it")},
            {QT_TR_NOOP("Click a design to insert it"), QT_TR_NOOP("Click a mobile skin to insert it")},
        };
        // The clamp keeps a mode outside 0 to 2 from reading past the table.
        m_detailLabel->setText(tr(hints[std::clamp(m_insertMode, 0, 2)][mobile ? 1 : 0]));
        footer = m_countText;
    } else {
        QListWidgetItem *item = selected.first();
        m_detailLabel->setText(item->data(libraryNameRole).toString());
        const QString size = item->data(librarySizeRole).toString();
        // The separator appears only between two texts: "80 x 50 mm" and "12 designs" are joined,
        // while a single one stands alone. With both empty the line is hidden.
        if (!size.isEmpty() && !m_countText.isEmpty())
            footer = size + QStringLiteral("  ·  ") + m_countText;
        else
            footer = size.isEmpty() ? m_countText : size;
    }
    m_footerText->setText(footer);
    m_footerText->setVisible(!footer.isEmpty());
}

void LibraryPanel::onItemActivated(QListWidgetItem *item)
{
    // Double-click inserts in modes 0 and 1. In mode 2 the click has already done so, and acting
    // here would insert again.
    if (item && m_insertMode != 2)
        emit insertRequested(item->data(libraryPathRole).toString());
}

void LibraryPanel::onItemClicked(QListWidgetItem *item)
{
    // The counterpart of onItemActivated: outside mode 2 a single click only selects.
    if (item && m_insertMode == 2)
        emit insertRequested(item->data(libraryPathRole).toString());
}
