#pragma once

#include <QToolButton>

class QStylePainter;

// A card button of the machine control bar: its icon and text are drawn as
// one group centred on the button. A text too long for the button is elided
// at the right; when fewer than three characters would remain beside the
// icon, the icon is left out and the text alone takes the width.
class CenteredActionButton : public QToolButton
{
    Q_OBJECT

public:
    explicit CenteredActionButton(QWidget *parent = nullptr);

    // What the button shows at its present width and font.
    struct Fit
    {
        QString text;
        bool withIcon = true;
    };
    Fit fitLabel() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    // The frame and background the style sheet gives, without icon and
    // text; a subclass that lays out its own label starts with it.
    void paintFrame(QStylePainter &painter);
    bool isHovered() const;
    // The icon at its size in the mode of the button's state (off).
    QPixmap statePixmap() const;

private:
    int iconGap() const;
};
