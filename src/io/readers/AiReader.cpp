/*
 * Digs the drawing's PostScript text out of an Illustrator file and turns its path operators into
 * painter paths. The extracting half scans the raw bytes for object headers, runs each stream
 * through its filters and joins the private data parts by index before expanding them; without
 * references to such parts it gathers the streams that begin like PostScript. The parsing half
 * goes through the text line by line: numbers gather on a stack, operators use them to extend the
 * current path, and a painting operator files that path as outline or fill. The page is settled
 * only after the last line, and shapes too far from it are then dropped. Each half takes a limit
 * on what it may hold.
 */
#include "io/readers/AiReader.h"

#include "io/GeometryBound.h"

#include <QCoreApplication>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace {

// An inch is 72 points or 25.4 mm, so a page 612 points wide measures 215.9 mm.
constexpr double kMmPerPoint = 25.4 / 72.0;


// With n left at -1 the text has no count; a count of 0 or more replaces %n and selects the plural
// form.
QString trReader(const char *text, int n = -1)
{
    return QCoreApplication::translate("AiReader", text, nullptr, n);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The white space of a regular expression's "\s".
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips at least one blank; -1 when there is none at pos.
int skipBlanks(const QByteArray &data, int pos)
{
    const int start = pos;
    while (pos < data.size() && isBlank(data.at(pos)))
        ++pos;
    return pos > start ? pos : -1;
}

int skipDigits(const QByteArray &data, int pos)
{
    while (pos < data.size() && isDigit(data.at(pos)))
        ++pos;
    return pos;
}

// Where "\s+0\s+<keyword>" ends when it starts at pos, else -1.
int matchGenerationAndKeyword(const QByteArray &data, int pos, const char *keyword)
{
    pos = skipBlanks(data, pos);
    if (pos < 0 || pos >= data.size() || data.at(pos) != '0')
        return -1;
    // The blank has to follow the 0 directly, so only generation 0 matches: "00" and "01" both
    // fail here.
    pos = skipBlanks(data, pos + 1);
    const int length = int(qstrlen(keyword));
    if (pos < 0 || data.mid(pos, length) != keyword)
        return -1;
    return pos + length;
}

// The end of the first "N 0 obj" header whose number is not part of a
// longer one (so that object 2 never matches "12 0 obj"), or -1.
int findObjectHeaderEnd(const QByteArray &file, int objectNumber)
{
    const QByteArray number = QByteArray::number(objectNumber);
    int from = 0;
    for (;;) {
        const int at = file.indexOf(number, from);
        if (at < 0)
            return -1;
        if (at == 0 || !isDigit(file.at(at - 1))) {
            const int end = matchGenerationAndKeyword(file, at + number.size(), "obj");
            if (end >= 0)
                return end;
        }
        from = at + 1;
    }
}

struct ObjectHeader
{
    qint64 number;
    int start;
    int end;
};

// Every "N 0 obj" header, in file order.
QVector<ObjectHeader> objectHeaders(const QByteArray &file)
{
    QVector<ObjectHeader> headers;
    const int n = file.size();
    int i = 0;
    while (i < n) {
        // Only the first digit of a run can start a header, so the 2 of "12 0 obj" is never taken
        // for object 2.
        if (!isDigit(file.at(i)) || (i > 0 && isDigit(file.at(i - 1)))) {
            ++i;
            continue;
        }
        const int digitsEnd = skipDigits(file, i);
        const int end = matchGenerationAndKeyword(file, digitsEnd, "obj");
        if (end < 0) {
            // Resumes right behind the failed number, not behind what was compared: in "7 12 0
            // obj" the 7 fails and the 12 still gets its turn.
            i = digitsEnd;
            continue;
        }
        bool ok = false;
        const qint64 number = file.mid(i, digitsEnd - i).toLongLong(&ok);
        // A number too long for qint64 becomes -1 but keeps its entry, because the start of each
        // header also limits the search in the object before it.
        headers.append({ok ? number : -1, i, end});
        i = end;
    }
    return headers;
}

QByteArray decodeAsciiHex(const QByteArray &data)
{
    QByteArray digits;
    for (const char c : data) {
        if (c == '>')
            break;
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits.append(c);
    }
    // A missing last digit counts as 0: "ABC>" gives the bytes AB C0.
    if (digits.size() % 2)
        digits.append('0');
    return QByteArray::fromHex(digits);
}

// Five characters are the base 85 digits of one 32-bit word, written out as four bytes from the
// highest down. "~" ends the data, and characters outside the digits are skipped.
QByteArray decodeAscii85(const QByteArray &data)
{
    int pos = 0;
    while (pos < data.size() && isBlank(data.at(pos)))
        ++pos;
    // The opening mark has to go first: its "<" would count as a digit and its "~" would end the
    // data at once.
    if (data.mid(pos, 2) == "<~")
        pos += 2;

    QByteArray out;
    quint64 group = 0;
    int count = 0;
    auto emitGroup = [&](int bytes) {
        const quint32 value = quint32(group);
        for (int b = 0; b < bytes; ++b)
            out.append(char((value >> (24 - 8 * b)) & 0xff));
    };
    for (; pos < data.size(); ++pos) {
        const char c = data.at(pos);
        if (c == '~')
            break;
        if (isBlank(c))
            continue;
        // "z" stands for four zero bytes, but only between groups; inside a group it lies past "u"
        // and is skipped like other strays.
        if (c == 'z' && count == 0) {
            out.append(4, '\0');
            continue;
        }
        if (c < '!' || c > 'u')
            continue;
        group = group * 85 + quint64(c - '!');
        if (++count == 5) {
            emitGroup(4);
            group = 0;
            count = 0;
        }
    }
    // A last group of n characters holds n - 1 bytes and is filled up with the highest digit, 84.
    // "5l" has the digits 20 and 75, which fill up to 1090685999, and the top byte of that is
    // 0x41. A single leftover character holds no whole byte and is dropped.
    if (count >= 2) {
        const int bytes = count - 1;
        for (; count < 5; ++count)
            group = group * 85 + 84;
        emitGroup(bytes);
    }
    return out;
}

// The filter text of an object's dictionary: an array up to its "]", or a
// single name up to the next name.
QString filterText(const QByteArray &dictionary)
{
    const int at = dictionary.indexOf("/Filter");
    if (at < 0)
        return {};
    const QByteArray after = dictionary.mid(at + 7);
    QByteArray text;
    if (after.startsWith(" [") || after.trimmed().startsWith('[')) {
        const int close = after.indexOf(']');
        text = close >= 0 ? after.left(close) : after;
    } else {
        // Stopping at the second name keeps later dictionary entries out: " /FlateDecode /Length
        // 5" is cut to " /FlateDecode ".
        const int first = after.indexOf('/');
        const int second = first >= 0 ? after.indexOf('/', first + 1) : -1;
        text = second >= 0 ? after.left(second) : after;
    }
    return QString::fromLatin1(text);
}

// The position of needle within [from, to) of data, or -1.
int indexWithin(const QByteArray &data, const char *needle, int from, int to)
{
    // fromRawData() wraps the window without copying it, so a search costs no more than the
    // window's length. The caller must keep from no greater than to, and both inside data.
    const int at = QByteArray::fromRawData(data.constData() + from, to - from).indexOf(needle);
    return at < 0 ? -1 : from + at;
}

// Steps after the object's header: the stream, its filters and its data,
// which must end before searchLimit.
QByteArray decodeStreamAfter(const QByteArray &file, int headerEnd, int streamAt, int searchLimit,
                             qint64 objectNumber, QString *error, qint64 maxInflated)
{
    // 6 is the length of "stream". Just one line end is skipped after it, as CR LF, CR or LF,
    // because a further such byte may already belong to the data.
    int dataStart = streamAt + 6;
    if (file.mid(dataStart, 2) == "\r\n")
        dataStart += 2;
    else if (dataStart < file.size() && (file.at(dataStart) == '\r' || file.at(dataStart) == '\n'))
        ++dataStart;
    // Skipping the line end can carry dataStart up to the limit or past it; the comparison keeps
    // the window from getting a negative length.
    const int dataEnd = dataStart < searchLimit ? indexWithin(file, "endstream", dataStart, searchLimit) : -1;
    if (dataEnd < 0) {
        *error = trReader("object %1 is cut short").arg(objectNumber);
        return {};
    }
    QByteArray data = file.mid(dataStart, dataEnd - dataStart);

    // The last alternative catches other names ending in Decode, such as /LZWDecode, so that the
    // loop refuses them instead of handing on data that is still encoded.
    static const QRegularExpression filterName(
        QStringLiteral("/(ASCIIHexDecode|AHx|ASCII85Decode|A85|FlateDecode|Fl|[A-Za-z0-9]+Decode)"));
    const QString filters = filterText(file.mid(headerEnd, streamAt - headerEnd));
    // Filters apply in the order they are written, each to the result of the one before: for
    // [/ASCII85Decode /FlateDecode] the text becomes bytes first and is then inflated.
    QRegularExpressionMatchIterator it = filterName.globalMatch(filters);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        if (name == QLatin1String("ASCIIHexDecode") || name == QLatin1String("AHx")) {
            data = decodeAsciiHex(data);
        } else if (name == QLatin1String("ASCII85Decode") || name == QLatin1String("A85")) {
            data = decodeAscii85(data);
        } else if (name == QLatin1String("FlateDecode") || name == QLatin1String("Fl")) {
            bool tooLarge = false;
            data = inflateZlibStream(data, maxInflated, &tooLarge);
            if (tooLarge) {
                *error = trReader("object %1 is too large once expanded").arg(objectNumber);
                return {};
            }
        } else {
            *error = trReader("object %1 uses the %2 filter, which is not supported")
                         .arg(objectNumber)
                         .arg(name);
            return {};
        }
    }
    return data;
}

