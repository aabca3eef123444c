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

#include <cctype>
#include <cerrno>
#include <cstring>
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
bool isPlainFile(int descriptor, const struct stat &named, qint64 *size)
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
    *size = qint64(status.st_size);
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
            qint64 size = 0;
            if (!isPlainFile(descriptor.get(), named, &size))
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
            // Judged by the file opened, whatever name the page gave it: a
            // link named like a picture ends at the file it reaches, and
            // a hard link's name is the file's own, so that only what it
            // holds can tell.
            if (linked) {
                const QString real = openedPath(descriptor.get());
                if (isHiddenBelowHome(real) || !isPictureOrPage(*head, real, size))
                    return -1;
            }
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

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Past white space and C comments from `at`; -1 where a comment never ends.
int pastCommentsAndBlanks(const QByteArray &text, int at)
{
    while (at < text.size()) {
        if (isBlank(text.at(at))) {
            ++at;
        } else if (text.mid(at, 2) == "/*") {
            const int end = text.indexOf("*/", at + 2);
            if (end < 0)
                return -1;
            at = end + 2;
        } else if (text.mid(at, 2) == "//") {
            const int end = text.indexOf('\n', at + 2);
            if (end < 0)
                return -1;
            at = end + 1;
        } else {
            break;
        }
    }
    return at;
}

// "#define <name>_<dimension> <number>" at `at`, to its line's end: where
// the next line begins, or -1.
int defineLine(const QByteArray &text, int at, const char *dimension)
{
    static const QByteArray define("#define");
    if (text.mid(at, define.size()) != define)
        return -1;
    at += define.size();
    const int blanks = at;
    while (at < text.size() && (text.at(at) == ' ' || text.at(at) == '\t'))
        ++at;
    const int name = at;
    while (at < text.size() && (std::isalnum(uchar(text.at(at))) || text.at(at) == '_' || text.at(at) == '.'))
        ++at;
    if (at == blanks || at == name || !text.left(at).endsWith(QByteArray("_") + dimension))
        return -1;
    const int afterName = at;
    while (at < text.size() && (text.at(at) == ' ' || text.at(at) == '\t'))
        ++at;
    const int digits = at;
    while (at < text.size() && std::isdigit(uchar(text.at(at))))
        ++at;
    if (at == afterName || at == digits)
        return -1;
    while (at < text.size() && (text.at(at) == ' ' || text.at(at) == '\t' || text.at(at) == '\r'))
        ++at;
    return at < text.size() && text.at(at) == '\n' ? at + 1 : -1;
}

// An XBM begins, past the comments its writers put first, with the two
// defines its reader looks for, width then height. Qt's reader passes over
// any lines before them: a file of the user's that merely holds such lines
// somewhere is not one.
bool isXbm(const QByteArray &head)
{
    const int width = pastCommentsAndBlanks(head, 0);
    const int height = width < 0 ? -1 : defineLine(head, width, "width");
    return height >= 0 && defineLine(head, height, "height") >= 0;
}

// A WBMP of type 0: its type and fixed header both 0, then its width and
// height as multi-byte integers, then the rows of whole bytes that fill
// the file to its end, no more and no less. With no magic number of its
// own, only a size that fits tells it from any file beginning with zeros.
bool isWbmp(const QByteArray &head, qint64 fileSize)
{
    if (head.size() < 4 || head.at(0) != '\0' || head.at(1) != '\0')
        return false;
    int at = 2;
    const auto number = [&head, &at](qint64 *value) {
        *value = 0;
        for (int bytes = 0; bytes < 4 && at < head.size(); ++bytes) {
            const uchar c = uchar(head.at(at++));
            *value = (*value << 7) | (c & 0x7f);
            if (!(c & 0x80))
                return *value > 0;
        }
        return false;
    };
    qint64 width = 0;
    qint64 height = 0;
    if (!number(&width) || !number(&height))
        return false;
    return at + (width + 7) / 8 * height == fileSize;
}

// The local name of the text's first element, past its byte order mark,
// declaration, comments, processing instructions and DOCTYPE; empty where
// the first bytes hold none whole or something else comes first. Read
// from the bytes, as a parser would stop at a first tag the head cuts.
QByteArray rootElementName(const QByteArray &head)
{
    const int size = head.size();
    int at = head.startsWith("\xef\xbb\xbf") ? 3 : 0;
    const auto past = [&head, &at](const char *end) {
        const int found = head.indexOf(end, at);
        at = found < 0 ? -1 : found + int(std::strlen(end));
        return at >= 0;
    };
    for (;;) {
        while (at < size && isBlank(head.at(at)))
            ++at;
        if (at >= size)
            return QByteArray();
        if (head.mid(at, 2) == "<?") {
            if (!past("?>"))
                return QByteArray();
        } else if (head.mid(at, 4) == "<!--") {
            if (!past("-->"))
                return QByteArray();
        } else if (head.mid(at, 9) == "<!DOCTYPE") {
            // To the '>' outside quotes and outside the internal subset.
            int depth = 0;
            for (at += 9;;) {
                if (at >= size)
                    return QByteArray();
                const char c = head.at(at);
                if (c == '"' || c == '\'') {
                    const int close = head.indexOf(c, at + 1);
                    if (close < 0)
                        return QByteArray();
                    at = close + 1;
                } else if (depth > 0 && head.mid(at, 4) == "<!--") {
                    if (!past("-->"))
                        return QByteArray();
                } else {
                    ++at;
                    if (c == '[')
                        ++depth;
                    else if (c == ']')
                        --depth;
                    else if (c == '>' && depth <= 0)
                        break;
                }
            }
        } else if (head.at(at) == '<') {
            const int name = at + 1;
            int end = name;
            while (end < size && !isBlank(head.at(end)) && head.at(end) != '/' && head.at(end) != '>')
                ++end;
            if (end == name || end >= size)
                return QByteArray();
            const QByteArray qualified = head.mid(name, end - name);
            return qualified.mid(qualified.lastIndexOf(':') + 1);
        } else {
            return QByteArray();
        }
    }
}

// A page's first element is an svg element: an HTML page that draws an
// icon inline is none.
bool hasSvgRoot(const QByteArray &head)
{
    return rootElementName(head) == "svg";
}

} // namespace

bool isPicture(const QByteArray &head, const QString &path, qint64 fileSize)
{
    // The formats a drawing places, by the signatures their own readers
    // look for; the three that have none worth the name by their suffix
    // and their header as well.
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
    if (suffix == QLatin1String("xbm"))
        return isXbm(head);
    if (suffix == QLatin1String("wbmp"))
        return isWbmp(head, fileSize);
    return false;
}

bool isPictureOrPage(const QByteArray &head, const QString &path, qint64 fileSize)
{
    return isPicture(head, path, fileSize) || isSvgPage(head);
}

bool isSvgPage(const QByteArray &head)
{
    if (!looksLikeSvg(head))
        return false;
    // A compressed page as the import reads one: its root within the
    // first bytes it expands to.
    if (isGzip(head)) {
        bool tooLarge = false;
        const QByteArray expanded = inflateGzipStream(head, mostDocumentBytes, &tooLarge).left(headBytes);
        return !isGzip(expanded) && looksLikeSvg(expanded) && hasSvgRoot(expanded);
    }
    return hasSvgRoot(head.left(headBytes));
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
