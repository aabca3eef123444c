#include "io/HandedFiles.h"

#include <QDir>
#include <QHash>
#include <QMutex>

#include <private/qabstractfileengine_p.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using SharedDescriptor = std::shared_ptr<const Platform::UniqueDescriptor>;

// The part of a slash-separated name before its last slash, as QFileInfo
// gives it ("." for a bare name, "/" for one at the root).
QString folderOf(const QString &name)
{
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : name.left(slash);
}

// A handed file, read with its own position: every QFile over the same name
// gets an engine of its own, and they may read at once.
class HandedFileEngine : public QAbstractFileEngine
{
public:
    HandedFileEngine(const QString &name, const QString &absolutePath, SharedDescriptor file)
        : m_name(name)
        , m_absolutePath(absolutePath)
        , m_file(std::move(file))
    {
    }

    bool open(QIODevice::OpenMode mode) override
    {
        if (mode & (QIODevice::WriteOnly | QIODevice::Append | QIODevice::Truncate)) {
            setError(QFile::OpenError, QStringLiteral("A picture's file is read, never written"));
            return false;
        }
        m_position = 0;
        return true;
    }
    bool close() override { return true; }
    bool flush() override { return true; }
    qint64 size() const override
    {
        // A file whose reads failed ends where they failed: a parser that
        // waits for more of what is not at its end would wait without end.
        if (m_failed)
            return m_position;
        struct stat status
        {
        };
        return fstat(m_file->get(), &status) == 0 ? qint64(status.st_size) : 0;
    }
    qint64 pos() const override { return m_position; }
    bool seek(qint64 position) override
    {
        if (position < 0 || (m_failed && position > m_position))
            return false;
        m_position = position;
        return true;
    }
    bool isSequential() const override { return false; }
    bool caseSensitive() const override { return true; }
    bool isRelativePath() const override { return !m_name.startsWith(QLatin1Char('/')); }
    qint64 read(char *data, qint64 most) override
    {
        for (;;) {
            const ssize_t got = pread(m_file->get(), data, size_t(most), off_t(m_position));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                setError(QFile::ReadError, QString::fromLocal8Bit(std::strerror(errno)));
                m_failed = true;
                return -1;
            }
            m_position += got;
            return got;
        }
    }
    qint64 write(const char *, qint64) override { return -1; }
    FileFlags fileFlags(FileFlags type) const override
    {
        const FileFlags flags = ExistsFlag | FileType | ReadOwnerPerm | ReadUserPerm | ReadGroupPerm | ReadOtherPerm;
        return flags & type;
    }
    QString fileName(FileName kind) const override
    {
        switch (kind) {
        case DefaultName:
            return m_name;
        case BaseName:
            return m_name.mid(m_name.lastIndexOf(QLatin1Char('/')) + 1);
        case PathName:
            return folderOf(m_name);
        case AbsoluteName:
        case CanonicalName:
            return m_absolutePath;
        case AbsolutePathName:
        case CanonicalPathName:
            return folderOf(m_absolutePath);
        default:
            return QString();
        }
    }
    void setFileName(const QString &name) override { m_name = name; }

private:
    QString m_name;
    QString m_absolutePath;
    SharedDescriptor m_file;
    qint64 m_position = 0;
    bool m_failed = false;
};

} // namespace

class HandedFiles::Handler : public QAbstractFileEngineHandler
{
public:
    QAbstractFileEngine *create(const QString &fileName) const override
    {
        const QString key = keyOf(fileName);
        if (key.isEmpty())
            return nullptr;
        const QMutexLocker lock(&m_mutex);
        const auto file = m_files.constFind(key);
        return file == m_files.constEnd() ? nullptr : new HandedFileEngine(fileName, key, *file);
    }

    void replace(QHash<QString, SharedDescriptor> files)
    {
        const QMutexLocker lock(&m_mutex);
        m_files.swap(files);
    }

private:
    mutable QMutex m_mutex;
    QHash<QString, SharedDescriptor> m_files;
};

HandedFiles::HandedFiles()
    : m_handler(std::make_unique<Handler>())
{
}

HandedFiles::~HandedFiles() = default;

void HandedFiles::replace(std::vector<File> files)
{
    QHash<QString, SharedDescriptor> table;
    for (File &file : files) {
        if (!file.descriptor.isValid())
            continue;
        const auto shared = std::make_shared<const Platform::UniqueDescriptor>(std::move(file.descriptor));
        // Known by the name as written and by the program's absolute one:
        // a search resolves names itself where the renderer does not.
        const QString name = keyOf(file.name);
        const QString absolute = keyOf(file.absolutePath);
        if (!name.isEmpty())
            table.insert(name, shared);
        if (!absolute.isEmpty())
            table.insert(absolute, shared);
    }
    m_handler->replace(std::move(table));
}

QString HandedFiles::keyOf(const QString &name)
{
    // Resources and empty names are never a handed file.
    if (name.isEmpty() || name.startsWith(QLatin1Char(':')))
        return QString();
    const QString absolute = name.startsWith(QLatin1Char('/')) ? name : QDir::currentPath() + QLatin1Char('/') + name;
    return QDir::cleanPath(absolute);
}