// For callers that know only where the header ends: finds the stream keyword and leaves the
// decoding to decodeStreamAfter(), with the file's end as the limit.
QByteArray decodeObjectAt(const QByteArray &file, int headerEnd, qint64 objectNumber, QString *error,
                          qint64 maxInflated)
{
    const int streamAt = file.indexOf("stream", headerEnd);
    if (streamAt < 0) {
        *error = trReader("object %1 has no data").arg(objectNumber);
        return {};
    }
    return decodeStreamAfter(file, headerEnd, streamAt, file.size(), objectNumber, error, maxInflated);
}

QString tooLargeReason()
{
    return trReader("its Illustrator data is too large");
}

// "/AIPrivateData<index> <object> 0 R" references, by ascending index.
QMap<quint64, qint64> privateDataParts(const QByteArray &file)
{
    static const QByteArray key("/AIPrivateData");
    // Numeric keys put part 10 after part 9, where text keys would put it after part 1. If an
    // index occurs twice, the later reference replaces the earlier one.
    QMap<quint64, qint64> parts;
    int from = 0;
    for (;;) {
        const int at = file.indexOf(key, from);
        if (at < 0)
            break;
        from = at + 1;
        const int indexStart = at + key.size();
        const int indexEnd = skipDigits(file, indexStart);
        if (indexEnd == indexStart)
            continue;
        const int objectStart = skipBlanks(file, indexEnd);
        if (objectStart < 0)
            continue;
        const int objectEnd = skipDigits(file, objectStart);
        // "/AIPrivateData2 14 0 R" gives index 2 and object 14; a key without the whole reference
        // behind it is passed over.
        if (objectEnd == objectStart || matchGenerationAndKeyword(file, objectEnd, "R") < 0)
            continue;
        bool indexOk = false;
        bool objectOk = false;
        const quint64 index = file.mid(indexStart, indexEnd - indexStart).toULongLong(&indexOk);
        const qint64 object = file.mid(objectStart, objectEnd - objectStart).toLongLong(&objectOk);
        if (indexOk && objectOk)
            parts.insert(index, object);
    }
    return parts;
}

