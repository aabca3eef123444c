#include "io/readers/SvgPathData.h"

#include "io/GeometryBound.h"

#include "io/readers/SvgAttributes.h"
#include "io/readers/SvgNode.h"
#include "io/readers/SvgStyleSheet.h"

#include <QRegularExpression>
#include <QVarLengthArray>
#include <QtMath>

#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// The number patterns are scanned by hand: path data is the bulk of most
// files and a regular expression per number costs several times more. Both
// scanners find exactly the leftmost matches of their patterns.

inline bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

inline int skipDigits(const QChar *s, int n, int j)
{
    while (j < n && isDigit(s[j]))
        ++j;
    return j;
}

inline int skipExponent(const QChar *s, int n, int j)
{
    if (j < n && (s[j] == QLatin1Char('e') || s[j] == QLatin1Char('E'))) {
        int k = j + 1;
        if (k < n && (s[k] == QLatin1Char('+') || s[k] == QLatin1Char('-')))
            ++k;
        if (k < n && isDigit(s[k]))
            return skipDigits(s, n, k);
    }
    return j;
}

// [-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)? starting exactly at pos; the end or -1.
int matchListNumber(const QChar *s, int n, int pos)
{
    int j = pos;
    if (j < n && (s[j] == QLatin1Char('+') || s[j] == QLatin1Char('-')))
        ++j;
    if (j < n && isDigit(s[j])) {
        j = skipDigits(s, n, j);
        if (j < n && s[j] == QLatin1Char('.'))
            j = skipDigits(s, n, j + 1);
    } else if (j + 1 < n && s[j] == QLatin1Char('.') && isDigit(s[j + 1])) {
        j = skipDigits(s, n, j + 1);
    } else {
        return -1;
    }
    return skipExponent(s, n, j);
}

// The powers of ten that are exactly representable.
constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Converts a matched number. Plain decimals of up to 15 significant digits
// take the exact fast path (an integer and a power of ten, both exactly
// representable, give the correctly rounded quotient or product), which
// equals the full conversion; anything else goes through Qt's.
double toNumber(QStringView text, int from, int to)
{
    const QChar *s = text.data();
    int i = from;
    bool negative = false;
    if (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))
        negative = s[i++] == QLatin1Char('-');
    qint64 mantissa = 0;
    int digits = 0;
    int fraction = 0;
    bool inFraction = false;
    for (; i < to; ++i) {
        const ushort c = s[i].unicode();
        if (c >= '0' && c <= '9') {
            if (digits > 0 || c != '0')
                ++digits;
            if (digits > 15)
                return text.mid(from, to - from).toDouble();
            mantissa = mantissa * 10 + (c - '0');
            if (inFraction)
                ++fraction;
        } else if (c == '.' && !inFraction) {
            inFraction = true;
        } else {
            break;
        }
    }
    if (i < to) {
        // An exponent: e, optional sign, digits.
        int exponent = 0;
        bool negativeExponent = false;
        ++i;
        if (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))
            negativeExponent = s[i++] == QLatin1Char('-');
        for (; i < to; ++i) {
            exponent = exponent * 10 + (s[i].unicode() - '0');
            if (exponent > 400)
                return text.mid(from, to - from).toDouble();
        }
        fraction += negativeExponent ? exponent : -exponent;
    }
    double value;
    if (fraction >= 0 && fraction <= 22)
        value = double(mantissa) / powers[fraction];
    else if (fraction < 0 && fraction >= -22)
        value = double(mantissa) * powers[-fraction];
    else
        return text.mid(from, to - from).toDouble();
    return negative ? -value : value;
}

// The significant digits of text[from, to): those from the first that is
// not zero, the decimal point skipped.
int significantDigits(const QChar *s, int from, int to)
{
    int i = from;
    while (i < to && (s[i] == QLatin1Char('0') || s[i] == QLatin1Char('.')))
        ++i;
    int digits = 0;
    for (; i < to; ++i)
        digits += isDigit(s[i]) ? 1 : 0;
    return digits;
}

