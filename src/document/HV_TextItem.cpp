#include "document/HV_TextItem.h"

#include "document/DocumentSceneLink.h"
#include "document/HV_QGraphicsTextItem.h"

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QRawFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>
#include <memory>

namespace {

const QColor defaultTextColour(215, 75, 65);

bool isLowerCaseChar(QChar c)
{
    const ushort u = c.unicode();
    if (u >= 'a' && u <= 'z')
        return true;
    return u >= 128 && c.category() == QChar::Letter_Lowercase;
}

struct FormatRange
{
    int start;
    int length;
    QTextCharFormat format;
};

enum class RangeEdit { Merge, Replace };

void mergeRanges(QTextDocument *doc, const QList<FormatRange> &ranges, bool joinPrevious,
                 RangeEdit edit = RangeEdit::Merge)
{
    if (ranges.isEmpty())
        return;
    QTextCursor cursor(doc);
    if (joinPrevious)
        cursor.joinPreviousEditBlock();
    else
        cursor.beginEditBlock();
    for (const FormatRange &r : ranges) {
        cursor.setPosition(r.start);
        cursor.setPosition(r.start + r.length, QTextCursor::KeepAnchor);
        if (edit == RangeEdit::Replace)
            cursor.setCharFormat(r.format);
        else
            cursor.mergeCharFormat(r.format);
    }
    cursor.endEditBlock();
}

void mergeIntoWholeDocument(QTextDocument *doc, const QTextCharFormat &format)
{
    QTextCursor cursor(doc);
    cursor.select(QTextCursor::Document);
    cursor.beginEditBlock();
    cursor.mergeCharFormat(format);
    // The characters' merge reaches the formats of the blocks it runs into,
    // not the first block's own: an empty first line would keep its size.
    cursor.mergeBlockCharFormat(format);
    cursor.endEditBlock();
}

template <typename Visit>
void forEachFragment(const QTextDocument *doc, Visit visit)
{
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid())
                visit(block, fragment);
        }
    }
}

// A character is laid out in whichever of its pixel and point sizes was set
// last, but HTML writes a format that holds both in points, and a format set
// again in another order shows the other. Dropping the one not in force
// changes nothing shown. A size step overrides both; without it, which one
// is in force is what the font of the format's own properties says.
bool keepSizeInForce(QTextCharFormat &format)
{
    if (!format.hasProperty(QTextFormat::FontPixelSize) || !format.hasProperty(QTextFormat::FontPointSize))
        return false;
    QTextCharFormat own = format;
    own.clearProperty(QTextFormat::FontSizeAdjustment);
    const bool pixelsInForce = own.font().pixelSize() > 0;
    format.clearProperty(pixelsInForce ? QTextFormat::FontPointSize : QTextFormat::FontPixelSize);
    return true;
}

// A size step (<font size="1"> to "7", "x-large" and the like) scales the
// font of whatever document shows it: the size it shows here takes its place.
bool writeStepAsShown(QTextCharFormat &format)
{
    if (!format.hasProperty(QTextFormat::FontSizeAdjustment))
        return false;
    // As laid out: resolved against the document's font, the step applied.
    const QFont shown = format.font();
    format.clearProperty(QTextFormat::FontSizeAdjustment);
    if (shown.pixelSize() > 0) {
        format.clearProperty(QTextFormat::FontPointSize);
        format.setProperty(QTextFormat::FontPixelSize, shown.pixelSize());
    } else {
        format.clearProperty(QTextFormat::FontPixelSize);
        format.setProperty(QTextFormat::FontPointSize, shown.pointSizeF());
    }
    return true;
}

// Rich text writes a point size to six significant digits, and one of a
// million points or more in a form its own reader drops: a size is held at
// what it reads back as, so that a text shows after Open what it showed.
bool holdPointSizeAsWritten(QTextCharFormat &format)
{
    if (!format.hasProperty(QTextFormat::FontPointSize))
        return false;
    constexpr double largestWritten = 999999;
    const double size = format.doubleProperty(QTextFormat::FontPointSize);
    const double held = size < largestWritten ? QString::number(size).toDouble() : largestWritten;
    if (held == size)
        return false;
    format.setProperty(QTextFormat::FontPointSize, held);
    return true;
}

