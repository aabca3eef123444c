#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QSet>
#include <QString>

class QXmlStreamAttributes;

// The class rules of an SVG document's style elements and the lookups
// built on them.

// Reads every style element: class rules (a later rule's declarations come
// first), classes whose rule hides them, and the text font size when one
// is given.
void scanStyleSheets(const QByteArray &document, QHash<QString, QString> &classStyles,
                     QSet<QString> &hiddenClasses, double &defaultFontSize);

// The declarations of an element's classes, the class named last first.
QString classStyleText(const QXmlStreamAttributes &attributes,
                       const QHash<QString, QString> &classStyles);

// Calls visit(name, value) for each "name: value" declaration of a style
// text in order, both trimmed; parts without a colon are skipped. Stops when
// visit returns true.
template<typename Visitor>
void visitStyleDeclarations(const QString &text, Visitor visit)
{
    const int size = text.size();
    int start = 0;
    while (start < size) {
        int end = text.indexOf(QLatin1Char(';'), start);
        if (end < 0)
            end = size;
        const QStringRef part = text.midRef(start, end - start);
        start = end + 1;
        const int colon = part.indexOf(QLatin1Char(':'));
        if (colon >= 0 && visit(part.left(colon).trimmed(), part.mid(colon + 1).trimmed()))
            return;
    }
}

// The trimmed value of the first declaration of that property; empty when absent.
QString styleDeclaration(const QString &declarations, const QString &property);

// The colour an element's shapes are sorted by: its stroke, else its fill,
// else the inherited colour.
QColor displayColour(const QXmlStreamAttributes &attributes, const QColor &inherited,
                     const QHash<QString, QString> &classStyles);

// The same choice over the six candidate texts already looked up: stroke
// from the style attribute, the class rules and the presentation attribute,
// then fill from the same three.
QColor displayColourOf(const QString (&candidates)[6], const QColor &inherited);