// [-+]?\d*\.?\d+(?:[eE][-+]?\d+)? starting exactly at p, matched and
// converted in one pass: the same arithmetic as toNumber, or Qt's conversion
// where toNumber takes that. The end, or nullptr when nothing matches.
inline const ushort *readPathNumber(const ushort *const start, const ushort *const end, double *value)
{
    const ushort *p = start;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    quint64 mantissa = 0; // wraps harmlessly past 15 significant digits, where it is not used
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
    if (p + 1 < end && *p == '.' && unsigned(p[1]) - '0' <= 9) {
        const ushort *const fractionStart = ++p;
        readDigits();
        fraction = int(p - fractionStart);
        written += fraction;
    } else if (p == digitsStart) {
        return nullptr;
    }
    // Past 15 significant digits the mantissa is no longer exact: Qt
    // converts. Leading zeros do not count, so longer texts are counted.
    bool exact = written <= 15
        || significantDigits(reinterpret_cast<const QChar *>(digitsStart), 0, int(p - digitsStart)) <= 15;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const ushort *k = p + 1;
        bool negativeExponent = false;
        if (k < end && (*k == '+' || *k == '-'))
            negativeExponent = *k++ == '-';
        if (k < end && unsigned(*k) - '0' <= 9) {
            int exponent = 0;
            for (; k < end && unsigned(*k) - '0' <= 9; ++k) {
                if (exponent <= 400)
                    exponent = exponent * 10 + int(*k - '0');
            }
            exact = exact && exponent <= 400;
            fraction += negativeExponent ? exponent : -exponent;
            p = k;
        }
    }
    if (exact && fraction >= -22 && fraction <= 22) {
        const double magnitude =
            fraction >= 0 ? double(mantissa) / powers[fraction] : double(mantissa) * powers[-fraction];
        *value = negative ? -magnitude : magnitude;
    } else {
        *value = QStringView(reinterpret_cast<const QChar *>(start), p - start).toDouble();
    }
    return p;
}

// Whether a path number may start with the character: anything else is a
// separator or garbage, skipped.
inline bool mayStartNumber(ushort c)
{
    return unsigned(c) - '0' <= 9 || c == '.' || c == '-' || c == '+';
}

// The numbers of path data in text[from, to), up to the first character at
// which stopsAt holds.
template<typename List, typename Stop>
int scanPathNumbers(QStringView text, int from, int to, List &out, Stop stopsAt)
{
    const ushort *const s = reinterpret_cast<const ushort *>(text.data());
    const ushort *p = s + from;
    const ushort *const end = s + to;
    while (p < end && !stopsAt(QChar(*p))) {
        if (!mayStartNumber(*p)) {
            ++p;
            continue;
        }
        double value;
        const ushort *const next = readPathNumber(p, end, &value);
        if (!next) {
            ++p;
            continue;
        }
        out.append(value);
        p = next;
    }
    return int(p - s);
}

inline bool isPathCommand(QChar c)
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

// The numbers of one path command, kept from command to command without
// giving their room back.
class CommandNumbers
{
public:
    CommandNumbers() { m_data.resize(m_data.capacity()); }
    void clear() { m_size = 0; }
    void append(double value)
    {
        if (m_size == m_data.size())
            m_data.resize(2 * m_size);
        m_data[m_size++] = value;
    }
    int size() const { return m_size; }
    double at(int i) const { return m_data.at(i); }
    const double *cbegin() const { return m_data.constData(); }
    const double *cend() const { return m_data.constData() + m_size; }

    // Numbers written in place: reserveMore() makes room for count more
    // after size(), data() holds them, setSize() says how many were written.
    double *data() { return m_data.data(); }
    void setSize(int size) { m_size = size; }
    void reserveMore(int count)
    {
        if (m_size + count > m_data.size())
            m_data.resize(qMax(m_size + count, 2 * m_data.size()));
    }

private:
    QVarLengthArray<double, 64> m_data;
    int m_size = 0;
};

#if defined(__x86_64__) && defined(__GNUC__)
#define INKVANE_PATH_NUMBER_BLOCKS
#define INKVANE_PATH_NUMBER_TARGET __attribute__((target("ssse3,bmi,bmi2")))