// The size stored text settles on when read. The stored size stands where
// a character shows it; a text none of whose characters shows it (older
// texts stored no size, and some kept a stale one) takes the pixel size of
// its first character, where that has one. pixelsOf gives a character's
// pixel size as stored, or 0 for a size in points.
template <typename PixelsOf>
double settledFontSize(const QTextDocument *doc, double storedSize, PixelsOf pixelsOf)
{
    const int stored = HV_TextItem::fullPixelSizeFor(storedSize);
    int first = 0;
    bool seen = false;
    bool storedShown = false;
    forEachFragment(doc, [&](const QTextBlock &, const QTextFragment &fragment) {
        const int pixels = pixelsOf(fragment.charFormat());
        if (!seen)
            first = pixels;
        seen = true;
        storedShown = storedShown || pixels == stored;
    });
    return storedShown || first <= 0 ? storedSize : first;
}

// The same properties in the order of their keys. Formats are compared
// property by property in the order they were set: the same properties set
// in another order (by a span and the pinning of fragment fonts, say) make
// a second format, and the layout a second run of text.
QTextCharFormat inKeyOrder(const QTextCharFormat &format)
{
    QTextCharFormat settled;
    const QMap<int, QVariant> properties = format.properties();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        settled.setProperty(it.key(), it.value());
    return settled;
}

// QTextDocument::clone() pours the text into the new document's own first
// block, which keeps that block's formats: the first line's margins and
// alignment, and the height of an empty first line, would be the defaults.
std::unique_ptr<QTextDocument> wholeCopy(const QTextDocument *doc)
{
    std::unique_ptr<QTextDocument> copy(doc->clone());
    QTextCursor first(copy.get());
    first.setBlockFormat(doc->begin().blockFormat());
    first.setBlockCharFormat(doc->begin().charFormat());
    return copy;
}

// Every fragment's format and every block's own character format (the
// format of an empty line), through edit(format), which says whether it
// changed the format.
template <typename Edit>
void editEveryCharFormat(QTextDocument *doc, Edit edit)
{
    QList<FormatRange> changes;
    forEachFragment(doc, [&](const QTextBlock &, const QTextFragment &fragment) {
        QTextCharFormat format = fragment.charFormat();
        if (edit(format))
            changes.append({fragment.position(), fragment.length(), format});
    });
    mergeRanges(doc, changes, false, RangeEdit::Replace);
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QTextCharFormat format = block.charFormat();
        if (edit(format))
            QTextCursor(block).setBlockCharFormat(format);
    }
}

// Gives every character and every empty line the size it shows, as one
// pixel or point size: HTML read back elsewhere then shows the same
// whatever the reading document's font.
void writeSizesAsShown(QTextDocument *doc)
{
    editEveryCharFormat(doc, [](QTextCharFormat &format) {
        const bool stepped = writeStepAsShown(format);
        return keepSizeInForce(format) || stepped;
    });
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // A heading is written as <h1> to <h6>, whose reading steps its
        // text's size again; its sizes, weight and margins are written
        // with the text as they show.
        QTextBlockFormat blockFormat = block.blockFormat();
        if (blockFormat.hasProperty(QTextFormat::HeadingLevel)) {
            blockFormat.clearProperty(QTextFormat::HeadingLevel);
            QTextCursor(block).setBlockFormat(blockFormat);
        }
    }
}

