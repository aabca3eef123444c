/*
 * Shows a connection state line and, below it, an optional finding with buttons, links and
 * collapsible details. The constructor builds both frames once; after that setConnectionState
 * repaints the state line, while setFinding, clearFinding and toggleDetails change m_finding,
 * m_hasFinding or m_expanded and leave it to refreshFinding to rebuild the box from them. Clicks
 * on action buttons and links both end in the findingAction signal, carrying the id that came with
 * the finding. Wrapped labels get their minimum height from the fit methods, which must run after
 * each change of text or width.
 */
#include "machine/panels/ConnectionBanner.h"

#include "app/DpiScaling.h"
#include "machine/panels/ConnectionDots.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

// Summary and detail up to this many characters together share one line.
static constexpr int bannerOneLineLimit = 46;
// A wrapped label is never laid out narrower than this.
static constexpr int bannerMinimumTextWidth = 60;

// Paints the mark from m_state alone, in units of 1/24 of its width so that it scales with the
// widget. States other than 2 and 3 get the plain disc with its halo and no symbol.
class ConnectionBanner::Mark : public QWidget
{
public:
    explicit Mark(QWidget *parent)
        : QWidget(parent)
    {
    }

    void setState(int state)
    {
        m_state = state;
        update();
    }
    int state() const { return m_state; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // The half pixel inset keeps the antialiased rim inside the widget. A mark 20 pixels wide
        // gives r a width of 19, so u is about 0.79 and the inner disc has a radius of about 6.7.
        const QRectF r(0.5, 0.5, width() - 1, height() - 1);
        const qreal u = r.width() / 24.0;
        const QPointF c = r.center();
        const QColor colour = ConnectionDots::dotColour(m_state);

        QColor halo = colour;
        halo.setAlpha(m_state == 0 ? 40 : 60);
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        painter.drawEllipse(r);
        painter.setBrush(colour);
        painter.drawEllipse(c, 8.5 * u, 8.5 * u);

        painter.setPen(QPen(Qt::white, 2.2 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        if (m_state == 2) {
            // Offsets are from the centre with y growing downwards: the stroke starts at the left,
            // dips to its lowest point and rises to the upper right.
            const QPointF check[] = {c + QPointF(-3.6 * u, 0.2 * u), c + QPointF(-u, 2.9 * u),
                                     c + QPointF(3.8 * u, -2.9 * u)};
            painter.drawPolyline(check, 3);
        } else if (m_state == 3) {
            // With its round cap the stroke ends at 1.2 + 1.1 = 2.3 units below the centre, and
            // the dot starts at 3.8 - 1.3 = 2.5, which leaves a thin gap.
            painter.drawLine(c + QPointF(0, -3.8 * u), c + QPointF(0, 1.2 * u));
            // The pen must be off for the dot: its outline would add 1.1 units to the radius and
            // close the gap to the stroke.
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawEllipse(c + QPointF(0, 3.8 * u), 1.3 * u, 1.3 * u);
        }
    }

private:
    int m_state = 0;
};

ConnectionBanner::ConnectionBanner(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("connectionBannerHost"));
    auto *layout = new QVBoxLayout(this);
    // The fit methods take width() as the full width of both frames, so side margins added here
    // would have to be subtracted there too.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaledForDpi(this, 6));
    buildStateFrame();
    buildFindingBox();
    layout->addWidget(m_stateFrame);
    layout->addWidget(m_findingBox);

    connect(m_toggleButton, &QToolButton::clicked, this, &ConnectionBanner::toggleDetails);
    connect(m_detailsLabel, &QLabel::linkActivated, this, &ConnectionBanner::onLinkActivated);
    connect(m_dismissButton, &QToolButton::clicked, this, &ConnectionBanner::clearFinding);

    // Needs the widgets from buildStateFrame, so it comes after the build calls. It gives the
    // state line its first text, colours and height.
    setConnectionState(0, tr("Not connected"), QString());
}

void ConnectionBanner::buildStateFrame()
{
    m_stateFrame = new QFrame(this);
    m_stateFrame->setObjectName(QStringLiteral("connectionBanner"));
    auto *row = new QHBoxLayout(m_stateFrame);
    row->setContentsMargins(scaledForDpi(this, 9), scaledForDpi(this, 6), scaledForDpi(this, 10),
                            scaledForDpi(this, 6));
    row->setSpacing(scaledForDpi(this, 8));

    m_mark = new Mark(m_stateFrame);
    m_mark->setObjectName(QStringLiteral("connectionMark"));
    m_mark->setFixedSize(scaledForDpi(this, 20), scaledForDpi(this, 20));
    // Aligned to the top so that the mark stays beside the first line when the text wraps.
    row->addWidget(m_mark, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(scaledForDpi(this, 4));
    m_stateLabel = new QLabel(m_stateFrame);
    m_stateLabel->setObjectName(QStringLiteral("connectionStateLabel"));
    m_stateLabel->setWordWrap(true);
    m_stateLabel->setTextFormat(Qt::RichText);
    m_stateLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_busyBar = new QProgressBar(m_stateFrame);
    m_busyBar->setObjectName(QStringLiteral("connectionBusyBar"));
    // An equal minimum and maximum of 0 turns the bar into a moving busy indicator without a
    // percentage.
    m_busyBar->setRange(0, 0);
    m_busyBar->setTextVisible(false);
    m_busyBar->setFixedHeight(scaledForDpi(this, 3));
    m_busyBar->hide();
    column->addWidget(m_stateLabel);
    column->addWidget(m_busyBar);
    row->addLayout(column, 1);
}

void ConnectionBanner::buildFindingBox()
{
    m_findingBox = new QFrame(this);
    m_findingBox->setObjectName(QStringLiteral("bannerNotice"));
    auto *box = new QVBoxLayout(m_findingBox);
    box->setContentsMargins(scaledForDpi(this, 10), scaledForDpi(this, 6), scaledForDpi(this, 5),
                            scaledForDpi(this, 8));
    box->setSpacing(scaledForDpi(this, 5));

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(scaledForDpi(this, 4));
    m_titleLabel = new QLabel(m_findingBox);
    m_titleLabel->setObjectName(QStringLiteral("bannerFinding"));
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setTextFormat(Qt::RichText);
    // The title cannot be selected, so a click on it is free to open and close the details through
    // eventFilter.
    m_titleLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_titleLabel->installEventFilter(this);
    const int buttonSide = scaledForDpi(this, 22);
    m_toggleButton = new QToolButton(m_findingBox);
    m_toggleButton->setObjectName(QStringLiteral("bannerToggle"));
    m_toggleButton->setCursor(Qt::PointingHandCursor);
    m_toggleButton->setFixedSize(buttonSide, buttonSide);
    m_dismissButton = new QToolButton(m_findingBox);
    m_dismissButton->setObjectName(QStringLiteral("bannerDismiss"));
    m_dismissButton->setText(QStringLiteral("\u00D7"));
    m_dismissButton->setCursor(Qt::PointingHandCursor);
    m_dismissButton->setToolTip(tr("Hide this message"));
    m_dismissButton->setFixedSize(buttonSide, buttonSide);
    titleRow->addWidget(m_titleLabel, 1, Qt::AlignVCenter);
    titleRow->addWidget(m_toggleButton, 0, Qt::AlignTop);
    titleRow->addWidget(m_dismissButton, 0, Qt::AlignTop);
    box->addLayout(titleRow);

    m_actionsRow = new QWidget(m_findingBox);
    m_actionsRow->setObjectName(QStringLiteral("bannerActions"));
    auto *actions = new QHBoxLayout(m_actionsRow);
    actions->setContentsMargins(0, 0, scaledForDpi(this, 4), 0);
    actions->setSpacing(scaledForDpi(this, 6));
    // Buttons added after the stretch sit at the right end.
    actions->addStretch(1);
    box->addWidget(m_actionsRow);

    m_detailsLabel = new QLabel(m_findingBox);
    m_detailsLabel->setObjectName(QStringLiteral("bannerDetails"));
    m_detailsLabel->setWordWrap(true);
    m_detailsLabel->setTextFormat(Qt::RichText);
    m_detailsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                            | Qt::LinksAccessibleByKeyboard);
    // With external opening on, QLabel would hand the link to the desktop and not emit
    // linkActivated, and onLinkActivated would never run.
    m_detailsLabel->setOpenExternalLinks(false);
    // Rich text takes its link colour from the palette's Link role, not from the style sheet's
    // color. All three groups are set so that the links keep their colour when the window loses
    // focus.
    QPalette palette = m_detailsLabel->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Link, QColor(0x17, 0x5C, 0xD3));
    m_detailsLabel->setPalette(palette);
    box->addWidget(m_detailsLabel);

