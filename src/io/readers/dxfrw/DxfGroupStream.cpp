#include "io/readers/dxfrw/DxfGroupStream.h"

#include <QVector>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const char binarySentinel[] = "AutoCAD Binary DXF\r\n\x1a";
constexpr int binarySentinelSize = 22; // including the terminating zero byte

// dxflib reads "inf", "nan" and numbers past the range of doubles as 0: a
// circle of infinite radius would become a point nobody is told of. Such a
// value is written as one past every bound instead, so that the reader's
// geometry bound leaves its entity out and counts it.
constexpr char beyondEveryBound[] = "1e300";

bool notFinite(const QByteArray &value)
{
    const QByteArray text = value.trimmed();
    return !std::isfinite(std::strtod(text.constData(), nullptr));
}

// dxflib reads lines into a buffer of 1024 characters; longer values would
// shift every later group code.
constexpr int maxValueLength = 1000;

struct Group
{
    int code = 0;
    QByteArray value;
};

enum class ValueKind { String, Double, Int16, Int32, Int64, Bool, Binary };

ValueKind binaryKind(int code)
{
    if ((code >= 10 && code <= 59) || (code >= 110 && code <= 149) || (code >= 210 && code <= 239)
        || (code >= 460 && code <= 469) || (code >= 1010 && code <= 1059))
        return ValueKind::Double;
    if ((code >= 60 && code <= 79) || (code >= 170 && code <= 179) || (code >= 270 && code <= 289)
        || (code >= 370 && code <= 389) || (code >= 400 && code <= 409)
        || (code >= 1060 && code <= 1070))
        return ValueKind::Int16;
    if ((code >= 90 && code <= 99) || (code >= 420 && code <= 429) || (code >= 440 && code <= 459)
        || code == 1071)
        return ValueKind::Int32;
    if (code >= 160 && code <= 169)
        return ValueKind::Int64;
    if (code >= 290 && code <= 299)
        return ValueKind::Bool;
    if ((code >= 310 && code <= 319) || code == 1004)
        return ValueKind::Binary;
    return ValueKind::String;
}

template<typename T>
T littleEndian(const char *p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value; // the build targets little-endian machines only
}

// Returns false when the data breaks off inside a group.
bool readBinaryGroups(const QByteArray &bytes, QVector<Group> *groups)
{
    const char *data = bytes.constData();
    const int size = bytes.size();
    int pos = binarySentinelSize;
    // R12 writes one-byte group codes ("0" then "SECTION"), later releases two.
    // The first group is "0 SECTION" or a 999 comment in either form.
    const bool wideCodes = pos + 1 < size
        && ((data[pos] == 0 && data[pos + 1] == 0) || (quint8(data[pos]) == 0xE7 && data[pos + 1] == 0x03));
    while (pos < size) {
        int code = 0;
        if (wideCodes) {
            if (pos + 2 > size)
                return false;
            code = littleEndian<quint16>(data + pos);
            pos += 2;
        } else {
            code = quint8(data[pos]);
            pos += 1;
            if (code == 255) {
                if (pos + 2 > size)
                    return false;
                code = littleEndian<quint16>(data + pos);
                pos += 2;
            }
        }
        Group group;
        group.code = code;
        switch (binaryKind(code)) {
        case ValueKind::String: {
            const void *zero = std::memchr(data + pos, 0, size_t(size - pos));
            if (!zero)
                return false;
            const int end = int(static_cast<const char *>(zero) - data);
            group.value = QByteArray(data + pos, end - pos);
            group.value.replace('\n', ' ').replace('\r', ' ');
            pos = end + 1;
            break;
        }
        case ValueKind::Double:
            if (pos + 8 > size)
                return false;
            group.value = QByteArray::number(littleEndian<double>(data + pos), 'g', 17);
            pos += 8;
            break;
        case ValueKind::Int16:
            if (pos + 2 > size)
                return false;
            group.value = QByteArray::number(littleEndian<qint16>(data + pos));
            pos += 2;
            break;
        case ValueKind::Int32:
            if (pos + 4 > size)
                return false;
            group.value = QByteArray::number(littleEndian<qint32>(data + pos));
            pos += 4;
            break;
        case ValueKind::Int64:
            if (pos + 8 > size)
                return false;
            group.value = QByteArray::number(littleEndian<qint64>(data + pos));
            pos += 8;
            break;
        case ValueKind::Bool:
            if (pos + 1 > size)
                return false;
            group.value = QByteArray::number(int(quint8(data[pos])));
            pos += 1;
            break;
        case ValueKind::Binary: {
            if (pos + 1 > size)
                return false;
            const int length = quint8(data[pos]);
            if (pos + 1 + length > size)
                return false;
            group.value = QByteArray(data + pos + 1, length).toHex().toUpper();
            pos += 1 + length;
            break;
        }
        }
        groups->append(group);
        if (code == 0 && group.value == "EOF")
            return true;
    }
    return true;
}

QByteArray trimmedLine(const char *begin, const char *end)
{
    while (end > begin && (end[-1] == '\r' || end[-1] == '\n'))
        --end;
    return QByteArray(begin, int(end - begin));
}

