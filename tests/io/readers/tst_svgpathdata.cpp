/*
 * Tests path data parsing, number lists, arcs, transforms, shapes, clipping and the joining of
 * open strokes. Much of it works by comparison: the anonymous namespace holds second
 * implementations of path joining and path parsing, and random generators feed the same input to
 * them and to the functions under test. Those copies are the yardstick, so changing them together
 * with the real code would make the comparison worthless. The other tests use small inputs with
 * expected values that can be worked out by hand. The seeds are fixed, so a failing round comes
 * back on the next run.
 */
#include "common/TestMain.h"
#include "common/TestSupport.h"
#include "io/GeometryBound.h"
#include "io/readers/SvgPathData.h"
#include "io/readers/SvgPathOperations.h"
#include "SvgTestNodes.h"

#include <QHash>
#include <QPair>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTransform>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Path joining as it was when its grids hashed cells as QPair keys; the
// real hash must join exactly the same way.
namespace reference {

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

using Cell = QPair<qint64, qint64>;

// Holds an open path with its two ends, so that grid look-ups and distance checks need not go back
// to the elements. The flag turns true once the path has gone into a chain and is not reset.
struct JoinEntry
{
    QPainterPath path;
    QPointF start;
    QPointF end;
    bool used = false;
};


// Grows one chain at a time: it takes the first unused path, keeps attaching the nearest unused
// path that meets an end, and closes the chain if its own ends meet. Results come in the order of
// the paths that started the chains. Paths with fewer than two elements are dropped.
QList<QPainterPath> joinOpenPaths(const QList<QPainterPath> &paths, double tolerance)
{
    QVector<JoinEntry> entries;
    entries.reserve(paths.size());
    for (const QPainterPath &path : paths) {
        if (path.elementCount() > 1)
            entries.append({path, path.elementAt(0), path.currentPosition(), false});
    }

    // A cell is at least twice the tolerance wide, so two points within the tolerance lie in the
    // same or in adjacent cells, and a search of 3 by 3 cells finds them. A tolerance of 0.1 gives
    // cells of 0.5, one of 0.4 gives cells of 0.8.
    const double cellSize = qMax(0.5, 2.0 * tolerance);
    auto cellOf = [cellSize](const QPointF &p) {
        // Uses floor because a plain cast rounds towards zero: -0.2 and 0.2 would share a cell,
        // and the cells around zero would be twice as wide as the others.
        return Cell(qint64(std::floor(p.x() / cellSize)), qint64(std::floor(p.y() / cellSize)));
    };
    QHash<Cell, QVector<int>> startGrid;
    QHash<Cell, QVector<int>> endGrid;
    // Entries stay in the grids after they are used; the loop over the candidates passes over them
    // by their flag.
    for (int i = 0; i < entries.size(); ++i) {
        startGrid[cellOf(entries.at(i).start)].append(i);
        endGrid[cellOf(entries.at(i).end)].append(i);
    }

    QVector<int> candidates;
    // Adds to the candidates without clearing them, so that several calls in a row build one list.
    auto collect = [&](const QHash<Cell, QVector<int>> &grid, const QPointF &p) {
        const Cell centre = cellOf(p);
        for (qint64 dx = -1; dx <= 1; ++dx) {
            for (qint64 dy = -1; dy <= 1; ++dy) {
                const auto it = grid.constFind(Cell(centre.first + dx, centre.second + dy));
                if (it != grid.constEnd())
                    candidates += it.value();
            }
        }
    };

    enum class Join { None, Append, AppendReversed, Prepend };

    QList<QPainterPath> result;
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).used)
            continue;
        // Marked before the chain grows, so that a chain cannot find its own first path as a
        // neighbour.
        entries[i].used = true;
        QPainterPath grown = entries.at(i).path;
        QPointF start = entries.at(i).start;
        QPointF end = entries.at(i).end;

        for (;;) {
            candidates.clear();
            // One look-up for each kind of join: a start at the chain's end, an end at the chain's
            // end, and an end at the chain's start. A start near the chain's start is not looked
            // for.
            collect(startGrid, end);
            collect(endGrid, end);
            collect(endGrid, start);
            // Sorting makes the result independent of the order in which cells are visited: the
            // comparisons below are strict, so the lowest index wins among equal distances.
            // Removing duplicates spares a path found by several look-ups from being tested again.
            std::sort(candidates.begin(), candidates.end());
            candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

            int best = -1;
            Join bestJoin = Join::None;
            // The search starts at the tolerance and accepts only smaller distances, so a gap of
            // exactly the tolerance is not joined.
            double bestDistance = tolerance;
            for (int c : candidates) {
                const JoinEntry &entry = entries.at(c);
                // A path has a single fill rule, so strokes with different rules cannot share a
                // chain and stay apart.
                if (entry.used || entry.path.fillRule() != grown.fillRule())
                    continue;
                // If one entry fits in several ways at the same distance, the earlier test wins:
                // append, then append reversed, then prepend.
                const double toStart = distance(entry.start, end);
                if (toStart < bestDistance) {
                    best = c;
                    bestJoin = Join::Append;
                    bestDistance = toStart;
                }
                const double endToEnd = distance(entry.end, end);
                if (endToEnd < bestDistance) {
                    best = c;
                    bestJoin = Join::AppendReversed;
                    bestDistance = endToEnd;
                }
                const double endToStart = distance(entry.end, start);
                if (endToStart < bestDistance) {
                    best = c;
                    bestJoin = Join::Prepend;
                    bestDistance = endToStart;
                }
            }
            // Each pass that gets beyond this point uses up one entry, so the loop must end.
            if (best < 0)
                break;

            JoinEntry &chosen = entries[best];
            chosen.used = true;
            switch (bestJoin) {
            case Join::Append:
                // connectPath turns the first move of the added path into a line. A small gap is
                // therefore bridged by a short segment, and no existing point is shifted.
                grown.connectPath(chosen.path);
                break;
            case Join::AppendReversed:
                grown.connectPath(chosen.path.toReversed());
                break;
            case Join::Prepend: {
                // connectPath adds only at the end, so growing at the front means starting from
                // the chosen path and attaching the chain to it.
                QPainterPath joined = chosen.path;
                joined.connectPath(grown);
                grown = joined;
                break;
            }
            case Join::None:
                break;
            }
            // Both ends are read again from the grown path, since a prepend moves the start and
            // the two appends move the end.
            start = grown.elementAt(0);
            end = grown.currentPosition();
        }

        if (distance(end, start) < tolerance) {
            int subpaths = 0;
            for (int e = 0; e < grown.elementCount(); ++e) {
                if (grown.elementAt(e).isMoveTo())
                    ++subpaths;
            }
            // closeSubpath goes back to the start of the last subpath only. With several subpaths
            // that is not the start of the chain, so a line to the start is drawn instead, and
            // none if the ends already coincide.
            if (subpaths == 1)
                grown.closeSubpath();
            else if (end != start)
                grown.lineTo(start);
        }
        result.append(grown);
    }
    return result;
}

} // namespace reference

