/*
 * Turns HP-GL plotter text into painter paths in millimetres with Y down, grouped by pen. parse
 * cuts the text into two-letter commands with their numbers, and execute hands each to a handler
 * that updates the shared state: pen, position, scaling, open path and polygon buffer. Handlers
 * work in plotter units, passing coordinates through targetPoint and finished paths through
 * addToPenGroup. finish then converts, bounds and tidies the groups, so it must come last. Counted
 * points go against one budget, and overrunning it ends the parse with an error and no groups.
 */
#include "io/readers/HpglParser.h"

#include "io/GeometryBound.h"
#include "io/readers/HpglReader.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTransform>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Forty units make one millimetre, so the default page width of 16800 units comes out as 420 mm.
constexpr double kPlotterUnitMm = 0.025;
const QPointF kDefaultP1(0, 0);
// An A3 sheet in landscape (420 x 297 mm) in plotter units.
const QPointF kDefaultP2(16800, 11880);
// Ends the text of an LB label until a DT command names another character.
constexpr QChar kEtx(3);

QString trParser(const char *text)
{
    return QCoreApplication::translate("HpglParser", text);
}

// Commands that execute passes over without a word. A mnemonic that is neither handled there nor
// listed here is counted and reported to the user, so adding a name here silences it. The set is
// built once, on first use.
const QSet<QString> &ignoredMnemonics()
{
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const char *name : {"AS", "BP", "CA", "CC", "CF", "CP", "CS", "CT", "DC", "DI", "DL",
                                 "DP", "DR", "DS", "DT", "DV", "ES", "FI", "FN", "FR", "FS", "FT",
                                 "LO", "LT", "MC", "NR", "OE", "PC", "PG", "PP", "PS", "PT", "PW",
                                 "RF", "SA", "SB", "SD", "SI", "SL", "SM", "SR", "SS", "TD", "TR",
                                 "TL", "UL", "VS", "WU", "XT", "YT", "IW", "NP", "AF", "AH", "EC",
                                 "EO", "PL", "QL", "TT", "SG", "SV", "RT", "RQ", "PQ"})
            set.insert(QString::fromLatin1(name));
        return set;
    }();
    return names;
}

// Characters that parse skips between commands. Control characters count too, so a stray escape or
// line break does not disturb the command after it.
bool isSeparator(QChar c)
{
    const ushort u = c.unicode();
    return u <= 32 || c == QLatin1Char(',') || c == QLatin1Char(';') || u == 133 || u == 160
           || c.isSpace() || c.category() == QChar::Other_Control;
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// All numbers of a parameter text, as "[-+]?(?:\d+\.?\d*|\.\d+)" would find them.
QVector<double> parameterNumbers(const QStringRef &text)
{
    QVector<double> numbers;
    const int n = text.size();
    int i = 0;
    while (i < n) {
        // k probes ahead from i, past an optional sign, while i stays at the start of the
        // candidate so the sign is part of the converted text. "1-2" therefore gives 1 and -2
        // without a separator between them.
        int k = i;
        if (text.at(k) == QLatin1Char('-') || text.at(k) == QLatin1Char('+'))
            ++k;
        // Stays -1 unless at least one digit is found, which keeps a lone sign or point from
        // counting as a number.
        int end = -1;
        if (k < n && isAsciiDigit(text.at(k))) {
            while (k < n && isAsciiDigit(text.at(k)))
                ++k;
            if (k < n && text.at(k) == QLatin1Char('.')) {
                ++k;
                while (k < n && isAsciiDigit(text.at(k)))
                    ++k;
            }
            end = k;
        } else if (k + 1 < n && text.at(k) == QLatin1Char('.') && isAsciiDigit(text.at(k + 1))) {
            k += 2;
            while (k < n && isAsciiDigit(text.at(k)))
                ++k;
            end = k;
        }
        // Nothing starts here, so the scan moves on by a single character: in "+-5" the plus is
        // dropped and -5 is found at the next step.
        if (end < 0) {
            ++i;
            continue;
        }
        numbers.append(text.mid(i, end - i).toDouble());
        i = end;
    }
    return numbers;
}

// Returns the text's length when neither is found, so a last command without a terminator simply
// runs to the end.
int indexOfSemicolonOrLetter(const QString &text, int from)
{
    const int n = text.size();
    for (int i = from; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(';') || c.isLetter())
            return i;
    }
    return n;
}

} // namespace

