/*
 * Turns SVG held in memory or in a file into the full read result, its path groups or one flat
 * list of paths. Each convenience function builds on the one before it, so they all end in the
 * walker, which fills the SvgReadResult it was constructed with.
 */
#include "io/readers/SvgReader.h"

#include "io/readers/SvgDocumentWalker.h"

#include <QCoreApplication>
#include <QFile>

SvgReadResult readSvgDocument(const QByteArray &bytes, const SvgReadOptions &options)
{
    SvgReadResult result;
    SvgDocumentWalker walker(options, result);
    walker.parseDocument(bytes);
    return result;
}

QList<SvgPathGroup> readSvgGroups(const QByteArray &bytes, QString *error)
{
    SvgReadOptions options;
    options.pixelsPerInch = 96.0;
    options.cleanup = true;
    const SvgReadResult result = readSvgDocument(bytes, options);
    // Written on success too, so a message left from an earlier read is cleared.
    if (error)
        *error = result.error;
    return result.groups;
}

QList<SvgPathGroup> readSvgFileGroups(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QCoreApplication::translate("SvgReader", "Load SVG File Problem:: Couldn't open file!");
        return {};
    }
    const QByteArray bytes = file.readAll();
    file.close();
    return readSvgGroups(bytes, error);
}

QList<QPainterPath> readSvgFilePaths(const QString &path, QString *error)
{
    QList<QPainterPath> paths;
    for (const SvgPathGroup &group : readSvgFileGroups(path, error))
        paths += group.paths;
    return paths;
}
