/*
 * Turns TEXT and MTEXT entities into glyph outlines placed in the drawing. Both lay the text out
 * at a fixed point size, measure it in those units and bring it to the entity's height through
 * layoutScale. Layout runs with Y down and the last transform flips it. MTEXT goes through
 * stripMTextCodes first, but its indents are read from the raw text, because stripping removes
 * them.
 */
#include "io/readers/DxfText.h"

#include "io/readers/dxfrw/DRW_Entities.h"

#include <QFont>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QStringList>
#include <QTransform>
#include <QVector>

#include <cmath>

namespace {

// Glyphs are laid out at one size and scaled to the text's height: at the
// height itself, font engines hint and round small sizes badly, and past
// their largest size (some 49,000 points) give every glyph at a fixed small
// one. At this size hinting and whole-pixel metrics cost less than a
// twentieth of a percent, and any height is a plain scale away.
constexpr double layoutPointSize = 1000.0;

QFont textFont(const QString &family, double height)
{
    QFont font(family);
    if (height > 0.0)
        font.setPointSizeF(layoutPointSize);
    return font;
}

// Drawing units per unit of the laid-out glyphs: a text's height is its
// point size. A height of 0 or less keeps the font's default size.
double layoutScale(double height)
{
    // A height of 2.5 gives 0.0025, so a capital 700 units tall in the layout comes out at 1.75.
    // The test must match the one in textFont: a font left at its default size is not scaled down.
    return height > 0.0 ? height / layoutPointSize : 1.0;
}

// Either a regular expression with its replacement or, where the pattern is empty, a literal code
// held in replacement; literalReplacement then says what it turns into.
struct CodeRule
{
    QRegularExpression pattern;
    QString replacement;
};

const QVector<CodeRule> &mtextRules()
{
    static const QVector<CodeRule> rules = [] {
        // Order matters, since each rule works on what the earlier ones left. The font group goes
        // before the plain brace rule, and runs of spaces and line feeds are squeezed last, once
        // the removed codes have left their gaps.
        const char *table[][2] = {
            {R"(\{\\f[^;]+;([^}]+)\})", "\\1"},
            {R"(\\pi-?\d+\.\d+(,t\d+\.\d+)?;)", ""},
            {R"(\\pt\d+;)", ""},
            {R"(t\d+\.\d+;)", ""},
            {R"(\\L)", ""},
            {R"(\\A\d+;)", ""},
            {R"(\\pxsm[^;]+;)", ""},
            {R"(\\psm[^;]+;)", ""},
            {R"(\{([^}]*)\})", "\\1"},
            {R"(\\Fromant\|c\d+;)", ""},
            {R"(\\O([^;]+);)", "\\1"},
            {nullptr, "^I"},
            {nullptr, "\\P"},
            {R"(\\C\d+;)", ""},
            {R"(\\c\d+;)", ""},
            {R"(\\H\d+(\.\d+)?x;)", ""},
            {R"(\\W\d+(\.\d+)?;)", ""},
            {R"(\\K)", ""},
            {R"(\\S([^\\^]+)\^([^;]+);)", "\\1/\\2"},
            {R"(\\U\+00B0)", "\u00B0"},
            {nullptr, "%%d"},
            {nullptr, "%%p"},
            {nullptr, "%%c"},
            {R"(\\H\d+(\.\d+)?x;)", ""},
            {R"(\\W\d+(\.\d+)?;)", ""},
            {R"(\\Q\d+;)", ""},
            {R"(\\T\d+(\.\d+)?;)", ""},
            {R"(\\S([^\\^#]+)[\^#]([^;]+);)", "\\1/\\2"},
            {R"(\\BG?\d*;)", ""},
            {R"(\\AcField[^;]*;)", ""},
            {R"(\\[LOK])", ""},
            {R"(\\[lok])", ""},
            {R"([ ]{2,})", " "},
            {R"(\n{2,})", "\n"},
        };
        QVector<CodeRule> out;
        for (const auto &row : table) {
            if (row[0])
                out.append({QRegularExpression(QString::fromUtf8(row[0])), QString::fromUtf8(row[1])});
            else
                out.append({QRegularExpression(), QString::fromUtf8(row[1])}); // literal, below
        }
        return out;
    }();
    return rules;
}

QString literalReplacement(const QString &literal)
{
    if (literal == QLatin1String("^I"))
        return QStringLiteral("\t");
    if (literal == QLatin1String("\\P"))
        return QStringLiteral("\n");
    if (literal == QLatin1String("%%d"))
        return QStringLiteral("\u00B0");
    if (literal == QLatin1String("%%p"))
        return QStringLiteral("\u00B1");
    // The fall-through: a literal added to the table needs its own branch above, or it becomes a
    // diameter sign.
    return QStringLiteral("\u2300"); // %%c
}

} // namespace

QString stripMTextCodes(const QString &raw)
{
    // For example {\fArial|b0;Wall}\P%%c20 loses its font group, \P becomes a line feed and %%c
    // the diameter sign: two lines, Wall and ⌀20.
    QString text = raw;
    for (const CodeRule &rule : mtextRules()) {
        if (rule.pattern.pattern().isEmpty())
            text.replace(rule.replacement, literalReplacement(rule.replacement), Qt::CaseSensitive);
        else
            text.replace(rule.pattern, rule.replacement);
    }
    return text.trimmed();
}