// The cancel flag may be null. It is only borrowed, so it must stay alive while parse runs.
HpglParser::HpglParser(qint64 maxPoints, const std::atomic<bool> *cancel)
    : m_maxPoints(maxPoints)
    , m_cancel(cancel)
{
}

// Adds to the running total before comparing, so a drawing with exactly m_maxPoints still passes.
// Once exceeded, m_tooLarge stays set and each later call returns false. Callers must then stop
// before adding their geometry. An IN command does not refill the budget, because initialise
// leaves the total alone.
bool HpglParser::spendPoints(qint64 count)
{
    m_points += count;
    if (m_points > m_maxPoints)
        m_tooLarge = true;
    return !m_tooLarge;
}

void HpglParser::noteFill()
{
    noteOnce(QStringLiteral("fill"), trParser("Filled shapes (RA, RR, FP) are imported as outlines."));
}

// Meant for one file per object: initialise resets the plotter's state but not the result, the
// point total, the noted keys or the unsupported counts, which would carry over into a second
// call.
HpglReadResult HpglParser::parse(const QByteArray &bytes)
{
    initialise();

    const int nul = bytes.indexOf('\0');
    QString text = QString::fromLatin1(nul >= 0 ? bytes.left(nul) : bytes);
    // Printer escape sequences contain letters that would otherwise be taken for commands. In
    // ESC%0BIN the B would pair with the I, and the IN would be lost. A semicolon takes their
    // place so that the command before is still ended.
    static const QRegularExpression pclEscape(QStringLiteral("\\x1b(?:%[-0-9]*[A-Z]|E)"));
    text.replace(pclEscape, QStringLiteral(";"));

    QChar terminator = kEtx;
    const int n = text.size();
    int i = 0;
    while (i < n && !m_tooLarge) {
        // The flag carries no other data between threads, so a relaxed load is enough. A cancelled
        // parse gives up all it has collected and returns a fresh result.
        if (m_cancel && m_cancel->load(std::memory_order_relaxed)) {
            m_result = HpglReadResult();
            m_result.cancelled = true;
            return m_result;
        }
        const QChar c = text.at(i);
        if (isSeparator(c)) {
            ++i;
            continue;
        }
        if (!c.isLetter()) {
            i = indexOfSemicolonOrLetter(text, i + 1);
            continue;
        }
        // A mnemonic needs two letters in a row. A single one is passed over, and the scan resumes
        // right behind it.
        if (i + 1 >= n || !text.at(i + 1).isLetter()) {
            ++i;
            continue;
        }

        const QString mnemonic = text.mid(i, 2).toUpper();
        const int start = i + 2;
        int end;
        // Label text may hold letters and semicolons, so only the terminator ends it. Without one,
        // the label takes the rest of the file.
        if (mnemonic == QLatin1String("LB")) {
            end = text.indexOf(terminator, start);
            if (end < 0)
                end = n;
        } else if (mnemonic == QLatin1String("DT")) {
            // Two characters cover the new terminator and the one behind it, as in "DT*;". The
            // terminator is taken as it stands, since it may be a character that would otherwise
            // end the parameters.
            end = std::min(start + 2, n);
            if (start < n)
                terminator = text.at(start);
        } else if (mnemonic == QLatin1String("PE")) {
            // Encoded coordinates contain letters, so the usual rule would cut them into false
            // commands. Only the semicolon ends them.
            end = text.indexOf(QLatin1Char(';'), start);
            if (end < 0)
                end = n;
        } else {
            // The next letter ends the parameters as well as a semicolon does, so "PA0,0PD400,0"
            // is two commands.
            end = indexOfSemicolonOrLetter(text, start);
        }

        // Counts each mnemonic met, including ignored and unsupported ones.
        ++m_result.commandCount;
        execute(mnemonic, parameterNumbers(text.midRef(start, end - start)));

        // end is never less than two past the mnemonic's first letter, so the loop always moves
        // forward.
        i = end;
        if (i < n && (text.at(i) == QLatin1Char(';') || text.at(i) == terminator))
            ++i;
    }

    finish();
    return m_result;
}