// Path data scanned a block at a time. One pass marks the path commands and
// where numbers may start: at a sign, or at a digit or point that no digit,
// point or sign precedes. Between the end of a well-formed number and the
// next such mark the character scan above finds nothing to read (what it
// skips there, letters included, cannot start a number), so the numbers are
// visited by their marks and no step waits for the end of the number
// before. Each is measured from its next sixteen characters and converted
// without a branch per character. Whatever that does not settle (exponents,
// long numbers, points or signs that do not make a number, a point right
// after one) is handed to the character scan from that very number on, so
// the numbers are exactly the ones it finds.
class PathNumberBlocks
{
public:
    static bool available()
    {
        static const bool supported = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("bmi")
            && __builtin_cpu_supports("bmi2");
        return supported;
    }

    // Only where available() holds.
    INKVANE_PATH_NUMBER_TARGET explicit PathNumberBlocks(QStringView text)
        : m_text(reinterpret_cast<const ushort *>(text.data()))
        , m_size(int(text.size()))
        , m_words(m_size / 64 + 1)
    {
        // The last characters again, between zeros: a number near the end
        // reads its sixteen characters from here.
        std::memset(m_tail + 32, 0, 16 * sizeof(ushort));
        if (m_size >= 32) {
            std::memcpy(m_tail, m_text + m_size - 32, 32 * sizeof(ushort));
        } else {
            std::memset(m_tail, 0, 32 * sizeof(ushort));
            for (int i = 0; i < m_size; ++i)
                m_tail[32 - m_size + i] = m_text[i];
        }
        m_marks.resize(2 * m_words);
        markCharacters();
    }

    // The first path command at or after position from, or the size.
    INKVANE_PATH_NUMBER_TARGET int nextCommand(int from) const
    {
        const quint64 *const commands = m_marks.constData();
        int word = from >> 6;
        quint64 bits = from < m_size ? commands[word] & (~quint64(0) << (from & 63)) : 0;
        while (bits == 0) {
            if (++word >= m_words)
                return m_size;
            bits = commands[word];
        }
        return (word << 6) + int(_tzcnt_u64(bits));
    }

    // Appends the numbers of positions from to command, the next path
    // command or the size; returns command.
    INKVANE_PATH_NUMBER_TARGET int scan(int from, int command, CommandNumbers &numbers) const
    {
        const quint64 *const startWords = m_marks.constData() + m_words;
        numbers.reserveMore(command - from);
        double *const out = numbers.data();
        int count = numbers.size();
        for (int word = from >> 6; word <= (command - 1) >> 6 && from < command; ++word) {
            quint64 starts = startWords[word];
            if (word == from >> 6)
                starts &= ~quint64(0) << (from & 63);
            if (word == command >> 6)
                starts &= _bzhi_u64(~quint64(0), unsigned(command & 63));
            for (; starts != 0; starts = _blsr_u64(starts)) {
                const int i = (word << 6) + int(_tzcnt_u64(starts));
                const __m128i bytes = characters(i);
                const __m128i digitValues = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
                const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digitValues, _mm_set1_epi8(9)), digitValues);
                const unsigned digits = unsigned(_mm_movemask_epi8(isDigit));
                const unsigned points = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))));
                const unsigned exponents = unsigned(_mm_movemask_epi8(
                    _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('e'))));
                const ushort first = m_text[i];
                const unsigned sign = unsigned(first == '-' || first == '+');
                // The marks above the sixteenth are zeros: no run reaches past.
                const unsigned whole = _tzcnt_u32(~(digits >> sign));
                const unsigned point = sign + whole;
                const unsigned afterPoint = _tzcnt_u32(~(digits >> (point + 1)));
                const bool hasFraction = ((points >> point) & 1) && afterPoint != 0;
                const unsigned fraction = hasFraction ? afterPoint : 0;
                const unsigned end = hasFraction ? point + 1 + fraction : point;
                // The character after the end is in sight too, and neither
                // a point nor an exponent may follow.
                if ((whole == 0 && !hasFraction) || end > 14 || (((points | exponents) >> end) & 1)) {
                    numbers.setSize(count);
                    return scanPathNumbers(textView(), i, m_size, numbers, isPathCommand);
                }
                out[count++] = convert(_mm_and_si128(digitValues, isDigit), point, point + fraction, first == '-');
            }
        }
        numbers.setSize(count);
        return command;
    }

