#pragma once

#include <QHash>
#include <QString>
#include <QStringRef>

class QXmlStreamAttributes;

// What the walk reads of one element's attributes and style text, found in
// one pass over each. The references point into the element's attributes,
// which must outlive the scan.
class SvgElementScan
{
public:
    // The properties the walk reads, each looked up by the precedence style
    // attribute, class rules, presentation attribute.
    enum Property {
        Fill,
        Stroke,
        FillRule,
        FontSize,
        Mask,
        Filter,
        MarkerStart,
        MarkerMid,
        MarkerEnd,
        Marker,
        ClipPath,
        Display,
        Visibility,
        Count
    };

    SvgElementScan(const QXmlStreamAttributes &attributes, const QHash<QString, QString> &classStyles);

    // Attributes by their exact qualified name; the first of each.
    QStringRef style;
    QStringRef classes;
    QStringRef opacity;
    bool hasOpacity = false;
    QStringRef groupMode; // inkscape:groupmode
    QStringRef label;     // inkscape:label
    QStringRef transform;

    // Some declaration of the style text hides the element (hides()).
    bool styleHides = false;
    // Some colon of the style text follows "opacity" and perhaps white
    // space, as a zero opacity declaration needs.
    bool styleMayZeroOpacity = false;

    // The first declaration of the style attribute, of the class rules, and
    // the attribute itself as written.
    QStringRef styleValue(Property property) const { return m_style[property]; }
    QStringRef classValue(Property property) const { return m_class[property]; }
    QStringRef attributeValue(Property property) const { return m_attribute[property]; }

    // The element's own word that it paints nothing: its style text declares
    // both fill and stroke none, or its fill and stroke attributes both say
    // none. Names are whole (a vendor's "-x-stroke" is no stroke) and
    // without regard to case, as is "none".
    bool declaresNoPaint() const;
    // Whether the element gives itself a fill or a stroke other than none,
    // by the same precedence as value().
    bool setsPaint() const;
    // Whether its display or visibility attribute hides it (hides()).
    bool attributeHides() const;

    // Whether a value of that property hides the element: display none or
    // visibility hidden, the keyword without regard to case.
    static bool hides(Property property, const QStringRef &value);
    // Whether some declaration of a style text, named whole and without
    // regard to case as every lookup here is, hides the element.
    static bool declarationsHide(const QStringRef &text);

    // The first of the three that is not empty, the attribute trimmed.
    Q_ALWAYS_INLINE QStringRef value(Property property) const
    {
        if (!m_style[property].isEmpty())
            return m_style[property];
        if (!m_class[property].isEmpty())
            return m_class[property];
        const QStringRef &attribute = m_attribute[property];
        return attribute.isEmpty() ? attribute : attribute.trimmed();
    }

private:
    void readStyle();
    void readColon(int colon);

    QString m_classText; // the class rules of the element's classes
    QStringRef m_style[Count];
    QStringRef m_class[Count];
    QStringRef m_attribute[Count];
    bool m_styleFound[Count] = {};
    bool m_classFound[Count] = {};
    bool m_attributeFound[Count] = {};
};
