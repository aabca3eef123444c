/*
 * Gives import tests a private folder of converter programs, plus small helpers that write sample
 * PDFs, build shell commands and look up running processes. The constructor points the runner at
 * the folder and sets an inotify watch on it; scripts and copies are then added, and wasStarted
 * drains the watch to learn which files were opened. The tools folder and PATH belong to the whole
 * process, so two of these objects alive at once would undo each other's settings.
 */
#include "common/ImportTestSupport.h"

#include "io/ConverterRunner.h"
#include "io/ImportResult.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TestSupport {

ConverterTools::ConverterTools()
    : savedPath(qgetenv("PATH"))
{
    setConverterToolsFolder(tools.path());
    // Non-blocking reads let takeEvents stop at an empty queue instead of hanging, and
    // close-on-exec keeps the descriptor out of the programs started.
    m_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch >= 0)
        inotify_add_watch(m_watch, QFile::encodeName(tools.path()).constData(), IN_OPEN);
    ::mkfifo(QFile::encodeName(tools.filePath(QStringLiteral("never-written"))).constData(), 0600);
}

ConverterTools::~ConverterTools()
{
    if (m_watch >= 0)
        ::close(m_watch);
    setConverterToolsFolder(QString());
    setConverterTimeLimitMs(0);
    qputenv("PATH", savedPath);
}

QString ConverterTools::folder() const
{
    return tools.path();
}

QString ConverterTools::addScript(const QString &name, const QByteArray &body)
{
    const QString path = tools.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write("#!/bin/sh\n" + body + "\n");
    // The handle has to be closed before a start: Linux refuses to execute a file that is still
    // open for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Writing it was no start.
    takeEvents();
    // Earlier starts of a script with the same name are forgotten too, so wasStarted counts from
    // the latest addScript.
    m_opened.removeAll(name);
    return path;
}

QByteArray ConverterTools::waitingLine() const
{
    // Opening a FIFO for reading blocks until a writer opens it, so the shell sleeps in the
    // redirection, before read itself runs.
    return "read never < '" + QFile::encodeName(tools.filePath(QStringLiteral("never-written"))) + "'";
}

void ConverterTools::takeEvents()
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t read = m_watch < 0 ? -1 : ::read(m_watch, buffer, sizeof buffer);
        // An empty queue gives -1 here, and so does a watch that could not be made; wasStarted
        // then answers false.
        if (read <= 0)
            return;
        for (ssize_t at = 0; at < read;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // Events about the folder itself carry no name.
            if (event->len > 0)
                m_opened << QFile::decodeName(event->name);
            // Records vary in length, and len includes the padding after the name: a 16-byte
            // header with len 16 advances 32 bytes.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

bool ConverterTools::wasStarted(const QString &name)
{
    takeEvents();
    return m_opened.contains(name);
}

QString ConverterTools::addCopy(const QString &name)
{
    // This searches PATH, so copies have to be added before hideSearchPath. QFile::copy does not
    // overwrite, so a name already in the folder gives an empty string.
    const QString installed = QStandardPaths::findExecutable(name);
    const QString path = tools.filePath(name);
    if (installed.isEmpty() || !QFile::copy(installed, path))
        return QString();
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

void ConverterTools::hideSearchPath()
{
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
}

bool writeA4Pdf(const QString &path, const QList<QRectF> &pageRectangles)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 72 dots per inch one painter unit is one point, so the rectangles need no scaling.
    writer.setResolution(72);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < pageRectangles.size(); ++i) {
        // The painter starts on the first page, so three entries need two newPage calls, and an
        // empty list still gives one blank page.
        if (i > 0)
            writer.newPage();
        if (!pageRectangles.at(i).isEmpty())
            painter.drawRect(pageRectangles.at(i));
    }
    return painter.end();
}

QStringList notesOf(const ImportResult &result, int severity)
{
    QStringList texts;
    for (const ImportNote &note : result.notes) {
        if (note.severity == severity)
            texts.append(note.text);
    }
    return texts;
}

QByteArray shellPrintf(const QByteArray &bytes)
{
    QByteArray command = "printf '";
    // Each byte becomes a three-digit octal escape, 'A' (65) as \101 and a newline as \012, which
    // keeps quotes and percent signs out of the format. The uchar cast stops bytes above 127 from
    // turning negative.
    for (const char byte : bytes)
        command += '\\' + QByteArray::number(uchar(byte), 8).rightJustified(3, '0');
    return command + "'";
}

QList<qint64> runningDescendants(const QString &program)
{
    const QByteArray wanted = QFile::encodeName(program);
    QHash<qint64, qint64> parents;
    QHash<qint64, QList<QByteArray>> lines;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile line(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // A process may end between the listing and the opening; it is then skipped.
        if (!stat.open(QIODevice::ReadOnly) || !line.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state parent ...: the name may hold spaces.
        const QByteArray fields = stat.readAll();
        // From "12 (a b) S 7 ..." this leaves "S", "7" and so on, so index 1 is the parent.
        const QList<QByteArray> after = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
        if (after.size() < 2)
            continue;
        parents[pid] = after.at(1).toLongLong();
        // A sandbox's bwrap names the programs it binds: it is none of them.
        if (fields.mid(fields.indexOf('(') + 1, fields.lastIndexOf(')') - fields.indexOf('(') - 1) != "bwrap")
            lines[pid] = line.readAll().split('\0');
    }
    QList<qint64> found;
    for (auto entry = lines.cbegin(); entry != lines.cend(); ++entry) {
        // The whole command line is searched, not just its first word: a script started through
        // its #! line has the shell there and its own path after it.
        if (!entry.value().contains(wanted))
            continue;
        // Beneath this process, however deep (a sandbox's own processes,
        // a converter host's runs).
        for (qint64 up = parents.value(entry.key()); up > 1; up = parents.value(up)) {
            // A parent that was not recorded reads as 0, which ends the climb just as process 1
            // does.
            if (up == qint64(getpid())) {
                found << entry.key();
                break;
            }
        }
    }
    return found;
}

bool runProgram(const QString &program, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot start and one that runs past 60 seconds both end here, with output
    // left untouched.
    if (!process.waitForFinished(60000))
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace TestSupport