// Gives a format the family, size, weight and slant it shows where it
// leaves them to the document's font, and drops a list of families that
// holds its family alone (HTML sets both). True when it changed.
bool pinOwnFont(QTextCharFormat &format, const QFont &defaults)
{
    bool changed = false;
    if (!format.hasProperty(QTextFormat::FontFamily)) {
        format.setProperty(QTextFormat::FontFamily, defaults.family());
        changed = true;
    }
    if (format.hasProperty(QTextFormat::FontFamilies)
        && format.property(QTextFormat::FontFamilies).toStringList() == QStringList(format.fontFamily())) {
        format.clearProperty(QTextFormat::FontFamilies);
        changed = true;
    }
    if (!format.hasProperty(QTextFormat::FontPixelSize) && !format.hasProperty(QTextFormat::FontPointSize)
        && !format.hasProperty(QTextFormat::FontSizeAdjustment)) {
        if (defaults.pixelSize() > 0)
            format.setProperty(QTextFormat::FontPixelSize, defaults.pixelSize());
        else
            format.setProperty(QTextFormat::FontPointSize, defaults.pointSizeF());
        changed = true;
    }
    if (!format.hasProperty(QTextFormat::FontWeight)) {
        format.setProperty(QTextFormat::FontWeight, defaults.weight());
        changed = true;
    }
    if (!format.hasProperty(QTextFormat::FontItalic)) {
        format.setProperty(QTextFormat::FontItalic, defaults.italic());
        changed = true;
    }
    return changed;
}

// The document's font is written as the body's, which reading takes for
// whatever a format leaves open and which the reading item's own font need
// not match. Every fragment and every block's own format is given the
// family, size, weight and slant it shows, and the body becomes what the
// first line shows, which reading gives back as the body: the text writes
// the same however often it is read and written.
void writeOwnFont(QTextDocument *doc)
{
    const QFont defaults = doc->defaultFont();
    editEveryCharFormat(doc, [&defaults](QTextCharFormat &format) { return pinOwnFont(format, defaults); });
    const QFont first = doc->begin().charFormat().font();
    QFont body(first.family());
    if (first.pixelSize() > 0)
        body.setPixelSize(first.pixelSize());
    else
        body.setPointSizeF(first.pointSizeF());
    body.setWeight(first.weight());
    body.setItalic(first.italic());
    doc->setDefaultFont(body);
}

} // namespace

HV_TextItem::HV_TextItem(const QPointF &pos, QGraphicsItem *parent)
    : QGraphicsObject(parent)
    , m_editor(new HV_QGraphicsTextItem(this))
{
    setPos(pos);
    setFlag(ItemIsSelectable, true);
    setFlag(ItemSendsGeometryChanges, true);
    applyFontSize();
    connect(m_editor->document(), &QTextDocument::contentsChanged, this, [this]() {
        if (!m_relayoutGuard)
            relayout();
    });
}

HV_TextItem::~HV_TextItem()
{
    // The editor outlives this object's own part: it must not call back.
    m_editor->editSessionOpen = false;
    disconnect(m_editor->document(), nullptr, this, nullptr);
}

int HV_TextItem::fullPixelSizeFor(double size)
{
    // A stored size past the largest pixel size Qt's rich text reads back
    // (2^24 - 1) is held there, so that the text reads as it was written.
    constexpr int largest = 0xFFFFFF;
    if (!(size >= 1.0))
        return 1;
    return size < largest ? int(std::lround(size)) : largest;
}

int HV_TextItem::smallCapsPixelSizeFor(int full)
{
    return full <= 1 ? 1 : int((7 * qint64(full) + 5) / 10);
}

double HV_TextItem::textWidthForIdealWidth(double idealWidth)
{
    return std::ceil(idealWidth * 100.0) / 100.0 + 0.01;
}

int HV_TextItem::fullPixelSize() const
{
    return fullPixelSizeFor(m_fontSize);
}

int HV_TextItem::smallCapsPixelSize() const
{
    return smallCapsPixelSizeFor(fullPixelSize());
}

void HV_TextItem::setFontSize(double size)
{
    if (!(size > 0.0))
        return;
    m_fontSize = size;
    applyFontSize();
}

