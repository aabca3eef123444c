/*
 * Builds the help window and the small styled widgets its pages are made of. The constructor lays
 * out a sidebar and a scroll area, calls buildContent(), then turns each section registered by
 * then into a sidebar button. A section's position in the lists of cards, titles and buttons is
 * its identity, so the three must stay in the same order. Navigation runs both ways: a button
 * click moves the scroll bar, and the scroll bar's valueChanged signal moves the button highlight.
 * The free functions take a ref widget used only for scaling and a parent that owns the result.
 */
#include "help/UserGuideDialog.h"

#include "app/DpiScaling.h"
#include "help/NotificationVisuals.h"
#include "help/SeverityBadge.h"
#include "machine/panels/ConnectionDots.h"
#include "machine/panels/PopupSurface.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Goes between quotes into the style sheets the dialog writes for its own labels and buttons.
// Labels from makeGuideLabel set no family and keep the one they inherit.
const QString guideFont = QStringLiteral("Inter");

// One connection-state pill as the top bar draws it.
class StatePill : public QWidget
{
public:
    // Created without a parent, so whoever receives the pill must give it one. The size is fixed
    // here once, and paintEvent lays everything out inside it.
    StatePill(const QString &text, int state) : m_text(text), m_state(state)
    {
        setFixedSize(scaledForDpi(this, 110), scaledForDpi(this, 30));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A one-pixel pen is centred on the path, so the half-pixel inset keeps the whole border
        // inside the widget and on exact pixels. At 110 by 30 the outline runs from 0.5 to 109.5
        // and from 0.5 to 29.5, and half its height, 14.5, as corner radius makes the ends full
        // half circles.
        const QRectF r(0.5, 0.5, width() - 1.0, height() - 1.0);
        painter.setBrush(ConnectionDots::fillColour(m_state));
        painter.setPen(QPen(ConnectionDots::borderColour(m_state), 1));
        painter.drawRoundedRect(r, r.height() / 2.0, r.height() / 2.0);

        // Here d is the halo's diameter, and the solid dot shares its centre. Unscaled, the halo
        // starts 12 from the left edge, so cx is 12 + 9 = 21. The space is kept even when no halo
        // is drawn, which lines up the texts of pills in different states.
        const double d = scaledForDpi(this, 18);
        const double cy = height() / 2.0;
        const double cx = scaledForDpi(this, 12) + d / 2.0;
        const QColor dot = ConnectionDots::dotColour(m_state);
        // State 0 shows the bare dot. The other states get a translucent disc of the same colour
        // behind it, drawn first so that the dot lands on top.
        if (m_state != 0) {
            QColor halo = dot;
            halo.setAlpha(55);
            painter.setPen(Qt::NoPen);
            painter.setBrush(halo);
            painter.drawEllipse(QPointF(cx, cy), d / 2.0, d / 2.0);
        }
        painter.setBrush(dot);
        // The halo branch switches the pen off, so the dot's outline has to be set again here for
        // both cases.
        painter.setPen(QPen(dot.darker(120), 1));
        const double radius = scaledForDpi(this, 5);
        painter.drawEllipse(QPointF(cx, cy), radius, radius);

        QFont font = this->font();
        font.setPixelSize(scaledForDpi(this, 12));
        font.setWeight(QFont::Bold);
        painter.setFont(font);
        painter.setPen(QColor(QStringLiteral("#1F2937")));
        // Text begins past the halo plus a gap: unscaled 21 + 9 + 7 = 37, which leaves 73 of the
        // 110 pixels. The text is neither wrapped nor shortened, so a pill's caption has to fit
        // that width.
        const int left = int(cx + d / 2.0 + scaledForDpi(this, 7));
        painter.drawText(QRect(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    QString m_text;
    int m_state;
};

// A blue disc with a step number, or a bare dot for bullets.
class RoundMark : public QWidget
{
public:
    // Sets no size itself: makeMarkedList fixes it, and the disc fills whatever it is given. An
    // empty text selects the plain bullet.
    RoundMark(const QString &text, QWidget *parent) : QWidget(parent), m_text(text) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(QStringLiteral("#1A73E8")));
        painter.drawEllipse(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0));
        // Bullets end here, before any font work, with just the disc painted.
        if (m_text.isEmpty())
            return;
        QFont font = this->font();
        font.setPixelSize(scaledForDpi(this, 12));
        font.setWeight(QFont::Bold);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

// Shared by makeSteps and makeBullets. Each item becomes a row with a painted mark on the left and
// a wrapping label on the right; numbered picks the larger, numbered disc and wider gaps. An empty
// list gives an empty widget, not null.
QWidget *makeMarkedList(const QWidget *ref, const QStringList &items, QWidget *parent, bool numbered)
{
    auto *list = new QWidget(parent);
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaledForDpi(ref, numbered ? 9 : 7));
    for (int i = 0; i < items.size(); ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(scaledForDpi(ref, numbered ? 12 : 10));
        auto *column = new QVBoxLayout;
        // The small bullet is pushed down so that it sits beside the first line of text instead of
        // at its top edge: unscaled, a 7-pixel dot below a margin of 6 has its centre at 9.5. The
        // 26-pixel step disc needs no such shift.
        column->setContentsMargins(0, numbered ? 0 : scaledForDpi(ref, 6), 0, 0);
        // Numbers count from 1, so the item at index 0 shows "1".
        auto *mark = new RoundMark(numbered ? QString::number(i + 1) : QString(), list);
        const int size = scaledForDpi(ref, numbered ? 26 : 7);
        mark->setFixedSize(size, size);
        column->addWidget(mark);
        // Takes up the spare height below the mark, so it stays by the first line when the text
        // wraps over several.
        column->addStretch();
        row->addLayout(column, 0);
        // Stretch 1 against the mark column's 0 gives the text all the remaining width, which is
        // what makes long items wrap.
        row->addWidget(makeBodyLabel(ref, items.at(i), list), 1);
        layout->addLayout(row);
    }
    return list;
}

// Adds one row to a table that must already have a layout, because the last line uses
// table->layout() without a check. makeTable installs it before its first call.
void addTableRow(QFrame *table, const QWidget *ref, const QStringList &cells, const QString &background,
                 bool isHeader)
{
    auto *row = new QFrame(table);
    row->setObjectName(QStringLiteral("guideTableRow"));
    // The rule names the row's object name, so the background stays on the row and does not spread
    // to the labels in it.
    row->setStyleSheet(QStringLiteral("QFrame#guideTableRow{background:%1;border:0px;}").arg(background));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(scaledForDpi(ref, 14), scaledForDpi(ref, 9), scaledForDpi(ref, 14),
                               scaledForDpi(ref, 9));
    layout->setSpacing(scaledForDpi(ref, 16));
    for (int i = 0; i < cells.size(); ++i) {
        // Header cells are all small, grey and bold. In body rows the first cell is bold and acts
        // as the row's name; for the others the last placeholder is filled with nothing.
        const QString style =
            isHeader ? QStringLiteral("color:#6B7280;font-size:%1px;font-weight:bold;").arg(scaledForDpi(ref, 11))
                     : QStringLiteral("color:%1;font-size:%2px;%3")
                           .arg(QStringLiteral("#1F2937"))
                           .arg(scaledForDpi(ref, 12))
                           .arg(i == 0 ? QStringLiteral("font-weight:bold;") : QString());
        // Rows do not share a grid, so the columns line up because each row uses the same stretch
        // factors: 3 for the first cell and 4 for each later one. With three cells the shares are
        // 3, 4 and 4 elevenths of the free width. A row with another number of cells would divide
        // its width differently and fall out of line.
        layout->addWidget(makeGuideLabel(cells.at(i), row, style), i == 0 ? 3 : 4);
    }
    table->layout()->addWidget(row);
}

// Walks the tree depth first, adding a label before anything nested in it. The starting widget's
// own text is not taken, only that of its descendants. Step numbers and pill captions are painted
// rather than held in labels, so they don't appear in the result.
void collectLabelTexts(QWidget *widget, QStringList &texts)
{
    for (QObject *child : widget->children()) {
        // Children of a QObject include layouts and other non-widgets, which carry no label text
        // and are passed over.
        auto *childWidget = qobject_cast<QWidget *>(child);
        if (!childWidget)
            continue;
        if (auto *label = qobject_cast<QLabel *>(childWidget)) {
            // For rich text this is the source string, so any markup in it is kept.
            if (!label->text().isEmpty())
                texts << label->text();
        }
        collectLabelTexts(childWidget, texts);
    }
}

} // namespace