private:
    QStringView textView() const { return QStringView(reinterpret_cast<const QChar *>(m_text), m_size); }

    // Characters i to i + 15 as bytes; characters past Latin-1 saturate to
    // 0xff or 0, which are none of the kinds looked for.
    INKVANE_PATH_NUMBER_TARGET __m128i characters(int i) const
    {
        const ushort *const chars = i + 16 <= m_size ? m_text + i : m_tail + (i - m_size + 32);
        return _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(chars)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + 8)));
    }

    INKVANE_PATH_NUMBER_TARGET void markCharacters()
    {
        // Every character classed by two table look-ups, one by each
        // nibble, whose bits meet only for the class: 0x80 digit, 0x40
        // point, 0x20 sign, 0x10 or 0x08 path command letter (in either
        // case, by the letter's half of the alphabet), 0 anything else.
        const __m128i byLowNibble = _mm_setr_epi8(char(0x80), char(0x98), char(0x80), char(0x98), char(0x88),
                                                  char(0x80), char(0x88), char(0x80), char(0x90), char(0x80), 0x08,
                                                  0x20, 0x10, 0x30, 0x40, 0);
        const __m128i byHighNibble =
            _mm_setr_epi8(0, 0, 0x60, char(0x80), 0x10, 0x08, 0x10, 0x08, 0, 0, 0, 0, 0, 0, 0, 0);
        const __m128i nibble = _mm_set1_epi8(0x0f);
        quint64 *const commandWords = m_marks.data();
        quint64 *const startWords = commandWords + m_words;
        quint64 numberishBefore = 0;
        for (int w = 0; w < m_words; ++w) {
            quint64 commandWord = 0;
            quint64 startWord = 0;
            for (int at = w * 64; at < qMin(m_size, w * 64 + 64); at += 16) {
                const __m128i bytes = characters(at);
                const __m128i classes =
                    _mm_and_si128(_mm_shuffle_epi8(byLowNibble, _mm_and_si128(bytes, nibble)),
                                  _mm_shuffle_epi8(byHighNibble, _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble)));
                // A class at or above a bound carries into the top bit.
                const quint64 numeric = unsigned(_mm_movemask_epi8(_mm_adds_epu8(classes, _mm_set1_epi8(0x40))));
                const quint64 numberish = unsigned(_mm_movemask_epi8(_mm_adds_epu8(classes, _mm_set1_epi8(0x60))));
                const quint64 marked = unsigned(_mm_movemask_epi8(_mm_adds_epu8(classes, _mm_set1_epi8(0x78))));
                // A sign, or a digit or point that no digit, point or sign precedes.
                const quint64 starts = (numberish & ~numeric) | (numeric & ~((numberish << 1) | numberishBefore));
                numberishBefore = numberish >> 15;
                commandWord |= (marked & ~numberish) << (at & 63);
                startWord |= starts << (at & 63);
            }
            // Marks past the end, from the tail's zeros, are none.
            commandWords[w] = commandWord;
            startWords[w] = startWord;
        }
    }

    // The number whose digit values (zero elsewhere) lie in the sixteen
    // lanes, the whole ones below lane point and the fraction's just above
    // it: the fraction moved down over the point, the digits are summed in
    // three multiply-add steps into an exact integer of sixteen digit
    // places, as if all were whole. Every such integer is exact as a double,
    // so one division by an exact power of ten gives the correctly rounded
    // value: the character scan's.
    INKVANE_PATH_NUMBER_TARGET static double convert(__m128i digitValues, unsigned point, unsigned digitEnd,
                                                     bool negative)
    {
        alignas(16) static const uchar belowLane[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                                        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
        const __m128i isWhole = _mm_loadu_si128(reinterpret_cast<const __m128i *>(belowLane + 16 - point));
        const __m128i isDigit = _mm_loadu_si128(reinterpret_cast<const __m128i *>(belowLane + 16 - digitEnd));
        const __m128i gathered =
            _mm_or_si128(_mm_and_si128(isWhole, digitValues),
                         _mm_andnot_si128(isWhole, _mm_and_si128(isDigit, _mm_srli_si128(digitValues, 1))));
        const __m128i pairs = _mm_maddubs_epi16(gathered, _mm_set1_epi16(0x010a));
        const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
        const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x00012710));
        double magnitude;
        if (digitEnd <= 8) {
            // Eight digit places are enough: the first lane holds them all.
            magnitude = _mm_cvtsd_f64(_mm_cvtepi32_pd(eights)) / powers[8 - point];
        } else {
            const quint64 both = quint64(_mm_cvtsi128_si64(eights));
            const qint64 scaled = qint64((both & 0xffffffffu) * 100000000u + (both >> 32));
            magnitude = double(scaled) / powers[16 - point];
        }
        // The sign flipped without a branch: signs come in any order.
        const __m128d sign = _mm_castsi128_pd(_mm_cvtsi64_si128(qint64(quint64(negative) << 63)));
        return _mm_cvtsd_f64(_mm_xor_pd(_mm_set_sd(magnitude), sign));
    }

    const ushort *m_text;
    int m_size;
    int m_words;
    ushort m_tail[48];
    QVarLengthArray<quint64, 16> m_marks;
};

