#pragma once

#include <QObject>
#include <QTextObjectInterface>

class QTextDocument;

// Lays out the pictures that text HTML names without them: each takes the
// width and height its HTML gives (none without them) and draws nothing.
// Qt's own picture handler reads the named file, or decodes a data URL, in
// this process and unbounded, whenever the text is laid out.
class TextPictureStandIn : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    // Takes the document's pictures over; owned by the document.
    static void install(QTextDocument *document);

    QSizeF intrinsicSize(QTextDocument *document, int positionInDocument, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int positionInDocument,
                    const QTextFormat &format) override;

private:
    using QObject::QObject;
};