void HV_TextItem::setFontFamily(const QString &family)
{
    QFont f = m_editor->font();
    f.setFamily(family);
    m_editor->setFont(f);
    if (!document()->isEmpty()) {
        QTextCharFormat format;
        format.setFontFamily(family);
        mergeIntoWholeDocument(document(), format);
    }
    applyFontSize();
}

void HV_TextItem::setHtml(const QString &html)
{
    prepareGeometryChange();
    replaceText(html);
    if (!m_relayoutGuard)
        relayout();
}

void HV_TextItem::setStorageHtml(const QString &html, double storedSize)
{
    if (storedSize > 0.0)
        m_fontSize = storedSize;
    prepareGeometryChange();
    // Pinning gives the fragments that carry no size the editor's: the stored one.
    setEditorPixelSize(fullPixelSize());
    replaceText(html);
    // The HTML's own sizes are what the text showed; the stored size is
    // kept where a character shows it, so that a size such as 10.4 survives.
    m_fontSize = settledFontSize(document(), m_fontSize,
                                 [](const QTextCharFormat &format) { return std::max(0, format.font().pixelSize()); });
    // The emulated small caps and the HTML written next follow the size settled here.
    setEditorPixelSize(fullPixelSize());
    if (!m_relayoutGuard)
        relayout();
}

double HV_TextItem::storedFontSize() const
{
    // The characters as storageHtml writes them: at the sizes they show,
    // emulated small caps at the full size.
    const int full = fullPixelSize();
    return settledFontSize(document(), m_fontSize, [full](const QTextCharFormat &format) {
        return format.boolProperty(smallCapsMarker) ? full : std::max(0, format.font().pixelSize());
    });
}

QString HV_TextItem::storageHtml() const
{
    const std::unique_ptr<QTextDocument> copy = wholeCopy(document());
    writeSizesAsShown(copy.get());
    writeOwnFont(copy.get());
    QList<FormatRange> ranges;
    QTextCharFormat real;
    real.setFontCapitalization(QFont::SmallCaps);
    real.setProperty(QTextFormat::FontPixelSize, fullPixelSize());
    forEachFragment(copy.get(), [&](const QTextBlock &, const QTextFragment &fragment) {
        if (fragment.charFormat().boolProperty(smallCapsMarker))
            ranges.append({fragment.position(), fragment.length(), real});
    });
    mergeRanges(copy.get(), ranges, false);
    // Neighbouring fragments whose formats differ only in what HTML leaves
    // out (a weight set back to the text's own, say) are written as two
    // spans of one style, which reading joins: opened again, the text would
    // save otherwise. Written from what reading gives back, it saves the same
    // however often it is opened and saved.
    QTextDocument settled;
    settled.setDefaultFont(copy->defaultFont());
    settled.setHtml(copy->toHtml());
    return settled.toHtml();
}

void HV_TextItem::mergeCharFormat(const QTextCharFormat &format)
{
    QTextCharFormat f = format;
    if (f.hasProperty(QTextFormat::FontCapitalization)) {
        const QFont::Capitalization caps = f.fontCapitalization();
        f.setProperty(smallCapsMarker, caps == QFont::SmallCaps);
        if (caps == QFont::SmallCaps)
            f.setFontCapitalization(QFont::MixedCase);
        else
            f.setProperty(QTextFormat::FontPixelSize, fullPixelSize());
    }
    prepareGeometryChange();

    QTextCursor cursor = m_editor->textCursor();
    if (isEditing() && cursor.hasSelection()) {
        cursor.mergeCharFormat(f);
        m_editor->setTextCursor(cursor);
    } else {
        mergeIntoWholeDocument(document(), f);
        QFont font = m_editor->font();
        if (f.hasProperty(QTextFormat::FontFamily))
            font.setFamily(f.fontFamily());
        if (f.hasProperty(QTextFormat::FontWeight))
            font.setWeight(f.fontWeight() > 74 ? QFont::Bold : QFont::Normal);
        if (f.hasProperty(QTextFormat::FontItalic))
            font.setItalic(f.fontItalic());
        if (f.hasProperty(QTextFormat::TextUnderlineStyle) || f.hasProperty(QTextFormat::FontUnderline))
            font.setUnderline(f.fontUnderline());
        if (f.hasProperty(QTextFormat::FontStrikeOut))
            font.setStrikeOut(f.fontStrikeOut());
        if (f.hasProperty(QTextFormat::FontCapitalization)) {
            const QFont::Capitalization caps = f.fontCapitalization();
            font.setCapitalization(caps == QFont::SmallCaps ? QFont::MixedCase : caps);
        }
        m_editor->setFont(font);
        applyFontSize();
    }
    pinFragmentFonts();
    if (!m_relayoutGuard)
        relayout();
}