// Base of the other text builders. The text is read as rich text, so a literal "<" or "&" has to
// be written as an HTML entity.
QLabel *makeGuideLabel(const QString &text, QWidget *parent, const QString &extraStyle)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    // extraStyle must be plain declarations, as it lands inside the braces. It comes last, so it
    // can override the transparent background or the missing border.
    label->setStyleSheet(QStringLiteral("QLabel{background:transparent;border:0px;%1}").arg(extraStyle));
    return label;
}

QLabel *makeBodyLabel(const QWidget *ref, const QString &text, QWidget *parent)
{
    return makeGuideLabel(text, parent,
                          QStringLiteral("color:%1;font-size:%2px;")
                              .arg(QStringLiteral("#1F2937"))
                              .arg(scaledForDpi(ref, 13)));
}

QWidget *makeSteps(const QWidget *ref, const QStringList &items, QWidget *parent)
{
    return makeMarkedList(ref, items, parent, true);
}

QWidget *makeBullets(const QWidget *ref, const QStringList &items, QWidget *parent)
{
    return makeMarkedList(ref, items, parent, false);
}

// A highlighted note with a badge on the left and a bold title above the text. The one severity
// value drives the fill, the border and the badge, so these cannot disagree.
QFrame *makeCallout(const QWidget *ref, int severity, const QString &title, const QString &text, QWidget *parent)
{
    auto *callout = new QFrame(parent);
    callout->setObjectName(QStringLiteral("guideCallout"));
    // QColor::name() gives the colour as #RRGGBB and so drops any alpha: the fill and border come
    // out opaque.
    callout->setStyleSheet(QStringLiteral("QFrame#guideCallout{background:%1;border:1px solid %2;border-radius:10px;}")
                               .arg(severityFill(severity).name(), severityBorder(severity).name()));
    auto *layout = new QHBoxLayout(callout);
    layout->setContentsMargins(scaledForDpi(ref, 14), scaledForDpi(ref, 12), scaledForDpi(ref, 14),
                               scaledForDpi(ref, 12));
    layout->setSpacing(scaledForDpi(ref, 12));
    auto *badgeColumn = new QVBoxLayout;
    badgeColumn->addWidget(new SeverityBadge(severity, 24, callout));
    // Keeps the badge level with the title however tall the text grows.
    badgeColumn->addStretch();
    layout->addLayout(badgeColumn, 0);
    auto *textColumn = new QVBoxLayout;
    textColumn->setSpacing(scaledForDpi(ref, 3));
    textColumn->addWidget(makeGuideLabel(title, callout,
                                         QStringLiteral("color:%1;font-weight:bold;font-size:%2px;")
                                             .arg(QStringLiteral("#1F2937"))
                                             .arg(scaledForDpi(ref, 13))));
    textColumn->addWidget(makeBodyLabel(ref, text, callout));
    layout->addLayout(textColumn, 1);
    return callout;
}

