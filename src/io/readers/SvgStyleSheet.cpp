/*
 * Collects the class rules and a default text size from a document's style elements, and works out
 * which colour an element's shapes are sorted by. The scan stores each class as one declaration
 * list, and classStyleText joins the lists of an element's classes into another. Conflicts are
 * left in those lists and settled only when winningDeclaration looks a property up, so the order
 * in which bodies are joined must be kept. Colour choice takes candidate texts in order of
 * priority and turns the first usable one into a QColor.
 */
#include "io/readers/SvgStyleSheet.h"

#include "io/readers/SvgAttributes.h"
#include "io/readers/SvgElementScan.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cstring>

namespace {

// A style element starts as "<style" or "<prefix:style"; without one the
// second pass over the document is skipped. Only the tags are looked at,
// found by the fast search for their opening bracket.
bool mayHoldStyleElement(const QByteArray &document)
{
    const char *s = document.constData();
    const char *const end = s + document.size();
    // The length test comes first so that memcmp stays inside the document. Only the start of the
    // name is compared, so a tag such as "<styles" passes as well, which costs no more than the
    // second pass.
    auto isStyle = [end](const char *at) { return end - at >= 5 && std::memcmp(at, "style", 5) == 0; };
    for (const char *open = s; (open = static_cast<const char *>(std::memchr(open, '<', size_t(end - open))));) {
        ++open;
        if (isStyle(open))
            return true;
        const char *name = open;
        const auto endsName = [](char c) {
            switch (c) {
            case ' ': case '\t': case '\r': case '\n': case '/': case '>': case '=': case '<': case ':': case '!':
            case '?': case '"': case '\'': case '\0':
                return true;
            default:
                return false;
            }
        };
        while (name < end && !endsName(*name))
            ++name;
        if (name > open && name < end && *name == ':' && isStyle(name + 1))
            return true;
        // The search resumes where the name ended. As '<' also ends a name, no opening bracket is
        // jumped over.
        open = name;
    }
    return false;
}

} // namespace

void scanStyleSheets(const QByteArray &document, QHash<QString, QString> &classStyles, double &defaultFontSize)
{
    static const QRegularExpression fontRulePattern(QStringLiteral(".fnt0 {([^}]*)"));
    static const QString fontSizeName = QStringLiteral("font-size");
    static const QRegularExpression rulePattern(
        QStringLiteral("\\.([a-zA-Z_][a-zA-Z0-9_-]*)\\s*\\{([^}]*)\\}"));

    // Both outputs keep what the caller put in them when there is nothing to scan.
    if (!mayHoldStyleElement(document))
        return;

    QXmlStreamReader reader(document);
    // A parse error ends the loop, and rules gathered up to that point stay in classStyles.
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement
            || reader.name() != QLatin1String("style"))
            continue;
        // This reads through to the matching end tag. Child elements have their text included,
        // where the default behaviour would raise an error and end the scan.
        const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);

        // The first text font rule that gives a size, and in it the
        // font-size declaration that wins among those that do.
        for (QRegularExpressionMatchIterator font = fontRulePattern.globalMatch(text);
             defaultFontSize < 0.0 && font.hasNext();) {
            const QString rule = font.next().captured(1);
            const QStringRef size = winningDeclaration(QStringRef(&rule), fontSizeName, [](const QStringRef &value) {
                return svgFontSizeValue(value, -1.0) >= 0.0;
            });
            // A rule without a usable size leaves defaultFontSize negative, so the next match, or
            // the next style element, is tried. Once it is zero or more, no later font rule is
            // looked at; a caller must therefore pass a negative value to have one picked up.
            if (!size.isNull())
                defaultFontSize = svgFontSizeValue(size, defaultFontSize);
        }

        QRegularExpressionMatchIterator it = rulePattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch rule = it.next();
            const QString name = rule.captured(1);
            const QString body = rule.captured(2);
            // A class met again gets the new body appended, not replaced: "fill:red" followed by
            // "fill:blue" is stored as "fill:red;fill:blue", where the later one wins. The
            // semicolon keeps the last declaration of the old body apart from the first of the
            // new.
            auto entry = classStyles.find(name);
            if (entry == classStyles.end())
                classStyles.insert(name, body);
            else
                entry.value() += QLatin1Char(';') + body;
        }
    }
}

QString classStyleText(const QXmlStreamAttributes &attributes,
                       const QHash<QString, QString> &classStyles)
{
    if (classStyles.isEmpty() || !attributes.hasAttribute(QStringLiteral("class")))
        return QString();
    return classStyleText(attributes.value(QStringLiteral("class")), classStyles);
}