    m_findingBox->hide();
    m_actionsRow->hide();
    m_detailsLabel->hide();

    // The frame rule is tied to the object name because QLabel is itself a QFrame: a bare QFrame
    // rule would put a border round the labels as well. The placeholders go by argument number,
    // not by position: %1 is the tool button size, %2 the text size, %3 the text colour and %4 the
    // font.
    m_findingBox->setStyleSheet(
        QStringLiteral("QFrame#bannerNotice{background:#FFFAEB;border:1px solid #FEC84B;border-radius:9px;}"
                       "QLabel{background:transparent;border:0px;color:%3;font:normal normal %2px '%4';}"
                       "QToolButton{border:0px;border-radius:4px;color:#B54708;background:transparent;"
                       "font-size:%1px;}"
                       "QToolButton:hover{background:#FEF0C7;}"
                       "QPushButton{background:#FFFFFF;border:1px solid #175CD3;border-radius:6px;"
                       "color:#175CD3;font-weight:600;font-size:%2px;padding:3px 12px;}"
                       "QPushButton:hover{background:#EFF8FF;}")
            .arg(QString::number(scaledForDpi(this, 13)), QString::number(scaledForDpi(this, 12)),
                 QStringLiteral("#1F2937"), QStringLiteral("Inter")));
}

