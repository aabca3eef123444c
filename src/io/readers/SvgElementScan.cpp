#include "io/readers/SvgElementScan.h"

#include "io/readers/SvgStyleSheet.h"

#include <QXmlStreamAttributes>

namespace {

// Whether text[at..] starts with the lower-case ASCII word, ignoring the
// case of ASCII letters.
template<int N>
inline bool hasWordAt(const QStringRef &text, int at, const char (&word)[N])
{
    constexpr int length = N - 1;
    if (at < 0 || at + length > text.size())
        return false;
    const QChar *s = text.unicode() + at;
    for (int k = 0; k < length; ++k) {
        ushort c = s[k].unicode();
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        if (c != ushort(word[k]))
            return false;
    }
    return true;
}

// The property of that name, -1 for any other. Declarations name them
// without regard to case, attributes exactly; either way only names of the
// same length can be equal.
template<bool AnyCase>
int propertyIndex(const QStringRef &name)
{
    const auto is = [&name](const auto &word) {
        return AnyCase ? isWordNoCase(name, word) : isWord(name, word);
    };
    using P = SvgElementScan;
    switch (name.size()) {
    case 4:
        return is("fill") ? P::Fill : is("mask") ? P::Mask : -1;
    case 6:
        return is("stroke") ? P::Stroke : is("filter") ? P::Filter : is("marker") ? P::Marker : -1;
    case 9:
        return is("fill-rule") ? P::FillRule : is("font-size") ? P::FontSize : is("clip-path") ? P::ClipPath : -1;
    case 10:
        return is("marker-mid") ? P::MarkerMid : is("marker-end") ? P::MarkerEnd : -1;
    case 12:
        return is("marker-start") ? P::MarkerStart : -1;
    default:
        return -1;
    }
}

// Calls visit(name, value) for each "name: value" declaration of a style
// text, both trimmed, and colon(at) for each colon in it, in one pass.
template<typename Declaration, typename Colon>
void scanStyleText(const QStringRef &text, Declaration declaration, Colon colon)
{
    if (text.isEmpty())
        return;
    const QString &whole = *text.string();
    const QChar *s = whole.constData();
    const int begin = text.position();
    const int end = begin + text.size();
    int part = begin;
    int first = -1;
    for (int i = begin; i < end; ++i) {
        const ushort c = s[i].unicode();
        if (c > ';')
            continue;
        if (c == ';') {
            if (first >= 0)
                declaration(trimmedPart(whole, part, first - part), trimmedPart(whole, first + 1, i - first - 1));
            part = i + 1;
            first = -1;
        } else if (c == ':') {
            if (first < 0)
                first = i;
            colon(i - begin);
        }
    }
    if (first >= 0)
        declaration(trimmedPart(whole, part, first - part), trimmedPart(whole, first + 1, end - first - 1));
}

} // namespace

SvgElementScan::SvgElementScan(const QXmlStreamAttributes &attributes, const QHash<QString, QString> &classStyles)
{
    bool haveStyle = false;
    bool haveClass = false;
    for (const QXmlStreamAttribute &attribute : attributes) {
        const QStringRef name = attribute.qualifiedName();
        const int k = propertyIndex<false>(name);
        if (k >= 0) {
            if (!m_attributeFound[k]) {
                m_attribute[k] = attribute.value();
                m_attributeFound[k] = true;
            }
            continue;
        }
        switch (name.size()) {
        case 5:
            if (!haveStyle && isWord(name, "style")) {
                style = attribute.value();
                haveStyle = true;
            } else if (!haveClass && isWord(name, "class")) {
                classes = attribute.value();
                haveClass = true;
            }
            break;
        case 7:
            if (display.isNull() && isWord(name, "display"))
                display = attribute.value();
            else if (!hasOpacity && isWord(name, "opacity"))
                opacity = attribute.value(), hasOpacity = true;
            break;
        case 9:
            if (transform.isNull() && isWord(name, "transform"))
                transform = attribute.value();
            break;
        case 10:
            if (visibility.isNull() && isWord(name, "visibility"))
                visibility = attribute.value();
            break;
        case 14:
            if (label.isNull() && isWord(name, "inkscape:label"))
                label = attribute.value();
            break;
        case 18:
            if (groupMode.isNull() && isWord(name, "inkscape:groupmode"))
                groupMode = attribute.value();
            break;
        default:
            break;
        }
    }

    scanStyleText(
        style,
        [this](const QStringRef &name, const QStringRef &value) {
            const int k = propertyIndex<true>(name);
            if (k >= 0 && !m_styleFound[k]) {
                m_style[k] = value;
                m_styleFound[k] = true;
            }
        },
        [this](int colon) { readColon(colon); });

    m_classText = classStyleText(classes, classStyles);
    scanStyleText(
        QStringRef(&m_classText),
        [this](const QStringRef &name, const QStringRef &value) {
            const int k = propertyIndex<true>(name);
            if (k >= 0 && !m_classFound[k]) {
                m_class[k] = value;
                m_classFound[k] = true;
            }
        },
        [](int) {});
}

void SvgElementScan::readColon(int colon)
{
    const QStringRef &text = style;
    const auto lower = [&text](int at) { return at < text.size() ? ushort(text.at(at).unicode() | 0x20) : ushort(0); };
    const bool blank = colon + 1 < text.size() && text.at(colon + 1) == QLatin1Char(' ');
    const ushort next = lower(colon + 1);
    const ushort afterBlank = blank ? lower(colon + 2) : ushort(0);
    // Only a value starting with n or h can be "none" or "hidden".
    const bool mayHide = next == 'n' || next == 'h' || afterBlank == 'n' || afterBlank == 'h';
    // "opacity" ends in y, perhaps with white space before the colon.
    const ushort before = colon > 0 ? text.at(colon - 1).unicode() : ushort(0);
    if (!styleMayZeroOpacity && (before == 'y' || before <= 0x20 || before >= 0x80)) {
        // Anything that may be white space is passed over.
        int name = colon;
        while (name > 0 && (text.at(name - 1).unicode() <= 0x20 || text.at(name - 1).unicode() >= 0x80))
            --name;
        styleMayZeroOpacity =
            name >= 7 && isWord(QStringRef(text.string(), text.position() + name - 7, 7), "opacity");
    }
    if (!mayHide)
        return;
    auto valueIs = [&](const auto &word) {
        return hasWordAt(text, colon + 1, word) || (blank && hasWordAt(text, colon + 2, word));
    };
    auto nameIs = [&](const auto &word) { return hasWordAt(text, colon - int(sizeof word - 1), word); };
    if (valueIs("none")) {
        styleHidesDisplay = styleHidesDisplay || nameIs("display");
    } else if (valueIs("hidden")) {
        styleHidesVisibility = styleHidesVisibility || nameIs("visibility");
    }
}

namespace {

bool saysNone(const QStringRef &value)
{
    return isWordNoCase(value.trimmed(), "none");
}

bool givesPaint(const QStringRef &value)
{
    return !value.isEmpty() && !saysNone(value);
}

} // namespace

bool SvgElementScan::declaresNoPaint() const
{
    return (saysNone(m_style[Fill]) && saysNone(m_style[Stroke]))
        || (saysNone(m_attribute[Fill]) && saysNone(m_attribute[Stroke]));
}

bool SvgElementScan::setsPaint() const
{
    return givesPaint(value(Fill)) || givesPaint(value(Stroke));
}
