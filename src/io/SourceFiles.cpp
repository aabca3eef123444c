#include "io/SourceFiles.h"

#include "io/HandedFiles.h"
#include "io/PictureStructure.h"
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
// As far as the import looks for an SVG's root in a file it is given.
constexpr int headBytes = 4096;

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

QString lowerSuffixOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? path.mid(dot + 1).toLower() : QString();
}

// Whether a name beginning with a dot lies on the way from the home folder
// to the file, or is the file's own: the user's keys, histories and the
// settings of every program live there, never a picture a drawing links.
bool isHiddenBelowHome(const QString &absolute)
{
    const QString cleanHome = QDir::cleanPath(QDir::homePath());
    for (const QString &home : {cleanHome, QDir(cleanHome).canonicalPath()}) {
        if (home.isEmpty() || home == QLatin1String("/") || !absolute.startsWith(home + QLatin1Char('/')))
            continue;
        const QVector<QStringRef> names = absolute.midRef(home.size() + 1).split(QLatin1Char('/'));
        for (const QStringRef &name : names) {
            if (name.startsWith(QLatin1Char('.')))
                return true;
        }
    }
    return false;
}

// The file as the system names it once opened, every link followed.
QString openedPath(int descriptor)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(descriptor));
}

class Gathering
{
public:
    std::vector<Opened> opened;

    // The file the reader's image reader opens for this name, and the
    // documents it links when it is one. `asked`: the name the reader's
    // decoding asks for it by (as written in a page it reads from bytes),
    // empty where that is `name` itself. A linked file is handed only where
    // it is a picture or a page; the source's own file, which the user or
    // the program chose, whatever it is.
    void followName(const QString &name, int depth, const QString &asked = QString(), bool linked = false)
    {
        QByteArray head;
        const int at = openFile(name, asked, linked, &head);
        if (at < 0 || !looksLikeSvg(head))
            return;
        // Each document once: the reader has all of its links by then, and
        // links that loop end here.
        const QString absolute = opened[size_t(at)].file.absolutePath;
        if (m_documents.contains(absolute))
            return;
        m_documents.insert(absolute);
        const QByteArray document = readDocument(opened[size_t(at)].descriptor.get());
        // A compressed page is read from its bytes: its links as written.
        followDocument(document, folderOf(absolute), depth + 1, isGzip(head));
    }

    // The links of a document: relative ones against `folder`, or as
    // written (against the working folder) where it is empty. `fromBytes`:
    // the reader's renderer reads this document from bytes, and so asks
    // for its relative links by the names as written.
    void followDocument(const QByteArray &written, const QString &folder, int depth, bool fromBytes)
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
                followLink(attribute.value().trimmed().toString(), folder, depth, fromBytes);
            }
        }
    }

    // Whether the linked file opens as one that may be handed.
    bool openLinked(const QString &absolute, QByteArray *head) { return openFile(absolute, QString(), true, head) >= 0; }

private:
    void followLink(const QString &link, const QString &folder, int depth, bool fromBytes)
    {
        if (link.isEmpty())
            return;
        if (link.startsWith(QLatin1String("data"))) {
            // An inline SVG page is read from bytes; its relative links
            // belong to the folder of the document that placed it, never
            // to the working folder.
            const int at = link.lastIndexOf(QLatin1String("base64,"));
            if (at < 0)
                return;
            const QByteArray data = QByteArray::fromBase64(link.midRef(at + 7).toLatin1());
            if (looksLikeSvg(data.left(svgHeadBytes)))
                followDocument(data, folder, depth + 1, true);
            return;
        }
        const bool relative = QUrl(link).isRelative() && !link.startsWith(QLatin1Char('/'));
        if (folder.isEmpty() || !relative)
            followName(link, depth, QString(), true);
        else
            followName(QDir(folder).absoluteFilePath(link), depth, fromBytes ? link : QString(), true);
    }

    bool full() const { return int(opened.size()) >= PictureReaderProtocol::mostHandedFiles; }

    static QString folderOf(const QString &absolute)
    {
        const int slash = absolute.lastIndexOf(QLatin1Char('/'));
        return slash <= 0 ? QStringLiteral("/") : absolute.left(slash);
    }

    // Opens the first of the names Qt's image reader tries for `name`: the
    // name itself, else the name with each picture suffix. The index of the
    // file in `opened`, or -1. `asked` as for followName.
    int openFile(const QString &name, const QString &asked, bool linked, QByteArray *head)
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
            if (linked && isHiddenBelowHome(absolute))
                return -1;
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
            head->resize(headBytes);
            ssize_t got = -1;
            do
                got = pread(descriptor.get(), head->data(), headBytes, 0);
            while (got < 0 && errno == EINTR);
            // A file whose reads fail is drawn missing here, not by a
            // renderer waiting on it in the reader.
            if (got < 0)
                return -1;
            head->resize(int(got));
            if (linked && (isHiddenBelowHome(openedPath(descriptor.get())) || !isPictureOrPage(*head, absolute)))
                return -1;
            const int index = int(opened.size());
            QString handedName = candidate;
            if (!asked.isEmpty())
                handedName = asked + candidate.mid(name.size());
            opened.push_back(Opened{{handedName, absolute}, std::move(descriptor)});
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