// The private data parts' own compression (written by newer versions).
QByteArray expandCompressedData(const QByteArray &data, QString *reason, qint64 maxInflated)
{
    static const QByteArray marker("%AI12_CompressedData");
    const int at = data.indexOf(marker);
    // Data without the marker is not compressed a second time and passes through unchanged.
    if (at < 0)
        return data;

    int start = at + marker.size();
    int direct = start;
    while (direct < data.size() && isBlank(data.at(direct)))
        ++direct;
    // "x" is 0x78, the usual first byte of a zlib stream, and serves here as the sign of where the
    // stream begins.
    if (direct < data.size() && data.at(direct) == 'x') {
        // The zlib header follows the marker at once (or after a line end).
        start = direct;
    } else {
        // Something else follows the marker, so the search for the "x" begins on the next line.
        // Without a line feed it begins right behind the marker, whose length is 20.
        const int lineFeed = data.indexOf('\n', at + marker.size());
        start = lineFeed >= 0 ? lineFeed + 1 : at + 20;
        // Keeps start on an existing byte when nothing follows: for data that is just the 20-byte
        // marker, start goes from 20 back to 19.
        start = std::min(start, int(data.size()) - 1);
        const int x = data.indexOf('x', start);
        if (x >= 0)
            start = x;
    }
    const QByteArray expanded = inflateZlibStream(data.mid(start), maxInflated);
    if (expanded.isEmpty()) {
        if (reason)
            *reason = trReader("its compressed Illustrator data could not be expanded");
        return {};
    }
    // The plain text ahead of the marker stays in front; the marker and whatever stood between it
    // and the stream are dropped.
    return data.left(at) + expanded;
}

} // namespace