QPainterPath textEntityPath(const DRW_Text &entity)
{
    const QString text = QString::fromStdString(entity.text);
    if (text.trimmed().isEmpty())
        return QPainterPath();
    QString family = QString::fromStdString(entity.style);
    if (family.isEmpty() || family == QLatin1String("STANDARD") || family == QLatin1String("Roman"))
        family = QStringLiteral("Arial");
    const QFont font = textFont(family, entity.height);
    const QFontMetricsF metrics(font);

    QPainterPath glyphs;
    glyphs.addText(0, 0, font, text);
    const double advance = metrics.horizontalAdvance(text);
    const double capHeight = metrics.capHeight();
    const QRectF bounds = glyphs.boundingRect();

    const bool aligned = entity.alignH != 0 || entity.alignV != 0;
    const QPointF anchor = aligned ? QPointF(entity.secPoint.x, entity.secPoint.y)
                                   : QPointF(entity.basePoint.x, entity.basePoint.y);
    double dx = 0.0;
    if (entity.alignH == 1 || entity.alignH == 4)
        dx = -advance / 2;
    else if (entity.alignH == 2)
        dx = -advance;
    // Y still points down, so a positive shift lowers the glyphs: half a capital's height centres
    // them on the anchor, a whole one hangs them below it. Bottom alignment lifts the lowest
    // outline point, descenders included, to the anchor.
    double dy = 0.0;
    if (entity.alignV == 2 || entity.alignH == 4)
        dy = capHeight / 2;
    else if (entity.alignV == 3)
        dy = capHeight;
    else if (entity.alignV == 1)
        dy = -bounds.bottom();
    glyphs.translate(dx, dy);

    const double scale = layoutScale(entity.height);
    return QTransform(scale, 0, 0, -scale, anchor.x(), anchor.y()).map(glyphs);
}

QPainterPath mtextEntityPath(const DRW_MText &entity)
{
    const QString raw = QString::fromStdString(entity.text);
    if (raw.isEmpty())
        return QPainterPath();
    const QString cleaned = stripMTextCodes(raw);
    if (cleaned.trimmed().isEmpty())
        return QPainterPath();

    const QFont font = textFont(QStringLiteral("Arial"), entity.height);
    const double scale = layoutScale(entity.height);
    // Widths, tab stops and line heights in the laid-out glyphs' units.
    const QFontMetricsF metrics(font);
    const double lineHeight = metrics.lineSpacing() * entity.interlin;
    const double tab = 5 * metrics.averageCharWidth();
    // The next stop lies strictly beyond the offset: with stops every 2500 units, both 2500 and
    // 2600 go on to 5000.
    const auto nextTabStop = [tab](double offset) {
        return tab > 0 ? (std::floor(offset / tab) + 1) * tab : offset;
    };

    const QStringList paragraphs = raw.split(QStringLiteral("\\P"));
    const QStringList lines = cleaned.split(QLatin1Char('\n'));
    static const QRegularExpression indentCode(QStringLiteral(R"(\\pi(-?[\d.]+)(?:,t[\d.]+)?;)"));
    QVector<double> indents;
    for (int i = 0; i < std::min(paragraphs.size(), lines.size()); ++i) {
        const QRegularExpressionMatch m = indentCode.match(paragraphs.at(i));
        indents.append(m.hasMatch() ? m.captured(1).toDouble() : 0.0);
    }

    // The widest line, found by the same tab walk that places the glyphs below; if the two loops
    // differed, centred and right-aligned blocks would shift.
    double blockWidth = 0.0;
    for (const QString &line : lines) {
        double position = 0.0;
        double end = 0.0;
        for (const QString &piece : line.split(QLatin1Char('\t'))) {
            end = position + metrics.horizontalAdvance(piece);
            position = nextTabStop(end);
        }
        blockWidth = std::max(blockWidth, end);
    }

    const QPointF insertion(entity.basePoint.x, entity.basePoint.y);
    double x0 = insertion.x();
    const int attachment = entity.attachment;
    // Attachments 1 to 9 run left, centre, right in three rows from the top. The block moves as a
    // whole; its lines keep a common left edge apart from their indents.
    if (attachment == 2 || attachment == 5 || attachment == 8)
        x0 -= blockWidth * scale / 2;
    else if (attachment == 3 || attachment == 6 || attachment == 9)
        x0 -= blockWidth * scale;

    // Line by line in glyph space (Y down), each from its start on its
    // baseline; an indent is in drawing units.
    QPainterPath glyphs;
    for (int i = 0; i < lines.size(); ++i) {
        QPainterPath line;
        double position = 0.0;
        for (const QString &piece : lines.at(i).split(QLatin1Char('\t'))) {
            if (!piece.isEmpty()) {
                line.addText(position, 0, font, piece);
                position += metrics.horizontalAdvance(piece);
            }
            position = nextTabStop(position);
        }
        const QPointF start(x0 + indents.value(i, 0.0), insertion.y() + i * lineHeight * scale);
        glyphs.addPath(QTransform(scale, 0, 0, scale, start.x(), start.y()).map(line));
    }

    const double top = glyphs.boundingRect().top();
    // The flip puts the topmost outline point at the insertion height: with the insertion at y 10
    // and top at 7.5, 7.5 maps to 10. Middle and bottom attachments then raise the block by half
    // or all of its height.
    QPainterPath path = QTransform(1, 0, 0, -1, 0, insertion.y() + top).map(glyphs);

    const double height = path.boundingRect().height();
    if (attachment == 4 || attachment == 5 || attachment == 6)
        path.translate(0, height / 2);
    else if (attachment == 7 || attachment == 8 || attachment == 9)
        path.translate(0, height);
    return path;
}
