#include "io/SourceFiles.h"

#include "io/HandedFiles.h"
#include "io/readers/SvgPictureChain.h"
#include "io/readers/ZlibInflate.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace SourceFiles {

namespace {

// As far as the reader's own search follows documents and pictures.
constexpr qint64 mostDocumentBytes = qint64(32) * 1024 * 1024;
constexpr int mostLinksLookedAt = 1000;
constexpr int svgHeadBytes = 16;

QStringRef localName(const QStringRef &qualifiedName)
{
    const int colon = qualifiedName.lastIndexOf(QLatin1Char(':'));
    return qualifiedName.mid(colon + 1);
}

// A file of the user's with a name in a folder, as opened: the one that was
// looked at, not a view the kernel gives of a process or of the system
// (opened here, /proc/self/mem or /proc/self/environ are this program's own
// memory and environment), nor a file that has no name any more (reached
// through /proc/self/fd: this program's memory files, a deleted file).
bool isPlainFile(int descriptor, const struct stat &named)
{
    struct stat status
    {
    };
    struct statfs system
    {
    };
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_dev != named.st_dev
        || status.st_ino != named.st_ino || status.st_nlink < 1 || fstatfs(descriptor, &system) != 0)
        return false;
    switch (system.f_type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BINFMTFS_MAGIC:
        return false;
    default:
        return true;
    }
}

bool isGzip(const QByteArray &bytes)
{
    return bytes.startsWith("\x1f\x8b");
}

class Gathering
{
public:
    std::vector<Opened> opened;

    // The file the reader's image reader opens for this name, and the
    // documents it links when it is one.
    void followName(const QString &name, int depth)
    {
        QByteArray head;
        const int at = openFile(name, &head);
        if (at < 0 || !looksLikeSvg(head))
            return;
        // Each document once: the reader has all of its links by then, and
        // links that loop end here.
        const QString absolute = opened[size_t(at)].file.absolutePath;
        if (m_documents.contains(absolute))
            return;
        m_documents.insert(absolute);
        followDocument(readDocument(opened[size_t(at)].descriptor.get()), isGzip(head) ? QString() : folderOf(absolute),
                       depth + 1);
    }

    // The links of a document: relative ones against `folder`, or as
    // written (against the working folder) where it is empty, as Qt's
    // renderer takes them for a document it read from bytes.
    void followDocument(const QByteArray &written, const QString &folder, int depth)
    {
        if (depth > SvgPictureChain::maxLinks || written.isEmpty())
            return;
        QByteArray document = written;
        if (isGzip(document)) {
            bool tooLarge = false;
            document = inflateGzipStream(written, mostDocumentBytes, &tooLarge);
        }
        m_documentBytes += document.size();
        if (m_documentBytes > mostDocumentBytes)
            return;
        QXmlStreamReader xml(document);
        // The renderer matches names as written, prefixes and all; every
        // element named image by its local name, and every link, is no less.
        xml.setNamespaceProcessing(false);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || localName(xml.qualifiedName()) != QLatin1String("image"))
                continue;
            for (const QXmlStreamAttribute &attribute : xml.attributes()) {
                if (localName(attribute.qualifiedName()) != QLatin1String("href"))
                    continue;
                if (++m_looked > mostLinksLookedAt || full())
                    return;
                followLink(attribute.value().trimmed().toString(), folder, depth);
            }
        }
    }