// Decodes the stream of the first object with this number. error must not be null: it is written
// on failure, and it is not cleared on success, so the caller should pass it in empty.
QByteArray extractPdfObjectStream(const QByteArray &file, int objectNumber, QString *error,
                                  qint64 maxInflated)
{
    const int headerEnd = findObjectHeaderEnd(file, objectNumber);
    if (headerEnd < 0) {
        *error = trReader("object %1 is missing").arg(objectNumber);
        return {};
    }
    return decodeObjectAt(file, headerEnd, objectNumber, error, maxInflated);
}

// Tries the numbered private data parts first; there a single missing or undecodable part fails
// the whole reading, since a gap would spoil the joined data. Only a file without references falls
// back to gathering PostScript streams. Failure shows as empty bytes with a reason.
QByteArray extractAiPrivateData(const QByteArray &file, QString *reason, qint64 maxInflated)
{
    QString ignored;
    // Gives the code below a string to write to even when the caller passed no reason.
    QString &why = reason ? *reason : ignored;

    const QMap<quint64, qint64> parts = privateDataParts(file);
    if (!parts.isEmpty()) {
        // One scan of the file serves all parts instead of one search for each. The first header
        // of a number wins, as it does in findObjectHeaderEnd().
        QHash<qint64, int> firstHeaderEnd;
        for (const ObjectHeader &header : objectHeaders(file)) {
            if (!firstHeaderEnd.contains(header.number))
                firstHeaderEnd.insert(header.number, header.end);
        }
        QByteArray joined;
        // Iterating the map yields the objects by ascending index, which is the order their bytes
        // have to be joined in.
        for (const qint64 object : parts) {
            const int headerEnd = firstHeaderEnd.value(object, -1);
            if (headerEnd < 0) {
                why = trReader("object %1 is missing").arg(object);
                return {};
            }
            QString error;
            const QByteArray part = decodeObjectAt(file, headerEnd, object, &error, maxInflated);
            if (!error.isEmpty()) {
                why = error;
                return {};
            }
            // decodeObjectAt() applies the limit to one part at a time; this applies it to their
            // sum. The cast makes the addition 64-bit, so it cannot overflow an int.
            if (joined.size() + qint64(part.size()) > maxInflated) {
                why = tooLargeReason();
                return {};
            }
            joined += part;
        }
        QString expandError;
        // Expanded only once joined: everything after the marker is taken as one zlib stream,
        // which may run across several parts.
        joined = expandCompressedData(joined, &expandError, maxInflated);
        if (!expandError.isEmpty()) {
            why = expandError;
            return {};
        }
        // Tested after the expansion, so the marker is found whether it stood in the plain text or
        // in the expanded part.
        if (joined.contains("%AI24_ZStandard_Data")) {
            why = trReader("it was saved by a recent Illustrator that compresses its own data with Zstandard");
            return {};
        }
        return joined;
    }

    // No references: the PostScript streams the file holds, in file order.
    // An object without a stream of its own is passed over, so that the
    // stream of the object after it is not taken twice.
    // Each object is searched only up to the next header, which keeps the
    // reading linear however many objects the file holds.
    QByteArray joined;
    const QVector<ObjectHeader> headers = objectHeaders(file);
    for (int h = 0; h < headers.size(); ++h) {
        const ObjectHeader &header = headers.at(h);
        // Headers do not overlap and come in file order, so the window is never negative; the last
        // object's window reaches to the file's end.
        const int windowEnd = h + 1 < headers.size() ? headers.at(h + 1).start : file.size();
        const int endObject = indexWithin(file, "endobj", header.end, windowEnd);
        const int streamAt = indexWithin(file, "stream", header.end, endObject >= 0 ? endObject : windowEnd);
        if (streamAt < 0)
            continue;
        QString error;
        const QByteArray stream =
            decodeStreamAfter(file, header.end, streamAt, windowEnd, header.number, &error, maxInflated);
        // Here a stream that fails to decode is just passed over, as are those that do not begin
        // like PostScript: the file may hold many streams that have nothing to do with the
        // artwork.
        if (!error.isEmpty() || !(stream.startsWith("%!PS-Adobe") || stream.startsWith("%AI")))
            continue;
        if (joined.size() + qint64(stream.size()) > maxInflated) {
            why = tooLargeReason();
            return {};
        }
        joined += stream;
    }
    if (joined.isEmpty())
        why = trReader("the file has no Illustrator data of its own");
    return joined;
}