// Lays out a grid in which row 0 holds the headers and column 0 the row widgets, so text starts
// one row down and one column in: the cell at rows[2][1] lands in grid row 3, column 2. The legend
// takes ownership of the widgets in rowWidgets that have a matching row.
QFrame *makeLegend(const QWidget *ref, const QList<QStringList> &rows, const QStringList &headers,
                   const QList<QWidget *> &rowWidgets, QWidget *parent)
{
    auto *legend = new QFrame(parent);
    legend->setObjectName(QStringLiteral("guideLegend"));
    legend->setStyleSheet(QStringLiteral("QFrame#guideLegend{background:#FAFBFC;border:1px solid %1;border-radius:10px;}")
                              .arg(QStringLiteral("#E4E7EC")));
    auto *grid = new QGridLayout(legend);
    grid->setContentsMargins(scaledForDpi(ref, 14), scaledForDpi(ref, 10), scaledForDpi(ref, 14),
                             scaledForDpi(ref, 10));
    grid->setHorizontalSpacing(scaledForDpi(ref, 16));
    grid->setVerticalSpacing(scaledForDpi(ref, 10));
    for (int i = 0; i < headers.size(); ++i)
        grid->addWidget(makeGuideLabel(headers.at(i), legend,
                                       QStringLiteral("color:#6B7280;font-size:%1px;font-weight:bold;")
                                           .arg(scaledForDpi(ref, 11))),
                        0, i + 1);
    for (int j = 0; j < rows.size(); ++j) {
        // rowWidgets may be shorter than rows or hold null entries. Such a row leaves column 0
        // empty and its texts stay in their columns.
        if (j < rowWidgets.size() && rowWidgets.at(j)) {
            rowWidgets.at(j)->setParent(legend);
            grid->addWidget(rowWidgets.at(j), j + 1, 0, Qt::AlignVCenter);
        }
        for (int k = 0; k < rows.at(j).size(); ++k)
            grid->addWidget(makeBodyLabel(ref, rows.at(j).at(k), legend), j + 1, k + 1);
    }
    // Column 0 keeps to the width of its widgets while the text columns share the rest equally.
    // The number of text columns is taken from headers, so a cell beyond the last header gets no
    // stretch.
    grid->setColumnStretch(0, 0);
    for (int i = 1; i <= headers.size(); ++i)
        grid->setColumnStretch(i, 1);
    return legend;
}

