#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

// The format of a file to import; the numbers are stored in import results
// and compared elsewhere, so they are fixed.
enum class ImportFormat : int {
    Unknown = 0,
    Image = 1,
    Svg = 2,
    Svgz = 3,
    Dxf = 4,
    Pdf = 5,
    Ai = 6,
    Eps = 7,
    Cdr = 8,
    Hpgl = 9,
    Ivd = 10,
};

Q_DECLARE_METATYPE(ImportFormat)

class PictureReader;

// Decides by the file's first 4096 bytes, then by its name. Never fails: a
// missing or unreadable file is judged by its name alone. What the image
// readers find in the content is asked of `pictures`, the reader of the
// file's source (the one that then reads it); null: a reader of its own.
ImportFormat detectImportFormat(const QString &path, PictureReader *pictures = nullptr);

// As detectImportFormat, for a caller that asks about formats other than
// Image: Unknown where only the image readers could tell the file a
// picture, which no reader is then asked. (A name that names a format
// of its own is still asked, as detectImportFormat asks it: the readers
// may take the file for a picture before its name.)
ImportFormat detectImportFormatBySignature(const QString &path);

// The file name's last suffix in lower case ("svgz" for "A.SVGZ"); empty
// when the name has no dot.
QString lowerSuffix(const QString &path);

// "Unknown", "Image", "SVG", ... (fixed texts, not translated).
QString importFormatName(ImportFormat format);

// True for everything the import can read (not Unknown, not an own document).
bool isImportableArtwork(const QString &path);

// File-name patterns of everything that can be imported, sorted.
QStringList supportedImportPatterns();
