#pragma once

#include "platform/Confinement.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace Platform {

// The confinement of an outside program that converts a file from outside
// (Ghostscript, Poppler's tools, libcdr's cdr2xhtml): bytes an attacker may
// have crafted, decoded by code the program did not write and cannot make
// tidy. It keeps of the user's rights what converting needs: reading its
// input, the shared libraries, locale and time-zone files, the fonts and
// fontconfig's settings and caches, its own installed data and the tools
// folder; writing its output folder alone; running itself alone. No socket,
// no other process traced, read, signalled or made the owner of a signal.
class ConverterConfinement
{
public:
    struct Files
    {
        // What it reads of the user's: the files it converts.
        QStringList inputs;
        // Where it writes, and keeps its temporary files; empty: nowhere.
        QString outputFolder;
    };

    // What a converter's environment holds of the program's `program`: the
    // search path of the system's folders, the language, where fontconfig
    // finds the user's fonts and settings (by their folders: no HOME), the
    // shared libraries' folders and Ghostscript's, and its output folder for
    // temporary files. No other variable of the program's passes.
    static QProcessEnvironment environmentFor(const QProcessEnvironment &program, const QString &outputFolder);

    // The confinement of `tool` for these files, with `environment` (from
    // environmentFor, with what the tools folder adds) as all it is given
    // and `toolsFolder` readable. False with the reason in `error`.
    static bool prepare(const QString &tool, const QString &toolsFolder, const Files &files,
                        const QProcessEnvironment &environment, Confinement *into, QString *error);
};

} // namespace Platform
