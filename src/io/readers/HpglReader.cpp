/*
 * Recognises plotter data from its bytes, gives each parse a parser of its own, and supplies the
 * arc geometry as cubic curves.
 */
#include "io/readers/HpglReader.h"

#include "io/readers/HpglParser.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

bool looksLikeHpgl(const QByteArray &bytes)
{
    // The wrapped form is searched for through the whole buffer and in exact case, while the bare
    // form below must open the data but may be in lower case.
    if (bytes.contains("\x1b%") && bytes.contains("IN;"))
        return true;
    const QByteArray head = bytes.left(256).trimmed().toUpper();
    return head.startsWith("IN;") || head.startsWith("IN ") || head.startsWith("INSP")
           || head.startsWith("IN\n") || head.startsWith("IN\r");
}

HpglReadResult parseHpgl(const QByteArray &bytes, qint64 maxPoints, const std::atomic<bool> *cancel)
{
    HpglParser parser(maxPoints, cancel);
    return parser.parse(bytes);
}

int hpglPathCount(const QList<HpglPenGroup> &groups)
{
    int count = 0;
    for (const HpglPenGroup &group : groups)
        count += group.paths.size();
    return count;
}

void appendArcCubics(QPainterPath &path, const QPointF &centre, double radius, double startAngle,
                     double sweep)
{
    // The 1e-9 absorbs rounding: a quarter turn that computes as 2.0000000001 eighths still gives
    // 2 segments, not 3. A zero sweep gets one segment, which keeps the division below valid.
    const int segments = std::max(1, int(std::ceil(std::abs(sweep) / (M_PI / 4) - 1e-9)));
    const double delta = sweep / segments;
    // The handle length carries the sign of the sweep, so a negative sweep turns the tangents
    // round without a separate case.
    const double k = 4.0 / 3.0 * std::tan(delta / 4) * radius;
    auto pointAt = [&](double t) { return centre + radius * QPointF(std::cos(t), std::sin(t)); };
    for (int i = 0; i < segments; ++i) {
        const double t0 = startAngle + i * delta;
        const double t1 = t0 + delta;
        path.cubicTo(pointAt(t0) + k * QPointF(-std::sin(t0), std::cos(t0)),
                     pointAt(t1) - k * QPointF(-std::sin(t1), std::cos(t1)), pointAt(t1));
    }
}