void HV_TextItem::mergeBlockFormat(const QTextBlockFormat &format)
{
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(format);
    if (!m_relayoutGuard)
        relayout();
}

QTextCharFormat HV_TextItem::currentCharFormat() const
{
    QTextCharFormat format;
    if (isEditing()) {
        format = m_editor->textCursor().charFormat();
    } else {
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        format = cursor.charFormat();
        if (document()->isEmpty())
            format.setFont(m_editor->font());
    }
    if (format.boolProperty(smallCapsMarker))
        format.setFontCapitalization(QFont::SmallCaps);
    return format;
}

QTextBlockFormat HV_TextItem::currentBlockFormat() const
{
    if (isEditing())
        return m_editor->textCursor().blockFormat();
    return document()->begin().blockFormat();
}

QTextDocument *HV_TextItem::document() const
{
    return m_editor->document();
}

QRectF HV_TextItem::textBoundingRect() const
{
    return m_editor->boundingRect();
}

bool HV_TextItem::isEditing() const
{
    return (m_editor->textInteractionFlags() & Qt::TextEditorInteraction) == Qt::TextEditorInteraction;
}

void HV_TextItem::beginEditing(QGraphicsSceneMouseEvent *event)
{
    const bool wasEditing = isEditing();
    prepareGeometryChange();
    m_editor->setTextInteractionFlags(Qt::TextEditorInteraction);
    m_editor->setAcceptedMouseButtons(Qt::AllButtons);
    if (!wasEditing)
        m_editor->editSessionOpen = true;

    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    if (event && layout) {
        const QPointF p = m_editor->mapFromScene(event->scenePos());
        const int position = layout->hitTest(p, Qt::FuzzyHit);
        if (position >= 0) {
            QTextCursor cursor(document());
            cursor.setPosition(position);
            cursor.select(QTextCursor::WordUnderCursor);
            m_editor->setTextCursor(cursor);
        }
    } else {
        QTextCursor cursor = m_editor->textCursor();
        cursor.movePosition(QTextCursor::End);
        m_editor->setTextCursor(cursor);
    }
    m_editor->setFocus(Qt::MouseFocusReason);
    update();
}

bool HV_TextItem::endEditing()
{
    // Cleared first, so that the focus loss below does not end the session again.
    m_editor->editSessionOpen = false;
    if (m_editor->hasFocus())
        m_editor->clearFocus();
    prepareGeometryChange();
    if (m_editor->textInteractionFlags() != Qt::NoTextInteraction)
        m_editor->setTextInteractionFlags(Qt::NoTextInteraction);
    m_editor->setAcceptedMouseButtons(Qt::NoButton);
    QTextCursor cursor = m_editor->textCursor();
    if (cursor.hasSelection()) {
        cursor.clearSelection();
        m_editor->setTextCursor(cursor);
    }
    update();
    return !toPlainText().trimmed().isEmpty();
}