private:
    void followLink(const QString &link, const QString &folder, int depth)
    {
        if (link.isEmpty())
            return;
        if (link.startsWith(QLatin1String("data"))) {
            // An inline SVG page is read from bytes: its links as written.
            const int at = link.lastIndexOf(QLatin1String("base64,"));
            if (at < 0)
                return;
            const QByteArray data = QByteArray::fromBase64(link.midRef(at + 7).toLatin1());
            if (looksLikeSvg(data.left(svgHeadBytes)))
                followDocument(data, QString(), depth + 1);
            return;
        }
        followName(!folder.isEmpty() && QUrl(link).isRelative() ? QDir(folder).absoluteFilePath(link) : link, depth);
    }

    bool full() const { return int(opened.size()) >= PictureReaderProtocol::mostHandedFiles; }

    static QString folderOf(const QString &absolute)
    {
        const int slash = absolute.lastIndexOf(QLatin1Char('/'));
        return slash <= 0 ? QStringLiteral("/") : absolute.left(slash);
    }

    // Opens the first of the names Qt's image reader tries for `name`: the
    // name itself, else the name with each picture suffix. The index of the
    // file in `opened`, or -1.
    int openFile(const QString &name, QByteArray *head)
    {
        if (full())
            return -1;
        QStringList candidates{name};
        if (!QFile::exists(name)) {
            for (const QByteArray &suffix : QImageReader::supportedImageFormats())
                candidates << name + QLatin1Char('.') + QString::fromLatin1(suffix);
        }
        for (const QString &candidate : qAsConst(candidates)) {
            const QString absolute = HandedFiles::keyOf(candidate);
            if (absolute.isEmpty())
                return -1;
            const auto known = m_files.constFind(absolute);
            if (known != m_files.constEnd()) {
                *head = m_heads.value(*known);
                return *known;
            }
            const QByteArray encoded = QFile::encodeName(absolute);
            // Looked at before it is opened: opening a device is an act of
            // its own (a serial port's open resets the controller behind it).
            struct stat named
            {
            };
            if (::stat(encoded.constData(), &named) != 0)
                continue;
            if (!S_ISREG(named.st_mode))
                return -1;
            Platform::UniqueDescriptor descriptor(::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
            if (!descriptor.isValid())
                continue;
            if (!isPlainFile(descriptor.get(), named))
                return -1;
            // Reads block as a plain file's do, should the reader ask it so.
            fcntl(descriptor.get(), F_SETFL, fcntl(descriptor.get(), F_GETFL) & ~O_NONBLOCK);
            head->resize(svgHeadBytes);
            const ssize_t got = pread(descriptor.get(), head->data(), svgHeadBytes, 0);
            head->resize(int(std::max<ssize_t>(0, got)));
            const int index = int(opened.size());
            opened.push_back(Opened{{candidate, absolute}, std::move(descriptor)});
            m_files.insert(absolute, index);
            m_heads.insert(index, *head);
            return index;
        }
        return -1;
    }

    static QByteArray readDocument(int descriptor)
    {
        QByteArray bytes;
        struct stat status
        {
        };
        if (fstat(descriptor, &status) != 0 || qint64(status.st_size) > mostDocumentBytes)
            return bytes;
        bytes.resize(int(status.st_size));
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t got = pread(descriptor, bytes.data() + done, size_t(bytes.size() - done), off_t(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += got;
        }
        bytes.resize(int(done));
        return bytes;
    }

    QHash<QString, int> m_files;
    QHash<int, QByteArray> m_heads;
    QSet<QString> m_documents;
    qint64 m_documentBytes = 0;
    int m_looked = 0;
};

} // namespace

bool looksLikeSvg(const QByteArray &head)
{
    const QByteArray start = head.left(svgHeadBytes);
    return isGzip(start) || start.contains("<?xml") || start.contains("<svg") || start.contains("<!--")
        || start.contains("<!DOCTYPE svg");
}

std::vector<Opened> of(const PictureDecoder::Source &source)
{
    Gathering gathering;
    if (!source.path.isEmpty())
        gathering.followName(source.path, 0);
    else if (source.format == "svg" || source.format == "svgz" || looksLikeSvg(source.bytes))
        gathering.followDocument(source.bytes,
                                 isGzip(source.bytes) || !QDir::isAbsolutePath(source.folder) ? QString()
                                                                                              : QDir::cleanPath(source.folder),
                                 1);
    return std::move(gathering.opened);
}

} // namespace SourceFiles
