#pragma once

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringRef>

class QXmlStreamAttributes;

// What the walk reads of one element's attributes and style text, found in
// one pass over each. The references point into the element's attributes,
// which must outlive the scan.
//
// Each property is resolved as CSS resolves it: within the style text, and
// within the class rules, the last declaration of a property wins (an
// important one over any later that is not); the style text wins over the
// class rules, and both over the presentation attribute of the same name.
class SvgElementScan
{
public:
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
        Opacity,
        Count
    };

    SvgElementScan(const QXmlStreamAttributes &attributes, const QHash<QString, QString> &classStyles);

    // Attributes by their exact qualified name; the first of each.
    QStringRef style;
    QStringRef classes;
    QStringRef groupMode; // inkscape:groupmode
    QStringRef label;     // inkscape:label
    QStringRef transform;

    // The winning declaration of the style attribute, of the class rules
    // (without "!important"; empty where none gives the property a value),
    // and the attribute itself as written.
    QStringRef styleValue(Property property) const { return m_style[property]; }
    QStringRef classValue(Property property) const { return m_class[property]; }
    QStringRef attributeValue(Property property) const { return m_attribute[property]; }

    // The element's own word that it paints nothing: its fill and its
    // stroke both resolve to none. Names are whole (a vendor's "-x-stroke"
    // is no stroke) and without regard to case, as is "none".
    bool declaresNoPaint() const;
    // Whether the element gives itself a fill or a stroke other than none.
    bool setsPaint() const;
    // Whether it hides itself and its content: its display resolves to
    // none, its visibility to hidden, or its opacity to zero (an opacity
    // attribute that is no number reads as zero).
    bool hidesItself() const;
    // The colour its shapes are sorted by (displayColourOf).
    QColor displayColour(const QColor &inherited) const;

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
    QString m_classText; // the class rules of the element's classes
    QStringRef m_style[Count];
    QStringRef m_class[Count];
    QStringRef m_attribute[Count];
    bool m_styleImportant[Count] = {};
    bool m_classImportant[Count] = {};
    bool m_attributeFound[Count] = {};
};
