/*
 * Small independent helpers for tests: files, processes, encoded pictures, gzip data, path
 * comparison and timed looks. They share no state and need no order of calls. Reading, writing and
 * encoding report failure only through an empty array or false, so the caller has to look.
 */
#include "common/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainterPath>
#include <QTest>
#include <QTimer>

#include <cstring>

#include <zlib.h>

namespace TestSupport {

// An empty file and an unreadable one give the same result.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

int processesMarked(const QString &marker)
{
    int found = 0;
    const QByteArray wanted = QFile::encodeName(marker);
    // Folders without a cmdline, and processes that ended since the listing, fail to open and are
    // passed over. Arguments are separated by zero bytes there, so a marker spanning two of them
    // is not found.
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile line(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (line.open(QIODevice::ReadOnly) && line.readAll().contains(wanted))
            ++found;
    }
    return found;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(data) == data.size();
}

QByteArray encodeImage(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format))
        return {};
    return bytes;
}

QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    return encodeImage(image, "PNG");
}

QByteArray gzipped(const QByteArray &data)
{
    z_stream stream{};
    // 31 is the largest window, 15 bits, plus 16, which asks zlib for a gzip header and trailer.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    // One call is enough because the output has room for deflateBound(); the unused tail is cut
    // off afterwards.
    deflate(&stream, Z_FINISH);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

bool samePath(const QPainterPath &a, const QPainterPath &b)
{
    if (a.elementCount() != b.elementCount() || a.fillRule() != b.fillRule())
        return false;
    for (int i = 0; i < a.elementCount(); ++i) {
        const QPainterPath::Element ea = a.elementAt(i);
        const QPainterPath::Element eb = b.elementAt(i);
        // Comparing bytes tells 0.0 from -0.0 and lets a NaN match an identical NaN; == would do
        // the opposite in both cases.
        if (ea.type != eb.type || std::memcmp(&ea.x, &eb.x, sizeof(double)) != 0
            || std::memcmp(&ea.y, &eb.y, sizeof(double)) != 0)
            return false;
    }
    return true;
}

bool lookAfter(int ms, const std::function<void()> &look, int limitMs)
{
    bool looked = false;
    // Destroyed on return, which cancels a timer still pending after limitMs; its lambda refers to
    // locals that are gone by then.
    QObject context;
    QTimer::singleShot(ms, Qt::PreciseTimer, &context, [&] {
        look();
        looked = true;
    });
    return QTest::qWaitFor([&looked] { return looked; }, limitMs);
}

} // namespace TestSupport