#endif

// Appends the numbers of text[from, to) up to the first character at which
// stopsAt holds; returns where scanning ended. A number never holds such a
// character, so the numbers of a path command and the start of the next come
// from one pass.
template<typename Matcher, typename List, typename Stop>
int scanNumbers(QStringView text, int from, int to, Matcher match, List &out, Stop stopsAt)
{
    const QChar *s = text.data();
    int pos = from;
    while (pos < to && !stopsAt(s[pos])) {
        const int end = match(s, to, pos);
        if (end < 0) {
            ++pos;
            continue;
        }
        out.append(toNumber(text, pos, end));
        pos = end;
    }
    return pos;
}

template<typename Matcher, typename List>
void scanNumbers(QStringView text, int from, int to, Matcher match, List &out)
{
    scanNumbers(text, from, to, match, out, [](QChar) { return false; });
}

QPointF reflected(const QPointF &control, const QPointF &about)
{
    return 2.0 * about - control;
}

// The first control point of a smooth cubic: the last cubic's second one
// reflected about the current point, or the current point itself. Qt's path
// elements are points; the element before the last is a cubic's second
// control point when the last segment was a curve. Each element is asked
// for once: every question is a call into Qt.
QPointF smoothControl(const QPainterPath &path, const QPointF &current)
{
    const int n = path.elementCount();
    if (n < 2)
        return current;
    const QPainterPath::Element beforeLast = path.elementAt(n - 2);
    return beforeLast.type == QPainterPath::CurveToDataElement
            && path.elementAt(n - 1).type == QPainterPath::CurveToDataElement
        ? reflected(beforeLast, current)
        : current;
}

} // namespace

bool isShapeElement(const QString &tagName)
{
    const QStringRef name(&tagName);
    return isWord(name, "path") || isWord(name, "rect") || isWord(name, "circle") || isWord(name, "ellipse")
        || isWord(name, "line") || isWord(name, "polyline") || isWord(name, "polygon");
}

QList<double> parseNumberList(const QString &text)
{
    QList<double> numbers;
    scanNumbers(text, 0, text.size(), matchListNumber, numbers);
    return numbers;
}

QList<double> parsePathNumbers(const QString &text)
{
    QList<double> numbers;
    scanPathNumbers(text, 0, text.size(), numbers, [](QChar) { return false; });
    return numbers;
}

QRectF parseViewBox(const SvgNode &element)
{
    const QList<double> numbers = parseNumberList(svgAttribute(element, QStringLiteral("viewBox")));
    if (numbers.size() != 4 || !(numbers.at(2) > 0.0) || !(numbers.at(3) > 0.0))
        return QRectF();
    return QRectF(numbers.at(0), numbers.at(1), numbers.at(2), numbers.at(3));
}

