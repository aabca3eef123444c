#include "io/readers/SvgElementScan.h"

#include "io/readers/SvgStyleSheet.h"

#include <QXmlStreamAttributes>

namespace {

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
    case 7:
        return is("display") ? P::Display : -1;
    case 9:
        return is("fill-rule") ? P::FillRule : is("font-size") ? P::FontSize : is("clip-path") ? P::ClipPath : -1;
    case 10:
        return is("marker-mid") ? P::MarkerMid : is("marker-end") ? P::MarkerEnd : is("visibility") ? P::Visibility
                                                                                                   : -1;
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
            if (!hasOpacity && isWord(name, "opacity"))
                opacity = attribute.value(), hasOpacity = true;
            break;
        case 9:
            if (transform.isNull() && isWord(name, "transform"))
                transform = attribute.value();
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
            if (k < 0)
                return;
            // Any declaration that hides does, as a plain reading of the
            // text always has.
            styleHides = styleHides || hides(Property(k), value);
            if (!m_styleFound[k]) {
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
}

namespace {

// The value is the keyword, without regard to case or the white space
// around it; a declaration may mark it important.
template<int N>
bool saysKeyword(const QStringRef &value, const char (&word)[N])
{
    QStringRef text = value.trimmed();
    const int bang = text.indexOf(QLatin1Char('!'));
    if (bang >= 0) {
        if (!isWordNoCase(text.mid(bang + 1).trimmed(), "important"))
            return false;
        text = text.left(bang).trimmed();
    }
    return isWordNoCase(text, word);
}

bool saysNone(const QStringRef &value)
{
    return saysKeyword(value, "none");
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

bool SvgElementScan::attributeHides() const
{
    return hides(Display, m_attribute[Display]) || hides(Visibility, m_attribute[Visibility]);
}

bool SvgElementScan::hides(Property property, const QStringRef &value)
{
    switch (property) {
    case Display:
        return saysNone(value);
    case Visibility:
        return saysKeyword(value, "hidden");
    default:
        return false;
    }
}

bool SvgElementScan::declarationsHide(const QStringRef &text)
{
    bool hidden = false;
    scanStyleText(
        text,
        [&hidden](const QStringRef &name, const QStringRef &value) {
            const int k = propertyIndex<true>(name);
            hidden = hidden || (k >= 0 && hides(Property(k), value));
        },
        [](int) {});
    return hidden;
}