QPainterPath HV_TextItem::glyphOutlinePath() const
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const QTextDocument *doc = document();
    if (!doc)
        return path;
    doc->documentLayout()->documentSize();

    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        if (!layout)
            continue;
        const QPointF origin = layout->position();
        for (int li = 0; li < layout->lineCount(); ++li) {
            const QTextLine line = layout->lineAt(li);
            const int lineStart = line.textStart();
            const int lineEnd = lineStart + line.textLength();
            for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.isValid())
                    continue;
                const int fragStart = fragment.position() - block.position();
                const int from = std::max(fragStart, lineStart);
                const int to = std::min(fragStart + fragment.length(), lineEnd);
                if (from >= to)
                    continue;
                const QTextCharFormat::VerticalAlignment valign = fragment.charFormat().verticalAlignment();
                const QList<QGlyphRun> runs = line.glyphRuns(from, to - from);
                for (const QGlyphRun &run : runs) {
                    const QVector<quint32> glyphs = run.glyphIndexes();
                    if (glyphs.isEmpty())
                        continue;
                    const QVector<QPointF> positions = run.positions();
                    const QRawFont raw = run.rawFont();
                    const double ascent = raw.ascent();
                    const double descent = raw.descent();
                    double x0 = origin.x();
                    double y0 = origin.y();
                    if (valign == QTextCharFormat::AlignSubScript)
                        y0 += (ascent + descent) / 6.0;
                    else if (valign == QTextCharFormat::AlignSuperScript)
                        y0 -= (ascent + descent) * 0.5;
                    const QPointF offset(x0, y0);
                    for (int g = 0; g < glyphs.size() && g < positions.size(); ++g) {
                        const QPainterPath glyph = raw.pathForGlyph(glyphs.at(g));
                        if (!glyph.isEmpty())
                            path.addPath(glyph.translated(positions.at(g) + offset));
                    }
                    if (!(run.underline() || run.overline() || run.strikeOut()) || positions.isEmpty())
                        continue;
                    const QVector<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
                    // Without advances the last glyph's own extent closes the decoration.
                    const double lastAdvance = advances.size() == glyphs.size()
                        ? advances.last().x()
                        : raw.boundingRect(glyphs.last()).right();
                    const double left = std::floor(positions.first().x() + x0);
                    const double right = std::floor(x0 + positions.last().x() + lastAdvance);
                    const double baseline = y0 + positions.first().y();
                    const double thickness = std::max(0.05, raw.lineThickness());
                    const double width = right - left;
                    if (run.underline()) {
                        const double underlinePos = raw.underlinePosition();
                        double u = std::ceil(underlinePos) + 0.5;
                        if (descent >= underlinePos)
                            u = std::min(u, descent - 0.5);
                        path.addRect(QRectF(left, u + baseline - thickness / 2.0, width, thickness));
                    }
                    if (run.strikeOut())
                        path.addRect(QRectF(left, baseline - ascent / 3.0 - thickness / 2.0, width, thickness));
                    if (run.overline())
                        path.addRect(QRectF(left, baseline - ascent - thickness / 2.0, width, thickness));
                }
            }
        }
    }
    return path;
}

QString HV_TextItem::toPlainText() const
{
    return m_editor->toPlainText();
}

QFont HV_TextItem::font() const
{
    return m_editor->font();
}

void HV_TextItem::setFont(const QFont &font)
{
    prepareGeometryChange();
    m_editor->setFont(font);
    if (!m_relayoutGuard)
        relayout();
}

QTextCursor HV_TextItem::textCursor() const
{
    return m_editor->textCursor();
}

void HV_TextItem::setTextCursor(const QTextCursor &cursor)
{
    m_editor->setTextCursor(cursor);
}

void HV_TextItem::refreshTextColour()
{
    const QColor colour = m_appearanceColour.isValid() ? m_appearanceColour : defaultTextColour;
    if (m_editor->defaultTextColor() != colour)
        m_editor->setDefaultTextColor(colour);
}

QRectF HV_TextItem::boundingRect() const
{
    if (!isEditing()) {
        if (!m_outlineBoundsValid) {
            m_outlineBounds = glyphOutlinePath().boundingRect();
            m_outlineBoundsValid = true;
        }
        if (m_outlineBounds.width() > 0 && m_outlineBounds.height() > 0)
            return m_outlineBounds;
    }
    return m_editor->boundingRect();
}