namespace {

// One line's tokens: parenthesised strings (backslash escapes), the four
// brackets, and runs of other non-blank characters.
QVector<QByteArray> lineTokens(const QByteArray &line)
{
    // The line "[(a\)b) 3] 0 d" gives the tokens "[", "(a\)b)", "3", "]", "0" and "d". Strings
    // keep their parentheses, so their content can never pass for an operator.
    QVector<QByteArray> tokens;
    const int n = line.size();
    auto isDelimiter = [](char c) {
        return c == '[' || c == ']' || c == '{' || c == '}' || c == '(' || c == ')';
    };
    int i = 0;
    while (i < n) {
        const char c = line.at(i);
        if (isBlank(c) || c == ')') {
            ++i;
        } else if (c == '(') {
            int k = i + 1;
            int end = -1;
            while (k < n) {
                if (line.at(k) == '\\') {
                    if (k + 1 >= n)
                        break;
                    // Steps over the escaped character as well, so that "\)" does not end the
                    // string.
                    k += 2;
                } else if (line.at(k) == ')') {
                    end = k + 1;
                    break;
                } else {
                    ++k;
                }
            }
            if (end < 0) {
                ++i; // an unterminated string is no token
                continue;
            }
            tokens.append(line.mid(i, end - i));
            i = end;
        } else if (isDelimiter(c)) {
            tokens.append(QByteArray(1, c));
            ++i;
        } else {
            int k = i + 1;
            while (k < n && !isBlank(line.at(k)) && !isDelimiter(line.at(k)))
                ++k;
            tokens.append(line.mid(i, k - i));
            i = k;
        }
    }
    return tokens;
}

// Reads "x1 y1 x2 y2" of a comment line; false when the line holds no four numbers.
bool readCornerRectangle(const QByteArray &line, QRectF *rectangle)
{
    // Each number but the last needs a blank behind it, so the 3 in "%AI3_Cropmarks:" is not taken
    // for the first one. On a line such as "(atend)" nothing matches and the rectangle keeps its
    // value.
    static const QRegularExpression corners(
        QStringLiteral("(-?[0-9.]+)\\s+(-?[0-9.]+)\\s+(-?[0-9.]+)\\s+(-?[0-9.]+)"));
    const QRegularExpressionMatch match = corners.match(QString::fromLatin1(line));
    if (!match.hasMatch())
        return false;
    // The corners may come in either order: "0 792 612 0" first has a height of -792, and
    // normalized() turns it into the rectangle from (0, 0) to (612, 792).
    const double x1 = match.capturedRef(1).toDouble();
    const double y1 = match.capturedRef(2).toDouble();
    const double x2 = match.capturedRef(3).toDouble();
    const double y2 = match.capturedRef(4).toDouble();
    *rectangle = QRectF(x1, y1, x2 - x1, y2 - y1).normalized();
    return true;
}

// The page places the artwork: one past the geometry bound (or past the
// range of doubles) would carry every shape with it.
bool isPage(const QRectF &rectangle)
{
    const QRectF mm(rectangle.topLeft() * kMmPerPoint, rectangle.size() * kMmPerPoint);
    // The tests for more than 0 also refuse a rectangle that was never read, whose size is 0, and
    // one that holds NaN; parse() relies on this to see that a page line was missing.
    return mm.width() > 0 && mm.height() > 0 && mm.width() <= GeometryBound::maxShapeMm
        && mm.height() <= GeometryBound::maxShapeMm && GeometryBound::admitsRect(mm);
}

// Holds the state of one reading. parse() does not reset it at the start, so each text needs a
// parser of its own.
class AiArtworkParser
{
public:
    AiArtworkParser(qint64 maxPoints, const std::atomic<bool> *cancel)
        : m_maxPoints(maxPoints)
        , m_cancel(cancel)
    {
    }
    AiReadResult parse(const QByteArray &data);

private:
    void comment(const QByteArray &line);
    void token(const QByteArray &token);
    void finishPath(bool fill, bool stroke, bool close);
    void boundToPage();
    void ensureStarted();
    bool has(int count) const { return m_stack.size() >= count; }
    bool spendPoints(int count);
    // Counts from the top of the stack, 1 being the last number read. Callers must ask has()
    // first, as at() needs a valid index; surplus numbers deeper down are ignored.
    double operand(int fromEnd) const { return m_stack.at(m_stack.size() - fromEnd); }