void padArguments(QStringList &arguments, int count)
{
    while (arguments.size() < count)
        arguments.append(QStringLiteral("0"));
}

QTransform parseTransform(const QString &text)
{
    static const QRegularExpression function(QStringLiteral("([a-zA-Z]+)\\(([^)]+)\\)"));
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));

    QTransform m;
    if (text.isEmpty())
        return m;
    QRegularExpressionMatchIterator it = function.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(1).toLower();
        QStringList arguments = match.captured(2).split(separators, Qt::SkipEmptyParts);
        const int given = arguments.size();
        auto argument = [&arguments](int i) { return arguments.at(i).toDouble(); };

        if (name == QLatin1String("translate")) {
            padArguments(arguments, 2);
            m.translate(argument(0), argument(1));
        } else if (name == QLatin1String("rotate")) {
            padArguments(arguments, 1);
            const double cx = given >= 2 ? argument(1) : 0.0;
            const double cy = given >= 3 ? argument(2) : 0.0;
            m.translate(cx, cy);
            m.rotate(argument(0));
            m.translate(-cx, -cy);
        } else if (name == QLatin1String("scale")) {
            padArguments(arguments, 1);
            const double sx = argument(0);
            m.scale(sx, given >= 2 ? argument(1) : sx);
        } else if (name == QLatin1String("skewx")) {
            padArguments(arguments, 1);
            m.shear(std::tan(argument(0) * M_PI / 180.0), 0.0);
        } else if (name == QLatin1String("skewy")) {
            padArguments(arguments, 1);
            m.shear(0.0, std::tan(argument(0) * M_PI / 180.0));
        } else if (name == QLatin1String("matrix")) {
            padArguments(arguments, 6);
            const QTransform f(argument(0), argument(1), argument(2), argument(3),
                               argument(4), argument(5));
            m = f * m;
        }
    }
    return m;
}

void appendArcAsCubics(QPainterPath &path, const QPointF &centre, double rx, double ry,
                       double rotation, double startAngle, double sweepAngle)
{
    const int n = qMax(1, int(std::ceil(std::abs(sweepAngle) / (M_PI / 4.0) - 1e-9)));
    const double step = sweepAngle / n;
    const double k = 4.0 / 3.0 * std::tan(step / 4.0);
    const double cosPhi = std::cos(rotation);
    const double sinPhi = std::sin(rotation);
    auto rotated = [cosPhi, sinPhi](double x, double y) {
        return QPointF(cosPhi * x - sinPhi * y, sinPhi * x + cosPhi * y);
    };
    auto point = [&](double t) { return centre + rotated(rx * std::cos(t), ry * std::sin(t)); };
    auto tangent = [&](double t) { return rotated(-rx * std::sin(t), ry * std::cos(t)); };

    for (int i = 0; i < n; ++i) {
        const double a = startAngle + i * step;
        const double b = a + step;
        path.cubicTo(point(a) + k * tangent(a), point(b) - k * tangent(b), point(b));
    }
}

