/*
 * Builds the camera panel and keeps one stream state shown alike on a chip and two labels. The
 * constructor first makes the page's own widgets, then the window's, and only then moves the
 * page's into a scrolling card, sets the style sheet and shows the Off state, which needs widgets
 * from the earlier steps. The state is pushed in through setStreamState and reaches the colours as
 * a property that the style sheet matches. User actions leave as signals or as clicks on the Start
 * and Stop buttons, so the page never drives the camera itself. setMode shows one panel at a time
 * and announces the change.
 */
#include "camera/CameraPage.h"

#include "app/DpiScaling.h"
#include "app/Glyphs.h"
#include "camera/CameraPreview.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QColor>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSize>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariant>

namespace {

// Host and port of the typed stream address; empty when it names no host.
QString cameraUrlAuthority(const QString &typed)
{
    // Strict parsing makes a malformed address invalid instead of mending it. A text like cam:8080
    // reads as a scheme with no host and gives an empty string too.
    const QUrl url(typed.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QString();
    // A user name or password in the typed address is left out, as only host and port are put
    // together.
    return url.port() < 0 ? url.host() : QStringLiteral("%1:%2").arg(url.host()).arg(url.port());
}

// These names are the values the style sheet tests in its state selectors; a name changed here
// alone would leave that state without its colours.
const char *cameraStateName(CameraPage::StreamState state)
{
    switch (state) {
    case CameraPage::Connecting:
        return "connecting";
    case CameraPage::Live:
        return "live";
    case CameraPage::Unavailable:
        return "unavailable";
    // Leaves the switch for the return below, which also serves a value outside the enumeration.
    // Without a default, a compiler can warn when a new state is not handled.
    case CameraPage::Off:
        break;
    }
    return "off";
}

} // namespace

CameraPage::CameraPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("cameraPage"));
    // A QWidget subclass does not paint a style sheet background unless this is set.
    setAttribute(Qt::WA_StyledBackground, true);
    createPageWidgets();
    buildWindow();
    layoutPageCard();
    setStyleSheet(cameraStyleSheet());
    connect(m_jogPad, &JogPad::zonePressed, this, &CameraPage::jogRequested);
    connect(m_detailsLink, &QAbstractButton::clicked, this, &CameraPage::onDetailsClicked);
    connect(m_streamChip, &QAbstractButton::clicked, this, &CameraPage::onStreamChipClicked);
    // Comes last because it reads the address field and writes to the chip and both labels, which
    // must exist by then. It also gives them their first text and colour.
    setStreamState(Off, QString());
}

// Every widget is a Qt child of the page or of its window.
CameraPage::~CameraPage() = default;

// Scales a design size to the screen of this widget. The results go into layouts and the style
// sheet as plain numbers, so they do not change by themselves when the scale does.
int CameraPage::px(int pixels) const
{
    return scaledForDpi(this, pixels);
}

// Returns the frame and an empty body inside it. The caller puts its own layout on the body and
// adds the frame to the surrounding layout, as layoutPageCard does.
CameraPage::Card CameraPage::makeCard(const QString &title, QWidget *parent) const
{
    Card made;
    made.card = new QWidget(parent);
    made.card->setObjectName(QStringLiteral("cameraCard"));
    made.card->setAttribute(Qt::WA_StyledBackground, true);
    auto *layout = new QVBoxLayout(made.card);
    layout->setContentsMargins(px(12), px(10), px(12), px(12));
    layout->setSpacing(px(8));
    // An empty title gives a card without a heading and without a gap for one.
    if (!title.isEmpty()) {
        auto *heading = new QLabel(title, made.card);
        heading->setObjectName(QStringLiteral("cameraCardTitle"));
        layout->addWidget(heading);
    }
    made.body = new QWidget(made.card);
    made.body->setAttribute(Qt::WA_TranslucentBackground, true);
    layout->addWidget(made.body);
    return made;
}

QLabel *CameraPage::makeHint(const QString &text, QWidget *parent) const
{
    auto *hint = new QLabel(text, parent);
    hint->setObjectName(QStringLiteral("cameraHint"));
    hint->setWordWrap(true);
    return hint;
}

