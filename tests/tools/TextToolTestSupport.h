#pragma once

#include "app/UiFonts.h"
#include "document/HV_QGraphicsScene.h"
#include "document/HV_TextItem.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QTextCursor>
#include <QTextDocument>

// Texts laid out in the embedded Inter, as the program draws them.
namespace TextToolTest {

inline bool registerInter()
{
    return registerUiFonts() && QFontDatabase().families().contains(QStringLiteral("Inter"));
}

// A text of that size at a point, in the scene and on a layer like a typed one.
inline HV_TextItem *addText(HV_QGraphicsScene &scene, const QString &text, const QPointF &pos,
                            double size = 10.0)
{
    auto *item = new HV_TextItem(pos);
    item->setFontFamily(QStringLiteral("Inter"));
    item->setFontSize(size);
    item->setHtml(text.toHtmlEscaped());
    scene.addItem(item);
    scene.addItemsWithUndo({item}, QStringLiteral("Add Text"));
    return item;
}

inline void select(HV_QGraphicsScene &scene, const QList<QGraphicsItem *> &items)
{
    scene.clearSelection();
    for (QGraphicsItem *item : items)
        item->setSelected(true);
    scene.refreshSelectionNow();
}

// Focus reaches items only in an active scene; no view is needed for that.
inline void activate(HV_QGraphicsScene &scene)
{
    QEvent activation(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&scene, &activation);
}

// Formats the characters [from, to) directly in the document.
inline void formatRange(HV_TextItem *item, int from, int to, const QTextCharFormat &format)
{
    QTextCursor cursor(item->document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(format);
}

} // namespace TextToolTest