void appendArcs(const QList<double> &numbers, QPainterPath &path, bool absolute)
{
    for (int g = 0; g + 7 <= numbers.size(); g += 7) {
        const QPointF start = path.currentPosition();
        double rx = numbers.at(g);
        double ry = numbers.at(g + 1);
        const double rotationDegrees = numbers.at(g + 2);
        const int largeArc = int(numbers.at(g + 3));
        const int sweep = int(numbers.at(g + 4));
        QPointF end(numbers.at(g + 5), numbers.at(g + 6));
        if (!absolute)
            end += start;

        if (end.x() == start.x() && end.y() == start.y())
            continue;
        rx = std::abs(rx);
        ry = std::abs(ry);
        if (rx == 0.0 || ry == 0.0) {
            path.lineTo(end);
            continue;
        }

        const double phi = rotationDegrees * M_PI / 180.0;
        const double cosPhi = std::cos(phi);
        const double sinPhi = std::sin(phi);
        const double dx = (start.x() - end.x()) / 2.0;
        const double dy = (start.y() - end.y()) / 2.0;
        const double x1 = cosPhi * dx + sinPhi * dy;
        const double y1 = -sinPhi * dx + cosPhi * dy;

        const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
        if (lambda > 1.0) {
            const double root = std::sqrt(lambda);
            rx *= root;
            ry *= root;
        }
        const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
        double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
        if (den < 1e-15)
            den = 1e-15;
        double coef = num > 0.0 ? -std::sqrt(num / den) : 0.0;
        if (largeArc != sweep)
            coef = -coef;
        const double cxp = coef * rx * y1 / ry;
        const double cyp = -coef * ry * x1 / rx;
        const QPointF centre(cosPhi * cxp - sinPhi * cyp + (start.x() + end.x()) / 2.0,
                             sinPhi * cxp + cosPhi * cyp + (start.y() + end.y()) / 2.0);

        const double theta1 = std::atan2((y1 - cyp) / ry, (x1 - cxp) / rx);
        double dtheta = std::atan2((-y1 - cyp) / ry, (-x1 - cxp) / rx) - theta1;
        if (sweep == 0 && dtheta > 0.0)
            dtheta -= 2.0 * M_PI;
        else if (sweep == 1 && dtheta < 0.0)
            dtheta += 2.0 * M_PI;

        appendArcAsCubics(path, centre, rx, ry, phi, theta1, dtheta);
    }
}

void appendEllipse(QPainterPath &path, const QPointF &centre, double rx, double ry)
{
    path.moveTo(centre.x() + rx, centre.y());
    appendArcAsCubics(path, centre, rx, ry, 0.0, 0.0, 2.0 * M_PI);
    path.closeSubpath();
}

QPainterPath parsePathData(const QString &text)
{
    return parsePathData(QStringView(text));
}

namespace {

// The path of path data whose numbers scanNumbers(from, numbers) reads from
// position from up to the next command, returning where that stands.
template<typename ScanNumbers>
Q_ALWAYS_INLINE QPainterPath buildPath(QStringView text, const ScanNumbers &scanNumbers)
{
    QPainterPath path;
    const QChar *s = text.data();
    const int size = int(text.size());

    int pos = 0;
    while (pos < size && !isPathCommand(s[pos]))
        ++pos;

    QChar previous;
    QPointF lastQuadControl;
    CommandNumbers numbers;
    while (pos < size) {
        const QChar command = s[pos];
        numbers.clear();
        pos = scanNumbers(pos + 1, numbers);

        const bool relative = command.unicode() >= 'a';
        auto at = [&numbers](int i) { return GeometryBound::heldInPath(numbers.at(i)); };
        auto point = [&](int i, const QPointF &origin) {
            const QPointF p(at(i), at(i + 1));
            return relative ? p + origin : p;
        };
        // The current point, which only relative commands add.
        auto origin = [&]() { return relative ? path.currentPosition() : QPointF(); };

        const ushort letter = command.unicode();
        switch (letter >= 'a' ? letter - ('a' - 'A') : letter) {
        case 'M':
            if (numbers.size() < 2)
                continue;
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
            for (int g = 0; g + 6 <= numbers.size(); g += 6) {
                const QPointF current = origin();
                path.cubicTo(point(g, current), point(g + 2, current), point(g + 4, current));
            }
            break;
        case 'S':
            for (int g = 0; g + 4 <= numbers.size(); g += 4) {
                const QPointF current = path.currentPosition();
                path.cubicTo(smoothControl(path, current), point(g, current), point(g + 2, current));
            }
            break;
        case 'Q':
            for (int g = 0; g + 4 <= numbers.size(); g += 4) {
                const QPointF current = origin();
                lastQuadControl = point(g, current);
                path.quadTo(lastQuadControl, point(g + 2, current));
            }
            break;
        case 'T': {
            bool followsQuad = previous == QLatin1Char('Q') || previous == QLatin1Char('q')
                || previous == QLatin1Char('T') || previous == QLatin1Char('t');
            for (int g = 0; g + 2 <= numbers.size(); g += 2) {
                const QPointF current = path.currentPosition();
                const QPointF control = followsQuad ? reflected(lastQuadControl, current) : current;
                path.quadTo(control, point(g, current));
                lastQuadControl = control;
                followsQuad = true;
            }
            break;
        }
        case 'A':
            appendArcs(QList<double>(numbers.cbegin(), numbers.cend()), path, !relative);
            break;
        case 'Z':
            path.closeSubpath();
            break;
        default:
            break;
        }
        previous = command;
    }
    return path;
}

#ifdef INKVANE_PATH_NUMBER_BLOCKS
struct ScanInBlocks
{
    INKVANE_PATH_NUMBER_TARGET int operator()(int from, CommandNumbers &numbers) const
    {
        return blocks.scan(from, blocks.nextCommand(from), numbers);
    }
    const PathNumberBlocks &blocks;
};

// Compiled for the instructions the blocks take, the scan inlined into the
// command loop.
INKVANE_PATH_NUMBER_TARGET QPainterPath parsePathDataInBlocks(QStringView text)
{
    const PathNumberBlocks blocks(text);
    return buildPath(text, ScanInBlocks{blocks});
}
#endif

} // namespace

