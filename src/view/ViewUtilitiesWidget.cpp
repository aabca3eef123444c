/*
 * Builds a rounded strip of icon buttons and passes their presses on as its own signals. The
 * toggle at the left stays visible and drives setVisibleAllButtons(), which hides or shows the
 * other four and resizes the strip. One-shot actions are forwarded from clicked, while the two
 * modes are forwarded from toggled and so carry their new state. setZoomAreaChecked() lets the
 * owner bring the button in line with a mode that was changed elsewhere, without the signal coming
 * back.
 */
#include "view/ViewUtilitiesWidget.h"

#include "app/DpiScaling.h"
#include "app/Glyphs.h"
#include "app/ToolButton.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QTransform>

namespace {

const QColor mainText(0x1F, 0x29, 0x37);
const QColor accentBlue(0x1A, 0x73, 0xE8);
const QColor disabledGrey(0xDC, 0xE0, 0xE6);
const QColor toggleColour(0x3C, 0x44, 0x50);

QPixmap turned(const QPixmap &pixmap, double degrees)
{
    return pixmap.transformed(QTransform().rotate(degrees), Qt::SmoothTransformation);
}

} // namespace

ViewUtilitiesWidget::ViewUtilitiesWidget(QWidget *parent)
    : QWidget(parent)
{
    // Every pixel size in the constructor goes through this helper, so that buttons, icons and
    // gaps grow together.
    const auto scaled = [this](int px) { return scaledForDpi(this, px); };
    setObjectName(QStringLiteral("viewUtilitiesWidget"));
    // Without this attribute a QWidget subclass does not paint the background and border of its
    // style sheet.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#viewUtilitiesWidget{background:%1;border:1px solid %2;border-radius:8px;}")
                      .arg(QStringLiteral("#FFFFFF"), QStringLiteral("#1A73E8"))
                  + QStringLiteral("QToolButton#showAllBtn{background:transparent;border:0px;border-radius:5px;}"
                                   "QToolButton#showAllBtn:hover{background:#EDF1F6;}"
                                   "QToolButton#showAllBtn:pressed{background:#D7E6FB;}"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(scaled(6), scaled(3), scaled(6), scaled(3));
    layout->setSpacing(scaled(2));
    layout->setAlignment(Qt::AlignLeft);

    m_toggle = new QToolButton(this);
    m_toggle->setObjectName(QStringLiteral("showAllBtn"));
    m_toggle->setToolTip(tr("Show / Hide utilities"));
    m_toggle->setCheckable(true);
    m_toggle->setFixedSize(scaled(24), scaled(30));
    m_toggle->setIconSize(QSize(scaled(14), scaled(14)));
    m_toggle->setCursor(Qt::PointingHandCursor);
    // One glyph serves both states: it is turned a quarter to one side for the unchecked state and
    // a quarter to the other for the checked one, and QIcon picks between them.
    const QPixmap chevron = Glyphs::pixmap(62, toggleColour, scaled(14));
    QIcon toggleIcon;
    toggleIcon.addPixmap(turned(chevron, -90.0), QIcon::Normal, QIcon::Off);
    toggleIcon.addPixmap(turned(chevron, 90.0), QIcon::Normal, QIcon::On);
    m_toggle->setIcon(toggleIcon);
    layout->addWidget(m_toggle);

    // The strip becomes the button's parent and so owns it, and the layout places the buttons in
    // the order of these calls.
    const auto makeButton = [&](int glyph, const QString &toolTip, const QString &name, bool checkable) {
        auto *button = new ToolButton(glyph, QString(), toolTip, name, this, mainText, checkable);
        button->setFixedSize(scaled(30), scaled(30));
        button->setIconSize(QSize(scaled(18), scaled(18)));
        button->setIcon(Glyphs::stateIcon(glyph, mainText, accentBlue, disabledGrey, scaled(18)));
        button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(button);
        return button;
    };
    m_zoomToFit = makeButton(83, tr("Zoom All"), QStringLiteral("zoomToFitBtn"), false);
    m_zoomToSelection = makeButton(84, tr("Zoom to Selected Items"), QStringLiteral("zoomToSelectionBtn"), false);
    m_zoomToArea = makeButton(85, tr("Zoom to Area"), QStringLiteral("zoomToAreaBtn"), true);
    m_crossingSelection = makeButton(63, tr("Crossing Selection"), QStringLiteral("crossingSelectionBtn"), true);

    connect(m_toggle, &QToolButton::toggled, this, &ViewUtilitiesWidget::setVisibleAllButtons);
    connect(m_zoomToFit, &QToolButton::clicked, this, &ViewUtilitiesWidget::zoomToFitRequested);
    connect(m_zoomToSelection, &QToolButton::clicked, this, &ViewUtilitiesWidget::zoomToSelectionRequested);
    connect(m_zoomToArea, &QToolButton::toggled, this, &ViewUtilitiesWidget::zoomAreaModeToggled);
    connect(m_crossingSelection, &QToolButton::toggled, this, &ViewUtilitiesWidget::crossingSelectionToggled);

    m_crossingSelection->setChecked(false);
    // The toggle starts unchecked, so this fires toggled and already runs the slot connected
    // above. The explicit call after it makes the first state independent of that signal.
    m_toggle->setChecked(true);
    setVisibleAllButtons(true);
}

QToolButton *ViewUtilitiesWidget::zoomToAreaButton() const
{
    return m_zoomToArea;
}

QToolButton *ViewUtilitiesWidget::crossingSelectionButton() const
{
    return m_crossingSelection;
}

void ViewUtilitiesWidget::setZoomAreaChecked(bool checked)
{
    if (m_zoomToArea->isChecked() == checked)
        return;
    // setChecked() would otherwise emit toggled, which is connected to zoomAreaModeToggled, and
    // the owner would hear its own change as a user's press.
    const QSignalBlocker blocker(m_zoomToArea);
    m_zoomToArea->setChecked(checked);
}

void ViewUtilitiesWidget::setVisibleAllButtons(bool visible)
{
    for (QWidget *button : {static_cast<QWidget *>(m_zoomToFit), static_cast<QWidget *>(m_zoomToSelection),
                            static_cast<QWidget *>(m_zoomToArea), static_cast<QWidget *>(m_crossingSelection)})
        button->setVisible(visible);
    // Hidden buttons drop out of the layout's size. Before scaling, the four buttons and their
    // gaps take 4 * 30 + 4 * 2 = 128 px, which the strip gives up when they are hidden.
    adjustSize();
}
