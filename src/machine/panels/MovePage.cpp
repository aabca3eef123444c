#include "machine/panels/MovePage.h"

#include "app/AppSettings.h"
#include "app/DpiScaling.h"
#include "app/Glyphs.h"
#include "app/SmallWidgets.h"
#include "dialogs/WheelGuard.h"
#include "machine/panels/CenteredActionButton.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor moveAccent(0x2B, 0x6B, 0xE6);
const QColor zBlue(0x1F, 0x5F, 0xD6);
const QColor zBlueActive(0x17, 0x4F, 0xB8);
const QColor moveDisabled(0x9A, 0xA3, 0xAF);

// Below this host height the page's metrics shrink.
constexpr int moveFullScaleHeight = 480;

int roundHalfAway(double value)
{
    return int(std::lround(value));
}

QIcon zArrowIcon(bool up, int size)
{
    return Glyphs::stateIcon(up ? 113 : 114, zBlue, zBlueActive, moveDisabled, size);
}

void applyMoveShadow(QWidget *widget, int blur, int offset, int alpha)
{
    addDropShadow(widget, blur, QColor(15, 23, 42, alpha), QPoint(0, offset));
}

QFont moveFont(int pixelSize)
{
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(pixelSize);
    font.setWeight(57);
    return font;
}

} // namespace

// A Z button whose icon and text are drawn as one centred group; unlike a
// card it never elides, and it has colours of its own.
class CenteredZButton : public CenteredActionButton
{
public:
    using CenteredActionButton::CenteredActionButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        paintFrame(painter);
        const int gap = scaledForDpi(this, 4);
        const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
        const int x = (width() - gap - iconSize().width() - textWidth) / 2;
        painter.drawPixmap(x, (height() - iconSize().height()) / 2, statePixmap());