QPainterPath parsePathData(QStringView text)
{
#ifdef INKVANE_PATH_NUMBER_BLOCKS
    if (PathNumberBlocks::available())
        return parsePathDataInBlocks(text);
#endif
    return buildPath(text, [text](int from, CommandNumbers &numbers) {
        return scanPathNumbers(text, from, int(text.size()), numbers, isPathCommand);
    });
}

QPainterPath shapePath(const SvgNode &element)
{
    QPainterPath path;
    const QString &tag = element.name;
    auto number = [&element](const char *name, double defaultValue) {
        return GeometryBound::heldInPath(svgNumberAttribute(element, QLatin1String(name), defaultValue));
    };

    if (isWord(QStringRef(&tag), "path")) {
        // Parsed where the element holds it: path data is most of a drawing's text.
        const QStringRef data = svgAttributeRef(element, QStringLiteral("d"));
        if (!data.isEmpty())
            path = parsePathData(QStringView(data));
    } else if (tag == QLatin1String("rect")) {
        if (svgAttribute(element, QStringLiteral("class")) == QLatin1String("BoundingBox"))
            return path;
        const double width = number("width", 0.0);
        const double height = number("height", 0.0);
        if (!(width > 0.0) || !(height > 0.0))
            return path;
        const QRectF rect(number("x", 0.0), number("y", 0.0), width, height);
        double rx = number("rx", -1.0);
        double ry = number("ry", -1.0);
        const double givenRx = rx;
        if (rx < 0.0)
            rx = ry;
        if (ry < 0.0)
            ry = givenRx;
        if (rx > 0.0)
            path.addRoundedRect(rect, qMin(rx, width / 2.0), qMin(qMax(ry, 0.0), height / 2.0),
                                Qt::AbsoluteSize);
        else
            path.addRect(rect);
    } else if (tag == QLatin1String("circle")) {
        const double r = number("r", 0.0);
        if (r > 0.0)
            appendEllipse(path, QPointF(number("cx", 0.0), number("cy", 0.0)), r, r);
    } else if (tag == QLatin1String("ellipse")) {
        const double rx = number("rx", 0.0);
        const double ry = number("ry", 0.0);
        if (rx > 0.0 && ry > 0.0)
            appendEllipse(path, QPointF(number("cx", 0.0), number("cy", 0.0)), rx, ry);
    } else if (tag == QLatin1String("line")) {
        path.moveTo(number("x1", 0.0), number("y1", 0.0));
        path.lineTo(number("x2", 0.0), number("y2", 0.0));
    } else if (tag == QLatin1String("polyline") || tag == QLatin1String("polygon")) {
        const QList<double> numbers = parseNumberList(svgAttribute(element, QStringLiteral("points")));
        for (int i = 0; i + 2 <= numbers.size(); i += 2) {
            const QPointF point = GeometryBound::heldInPath(QPointF(numbers.at(i), numbers.at(i + 1)));
            if (i == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        if (tag == QLatin1String("polygon") && path.elementCount() >= 2)
            path.closeSubpath();
    }
    return path;
}
