#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct ImportResult;

namespace TestSupport {

// Points the converter runner at a private tools folder for the lifetime of
// the object, and puts the runner's tools folder, time limit and the search
// path back afterwards.
class ConverterTools
{
public:
    ConverterTools();
    ~ConverterTools();
    ConverterTools(const ConverterTools &) = delete;
    ConverterTools &operator=(const ConverterTools &) = delete;

    QString folder() const;
    // An executable /bin/sh script in the tools folder; returns its path.
    // A converter runs confined: it starts no other program, so a script
    // uses the shell's own commands alone, and writes only where its road
    // lets the converter write.
    QString addScript(const QString &name, const QByteArray &body);
    // A shell line that waits until the script is stopped (without another
    // program or the processor: it reads a pipe no one writes to).
    QByteArray waitingLine() const;
    // Whether a program of the tools folder named `name` was started (its
    // file opened) since it was added.
    bool wasStarted(const QString &name);
    // A copy of an installed program (found on the search path).
    QString addCopy(const QString &name);
    // The search path becomes one empty folder, so that only the tools
    // folder offers converters.
    void hideSearchPath();

private:
    void takeEvents();

    QTemporaryDir tools;
    int m_watch = -1;
    QStringList m_opened;
    QTemporaryDir emptyPath;
    QByteArray savedPath;
};

// An A4 PDF (595 x 842 pt) written by Qt's PDF writer: one page per entry,
// each with a black stroked rectangle in points from the top-left corner, or
// blank for an empty rectangle.
bool writeA4Pdf(const QString &path, const QList<QRectF> &pageRectangles);

// The texts of the result's notes of one severity, in order.
QStringList notesOf(const ImportResult &result, int severity);

// A shell command that writes these bytes, whatever they are, on its
// standard output.
QByteArray shellPrintf(const QByteArray &bytes);

// The processes beneath this one (its children, theirs, a sandbox's) that
// run `program` now (its path on their command line).
QList<qint64> runningDescendants(const QString &program);

// Runs an installed program to its end; true on exit code 0.
bool runProgram(const QString &program, const QStringList &arguments, QByteArray *output = nullptr);

} // namespace TestSupport
