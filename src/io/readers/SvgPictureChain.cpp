#include "io/readers/SvgPictureChain.h"

#include "io/readers/ZlibInflate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

// A linked document big enough to matter is read whole by the image reader
// anyway; this only bounds what an SVGZ may expand to here.
constexpr qint64 maxInflatedDocument = qint64(256) * 1024 * 1024;

QStringRef localName(const QStringRef &qualifiedName)
{
    const int colon = qualifiedName.indexOf(QLatin1Char(':'));
    return colon < 0 ? qualifiedName : qualifiedName.mid(colon + 1);
}

// The links of the document's image elements; false when the bytes are no
// SVG document (their first element is not svg).
bool pictureLinksOf(const QByteArray &bytes, QStringList *links)
{
    QXmlStreamReader reader(bytes);
    // Prefixes stay as written: drawing programs use them undeclared.
    reader.setNamespaceProcessing(false);
    bool root = true;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = localName(reader.qualifiedName());
        if (root) {
            if (name != QLatin1String("svg"))
                return false;
            root = false;
            continue;
        }
        if (name != QLatin1String("image"))
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        QString link;
        for (const QXmlStreamAttribute &attribute : attributes) {
            const QStringRef attributeName = attribute.qualifiedName();
            if (attributeName == QLatin1String("xlink:href")
                || (link.isEmpty() && localName(attributeName) == QLatin1String("href")))
                link = attribute.value().trimmed().toString();
        }
        if (!link.isEmpty() && !link.startsWith(QLatin1String("data:")))
            links->append(link);
    }
    return !root;
}

// The document text of an SVG or SVGZ file, or nothing when the file holds
// neither: pictures of other kinds are not read further than their start.
QByteArray documentText(QFile &file)
{
    const QByteArray head = file.peek(4);
    if (head.startsWith("\x1f\x8b"))
        return inflateGzipStream(file.readAll(), maxInflatedDocument);
    int at = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const QByteArray start = file.peek(at + 256);
    while (at < start.size() && QByteArray(" \t\r\n").contains(start.at(at)))
        ++at;
    if (at >= start.size() || start.at(at) != '<')
        return QByteArray();
    return file.readAll();
}

} // namespace

QString resolveSvgPictureLink(const QString &link, const QString &folder)
{
    QString path = link.startsWith(QLatin1String("file:")) ? QUrl(link).toLocalFile()
                                                          : QUrl::fromPercentEncoding(link.toUtf8());
    if (!folder.isEmpty() && QFileInfo(path).isRelative())
        path = QDir(folder).filePath(path);
    return path;
}

bool SvgPictureChain::endsWell(const QString &path)
{
    m_chain.clear();
    return documentsFrom(path, 1) >= 0;
}

int SvgPictureChain::documentsFrom(const QString &path, int depth)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return 0; // not there: the image reader finds nothing to follow either
    if (!QFileInfo(canonical).isFile())
        return 0; // a pipe or a device is not opened here: the picture search refuses it
    if (m_chain.contains(canonical))
        return -1;
    const auto known = m_chainLengths.constFind(canonical);
    if (known != m_chainLengths.constEnd())
        return depth + known.value() - 1 <= maxLinks ? known.value() : -1;

    QFile file(canonical);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    QStringList links;
    if (!pictureLinksOf(documentText(file), &links))
        return 0; // a picture of another kind ends the chain wherever it is
    file.close();
    if (depth > maxLinks)
        return -1;

    m_chain.insert(canonical);
    int documents = 1;
    for (const QString &link : qAsConst(links)) {
        const int further = documentsFrom(resolveSvgPictureLink(link, info.absolutePath()), depth + 1);
        if (further < 0) {
            documents = -1;
            break;
        }
        documents = std::max(documents, further + 1);
    }
    m_chain.remove(canonical);
    if (documents > 0)
        m_chainLengths.insert(canonical, documents);
    return documents;
}
