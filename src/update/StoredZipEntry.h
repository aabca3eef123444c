#pragma once

#include <QString>
#include <QVector>

// One entry of a ZIP archive's central directory, as the archive stores it.
// Qt's ZIP reader sizes its buffers from these claims, not from the
// archive's length, so an entry is checked here before the reader reads it.
struct StoredZipEntry
{
    QString name; // exactly as stored: Qt's reader eats leading dots and slashes
    int method = 0;
    qint64 compressedSize = 0;
    qint64 uncompressedSize = 0;
    // Its local header and its compressed data end inside the archive.
    bool dataInside = false;

    // The data lies inside the archive and the claimed size is one that the
    // data can unpack to: a stored entry holds its size in full, a deflated
    // one at most 1032 bytes for each compressed byte.
    bool isPlausible() const;
};

// The entries in central directory order; false when the archive has no
// readable central directory.
bool readStoredZipEntries(const QString &path, QVector<StoredZipEntry> *entries);
