#include "io/PostScriptImport.h"

#include "io/ArtworkImportText.h"
#include "io/ConverterRunner.h"
#include "io/ConverterSession.h"
#include "io/ImportResult.h"
#include "io/PdfImport.h"
#include "platform/PlainFile.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

using ArtworkImportText::tr;

QString findGhostscript()
{
    for (const char *name : {"gs", "gswin64c", "gswin32c"}) {
        const QString found = findConverterTool(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

} // namespace

void importPostScript(const QString &path, const ImportOptions &options, const std::atomic<bool> *cancel,
                      ImportResult &result, const QString &label)
{
    const QString ghostscript = findGhostscript();
    if (ghostscript.isEmpty()) {
        result.addError(tr("%1 import needs Ghostscript, which was not found. Install ghostscript, or place gs in "
                           "the tools folder beside Inkvane.")
                            .arg(label));
        return;
    }
    // Ghostscript's run and those of the PDF it writes in one sandbox.
    const QString input = QFileInfo(path).absoluteFilePath();
    const ConverterSession session({ghostscript, findConverterTool(QStringLiteral("pdftocairo")),
                                    findConverterTool(QStringLiteral("pdfinfo"))},
                                   {input});
    const std::unique_ptr<QTemporaryDir> folder = session.runFolder();
    if (!session.isValid() || !folder->isValid()) {
        result.addError(tr("No temporary folder could be created."));
        return;
    }

    const QString converted = folder->filePath(QStringLiteral("converted.pdf"));
    QStringList arguments = {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                             QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=pdfwrite")};
    if (QFileInfo(path).suffix().compare(QLatin1String("ps"), Qt::CaseInsensitive) != 0)
        arguments.append(QStringLiteral("-dEPSCrop"));
    // Ghostscript reads "%" in an output name as a page-number format.
    arguments.append(QStringLiteral("-sOutputFile=") + QString(converted).replace(QLatin1Char('%'), QStringLiteral("%%")));
    // An absolute path: a relative name such as "-dNOSAFER.eps" would be
    // taken for an option instead of the file to read.
    arguments.append(input);

    QString error;
    if (runConverter(ghostscript, arguments, {{input}, folder->path()}, cancel, &error, nullptr, session.host())) {
        // A plain file alone is handed on: a link there would hand the
        // converters whatever it names, a pipe would be waited on.
        const int opened = Platform::openPlainFileToRead(converted, false);
        if (opened >= 0) {
            ::close(opened);
            importPdfPages(converted, path, options, cancel, result, label, &session);
            return;
        }
        error = tr("%1 wrote no PDF file.").arg(QFileInfo(ghostscript).fileName());
    }
    result.addError(tr("The %1 could not be converted: %2").arg(label, error));
}
