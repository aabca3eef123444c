#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QStringList>

#include <initializer_list>

class PathSet;

// Builders of DXF files for the DXF reader's tests.
namespace DxfTest {

// One group code with its value.
struct G
{
    G(int code, const char *value) : code(code), value(value) {}
    G(int code, const QByteArray &value) : code(code), value(value) {}
    G(int code, int value) : code(code), value(QByteArray::number(value)) {}
    G(int code, double value) : code(code), value(QByteArray::number(value, 'g', 17)) {}
    int code;
    QByteArray value;
};
using Groups = QList<G>;

QByteArray ascii(const Groups &groups);

// A whole file: optional header variables, layer table, blocks and entities,
// each given as group lists (sections are added around them).
struct Drawing
{
    QByteArray version = "AC1015";
    Groups header;
    Groups layers;   // LAYER entries, each starting with (0, "LAYER")
    Groups blocks;   // BLOCK ... ENDBLK
    Groups entities;
    bool withEof = true;
};
QByteArray file(const Drawing &drawing);

// The same groups as binary DXF (two-byte group codes, or one-byte for R12).
QByteArray toBinary(const QByteArray &asciiDxf, bool oneByteCodes = false);

// A line as CAD programs write it.
Groups line(double x1, double y1, double x2, double y2, const char *layer = "0", int colour = 256);

// The result of a whole import: read, flush, expand, join, finish, drop.
struct Import
{
    QList<PathSet *> sets;
    double unitFactor = 1.0;
    QStringList limitNotes;
    bool readToEnd = false;
    ~Import();
    int pathCount() const;
    QRectF bounds() const;
};
void importBytes(const QByteArray &bytes, Import *out, const QString &baseName = QStringLiteral("drawing"));

} // namespace DxfTest
