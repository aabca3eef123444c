/*
 * Cuts a path into one path per subpath in a single pass over its elements, where each move-to
 * hands over the piece built so far and starts the next.
 */
#include "document/PathSplitting.h"

QList<QPainterPath> splitIntoSubpaths(const QPainterPath &path)
{
    QList<QPainterPath> pieces;
    QPainterPath current;
    current.setFillRule(path.fillRule());
    const auto takeCurrent = [&pieces, &current] {
        // A lone move-to has one element and draws nothing; the path still empty at the first
        // move-to fails the same test.
        if (current.elementCount() > 1)
            pieces.append(current);
    };

    const int count = path.elementCount();
    int i = 0;
    while (i < count) {
        const QPainterPath::Element element = path.elementAt(i);
        switch (element.type) {
        case QPainterPath::MoveToElement:
            takeCurrent();
            current = QPainterPath();
            // A new QPainterPath starts with the odd-even rule, so a winding path would lose its
            // rule here without this.
            current.setFillRule(path.fillRule());
            current.moveTo(element);
            ++i;
            break;
        case QPainterPath::LineToElement:
            current.lineTo(element);
            ++i;
            break;
        case QPainterPath::CurveToElement:
            // A whole curve takes three elements: with 4 in all and the curve at 1, 1 + 2 < 4
            // holds and i moves on to 4.
            if (i + 2 < count && path.elementAt(i + 1).type == QPainterPath::CurveToDataElement
                && path.elementAt(i + 2).type == QPainterPath::CurveToDataElement) {
                current.cubicTo(element, path.elementAt(i + 1), path.elementAt(i + 2));
                i += 3;
            } else {
                ++i;
            }
            break;
        case QPainterPath::CurveToDataElement:
            ++i;
            break;
        }
    }
    takeCurrent();
    return pieces;
}