QFrame *makeTable(const QWidget *ref, const QStringList &headers, const QList<QStringList> &rows, QWidget *parent)
{
    auto *table = new QFrame(parent);
    table->setObjectName(QStringLiteral("guideTable"));
    table->setStyleSheet(QStringLiteral("QFrame#guideTable{background:white;border:1px solid %1;border-radius:10px;}")
                             .arg(QStringLiteral("#E4E7EC")));
    // The layout has to exist before the first addTableRow call, which looks it up through the
    // table. Without margins or spacing the row backgrounds meet and read as one striped block.
    auto *layout = new QVBoxLayout(table);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    addTableRow(table, ref, headers, QStringLiteral("#F3F5F8"), true);
    // Striping starts with white: body rows 0, 2 and 4 are white, rows 1 and 3 slightly grey.
    for (int k = 0; k < rows.size(); ++k)
        addTableRow(table, ref, rows.at(k), k % 2 == 0 ? QStringLiteral("#FFFFFF") : QStringLiteral("#FAFBFC"),
                    false);
    return table;
}

// The pill comes back without a parent and belongs to the caller until something adopts it, as
// makeLegend does for its row widgets.
QWidget *makeStatePill(const QString &text, int state)
{
    return new StatePill(text, state);
}

// Accepts null and returns an empty string for it, so the result of sectionCard() can be passed
// straight in even when the id is unknown.
QString guideSectionText(QWidget *widget)
{
    QStringList texts;
    if (widget)
        collectLabelTexts(widget, texts);
    return texts.join(QLatin1Char('\n'));
}

