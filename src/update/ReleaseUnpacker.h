#pragma once

#include "io/ZipArchive.h"

#include <QHash>
#include <QString>

#include <functional>

// Unpacks a release archive, an update or a Dashboard bundle, into a folder
// through the bounded ZIP reader. `check` judges every entry before anything
// is written: links, unsafe names (a byte below 32 included), damage the
// reader finds from the headers, and sizes beyond what the release's own
// file list gives a file. `unpackInto` refuses the same on its own, so it
// never depends on `check` having run, and also finds what only reading the
// data shows; the folder is one of the caller's own, made for the unpacking,
// and a failure leaves it empty.
class ReleaseUnpacker
{
public:
    enum class Problem {
        None,
        NotZip,
        Empty,
        Link,
        UnsafeName,
        FileListTooLarge, // the file list claims more than a list can hold
        LargerThanListed, // an entry claims more than the file list gives it
        Damaged,
        CannotCreate, // the target file could not be opened
        WriteFailed,
    };

    struct Outcome
    {
        Problem problem = Problem::None;
        // The entry's name without trailing "/"; empty for the archive.
        QString name;

        bool ok() const { return problem == Problem::None; }
    };

    // The sizes above 0 that the release's file list gives its files, by
    // path; empty when the list cannot be read.
    using ListedSizes = std::function<QHash<QString, qint64>(const QByteArray &listJson)>;

    ReleaseUnpacker(const QString &fileListName, ListedSizes listedSizes);

    Outcome open(const QString &zipPath);
    // The sizes the file entries claim, added up (no folders, no links).
    qint64 unpackedBytes() const;
    Outcome check();
    Outcome unpackInto(const QString &folder);

private:
    Outcome unpackEntries(const QString &folder);
    QString entryName(int index) const;
    Outcome nameProblem(int index) const;
    Outcome sizeProblem(int index);
    const QHash<QString, qint64> &listedSizes();

    ZipArchive m_zip;
    const QString m_fileListName;
    const ListedSizes m_readListedSizes;
    QHash<QString, qint64> m_listedSizes;
    bool m_listRead = false;
};