// Leaves m_path alone. A caller with a path open must flush it first, while m_pen still names the
// pen that drew it.
void HpglParser::initialise()
{
    m_pen = 0;
    m_current = QPointF(0, 0);
    m_penDown = false;
    m_absolute = true;
    m_scaling = false;
    m_ipGiven = false;
    setDefaultScalingPoints();
    m_polygonMode = false;
    m_polygonBuffer = QPainterPath();
    m_polygonBufferOutput = false;
}

void HpglParser::setDefaultScalingPoints()
{
    m_p1 = kDefaultP1;
    m_p2 = kDefaultP2;
}

void HpglParser::execute(const QString &mnemonic, const QVector<double> &numbers)
{
    if (mnemonic == QLatin1String("IN")) {
        // The flush must come before initialise, which sets the pen to 0 and would file the open
        // path under the wrong pen.
        flushPath();
        initialise();
    } else if (mnemonic == QLatin1String("DF")) {
        // DF resets only coordinates: pen number, position and pen-down state remain as they were.
        flushPath();
        m_absolute = true;
        m_scaling = false;
        m_ipGiven = false;
        setDefaultScalingPoints();
    } else if (mnemonic == QLatin1String("SP")) {
        selectPen(numbers);
    } else if (mnemonic == QLatin1String("PU")) {
        // PU and PD read their pairs as absolute or relative according to the last PA or PR. Those
        // two leave the pen as it is, so they draw when it is already down.
        plotPoints(numbers, !m_absolute, PenMode::Up);
    } else if (mnemonic == QLatin1String("PD")) {
        plotPoints(numbers, !m_absolute, PenMode::Down);
    } else if (mnemonic == QLatin1String("PA")) {
        m_absolute = true;
        plotPoints(numbers, false, PenMode::Unchanged);
    } else if (mnemonic == QLatin1String("PR")) {
        m_absolute = false;
        plotPoints(numbers, true, PenMode::Unchanged);
    } else if (mnemonic == QLatin1String("IP")) {
        inputP1P2(numbers);
    } else if (mnemonic == QLatin1String("SC")) {
        scale(numbers);
    } else if (mnemonic == QLatin1String("AA") || mnemonic == QLatin1String("AR")) {
        addArc(numbers, mnemonic == QLatin1String("AR"));
    } else if (mnemonic == QLatin1String("CI")) {
        addCircle(numbers);
    } else if (mnemonic == QLatin1String("EA") || mnemonic == QLatin1String("ER")) {
        addRectangle(numbers, mnemonic == QLatin1String("ER"), false);
    } else if (mnemonic == QLatin1String("RA") || mnemonic == QLatin1String("RR")) {
        addRectangle(numbers, mnemonic == QLatin1String("RR"), true);
    } else if (mnemonic == QLatin1String("PM")) {
        polygonModeCommand(numbers);
    } else if (mnemonic == QLatin1String("EP") || mnemonic == QLatin1String("FP")) {
        outputPolygonBuffer(mnemonic == QLatin1String("FP"));
    } else if (mnemonic == QLatin1String("RO")) {
        noteOnce(QStringLiteral("RO"),
                 trParser("The file rotates the plotter's axes (RO); the rotation is not applied."));
    } else if (mnemonic == QLatin1String("LB")) {
        noteOnce(QStringLiteral("LB"),
                 trParser("Text labels (LB) are not imported. Convert text to curves before exporting."));
    } else if (mnemonic == QLatin1String("PE")) {
        noteOnce(QStringLiteral("PE"),
                 trParser("This file uses encoded polylines (PE), which are not supported yet. "
                          "Export it again with plain PA/PU/PD."));
    } else if (!ignoredMnemonics().contains(mnemonic)) {
        // A mnemonic seen for the first time starts from zero. finish turns the counts into one
        // note.
        ++m_unsupported[mnemonic];
    }
}

