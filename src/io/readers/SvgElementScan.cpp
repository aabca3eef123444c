/*
 * Gathers in one pass over an element's attributes what the document walk asks about it: the
 * paint, marker, opacity and similar properties, plus its style, class, transform, label and group
 * mode texts. Each property is kept apart by source, inline style, class rules or plain attribute,
 * so the later questions about paint, hiding and colour can weigh the sources without reading the
 * attributes again. Much of what is kept is a view into the attributes' own strings, so those must
 * outlive the scan.
 */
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
    // Generic so that each literal arrives as an array with its length, not as a bare pointer.
    const auto is = [&name](const auto &word) {
        return AnyCase ? isWordNoCase(name, word) : isWord(name, word);
    };
    using P = SvgElementScan;
    // The length picks at most four candidates, so most foreign names cost no text comparison. A
    // new property must go under the case of its exact length, or it is never found.
    switch (name.size()) {
    case 4:
        return is("fill") ? P::Fill : is("mask") ? P::Mask : -1;
    case 6:
        return is("stroke") ? P::Stroke : is("filter") ? P::Filter : is("marker") ? P::Marker : -1;
    case 7:
        return is("display") ? P::Display : is("opacity") ? P::Opacity : -1;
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

// Keeps in `values` the winning declaration of each property the walk
// reads, as the list's declarations come.
void keepWinning(const QStringRef &text, QStringRef (&values)[SvgElementScan::Count],
                 bool (&important)[SvgElementScan::Count])
{
    visitStyleDeclarations(text, [&](const QStringRef &name, const QStringRef &declared) {
        const int k = propertyIndex<true>(name);
        if (k < 0)
            return false;
        bool isImportant = false;
        const QStringRef value = declaredValue(declared, &isImportant);
        // An empty value never displaces anything. The first non-empty one is taken as it is;
        // after that, importance decides whether a later one replaces it.
        if (!value.isEmpty() && (values[k].isEmpty() || takesPlaceOf(isImportant, important[k]))) {
            values[k] = value;
            important[k] = isImportant;
        }
        return false;
    });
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
            // The flag, not the text, marks a property as seen, so one given as empty text still
            // counts as present.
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

    // Runs after the loop because style and class may come in either order among the attributes.
    keepWinning(style, m_style, m_styleImportant);
    m_classText = classStyleText(classes, classStyles);
    // The text is a member because the winning class values may be views into it; a local string
    // would leave them dangling.
    keepWinning(QStringRef(&m_classText), m_class, m_classImportant);
}

namespace {

// The value, as value() gives it, is the keyword without regard to case;
// an attribute may mark it important as a declaration would.
template<int N>
bool saysKeyword(const QStringRef &value, const char (&word)[N])
{
    // N counts the literal's closing null, so "none" gives 5 and values of up to 4 characters are
    // compared directly. Only longer ones, such as "none !important", have the importance mark
    // taken off first.
    if (value.size() <= N - 1)
        return isWordNoCase(value, word);
    bool important = false;
    return isWordNoCase(declaredValue(value, &important), word);
}

bool saysNone(const QStringRef &value)
{
    return saysKeyword(value, "none");
}

bool givesPaint(const QStringRef &value)
{
    return !value.isEmpty() && !saysNone(value);
}

// "0", or "0." and zeros, as a declaration gives no opacity at all.
bool declaresZero(const QStringRef &value)
{
    if (value.isEmpty() || value.at(0) != QLatin1Char('0'))
        return false;
    if (value.size() == 1)
        return true;
    // "0.00" passes and "0.05" fails at its last digit; "00" and a bare "0." are turned down here.
    if (value.size() == 2 || value.at(1) != QLatin1Char('.'))
        return false;
    for (int i = 2; i < value.size(); ++i) {
        if (value.at(i) != QLatin1Char('0'))
            return false;
    }
    return true;
}

} // namespace

bool SvgElementScan::declaresNoPaint() const
{
    // Both must say none outright. With a fill of none and no stroke given, this is false and so
    // is setsPaint(): the two are not opposites.
    return saysNone(value(Fill)) && saysNone(value(Stroke));
}

bool SvgElementScan::setsPaint() const
{
    return givesPaint(value(Fill)) || givesPaint(value(Stroke));
}

bool SvgElementScan::hidesItself() const
{
    if (saysNone(value(Display)) || saysKeyword(value(Visibility), "hidden"))
        return true;
    // The first source that declares opacity settles it: with 0.5 in the style, a 0 from the class
    // is not looked at.
    if (!m_style[Opacity].isEmpty())
        return declaresZero(m_style[Opacity]);
    if (!m_class[Opacity].isEmpty())
        return declaresZero(m_class[Opacity]);
    return m_attributeFound[Opacity] && m_attribute[Opacity].trimmed().toDouble() == 0.0;
}

QColor SvgElementScan::displayColour(const QColor &inherited) const
{
    // All stroke sources stand ahead of the fill ones, and within each property the order is
    // style, class, attribute.
    const QStringRef candidates[6] = {
        m_style[Stroke], m_class[Stroke], m_attribute[Stroke], m_style[Fill], m_class[Fill], m_attribute[Fill],
    };
    return displayColourOf(candidates, inherited);
}
