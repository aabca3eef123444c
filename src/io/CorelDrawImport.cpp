/*
 * Imports a CorelDRAW drawing by having cdr2xhtml turn it into XHTML, cutting the SVG pages out of
 * that and passing each chosen one to the SVG import. Before the tool runs, the start of the file
 * is read here to work out the version, which serves only the details and messages: an
 * unrecognised version does not stop the import. That header is either the file's own first bytes
 * or, in a ZIP container, the first bytes of the drawing entry. Page results are gathered apart
 * and merged only once every chosen page has succeeded.
 */
#include "io/CorelDrawImport.h"

#include "io/ArtworkImportText.h"
#include "io/ConverterRunner.h"
#include "io/ImportRequest.h"
#include "io/ImportResult.h"
#include "io/PdfImport.h"
#include "io/SvgImport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QList>
#include <QRegularExpression>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>

namespace {

constexpr qint64 kReadLimit = 16777216;
constexpr int kLocalHeaderSize = 30;
constexpr qint64 kEntryBytesTaken = 4096;
constexpr int kHeaderSize = 64;

using ArtworkImportText::tr;

QString hint()
{
    return tr("In CorelDRAW, use File > Save As and choose version X7 or older, or File > Export as SVG, DXF or "
              "PDF, then import that file.");
}

quint16 little16(const QByteArray &bytes, qint64 at)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(bytes.constData() + at));
}

quint32 little32(const QByteArray &bytes, qint64 at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(bytes.constData() + at));
}

QByteArray inflateHeader(const QByteArray &data)
{
    z_stream stream{};
    // Negative window bits select raw deflate, the form ZIP entries use, with no zlib header or
    // checksum; 15 allows the full 32 KB window.
    if (inflateInit2(&stream, -15) != Z_OK)
        return {};
    char out[kHeaderSize];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out);
    stream.avail_out = kHeaderSize;
    // The return code is not consulted, because the input is usually cut short and the output
    // stops at 64 bytes, so the stream's end is seldom reached. What counts is the bytes produced:
    // with 24 left in avail_out, 64 - 24 = 40 are returned.
    inflate(&stream, Z_SYNC_FLUSH);
    const int produced = kHeaderSize - int(stream.avail_out);
    inflateEnd(&stream);
    return QByteArray(out, produced);
}

// Every length in a local header comes from the file: offsets are 64-bit and
// each is checked against the bytes actually read before it is used.
QByteArray zipDrawingHeader(const QByteArray &bytes)
{
    const qint64 size = bytes.size();
    qint64 offset = 0;
    // Walks from one local header to the next. A size that points past the bytes read makes the
    // difference negative and ends the loop.
    while (size - offset >= kLocalHeaderSize) {
        // Also ends the walk at the central directory, whose records carry another signature.
        if (bytes.mid(int(offset), 4) != QByteArray("PK\x03\x04", 4))
            return {};
        const int method = little16(bytes, offset + 8);
        const qint64 compressedSize = little32(bytes, offset + 18);
        const qint64 nameLength = little16(bytes, offset + 26);
        const qint64 extraLength = little16(bytes, offset + 28);
        const qint64 nameStart = offset + kLocalHeaderSize;
        if (nameStart + nameLength > size)
            return {};
        const QByteArray name = bytes.mid(int(nameStart), int(nameLength));
        const qint64 dataStart = nameStart + nameLength + extraLength;
        if (name.endsWith(".cdr") || name == "content/root.dat") {
            // dataStart may lie past the end, since the extra field's length is unchecked until
            // here; the clamp then makes the available count 0 and nothing is read.
            const qint64 available = std::max<qint64>(0, size - dataStart);
            const qint64 taken = std::min({compressedSize, kEntryBytesTaken, available});
            const QByteArray data = taken > 0 ? bytes.mid(int(dataStart), int(taken)) : QByteArray();
            if (method == 0)
                return data.left(kHeaderSize);
            if (method == 8)
                return inflateHeader(data);
            return {};
        }
        // ZIP lets a writer put zero here and give the sizes after the data, so zero cannot place
        // the next header and the walk stops.
        if (compressedSize == 0)
            return {};
        offset = dataStart + compressedSize;
    }
    return {};
}

QList<QByteArray> svgPages(const QByteArray &xhtml)
{
    static const QByteArray open("<svg:svg");
    static const QByteArray close("</svg:svg>");
    QList<QByteArray> pages;
    int from = 0;
    for (;;) {
        const int start = xhtml.indexOf(open, from);
        // A page that opens but never closes is dropped, while the complete ones before it are
        // kept.
        if (start < 0)
            break;
        const int end = xhtml.indexOf(close, start);
        if (end < 0)
            break;
        pages.append(xhtml.mid(start, end + close.size() - start));
        from = end + close.size();
    }
    return pages;
}

// The converter's words as a part of the program's sentence: without the
// label it puts in front ("ERROR:") and without its closing marks, which the
// sentence gives ("Parsing of document failed!" ends in one stop).
QString cleanedToolWords(QString text)
{
    text = text.trimmed();
    static const QRegularExpression label(QStringLiteral("^(error|warning)\\s*:\\s*"),
                                          QRegularExpression::CaseInsensitiveOption);
    text.remove(label);
    // Takes off a whole run of marks, so "failed!." becomes "failed". Words made only of marks end
    // up empty, which the import replaces with a text of its own.
    while (!text.isEmpty() && (text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('!'))))
        text.chop(1);
    return text.trimmed();
}

} // namespace