// The order counts too: the same paths in another order are a mismatch, so the chains must also be
// started in the same sequence.
bool samePaths(const QList<QPainterPath> &a, const QList<QPainterPath> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!TestSupport::samePath(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

// Strokes on a coarse grid, many of whose ends meet (or nearly meet) others
// in either direction, some curved, some closed, a few with the other fill rule.
QList<QPainterPath> randomStrokes(QRandomGenerator &random, int count, double spread)
{
    QList<QPainterPath> paths;
    for (int i = 0; i < count; ++i) {
        auto gridPoint = [&]() {
            // The offsets are 0, 0.03 or 0.06, so two draws of one grid point lie at most 0.085
            // apart, under the smaller tolerance of 0.1. Neighbouring grid points keep at least
            // 0.44 between them, more than the larger tolerance of 0.4.
            return QPointF(random.bounded(int(spread)) * 0.5 + random.bounded(3) * 0.03,
                           -random.bounded(int(spread)) * 0.5 + random.bounded(3) * 0.03);
        };
        QPainterPath path;
        path.moveTo(gridPoint());
        const int segments = 1 + int(random.bounded(3));
        for (int k = 0; k < segments; ++k) {
            if (random.bounded(3) == 0)
                path.cubicTo(gridPoint(), gridPoint(), gridPoint());
            else
                path.lineTo(gridPoint());
        }
        if (random.bounded(8) == 0)
            path.closeSubpath();
        if (random.bounded(10) == 0)
            path.setFillRule(Qt::WindingFill);
        paths.append(path);
    }
    return paths;
}

// Path data the way it was split before one pass found both the numbers and
// the commands: the text up to the next command letter, its numbers read by
// parsePathNumbers. Written back as plain "letter numbers..." text with every
// number exact, it must give the same path. Null where a number overflows.
QString splitAsBefore(const QString &data)
{
    auto isCommand = [](QChar c) { return QByteArray("MmLlHhVvCcSsQqTtAaZz").contains(char(c.unicode())); };
    QString plain;
    int pos = 0;
    // Text before the first command letter belongs to no command and is dropped.
    while (pos < data.size() && !isCommand(data.at(pos)))
        ++pos;
    while (pos < data.size()) {
        int next = pos + 1;
        while (next < data.size() && !isCommand(data.at(next)))
            ++next;
        plain += data.at(pos);
        // Each number is written with 17 significant digits, which is enough to bring a double
        // back unchanged, and with a blank in front, so that neighbours cannot run together.
        for (const double number : parsePathNumbers(data.mid(pos + 1, next - pos - 1))) {
            if (!std::isfinite(number))
                return QString(); // no text writes it back
            // Qt writes negative zero without its sign.
            plain += QLatin1Char(' ') + (number == 0.0 && std::signbit(number) ? QStringLiteral("-0")
                                                                                : QString::number(number, 'g', 17));
        }
        plain += QLatin1Char(' ');
        pos = next;
    }
    return plain;
}

// Path data as files hold it and as they should not: separators or none,
// signs and points running numbers together, exponents, stray letters,
// commands short of numbers.
QString randomPathData(QRandomGenerator &random)
{
    static const char *const pieces[] = {"M", "m", "L", "l", "H", "h", "V", "v", "C", "c", "S", "s", "Q", "q",
                                         "T", "t", "A", "a", "Z", "z", " ", ",", "  ", "\n", "e", "E", "-",
                                         "+", ".", "#", "x"};
    QString data = QStringLiteral("M");
    const int count = 20 + int(random.bounded(200));
    for (int i = 0; i < count; ++i) {
        switch (random.bounded(4)) {
        case 0:
            // A loose piece can change the numerals around it: 12, then e, then 4999 make one
            // number that overflows. Such a text has no plain form, and the test passes over it.
            data += QLatin1String(pieces[random.bounded(int(sizeof pieces / sizeof *pieces))]);
            break;
        case 1: // an integer, perhaps signed
            data += (random.bounded(3) == 0 ? QStringLiteral("-") : QString()) + QString::number(random.bounded(5000));
            break;
        case 2: // a decimal, perhaps without leading digits or with many
            data += (random.bounded(2) ? QStringLiteral(".") : QString::number(random.bounded(100)) + QLatin1Char('.'))
                + QString::number(random.bounded(1000000000)).left(1 + int(random.bounded(18)));
            break;
        default: // an exponent; the space keeps digits that follow from raising it past any double
            data += QString::number(random.bounded(100)) + (random.bounded(2) ? QStringLiteral("e") : QStringLiteral("E"))
                + (random.bounded(2) ? QStringLiteral("-") : QString()) + QString::number(random.bounded(30))
                + QLatin1Char(' ');
            break;
        }
    }
    return data;
}


// Path data parsing as it was before the numbers were found a block at a
// time: the faster parser must give the very same elements.
namespace formerPathData {

// Powers of ten up to 1e22 are exactly representable as doubles, and 1e23 is not. The conversion
// below depends on that, so the table must not be extended.
constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Skips leading zeros and points, then counts the digits that remain, trailing zeros included:
// 0.00123 has three and 1.50 also has three.
int significantDigits(const QChar *s, int from, int to)
{
    int i = from;
    while (i < to && (s[i] == QLatin1Char('0') || s[i] == QLatin1Char('.')))
        ++i;
    int digits = 0;
    for (; i < to; ++i)
        digits += s[i].unicode() >= '0' && s[i].unicode() <= '9' ? 1 : 0;
    return digits;
}

// Reads one number from start and returns the position after it, or null if there is no digit
// where a number needs one, as in a lone sign or point. It gathers the digits into an integer and
// counts the decimal places: 1.25e1 gives 125 with two places, the exponent lowers that to one,
// and 125 / 10 is 12.5.
const ushort *readPathNumber(const ushort *const start, const ushort *const end, double *value)
{
    const ushort *p = start;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    // A long run of digits overflows this integer. That does no harm, because such a number has
    // more than 15 significant digits and is then converted by Qt from its text.
    quint64 mantissa = 0;
    const auto readDigits = [&]() {
        for (; p < end; ++p) {
            const unsigned d = unsigned(*p) - '0';
            if (d > 9)
                break;
            mantissa = mantissa * 10 + d;
        }
    };
    const ushort *const digitsStart = p;
    readDigits();
    int written = int(p - digitsStart);
    int fraction = 0;
    // A point belongs to the number only if a digit follows. In 5.e3 the number ends after the 5,
    // and the caller goes on to read 3 as a number of its own.
    if (p + 1 < end && *p == '.' && unsigned(p[1]) - '0' <= 9) {
        const ushort *const fractionStart = ++p;
        readDigits();
        fraction = int(p - fractionStart);
        written += fraction;
    } else if (p == digitsStart) {
        return nullptr;
    }
    // Fifteen digits stay below 2 to the power 53, so the integer converts to a double without
    // rounding. The slower count is needed only for longer runs, which may still qualify through
    // leading zeros.
    bool exact = written <= 15
        || significantDigits(reinterpret_cast<const QChar *>(digitsStart), 0, int(p - digitsStart)) <= 15;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const ushort *k = p + 1;
        bool negativeExponent = false;
        if (k < end && (*k == '+' || *k == '-'))
            negativeExponent = *k++ == '-';
        // An e without digits after it is not an exponent. The position then stays before the e,
        // so 1e-x yields 1 and the caller skips the rest.
        if (k < end && unsigned(*k) - '0' <= 9) {
            int exponent = 0;
            for (; k < end && unsigned(*k) - '0' <= 9; ++k) {
                // The value stops growing once it exceeds 400, so a long exponent cannot overflow
                // the int: the most it can reach is 400 * 10 + 9 = 4009.
                if (exponent <= 400)
                    exponent = exponent * 10 + int(*k - '0');
            }
            // A capped exponent is no longer the real one: e50000 is held as 500, and a fraction
            // of about 500 digits could bring that back into the table's range and give a wrong
            // value.
            exact = exact && exponent <= 400;
            fraction += negativeExponent ? exponent : -exponent;
            p = k;
        }
    }
    // Integer and power of ten are both exact here, so the single division or multiplication
    // rounds just once and gives the nearest double. The sign is applied last, which keeps -0
    // negative.
    if (exact && fraction >= -22 && fraction <= 22) {
        const double magnitude =
            fraction >= 0 ? double(mantissa) / powers[fraction] : double(mantissa) * powers[-fraction];
        *value = negative ? -magnitude : magnitude;
    } else {
        *value = QStringView(reinterpret_cast<const QChar *>(start), p - start).toDouble();
    }
    return p;
}

bool isPathCommand(QChar c)
{
    switch (c.unicode()) {
    case 'M': case 'm': case 'L': case 'l': case 'H': case 'h': case 'V': case 'v':
    case 'C': case 'c': case 'S': case 's': case 'Q': case 'q': case 'T': case 't':
    case 'A': case 'a': case 'Z': case 'z':
        return true;
    default:
        return false;
    }
}

// Appends the numbers up to the next command letter and returns the position of that letter, or
// the end of the range. Other characters are skipped one at a time, so units and stray letters act
// as separators.
int scanPathNumbers(QStringView text, int from, int to, QList<double> &out)
{
    const ushort *const s = reinterpret_cast<const ushort *>(text.data());
    const ushort *p = s + from;
    const ushort *const end = s + to;
    while (p < end && !isPathCommand(QChar(*p))) {
        if (!(unsigned(*p) - '0' <= 9 || *p == '.' || *p == '-' || *p == '+')) {
            ++p;
            continue;
        }
        double value;
        const ushort *const next = readPathNumber(p, end, &value);
        if (!next) {
            // Only one character is skipped after a failed read, because a number may begin at the
            // next: in --3 the first sign fails and -3 is read.
            ++p;
            continue;
        }
        out.append(value);
        p = next;
    }
    return int(p - s);
}

// Mirrors a control point through the current point, for the smooth commands: (10, 10) about (20,
// 0) gives (30, -10).
QPointF reflected(const QPointF &control, const QPointF &about)
{
    return 2.0 * about - control;
}

// A cubic is stored as one curve element and two data elements, so two data elements at the end
// mean that a curve came last and that the one before the end is its second control point. quadTo
// also stores a cubic, so S reflects after Q as well.
bool endsWithCurve(const QPainterPath &path)
{
    const int n = path.elementCount();
    return n >= 2 && path.elementAt(n - 1).type == QPainterPath::CurveToDataElement
        && path.elementAt(n - 2).type == QPainterPath::CurveToDataElement;
}

// Alternates between one command letter and all the numbers up to the next, then draws as many
// whole groups as the numbers fill and ignores a remainder. Arcs and the limit on coordinates come
// from appendArcs and heldInPath, which are not copied here, so a change to either of them also
// changes this reference.
QPainterPath parsePathData(QStringView text)
{
    QPainterPath path;
    const QChar *s = text.data();
    const int size = int(text.size());

    int pos = 0;
    while (pos < size && !isPathCommand(s[pos]))
        ++pos;

    QChar previous;
    QPointF lastQuadControl;
    while (pos < size) {
        const QChar command = s[pos];
        QList<double> numbers;
        pos = scanPathNumbers(text, pos + 1, size, numbers);

        // Lower-case letters have the higher codes, so one comparison tells relative commands from
        // absolute ones.
        const bool relative = command.unicode() >= 'a';
        // Numbers past what a path holds are held as the reader holds them.
        auto at = [&numbers](int i) { return GeometryBound::heldInPath(numbers.at(i)); };
        auto point = [&](int i, const QPointF &origin) {
            const QPointF p(at(i), at(i + 1));
            return relative ? p + origin : p;
        };
        auto origin = [&]() { return relative ? path.currentPosition() : QPointF(); };

        const ushort letter = command.unicode();
        switch (letter >= 'a' ? letter - ('a' - 'A') : letter) {
        case 'M':
            // A move without a full pair is skipped entirely. The position in the text has already
            // advanced, so the loop goes on, and the previous command stays what it was for a
            // later T.
            if (numbers.size() < 2)
                continue;
            // Pairs after the first are lines. The origin is asked for again for each pair, so
            // relative pairs build on each other: m10 10 20 20 goes to (10, 10) and then to (30,
            // 30).
            for (int g = 0; g + 2 <= numbers.size(); g += 2) {
                const QPointF p = point(g, origin());
                if (g == 0)
                    path.moveTo(p);
                else
                    path.lineTo(p);
            }
            break;
        case 'L':
            for (int g = 0; g + 2 <= numbers.size(); g += 2)
                path.lineTo(point(g, origin()));
            break;
        case 'H':
            for (int g = 0; g < numbers.size(); ++g) {
                const QPointF current = path.currentPosition();
                path.lineTo(relative ? current.x() + at(g) : at(g), current.y());
            }
            break;
        case 'V':
            for (int g = 0; g < numbers.size(); ++g) {
                const QPointF current = path.currentPosition();
                path.lineTo(current.x(), relative ? current.y() + at(g) : at(g));
            }
            break;
        case 'C':
            // All three points of a relative cubic count from the point where the segment starts,
            // not from one another.
            for (int g = 0; g + 6 <= numbers.size(); g += 6) {
                const QPointF current = origin();
                path.cubicTo(point(g, current), point(g + 2, current), point(g + 4, current));
            }
            break;
        case 'S':
            for (int g = 0; g + 4 <= numbers.size(); g += 4) {
                // The true current point is needed even for absolute commands, since the
                // reflection goes through it; point() adds it only to relative numbers.
                const QPointF current = path.currentPosition();
                const QPointF first = endsWithCurve(path)
                    ? reflected(path.elementAt(path.elementCount() - 2), current)
                    : current;
                path.cubicTo(first, point(g, current), point(g + 2, current));
            }
            break;
        case 'Q':
            for (int g = 0; g + 4 <= numbers.size(); g += 4) {
                const QPointF current = path.currentPosition();
                // Kept outside the loop because a following T needs it, and the path itself holds
                // only the cubic form of the curve.
                lastQuadControl = point(g, current);
                path.quadTo(lastQuadControl, point(g + 2, current));
            }
            break;
        case 'T': {
            // Unlike S, T goes by the previous letter and not by the elements. Without a quadratic
            // before it the control point is the current point, which makes the curve straight.
            bool followsQuad = previous == QLatin1Char('Q') || previous == QLatin1Char('q')
                || previous == QLatin1Char('T') || previous == QLatin1Char('t');
            for (int g = 0; g + 2 <= numbers.size(); g += 2) {
                const QPointF current = path.currentPosition();
                const QPointF control = followsQuad ? reflected(lastQuadControl, current) : current;
                path.quadTo(control, point(g, current));
                // The reflected point becomes the control for the next pair, so a chain of T
                // groups swings from side to side.
                lastQuadControl = control;
                followsQuad = true;
            }
            break;
        }
        case 'A':
            appendArcs(numbers, path, !relative);
            break;
        case 'Z':
            // The current point is now the start of the subpath, and a relative command that
            // follows counts from there.
            path.closeSubpath();
            break;
        default:
            break;
        }
        previous = command;
    }
    return path;
}

} // namespace formerPathData

// Where two paths first differ, for the failure message; empty when they
// are the same element for element, coordinates compared as exact doubles.
QString firstDifference(const QPainterPath &a, const QPainterPath &b)
{
    for (int i = 0; i < qMax(a.elementCount(), b.elementCount()); ++i) {
        if (i >= a.elementCount() || i >= b.elementCount())
            return QStringLiteral("element counts %1 and %2").arg(a.elementCount()).arg(b.elementCount());
        const QPainterPath::Element ea = a.elementAt(i);
        const QPainterPath::Element eb = b.elementAt(i);
        // Comparing bytes tells -0 from 0, which the equality operator would treat as the same.
        if (ea.type != eb.type || std::memcmp(&ea.x, &eb.x, sizeof(double)) != 0
            || std::memcmp(&ea.y, &eb.y, sizeof(double)) != 0) {
            // The %a format prints doubles in hexadecimal, so values that differ only in the last
            // bit still look different in the message.
            return QString::asprintf("element %d: type %d (%a, %a) against type %d (%a, %a)", i, int(ea.type),
                                     ea.x, ea.y, int(eb.type), eb.x, eb.y);
        }
    }
    return QString();
}

// Path data of every sort: numbers with up to 20 digits either side of the
// point, leading zeros, signs and exponents of every size (or missing their
// digits), numbers run together, every command in both cases, every kind of
// separator, and characters that are none of these, some of them with the
// low byte of a digit, point, sign or exponent letter.
QString randomPathText(QRandomGenerator &random, int tokens)
{
    auto digitRun = [&random](int count) {
        QString run;
        for (int i = 0; i < count; ++i)
            run += QLatin1Char(char('0' + random.bounded(10)));
        return run;
    };
    static const char commands[] = "MmLlHhVvCcSsQqTtAaZz";
    static const char *const separators[] = {" ", ",", "\t", "\n", "\r\n", ", ", "  \t", ""};
    static const ushort garbage[] = {'#', 'x', 'p', ';', '(', 0x00e9, 0x0130, 0x012e, 0x012d, 0x0165,
                                     0x0660, 0xff10, 0x8030, 0xff0e, 0};
    QString text;
    // A quarter of the texts get no opening move, so that text before the first command and
    // commands on an empty path occur as well.
    if (random.bounded(4) != 0)
        text += QLatin1Char(random.bounded(2) ? 'M' : 'm');
    for (int t = 0; t < tokens; ++t) {
        // Out of 20 values, three give a command, two a separator, one a garbage character and one
        // an oddity; the other 13 give an ordinary number.
        const int kind = int(random.bounded(20));
        if (kind < 3) {
            // There are 20 letters; the bound leaves out the NUL that ends the literal.
            text += QLatin1Char(commands[random.bounded(20)]);
        } else if (kind < 5) {
            text += QLatin1String(separators[random.bounded(int(sizeof separators / sizeof *separators))]);
        } else if (kind == 5) {
            text += QChar(garbage[random.bounded(int(sizeof garbage / sizeof *garbage))]);
        } else if (kind == 6) {
            static const char *const oddities[] = {"5.", ".5", "1.2.3", "1-2", "-.5", "+.5e1", "5.e3", "..5", "-",
                                                   "+", ".", "e", "E5", "1e", "1e+", "1E-", "1e-x", "--3", "+-3",
                                                   "0150", "-0", "0.0e0", "1e400", "1e-400", "7e308", "1e22",
                                                   "1e23", "1e-22", "1e-23", ".0e-0"};
            text += QLatin1String(oddities[random.bounded(int(sizeof oddities / sizeof *oddities))]);
        } else {
            // A number: sign, integer digits (some leading zeros), point,
            // fraction digits, exponent; short ones most often, as in files.
            if (random.bounded(3) == 0)
                text += QLatin1Char(random.bounded(3) ? '-' : '+');
            // One number in four may have up to 20 digits on either side of the point, the others
            // up to 4. Both counts may be 0, which leaves a bare sign, a bare point or nothing.
            const bool longRuns = random.bounded(4) == 0;
            const int before = int(random.bounded(longRuns ? 21 : 5));
            const int after = int(random.bounded(longRuns ? 21 : 5));
            if (random.bounded(5) == 0)
                text += QString(int(random.bounded(1, 6)), QLatin1Char('0'));
            text += digitRun(before);
            if (after > 0 || random.bounded(6) == 0)
                text += QLatin1Char('.');
            text += digitRun(after);
            if (random.bounded(8) == 0) {
                text += QLatin1Char(random.bounded(2) ? 'e' : 'E');
                if (random.bounded(2))
                    text += QLatin1Char(random.bounded(2) ? '-' : '+');
                static const int exponents[] = {0, 1, 5, 21, 22, 23, 300, 308, 399, 400, 401, 999, 100000};
                // The range goes one past the table, and that extra value stands for an exponent
                // letter without digits.
                const int pick = int(random.bounded(int(sizeof exponents / sizeof *exponents) + 1));
                if (pick < int(sizeof exponents / sizeof *exponents))
                    text += QString::number(exponents[pick]); // else the exponent's digits are missing
            }
        }
        // A third of the tokens get no separator, and the list also holds an empty one, so numbers
        // often run into what follows.
        if (random.bounded(3) != 0)
            text += QLatin1String(separators[random.bounded(int(sizeof separators / sizeof *separators))]);
    }
    return text;
}

} // namespace

