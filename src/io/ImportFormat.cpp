#include "io/ImportFormat.h"

#include "io/PictureReader.h"
#include "io/PictureStructure.h"
#include "io/readers/HpglReader.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>

namespace {

constexpr int kSniffBytes = 4096;

QByteArray firstBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(kSniffBytes);
}

ImportFormat formatOfSuffix(const QString &suffix)
{
    static const QHash<QString, ImportFormat> table = {
        {QStringLiteral("svg"), ImportFormat::Svg},   {QStringLiteral("svgz"), ImportFormat::Svgz},
        {QStringLiteral("dxf"), ImportFormat::Dxf},   {QStringLiteral("pdf"), ImportFormat::Pdf},
        {QStringLiteral("ai"), ImportFormat::Ai},     {QStringLiteral("eps"), ImportFormat::Eps},
        {QStringLiteral("epsf"), ImportFormat::Eps},  {QStringLiteral("ps"), ImportFormat::Eps},
        {QStringLiteral("cdr"), ImportFormat::Cdr},   {QStringLiteral("plt"), ImportFormat::Hpgl},
        {QStringLiteral("hpgl"), ImportFormat::Hpgl}, {QStringLiteral("hpg"), ImportFormat::Hpgl},
        {QStringLiteral("hgl"), ImportFormat::Hpgl},  {QStringLiteral("ivd"), ImportFormat::Ivd},
    };
    return table.value(suffix, ImportFormat::Unknown);
}

// Image plug-ins that are vector formats of their own are never "images".
bool isVectorImageFormat(const QByteArray &format)
{
    return format == "svg" || format == "svgz" || format == "pdf";
}

// Asked of the plug-ins through the content alone, so that the name's
// extension cannot make a plug-in claim the file; in the picture reader,
// as every question that hands outside bytes to a plug-in is.
QByteArray imageFormatByContent(const QString &path, PictureReader *pictures)
{
    PictureReader::Source source;
    source.path = path;
    PictureReader own;
    const PictureReader::Opened asked = (pictures ? *pictures : own).formatByContent(source);
    if (asked.status == PictureReader::Status::Done)
        return asked.header.format;
    // Without a reader nothing can be told by content: a file named as a
    // picture goes to the picture road, which says why it cannot be read.
    const QByteArray suffix = lowerSuffix(path).toLatin1();
    if (asked.status == PictureReader::Status::NotStarted && QImageReader::supportedImageFormats().contains(suffix))
        return suffix;
    return QByteArray();
}

// A picture the image reader cannot read is still a picture: the raster
// road says why it cannot be read. An empty file named as a picture, and a
// TGA whose kind the reader does not read, would otherwise be taken for a
// type the program does not know.
bool unreadablePicture(const QString &path, const QByteArray &firstBytes, const QString &suffix)
{
    if (suffix == QLatin1String("tga"))
        return PictureStructure::tgaKind(firstBytes) != PictureStructure::TgaKind::None;
    if (!firstBytes.isEmpty() || suffix.isEmpty())
        return false;
    const QFileInfo file(path);
    const QByteArray format = suffix.toLatin1();
    return file.isFile() && file.size() == 0 && !isVectorImageFormat(format)
        && QImageReader::supportedImageFormats().contains(format);
}

} // namespace

