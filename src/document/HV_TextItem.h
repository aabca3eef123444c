#pragma once

#include "document/HV_PlotObject.h"

#include <QFont>
#include <QGraphicsObject>
#include <QTextCharFormat>
#include <QTextCursor>

class HV_QGraphicsTextItem;
class QGraphicsSceneMouseEvent;
class QTextBlockFormat;
class QTextDocument;

// Rich text edited in place on the canvas. The text lives in a child editor;
// this item owns its size, colour and layout rules. Small caps are emulated
// in the document (capitals at two sizes) so that drawing, measuring and
// outlines agree, and turned back into real small caps for storage.
class HV_TextItem : public QGraphicsObject, public HV_PlotObject
{
    Q_OBJECT

public:
    enum { Type = UserType + 7 };

    // The character property that marks text meant as small caps.
    static constexpr int smallCapsMarker = QTextFormat::UserProperty + 1;

    explicit HV_TextItem(const QPointF &pos, QGraphicsItem *parent = nullptr);
    ~HV_TextItem() override;

    int type() const override { return Type; }

    static constexpr double defaultFontSize = 10.0;

    // Text size in millimetres; sizes <= 0 are ignored.
    void setFontSize(double size);
    double fontSize() const { return m_fontSize; }
    // The size as applied: rounded half away from zero, at least 1, at most
    // 16777215.
    int fullPixelSize() const;
    int smallCapsPixelSize() const;
    static int fullPixelSizeFor(double size);
    static int smallCapsPixelSizeFor(int fullPixelSize);
    // The editor's text width for a document's ideal width: up to the next
    // hundredth, plus 0.01.
    static double textWidthForIdealWidth(double idealWidth);

    void setFontFamily(const QString &family);
    void setHtml(const QString &html);
    // Real small caps at the full size, for documents, library entries and
    // clones; every size as it shows, whatever the reading document's font.
    QString storageHtml() const;
    // The size to store beside storageHtml: the one setStorageHtml settles
    // on when it reads that text back, so that a text read and written
    // again writes the same.
    double storedFontSize() const;
    // Takes stored text back as it showed when it was stored: every fragment
    // keeps the size its HTML gives, and only fragments that give none take
    // storedSize (ignored when <= 0). The font size stays storedSize where
    // a character shows it, and becomes the first character's pixel size
    // where none does.
    void setStorageHtml(const QString &html, double storedSize);
    void mergeCharFormat(const QTextCharFormat &format);
    void mergeBlockFormat(const QTextBlockFormat &format);
    QTextCharFormat currentCharFormat() const;
    QTextBlockFormat currentBlockFormat() const;

    QTextDocument *document() const;
    QRectF textBoundingRect() const;
    HV_QGraphicsTextItem *editor() const { return m_editor; }
    QColor appearanceColour() const { return m_appearanceColour; }

    bool isEditing() const;
    void beginEditing(QGraphicsSceneMouseEvent *event);
    // True when the text, trimmed of white space, is not empty.
    bool endEditing();

    // The laid-out text as outlines, in this item's coordinates.
    QPainterPath glyphOutlinePath() const;

    QString toPlainText() const;
    QFont font() const;
    void setFont(const QFont &font);
    QTextCursor textCursor() const;
    void setTextCursor(const QTextCursor &cursor);

    void refreshTextColour();

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    void applyAppearance(const QColor &layerColour, int renderFlags) override;

signals:
    void editingFinished();

protected:
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    void applyFontSize();
    void setEditorPixelSize(int pixels);
    void replaceText(const QString &html);
    void relayout();
    void applySmallCaps();
    void matchLinesAfterBreaks();
    void pinFragmentFonts();
    void settleFormatOrder();

    HV_QGraphicsTextItem *m_editor;
    QColor m_appearanceColour;
    double m_fontSize = defaultFontSize;
    mutable QRectF m_outlineBounds;
    mutable bool m_outlineBoundsValid = false;
    bool m_relayoutGuard = false;
};