QLabel *CameraPage::makeCaption(const QString &text, QWidget *parent) const
{
    auto *caption = new QLabel(text, parent);
    caption->setObjectName(QStringLiteral("cameraCaption"));
    return caption;
}

QPushButton *CameraPage::makeButton(const QString &text, const QString &objectName, QWidget *parent) const
{
    auto *button = new QPushButton(text, parent);
    // Without a name the button keeps the general QPushButton look of the style sheet.
    if (!objectName.isEmpty())
        button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    // The button can be reached with the Tab key, but a click does not take the focus from the
    // field being edited.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QLabel *CameraPage::makeValue(QWidget *parent) const
{
    auto *value = new QLabel(parent);
    value->setObjectName(QStringLiteral("cameraValue"));
    // Lets the user mark the value with the mouse and copy it.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return value;
}

// The widgets are made with the page as parent and without a layout; layoutPageCard later moves
// them into the card.
void CameraPage::createPageWidgets()
{
    m_pagePreview = new CameraPreview(this, false);

    const int iconSize = px(14);
    m_startButton = makeButton(tr("Start"), QStringLiteral("cameraPrimaryBtn"), this);
    m_startButton->setIcon(Glyphs::icon(100, QColor(QStringLiteral("#FFFFFF")), iconSize));
    m_startButton->setIconSize(QSize(iconSize, iconSize));
    m_startButton->setToolTip(tr("Start the camera picture from the machine's Dashboard"));

    m_stopButton = makeButton(tr("Stop"), QStringLiteral("cameraSecondaryBtn"), this);
    m_stopButton->setIcon(Glyphs::icon(101, QColor(QStringLiteral("#3C4450")), iconSize));
    m_stopButton->setIconSize(QSize(iconSize, iconSize));

    m_streamLabel = new QLabel(this);
    m_streamLabel->setObjectName(QStringLiteral("cameraStreamState"));
    // The text for a missing picture is long and would otherwise force the narrow panel wider.
    m_streamLabel->setWordWrap(true);

    m_openWindowButton = makeButton(tr("Open Camera Window"), QStringLiteral("cameraSecondaryBtn"), this);
    m_openWindowButton->setIcon(Glyphs::icon(112, QColor(QStringLiteral("#3C4450")), iconSize));
    m_openWindowButton->setIconSize(QSize(iconSize, iconSize));
    m_openWindowButton->setToolTip(tr("The large picture with jog, Detect, Read Position, registration marks "
                                      "and camera setup in one window"));
}

// Nests the page as scroll area, content, card and body, so that a low window scrolls the card
// instead of squeezing it.
void CameraPage::layoutPageCard()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("cameraPageScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport. With the horizontal bar switched off, wide
    // content would be cut, so the labels have to wrap.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Together with the transparent rules below, this lets the page's own background show through.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea#cameraPageScroll{background:transparent;border:0px;}"
                                         "QWidget#cameraPageContent{background:transparent;}"));
    outer->addWidget(scroll);

    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("cameraPageContent"));
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(px(6), px(6), px(6), px(6));
    contentLayout->setSpacing(0);

    const Card card = makeCard(tr("Camera"), content);
    auto *body = new QVBoxLayout(card.body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(px(8));
    // Moved from the page to the card's body, as the other three are below, so that they scroll
    // and are laid out with it.
    m_pagePreview->setParent(card.body);
    body->addWidget(m_pagePreview);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(px(6));
    m_startButton->setParent(card.body);
    m_stopButton->setParent(card.body);
    // Equal stretch gives both buttons the same share of the width, whatever the length of their
    // texts.
    buttons->addWidget(m_startButton, 1);
    buttons->addWidget(m_stopButton, 1);
    body->addLayout(buttons);
    m_streamLabel->setParent(card.body);
    body->addWidget(m_streamLabel);
    m_openWindowButton->setParent(card.body);
    body->addWidget(m_openWindowButton);

    contentLayout->addWidget(card.card);
    // Takes up the spare height, so the card stays at the top at its natural size.
    contentLayout->addStretch(1);
    // QScrollArea wants the layout in place before it is given the widget, so this comes last. The
    // scroll area then owns the content.
    scroll->setWidget(content);
}