void HpglParser::selectPen(const QVector<double> &numbers)
{
    // Path collected so far belongs to the old pen, so it is handed over before m_pen changes.
    flushPath();
    const double value = numbers.isEmpty() ? 0.0 : numbers.first();
    // The value is limited before the cast, as converting a double beyond the int range is
    // undefined. A missing or negative number selects pen 0, and 2.7 selects pen 2.
    m_pen = value > 0 ? int(std::min(value, double(INT_MAX))) : 0;
}

void HpglParser::inputP1P2(const QVector<double> &numbers)
{
    if (numbers.size() < 2) {
        setDefaultScalingPoints();
    } else if (numbers.size() < 4) {
        const QPointF p1(numbers[0], numbers[1]);
        // With only P1 given, P2 moves by the same amount and the frame keeps its size:
        // IP1000,1000 on the default page puts P2 at (17800, 12880). The shift needs the old m_p1,
        // so this line must precede the next.
        m_p2 += p1 - m_p1;
        m_p1 = p1;
    } else {
        m_p1 = QPointF(numbers[0], numbers[1]);
        m_p2 = QPointF(numbers[2], numbers[3]);
    }
    m_ipGiven = true;
}

void HpglParser::scale(const QVector<double> &numbers)
{
    // An empty range would make toPlotter and addCircle divide by zero, so it turns scaling off,
    // as does SC with too few numbers.
    if (numbers.size() < 4 || numbers[0] == numbers[1] || numbers[2] == numbers[3]) {
        m_scaling = false;
        return;
    }
    m_xmin = numbers[0];
    m_xmax = numbers[1];
    m_ymin = numbers[2];
    m_ymax = numbers[3];
    m_scaling = true;
    // Limited first so that the cast is defined for huge values. toPlotter treats only type 1
    // specially; type 2 is refused below, and other values stretch each axis on its own.
    m_scaleType = numbers.size() == 4 ? 0 : int(std::max(-1.0, std::min(numbers[4], 3.0)));
    if (m_scaleType == 2) {
        noteOnce(QStringLiteral("sc-point"),
                 trParser("Point-factor scaling (SC type 2) is not supported; coordinates were read "
                          "as plotter units."));
        m_scaling = false;
    }
}

void HpglParser::polygonModeCommand(const QVector<double> &numbers)
{
    const double mode = numbers.isEmpty() ? 0.0 : numbers.first();
    if (mode == 0) {
        // The open path was drawn before polygon mode and must not mix with the buffer, so it goes
        // to its pen group first.
        flushPath();
        m_polygonMode = true;
        m_polygonBuffer = QPainterPath();
        m_polygonBufferOutput = false;
    } else if (mode == 1) {
        if (m_polygonMode)
            m_polygonBuffer.closeSubpath();
    } else if (mode == 2) {
        // The buffer is kept, since EP and FP draw from it after the mode has ended.
        m_polygonMode = false;
    }
}

void HpglParser::outputPolygonBuffer(bool fill)
{
    if (m_polygonBuffer.isEmpty())
        return;
    // Noted before the check for earlier output, so that EP followed by FP still tells the user
    // about the fill.
    if (fill)
        noteFill();
    // EP and FP both yield the same outline, so a buffer filled and then edged is added just once.
    // PM0 clears the flag for the next polygon.
    if (m_polygonBufferOutput)
        return;
    m_polygonBufferOutput = true;
    // Flattens curves into straight segments and gives one polygon per subpath. These points are
    // new, so they are charged to the budget again.
    const QList<QPolygonF> polygons = m_polygonBuffer.toSubpathPolygons();
    for (const QPolygonF &polygon : polygons) {
        if (!spendPoints(polygon.size()))
            return;
        QPainterPath path;
        path.addPolygon(polygon);
        addToPenGroup(path);
    }
}

