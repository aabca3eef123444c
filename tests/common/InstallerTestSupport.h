#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Folders and files as the installer tests compare them: a program folder as
// a map of its entries (folders as "<dir>"), the text files of the updates
// folder as their trimmed lines.
namespace InstallerTestSupport {

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes a whole file, creating missing folders; with `executable` the owner
// may run it.
inline bool writeFile(const QString &path, const QByteArray &data, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        return false;
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

inline QMap<QString, QByteArray> tree(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        files.insert(QDir(folder).relativeFilePath(path), QFileInfo(path).isDir() ? QByteArray("<dir>") : readFile(path));
    }
    return files;
}

// The temporary copies that an interrupted replacement leaves: the file's
// name, "\\.inkvane-new-" and the step's scratch token.
inline QStringList pendingCopies(const QString &folder)
{
    static const QRegularExpression copy(QStringLiteral("\\\\\\.inkvane-new-[0-9a-f]{16}$"));
    QStringList found;
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        if (copy.match(path).hasMatch())
            found << path;
    }
    return found;
}

// The token that names the scratch files of the journal's step.
inline QString scratchToken(const QString &journal)
{
    QFile file(journal);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("S "))
            return QString::fromLatin1(line.mid(2).trimmed());
    }
    return {};
}

inline QStringList lines(const QByteArray &text)
{
    QStringList result;
    for (const QByteArray &line : text.split('\n')) {
        if (!line.trimmed().isEmpty())
            result << QString::fromUtf8(line.trimmed());
    }
    return result;
}

inline QStringList fileLines(const QString &path)
{
    return lines(readFile(path));
}

} // namespace InstallerTestSupport
