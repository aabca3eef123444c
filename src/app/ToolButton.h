#pragma once

#include <QColor>
#include <QToolButton>

// The square glyph button of tool bars and panels: icon only (40 x 40) or
// icon over text (58 x 54), with a per-state colour style sheet whose corner
// radius follows the button's size.
class ToolButton : public QToolButton
{
    Q_OBJECT
public:
    ToolButton(int glyph, const QString &text, const QString &toolTip, const QString &objectName,
               QWidget *parent = nullptr, const QColor &accent = QColor(0x1F, 0x29, 0x37),
               bool checkable = false);

    void setBordered(bool on);
    void setButtonSize(const QSize &size);

    // (Re)builds the style sheet for the name and the active colour.
    void applyStyle(const QString &objectName, const QColor &activeColour);

    QColor activeColour() const { return m_activeColour; }
    int cornerRadius() const;

private:
    QColor m_activeColour;
    bool m_bordered = false;
};
