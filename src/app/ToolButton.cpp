/*
 * Sets up a tool button whose colours and corners come from a style sheet built as text. The sheet
 * holds the border choice and a radius worked out from the current size, so each setter that
 * changes one of these builds it again through applyStyle. The object name ties the rules to this
 * button and must be usable as a style sheet id.
 */
#include "app/ToolButton.h"

#include "app/Glyphs.h"

#include <algorithm>
#include <cmath>

namespace {

const QColor mainText(0x1F, 0x29, 0x37);
const QColor accentBlue(0x1A, 0x73, 0xE8);
const QColor disabledGrey(0xDC, 0xE0, 0xE6);

QString rgba(QColor colour, int alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(alpha);
}

} // namespace

ToolButton::ToolButton(int glyph, const QString &text, const QString &toolTip,
                       const QString &objectName, QWidget *parent, const QColor &accent,
                       bool checkable)
    : QToolButton(parent)
{
    // The default accent in the header equals mainText and gets the blue active colour; another
    // accent gets a darker shade of itself. Change the two values together.
    const QColor active = accent == mainText ? accentBlue : accent.darker(115);
    setIcon(Glyphs::stateIcon(glyph, accent, active, disabledGrey, 26));
    setIconSize(QSize(26, 26));
    if (!text.isEmpty()) {
        setText(text);
        setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        setFixedSize(58, 54);
    } else {
        setFixedSize(40, 40);
    }
    setToolTip(toolTip);
    setCursor(Qt::PointingHandCursor);
    setCheckable(checkable);
    setFocusPolicy(Qt::NoFocus);
    // Comes after the size is fixed, because the radius is computed from it.
    applyStyle(objectName, active);
}

void ToolButton::setBordered(bool on)
{
    m_bordered = on;
    applyStyle(objectName(), m_activeColour);
}

void ToolButton::setButtonSize(const QSize &size)
{
    setFixedSize(size);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    applyStyle(objectName(), m_activeColour);
}

// A 40 x 40 button gives 7.2, rounded to 7; 58 x 54 gives 9.72, rounded to 10 and limited to 8.
int ToolButton::cornerRadius() const
{
    const long radius = std::lround(std::min(width(), height()) * 0.18);
    return int(std::clamp(radius, 4L, 8L));
}

void ToolButton::applyStyle(const QString &name, const QColor &active)
{
    setObjectName(name);
    m_activeColour = active;
    const QString accent = active.name(QColor::HexRgb);
    const QString hover = rgba(active, 20);
    const QString pressed = rgba(active, 38);
    // A transparent border still takes its pixel, so the content doesn't shift when hovering
    // colours it.
    const QString border = m_bordered ? QStringLiteral("#DCE0E6") : QStringLiteral("transparent");

    QString sheet =
        QStringLiteral("QToolButton#%1{background:%2;border:1px solid %6;border-radius:%7px;"
                       "color:%3;font:normal normal %4px '%5';padding:0px;}")
            .arg(name, QStringLiteral("#FFFFFF"), QStringLiteral("#3C4450"), QStringLiteral("11"),
                 QStringLiteral("Inter"), border, QString::number(cornerRadius()));
    sheet += QStringLiteral("QToolButton#%1:hover{background:%2;border:1px solid %3;color:%3;}")
                 .arg(name, hover, accent);
    sheet += QStringLiteral("QToolButton#%1:pressed{background:%2;border:1px solid %3;color:%3;}")
                 .arg(name, pressed, accent);
    sheet += QStringLiteral("QToolButton#%1:checked{background:%2;border:1px solid %3;color:%3;}")
                 .arg(name, pressed, accent);
    // The state rules weigh the same, so the later one wins: disabled comes last to override
    // checked, and checked overrides hover.
    sheet += QStringLiteral("QToolButton#%1:disabled{background:%2;border:1px solid %4;color:%3;}")
                 .arg(name, QStringLiteral("#FFFFFF"), QStringLiteral("#DCE0E6"), border);
    setStyleSheet(sheet);
}