QString lowerSuffix(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

namespace {

// The formats the first bytes decide; `decided` false where they leave it
// to the image readers and the name.
ImportFormat formatBySignature(const QByteArray &bytes, const QString &suffix, bool *decided)
{
    *decided = true;
    if (bytes.startsWith("IVD6") || bytes.startsWith("6DVI"))
        return ImportFormat::Ivd;
    if (bytes.startsWith("%PDF"))
        return suffix == QLatin1String("ai") ? ImportFormat::Ai : ImportFormat::Pdf;
    if (bytes.startsWith("%!PS") || bytes.startsWith("\xc5\xd0\xd3\xc6"))
        return suffix == QLatin1String("ai") ? ImportFormat::Ai : ImportFormat::Eps;
    if (bytes.startsWith("\x1f\x8b"))
        return ImportFormat::Svgz;
    if (bytes.startsWith("RIFF") && bytes.mid(8, 3) == "CDR")
        return ImportFormat::Cdr;
    if (bytes.startsWith("PK") && suffix == QLatin1String("cdr"))
        return ImportFormat::Cdr;
    if (bytes.contains("<svg"))
        return ImportFormat::Svg;
    if (bytes.startsWith("AutoCAD Binary DXF"))
        return ImportFormat::Dxf;
    if (bytes.left(64).simplified().startsWith("0 SECTION"))
        return ImportFormat::Dxf;
    if (looksLikeHpgl(bytes))
        return ImportFormat::Hpgl;
    if (bytes.startsWith("PK\x03\x04"))
        return ImportFormat::Unknown;
    *decided = false;
    return ImportFormat::Unknown;
}

} // namespace

ImportFormat detectImportFormatBySignature(const QString &path)
{
    bool decided = false;
    const ImportFormat signature = formatBySignature(firstBytes(path), lowerSuffix(path), &decided);
    if (decided)
        return signature;
    if (formatOfSuffix(lowerSuffix(path)) == ImportFormat::Unknown)
        return ImportFormat::Unknown;
    return detectImportFormat(path);
}

ImportFormat detectImportFormat(const QString &path, PictureReader *pictures)
{
    const QByteArray bytes = firstBytes(path);
    const QString suffix = lowerSuffix(path);
    bool decided = false;
    const ImportFormat signature = formatBySignature(bytes, suffix, &decided);
    if (decided)
        return signature;

    const QByteArray imageFormat = imageFormatByContent(path, pictures);
    if (!imageFormat.isEmpty() && !isVectorImageFormat(imageFormat))
        return ImportFormat::Image;
    if (unreadablePicture(path, bytes, suffix))
        return ImportFormat::Image;

    return formatOfSuffix(suffix);
}

QString importFormatName(ImportFormat format)
{
    switch (format) {
    case ImportFormat::Image: return QStringLiteral("Image");
    case ImportFormat::Svg: return QStringLiteral("SVG");
    case ImportFormat::Svgz: return QStringLiteral("SVGZ");
    case ImportFormat::Dxf: return QStringLiteral("DXF");
    case ImportFormat::Pdf: return QStringLiteral("PDF");
    case ImportFormat::Ai: return QStringLiteral("AI");
    case ImportFormat::Eps: return QStringLiteral("EPS");
    case ImportFormat::Cdr: return QStringLiteral("CDR");
    case ImportFormat::Hpgl: return QStringLiteral("HPGL");
    case ImportFormat::Ivd: return QStringLiteral("IVD");
    case ImportFormat::Unknown: break;
    }
    return QStringLiteral("Unknown");
}

bool isImportableArtwork(const QString &path)
{
    const ImportFormat format = detectImportFormat(path);
    return format != ImportFormat::Unknown && format != ImportFormat::Ivd;
}

QStringList supportedImportPatterns()
{
    QStringList patterns = {
        QStringLiteral("*.svg"), QStringLiteral("*.svgz"), QStringLiteral("*.dxf"), QStringLiteral("*.pdf"),
        QStringLiteral("*.ai"),  QStringLiteral("*.eps"),  QStringLiteral("*.ps"),  QStringLiteral("*.cdr"),
        QStringLiteral("*.plt"), QStringLiteral("*.hpgl"), QStringLiteral("*.hpg"),
    };
    for (const QByteArray &format : QImageReader::supportedImageFormats()) {
        if (!isVectorImageFormat(format))
            patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    }
    patterns.removeDuplicates();
    patterns.sort(Qt::CaseSensitive);
    return patterns;
}
