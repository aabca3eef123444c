/*
 * Builds DXF drawings as text, re-encodes that text as binary DXF, and runs either form through
 * the reader under test. file() lays a Drawing out as one flat group list and ascii() writes it,
 * two lines a group. toBinary() parses those lines back instead of taking groups, so both forms of
 * a drawing carry the same content. importBytes() passes the bytes to HV_DXF_Reader and stores the
 * outcome in an Import, which owns the path sets and deletes them.
 */
#include "DxfTestFiles.h"

#include "io/PathSet.h"
#include "io/readers/HV_DXF_Reader.h"

#include <cstring>

namespace DxfTest {

QByteArray ascii(const Groups &groups)
{
    QByteArray out;
    // The code is padded to three columns: G(0, "EOF") becomes "  0", CR LF, "EOF", CR LF. A
    // longer code such as 1000 keeps all its digits.
    for (const G &g : groups)
        out += QByteArray::number(g.code).rightJustified(3, ' ') + "\r\n" + g.value + "\r\n";
    return out;
}

QByteArray file(const Drawing &d)
{
    Groups all;
    all << G(0, "SECTION") << G(2, "HEADER") << G(9, "$ACADVER") << G(1, d.version);
    all << d.header << G(0, "ENDSEC");
    all << G(0, "SECTION") << G(2, "TABLES");
    all << G(0, "TABLE") << G(2, "LAYER") << G(70, 1);
    all << G(0, "LAYER") << G(2, "0") << G(70, 0) << G(62, 7) << G(6, "CONTINUOUS");
    all << d.layers << G(0, "ENDTAB") << G(0, "ENDSEC");
    all << G(0, "SECTION") << G(2, "BLOCKS") << d.blocks << G(0, "ENDSEC");
    all << G(0, "SECTION") << G(2, "ENTITIES") << d.entities << G(0, "ENDSEC");
    if (d.withEof)
        all << G(0, "EOF");
    return ascii(all);
}

namespace {

enum class Kind { String, Double, Int16, Int32, Bool };

// The value type follows from the code alone. The ranges do not overlap, so the order of the tests
// is free, and a code outside them is written as text.
Kind kindOf(int code)
{
    if ((code >= 10 && code <= 59) || (code >= 110 && code <= 149) || (code >= 210 && code <= 239))
        return Kind::Double;
    if ((code >= 60 && code <= 79) || (code >= 170 && code <= 179) || (code >= 270 && code <= 289)
        || (code >= 370 && code <= 389) || (code >= 400 && code <= 409))
        return Kind::Int16;
    if ((code >= 90 && code <= 99) || (code >= 420 && code <= 429) || (code >= 440 && code <= 459))
        return Kind::Int32;
    if (code >= 290 && code <= 299)
        return Kind::Bool;
    return Kind::String;
}

// Copies the value in the host's byte order, which matches binary DXF on a little-endian machine.
template<typename T>
void put(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, int(sizeof(T)));
}

} // namespace

QByteArray toBinary(const QByteArray &asciiDxf, bool oneByteCodes)
{
    // The length is explicit: 18 letters and spaces, CR, LF and 0x1A make 21 bytes, and the zero
    // byte appended next completes the 22-byte signature.
    QByteArray out("AutoCAD Binary DXF\r\n\x1a", 21);
    out.append('\0');
    const QList<QByteArray> lines = asciiDxf.split('\n');
    // The text ends in a line break, so split() leaves an empty last element; requiring i + 1 to
    // exist keeps it from being read as a group code.
    for (int i = 0; i + 1 < lines.size(); i += 2) {
        const int code = lines.at(i).trimmed().toInt();
        // Only the CR goes, since spaces at either end of a string value belong to it.
        const QByteArray value = lines.at(i + 1).endsWith('\r') ? lines.at(i + 1).chopped(1) : lines.at(i + 1);
        if (oneByteCodes) {
            // 255 is the escape for a wide code: 8 takes one byte, 1000 takes 255 followed by two
            // bytes.
            if (code < 255) {
                out.append(char(code));
            } else {
                out.append(char(255));
                put<quint16>(out, quint16(code));
            }
        } else {
            put<quint16>(out, quint16(code));
        }
        switch (kindOf(code)) {
        case Kind::String:
            out += value;
            out.append('\0');
            break;
        case Kind::Double:
            put<double>(out, value.trimmed().toDouble());
            break;
        case Kind::Int16:
            put<qint16>(out, qint16(value.trimmed().toInt()));
            break;
        case Kind::Int32:
            put<qint32>(out, qint32(value.trimmed().toInt()));
            break;
        case Kind::Bool:
            out.append(char(value.trimmed().toInt()));
            break;
        }
    }
    return out;
}

Groups line(double x1, double y1, double x2, double y2, const char *layer, int colour)
{
    return {G(0, "LINE"), G(8, layer), G(62, colour), G(10, x1), G(20, y1), G(30, 0.0),
            G(11, x2), G(21, y2), G(31, 0.0)};
}

Import::~Import()
{
    qDeleteAll(sets);
}

int Import::pathCount() const
{
    int n = 0;
    for (const PathSet *s : sets)
        n += s->paths.size();
    return n;
}

QRectF Import::bounds() const
{
    QRectF r;
    bool any = false;
    for (const PathSet *s : sets) {
        for (const QPainterPath &p : s->paths) {
            const QRectF b = p.boundingRect();
            // The first box is taken whole, as growing the default rectangle would draw (0, 0)
            // into the result. Boxes from (10, 10) to (20, 20) and from (30, 5) to (40, 8) give
            // (10, 5) to (40, 20).
            if (!any) {
                r = b;
                any = true;
            } else {
                r.setLeft(std::min(r.left(), b.left()));
                r.setTop(std::min(r.top(), b.top()));
                r.setRight(std::max(r.right(), b.right()));
                r.setBottom(std::max(r.bottom(), b.bottom()));
            }
        }
    }
    return r;
}

void importBytes(const QByteArray &bytes, Import *out, const QString &baseName)
{
    HV_DXF_Reader reader(baseName);
    // A false result is recorded but does not end the import; the steps below run either way.
    out->readToEnd = reader.readData(bytes);
    reader.finishImport();
    out->unitFactor = reader.unitFactor();
    out->limitNotes = reader.limitNotes();
    out->sets = reader.takeModelSets();
}

} // namespace DxfTest