// Maps user units linearly so that the SC range lands on P1 and P2. With SC0,420,0,297 on the
// default page both factors are 40, and (10, 10) becomes (400, 400).
QPointF HpglParser::toPlotter(const QPointF &user)
{
    if (!m_scaling)
        return user;
    if (!m_ipGiven)
        noteOnce(QStringLiteral("assumed-page"),
                 trParser("The file scales its coordinates (SC) without saying which page they cover "
                          "(IP); an A3 page was assumed, so the size may be wrong."));
    const double rx = (m_p2.x() - m_p1.x()) / (m_xmax - m_xmin);
    const double ry = (m_p2.y() - m_p1.y()) / (m_ymax - m_ymin);
    double sx, sy, ox, oy;
    // Type 1 keeps proportions: both axes take the smaller factor, and the space left over is
    // split evenly. SC0,100,0,100,1 on the default page gives 168 and 118.8, so 118.8 is used and
    // x starts at (16800 - 11880) / 2 = 2460. copysign keeps an axis mirrored when its range runs
    // backwards.
    if (m_scaleType == 1) {
        const double t = std::min(std::abs(rx), std::abs(ry));
        sx = std::copysign(t, rx);
        sy = std::copysign(t, ry);
        ox = m_p1.x() - m_xmin * sx + ((m_p2.x() - m_p1.x()) - (m_xmax - m_xmin) * sx) / 2;
        oy = m_p1.y() - m_ymin * sy + ((m_p2.y() - m_p1.y()) - (m_ymax - m_ymin) * sy) / 2;
    } else {
        sx = rx;
        sy = ry;
        ox = m_p1.x() - m_xmin * sx;
        oy = m_p1.y() - m_ymin * sy;
    }
    return QPointF(user.x() * sx + ox, user.y() * sy + oy);
}

QPointF HpglParser::targetPoint(double x, double y, bool relative)
{
    if (!relative)
        return GeometryBound::heldInPath(toPlotter(QPointF(x, y)));
    // A relative move must be scaled but not shifted, so the image of the origin is subtracted.
    // With a factor of 168 and an offset of -16800, a step of 5 becomes 840 - 16800 + 16800 = 840
    // units.
    return GeometryBound::heldInPath(m_current + toPlotter(QPointF(x, y)) - toPlotter(QPointF(0, 0)));
}

// The key, not the text, decides whether a note is a repeat. Each kind of note therefore needs its
// own key.
void HpglParser::noteOnce(const QString &key, const QString &text)
{
    if (m_notedKeys.contains(key))
        return;
    m_notedKeys.insert(key);
    m_result.notes.append(text);
}

void HpglParser::flushPath()
{
    addToPenGroup(m_path);
    m_path = QPainterPath();
    m_pathOpen = false;
}

void HpglParser::addToPenGroup(const QPainterPath &path)
{
    // A lone moveTo draws nothing and is dropped here, so callers may pass an empty path.
    if (path.elementCount() <= 1)
        return;
    // Groups stand in the order their pens first drew. A pen picked up again adds to its earlier
    // group.
    for (HpglPenGroup &group : m_result.groups) {
        if (group.pen == m_pen) {
            group.paths.append(path);
            return;
        }
    }
    HpglPenGroup group;
    group.pen = m_pen;
    group.paths.append(path);
    m_result.groups.append(group);
}

void HpglParser::addShape(const QPainterPath &shape)
{
    if (m_polygonMode)
        m_polygonBuffer.addPath(shape);
    else
        addToPenGroup(shape);
}

