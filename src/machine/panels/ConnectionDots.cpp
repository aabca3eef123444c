/*
 * Draws a row of three clickable pills, one per link, and holds the state colours and wording that
 * other widgets can ask for. setLinkState stores a state with its detail, hands the state to the
 * pill and repaints it; the pill looks up its colours through the static functions while it
 * paints. Text, colours and halo all pass the state through one range check, so a stray number
 * looks the same in each of them. A click on a pill leaves the row as clicked with the link's
 * index.
 */
#include "machine/panels/ConnectionDots.h"

#include "app/DpiScaling.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

namespace {

// Brings a state outside 0 to 4 back to 0, so 7 and -1 both become 0 while 4 stays 4. The look
// table is indexed with this result unchecked, so a new state needs this bound, the table and
// stateText changed together.
int knownState(int state)
{
    return state >= 0 && state <= 4 ? state : 0;
}

// States without a halo: nothing is happening on the link yet.
bool isQuietState(int state)
{
    const int known = knownState(state);
    return known == 0 || known == 4;
}

// sizeHint measures with this font and paintEvent draws with it; if the two differed, the pill's
// width would no longer fit its text.
QFont pillFont(const QWidget *widget)
{
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(scaledForDpi(widget, 12));
    font.setWeight(57);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace

// One pill of the row; its text is the link name.
class DotItem : public QAbstractButton
{
public:
    explicit DotItem(QWidget *parent)
        : QAbstractButton(parent)
    {
    }

    // Kept as given, since painting does the range check. Writing it does not repaint, so the
    // writer must call update().
    int state = 0;

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(pillFont(this));
        // Left padding, halo, gap, text and right padding. paintEvent starts its text after the
        // first three: 12 + 18 + 7 = 37 before scaling.
        const int width = scaledForDpi(this, 12) + scaledForDpi(this, 18) + scaledForDpi(this, 7)
                          + metrics.horizontalAdvance(text()) + scaledForDpi(this, 14);
        return QSize(width, scaledForDpi(this, 30));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const int w = width();
        const int h = height();
        const bool highlight = underMouse() || hasFocus();

        QColor fill = ConnectionDots::fillColour(state);
        QColor border = ConnectionDots::borderColour(state);
        // A pill coloured by its state keeps that colour under the mouse; the neutral ones turn
        // grey instead.
        if (highlight && isQuietState(state)) {
            fill = QColor(0xEE, 0xF1, 0xF5);
            border = QColor(0xDC, 0xE0, 0xE6);
        }
        const qreal radius = scaledForDpi(this, 6);
        painter.setPen(QPen(border, 1));
        painter.setBrush(fill);
        // The half-pixel inset puts the one-pixel border on whole pixels and inside the widget.
        painter.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), radius, radius);

        const int halo = scaledForDpi(this, 18);
        const int dot = scaledForDpi(this, 10);
        // The dot is centred in the halo's space even when no halo is drawn, so dot and text stay
        // put when the state changes.
        const QPointF centre(scaledForDpi(this, 12) + halo / 2.0, h / 2.0);
        const QColor dotColour = ConnectionDots::dotColour(state);
        QColor outline = dotColour.darker(115);
        if (!isQuietState(state)) {
            QColor haloColour = dotColour;
            haloColour.setAlpha(55);
            painter.setPen(Qt::NoPen);
            painter.setBrush(haloColour);
            painter.drawEllipse(centre, halo / 2.0, halo / 2.0);
            outline = dotColour.darker(125);
        }
        painter.setPen(QPen(outline, 1));
        painter.setBrush(dotColour);
        painter.drawEllipse(centre, dot / 2.0, dot / 2.0);

