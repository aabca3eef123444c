/*
 * Checks a written DXF file by setting two views of it side by side. read() runs a Python script
 * on the file and turns the JSON object it prints into a Reading, while polylinesAsWritten() takes
 * the polylines straight from the raw bytes. disagreement() walks through both in step and returns
 * the first difference as text. A Reading whose failure is set holds nothing worth comparing, so
 * disagreement() looks at that first. The functions keep no state between calls.
 */
#include "common/StrictDxfReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cmath>

namespace StrictDxf {

namespace {

// A colour or count missing from the JSON becomes -1, the value a default Entity holds, so absence
// stays distinct from a real 0.
Entity strictDxfEntity(const QJsonObject &object)
{
    Entity entity;
    entity.type = object.value(QLatin1String("type")).toString();
    entity.layer = object.value(QLatin1String("layer")).toString();
    entity.colour = object.value(QLatin1String("colour")).toInt(-1);
    entity.count = object.value(QLatin1String("count")).toInt(-1);
    entity.closed = object.value(QLatin1String("closed")).toBool();
    for (const QJsonValue &point : object.value(QLatin1String("points")).toArray()) {
        const QJsonArray xy = point.toArray();
        entity.points.append(QPointF(xy.at(0).toDouble(), xy.at(1).toDouble()));
    }
    return entity;
}

} // namespace

QString pythonProgram()
{
    // Debian's interpreter, where python3-ezdxf installs; not whatever a
    // user's PATH puts first.
    return QStringLiteral("/usr/bin/python3");
}

// Each kind of failure fills in the failure text and returns at once: no start, no end in time, a
// bad exit, output that is not a JSON object, or an error the script reports itself. The remaining
// fields are filled only after these are ruled out. The call blocks until the script ends or its
// time is up.
Reading read(const QString &script, const QString &path)
{
    Reading reading;
    QProcess process;
    // Python's own environment switches must not pull in another library tree.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"PYTHONPATH", "PYTHONHOME", "PYTHONSTARTUP"})
        environment.remove(QLatin1String(name));
    process.setProcessEnvironment(environment);
    // The -s switch keeps the user's own site-packages directory off Python's module path, which
    // removing the variables alone would not do.
    process.start(pythonProgram(), {QStringLiteral("-s"), script, path});
    if (!process.waitForStarted(60000)) {
        reading.failure = QStringLiteral("%1 did not start (%2): run scripts/install-deps.sh")
                              .arg(pythonProgram(), process.errorString());
        return reading;
    }
    if (!process.waitForFinished(120000)) {
        // kill() does not wait for the end, so the second wait lets the process go before the
        // QProcess is destroyed on return.
        process.kill();
        process.waitForFinished(30000);
        reading.failure = QStringLiteral("the DXF reader did not finish");
        return reading;
    }
    const QByteArray said = process.readAllStandardError();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(process.readAllStandardOutput(), &parseError);
    // All three tests are needed: the exit code means nothing after a crash, a script can fail
    // after it has printed, and a normal exit can still come without an object. Python writes its
    // tracebacks to standard error, so that text goes into the message.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !document.isObject()) {
        reading.failure = QStringLiteral("the DXF reader failed (exit code %1): %2")
                              .arg(process.exitCode())
                              .arg(QString::fromLocal8Bit(said).trimmed());
        return reading;
    }
    const QJsonObject object = document.object();
    // The script ran to its end here but could not read the file, so its own words become the
    // failure.
    if (object.contains(QLatin1String("readError"))) {
        reading.failure = object.value(QLatin1String("readError")).toString();
        return reading;
    }
    reading.version = object.value(QLatin1String("version")).toString();
    for (const QJsonValue &error : object.value(QLatin1String("auditErrors")).toArray())
        reading.auditErrors.append(error.toString());
    for (const QJsonValue &layer : object.value(QLatin1String("layers")).toArray()) {
        const QJsonObject entry = layer.toObject();
        reading.layers.append({entry.value(QLatin1String("name")).toString(),
                               entry.value(QLatin1String("colour")).toInt(-1)});
    }
    for (const QJsonValue &entity : object.value(QLatin1String("entities")).toArray())
        reading.entities.append(strictDxfEntity(entity.toObject()));
    const QJsonArray extents = object.value(QLatin1String("extents")).toArray();
    // The six numbers are the lowest x, y, z and then the highest x, y, z: [0, 0, 0, 100, 50, 0]
    // gives the rectangle (0, 0) to (100, 50) with minZ and maxZ 0. With another length, or no
    // array at all, hasExtents stays false.
    if (extents.size() == 6) {
        reading.hasExtents = true;
        reading.extents = QRectF(QPointF(extents.at(0).toDouble(), extents.at(1).toDouble()),
                                 QPointF(extents.at(3).toDouble(), extents.at(4).toDouble()));
        reading.minZ = extents.at(2).toDouble();
        reading.maxZ = extents.at(5).toDouble();
    }
    return reading;
}