// Registers the types so that addColumn and QFETCH can carry them. The macro has to stand at
// global scope, ahead of the tests that use it.
Q_DECLARE_METATYPE(QList<double>)
Q_DECLARE_METATYPE(QPainterPath)

class TestSvgPathData : public QObject
{
    Q_OBJECT

private:
    // With CurveToElement this counts cubics, since the other two points of each have a type of
    // their own.
    static int countElements(const QPainterPath &path, QPainterPath::ElementType type)
    {
        int count = 0;
        for (int i = 0; i < path.elementCount(); ++i)
            count += path.elementAt(i).type == type ? 1 : 0;
        return count;
    }

private slots:
    void onePassSplitsCommandsAsBefore()
    {
        QRandomGenerator random(2024);
        int compared = 0;
        for (int round = 0; round < 400; ++round) {
            const QString data = randomPathData(random);
            const QString plain = splitAsBefore(data);
            if (plain.isNull())
                continue;
            QVERIFY2(TestSupport::samePath(parsePathData(data), parsePathData(plain)), qPrintable(data));
            ++compared;
        }
        // Rounds without a plain form are skipped, so this makes sure that enough were compared.
        // Otherwise a generator that mostly overflowed would let the test pass while checking
        // little.
        QVERIFY(compared > 300);
    }