        painter.setFont(font());
        painter.setPen(!isEnabled() ? moveDisabled : isHovered() ? zBlueActive : zBlue);
        painter.drawText(QRect(x + iconSize().width() + gap, 0, textWidth + 2, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

struct MovePage::ParameterCell
{
    QWidget *widget = nullptr;
    QLabel *iconLabel = nullptr;
    QLabel *textLabel = nullptr;
    QString title;
    QString unit;
    int glyph = 0;
    QHBoxLayout *rowLayout = nullptr;
    QVBoxLayout *cellLayout = nullptr;
};

MovePage::MovePage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("movePage"));
    setAttribute(Qt::WA_StyledBackground, true);
    buildControls();
    buildLayout();
    applyStyleSheet();
    applyMetrics();
    connectSignals();
    setZAvailable(false);
    setZAxisEnabled(zAxisEnabledSetting());
}

MovePage::~MovePage() = default;

int MovePage::scaledPx(int size) const
{
    return qMax(1, roundHalfAway(scaledForDpi(this, size) * m_uiScale));
}

void MovePage::buildControls()
{
    m_jogPad = new JogPad(this);
    m_jogPad->setObjectName(QStringLiteral("jogPad"));
    m_jogPad->setMinimumSize(scaledForDpi(this, 150), scaledForDpi(this, 150));
    m_jogPad->setMaximumSize(scaledForDpi(this, 252), scaledForDpi(this, 252));
    m_jogPad->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_zAxisButton = new QPushButton(tr("Z Axis"), this);
    m_zAxisButton->setObjectName(QStringLiteral("zAxisBtn"));
    m_zAxisButton->setFlat(true);
    m_zAxisButton->setFocusPolicy(Qt::NoFocus);
    m_zAxisButton->setCursor(Qt::ArrowCursor);

    const auto makeZButton = [this](const QString &text, const QString &objectName) {
        auto *button = new CenteredZButton(this);
        button->setObjectName(objectName);
        button->setText(text);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return button;
    };
    m_zUpButton = makeZButton(tr("Up"), QStringLiteral("zUpBtn"));
    m_zDownButton = makeZButton(tr("Down"), QStringLiteral("zDownBtn"));

    // A wheel over the page scrolls it: only a box the user clicked into
    // steps by the wheel.
    auto *wheelGuard = new WheelGuard(this, WheelGuard::FocusedKeepsWheel);
    const auto makeCombo = [this, wheelGuard](const QStringList &items, const QString &current,
                                              const QString &objectName, const QString &toolTip) {
        auto *combo = new QComboBox(this);
        combo->setObjectName(objectName);
        combo->setEditable(true);
        // The list is the page's; what is typed is what is used.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setCompleter(nullptr);
        wheelGuard->guard(combo);
        combo->addItems(items);
        setComboNumberText(combo, current);
        combo->lineEdit()->setAlignment(Qt::AlignCenter);
        combo->setToolTip(toolTip);
        combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return combo;
    };
    m_distanceCombo = makeCombo({QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30"),
                                 QStringLiteral("50"), QStringLiteral("100")},
                                QStringLiteral("10"), QStringLiteral("distanceCombo"), tr("Jog Distance (mm)"));
    // A point as the decimal separator whatever the user's locale: the
    // controller reads the text as a plain number.
    auto *distanceValidator = new QDoubleValidator(0.0, 1000.0, 2, m_distanceCombo);
    distanceValidator->setNotation(QDoubleValidator::StandardNotation);
    QLocale plain = QLocale::c();
    plain.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    distanceValidator->setLocale(plain);
    m_distanceCombo->setValidator(distanceValidator);

    m_speedCombo = makeCombo({QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30"),
                              QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("150"),
                              QStringLiteral("300")},
                             QStringLiteral("100"), QStringLiteral("speedCombo"), tr("Travel Speed (mm/s)"));
    m_speedCombo->setValidator(new QIntValidator(1, 1000, m_speedCombo));
}

MovePage::ParameterCell *MovePage::makeParameterCell(const QString &title, const QString &unit, int glyph,
                                                     QWidget *control, QWidget *parent)
{
    auto cell = std::make_unique<ParameterCell>();
    cell->title = title;
    cell->unit = unit;
    cell->glyph = glyph;
    cell->widget = new QWidget(parent);
    cell->widget->setObjectName(QStringLiteral("moveCell"));
    cell->iconLabel = new QLabel(cell->widget);
    cell->iconLabel->setObjectName(QStringLiteral("parameterIcon"));
    cell->iconLabel->setStyleSheet(QStringLiteral("background:transparent;"));
    cell->textLabel = new QLabel(cell->widget);
    cell->textLabel->setObjectName(QStringLiteral("parameterLabel"));
    cell->textLabel->setTextFormat(Qt::RichText);

    cell->rowLayout = new QHBoxLayout;
    cell->rowLayout->setContentsMargins(0, 0, 0, 0);
    cell->rowLayout->addWidget(cell->iconLabel, 0, Qt::AlignVCenter);
    cell->rowLayout->addWidget(cell->textLabel, 1, Qt::AlignVCenter);
    cell->cellLayout = new QVBoxLayout(cell->widget);
    cell->cellLayout->setContentsMargins(0, 0, 0, 0);
    cell->cellLayout->addLayout(cell->rowLayout);
    control->setParent(cell->widget);
    cell->cellLayout->addWidget(control);
    m_parameterCells.push_back(std::move(cell));
    return m_parameterCells.back().get();
}

void MovePage::buildLayout()
{
    m_moveCard = new QWidget(this);
    m_moveCard->setObjectName(QStringLiteral("moveCard"));
    m_moveCard->setAttribute(Qt::WA_StyledBackground, true);
    applyMoveShadow(m_moveCard, 12, 2, 20);

    m_zPill = new QWidget(m_moveCard);
    m_zPill->setObjectName(QStringLiteral("zPill"));
    m_zPill->setAttribute(Qt::WA_StyledBackground, true);
    m_zPillLayout = new QHBoxLayout(m_zPill);
    m_zPillLayout->setContentsMargins(0, 0, 0, 0);
    m_zPillLayout->addWidget(m_zUpButton);
    m_zPillLayout->addWidget(m_zDownButton);
    applyMoveShadow(m_zUpButton, 5, 1, 22);
    applyMoveShadow(m_zDownButton, 5, 1, 22);

    m_zGroup = new QWidget(m_moveCard);
    m_zGroup->setObjectName(QStringLiteral("zGroup"));
    m_zGroupLayout = new QVBoxLayout(m_zGroup);
    m_zGroupLayout->setContentsMargins(0, 0, 0, 0);
    m_zGroupLayout->addWidget(m_zAxisButton, 0, Qt::AlignLeft);
    m_zGroupLayout->addWidget(m_zPill);

    m_positionButton = new QPushButton(tr("Position"), m_moveCard);
    m_positionButton->setObjectName(QStringLiteral("movePositionBtn"));
    m_positionButton->setCursor(Qt::PointingHandCursor);
    m_positionButton->setFocusPolicy(Qt::NoFocus);
    m_positionButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_positionButton->setToolTip(tr("Ask the machine where its head is now"));
    connect(m_positionButton, &QPushButton::clicked, this, &MovePage::positionRequested);

    m_positionCell = new QWidget(m_moveCard);
    m_positionCell->setObjectName(QStringLiteral("moveCell"));
    m_headPositionLabel = new QLabel(m_positionCell);
    m_headPositionLabel->setObjectName(QStringLiteral("headPositionLabel"));
    m_positionCellLayout = new QVBoxLayout(m_positionCell);
    m_positionCellLayout->setContentsMargins(0, 0, 0, 0);
    m_positionCellLayout->addWidget(m_headPositionLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_positionCellLayout->addWidget(m_positionButton);

    ParameterCell *distance = makeParameterCell(tr("Distance"), tr("(mm)"), 111, m_distanceCombo, m_moveCard);
    ParameterCell *speed = makeParameterCell(tr("Speed"), tr("(mm/s)"), 90, m_speedCombo, m_moveCard);

    m_cardGrid = new QGridLayout(m_moveCard);
    m_cardGrid->setColumnStretch(0, 1);
    m_cardGrid->setColumnStretch(1, 1);
    m_cardGrid->setColumnMinimumWidth(0, 0);
    m_cardGrid->addWidget(distance->widget, 0, 0);
    m_cardGrid->addWidget(speed->widget, 0, 1);
    m_cardGrid->addWidget(m_positionCell, 1, 0);
    m_cardGrid->addWidget(m_zGroup, 1, 1);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("moveScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The host has no layout: the page places the pad and the card itself.
    m_cardsHost = new QWidget(scroll);
    m_cardsHost->setObjectName(QStringLiteral("cardsHost"));
    m_jogPad->setParent(m_cardsHost);
    m_moveCard->setParent(m_cardsHost);
    scroll->setWidget(m_cardsHost);
    m_cardsHost->installEventFilter(this);

    m_rootLayout = new QVBoxLayout(this);
    m_rootLayout->setContentsMargins(0, 0, 0, 0);
    m_rootLayout->setSpacing(0);
    m_rootLayout->addWidget(scroll);

    showHeadUnknown();
    m_positionButton->setEnabled(false);
}

void MovePage::applyStyleSheet()
{
    const auto px = [this](int size) { return QString::number(scaledPx(size)); };
    const QString arrow = Glyphs::glyphFile(62, QColor(0x3C, 0x44, 0x50), scaledPx(11));
    QString sheet;
    sheet += QStringLiteral("QWidget#movePage,QWidget#cardsHost,QScrollArea#moveScroll,"
                            "QScrollArea#moveScroll QWidget#qt_scrollarea_viewport{background:#F7F8FA;"
                            "border:0px;}");
    sheet += QStringLiteral("QWidget#moveCard{background:#FFFFFF;border:1px solid #E4E7EC;border-radius:12px;}");
    sheet += QStringLiteral("QLabel#parameterLabel{color:#1C2C5C;background:transparent;font-family:'Inter';"
                            "font-weight:500;font-size:%1px;}"
                            "QLabel#parameterLabel:disabled{color:#9AA3AF;}")
                 .arg(px(12));
    sheet += QStringLiteral("QWidget#zGroup,QWidget#moveCell,QWidget#zPill{background:transparent;border:0px;}");
    sheet += QStringLiteral("QPushButton#zAxisBtn{background:transparent;border:0px;color:#1C2C5C;"
                            "text-align:center;padding:0px;}"
                            "QPushButton#zAxisBtn:disabled{color:#9AA3AF;}");
    sheet += QStringLiteral("QToolButton#zUpBtn,QToolButton#zDownBtn{background:#DCE9FD;border:1px solid #B9D2F8;"
                            "border-radius:8px;color:#1F5FD6;padding:0px %1px;}"
                            "QToolButton#zUpBtn:hover,QToolButton#zDownBtn:hover{background:#CFE1FC;"
                            "border:1px solid #93BAF4;color:#174FB8;}"
                            "QToolButton#zUpBtn:pressed,QToolButton#zDownBtn:pressed{background:#B9D2F8;"
                            "border:1px solid #7AA8EF;}"
                            "QToolButton#zUpBtn:disabled,QToolButton#zDownBtn:disabled{background:#F4F5F7;"
                            "border:1px solid #E6E9EE;color:#9AA3AF;}")
                 .arg(px(3));
    sheet += QStringLiteral("QComboBox#distanceCombo,QComboBox#speedCombo{background:#FFFFFF;"
                            "border:1px solid #DCE0E6;border-radius:7px;color:#1F2937;"
                            "font:normal bold %1px 'Inter';padding-left:%2px;padding-right:%3px;}"
                            "QComboBox#distanceCombo:hover,QComboBox#distanceCombo:focus,"
                            "QComboBox#speedCombo:hover,QComboBox#speedCombo:focus{border:1px solid #1A73E8;}"
                            "QComboBox#distanceCombo::drop-down,QComboBox#speedCombo::drop-down{"
                            "subcontrol-origin:padding;subcontrol-position:center right;width:%4px;border:0px;}"
                            "QComboBox#distanceCombo::down-arrow,QComboBox#speedCombo::down-arrow{"
                            "image:url(\"%5\");width:%6px;height:%6px;}"
                            "QComboBox#distanceCombo QAbstractItemView,QComboBox#speedCombo QAbstractItemView{"
                            "background:#FFFFFF;border:1px solid #DCE0E6;selection-background-color:#E3EEFD;"
                            "selection-color:#1A73E8;outline:0px;padding:2px;}")
                 .arg(px(14), px(8), px(4), px(18), arrow, px(11));
    sheet += QStringLiteral("QScrollArea#moveScroll QScrollBar:vertical{width:8px;background:transparent;"
                            "margin:0px;border:0px;}"
                            "QScrollArea#moveScroll QScrollBar::handle:vertical{background:#D3D8DF;"
                            "border-radius:4px;min-height:30px;}"
                            "QScrollArea#moveScroll QScrollBar::handle:vertical:hover{background:#B6BDC6;}"
                            "QScrollArea#moveScroll QScrollBar::add-line:vertical,"
                            "QScrollArea#moveScroll QScrollBar::sub-line:vertical{height:0px;border:0px;}"
                            "QScrollArea#moveScroll QScrollBar::add-page:vertical,"
                            "QScrollArea#moveScroll QScrollBar::sub-page:vertical{background:transparent;}");
    setStyleSheet(sheet);
}

void MovePage::applyMetrics()
{
    const int axisIcon = scaledPx(16);
    m_zAxisButton->setIcon(Glyphs::stateIcon(95, moveAccent, moveAccent, moveDisabled, axisIcon));
    m_zAxisButton->setIconSize(QSize(axisIcon, axisIcon));
    m_zAxisButton->setFont(moveFont(scaledPx(11)));

    const int zIcon = scaledPx(15);
    for (CenteredZButton *button : {m_zUpButton, m_zDownButton}) {
        button->setIcon(zArrowIcon(button == m_zUpButton, zIcon));
        button->setIconSize(QSize(zIcon, zIcon));
        button->setFixedHeight(scaledPx(30));
        button->setMinimumWidth(scaledPx(52));
        button->setFont(moveFont(scaledPx(13)));
    }
    for (QComboBox *combo : {m_distanceCombo, m_speedCombo}) {
        combo->setFixedHeight(scaledPx(30));
        combo->setMinimumWidth(scaledPx(64));
    }
    for (const auto &cell : m_parameterCells) {
        const int side = scaledPx(14);
        cell->iconLabel->setPixmap(Glyphs::pixmap(cell->glyph, moveAccent, side));
        cell->iconLabel->setFixedSize(side, side);
        cell->textLabel->setText(
            QStringLiteral("%1 <span style='color:%2;font-weight:normal;font-size:%3px;'>%4</span>")
                .arg(cell->title, QStringLiteral("#3C4450"), QString::number(scaledPx(10)), cell->unit));
        cell->rowLayout->setSpacing(scaledPx(6));
        cell->cellLayout->setSpacing(scaledPx(4));
    }
    m_zPillLayout->setSpacing(scaledPx(6));
    m_zGroupLayout->setSpacing(scaledPx(4));
    m_positionCellLayout->setSpacing(scaledPx(4));

    const int positionIcon = scaledPx(16);
    m_positionButton->setIcon(Glyphs::stateIcon(112, zBlue, zBlue, moveDisabled, positionIcon));
    m_positionButton->setIconSize(QSize(positionIcon, positionIcon));
    m_positionButton->setFixedHeight(scaledPx(30));
    m_positionButton->setStyleSheet(
        QStringLiteral("QPushButton#movePositionBtn{background:#DCE9FD;border:1px solid #B9D2F8;border-radius:8px;"
                       "color:#1F5FD6;font-weight:600;font-size:%1px;padding:0px 14px 0px 10px;"
                       "text-align:center;}"
                       "QPushButton#movePositionBtn:hover{background:#CFE1FC;border:1px solid #93BAF4;}"
                       "QPushButton#movePositionBtn:pressed{background:#B9D2F8;border:1px solid #7AA8EF;}"
                       "QPushButton#movePositionBtn:disabled{color:#9AA3AF;background:#F3F5F8;"
                       "border:1px solid #E4E8ED;}")
            .arg(scaledPx(13)));
    if (!m_headPositionColour.isEmpty())
        applyHeadPositionStyle();

    const int margin = scaledPx(8);
    m_cardGrid->setContentsMargins(margin, margin, margin, margin);
    m_cardGrid->setHorizontalSpacing(scaledPx(10));
    m_cardGrid->setVerticalSpacing(scaledPx(8));
}

void MovePage::connectSignals()
{
    connect(m_jogPad, &JogPad::zonePressed, this, &MovePage::jogRequested);
    connect(m_distanceCombo, &QComboBox::currentTextChanged, this, &MovePage::refreshZToolTips);
    connect(m_zUpButton, &QToolButton::clicked, this, [this] { emit zJogRequested(true); });
    connect(m_zDownButton, &QToolButton::clicked, this, [this] { emit zJogRequested(false); });
}

void MovePage::refreshZToolTips()
{
    if (!m_zAvailable) {
        const QString needs = tr("Z needs a Tarn or Fjell machine with a live connection.");
        m_zAxisButton->setToolTip(needs);
        m_zUpButton->setToolTip(needs);
        m_zDownButton->setToolTip(needs);
        return;
    }
    const QString distance = m_distanceCombo->currentText().trimmed();
    const QString hint = tr("Switch Z on with the Z button on the machine first.");
    m_zAxisButton->setToolTip(tr("Z axis. %1").arg(hint));
    m_zUpButton->setToolTip(tr("Raise Z by %1 mm. %2").arg(distance, hint));
    m_zDownButton->setToolTip(tr("Lower Z by %1 mm. %2").arg(distance, hint));
}

void MovePage::setZAvailable(bool available)
{
    m_zAvailable = available;
    for (QWidget *widget : {static_cast<QWidget *>(m_zAxisButton), static_cast<QWidget *>(m_zUpButton),
                            static_cast<QWidget *>(m_zDownButton), m_zPill})
        widget->setEnabled(available);
    refreshZToolTips();
}

void MovePage::setZAxisEnabled(bool shown)
{
    m_zAxisShown = shown;
    m_zGroup->setVisible(shown);
    m_cardGrid->removeWidget(m_positionCell);
    m_cardGrid->addWidget(m_positionCell, 1, 0, 1, shown ? 1 : 2);
    relayout();
}

bool MovePage::zAxisEnabledSetting()
{
    return AppSettings::zAxisEnabled();
}

void MovePage::setZAxisEnabledSetting(bool shown)
{
    AppSettings::setZAxisEnabled(shown);
}

void MovePage::setHeadPosition(const QPointF &positionMm, bool lastKnown)
{
    m_headPositionLabel->setText(QStringLiteral("X %1  Y %2")
                                     .arg(QString::number(positionMm.x(), 'f', 1),
                                          QString::number(positionMm.y(), 'f', 1)));
    m_headPositionColour = lastKnown ? QStringLiteral("#9AA3AF") : QStringLiteral("#16213A");
    m_headPositionLabel->setToolTip(lastKnown ? tr("Last known position. The head may have moved since.")
                                              : tr("Where the machine said its head is"));
    applyHeadPositionStyle();
}

void MovePage::showHeadUnknown()
{
    m_headPositionLabel->setText(tr("Head: unknown"));
    m_headPositionColour = QStringLiteral("#9AA3AF");
    m_headPositionLabel->setToolTip(tr("Press Position to read it from the machine"));
    applyHeadPositionStyle();
}

void MovePage::applyHeadPositionStyle()
{
    m_headPositionLabel->setStyleSheet(QStringLiteral("color:%1;font-size:%2px;background:transparent;")
                                           .arg(m_headPositionColour)
                                           .arg(scaledPx(11)));
}

bool MovePage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_cardsHost && event->type() == QEvent::Resize)
        relayout();
    return QWidget::eventFilter(watched, event);
}

void MovePage::relayout()
{
    const int W = m_cardsHost->width();
    const int H = m_cardsHost->height();
    if (m_inRelayout || W <= 0 || H <= 0)
        return;
    m_inRelayout = true;

    const double ratio = double(H) / scaledForDpi(this, moveFullScaleHeight);
    double scale = 0.8;
    if (ratio > 1.0)
        scale = 1.0;
    else if (ratio > 0.8)
        scale = roundHalfAway(ratio * 20.0) / 20.0;
    if (!qFuzzyCompare(scale, m_uiScale)) {
        m_uiScale = scale;
        applyMetrics();
        applyStyleSheet();
    }

    const int m = scaledForDpi(this, 12);
    const int g = scaledForDpi(this, 14);
    const int padBase = scaledForDpi(this, 150);
    const int padTop = scaledForDpi(this, 252);
    const int S = scaledPx(290);
    const auto cardHeight = [this](int width) {
        m_moveCard->setFixedWidth(width);
        return qMax(m_moveCard->minimumSizeHint().height(), m_moveCard->sizeHint().height());
    };

    const int D = W - 2 * m;
    const int hS = cardHeight(D);
    const int hB = cardHeight(S);
    const int J = D - g - S;

    const int stackedPad = qMax(padBase, qMin(qMin(qMax(H, 2 * m + hS + g + padBase) - (2 * m + hS + g), D), padTop));
    const int sidePad = qMax(padBase, qMin(qMin(qMax(H, 2 * m + padBase) - 2 * m, padTop), J));
    const bool sideBySide = J >= padBase && (stackedPad * 6) / 5 < sidePad;

    QRect padRect;
    QRect cardRect;
    int minimumHeight = 0;
    if (sideBySide) {
        const int c = hB;
        minimumHeight = 2 * m + qMax(padBase, c);
        const int height = qMax(H, minimumHeight);
        const int P = qMax(padBase, qMin(qMin(height - 2 * m, padTop), J));
        const int R = qMax(P, c);
        const int x0 = qMax((W - (P + g + S)) / 2, m);
        const int top = qMax((height - R) / 2, m);
        padRect = QRect(x0, top + (R - P) / 2, P, P);
        cardRect = QRect(x0 + P + g, top + (R - c) / 2, S, c);
    } else {
        const int c = cardHeight(D);
        minimumHeight = 2 * m + c + g + padBase;
        const int height = qMax(H, minimumHeight);
        const int P = qMax(padBase, qMin(qMin(height - 2 * m - c - g, D), padTop));
        const int top = qMax((height - (P + g + c)) / 2, m);
        padRect = QRect((W - P) / 2, top, P, P);
        cardRect = QRect(m, top + P + g, D, c);
    }
    if (m_cardsHost->minimumHeight() != minimumHeight)
        m_cardsHost->setMinimumHeight(minimumHeight);
    // An even side keeps the pad's centre on a pixel boundary.
    if (padRect.width() % 2 != 0)
        padRect.setSize(padRect.size() - QSize(1, 1));

    m_moveCard->setFixedWidth(cardRect.width());
    m_moveCard->setGeometry(cardRect);
    m_jogPad->setGeometry(padRect);
    m_inRelayout = false;
}