// Each call restyles the frame and rebuilds the text. The height is fitted last because it depends
// on both the font and the text set before it.
void ConnectionBanner::setConnectionState(int state, const QString &summary, const QString &detail)
{
    m_state = state;
    m_summary = summary;
    m_detail = detail;
    m_mark->setState(state);
    m_busyBar->setVisible(state == 1);

    m_stateFrame->setStyleSheet(
        QStringLiteral("QFrame#connectionBanner{background:%1;border:1px solid %2;border-radius:9px;}"
                       "QLabel{background:transparent;border:0px;color:%4;font:normal normal %5px '%6';}"
                       "QProgressBar{background:rgba(0,0,0,18);border:0px;border-radius:1px;}"
                       "QProgressBar::chunk{background:%3;border-radius:1px;}")
            .arg(ConnectionDots::fillColour(state).name(), ConnectionDots::borderColour(state).name(),
                 ConnectionDots::dotColour(state).darker(110).name(), QStringLiteral("#1F2937"),
                 QString::number(scaledForDpi(this, 12)), QStringLiteral("Inter")));

    // Both values go into one arg call, so a percent sign followed by a digit in the summary is
    // not taken for a placeholder.
    QString text = QStringLiteral("<span style=\"color:%1;font-weight:bold;\">%2</span>")
                       .arg(ConnectionDots::textColour(state).name(), summary.toHtmlEscaped());
    if (!detail.isEmpty()) {
        // Counts the characters before escaping, so an ampersand counts as one. A summary of 13
        // and a detail of 20 make 33 and share the line; 13 and 34 make 47, and the detail moves
        // to a line of its own.
        const bool oneLine = summary.size() + detail.size() <= bannerOneLineLimit;
        text += oneLine ? QStringLiteral("&nbsp;&nbsp;") : QStringLiteral("<br>");
        text += detail.toHtmlEscaped();
    }
    m_stateLabel->setText(text);
    fitStateLabel();
}