    void pathNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<double>>("path");
        QTest::addColumn<QList<double>>("list");
        QTest::newRow("double point") << "1.5.5" << QList<double>{1.5, 0.5} << QList<double>{1.5, 0.5};
        QTest::newRow("minus separates") << "10-5" << QList<double>{10, -5} << QList<double>{10, -5};
        // The two readers differ only in this row. Path data ends the number before a point
        // without digits and then finds 3, while a number list takes the whole as 5000.
        QTest::newRow("trailing point") << "5.e3" << QList<double>{5, 3} << QList<double>{5000};
        QTest::newRow("lone point") << "5. .5" << QList<double>{5, 0.5} << QList<double>{5, 0.5};
        QTest::newRow("exponent") << "-.5e1,2E-1" << QList<double>{-5, 0.2} << QList<double>{-5, 0.2};
        QTest::newRow("signs and junk") << "+-3px,x4" << QList<double>{-3, 4} << QList<double>{-3, 4};
        // Arc flags written without separators are not split but read as one number. The path data
        // table below shows what that means for an arc.
        QTest::newRow("flags run together") << "0150" << QList<double>{150} << QList<double>{150};
    }

    void pathNumbers()
    {
        QFETCH(QString, text);
        QFETCH(QList<double>, path);
        QFETCH(QList<double>, list);
        QCOMPARE(parsePathNumbers(text), path);
        QCOMPARE(parseNumberList(text), list);
    }

    void numbersConvertExactly()
    {
        // The fast conversion must give the very same doubles as Qt's.
        QRandomGenerator random(11);
        QString text;
        QList<double> expected;
        // Five kinds of numeral take turns: integers, fixed decimals, small values, large values
        // with an exponent, and negative decimals with one.
        for (int i = 0; i < 20000; ++i) {
            QString number;
            switch (i % 5) {
            case 0: number = QString::number(random.bounded(1000000), 10); break;
            case 1: number = QString::number(random.generateDouble() * 1000.0, 'f', random.bounded(1, 17)); break;
            case 2: number = QString::number(random.generateDouble() * 1e-3, 'g', random.bounded(1, 17)); break;
            case 3: number = QString::number(random.generateDouble() * 1e30, 'e', random.bounded(1, 17)); break;
            default: number = QStringLiteral("-0.") + QString::number(random.bounded(1, 999999999)) + QStringLiteral("E-7"); break;
            }
            if (random.bounded(3) == 0 && !number.startsWith(QLatin1Char('-')))
                number.prepend(QLatin1Char('-'));
            text += number + QLatin1Char(' ');
            expected.append(number.toDouble());
        }
        const QList<double> parsed = parsePathNumbers(text);
        // The sizes must agree before the entries are compared, or one numeral read as two would
        // shift all that follow.
        QCOMPARE(parsed.size(), expected.size());
        for (int i = 0; i < parsed.size(); ++i) {
            if (std::memcmp(&parsed.at(i), &expected.at(i), sizeof(double)) != 0)
                QFAIL(qPrintable(QStringLiteral("entry %1 of %2").arg(i).arg(text.section(QLatin1Char(' '), i, i))));
        }
    }

    void numbersConvertExactlyAtTheEdgesOfTheFastForm()
    {
        // A million numerals around where the exact conversion hands over to
        // Qt's: 14 to 17 significant digits, leading and trailing zeros, powers
        // of ten near 22 either way, exponents near 400, signs on both.
        QRandomGenerator random(23);
        auto digitRun = [&random](int count) {
            QString run;
            for (int i = 0; i < count; ++i)
                run += QLatin1Char(char('0' + random.bounded(10)));
            return run;
        };
        // Twenty chunks of 50000 make up the million without building one huge string.
        for (int chunk = 0; chunk < 20; ++chunk) {
            QString text;
            QList<double> expected;
            for (int i = 0; i < 50000; ++i) {
                QString number = random.bounded(4) == 0 ? QString(QLatin1Char(random.bounded(2) ? '-' : '+')) : QString();
                number += QString(int(random.bounded(3)), QLatin1Char('0'));
                const int significant = 1 + int(random.bounded(18));
                // The first digit is never 0, so the numeral has exactly the chosen number of
                // significant digits, from 1 to 18, on both sides of the limit of 15.
                const QString digits = QString::number(1 + random.bounded(9)) + digitRun(significant - 1);
                const int point = int(random.bounded(significant + 1));
                if (random.bounded(3) == 0)
                    number += QStringLiteral(".") + QString(int(random.bounded(25)), QLatin1Char('0')) + digits;
                else if (point == significant)
                    number += digits + QString(int(random.bounded(10)), QLatin1Char('0'));
                else
                    number += digits.left(point) + QLatin1Char('.') + digits.mid(point);
                if (random.bounded(2) == 0) {
                    static const int exponents[] = {0, 1, 7, 21, 22, 23, 24, 30, 37, 308, 399, 400, 401, 4000};
                    number += QLatin1Char(random.bounded(2) ? 'e' : 'E');
                    if (random.bounded(3) == 0)
                        number += QLatin1Char(random.bounded(2) ? '-' : '+');
                    const int exponent = exponents[random.bounded(int(sizeof exponents / sizeof *exponents))];
                    // Half of the exponents get a leading zero, as in e07, which must not change
                    // the value.
                    number += QString(int(random.bounded(2)), QLatin1Char('0')) + QString::number(exponent);
                }
                // Blank and comma alternate, each exactly once after a numeral, so the failure
                // message can find entry i by splitting at either.
                text += number + QLatin1Char(i % 2 ? ' ' : ',');
                expected.append(number.toDouble());
            }
            const QList<double> parsed = parsePathNumbers(text);
            QCOMPARE(parsed.size(), expected.size());
            for (int i = 0; i < parsed.size(); ++i) {
                if (std::memcmp(&parsed.at(i), &expected.at(i), sizeof(double)) != 0) {
                    const QString numeral = text.section(QRegularExpression(QStringLiteral("[ ,]")), i, i);
                    QFAIL(qPrintable(QStringLiteral("entry %1: %2").arg(i).arg(numeral)));
                }
            }
        }
    }

    void pathDataMatchesFormerParser_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("tokens");
        QTest::addColumn<int>("texts");
        QTest::newRow("short texts") << 1u << 6 << 20000;
        QTest::newRow("medium texts") << 2u << 40 << 5000;
        QTest::newRow("long texts") << 3u << 400 << 400;
    }

    void pathDataMatchesFormerParser()
    {
        // Each text is also parsed as a view with digits on either side, and
        // cut short at every length, so that every number in it ends at every
        // distance from the end of what is read: reading before the view or
        // past its end would change a number.
        QFETCH(quint32, seed);
        QFETCH(int, tokens);
        QFETCH(int, texts);
        QRandomGenerator random(seed);
        for (int t = 0; t < texts; ++t) {
            const QString text = randomPathText(random, 1 + int(random.bounded(tokens)));
            // The prefix is five characters long, which is why the view starts at 5. The suffix
            // begins with digits, so reading past the end would lengthen the last number.
            const QString padded = QStringLiteral("1.5e5") + text + QStringLiteral("0123456789.5e5");
            // Texts of more than 200 characters are cut in steps of 1 to 7 to save time; shorter
            // ones are cut at every length.
            const int step = text.size() > 200 ? 1 + int(random.bounded(7)) : 1;
            for (int length = text.size(); length >= 0; length -= step) {
                const QStringView view = QStringView(padded).mid(5, length);
                const QString difference =
                    firstDifference(parsePathData(view), formerPathData::parsePathData(view));
                if (!difference.isEmpty())
                    QFAIL(qPrintable(QStringLiteral("\"%1\": %2").arg(view.toString(), difference)));
                // The whole text comes first, so this stops three texts out of four after that one
                // comparison, and one in four goes through the shorter lengths too.
                if (t % 4 != 0)
                    break; // most texts whole only
            }
        }
    }

    void pathData_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QPainterPath>("expected");

        QPainterPath implicitLines;
        implicitLines.moveTo(10, 10);
        implicitLines.lineTo(20, 20);
        implicitLines.lineTo(30, 10);
        QTest::newRow("implicit lines") << "M10 10 20 20 30 10" << implicitLines;

        QPainterPath relative;
        relative.moveTo(10, 10);
        relative.lineTo(30, 30);
        QTest::newRow("relative implicit line") << "m10 10 20 20" << relative;

        // T mirrors the control point (10, 10) through (20, 0), which gives (30, -10).
        QPainterPath smoothQuad;
        smoothQuad.moveTo(0, 0);
        smoothQuad.quadTo(10, 10, 20, 0);
        smoothQuad.quadTo(30, -10, 40, 0);
        QTest::newRow("T reflects Q") << "M0 0 Q10 10 20 0 T40 0" << smoothQuad;

        // The second pair mirrors the control point that the first one computed: (30, -10) through
        // (40, 0) gives (50, 10).
        QPainterPath chainedT;
        chainedT.moveTo(0, 0);
        chainedT.quadTo(10, 10, 20, 0);
        chainedT.quadTo(30, -10, 40, 0);
        chainedT.quadTo(50, 10, 60, 0);
        QTest::newRow("second T group follows T") << "M0 0 Q10 10 20 0 T40 0 60 0" << chainedT;

        // There is no quadratic to mirror, so the control point is the current point (10, 0).
        QPainterPath tAfterLine;
        tAfterLine.moveTo(0, 0);
        tAfterLine.lineTo(10, 0);
        tAfterLine.quadTo(10, 0, 20, 0);
        QTest::newRow("T after L") << "M0 0 L10 0 T20 0" << tAfterLine;

        // The line between the two curves breaks the chain, so the first control point is the
        // current point (20, 0) and not a reflection.
        QPainterPath sAfterLine;
        sAfterLine.moveTo(0, 0);
        sAfterLine.cubicTo(0, 10, 10, 10, 10, 0);
        sAfterLine.lineTo(20, 0);
        sAfterLine.cubicTo(20, 0, 30, 10, 40, 0);
        QTest::newRow("S after L") << "M0 0 C0 10 10 10 10 0 L20 0 S30 10 40 0" << sAfterLine;

        // The second control point (10, 10) mirrored through (10, 0) gives (10, -10). The numbers
        // of s count from (10, 0), so 10 -10 means (20, -10).
        QPainterPath sAfterCurve;
        sAfterCurve.moveTo(0, 0);
        sAfterCurve.cubicTo(0, 10, 10, 10, 10, 0);
        sAfterCurve.cubicTo(10, -10, 20, -10, 20, 0);
        QTest::newRow("s reflects c") << "M0 0 c0 10 10 10 10 0 s10 -10 10 0" << sAfterCurve;

        // h2 and v-2 go from (5, 4) to (7, 2). After z the current point is the start (1, 1)
        // again, so l0 2 ends at (1, 3).
        QPainterPath hv;
        hv.moveTo(1, 1);
        hv.lineTo(5, 1);
        hv.lineTo(5, 4);
        hv.lineTo(7, 4);
        hv.lineTo(7, 2);
        hv.closeSubpath();
        hv.lineTo(1, 3);
        QTest::newRow("H V and relative after Z") << "M1 1H5V4h2v-2zl0 2" << hv;

        // M3 lacks its second number and is dropped, so the line still starts at (0, 0).
        QPainterPath shortMove;
        shortMove.moveTo(0, 0);
        shortMove.lineTo(5, 5);
        QTest::newRow("short M skipped") << "M0 0 M3 L5 5" << shortMove;

        // 0150 is read as a single number, which leaves five where an arc needs seven, so nothing
        // is drawn. The path of the row after it looks the same, for another reason: that arc ends
        // where it starts.
        QPainterPath malformedArc;
        malformedArc.moveTo(0, 0);
        QTest::newRow("flags without separators") << "M0 0 a10 10 0 0150 50" << malformedArc;
        QTest::newRow("arc to its start") << "M0 0 A10 10 0 0 1 0 0" << malformedArc;

        // One radius of zero is enough to turn the arc into a straight line to its end point.
        QPainterPath zeroRadius;
        zeroRadius.moveTo(0, 0);
        zeroRadius.lineTo(10, 0);
        QTest::newRow("zero radius is a line") << "M0 0 A0 5 0 0 1 10 0" << zeroRadius;
    }

    void pathData()
    {
        QFETCH(QString, data);
        QFETCH(QPainterPath, expected);
        const QPainterPath path = parsePathData(data);
        // Prints the elements that were parsed before the check fails, since the check alone would
        // only say that the paths differ.
        if (!svgSamePath(path, expected)) {
            for (int i = 0; i < path.elementCount(); ++i)
                qDebug() << path.elementAt(i).type << path.elementAt(i).x << path.elementAt(i).y;
        }
        QVERIFY(svgSamePath(path, expected));
    }

    void arcSplitting_data()
    {
        QTest::addColumn<double>("sweepDegrees");
        QTest::addColumn<int>("cubics");
        // The counts fit pieces of at most 45 degrees, rounded up whatever the direction: 46
        // degrees need 2 and -135 need 3.
        QTest::newRow("360") << 360.0 << 8;
        QTest::newRow("90") << 90.0 << 2;
        QTest::newRow("1") << 1.0 << 1;
        QTest::newRow("-135") << -135.0 << 3;
        QTest::newRow("46") << 46.0 << 2;
    }

    void arcSplitting()
    {
        QFETCH(double, sweepDegrees);
        QFETCH(int, cubics);
        QPainterPath path;
        // The path has to stand at the start of the arc already: angle 0 on a radius of 10 is (10,
        // 0).
        path.moveTo(10, 0);
        appendArcAsCubics(path, QPointF(0, 0), 10, 10, 0, 0, qDegreesToRadians(sweepDegrees));
        QCOMPARE(countElements(path, QPainterPath::CurveToElement), cubics);
        const double end = qDegreesToRadians(sweepDegrees);
        QVERIFY(qAbs(path.currentPosition().x() - 10 * std::cos(end)) < 1e-9);
        QVERIFY(qAbs(path.currentPosition().y() - 10 * std::sin(end)) < 1e-9);
    }

    void arcGeometry()
    {
        // Radii too small for the end points grow until the arc just fits: a half circle.
        const QPainterPath half = parsePathData(QStringLiteral("M0 0 A1 1 0 0 1 10 0"));
        // The end points are 10 apart, so a radius of 1 has to grow to 5. The half circle takes
        // 180 / 45 = 4 cubics and reaches up to y = -5.
        QCOMPARE(countElements(half, QPainterPath::CurveToElement), 4);
        const QRectF bounds = half.boundingRect();
        QVERIFY(qAbs(bounds.top() + 5) < 1e-3);
        QVERIFY(qAbs(bounds.bottom()) < 1e-9);
        QVERIFY(qAbs(bounds.width() - 10) < 1e-9);

        // Large-arc and sweep flags pick the other centre.
        const QPainterPath large = parsePathData(QStringLiteral("M0 0 A10 10 0 1 0 10 0"));
        // With a radius of 10 over a chord of 10 the centre lies 8.66 from the chord. The large
        // arc reaches 18.66 from it and the small one just 1.34, so 10 tells them apart.
        QVERIFY(large.boundingRect().height() > 10);
        QVERIFY(large.boundingRect().bottom() > 10);

        QPainterPath ellipse;
        appendEllipse(ellipse, QPointF(5, 5), 4, 2);
        QCOMPARE(countElements(ellipse, QPainterPath::CurveToElement), 8);
        QVERIFY(qAbs(ellipse.boundingRect().width() - 8) < 1e-9);
        QVERIFY(qAbs(ellipse.boundingRect().height() - 4) < 1e-9);
    }

    void transforms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QPointF>("mapped");
        // The function written last is applied first: rotating takes (1, 0) to (0, 1), and the
        // translation then gives (10, 1).
        QTest::newRow("translate then rotate") << "translate(10) rotate(90)" << QPointF(1, 0) << QPointF(10, 1);
        // Seen from the centre (10, 10) the point is (0, -10). A quarter turn makes that (10, 0),
        // which is (20, 10) again in the outer coordinates.
        QTest::newRow("rotate about a centre") << "rotate(90 10 10)" << QPointF(10, 0) << QPointF(20, 10);
        // A missing second centre coordinate counts as 0.
        QTest::newRow("rotate about cx only") << "rotate(90 10)" << QPointF(20, 0) << QPointF(10, 10);
        // A name separated from its parenthesis by a blank has no effect, so the point stays where
        // it is.
        QTest::newRow("blank before parenthesis") << "translate (5,5)" << QPointF(1, 1) << QPointF(1, 1);
        QTest::newRow("uniform scale") << "scale(2)" << QPointF(1, 3) << QPointF(2, 6);
        QTest::newRow("upper-case name") << "SCALE(2,3)" << QPointF(1, 1) << QPointF(2, 3);
        QTest::newRow("matrix") << "matrix(0,1,-1,0,5,6)" << QPointF(1, 0) << QPointF(5, 7);
        QTest::newRow("skewX") << "skewX(45)" << QPointF(0, 2) << QPointF(2, 2);
        QTest::newRow("skewY") << "skewY(45)" << QPointF(2, 0) << QPointF(2, 2);
        // Only the unknown function is skipped; the rest of the list still applies.
        QTest::newRow("unknown function") << "spin(30) translate(1,2)" << QPointF(0, 0) << QPointF(1, 2);
        QTest::newRow("empty") << "" << QPointF(3, 4) << QPointF(3, 4);
    }

    void transforms()
    {
        QFETCH(QString, text);
        QFETCH(QPointF, point);
        QFETCH(QPointF, mapped);
        const QPointF result = parseTransform(text).map(point);
        QVERIFY2(qAbs(result.x() - mapped.x()) < 1e-9 && qAbs(result.y() - mapped.y()) < 1e-9,
                 qPrintable(QStringLiteral("(%1, %2)").arg(result.x()).arg(result.y())));
    }

    void viewBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("four numbers") << "0 0 200 100" << QRectF(0, 0, 200, 100);
        QTest::newRow("commas") << "-5,5,10,20" << QRectF(-5, 5, 10, 20);
        // A width of zero, a negative height and a missing number all give the same empty
        // rectangle, so a caller has one case to check.
        QTest::newRow("zero width") << "0 0 0 10" << QRectF();
        QTest::newRow("negative height") << "0 0 10 -1" << QRectF();
        QTest::newRow("three numbers") << "0 0 10" << QRectF();
    }

    void viewBox()
    {
        QFETCH(QString, text);
        QFETCH(QRectF, expected);
        QCOMPARE(parseViewBox(svgTestNode(QStringLiteral("svg"), {{"viewBox", text}})), expected);
    }

    void shapes()
    {
        // Only rx is given, and ry takes the same value.
        const QPainterPath rounded = shapePath(svgTestNode(
            "rect", {{"x", "0"}, {"y", "0"}, {"width", "40"}, {"height", "20"}, {"rx", "5"}}));
        QPainterPath expectedRounded;
        expectedRounded.addRoundedRect(QRectF(0, 0, 40, 20), 5, 5, Qt::AbsoluteSize);
        QVERIFY(svgSamePath(rounded, expectedRounded));

        // A corner radius is limited to half the side: rx 5 becomes 2 on a width of 4, while ry 3
        // fits within half of 20 and stays.
        const QPainterPath narrow = shapePath(
            svgTestNode("rect", {{"width", "4"}, {"height", "20"}, {"rx", "5"}, {"ry", "3"}}));
        QPainterPath expectedNarrow;
        expectedNarrow.addRoundedRect(QRectF(0, 0, 4, 20), 2, 3, Qt::AbsoluteSize);
        QVERIFY(svgSamePath(narrow, expectedNarrow));

        // The class name alone makes this rectangle yield no path, although its size is valid. The
        // checks after it cover a side of zero, a negative radius, an ellipse with one radius
        // missing and an element that is no shape.
        QVERIFY(shapePath(svgTestNode("rect", {{"width", "4"}, {"height", "4"}, {"class", "BoundingBox"}})).isEmpty());
        QVERIFY(shapePath(svgTestNode("rect", {{"width", "4"}, {"height", "0"}})).isEmpty());
        QVERIFY(shapePath(svgTestNode("circle", {{"r", "-1"}})).isEmpty());
        QVERIFY(shapePath(svgTestNode("ellipse", {{"rx", "2"}})).isEmpty());
        QVERIFY(shapePath(svgTestNode("g")).isEmpty());

        // 10mm comes out as 10 and 5% as a radius of 5, hence the width of 10.
        const QPainterPath mm = shapePath(svgTestNode("circle", {{"cx", "10mm"}, {"r", "5%"}}));
        QVERIFY(qAbs(mm.boundingRect().center().x() - 10) < 1e-9);
        QVERIFY(qAbs(mm.boundingRect().width() - 10) < 1e-9);

        // The single 7 at the end has no partner and is dropped, which leaves three points.
        const QPainterPath odd = shapePath(svgTestNode("polyline", {{"points", "0,0 10,0 10,10 7"}}));
        QCOMPARE(odd.elementCount(), 3);
        const QPainterPath lonePoint = shapePath(svgTestNode("polygon", {{"points", "3 3"}}));
        QCOMPARE(lonePoint.elementCount(), 1);
        // Three points give a move and two lines; the fourth element is the line back to the
        // start, which a polygon gets and a polyline does not.
        const QPainterPath triangle = shapePath(svgTestNode("polygon", {{"points", "0,0 10,0 10,10"}}));
        QCOMPARE(triangle.elementCount(), 4);
        QCOMPARE(triangle.currentPosition(), QPointF(0, 0));

        const QPainterPath line = shapePath(svgTestNode("line", {{"x1", "1"}, {"y1", "2"}, {"x2", "3"}, {"y2", "4"}}));
        QCOMPARE(line.elementCount(), 2);
        QCOMPARE(line.currentPosition(), QPointF(3, 4));
    }

    void clipOutline()
    {
        QPainterPath clip;
        clip.addRect(0, 0, 10, 10);
        QPainterPath crossing;
        crossing.moveTo(-5, 5);
        crossing.lineTo(15, 5);
        // With true as the last argument the shape is cut as a line, so the part inside the clip
        // stays an open piece from x = 0 to x = 10.
        const QList<QPainterPath> pieces = clipShape(crossing, clip, true);
        QCOMPARE(pieces.size(), 1);
        QCOMPARE(pieces.first().elementAt(0), QPainterPath::Element(pieces.first().elementAt(0)));
        QVERIFY(qAbs(pieces.first().elementAt(0).x - 0) < 1e-9);
        QVERIFY(qAbs(pieces.first().currentPosition().x() - 10) < 1e-9);

        // In, out and in again: two pieces.
        QPainterPath zigzag;
        // The line leaves the clip at (2, 10) and comes back at (8, 10). The stretch outside
        // separates the two pieces, so they must not be linked.
        zigzag.moveTo(2, 2);
        zigzag.lineTo(2, 20);
        zigzag.lineTo(8, 20);
        zigzag.lineTo(8, 2);
        QCOMPARE(clipShape(zigzag, clip, true).size(), 2);

        QPainterPath outside;
        outside.moveTo(20, 20);
        outside.lineTo(30, 30);
        QVERIFY(clipShape(outside, clip, true).isEmpty());
    }

    void clipArea()
    {
        QPainterPath clip;
        clip.addRect(0, 0, 10, 10);
        QPainterPath inside;
        inside.addEllipse(2, 2, 4, 4);
        // With false the shape is cut as an area. One that lies wholly inside has to come back
        // with its curves as drawn.
        const QList<QPainterPath> whole = clipShape(inside, clip, false);
        QCOMPARE(whole.size(), 1);
        QVERIFY(svgSamePath(whole.first(), inside));

        QPainterPath partly;
        partly.addRect(5, 5, 10, 10);
        // The two squares overlap from 5 to 10 on both axes.
        const QList<QPainterPath> cut = clipShape(partly, clip, false);
        QCOMPARE(cut.size(), 1);
        const QRectF bounds = cut.first().boundingRect();
        QVERIFY(qAbs(bounds.left() - 5) < 1e-6 && qAbs(bounds.right() - 10) < 1e-6);
        QVERIFY(qAbs(bounds.top() - 5) < 1e-6 && qAbs(bounds.bottom() - 10) < 1e-6);
    }

    void flattening()
    {
        QPainterPath curve;
        curve.moveTo(0, 0);
        curve.cubicTo(0, 10, 10, 10, 10, 0);
        // A move without a segment after it must not produce a polyline of its own.
        curve.moveTo(50, 50);
        const QList<QPolygonF> polylines = flattenSubpaths(curve);
        QCOMPARE(polylines.size(), 1);
        QVERIFY(polylines.first().size() > 16);
        // The last point must be the true end of the curve, not merely a sample close to it.
        QCOMPARE(polylines.first().last(), QPointF(10, 0));
    }

    void joining_data()
    {
        QTest::addColumn<double>("gap");
        QTest::addColumn<int>("paths");
        QTest::newRow("0.05 apart") << 0.05 << 1;
        // A gap equal to the tolerance of 0.1 stays open, since only smaller gaps are joined.
        QTest::newRow("0.1 apart") << 0.1 << 2;
        QTest::newRow("touching") << 0.0 << 1;
    }

    void joining()
    {
        QFETCH(double, gap);
        QFETCH(int, paths);
        QPainterPath a;
        a.moveTo(-10, 0);
        a.lineTo(0, 0);
        QPainterPath b;
        b.moveTo(gap, 0);
        b.lineTo(20, 0);
        QCOMPARE(joinOpenPaths({a, b}, 0.1).size(), paths);
    }

    void joiningMatchesPairKeyedGrids_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("spread");
        // 400 strokes have 800 ends for only 144 grid points, so nearly every end finds a partner.
        // The second row spreads 600 ends over 160000 points, where few meet.
        QTest::newRow("crowded, mostly joined") << 400 << 12.0;
        QTest::newRow("sparse, mostly apart") << 300 << 400.0;
    }

    void joiningMatchesPairKeyedGrids()
    {
        QFETCH(int, count);
        QFETCH(double, spread);
        QRandomGenerator random{quint32(count)};
        for (int round = 0; round < 10; ++round) {
            const QList<QPainterPath> paths = randomStrokes(random, count, spread);
            // The two tolerances give the reference different cell sizes: 0.1 uses the minimum of
            // 0.5, and 0.4 uses 2 * 0.4 = 0.8.
            for (const double tolerance : {0.1, 0.4}) {
                QVERIFY2(samePaths(joinOpenPaths(paths, tolerance), reference::joinOpenPaths(paths, tolerance)),
                         qPrintable(QStringLiteral("round %1, tolerance %2").arg(round).arg(tolerance)));
            }
        }
    }

    void mappingInPlace_data()
    {
        QTest::addColumn<QTransform>("transform");
        // The rows go through the kinds of matrix that QTransform tells apart, from identity to
        // projection.
        QTest::newRow("identity") << QTransform();
        QTest::newRow("translation") << QTransform::fromTranslate(12.25, -3.1);
        QTest::newRow("scale") << QTransform(0.26458333, 0, 0, 0.26458333, 4.5, 7.25);
        QTest::newRow("rotation") << QTransform().translate(3, 4).rotate(17.5).scale(1.5, 0.75);
        QTest::newRow("shear") << QTransform(1, 0.3, 0.2, 1, 0, 0);
        // Points are divided by 0.001 x + 0.002 y + 1. With strokes between 0 and 50 across and
        // -50 and 0 down, that stays at about 0.9 or more, so no point comes near a division by
        // zero.
        QTest::newRow("projection") << QTransform(1, 0, 0.001, 0, 1, 0.002, 5, 6, 1);
    }

    void mappingInPlace()
    {
        QFETCH(QTransform, transform);
        QRandomGenerator random(3);
        for (const QPainterPath &path : randomStrokes(random, 50, 100.0)) {
            // Maps a copy, because the untouched path is still needed for the expected result from
            // QTransform.
            QPainterPath mapped = path;
            mapPathInPlace(mapped, transform);
            QVERIFY(TestSupport::samePath(mapped, transform.map(path)));
        }
    }

    void joiningClosesChains()
    {
        QPainterPath a;
        a.moveTo(0, 0);
        a.lineTo(10, 0);
        // Its end (10, 0.02) lies 0.02 from the end of the first path, so it has to be turned
        // round before it is added. The chain then ends at (10, 10), exactly where the third path
        // begins.
        QPainterPath reversed; // drawn end to start: joined reversed
        reversed.moveTo(10, 10);
        reversed.lineTo(10, 0.02);
        QPainterPath c;
        c.moveTo(10, 10);
        // This end is 0.05 from the start of the chain, under the tolerance of 0.1, so the chain
        // is closed and ends at exactly (0, 0).
        c.lineTo(0.03, 0.04);
        QPainterPath single;
        single.moveTo(100, 100);
        const QList<QPainterPath> joined = joinOpenPaths({a, reversed, c, single}, 0.1);
        // The path with nothing but a move is dropped, not returned as a second result.
        QCOMPARE(joined.size(), 1);
        const QPainterPath &g = joined.first();
        QCOMPARE(g.currentPosition(), QPointF(0, 0));
        QVERIFY(qAbs(g.boundingRect().width() - 10) < 1e-9);
        QVERIFY(qAbs(g.boundingRect().height() - 10) < 1e-9);
    }
};

INKVANE_TEST_MAIN(TestSvgPathData)
#include "tst_svgpathdata.moc"