// Returns false at the first group whose code line is not a number.
bool readAsciiGroups(const QByteArray &bytes, QVector<Group> *groups, QString *error)
{
    const char *data = bytes.constData();
    const char *end = data + bytes.size();
    const char *pos = data;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        pos += 3; // a UTF-8 byte-order mark some exporters put first
    auto nextLine = [&](QByteArray *line) {
        if (pos >= end)
            return false;
        const char *lineEnd = static_cast<const char *>(std::memchr(pos, '\n', size_t(end - pos)));
        const char *stop = lineEnd ? lineEnd : end;
        *line = trimmedLine(pos, stop);
        pos = lineEnd ? lineEnd + 1 : end;
        return true;
    };
    int lineNumber = 0;
    QByteArray codeLine;
    QByteArray valueLine;
    while (nextLine(&codeLine)) {
        ++lineNumber;
        const QByteArray codeText = codeLine.trimmed();
        if (codeText.isEmpty() && pos >= end)
            return true;
        bool ok = false;
        const int code = codeText.toInt(&ok);
        if (!ok || code < 0 || code > 1071) {
            *error = QStringLiteral("line %1 holds no group code").arg(lineNumber);
            return false;
        }
        if (!nextLine(&valueLine)) {
            *error = QStringLiteral("the file ends after group code %1").arg(code);
            return false;
        }
        ++lineNumber;
        groups->append({code, valueLine});
        if (code == 0 && valueLine.trimmed() == "EOF")
            return true;
    }
    return true;
}

bool isStart(const Group &g, const char *name)
{
    return g.code == 0 && g.value.trimmed() == name;
}

// Rewrites the count group `countCode` of one entity to the number of
// groups `itemCode` it really holds.
void fixCount(QVector<Group> &groups, int begin, int end, int countCode, int itemCode)
{
    int items = 0;
    for (int i = begin; i < end; ++i)
        if (groups.at(i).code == itemCode)
            ++items;
    for (int i = begin; i < end; ++i)
        if (groups.at(i).code == countCode)
            groups[i].value = QByteArray::number(items);
}

// Recent CAD programs give an MTEXT a second part, opened by group 101
// ("Embedded Object"), that reuses the codes 10, 11, 40, 41, 44, 46, 71 and
// others with other meanings; dxflib would let them overwrite the entity's
// own values. Its groups are dropped up to the entity's end, extended data
// (codes 1000 and up) excepted, which belongs to the entity. Returns the
// entity's new end.
int dropEmbeddedObject(QVector<Group> &groups, int begin, int end)
{
    int embedded = begin + 1;
    while (embedded < end && groups.at(embedded).code != 101)
        ++embedded;
    if (embedded == end)
        return end;
    int kept = embedded;
    for (int i = embedded; i < end; ++i) {
        if (groups.at(i).code >= 1000)
            groups[kept++] = groups.at(i);
    }
    groups.remove(kept, end - kept);
    return kept;
}

void fixEntityCounts(QVector<Group> &groups)
{
    int begin = 0;
    while (begin < groups.size()) {
        int end = begin + 1;
        while (end < groups.size() && groups.at(end).code != 0)
            ++end;
        const Group &head = groups.at(begin);
        if (isStart(head, "MTEXT")) {
            end = dropEmbeddedObject(groups, begin, end);
        } else if (isStart(head, "LWPOLYLINE")) {
            fixCount(groups, begin, end, 90, 10);
        } else if (isStart(head, "SPLINE")) {
            fixCount(groups, begin, end, 72, 40);
            fixCount(groups, begin, end, 73, 10);
            fixCount(groups, begin, end, 74, 11);
        } else if (isStart(head, "LEADER")) {
            fixCount(groups, begin, end, 76, 10);
        }
        begin = end;
    }
}

} // namespace

bool isBinaryDxf(const QByteArray &bytes)
{
    return bytes.size() >= binarySentinelSize
        && std::memcmp(bytes.constData(), binarySentinel, binarySentinelSize) == 0;
}

QByteArray dxfGroupsForParsing(const QByteArray &bytes, DxfStreamInfo *info)
{
    DxfStreamInfo local;
    DxfStreamInfo &out = info ? *info : local;
    out = DxfStreamInfo();

    QVector<Group> groups;
    bool complete = true;
    if (isBinaryDxf(bytes)) {
        out.binary = true;
        complete = readBinaryGroups(bytes, &groups);
        if (!complete)
            out.error = QStringLiteral("the binary data breaks off inside a group");
    } else {
        complete = readAsciiGroups(bytes, &groups, &out.error);
    }

    const bool endsWithEof = !groups.isEmpty() && isStart(groups.last(), "EOF");
    if (!complete || !endsWithEof) {
        // Only whole entities are handed on: the last one may have lost groups.
        int cut = groups.size();
        while (cut > 0 && groups.at(cut - 1).code != 0)
            --cut;
        if (cut > 0) {
            const QByteArray last = groups.at(cut - 1).value.trimmed();
            if (last != "ENDSEC" && last != "EOF" && last != "ENDBLK" && last != "SEQEND")
                --cut;
        }
        groups.resize(cut);
        out.truncated = true;
        if (complete && out.error.isEmpty())
            out.error = QStringLiteral("the file ends without its end-of-file marker");
        groups.append({0, "ENDSEC"});
        groups.append({0, "EOF"});
    }

    for (int i = 0; i + 1 < groups.size(); ++i) {
        if (groups.at(i).code != 9)
            continue;
        const QByteArray name = groups.at(i).value.trimmed();
        if (name == "$ACADVER")
            out.acadVersion = groups.at(i + 1).value.trimmed();
        else if (name == "$DWGCODEPAGE")
            out.codePage = groups.at(i + 1).value.trimmed();
    }

    fixEntityCounts(groups);

    QByteArray text;
    text.reserve(bytes.size() + 64);
    for (Group &g : groups) {
        if (g.value.size() > maxValueLength) {
            int cut = maxValueLength;
            while (cut > 0 && (quint8(g.value.at(cut)) & 0xC0) == 0x80)
                --cut; // never split a UTF-8 sequence
            g.value.truncate(cut);
        }
        if (binaryKind(g.code) == ValueKind::Double && notFinite(g.value))
            g.value = beyondEveryBound;
        text += QByteArray::number(g.code);
        text += '\n';
        text += g.value;
        text += '\n';
    }
    return text;
}
