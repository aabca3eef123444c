#pragma once

#include <QGraphicsTextItem>

// The editable child of a text item: holds and draws the text document and
// hands the end of an editing session back to its text item. Never selected
// or moved by itself.
class HV_QGraphicsTextItem : public QGraphicsTextItem
{
    Q_OBJECT

public:
    enum { Type = UserType + 12 };

    explicit HV_QGraphicsTextItem(QGraphicsItem *parent);

    int type() const override { return Type; }

    // Set while an in-place editing session is open.
    bool editSessionOpen = false;

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;
};