    AiReadResult m_result;
    QPainterPath m_path;
    // The last point reached, in points. It outlives the path it belongs to, and ensureStarted()
    // begins a path without a move there.
    QPointF m_current;
    QVector<double> m_stack;
    // Set by W and valid for one path: finishPath() counts that path as a clip instead of keeping
    // it.
    bool m_clip = false;
    bool m_skipText = false;
    bool m_inSetup = false;
    bool m_inData = false;
    QRectF m_crop;
    QRectF m_boundingBox;
    // Bounds what a hostile file can make the reader hold.
    const qint64 m_maxPoints;
    // Counts over the whole artwork and is not reset between paths.
    qint64 m_points = 0;
    bool m_tooLarge = false;
    const std::atomic<bool> *m_cancel;
};

// Called before the points are stored. Once the limit is passed, every later call refuses too, so
// the rest of the line adds nothing and parse() stops before the next one.
bool AiArtworkParser::spendPoints(int count)
{
    m_points += count;
    if (m_points > m_maxPoints)
        m_tooLarge = true;
    return !m_tooLarge;
}

AiReadResult AiArtworkParser::parse(const QByteArray &data)
{
    QByteArray text = data;
    // Brings CR, LF and CR LF files to one form; the empty line that CR LF leaves behind is
    // skipped below.
    text.replace('\r', '\n');
    int from = 0;
    while (from <= text.size() && !m_tooLarge) {
        // Relaxed order is enough: the flag only says stop and guards no other data. What was read
        // so far is thrown away, so a cancelled result is never a partial one.
        if (m_cancel && m_cancel->load(std::memory_order_relaxed)) {
            m_result = AiReadResult();
            m_result.cancelled = true;
            return m_result;
        }
        int lineEnd = text.indexOf('\n', from);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QByteArray line = text.mid(from, lineEnd - from).trimmed();
        from = lineEnd + 1;
        if (line.isEmpty())
            continue;
        // Comments are read even inside setup and data sections, because a comment is what ends
        // them.
        if (line.startsWith('%')) {
            comment(line);
            continue;
        }
        if (m_inSetup || m_inData)
            continue;
        // Operands must stand on their operator's line; numbers left over from the line before are
        // dropped.
        m_stack.clear();
        for (const QByteArray &t : lineTokens(line))
            token(t);
    }

    // An artwork cut off at the limit would look complete, so no shapes are kept at all and the
    // note says why.
    if (m_tooLarge) {
        m_result.outlines.clear();
        m_result.fills.clear();
        m_result.notes.append(trReader("The artwork is too large to import: it holds more than %L1 path points.")
                                  .arg(m_maxPoints));
    }

    // The crop marks come before the bounding box, and either is used only if it can be a page.
    if (isPage(m_crop)) {
        m_result.bounds = m_crop;
    } else if (isPage(m_boundingBox)) {
        m_result.bounds = m_boundingBox;
    } else {
        // Without a page, the shapes around their middle make one: a stray
        // shape cannot stretch it.
        const QPointF middle = GeometryBound::middleOf(m_result.outlines + m_result.fills, kMmPerPoint);
        // An empty rectangle at the middle makes the bound measure from that one point.
        const GeometryBound nearMiddle(QRectF(middle, QSizeF(0, 0)), kMmPerPoint);
        QRectF united;
        for (const QPainterPath &path : qAsConst(m_result.outlines)) {
            if (nearMiddle.admits(path))
                united |= path.boundingRect();
        }
        for (const QPainterPath &path : qAsConst(m_result.fills)) {
            if (nearMiddle.admits(path))
                united |= path.boundingRect();
        }
        m_result.bounds = united;
    }
    // Has to follow the choice of bounds, since the distance of each shape is measured from them.
    boundToPage();

    if (m_result.textCount > 0)
        m_result.notes.append(trReader("%n text object(s) were not imported - convert text to outlines "
                                       "in the program that made the file.",
                                       m_result.textCount));
    if (m_result.pictureCount > 0)
        m_result.notes.append(
            trReader("%n picture(s) inside the file were not imported.", m_result.pictureCount));
    return m_result;
}

void AiArtworkParser::boundToPage()
{
    const GeometryBound page(m_result.bounds, kMmPerPoint);
    for (QList<QPainterPath> *shapes : {&m_result.outlines, &m_result.fills}) {
        const int before = shapes->size();
        shapes->erase(std::remove_if(shapes->begin(), shapes->end(),
                                     [&page](const QPainterPath &path) { return !page.admits(path); }),
                      shapes->end());
        m_result.leftOut += before - shapes->size();
    }
}

void AiArtworkParser::comment(const QByteArray &line)
{
    if (line.startsWith("%AI3_Cropmarks:")) {
        // Each readable crop mark line replaces the one before.
        readCornerRectangle(line, &m_crop);
    } else if (line.startsWith("%%BoundingBox:")) {
        // The first box with any extent stays. "(atend)" or "0 0 0 0" leaves the size at zero, so
        // a later line can still supply the box.
        if (m_boundingBox.width() == 0 && m_boundingBox.height() == 0)
            readCornerRectangle(line, &m_boundingBox);
    } else if (line.startsWith("%%BeginSetup")) {
        m_inSetup = true;
    } else if (line.startsWith("%%EndSetup")) {
        m_inSetup = false;
    } else if (line.startsWith("%%BeginData") || line.startsWith("%%BeginBinary")) {
        m_inData = true;
    } else if (line.startsWith("%%EndData") || line.startsWith("%%EndBinary")) {
        m_inData = false;
    }
}

void AiArtworkParser::ensureStarted()
{
    // An empty QPainterPath would start its first curve at (0, 0) instead of the current point.
    if (m_path.elementCount() == 0)
        m_path.moveTo(m_current);
}

void AiArtworkParser::token(const QByteArray &token)
{
    bool isNumber = false;
    const double value = token.toDouble(&isNumber);
    if (isNumber && std::isfinite(value)) {
        m_stack.append(GeometryBound::heldInPath(value));
        return;
    }

    // From "To" to "TO", which differ only in case, operators have no effect, so nothing drawn
    // within a text object becomes a shape.
    if (m_skipText) {
        if (token == "TO")
            m_skipText = false;
        m_stack.clear();
        return;
    }

    if (token == "m") {
        if (has(2) && spendPoints(1)) {
            m_current = QPointF(operand(2), operand(1));
            m_path.moveTo(m_current);
        }
    } else if (token == "l" || token == "L") {
        // A line without a move before it starts the path at its own end point rather than drawing
        // from the last one.
        if (has(2) && spendPoints(1)) {
            m_current = QPointF(operand(2), operand(1));
            if (m_path.elementCount() == 0)
                m_path.moveTo(m_current);
            else
                m_path.lineTo(m_current);
        }
    } else if (token == "c" || token == "C") {
        // A curve adds three elements, and ensureStarted() may add one more, hence the charge of
        // 4.
        if (has(6) && spendPoints(4)) {
            ensureStarted();
            m_current = QPointF(operand(2), operand(1));
            m_path.cubicTo(QPointF(operand(6), operand(5)), QPointF(operand(4), operand(3)), m_current);
        }
    } else if (token == "v" || token == "V") {
        if (has(4) && spendPoints(4)) {
            ensureStarted();
            // Here the current point doubles as the first control point, so it is copied before
            // the next line overwrites it.
            const QPointF first = m_current;
            m_current = QPointF(operand(2), operand(1));
            m_path.cubicTo(first, QPointF(operand(4), operand(3)), m_current);
        }
    } else if (token == "y" || token == "Y") {
        if (has(4) && spendPoints(4)) {
            ensureStarted();
            m_current = QPointF(operand(2), operand(1));
            // Here the end point doubles as the second control point.
            m_path.cubicTo(QPointF(operand(4), operand(3)), m_current, m_current);
        }
    } else if (token == "h" || token == "H") {
        m_path.closeSubpath();
    } else if (token == "f") {
        // In this group the lower-case letter closes the path before painting it and the capital
        // leaves it open.
        finishPath(true, false, true);
    } else if (token == "F") {
        finishPath(true, false, false);
    } else if (token == "s") {
        finishPath(false, true, true);
    } else if (token == "S") {
        finishPath(false, true, false);
    } else if (token == "b") {
        finishPath(true, true, true);
    } else if (token == "B") {
        finishPath(true, true, false);
    } else if (token == "n" || token == "N") {
        m_path = QPainterPath();
        m_clip = false;
    } else if (token == "W") {
        m_clip = true;
    } else if (token == "To") {
        ++m_result.textCount;
        m_skipText = true;
    } else if (token == "XI" || token == "XG") {
        ++m_result.pictureCount;
    }
    // Every token that is not a number uses up the stack, known or not: in "[3 2] 0 d" the "]"
    // drops 3 and 2, and the d drops 0.
    m_stack.clear();
}

// Ends the current path, whichever list it goes to. A path both filled and stroked is stored once,
// as an outline, and a lone move makes no shape.
void AiArtworkParser::finishPath(bool fill, bool stroke, bool close)
{
    if (close && m_path.elementCount() > 1)
        m_path.closeSubpath();
    if (m_clip) {
        ++m_result.clipCount;
        m_clip = false;
    } else if (m_path.elementCount() > 1 && (fill || stroke)) {
        if (stroke)
            m_result.outlines.append(m_path);
        else
            m_result.fills.append(m_path);
    }
    // Only the path is emptied; m_current stays where the last operator left it.
    m_path = QPainterPath();
}

} // namespace

// Parses with a fresh parser on each call, so calls share no state. cancel may be null, and the
// reading then runs to its end.
AiReadResult parseAiArtwork(const QByteArray &data, qint64 maxPoints, const std::atomic<bool> *cancel)
{
    AiArtworkParser parser(maxPoints, cancel);
    return parser.parse(data);
}