// The pen state is set before the pairs are read, so PD draws to its first pair and PU moves
// without drawing. "PU0,0;PD400,0" gives one line of 10 mm. A trailing number without a partner is
// ignored.
void HpglParser::plotPoints(const QVector<double> &numbers, bool relative, PenMode mode)
{
    if (mode == PenMode::Up) {
        if (m_penDown && !m_polygonMode && m_pathOpen)
            flushPath();
        m_penDown = false;
    } else if (mode == PenMode::Down) {
        m_penDown = true;
    }

    for (int i = 0; i + 1 < numbers.size(); i += 2) {
        const QPointF target = targetPoint(numbers[i], numbers[i + 1], relative);
        // Charges two points for each pair, enough for a starting moveTo and the line. Pen-up
        // moves outside polygon mode store nothing and cost nothing.
        if ((m_penDown || m_polygonMode) && !spendPoints(2))
            return;
        if (m_penDown && m_polygonMode) {
            // The first polygon line starts from where the pen stands, as that position was never
            // put into the buffer.
            if (m_polygonBuffer.elementCount() == 0)
                m_polygonBuffer.moveTo(m_current);
            m_polygonBuffer.lineTo(target);
        } else if (m_penDown) {
            if (!m_pathOpen) {
                m_path = QPainterPath();
                m_path.moveTo(m_current);
                m_pathOpen = true;
            }
            m_path.lineTo(target);
        } else if (m_polygonMode) {
            // Lifting the pen inside polygon mode starts another subpath, which
            // outputPolygonBuffer later emits as a polygon of its own.
            m_polygonBuffer.moveTo(target);
        } else if (m_pathOpen) {
            flushPath();
        }
        m_current = target;
    }
}

// The numbers give the centre and the sweep in degrees; radius and start angle follow from the
// pen's position. With the pen at (100, 0), AA0,0,90 has radius 100 and ends at (0, 100).
void HpglParser::addArc(const QVector<double> &numbers, bool relative)
{
    if (numbers.size() < 3)
        return;
    const QPointF centre = targetPoint(numbers[0], numbers[1], relative);
    const QPointF offset = m_current - centre;
    const double radius = std::hypot(offset.x(), offset.y());
    // Written as a negated comparison so that a NaN radius is rejected too.
    if (!(radius >= 1e-9))
        return;
    // More than one turn would only retrace the circle (and a huge sweep
    // would make millions of segments).
    const double sweep = std::max(-2 * M_PI, std::min(numbers[2] * M_PI / 180.0, 2 * M_PI));
    if (!(std::abs(sweep) >= 1e-12))
        return;
    const double start = std::atan2(offset.y(), offset.x());
    const QPointF end = centre + radius * QPointF(std::cos(start + sweep), std::sin(start + sweep));

    // A flat charge for one move and eight cubics of three points each, whatever the sweep. A
    // pen-up arc is free.
    if (m_penDown && !spendPoints(1 + 3 * 8))
        return;
    if (m_penDown) {
        if (m_polygonMode) {
            if (m_polygonBuffer.elementCount() == 0)
                m_polygonBuffer.moveTo(m_current);
            appendArcCubics(m_polygonBuffer, centre, radius, start, sweep);
        } else {
            if (!m_pathOpen) {
                m_path = QPainterPath();
                m_path.moveTo(m_current);
                m_pathOpen = true;
            }
            appendArcCubics(m_path, centre, radius, start, sweep);
        }
    } else if (m_polygonMode) {
        m_polygonBuffer.moveTo(end);
    } else if (m_pathOpen) {
        flushPath();
    }
    // Set from the computed end, so an arc moves the position even when the pen is up.
    m_current = end;
}

