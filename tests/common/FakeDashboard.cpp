/*
 * Writes a version into an in-memory copy of the fake program, overwriting a fixed 64-byte field
 * so that the offsets behind it stay valid.
 */
#include "common/FakeDashboard.h"

#include <QFile>

#ifndef INKVANE_FAKE_DASHBOARD
#error "the build names the fake Dashboard program"
#endif

QByteArray fakeDashboardProgram(const QString &version)
{
    QFile file(QStringLiteral(INKVANE_FAKE_DASHBOARD));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray program = file.readAll();
    static const QByteArray tag("HALVIK_DASHBOARD_VERSION=");
    constexpr int room = 64;
    const int at = program.indexOf(tag);
    const QByteArray text = version.toLatin1();
    // One zero byte must remain as terminator: the tag's 25 characters leave 38 for the version.
    if (at < 0 || tag.size() + text.size() >= room)
        return QByteArray();
    QByteArray field = tag + text;
    field.append(QByteArray(room - field.size(), '\0'));
    program.replace(at, room, field);
    return program;
}