QPainterPath HV_TextItem::shape() const
{
    QPainterPath path;
    path.addRect(boundingRect());
    return path;
}

void HV_TextItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (!isEditing())
        return;
    QPen pen(QColor(50, 185, 80), 0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(boundingRect());
}

void HV_TextItem::applyAppearance(const QColor &layerColour, int)
{
    m_appearanceColour = layerColour;
    m_editor->setDefaultTextColor(layerColour.isValid() ? layerColour : defaultTextColour);
    update();
}

void HV_TextItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    beginEditing(event);
    event->accept();
}

QVariant HV_TextItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    switch (change) {
    case ItemPositionHasChanged:
    case ItemTransformHasChanged:
        requestSelectionRefit(this);
        break;
    case ItemSelectedHasChanged:
        if (!value.toBool() && isEditing())
            endEditing();
        refreshTextColour();
        break;
    default:
        break;
    }
    return QGraphicsObject::itemChange(change, value);
}

void HV_TextItem::setEditorPixelSize(int pixels)
{
    QFont f = m_editor->font();
    f.setPixelSize(pixels);
    m_editor->setFont(f);
}

void HV_TextItem::replaceText(const QString &html)
{
    // Held back until the fragments are pinned: the small-caps emulation
    // must not run on fragments whose sizes are not settled yet.
    const bool guarded = m_relayoutGuard;
    m_relayoutGuard = true;
    m_editor->setHtml(html);
    pinFragmentFonts();
    m_relayoutGuard = guarded;
}

void HV_TextItem::applyFontSize()
{
    const int pixels = fullPixelSize();
    prepareGeometryChange();
    setEditorPixelSize(pixels);
    if (!document()->isEmpty()) {
        QTextCharFormat format;
        format.setProperty(QTextFormat::FontPixelSize, pixels);
        mergeIntoWholeDocument(document(), format);
    }
    if (!m_relayoutGuard)
        relayout();
}

void HV_TextItem::relayout()
{
    m_relayoutGuard = true;
    prepareGeometryChange();
    // Text pasted or dropped into the editor reaches here unsettled.
    settleFormatOrder();
    applySmallCaps();
    matchLinesAfterBreaks();
    m_editor->setTextWidth(-1);
    const double ideal = document()->idealWidth();
    if (ideal > 0)
        m_editor->setTextWidth(textWidthForIdealWidth(ideal));
    m_outlineBoundsValid = false;
    m_relayoutGuard = false;
    update();
}

void HV_TextItem::matchLinesAfterBreaks()
{
    // A line that holds nothing but a line break, and the empty line after a
    // break that ends a paragraph, are laid out in the paragraph's own
    // format too, which HTML writes only for an empty paragraph: read back,
    // such a line would take the body's size. A paragraph with breaks takes
    // the format of its last character, which HTML keeps.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (!block.text().contains(QChar::LineSeparator))
            continue;
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock);
        const QTextCharFormat last = cursor.charFormat();
        if (block.charFormat() == last)
            continue;
        cursor.joinPreviousEditBlock();
        cursor.setBlockCharFormat(last);
        cursor.endEditBlock();
    }
}

