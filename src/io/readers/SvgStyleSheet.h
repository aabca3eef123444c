#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QString>
#include <QStringRef>

class QXmlStreamAttributes;

// The class rules of an SVG document's style elements and the lookups
// built on them.

// Reads every style element: class rules (each class's declarations in the
// order of the style sheets) and the text font size when one is given.
void scanStyleSheets(const QByteArray &document, QHash<QString, QString> &classStyles, double &defaultFontSize);

// The declarations of an element's classes, the class named last last: as
// a declaration list, where the last declaration of a property wins, the
// class named last and the later rule win.
QString classStyleText(const QXmlStreamAttributes &attributes,
                       const QHash<QString, QString> &classStyles);
QString classStyleText(const QStringRef &classes, const QHash<QString, QString> &classStyles);

// text[from, from + length) without white space at either end.
inline QStringRef trimmedPart(const QString &text, int from, int length)
{
    const QChar *s = text.constData();
    int begin = from;
    int end = from + length;
    while (begin < end && s[begin].isSpace())
        ++begin;
    while (end > begin && s[end - 1].isSpace())
        --end;
    return QStringRef(&text, begin, end - begin);
}

// name.compare(word, Qt::CaseInsensitive) == 0; where both are ASCII, as
// property names are, without Qt's case folding of each character.
inline bool equalsPropertyName(const QStringRef &name, const QString &word)
{
    if (name.size() != word.size())
        return false;
    const QChar *a = name.unicode();
    const QChar *b = word.unicode();
    for (int i = 0; i < word.size(); ++i) {
        const ushort x = a[i].unicode();
        const ushort y = b[i].unicode();
        if (x >= 0x80 || y >= 0x80)
            return name.compare(word, Qt::CaseInsensitive) == 0;
        const ushort lowerX = x >= 'A' && x <= 'Z' ? ushort(x + ('a' - 'A')) : x;
        const ushort lowerY = y >= 'A' && y <= 'Z' ? ushort(y + ('a' - 'A')) : y;
        if (lowerX != lowerY)
            return false;
    }
    return true;
}

// text == word for an ASCII word, without a call per comparison.
template<int N>
Q_ALWAYS_INLINE bool isWord(const QStringRef &text, const char (&word)[N])
{
    constexpr int length = N - 1;
    if (text.size() != length)
        return false;
    const QChar *s = text.unicode();
    for (int k = 0; k < length; ++k) {
        if (s[k].unicode() != ushort(uchar(word[k])))
            return false;
    }
    return true;
}

// text.compare(word, Qt::CaseInsensitive) == 0 for a lower-case ASCII word;
// Qt's case folding decides wherever the text is not ASCII.
template<int N>
inline bool isWordNoCase(const QStringRef &text, const char (&word)[N])
{
    constexpr int length = N - 1;
    if (text.size() != length)
        return false;
    const QChar *s = text.unicode();
    for (int k = 0; k < length; ++k) {
        ushort c = s[k].unicode();
        if (c >= 0x80)
            return text.compare(QLatin1String(word, length), Qt::CaseInsensitive) == 0;
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        if (c != ushort(word[k]))
            return false;
    }
    return true;
}

// Calls visit(name, value) for each "name: value" declaration of a style
// text in order, both trimmed; parts without a colon are skipped. Stops when
// visit returns true.
template<typename Visitor>
void visitStyleDeclarations(const QStringRef &text, Visitor visit)
{
    if (text.isEmpty())
        return;
    const QString &whole = *text.string();
    const QChar *s = whole.constData();
    const int size = text.position() + text.size();
    int start = text.position();
    while (start < size) {
        int end = start;
        int colon = -1;
        for (; end < size && s[end] != QLatin1Char(';'); ++end) {
            if (colon < 0 && s[end] == QLatin1Char(':'))
                colon = end;
        }
        const int part = start;
        start = end + 1;
        if (colon >= 0 && visit(trimmedPart(whole, part, colon - part), trimmedPart(whole, colon + 1, end - colon - 1)))
            return;
    }
}

template<typename Visitor>
void visitStyleDeclarations(const QString &text, Visitor visit)
{
    visitStyleDeclarations(QStringRef(&text), visit);
}

// A declared value without an "!important" at its end, and whether it had
// one.
inline QStringRef declaredValue(const QStringRef &value, bool *important)
{
    *important = false;
    // Nearly every value ends otherwise; those need no search.
    if (value.isEmpty() || (value.at(value.size() - 1).unicode() | 0x20) != 't')
        return value;
    const int bang = value.lastIndexOf(QLatin1Char('!'));
    if (bang < 0 || !isWordNoCase(value.mid(bang + 1).trimmed(), "important"))
        return value;
    *important = true;
    return value.left(bang).trimmed();
}

// Whether a declaration met later in a list takes the place of the one
// kept so far, as in CSS: the later one does, unless only the one kept is
// important.
inline bool takesPlaceOf(bool laterImportant, bool keptImportant)
{
    return laterImportant || !keptImportant;
}

// The value, without "!important", of the declaration of that property
// that wins among those whose value `usable` takes (a non-empty one,
// unless told otherwise); a null reference when none does.
template<typename Usable>
QStringRef winningDeclaration(const QStringRef &text, const QString &property, Usable usable)
{
    QStringRef kept;
    bool keptImportant = false;
    visitStyleDeclarations(text, [&](const QStringRef &name, const QStringRef &declared) {
        if (!equalsPropertyName(name, property))
            return false;
        bool important = false;
        const QStringRef value = declaredValue(declared, &important);
        if (!value.isEmpty() && usable(value) && (kept.isNull() || takesPlaceOf(important, keptImportant))) {
            kept = value;
            keptImportant = important;
        }
        return false;
    });
    return kept;
}

inline QStringRef winningDeclaration(const QStringRef &text, const QString &property)
{
    return winningDeclaration(text, property, [](const QStringRef &) { return true; });
}

// The value of the declaration of that property that wins (above); empty
// when absent.
QString styleDeclaration(const QString &declarations, const QString &property);

// The colour an element's shapes are sorted by: its stroke, else its fill,
// else the inherited colour.
QColor displayColour(const QXmlStreamAttributes &attributes, const QColor &inherited,
                     const QHash<QString, QString> &classStyles);

// The same choice over the six candidate texts already looked up: stroke
// from the style attribute, the class rules and the presentation attribute,
// then fill from the same three. Where a property's first candidate that
// is given says none, that property paints nothing and gives no colour;
// one that names no colour (a gradient, currentColor) leaves the choice to
// the next.
QColor displayColourOf(const QStringRef (&candidates)[6], const QColor &inherited);

// Whether the text names a colour, and which.
bool svgColourFromText(const QStringRef &candidate, QColor *colour);