// The order of the steps matters: the content layout must exist before sections are added, and the
// sections before the sidebar buttons. The scroll bar is connected last, when the cards and
// buttons that syncNavigation reads are in place.
UserGuideDialog::UserGuideDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("userGuideDialog"));
    setWindowTitle(tr("Inkvane User Guide"));
    resize(scaledForDpi(this, 1000), scaledForDpi(this, 700));
    // Leaves the other windows usable while the guide is open, provided it is opened with show()
    // rather than exec().
    setModal(false);
    setStyleSheet(QStringLiteral("QDialog#userGuideDialog{background:%1;}").arg(QStringLiteral("#F7F8FA")));

    auto *layout = new QHBoxLayout(this);
    const int outer = scaledForDpi(this, 14);
    layout->setContentsMargins(outer, outer, outer, outer);
    layout->setSpacing(outer);

    auto *sidebar = new QFrame(this);
    sidebar->setObjectName(QStringLiteral("guideSidebar"));
    sidebar->setFixedWidth(scaledForDpi(this, 232));
    sidebar->setStyleSheet(QStringLiteral("QFrame#guideSidebar{background:%1;border:1px solid %2;border-radius:14px;}")
                               .arg(QStringLiteral("#FFFFFF"), QStringLiteral("#E4E7EC")));
    auto *sideLayout = new QVBoxLayout(sidebar);
    sideLayout->setContentsMargins(scaledForDpi(this, 10), scaledForDpi(this, 14), scaledForDpi(this, 10),
                                   scaledForDpi(this, 12));
    sideLayout->setSpacing(scaledForDpi(this, 2));
    auto *contents = new QLabel(tr("Contents"), sidebar);
    contents->setStyleSheet(QStringLiteral("QLabel{background:transparent;border:0px;color:#6B7280;font:normal bold "
                                           "%1px '%2';padding:0px 8px 6px 8px;}")
                                .arg(scaledForDpi(this, 11))
                                .arg(guideFont));
    sideLayout->addWidget(contents);

    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("guideScrollArea"));
    // The content follows the width of the viewport, so labels wrap instead of running off the
    // side. That matters because the horizontal scroll bar is switched off just below.
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;border:0px;}"));
    scrollArea->viewport()->setAutoFillBackground(false);
    // Starts without a parent; setWidget() below hands it to the scroll area. Its layout is
    // installed before that call, as QScrollArea expects.
    content = new QWidget;
    content->setObjectName(QStringLiteral("guideContent"));
    content->setStyleSheet(QStringLiteral("QWidget#guideContent{background:transparent;}"));
    contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, scaledForDpi(this, 8), 0);
    contentLayout->setSpacing(scaledForDpi(this, 14));
    scrollArea->setWidget(content);

    // The banner is the first item in the scrolling column but is not registered as a section.
    // Index 0 therefore means the first card below it.
    auto *hero = new QFrame(content);
    hero->setObjectName(QStringLiteral("guideHero"));
    hero->setStyleSheet(QStringLiteral("QFrame#guideHero{border:0px;border-radius:14px;background:qlineargradient(x1:0,"
                                       "y1:0,x2:1,y2:0,stop:0 %1,stop:1 %2);}")
                            .arg(QStringLiteral("#1A73E8"), QStringLiteral("#0EADD5")));
    auto *heroLayout = new QHBoxLayout(hero);
    heroLayout->setContentsMargins(scaledForDpi(this, 24), scaledForDpi(this, 20), scaledForDpi(this, 24),
                                   scaledForDpi(this, 20));
    heroLayout->setSpacing(scaledForDpi(this, 16));
    auto *heroIcon = new QLabel(hero);
    heroIcon->setFixedSize(scaledForDpi(this, 52), scaledForDpi(this, 52));
    heroIcon->setAlignment(Qt::AlignCenter);
    heroIcon->setPixmap(popupGlyphPixmap(107, Qt::white, scaledForDpi(this, 30)));
    heroIcon->setStyleSheet(QStringLiteral("QLabel{background:rgba(255,255,255,40);border:0px;border-radius:%1px;}")
                                .arg(scaledForDpi(this, 14)));
    heroLayout->addWidget(heroIcon, 0);
    auto *heroText = new QVBoxLayout;
    heroText->setSpacing(scaledForDpi(this, 2));
    auto *heroTitle = new QLabel(tr("Inkvane User Guide"), hero);
    heroTitle->setStyleSheet(
        QStringLiteral("QLabel{background:transparent;border:0px;color:white;font:normal bold %1px '%2';}")
            .arg(scaledForDpi(this, 24))
            .arg(guideFont));
    auto *heroSubtitle = new QLabel(tr("Connect your machine, run a job, and know what every light means."), hero);
    heroSubtitle->setWordWrap(true);
    heroSubtitle->setStyleSheet(QStringLiteral("QLabel{background:transparent;border:0px;color:rgba(255,255,255,225);"
                                               "font:normal normal %1px '%2';}")
                                    .arg(scaledForDpi(this, 13))
                                    .arg(guideFont));
    heroText->addWidget(heroTitle);
    heroText->addWidget(heroSubtitle);
    heroLayout->addLayout(heroText, 1);
    contentLayout->addWidget(hero);

    // addSection appends to contentLayout, so this cannot move above the layout's creation. The
    // stretch must come after the cards to keep them at the top when they don't fill the height. A
    // section added after construction would land below that stretch and have no sidebar button.
    buildContent();
    contentLayout->addStretch();

    auto *group = new QButtonGroup(this);
    // Checking one button unchecks the previous one, which is why syncNavigation only ever has to
    // check the new one.
    group->setExclusive(true);
    for (int i = 0; i < sections.size(); ++i) {
        auto *entry = new QPushButton(sections.at(i).second, sidebar);
        entry->setCheckable(true);
        entry->setCursor(Qt::PointingHandCursor);
        // Between these two limits the sidebar can squeeze its entries when the window is short
        // and relax them when there is room.
        entry->setMinimumHeight(scaledForDpi(this, 28));
        entry->setMaximumHeight(scaledForDpi(this, 38));
        entry->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        entry->setObjectName(QStringLiteral("guideNav"));
        // Each arg() call fills the lowest placeholders still left: the colour takes %1, the size
        // %2, and the last call %3 to %5 together. Reordering the calls would put values in the
        // wrong places.
        entry->setStyleSheet(
            QStringLiteral("QPushButton#guideNav{background:transparent;border:0px;border-radius:9px;text-align:left;"
                           "padding-left:12px;color:%1;font:normal normal %2px '%3';}QPushButton#guideNav:hover{"
                           "background:#F0F3F7;}QPushButton#guideNav:checked{background:%4;color:%5;font-weight:bold;}")
                .arg(QStringLiteral("#1F2937"))
                .arg(scaledForDpi(this, 13))
                .arg(guideFont, QStringLiteral("#EAF2FE"), QStringLiteral("#1A73E8")));
        group->addButton(entry, i);
        sideLayout->addWidget(entry);
        navButtons.append(entry);
        // The index is captured by value, so each button keeps its own number after the loop has
        // moved on.
        connect(entry, &QPushButton::clicked, this, [this, i] { scrollToSection(i); });
    }

    sideLayout->addStretch();
    auto *hint = new QLabel(tr("Press F1 any time to open this guide."), sidebar);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("QLabel{background:transparent;border:0px;color:#6B7280;font:normal normal "
                                       "%1px '%2';padding:0px 8px;}")
                            .arg(scaledForDpi(this, 11))
                            .arg(guideFont));
    sideLayout->addWidget(hint);
    auto *close = new QPushButton(tr("Close"), sidebar);
    close->setObjectName(QStringLiteral("guideClose"));
    close->setCursor(Qt::PointingHandCursor);
    close->setFixedHeight(scaledForDpi(this, 34));
    close->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:9px;color:%3;"
                                        "font:normal bold %4px '%5';}QPushButton:hover{background:#F0F6FE;"
                                        "border-color:%6;}")
                             .arg(QStringLiteral("#FFFFFF"), QStringLiteral("#DCE0E6"), QStringLiteral("#1F2937"))
                             .arg(scaledForDpi(this, 12))
                             .arg(guideFont, QStringLiteral("#1A73E8")));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    sideLayout->addWidget(close);

    layout->addWidget(sidebar, 0);
    layout->addWidget(scrollArea, 1);

    connect(scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, &UserGuideDialog::syncNavigation);
    // The scroll bar has not moved yet, so nothing has set a highlight. setChecked() does not emit
    // clicked, so this does not scroll.
    if (!navButtons.isEmpty())
        navButtons.first()->setChecked(true);
}