void HV_TextItem::applySmallCaps()
{
    const int full = fullPixelSize();
    const int small = smallCapsPixelSize();
    QList<FormatRange> changes;
    forEachFragment(document(), [&](const QTextBlock &, const QTextFragment &fragment) {
        const QTextCharFormat format = fragment.charFormat();
        const bool realSmallCaps = format.hasProperty(QTextFormat::FontCapitalization)
            && format.fontCapitalization() == QFont::SmallCaps;
        if (!realSmallCaps && !format.boolProperty(smallCapsMarker))
            return;
        const QString text = fragment.text();
        int runStart = 0;
        while (runStart < text.size()) {
            const bool lower = isLowerCaseChar(text.at(runStart));
            int runEnd = runStart + 1;
            while (runEnd < text.size() && isLowerCaseChar(text.at(runEnd)) == lower)
                ++runEnd;
            const QFont::Capitalization caps = lower ? QFont::AllUppercase : QFont::MixedCase;
            const int size = lower ? small : full;
            // A point size or a size step would override the pixel size
            // given here: emulated small caps show at the item's sizes.
            const bool sizedOtherwise = format.hasProperty(QTextFormat::FontPointSize)
                || format.hasProperty(QTextFormat::FontSizeAdjustment);
            const bool alreadyThere = !realSmallCaps && !sizedOtherwise && format.fontCapitalization() == caps
                && format.intProperty(QTextFormat::FontPixelSize) == size;
            if (!alreadyThere) {
                QTextCharFormat wanted = format;
                wanted.clearProperty(QTextFormat::FontPointSize);
                wanted.clearProperty(QTextFormat::FontSizeAdjustment);
                wanted.setProperty(smallCapsMarker, true);
                wanted.setFontCapitalization(caps);
                wanted.setProperty(QTextFormat::FontPixelSize, size);
                changes.append({fragment.position() + runStart, runEnd - runStart, wanted});
            }
            runStart = runEnd;
        }
    });
    mergeRanges(document(), changes, true, RangeEdit::Replace);
}

void HV_TextItem::pinFragmentFonts()
{
    const QFont defaults = document()->defaultFont();
    QList<FormatRange> changes;
    forEachFragment(document(), [&](const QTextBlock &, const QTextFragment &fragment) {
        const QTextCharFormat format = fragment.charFormat();
        QTextCharFormat wanted;
        bool needed = false;
        if (!format.hasProperty(QTextFormat::FontFamily)) {
            wanted.setProperty(QTextFormat::FontFamily, defaults.family());
            needed = true;
        }
        if (!format.hasProperty(QTextFormat::FontPixelSize) && !format.hasProperty(QTextFormat::FontPointSize)) {
            wanted.setProperty(QTextFormat::FontPixelSize, defaults.pixelSize());
            needed = true;
        }
        if (needed)
            changes.append({fragment.position(), fragment.length(), wanted});
    });
    mergeRanges(document(), changes, false);
    settleFormatOrder();
}

void HV_TextItem::settleFormatOrder()
{
    // Neighbouring characters whose formats differ in nothing they show
    // (a size step and the size it shows, a weight given and the same weight
    // left to the font) are two runs of text, laid out apart: no kerning
    // between them, and a soft hyphen ending one measured as a hyphen that
    // is never drawn. Written and read back they are one run, laid out
    // otherwise. Each format is given what it shows, as storing writes it,
    // and set in the order of its property keys, so that formats that show
    // the same are one: the size not in force goes first, as in key order a
    // pixel size would override the point size a span gives.
    const QFont defaults = document()->defaultFont();
    QList<FormatRange> changes;
    forEachFragment(document(), [&](const QTextBlock &, const QTextFragment &fragment) {
        const QTextCharFormat format = fragment.charFormat();
        QTextCharFormat shown = format;
        writeStepAsShown(shown);
        keepSizeInForce(shown);
        holdPointSizeAsWritten(shown);
        pinOwnFont(shown, defaults);
        const QTextCharFormat settled = inKeyOrder(shown);
        if (!(settled == format))
            changes.append({fragment.position(), fragment.length(), settled});
    });
    mergeRanges(document(), changes, true, RangeEdit::Replace);
    // An empty line's own size too: a size merged over the whole text
    // replaces a pixel size where it stands, and must come into force.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        QTextCharFormat format = block.charFormat();
        const bool inForce = keepSizeInForce(format);
        if (!holdPointSizeAsWritten(format) && !inForce)
            continue;
        QTextCursor cursor(block);
        cursor.joinPreviousEditBlock();
        cursor.setBlockCharFormat(format);
        cursor.endEditBlock();
    }
}