QString classStyleText(const QStringRef &classes, const QHash<QString, QString> &classStyles)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    if (classStyles.isEmpty() || classes.isEmpty())
        return QString();

    const QStringList names = classes.toString().split(whiteSpace, Qt::SkipEmptyParts);
    QString text;
    for (const QString &name : names) {
        // A class without a rule yields an empty string here and adds nothing, not even a
        // separator.
        const QString body = classStyles.value(name);
        if (body.isEmpty())
            continue;
        if (!text.isEmpty())
            text += QLatin1Char(';');
        text += body;
    }
    return text;
}

QString styleDeclaration(const QString &declarations, const QString &property)
{
    // The reference points into declarations, so toString makes a copy that can outlive it.
    return winningDeclaration(QStringRef(&declarations), property).toString();
}

bool svgColourFromText(const QStringRef &candidate, QColor *colour)
{
    // Groups 1, 3 and 5 hold the numbers, and the group after each holds its percent sign, if any.
    // The pattern has no end anchor, so whatever follows the third number is ignored: "rgba(255,
    // 0, 0, 0.5)" yields 255, 0 and 0.
    static const QRegularExpression rgbPattern(
        QStringLiteral("^rgba?\\(\\s*([-+\\d.]+)(%?)\\s*[,\\s]\\s*([-+\\d.]+)(%?)\\s*[,\\s]\\s*([-+\\d.]+)(%?)"),
        QRegularExpression::CaseInsensitiveOption);

    if (candidate.isEmpty())
        return false;
    const QStringRef text = candidate.trimmed();
    if (text.isEmpty() || isWordNoCase(text, "none") || isWordNoCase(text, "currentcolor"))
        return false;

    if (text.size() >= 3 && isWordNoCase(text.left(3), "rgb")) {
        const QRegularExpressionMatch match = rgbPattern.match(text.toString());
        if (match.hasMatch()) {
            *colour = QColor(svgColourComponent(match, 1), svgColourComponent(match, 3),
                             svgColourComponent(match, 5));
            return true;
        }
    }
    // The form drawing programs write nearly always, read as Qt reads it.
    if (text.size() == 7 && text.at(0) == QLatin1Char('#')) {
        // Channel c is read from characters 1 + 2c and 2 + 2c. In "#1a2B3c" the first pair gives 1
        // * 16 + 10 = 26, and the others 43 and 60; the 0x20 bit folds upper-case letters to lower
        // case. A character that is no hex digit clears hex, and the channels are then not used.
        int channels[3];
        bool hex = true;
        for (int c = 0; c < 3 && hex; ++c) {
            int value = 0;
            for (int k = 1 + 2 * c; k < 3 + 2 * c; ++k) {
                const ushort u = text.at(k).unicode();
                const int digit = u >= '0' && u <= '9' ? u - '0'
                    : (u | 0x20) >= 'a' && (u | 0x20) <= 'f' ? (u | 0x20) - 'a' + 10 : -1;
                hex = hex && digit >= 0;
                value = value * 16 + digit;
            }
            channels[c] = value;
        }
        if (hex) {
            *colour = QColor(channels[0], channels[1], channels[2]);
            return true;
        }
    }
    QColor named;
    // Colour names and the other "#" lengths that Qt knows are read here. The caller's colour is
    // left untouched when the text is not valid.
    named.setNamedColor(QStringView(text));
    if (!named.isValid())
        return false;
    *colour = named;
    return true;
}

QColor displayColourOf(const QStringRef (&candidates)[6], const QColor &inherited)
{
    for (int property = 0; property < 2; ++property) {
        for (int level = 0; level < 3; ++level) {
            // Indexes 0 to 2 are the stroke and 3 to 5 the fill, strongest source first.
            const QStringRef &candidate = candidates[property * 3 + level];
            if (candidate.trimmed().isEmpty())
                continue;
            // The break leaves only the inner loop, so the other property still gets its turn.
            // With a style stroke of "none", a stroke attribute of "red" and a fill attribute of
            // "#0000ff", red is never looked at and the result is blue.
            if (isWordNoCase(candidate.trimmed(), "none"))
                break;
            QColor colour;
            if (svgColourFromText(candidate, &colour))
                return colour;
        }
    }
    return inherited;
}

QColor displayColour(const QXmlStreamAttributes &attributes, const QColor &inherited,
                     const QHash<QString, QString> &classStyles)
{
    return SvgElementScan(attributes, classStyles).displayColour(inherited);
}
