#include "common/ImportTestSupport.h"

#include "io/ConverterRunner.h"
#include "io/ImportResult.h"

#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>

namespace TestSupport {

ConverterTools::ConverterTools()
    : savedPath(qgetenv("PATH"))
{
    setConverterToolsFolder(tools.path());
}

ConverterTools::~ConverterTools()
{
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
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString ConverterTools::addCopy(const QString &name)
{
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
    writer.setResolution(72);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < pageRectangles.size(); ++i) {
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

bool runProgram(const QString &program, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace TestSupport