// A DXF text is pairs of lines, a group code and then its value. Code 0 begins a new entity and so
// ends the one before; groups outside an LWPOLYLINE are passed over. Values are compared
// untrimmed, so lines have to end in a bare newline for LWPOLYLINE to be recognised.
QList<Entity> polylinesAsWritten(const QByteArray &bytes)
{
    const QList<QByteArray> lines = bytes.split('\n');
    QList<Entity> entities;
    bool inPolyline = false;
    // Testing i + 1 keeps the empty piece after the final newline from being taken for a code
    // without a value.
    for (int i = 0; i + 1 < lines.size(); i += 2) {
        const int code = lines[i].trimmed().toInt();
        const QByteArray value = lines[i + 1];
        if (code == 0) {
            inPolyline = value == "LWPOLYLINE";
            if (inPolyline) {
                entities.append(Entity());
                entities.last().type = QStringLiteral("LWPOLYLINE");
            }
            continue;
        }
        if (!inPolyline)
            continue;
        Entity &e = entities.last();
        switch (code) {
        case 8: e.layer = QString::fromLatin1(value); break;
        case 62: e.colour = value.toInt(); break;
        case 90: e.count = value.toInt(); break;
        case 70: e.closed = value.toInt() == 1; break;
        // The x opens a new vertex and the following 20 completes it: 10 with 5 and then 20 with 7
        // gives (5, 0), then (5, 7).
        case 10: e.points.append(QPointF(value.toDouble(), 0)); break;
        case 20:
            // A y with no x before it has no vertex to go to, and last() must not be called on an
            // empty list.
            if (!e.points.isEmpty())
                e.points.last().setY(value.toDouble());
            break;
        default: break;
        }
    }
    return entities;
}

// The order of the checks matters: the entity counts must agree before the two lists can be paired
// by index. Pairing goes by position, so the same polylines in another order count as a
// difference.
QString disagreement(const Reading &reading, const QByteArray &written)
{
    if (!reading.failure.isEmpty())
        return QStringLiteral("the strict reader refused the file: %1").arg(reading.failure);
    if (!reading.auditErrors.isEmpty())
        return QStringLiteral("audit errors: %1").arg(reading.auditErrors.join(QLatin1String("; ")));
    for (const char *name : {"cut", "engrave"}) {
        const int colour = qstrcmp(name, "cut") == 0 ? 1 : 3;
        const bool found = std::any_of(reading.layers.cbegin(), reading.layers.cend(), [&](const Layer &layer) {
            return layer.name == QLatin1String(name) && layer.colour == colour;
        });
        if (!found)
            return QStringLiteral("no layer %1 of colour %2").arg(QLatin1String(name)).arg(colour);
    }
    const QList<Entity> expected = polylinesAsWritten(written);
    if (reading.entities.size() != expected.size())
        return QStringLiteral("%1 entities read, %2 written").arg(reading.entities.size()).arg(expected.size());
    // Grows with each vertex. The points (2, 5) and (8, 1) give left 2, top 1, right 8, bottom 5:
    // top is the smaller y, although y grows upwards in the file.
    QRectF writtenExtents;
    bool anyPoint = false;
    for (int i = 0; i < expected.size(); ++i) {
        const Entity &read = reading.entities.at(i);
        const Entity &meant = expected.at(i);
        const QString where = QStringLiteral("entity %1: ").arg(i);
        if (read.type != meant.type)
            return where + QStringLiteral("%1 read, %2 written").arg(read.type, meant.type);
        if (read.layer != meant.layer || read.colour != meant.colour)
            return where + QStringLiteral("layer %1 colour %2 read, layer %3 colour %4 written")
                               .arg(read.layer).arg(read.colour).arg(meant.layer).arg(meant.colour);
        // The third test looks at the written text alone: 4 announced but 3 written is a
        // difference even if the reader returned the same numbers.
        if (read.count != meant.count || read.points.size() != meant.points.size()
            || meant.points.size() != meant.count)
            return where + QStringLiteral("%1 vertices read, %2 announced and %3 written")
                               .arg(read.count).arg(meant.count).arg(meant.points.size());
        if (read.closed != meant.closed)
            return where + QStringLiteral("closed flag %1 read, %2 written").arg(read.closed).arg(meant.closed);
        // QPointF's comparison allows for tiny rounding differences, so this is not a bitwise
        // match; the order of the vertices still counts.
        if (read.points != meant.points)
            return where + QStringLiteral("the vertices differ");
        for (const QPointF &p : meant.points) {
            // A degenerate rectangle still holds its point, unlike QRectF's union.
            writtenExtents = anyPoint ? QRectF(QPointF(qMin(writtenExtents.left(), p.x()), qMin(writtenExtents.top(), p.y())),
                                               QPointF(qMax(writtenExtents.right(), p.x()), qMax(writtenExtents.bottom(), p.y())))
                                      : QRectF(p, p);
            anyPoint = true;
        }
    }
    // Fails both ways: extents without a vertex, and vertices without extents.
    if (reading.hasExtents != anyPoint)
        return QStringLiteral("extents read: %1, vertices written: %2").arg(reading.hasExtents).arg(anyPoint);
    if (!anyPoint)
        return QString();
    if (reading.minZ != 0 || reading.maxZ != 0)
        return QStringLiteral("z from %1 to %2").arg(reading.minZ).arg(reading.maxZ);
    // The tolerance is relative above 1 and absolute below it: 5e-6 at 5000, 1e-9 at 0.5. An exact
    // test would be too strict, as QRectF stores a width and height and has to add them up again
    // for right() and bottom().
    const auto same = [](double a, double b) { return std::abs(a - b) <= 1e-9 * qMax(1.0, std::abs(b)); };
    const QRectF &e = reading.extents;
    if (!same(e.left(), writtenExtents.left()) || !same(e.top(), writtenExtents.top())
        || !same(e.right(), writtenExtents.right()) || !same(e.bottom(), writtenExtents.bottom()))
        return QStringLiteral("extents (%1, %2)-(%3, %4) read, (%5, %6)-(%7, %8) written")
            .arg(e.left()).arg(e.top()).arg(e.right()).arg(e.bottom())
            .arg(writtenExtents.left()).arg(writtenExtents.top())
            .arg(writtenExtents.right()).arg(writtenExtents.bottom());
    return QString();
}

} // namespace StrictDxf