bool isPicture(const QByteArray &head, const QString &path)
{
    // The formats a drawing places, by the signatures their own readers
    // look for; the three that have none worth the name by their suffix.
    static const QByteArray signatures[] = {
        QByteArray("\x89PNG\r\n\x1a\n", 8), QByteArray("\xff\xd8\xff"), QByteArray("GIF87a"), QByteArray("GIF89a"),
        QByteArray("II*\0", 4), QByteArray("MM\0*", 4), QByteArray("II+\0", 4), QByteArray("MM\0+", 4),
        QByteArray("\0\0\1\0", 4), QByteArray("icns"), QByteArray("/* XPM */"),
    };
    for (const QByteArray &signature : signatures) {
        if (head.startsWith(signature))
            return true;
    }
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return true;
    // "BM", then a header of one of the sizes the format has known.
    if (head.startsWith("BM") && head.size() >= 18) {
        const quint32 header = quint32(uchar(head.at(14))) | quint32(uchar(head.at(15))) << 8
            | quint32(uchar(head.at(16))) << 16 | quint32(uchar(head.at(17))) << 24;
        for (const quint32 size : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) {
            if (header == size)
                return true;
        }
    }
    // P1 to P6, then the white space that ends the magic number.
    if (head.size() > 2 && head.at(0) == 'P' && head.at(1) >= '1' && head.at(1) <= '6'
        && QByteArray(" \t\r\n").contains(head.at(2)))
        return true;
    const QString suffix = lowerSuffixOf(path);
    if (suffix == QLatin1String("tga"))
        return PictureStructure::tgaKind(head) != PictureStructure::TgaKind::None;
    return suffix == QLatin1String("wbmp") || suffix == QLatin1String("xbm");
}

bool isPictureOrPage(const QByteArray &head, const QString &path)
{
    if (isPicture(head, path))
        return true;
    // A page as the import tells one: its root within its first bytes,
    // compressed or not.
    if (isGzip(head)) {
        bool tooLarge = false;
        return looksLikeSvg(head) && inflateGzipStream(head, mostDocumentBytes, &tooLarge).left(headBytes).contains("<svg");
    }
    return looksLikeSvg(head) && head.left(headBytes).contains("<svg");
}

bool looksLikeSvg(const QByteArray &head)
{
    const QByteArray start = head.left(svgHeadBytes);
    return isGzip(start) || start.contains("<?xml") || start.contains("<svg") || start.contains("<!--")
        || start.contains("<!DOCTYPE svg");
}

bool mayHandLinked(const QString &path)
{
    const QString absolute = HandedFiles::keyOf(path);
    if (absolute.isEmpty() || isHiddenBelowHome(absolute))
        return false;
    Gathering one;
    QByteArray head;
    return one.openLinked(absolute, &head);
}

std::vector<Opened> of(const PictureDecoder::Source &source)
{
    Gathering gathering;
    if (!source.path.isEmpty())
        gathering.followName(source.path, 0);
    else if (source.format == "svg" || source.format == "svgz" || looksLikeSvg(source.bytes))
    {
        // Read as a file of its folder where it has one: its links are
        // taken against that, and asked for as resolved.
        const bool ofFolder = !isGzip(source.bytes) && QDir::isAbsolutePath(source.folder);
        gathering.followDocument(source.bytes, ofFolder ? QDir::cleanPath(source.folder) : QString(), 1, !ofFolder);
    }
    return std::move(gathering.opened);
}

} // namespace SourceFiles
