/*
 * Reads a job text in one forward pass over its bytes. Reader::read picks a handler by command
 * letter; the handler moves m_pos past what it consumes and either stores its result or calls
 * fail(), whose error text ends the loop. Header values are known by position only, while contour,
 * pixel and span data are cut out by the length the header gives. The Reader only points into the
 * bytes, so they must outlive read(), which moves the job out and so serves once.
 */
#include "firmware/FirmwareJob.h"

#include <QCoreApplication>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace FirmwareJob {

namespace {

constexpr int kHeaderFields = 15;

// The values of a header by position; values past the last field are read
// and dropped.
struct Header
{
    double values[kHeaderFields] = {};
    int count = 0;

    // The count goes on past the array, so at() must only be asked for positions below
    // kHeaderFields. A value the header left out reads as 0.
    void add(double value)
    {
        if (count < kHeaderFields)
            values[count] = value;
        ++count;
    }
    double at(int position) const { return position < count ? values[position] : 0.0; }
};

qint32 truncatedInt32(double value)
{
    // Converting a double outside the integer's range is undefined, so the limits are applied
    // first: 12.9 gives 12, -3.7 gives -3 and 3e9 gives 2147483647.
    const double truncated = std::trunc(value);
    if (truncated <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    if (truncated >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    return qint32(truncated);
}

// The letter e must stay out: it closes a header and would otherwise be taken for an exponent.
bool isNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The whole of [first, last) as a C-locale decimal number with an optional sign.
bool convertNumber(const char *first, const char *last, double &value)
{
    // from_chars accepts a minus but no plus. The end check below refuses text such as 1.2.3,
    // where conversion stops early.
    if (first != last && *first == '+')
        ++first;
    const auto result = std::from_chars(first, last, value);
    return result.ec == std::errc() && result.ptr == last;
}

quint32 triplet(const char *bytes)
{
    // Seven bits a byte, highest first: 0, 16, 104 gives 16 x 128 + 104 = 2152, which tripletMm
    // turns into 11.52 mm. Three zero bytes stand for -10 mm.
    return (quint32(uchar(bytes[0]) & 0x7F) << 14) | (quint32(uchar(bytes[1]) & 0x7F) << 7)
        | (quint32(uchar(bytes[2]) & 0x7F));
}

double tripletMm(const char *bytes) { return triplet(bytes) / 100.0 - 10.0; }

QString reasonText(const char *reason) { return QCoreApplication::translate("QObject", reason); }

class Reader
{
public:
    explicit Reader(const QByteArray &bytes)
        : m_data(bytes.constData()), m_size(bytes.size())
    {
    }

    Job read()
    {
        // Each case either moves at least one byte on or sets the error, so the loop ends.
        while (m_pos < m_size && m_job.error.isEmpty()) {
            switch (m_data[m_pos]) {
            case 'H':
                ++m_pos;
                m_job.home = true;
                break;
            case 'O':
                readCutBlock();
                break;
            case 'I':
                readEngraveBlock();
                break;
            case 'x':
                readReturnCommand();
                break;
            default:
                fail(QCoreApplication::translate("QObject", "unknown command '%1'")
                         .arg(QChar::fromLatin1(m_data[m_pos])));
                break;
            }
        }
        return std::move(m_job);
    }

private:
    int bytesLeft() const { return m_size - m_pos; }

    // Reports the position where reading stopped, which for a bad header lies past the command
    // letter; call it before moving m_pos further.
    void fail(const QString &reason)
    {
        m_job.error = QCoreApplication::translate("QObject", "The job could not be read at byte %1: %2")
                          .arg(m_pos)
                          .arg(reason);
    }

    bool readNumber(double &value)
    {
        const int start = m_pos;
        if (m_pos < m_size && (m_data[m_pos] == '+' || m_data[m_pos] == '-'))
            ++m_pos;
        const int digits = m_pos;
        while (m_pos < m_size && isNumberChar(m_data[m_pos]))
            ++m_pos;
        return m_pos > digits && convertNumber(m_data + start, m_data + m_pos, value);
    }

    // A number, then letter-number pairs up to the closing "e".
    bool readHeader(Header &header)
    {
        double value = 0.0;
        if (!readNumber(value))
            return false;
        header.add(value);
        for (;;) {
            if (m_pos >= m_size)
                return false;
            // Any letter other than e merely separates two values, so 3a4b5e yields 3, 4 and 5.
            if (m_data[m_pos++] == 'e')
                return true;
            if (!readNumber(value))
                return false;
            header.add(value);
        }
    }

    static Block blockFrom(const Header &header)
    {
        Block block;
        block.originX = header.at(0);
        block.originY = header.at(1);
        block.travelSpeed = header.at(2);
        block.width = header.at(3);
        block.height = header.at(4);
        block.workSpeed = header.at(5);
        block.pixelColumns = header.at(6);
        block.pixelRows = header.at(7);
        block.minPower = header.at(8);
        block.maxPower = header.at(9);
        block.imageFlag = truncatedInt32(header.at(10));
        block.dataLength = truncatedInt32(header.at(11));
        block.overscan = truncatedInt32(header.at(12));
        block.direction = truncatedInt32(header.at(13));
        block.reverseOffset = header.at(14);
        return block;
    }

    // Consumes up to length bytes, as many as remain.
    const char *take(qint64 length, int &taken)
    {
        // A negative length takes nothing and an overlong one takes the rest; callers notice a
        // shortfall only through what they expect next.
        taken = int(std::clamp<qint64>(length, 0, bytesLeft()));
        const char *data = m_data + m_pos;
        m_pos += taken;
        return data;
    }

    static bool decodeContours(const char *data, int size, QVector<QPolygonF> &contours)
    {
        int offset = 0;
        while (offset < size) {
            if (size - offset < 6 || data[offset] != 'e')
                return false;
            // A contour opens with six bytes: an e, two that are not looked at, and the point
            // count. Six bytes a point follow.
            const quint32 count = triplet(data + offset + 3);
            offset += 6;
            // Checked before the polygon is allocated, so a count the data cannot hold reserves no
            // memory: 3 points need 18 bytes.
            if (qint64(size - offset) < 6 * qint64(count))
                return false;
            QPolygonF polyline(static_cast<int>(count));
            for (QPointF &point : polyline) {
                point = QPointF(tripletMm(data + offset), tripletMm(data + offset + 3));
                offset += 6;
            }
            contours.append(std::move(polyline));
        }
        return true;
    }

    // The block letter and its header.
    bool readBlockHeader(Block &block)
    {
        ++m_pos;
        Header header;
        if (!readHeader(header)) {
            fail(reasonText(QT_TRANSLATE_NOOP("QObject", "bad block header")));
            return false;
        }
        block = blockFrom(header);
        return true;
    }

    void readCutBlock()
    {
        Block block;
        if (!readBlockHeader(block))
            return;
        block.kind = Block::Cut;
        int length = 0;
        // The block's end is found by length, not by searching for Q, because coordinate bytes can
        // have that value too. A length of 0 gives a cut block without contours.
        const char *data = take(block.dataLength, length);
        if (length > 0 && !decodeContours(data, length, block.contours)) {
            fail(reasonText(QT_TRANSLATE_NOOP("QObject", "bad contour data")));
            return;
        }
        if (m_pos >= m_size || m_data[m_pos] != 'Q') {
            fail(reasonText(QT_TRANSLATE_NOOP("QObject", "cut block not closed")));
            return;
        }
        ++m_pos;
        m_job.blocks.append(std::move(block));
    }

    static QPointF span(const char *pair)
    {
        double from = 0.0;
        double to = 0.0;
        // A failed conversion may already have stored the leading part of the field, so the value
        // is set back to 0. Each number fills eight characters: 0012.500 followed by 0020.250
        // gives the span 12.5 to 20.25.
        if (!convertNumber(pair, pair + 8, from))
            from = 0.0;
        if (!convertNumber(pair + 8, pair + 16, to))
            to = 0.0;
        return QPointF(from, to);
    }

    void readEngraveBlock()
    {
        Block block;
        if (!readBlockHeader(block))
            return;
        // Settled before the rows are read, since it decides whether their bytes are pixels or
        // spans.
        block.kind = block.imageFlag > 0 ? Block::Image : Block::Fill;
        for (;;) {
            if (m_pos >= m_size) {
                fail(reasonText(QT_TRANSLATE_NOOP("QObject", "engrave block not closed")));
                return;
            }
            if (m_data[m_pos] == 'Q') {
                ++m_pos;
                m_job.blocks.append(std::move(block));
                return;
            }
            if (m_data[m_pos] != 'y') {
                fail(reasonText(QT_TRANSLATE_NOOP("QObject", "bad scan row")));
                return;
            }
            ++m_pos;
            Header rowHeader;
            if (!readHeader(rowHeader)) {
                fail(reasonText(QT_TRANSLATE_NOOP("QObject", "bad scan row header")));
                return;
            }
            ScanRow row;
            row.y = rowHeader.at(0);
            row.xStart = rowHeader.at(1);
            row.xEnd = rowHeader.at(2);
            row.speed = rowHeader.at(3);
            int length = 0;
            // A row header with fewer than five values carries no data.
            const char *data = take(rowHeader.count >= 5 ? truncatedInt32(rowHeader.at(4)) : 0, length);
            if (block.kind == Block::Image) {
                // Copies the bytes, as the row outlives the buffer they come from.
                row.data = QByteArray(data, length);
            } else {
                row.spans.reserve(length / 16);
                // A remainder shorter than one span is dropped: 40 bytes give two spans and leave
                // 8 unused.
                for (int offset = 0; offset + 16 <= length; offset += 16)
                    row.spans.append(span(data + offset));
            }
            block.rows.append(std::move(row));
        }
    }

    void readReturnCommand()
    {
        ++m_pos;
        Header header;
        // The values are read only to get past the closing e; the command itself just sets the
        // flag.
        if (!readHeader(header)) {
            fail(reasonText(QT_TRANSLATE_NOOP("QObject", "bad return command")));
            return;
        }
        m_job.returnToOrigin = true;
    }

    const char *m_data;
    int m_size;
    int m_pos = 0;
    Job m_job;
};

} // namespace

Job parse(const QString &text)
{
    // Latin-1 gives one byte a character, so the lengths in the headers and the position in an
    // error count characters of the text as well.
    const QByteArray bytes = text.toLatin1();
    return Reader(bytes).read();
}

} // namespace FirmwareJob