QByteArray corelDrawHeader(const QByteArray &fileStart)
{
    return fileStart.startsWith("PK") ? zipDrawingHeader(fileStart) : fileStart;
}

int corelDrawVersion(const QByteArray &header)
{
    // 22 bytes is the least that lets the two-byte version at offset 20 be read.
    if (header.size() < 22 || !header.startsWith("RIFF") || header.mid(8, 3) != "CDR")
        return 0;
    // A RIFF header takes 12 bytes and a chunk's name and size 8 more, so the content of a leading
    // vrsn chunk starts at 20. It is preferred to the letter in the form type.
    if (header.mid(12, 4) == "vrsn")
        return little16(header, 20);
    const char code = header.at(11);
    if (code >= '5' && code <= '9')
        return (code - '0') * 100;
    // Letters carry on after the digit 9: 'A' is 10 and gives 1000, 'D' is 13 and gives 1300.
    if (code >= 'A' && code <= 'Z')
        return (code - 'A' + 10) * 100;
    return 0;
}

QString corelDrawVersionText(int version)
{
    if (version <= 0)
        return tr("CorelDRAW (version not recognised)");
    if (version < 1300)
        return QStringLiteral("CorelDRAW %1").arg(version / 100);
    // 1300 gives 13 - 10, X3, and 1700 gives X7. From 1900 on the name is a year: 19 + 1998 =
    // 2017.
    if (version < 1900)
        return QStringLiteral("CorelDRAW X%1").arg(version / 100 - 10);
    return QStringLiteral("CorelDRAW %1").arg(version / 100 + 1998);
}

void importCorelDraw(const QString &path, const ImportOptions &options, const std::atomic<bool> *cancel,
                     ImportResult &result)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.addError(tr("The file could not be opened: %1").arg(file.errorString()));
        return;
    }
    const QByteArray start = file.read(kReadLimit);
    file.close();

    const QString version = corelDrawVersionText(corelDrawVersion(corelDrawHeader(start)));
    const QString container = start.startsWith("PK") ? QStringLiteral(", ZIP container") : QStringLiteral(", RIFF");
    const QString versionDetails = version + container;
    // Set ahead of the steps that can fail, so that a failed import still reports the version and
    // container.
    result.details = versionDetails;

    const QString tool = findConverterTool(QStringLiteral("cdr2xhtml"));
    if (tool.isEmpty()) {
        result.addError(tr("%1 import needs libcdr's cdr2xhtml, which was not found. Place it in the tools folder "
                           "beside Inkvane. %2")
                            .arg(version, hint()));
        return;
    }

    // Its temporary files, and nothing else it may write.
    const QTemporaryDir own;
    if (!own.isValid()) {
        result.addError(tr("No temporary folder could be created."));
        return;
    }
    const QString input = QFileInfo(path).absoluteFilePath();
    QByteArray xhtml;
    QString error;
    // The drawing is the only input the run may read, and the temporary folder is where it may
    // write. Passing xhtml keeps standard output apart from the error output, so the tool's
    // messages cannot mix with the markup.
    if (!runConverter(tool, {input}, {{input}, own.path()}, cancel, &error, &xhtml)) {
        error = cleanedToolWords(error);
        if (error.isEmpty())
            error = tr("unsupported file");
        result.addError(tr("%1 could not be read: %2. %3").arg(version, error, hint()));
        return;
    }

    const QList<QByteArray> pages = svgPages(xhtml);
    xhtml.clear();
    if (pages.isEmpty()) {
        result.addError(tr("%1: libcdr found no pages in this file. %2").arg(version, hint()));
        return;
    }
    const int pageCount = pages.size();
    const QList<int> chosen = selectImportPages(options.pages, pageCount, result);
    if (options.pages.isEmpty() && pageCount > 1) {
        result.addWarning(unchosenPagesWarning(pageCount));
    }

    QList<ImportResult> pageResults;
    for (int page : chosen) {
        ImportResult pageResult;
        // Page numbers count from 1 and the list from 0, so page 1 is pages.at(0); at() needs each
        // chosen number to lie between 1 and pageCount.
        importSvgBytes(pages.at(page - 1), path, options, pageResult, cancel);
        // One failed page gives up the whole import: its notes are passed on, and the pages
        // already read are discarded with pageResults.
        if (pageResult.hasErrors()) {
            result.notes += pageResult.notes;
            result.addInfo(hint());
            return;
        }
        pageResults.append(pageResult);
    }

    mergePageResults(result, pageResults, chosen);
    result.pageCount = pageCount;
    result.pages = chosen;
    QString details = versionDetails;
    if (pageCount >= 2)
        details += QStringLiteral(", page %1 of %2").arg(joinedPageNumbers(chosen)).arg(pageCount);
    // value(0) yields an empty result where at(0) would be out of range, should no page have been
    // chosen.
    result.details = details + QStringLiteral("; ") + pageResults.value(0).details;
    if (pageCount > 1 && options.pages.isEmpty())
        result.addWarning(onlyFirstPageWarning(pageCount));
}