void ConnectionBanner::setFinding(const Finding &finding)
{
    // The finding is stored even when its title is empty, so finding() can return entries while
    // hasFinding() is false and the box is hidden.
    m_finding = finding;
    m_hasFinding = !finding.title.isEmpty();
    m_expanded = false;
    refreshFinding();
}

QWidget *ConnectionBanner::findingBox() const
{
    return m_findingBox;
}

// Also the dismiss button's slot. It emits nothing, so the owner is not told that the user closed
// the finding.
void ConnectionBanner::clearFinding()
{
    m_finding = Finding();
    m_hasFinding = false;
    m_expanded = false;
    refreshFinding();
}

// Rebuilds the box from m_finding, m_hasFinding and m_expanded. It also runs when the details are
// only opened or closed, so the action buttons are replaced then too and no pointer to one should
// be kept.
void ConnectionBanner::refreshFinding()
{
    auto *actionsLayout = m_actionsRow->layout();
    // The guarded pointers turn null if a button was destroyed elsewhere, and such entries are
    // skipped.
    for (const QPointer<QPushButton> &button : qAsConst(m_actionButtons)) {
        if (!button)
            continue;
        button->hide();
        // Taken out of the layout at once, since the button itself lives on until the event loop
        // deletes it.
        actionsLayout->removeWidget(button);
        // Later, from the event loop: the click that got here may come from it.
        button->deleteLater();
    }
    m_actionButtons.clear();

    m_findingBox->setVisible(m_hasFinding);
    if (!m_hasFinding) {
        m_actionsRow->hide();
        m_detailsLabel->hide();
        updateGeometry();
        return;
    }

    // Links alone open nothing: they only follow the lines.
    const bool expandable =
        !m_finding.statusOnly && (!m_finding.found.isEmpty() || !m_finding.toTry.isEmpty());
    m_titleLabel->setText(QStringLiteral("<span style=\"color:#B54708;font-weight:bold;\">%1</span>")
                              .arg(m_finding.title.toHtmlEscaped()));
    m_titleLabel->setCursor(expandable ? Qt::PointingHandCursor : Qt::ArrowCursor);

    // A hidden toggle also switches off the click on the title, because eventFilter checks it.
    m_toggleButton->setVisible(expandable);
    m_toggleButton->setText(m_expanded ? QStringLiteral("\u25B4") : QStringLiteral("\u25BE"));
    m_toggleButton->setToolTip(m_expanded ? tr("Hide details") : tr("Show details"));
    m_dismissButton->setVisible(!m_finding.statusOnly);

    if (m_finding.statusOnly || m_finding.actions.isEmpty()) {
        m_actionsRow->hide();
    } else {
        m_actionsRow->show();
        for (const auto &action : qAsConst(m_finding.actions)) {
            auto *button = new QPushButton(action.second, m_actionsRow);
            button->setObjectName(QStringLiteral("bannerAction_") + action.first);
            button->setCursor(Qt::PointingHandCursor);
            // The id is copied into the lambda, so it stays valid when a slot of findingAction
            // replaces the finding.
            const QString id = action.first;
            connect(button, &QPushButton::clicked, this, [this, id] { emit findingAction(id); });
            actionsLayout->addWidget(button);
            m_actionButtons.append(button);
        }
    }

    m_detailsLabel->setVisible(m_expanded);
    if (m_expanded)
        m_detailsLabel->setText(detailsText());

    fitTitleLabel();
    if (m_expanded)
        fitDetailsLabel();
    updateGeometry();
}

