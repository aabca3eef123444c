#pragma once

#include "platform/Bubblewrap.h"
#include "platform/Confinement.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace Platform {

// The confinement of an outside program that converts a file from outside
// (Ghostscript, Poppler's tools, libcdr's cdr2xhtml): bytes an attacker may
// have crafted, decoded by code the program did not write and cannot make
// tidy. It runs in a bubblewrap sandbox of its own that holds, read-only, the
// system's libraries, locales and fonts, its own installed data, the tools
// folder and its input, and its output folder writable; nothing of the home
// folder. Where the system makes no sandbox, a path rule keeps it to the
// same (with the user's fonts) instead. Either way a system-call filter
// allows what converting needs: no new process, no socket, no other process
// traced, signalled, limited or scheduled.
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

    // Whether converters run in bubblewrap sandboxes (the system can make
    // them), or confined by prepare() instead.
    static bool sandboxed();
    // Set in a test's environment, converters run as where the system makes
    // no sandbox.
    static constexpr const char *withoutSandboxVariable = "INKVANE_TEST_CONVERTERS_WITHOUT_SANDBOX";

    // The sandbox of a converter host (the program `host`) for the runs of
    // `tools` that read `files.inputs` and write beneath
    // `files.outputFolder`, with `environment` as a run's (from
    // environmentFor) for the libraries it names: of the home folder,
    // nothing. Its filter (the host's, under which each run holds its own)
    // as a descriptor. False with the reason in `error`.
    static bool prepareHostSandbox(const QString &host, const QStringList &tools, const QString &toolsFolder,
                                   const Files &files, const QProcessEnvironment &environment,
                                   Bubblewrap::Sandbox *into, UniqueDescriptor *filterDescriptor, QString *error);

    // The environment a run gets inside a sandbox: `environment` without
    // what names the home folder's.
    static QProcessEnvironment inSandbox(const QProcessEnvironment &environment);

    // What starting `tool` executes: the file itself, and the loader or
    // script interpreter the kernel runs it with (and the interpreter's own
    // loader), each by its real path.
    static QStringList executablesOf(const QString &tool);
};

} // namespace Platform