        painter.setFont(pillFont(this));
        painter.setPen(QColor(0x1F, 0x29, 0x37));
        const int textLeft = int(centre.x()) + halo / 2 + scaledForDpi(this, 7);
        // The width is held at zero or more for a pill squeezed narrower than its text start.
        painter.drawText(QRect(textLeft, 0, qMax(0, w - textLeft), h),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

ConnectionDots::ConnectionDots(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaledForDpi(this, 8));
    for (int link = 0; link < 3; ++link) {
        auto *item = new DotItem(this);
        item->setText(linkName(link));
        item->setCursor(Qt::PointingHandCursor);
        item->setFocusPolicy(Qt::TabFocus);
        item->setFixedHeight(scaledForDpi(item, 30));
        // Hover events repaint the pill as the pointer enters and leaves.
        item->setAttribute(Qt::WA_Hover, true);
        layout->addWidget(item);
        // The link is captured by value, so each pill reports its own index after the loop has
        // moved on.
        connect(item, &QAbstractButton::clicked, this, [this, link] { emit clicked(link); });
        m_items[link] = item;
        // Must follow the assignment to m_items, because setLinkState writes through that pointer.
        setLinkState(link, 0, tr("Not connected"));
    }
}

void ConnectionDots::setLinkState(int link, int state, const QString &detail)
{
    if (link < 0 || link > 2)
        return;
    // The raw number is stored, so linkState returns a 9 as 9 although the pill draws it as 0.
    m_states[link] = state;
    m_details[link] = detail;
    DotItem *item = m_items[link];
    item->state = state;
    item->updateGeometry();
    item->update();
    // One arg call fills all three places at once, so a percent sign in the detail is not taken
    // for a place marker. Trimming drops the line break left by an empty detail.
    item->setToolTip(QStringLiteral("%1: %2\n%3").arg(linkName(link), stateText(state), detail).trimmed());
    item->setAccessibleName(QStringLiteral("%1 %2").arg(linkName(link), stateText(state)));
}

void ConnectionDots::setLinkVisible(int link, bool visible)
{
    if (link >= 0 && link <= 2)
        m_items[link]->setVisible(visible);
}

int ConnectionDots::linkState(int link) const
{
    return link >= 0 && link <= 2 ? m_states[link] : 0;
}

QString ConnectionDots::linkDetail(int link) const
{
    return link >= 0 && link <= 2 ? m_details[link] : QString();
}

QString ConnectionDots::stateText(int state)
{
    switch (knownState(state)) {
    case 1: return tr("Connecting");
    case 2: return tr("Connected");
    case 3: return tr("Problem");
    case 4: return tr("Network found");
    default: return tr("Not connected");
    }
}

namespace {

struct LinkStateLook
{
    QRgb dot;
    QRgb fill;
    QRgb border;
    QRgb text;
};

// By state: network found shares connecting's yellow dot and text on the
// neutral pill of not connected.
const LinkStateLook &linkStateLook(int state)
{
    // The position in the table is the state number, so the rows must stay in state order.
    static const LinkStateLook looks[] = {
        {0x9AA3AF, 0xFFFFFF, 0xE4E7EC, 0x3C4450},
        {0xF1C40F, 0xFFF8DB, 0xF3DE8A, 0x8A6D00},
        {0x2ECC71, 0xE8F7EE, 0xB9E4CB, 0x18794E},
        {0xE74C3C, 0xFDECEA, 0xF4BDB7, 0xB3261E},
        {0xF1C40F, 0xFFFFFF, 0xE4E7EC, 0x8A6D00},
    };
    return looks[knownState(state)];
}

} // namespace

QColor ConnectionDots::dotColour(int state)
{
    // The table holds no alpha byte; QColor built from a QRgb ignores alpha and is opaque.
    return QColor(linkStateLook(state).dot);
}

QColor ConnectionDots::fillColour(int state)
{
    return QColor(linkStateLook(state).fill);
}

QColor ConnectionDots::borderColour(int state)
{
    return QColor(linkStateLook(state).border);
}

QColor ConnectionDots::textColour(int state)
{
    return QColor(linkStateLook(state).text);
}

QString ConnectionDots::linkName(int link)
{
    switch (link) {
    case 1: return tr("WiFi");
    case 2: return tr("Ethernet");
    default: return tr("Port");
    }
}
