#pragma once

#include <QByteArray>
#include <QString>

// What the group-code pass learned about a file before dxflib parses it.
struct DxfStreamInfo
{
    bool binary = false;
    bool truncated = false;     // a parse error or a cut-off file ended the groups early
    QByteArray acadVersion;     // "$ACADVER", such as "AC1015"
    QByteArray codePage;        // "$DWGCODEPAGE", such as "ANSI_1252"
    QString error;              // why the groups ended early
};

// True when the bytes start with the binary DXF sentinel.
bool isBinaryDxf(const QByteArray &bytes);

// The group codes of a DXF file (ASCII or binary) as ASCII text that dxflib
// can parse safely: binary values written out, overlong values cut, the
// vertex, knot and control-point counts that dxflib allocates by made to
// match what the entity really holds, and a file that ends early or breaks
// off cut back to its last complete entity.
QByteArray dxfGroupsForParsing(const QByteArray &bytes, DxfStreamInfo *info);
