#pragma once

#include "io/ZipArchive.h"

#include <QHash>
#include <QString>

#include <functional>

// Unpacks a release archive, an update or a Dashboard bundle, into a folder
// through the bounded ZIP reader. Only what the release's own file list
// names is unpacked, with the list itself: `check` judges every entry before
// anything is written (links, unsafe names, a byte below 32 included, damage
// the reader finds from the headers, an entry the list does not name, sizes
// beyond what the list gives a file), so that `unpackedBytes` is the whole
// of what unpacking writes and the caller can hold it against its disk
// before the first byte. `unpackInto` refuses the same on its own, so it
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
        NoFileList,
        FileListUnreadable, // detail: the reader's sentence
        NotListed, // an entry the file list does not name
        LargerThanListed, // an entry claims more than the file list gives it
        Damaged,
        CannotCreate, // the target file could not be opened
        WriteFailed,
        Cancelled,
    };

    struct Outcome
    {
        Problem problem = Problem::None;
        // The entry's name without trailing "/"; empty for the archive.
        QString name;
        QString detail;

        bool ok() const { return problem == Problem::None; }
    };

    // What the release's file list says, as its reader finds it.
    struct FileList
    {
        bool readable = false;
        // Why it cannot be used, in the caller's words.
        QString error;
        // Every listed path with its size; 0 when the size is not compared.
        QHash<QString, qint64> sizes;
    };
    using ReadFileList = std::function<FileList(const QByteArray &listJson)>;
    // Told after every piece written, with the bytes so far and the claims'
    // total; false stops the unpacking as Cancelled. Called on the thread
    // that unpacks.
    using Progress = std::function<bool(qint64 written, qint64 total)>;

    ReleaseUnpacker(const QString &fileListName, ReadFileList readFileList);

    Outcome open(const QString &zipPath);
    // The sizes the file entries claim, added up (no folders, no links).
    qint64 unpackedBytes() const;
    Outcome check();
    Outcome unpackInto(const QString &folder, const Progress &progress = Progress());

private:
    Outcome unpackEntries(const QString &folder, const Progress &progress);
    QString entryName(int index) const;
    Outcome nameProblem(int index) const;
    Outcome listProblem(int index);
    void readFileList();

    enum class ListState { Unread, Absent, TooLarge, Damaged, Read };

    ZipArchive m_zip;
    const QString m_fileListName;
    const ReadFileList m_readFileList;
    FileList m_fileList;
    ListState m_listState = ListState::Unread;
};
