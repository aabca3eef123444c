#pragma once

#include "platform/UniqueDescriptor.h"

#include <QString>
#include <QVector>

#include <memory>
#include <vector>

// The files the program handed the picture reader for the picture it works
// on, each by an open descriptor and the name the reader's decoding knows
// it by. While one of these lives, Qt's file access in this process to such
// a name (the picture named by path, the pictures an SVG page links, which
// Qt's renderer opens itself) reads the handed file: nothing is opened by
// name, and the file read is the one the program opened. Names it was not
// handed are left to the system.
class HandedFiles
{
public:
    struct File
    {
        QString name;         // as written; a relative one against the working folder
        QString absolutePath; // the same, absolute, as the program resolved it
        Platform::UniqueDescriptor descriptor;
    };

    HandedFiles();
    ~HandedFiles();
    HandedFiles(const HandedFiles &) = delete;
    HandedFiles &operator=(const HandedFiles &) = delete;

    // The files of the next picture, in place of the last picture's. Files
    // opened from the last ones read on until they are closed.
    void replace(std::vector<File> files);
    void clear() { replace({}); }

    // What a name is looked up by: absolute, against the working folder
    // where relative, and clean. Pure string work: a file system call here
    // would come back to this very lookup.
    static QString keyOf(const QString &name);

private:
    class Handler;
    std::unique_ptr<Handler> m_handler;
};