UserGuideDialog::~UserGuideDialog() = default;

// Creates a card holding just its icon and title, and returns it so that the caller can add the
// body to its layout. The card is owned by the content widget.
QFrame *UserGuideDialog::addSection(const QString &id, const QString &title, const QPixmap &icon)
{
    auto *card = new QFrame(content);
    card->setObjectName(QStringLiteral("guideSection_%1").arg(id));
    // The style rule below selects on this property because every card has a different object
    // name. It is set before the style sheet, since a later change would not restyle the card by
    // itself.
    card->setProperty("guideCard", true);
    card->setStyleSheet(QStringLiteral("QFrame[guideCard=\"true\"]{background:%1;border:1px solid %2;border-radius:14px;}")
                            .arg(QStringLiteral("#FFFFFF"), QStringLiteral("#E4E7EC")));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(scaledForDpi(this, 22), scaledForDpi(this, 18), scaledForDpi(this, 22),
                               scaledForDpi(this, 20));
    layout->setSpacing(scaledForDpi(this, 12));
    auto *header = new QHBoxLayout;
    header->setSpacing(scaledForDpi(this, 12));
    auto *tile = new QLabel(card);
    tile->setFixedSize(scaledForDpi(this, 40), scaledForDpi(this, 40));
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(icon);
    tile->setStyleSheet(QStringLiteral("QLabel{background:%1;border:0px;border-radius:10px;}").arg(QStringLiteral("#EAF2FE")));
    auto *titleLabel = new QLabel(title, card);
    titleLabel->setStyleSheet(
        QStringLiteral("QLabel{background:transparent;border:0px;color:%1;font:normal bold %2px '%3';}")
            .arg(QStringLiteral("#1F2937"))
            .arg(scaledForDpi(this, 19))
            .arg(guideFont));
    header->addWidget(tile, 0);
    header->addWidget(titleLabel, 1);
    layout->addLayout(header);
    contentLayout->addWidget(card);
    // Both lists grow together, so one index finds the card and its title. The constructor makes
    // the buttons in the same order.
    sectionCards.append(card);
    sections.append({id, title});
    return card;
}

