#include "document/HV_QGraphicsTextItem.h"

#include "document/HV_TextItem.h"
#include "document/TextPictureStandIn.h"

#include <QKeyEvent>
#include <QGraphicsSceneMouseEvent>
#include <QStyleOptionGraphicsItem>
#include <QTextDocument>

namespace {

// Text HTML comes from documents, library entries and the clipboard. Qt's
// rich text would read every resource it names from the disk, or decode it
// from a data URL, in this process and unbounded: a document naming
// /dev/zero would never open, and any file would be decoded here, past the
// picture reader. A text shows text only.
class TextOnlyDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl &) override { return QVariant(); }
};

} // namespace

HV_QGraphicsTextItem::HV_QGraphicsTextItem(QGraphicsItem *parent)
    : QGraphicsTextItem(QString(), parent)
{
    setDocument(new TextOnlyDocument(this));
    TextPictureStandIn::install(document());
    setDefaultTextColor(QColor(215, 75, 65));
    setFlag(ItemIsSelectable, false);
    setFlag(ItemIsMovable, false);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setAcceptedMouseButtons(Qt::NoButton);
}

void HV_QGraphicsTextItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    if (auto *text = dynamic_cast<HV_TextItem *>(parentItem()))
        text->refreshTextColour();
    QStyleOptionGraphicsItem plain(*option);
    plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    QGraphicsTextItem::paint(painter, &plain, widget);
}

void HV_QGraphicsTextItem::focusOutEvent(QFocusEvent *event)
{
    QGraphicsTextItem::focusOutEvent(event);
    if (!editSessionOpen)
        return;
    if (auto *text = dynamic_cast<HV_TextItem *>(parentItem())) {
        text->endEditing();
        emit text->editingFinished();
    }
}

void HV_QGraphicsTextItem::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        if (auto *text = dynamic_cast<HV_TextItem *>(parentItem())) {
            text->endEditing();
            emit text->editingFinished();
        }
        event->accept();
        return;
    }
    QGraphicsTextItem::keyPressEvent(event);
}

void HV_QGraphicsTextItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    auto *text = dynamic_cast<HV_TextItem *>(parentItem());
    if (text && !text->isEditing()) {
        text->beginEditing(event);
        event->accept();
        return;
    }
    QGraphicsTextItem::mouseDoubleClickEvent(event);
}