// Builds the details as rich text and escapes every line and label. Links start with a break
// because the details open only when there is at least one line above them.
QString ConnectionBanner::detailsText() const
{
    QString text;
    if (!m_finding.found.isEmpty()) {
        text += QStringLiteral("<b>%1</b>").arg(tr("What Inkvane found"));
        for (const QString &line : m_finding.found)
            text += QStringLiteral("<br>\u2022 ") + line.toHtmlEscaped();
    }
    if (!m_finding.toTry.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral("<br><br>");
        text += QStringLiteral("<b>%1</b>").arg(tr("What to try"));
        // The number is filled in before the line is appended, so percent signs in the line stay
        // as they are. Index 0 is shown as 1.
        for (int n = 0; n < m_finding.toTry.size(); ++n)
            text += QStringLiteral("<br>%1. ").arg(n + 1) + m_finding.toTry.at(n).toHtmlEscaped();
    }
    for (const auto &link : m_finding.links) {
        text += QStringLiteral("<br><br><a href=\"a:%1\" style=\"text-decoration:none;\">%2</a>")
                    .arg(link.first, link.second.toHtmlEscaped());
    }
    return text;
}

void ConnectionBanner::toggleDetails()
{
    // Flips only for a finding that may have details; otherwise the state is forced to closed.
    m_expanded = m_hasFinding && !m_finding.statusOnly ? !m_expanded : false;
    refreshFinding();
}

void ConnectionBanner::onLinkActivated(const QString &link)
{
    // Strips the prefix that detailsText puts before each id: a link of a:retry emits retry. Links
    // without the prefix are ignored.
    if (link.startsWith(QLatin1String("a:")))
        emit findingAction(link.mid(2));
}

bool ConnectionBanner::eventFilter(QObject *watched, QEvent *event)
{
    // Uses isHidden, which reports whether the button itself was hidden, whatever the visibility
    // of its parents. Returning true keeps the release from the label.
    if (watched == m_titleLabel && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && !m_toggleButton->isHidden()) {
        toggleDetails();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

// The room for each label depends on the width alone and only minimum heights are set, so a resize
// that changes just the height computes the same values again.
void ConnectionBanner::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    fitStateLabel();
    if (m_hasFinding) {
        fitTitleLabel();
        if (m_expanded)
            fitDetailsLabel();
    }
}

// Wrapped rich-text labels get the height they need at the width left to
// them, so that the layout never cuts lines off.
void ConnectionBanner::fitStateLabel()
{
    m_stateLabel->setMinimumHeight(0);
    const QMargins margins = m_stateFrame->layout()->contentsMargins();
    const int spacing = m_stateFrame->layout()->spacing();
    // With a width of 300, a mark of 20, margins of 9 and 10 and a spacing of 8, the label gets
    // 253 pixels. At a width of 80 only 33 would remain, so 60 is used.
    const int room = qMax(bannerMinimumTextWidth,
                          width() - m_mark->width() - margins.left() - margins.right() - spacing);
    m_stateLabel->setMinimumHeight(m_stateLabel->heightForWidth(room));
    updateGeometry();
}

void ConnectionBanner::fitTitleLabel()
{
    const QMargins margins = m_findingBox->layout()->contentsMargins();
    // Subtracts the row's two gaps of 4 and the box's two 1 pixel borders. With a width of 300,
    // margins of 10 and 5 and two buttons of 22, this leaves 231. The buttons count even while
    // hidden, which can only make the label taller than it needs to be.
    const int room = qMax(bannerMinimumTextWidth, width() - margins.left() - margins.right()
                                                      - m_toggleButton->width() - m_dismissButton->width()
                                                      - scaledForDpi(this, 8) - 2);
    m_titleLabel->setMinimumHeight(m_titleLabel->heightForWidth(room));
}

void ConnectionBanner::fitDetailsLabel()
{
    const QMargins margins = m_findingBox->layout()->contentsMargins();
    // The details have no buttons beside them, so the same box of 300 leaves 283. The text must be
    // set before this runs, as refreshFinding does.
    const int room = qMax(bannerMinimumTextWidth, width() - margins.left() - margins.right() - 2);
    m_detailsLabel->setMinimumHeight(m_detailsLabel->heightForWidth(room));
}