// An index out of range is ignored. Card positions come from the layout, so the jump is meaningful
// only once that has run.
void UserGuideDialog::scrollToSection(int index)
{
    if (index < 0 || index >= sectionCards.size())
        return;
    // A card's y is measured from the top of the content, which is the same scale as the scroll
    // value. The small offset leaves a strip above the card: unscaled, a card at 500 scrolls to
    // 494. The scroll bar limits the value to its range, so cards near the end may stop lower in
    // the view.
    scrollArea->verticalScrollBar()->setValue(sectionCards.at(index)->y() - scaledForDpi(this, 6));
}

void UserGuideDialog::syncNavigation()
{
    const int v = scrollArea->verticalScrollBar()->value();
    const int t = scaledForDpi(this, 40);
    int current = 0;
    for (int i = 0; i < sectionCards.size(); ++i) {
        if (sectionCards.at(i)->y() <= v + t)
            current = i;
    }
    // The size check covers a section without a button. setChecked() emits toggled but not
    // clicked, so updating the highlight does not start another scroll.
    if (current < navButtons.size() && !navButtons.at(current)->isChecked())
        navButtons.at(current)->setChecked(true);
}

// Looks for an exact, case-sensitive id and returns null if there is none. With duplicate ids the
// first one added is found.
QWidget *UserGuideDialog::sectionCard(const QString &id) const
{
    for (int i = 0; i < sections.size(); ++i) {
        if (sections.at(i).first == id)
            return sectionCards.at(i);
    }
    return nullptr;
}
