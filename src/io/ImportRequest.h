#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>

// Where an import batch goes; stored and compared by number.
class PictureReader;

enum ImportPlacement : int {
    BedTopLeft = 0,    // the batch's top-left corner on the bed's top-left corner
    AsInFile = 1,      // every file keeps its own coordinates
    ViewCentre = 2,    // centred on the centre of the visible part of the view
    CentreOnPoint = 3, // centred on the request's anchor (a drop point)
};

// Reading options of an import. The last four fields and `pages` are per
// file: the import worker takes them from the file's ImportFileOptions.
struct ImportOptions
{
    double svgPixelsPerInch = 96;
    bool cleanup = true;
    bool distinctColours = false;
    QList<int> pages; // 1-based; empty means the reader's default (the first page)
    double imageDpi = 0;   // 0: from the file, or guessed from the pixel size
    double dxfUnitMm = 0;  // 0: as the file says
    bool fromConverter = false;
    bool asPicture = false;
    bool outlinesOnly = false;
    bool keepGradientPieces = false;
    bool layerPerColour = false;
    // What this file's pictures may take decoded beside those of the files
    // read before it in the same import; -1 for the whole total.
    qint64 pictureRoom = -1;
    // The picture reader of the batch the file is read in (which holds the
    // batch's cancel); null: the roads use readers of their own.
    PictureReader *pictures = nullptr;
    // Pictures are decoded at most this large, their sides in proportion,
    // where only a preview is drawn; invalid: whole.
    QSize pictureScaledWithin;
};

// The import preview dialog's choices for one file.
struct ImportFileOptions
{
    QList<int> pages;
    bool asPicture = false;
    bool outlinesOnly = false;
    bool keepGradientPieces = false;
    bool layerPerColour = false;
    QHash<int, bool> layerOutput; // palette index -> Output flag chosen by the user
};

struct ImportRequest
{
    QStringList files;
    ImportPlacement placement = BedTopLeft;
    QPointF anchorMm;
    ImportOptions options;
    QHash<QString, ImportFileOptions> fileOptions; // keyed by the path exactly as in `files`

    // The options one file is read with: the shared options with the per-file
    // fields taken from the file's entry, or cleared when it has none.
    ImportOptions optionsForFile(const QString &file) const;
};

Q_DECLARE_METATYPE(ImportPlacement)
Q_DECLARE_METATYPE(ImportOptions)
Q_DECLARE_METATYPE(ImportRequest)