// Draws whether the pen is up or down and leaves the position at the centre, so an open path can
// carry on from there afterwards.
void HpglParser::addCircle(const QVector<double> &numbers)
{
    if (numbers.isEmpty())
        return;
    double radius = numbers.first();
    if (m_scaling)
        radius *= (std::abs((m_p2.x() - m_p1.x()) / (m_xmax - m_xmin))
                   + std::abs((m_p2.y() - m_p1.y()) / (m_ymax - m_ymin)))
                  / 2;
    // The sign is dropped, so a negative radius gives the same circle.
    radius = GeometryBound::heldInPath(std::abs(radius));
    if (!(radius >= 1e-9))
        return;
    if (!spendPoints(2 + 3 * 8))
        return;
    QPainterPath circle;
    circle.moveTo(m_current + QPointF(radius, 0));
    appendArcCubics(circle, m_current, radius, 0, 2 * M_PI);
    circle.closeSubpath();
    addShape(circle);
}

// The pen's position is one corner and the given point the opposite one. Like a circle, the
// rectangle ignores the pen state and does not move the pen.
void HpglParser::addRectangle(const QVector<double> &numbers, bool relative, bool fill)
{
    if (numbers.size() < 2)
        return;
    const QPointF corner = targetPoint(numbers[0], numbers[1], relative);
    if (!spendPoints(5))
        return;
    QPainterPath rectangle;
    rectangle.moveTo(m_current);
    rectangle.lineTo(corner.x(), m_current.y());
    rectangle.lineTo(corner);
    rectangle.lineTo(m_current.x(), corner.y());
    rectangle.closeSubpath();
    addShape(rectangle);
    if (fill)
        noteFill();
}

void HpglParser::finish()
{
    if (m_tooLarge) {
        // A partial drawing is not delivered: the groups go, while notes already gathered stay
        // beside the error.
        m_result.groups.clear();
        m_result.error = trParser("The plotter file is too large to import: it draws more than %L1 points.")
                             .arg(m_maxPoints);
        return;
    }
    // A file may end with the pen still down, and its last path would otherwise be lost.
    if (m_pathOpen)
        flushPath();

    if (!m_unsupported.isEmpty()) {
        QStringList items;
        for (auto it = m_unsupported.cbegin(); it != m_unsupported.cend(); ++it)
            items.append(QStringLiteral("%1 (x%2)").arg(it.key()).arg(it.value()));
        // Sorted so that the note reads the same whatever order the container yields.
        items.sort(Qt::CaseSensitive);
        m_result.notes.append(trParser("Commands not supported and skipped: %1.")
                                  .arg(items.join(QLatin1String(", "))));
    }

    // The negative factor turns the plotter's upward Y into downward Y: (16800, 11880) becomes
    // (420, -297).
    const QTransform toMillimetres(kPlotterUnitMm, 0, 0, -kPlotterUnitMm, 0, 0);
    // The plotter's origin is the file's frame.
    const GeometryBound bound;
    int leftOut = 0;
    bool anyPath = false;
    for (HpglPenGroup &group : m_result.groups) {
        QList<QPainterPath> kept;
        for (QPainterPath &path : group.paths) {
            if (path.elementCount() > 2) {
                const QPointF first = path.elementAt(0);
                const QPointF gap = path.currentPosition() - first;
                // Ends that miss each other by up to half a plotter unit, 0.0125 mm, are joined
                // into a closed outline. The limit is in plotter units, so this must happen before
                // the path is mapped.
                if (std::hypot(gap.x(), gap.y()) <= 0.5)
                    path.closeSubpath();
            }
            path = toMillimetres.map(path);
            // Tested after mapping, so the bound sees millimetres. Refused shapes are counted for
            // the note below.
            if (!bound.admits(path)) {
                ++leftOut;
                continue;
            }
            kept.append(path);
            anyPath = true;
        }
        group.paths = kept;
    }
    // A group may have lost all its paths to the bound, so those left empty are removed and
    // callers get only pens that drew something.
    m_result.groups.erase(std::remove_if(m_result.groups.begin(), m_result.groups.end(),
                                         [](const HpglPenGroup &group) { return group.paths.isEmpty(); }),
                          m_result.groups.end());
    if (leftOut > 0)
        m_result.notes.append(GeometryBound::leftOutOfDrawingNote(leftOut));
    if (!anyPath)
        m_result.error = trParser("No drawing commands were found in this plotter file.");
}