// Gives a positive value its sign: 15 becomes +15 %, while 0 and -15 are written as they are.
QString CameraPage::brightnessText(int value)
{
    return value > 0 ? tr("+%1 %").arg(value) : tr("%1 %").arg(value);
}

// Qt does not look at property selectors again when a property changes, so the widget is taken
// through unpolish and polish to pick up the new colours.
void CameraPage::updatePolishedState(QWidget *widget, const char *state)
{
    const QString value = QString::fromLatin1(state);
    // Live is set again with every picture, and this spares the restyling. On the first call the
    // property is unset and reads as empty, so even off is applied.
    if (widget->property("state").toString() == value)
        return;
    widget->setProperty("state", value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// Stores the state first, as onStreamChipClicked decides by it, then writes the texts, the tooltip
// and the colours. An empty host stands for the typed address.
void CameraPage::setStreamState(StreamState state, const QString &host)
{
    m_streamState = state;
    const QString shown = host.isEmpty() ? cameraUrlAuthority(m_streamUrlEdit->text()) : host;

    QString chip;
    QString line;
    switch (state) {
    case Connecting:
        chip = tr("●  Connecting…");
        line = tr("●  Connecting to %1…").arg(shown);
        break;
    case Live:
        // The words after the dash promise what a click on the chip does, so they have to agree
        // with onStreamChipClicked.
        chip = tr("●  Live – Stop");
        line = tr("●  Live from %1").arg(shown);
        break;
    case Unavailable:
        chip = tr("●  No picture – Retry");
        line = tr("●  No picture from %1. Turn the camera stream on in the Dashboard (Software Settings), "
                  "then Start again.")
                   .arg(shown);
        break;
    case Off:
        chip = tr("●  Camera off – Start");
        // Only this state has a text for a missing address; the others name the address in their
        // sentence.
        line = shown.isEmpty() ? tr("●  Camera off") : tr("●  Camera off · %1").arg(shown);
        break;
    }

    // Compared first, because this runs for every picture and a new text would set off a needless
    // layout.
    if (m_streamChip->text() != chip)
        m_streamChip->setText(chip);
    m_streamChip->setToolTip(shown.isEmpty() ? QString() : tr("Camera stream: %1").arg(shown));

    const char *name = cameraStateName(state);
    updatePolishedState(m_streamChip, name);
    updatePolishedState(m_streamCardLabel, name);
    updatePolishedState(m_streamLabel, name);
    if (m_streamCardLabel->text() != line)
        m_streamCardLabel->setText(line);
    if (m_streamLabel->text() != line)
        m_streamLabel->setText(line);
}

// Goes through the real buttons, so their handlers run just as for a direct click, and a disabled
// button does nothing.
void CameraPage::onStreamChipClicked()
{
    if (m_streamState == Connecting || m_streamState == Live)
        m_stopButton->click();
    else
        m_startButton->click();
}

// Shows the panel at that index and hides the rest; an index without a panel hides them all. The
// segment buttons follow, and the signal goes out even when the mode was already set.
void CameraPage::setMode(int mode)
{
    m_mode = mode;
    for (int i = 0; i < m_panels.size(); ++i)
        m_panels.at(i)->setVisible(i == mode);
    if (mode >= 0 && mode < m_segmentButtons.size()) {
        // The group is exclusive, so checking this one releases the button checked before.
        m_segmentButtons.at(mode)->setChecked(true);
    } else if (m_segmentGroup) {
        // An exclusive group keeps one button checked; Single mark has none.
        m_segmentGroup->setExclusive(false);
        for (QAbstractButton *button : qAsConst(m_segmentButtons))
            button->setChecked(false);
        m_segmentGroup->setExclusive(true);
    }
    emit modeChanged(mode);
}

// A double click on the brightness slider sets it back to 0. Returning true keeps the slider from
// handling that click as well and moving its handle; other events pass on. It takes effect once
// the filter is installed on the slider.
bool CameraPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_brightnessSlider && event->type() == QEvent::MouseButtonDblClick) {
        m_brightnessSlider->setValue(0);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Puts the whole sheet together as text, with every size already scaled. Each piece fills its own
// numbered places, so the numbering starts again at 1 with each.
QString CameraPage::cameraStyleSheet() const
{
    const auto p = [this](int pixels) { return QString::number(px(pixels)); };
    // The sheet can take a picture only by its address, so the arrow is used as a file.
    const QString arrow = Glyphs::glyphFile(62, QColor(QStringLiteral("#3C4450")), px(10));
    QString sheet;
    // The general rule comes first; rules that name a type or an object are more specific and
    // override it.
    sheet += QStringLiteral("QWidget{font-family:'Inter';font-size:%1px;}").arg(p(12));
    sheet += QStringLiteral("QWidget#cameraPage{background:#F7F8FA;border:none;}");
    sheet += QStringLiteral("QWidget#cameraCard{background:#FFFFFF;border:1px solid #E4E7EC;border-radius:%1px;}")
                 .arg(p(12));
    sheet += QStringLiteral("QLabel{color:#1F2937;background:transparent;}");
    sheet += QStringLiteral("QLabel#cameraCardTitle{color:#1C2C5C;font-weight:bold;font-size:%1px;}").arg(p(13));
    sheet += QStringLiteral("QLabel#cameraCaption{color:#1C2C5C;font-weight:500;}");
    sheet += QStringLiteral("QLabel#cameraHint,QLabel#cameraStatus{color:#3C4450;font-size:%1px;}").arg(p(11));
    sheet += QStringLiteral("QLabel#cameraValue{color:#1B2A5B;background:#F7F8FA;border:1px solid #E4E7EC;"
                            "border-radius:%1px;min-height:%2px;font-weight:bold;padding:0px %3px;}")
                 .arg(p(7), p(26), p(6));
    sheet += QStringLiteral("QLabel#cameraDiagnostics{color:#3C4450;background:#F7F8FA;border:1px solid #E4E7EC;"
                            "border-radius:%1px;font-family:'Consolas';font-size:%2px;padding:%3px;}")
                 .arg(p(8), p(10), p(6));
    sheet += QStringLiteral("QLabel#cameraMarkerId{color:#1A73E8;background:#E3EEFD;border-radius:%1px;"
                            "font-weight:bold;}")
                 .arg(p(6));
    // The base for all push buttons. The named buttons below state only what differs and take
    // padding, height and radius from here.
    sheet += QStringLiteral("QPushButton{background:#FFFFFF;border:1px solid #DCE0E6;border-radius:%1px;"
                            "color:#1F2937;padding:%2px %3px;min-height:%4px;}"
                            "QPushButton:hover{background:#F5F9FF;border-color:#1A73E8;color:#1A73E8;}"
                            "QPushButton:pressed{background:#E3EEFD;border-color:#1667D2;color:#1667D2;}"
                            "QPushButton:disabled{color:#9AA3AF;background:#F7F8FA;border-color:#E4E7EC;}")
                 .arg(p(8), p(5), p(12), p(20));
    // A rule with an object name outweighs the general hover, pressed and disabled rules, so these
    // states are written out again for this button.
    sheet += QStringLiteral("QPushButton#cameraPrimaryBtn{background:#1A73E8;border-color:#1A73E8;color:#FFFFFF;"
                            "font-weight:bold;}"
                            "QPushButton#cameraPrimaryBtn:hover{background:#1667D2;border-color:#1667D2;"
                            "color:#FFFFFF;}"
                            "QPushButton#cameraPrimaryBtn:pressed{background:#1355B0;border-color:#1355B0;"
                            "color:#FFFFFF;}"
                            "QPushButton#cameraPrimaryBtn:disabled{background:#C9D3E0;border-color:#C9D3E0;"
                            "color:#FFFFFF;}");
    sheet += QStringLiteral("QPushButton#cameraMachineBtn{background:#DCE9FD;border-color:#B9D2F8;color:#1F5FD6;}"
                            "QPushButton#cameraMachineBtn:hover{background:#CFE1FC;border-color:#93BAF4;"
                            "color:#174FB8;}"
                            "QPushButton#cameraMachineBtn:pressed{background:#B9D2F8;border-color:#7AA8EF;}");
    sheet += QStringLiteral("QPushButton#cameraChipBtn{padding:%1px %2px;min-height:%3px;font-size:%4px;}")
                 .arg(p(3), p(8), p(18), p(11));
    sheet += QStringLiteral("QToolButton#cameraLinkBtn{background:transparent;border:none;color:#1A73E8;"
                            "font-size:%1px;padding:0px;}"
                            "QToolButton#cameraLinkBtn:hover{text-decoration:underline;}")
                 .arg(p(11));
    // The arrow's path is filled in by the same arg call as the sizes, so a percent sign within it
    // is not taken for a place. The sixth value serves as both width and height.
    sheet += QStringLiteral("QLineEdit,QComboBox{background:#FFFFFF;border:1px solid #DCE0E6;border-radius:%1px;"
                            "min-height:%2px;color:#1F2937;padding:0px %3px;selection-background-color:#1A73E8;"
                            "selection-color:#FFFFFF;}"
                            "QLineEdit:hover,QComboBox:hover{border-color:#9DBFEF;}"
                            "QLineEdit:focus,QComboBox:focus{border-color:#1A73E8;}"
                            "QLineEdit:read-only{color:#1B2A5B;background:#F7F8FA;}"
                            "QComboBox::drop-down{border:none;width:%4px;}"
                            "QComboBox::down-arrow{image:url(\"%5\");width:%6px;height:%6px;}")
                 .arg(p(7), p(28), p(8), p(22), arrow, p(10));
    // Before scaling, the handle measures 10 plus a border of 3 on each side, so 16, and a radius
    // of 8 makes it round. It stands out over the groove of 6 by 5 above and below, hence the
    // negative margin.
    sheet += QStringLiteral("QSlider#cameraBrightnessSlider::groove:horizontal{height:%1px;background:#E4E7EC;"
                            "border-radius:%2px;}"
                            "QSlider#cameraBrightnessSlider::sub-page:horizontal{background:#1A73E8;"
                            "border-radius:%2px;}"
                            "QSlider#cameraBrightnessSlider::handle:horizontal{width:%3px;height:%3px;"
                            "margin:-%4px 0px;background:#FFFFFF;border:%5px solid #1A73E8;border-radius:%6px;}")
                 .arg(p(6), p(3), p(10), p(5), p(3), p(8));
    // The selector names no type, so labels and buttons with this object name share the shape and
    // the state colours. The transparent border holds the place that the hover border fills.
    sheet += QStringLiteral("#cameraStreamState{border-radius:%1px;padding:%2px %3px;font-weight:bold;"
                            "font-size:%4px;border:1px solid transparent;}")
                 .arg(p(10), p(7), p(12), p(12));
    // One rule for each name that cameraStateName returns.
    sheet += QStringLiteral("#cameraStreamState[state=\"off\"]{background:#EEF1F5;color:#3C4450;}"
                            "#cameraStreamState[state=\"connecting\"]{background:#FFF4E0;color:#A15C00;}"
                            "#cameraStreamState[state=\"live\"]{background:#E5F4E4;color:#1E7B34;}"
                            "#cameraStreamState[state=\"unavailable\"]{background:#FBEBEB;color:#B42318;}");
    // The least width keeps the chip from shrinking when a short text follows a long one.
    sheet += QStringLiteral("QPushButton#cameraStreamState{min-width:%1px;}"
                            "QPushButton#cameraStreamState:hover{border-color:#1A73E8;}")
                 .arg(p(150));
    // Naming the type as well makes this rule stronger than the shared one, so the labels get
    // smaller text and padding than the chip.
    sheet += QStringLiteral("QLabel#cameraStreamState{font-size:%1px;padding:%2px %3px;}").arg(p(11), p(4), p(10));
    return sheet;
}
