#pragma once

#include "platform/Confinement.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace Platform {

// What a process that decodes bytes from outside keeps of the user's rights
// once it is confined: the descriptors it holds and was handed, memory, its
// threads, and read-only opens of the font folders and of the few files the
// C library and Qt read while decoding. No other file, no socket, no other
// program, no other process's memory, no new privileges. A decoder taken over
// by a crafted picture reaches nothing past the process; a call the filter
// does not know ends the process, which costs its picture as a crash does.
class DecoderConfinement
{
public:
    struct Outcome
    {
        // No new privileges and the system-call filter hold.
        bool confined = false;
        // The path rule holds as well (false where the kernel has none).
        bool pathRule = false;
        // Signals and abstract sockets are kept inside the process by the
        // path rule's scopes as well (false where the kernel has none).
        bool scopes = false;
        // Why it could not be confined.
        QString error;
    };

    // The environment (NAME=value) a decoding process starts with: where the
    // user's fonts and font settings are found, the language fonts are chosen
    // for, where this build's libraries and plugins are, and the runtime
    // folder's name Qt asks as it starts; nothing else of `program`'s.
    static QStringList environmentFor(const QProcessEnvironment &program);

    // Whether the running kernel holds path rules (Landlock).
    static bool pathRuleAvailable();
    // Whether its path rules can keep signals and abstract sockets inside
    // the process as well; the filter holds them either way.
    static bool scopesAvailable();

    // Set in a test's environment (and passed on only in test mode), the
    // decoding process leaves the scopes out: the filter alone is shown to
    // hold.
    static constexpr const char *withoutScopesVariable = Confinement::withoutScopesVariable;
    // Set in a test's environment (and passed on only in test mode), the
    // folder it names is the one a decoding process's sandbox lets it
    // write (a test's recording plugin leaves its notes there).
    static constexpr const char *readerNotesVariable = "INKVANE_TEST_READER_NOTES";

    // Whether this build holds the filter and the path rule at all: the
    // sanitizer build leaves both out, since a sanitizer's report reads the
    // process's maps and binaries after the fact.
    static bool filterInThisBuild();

    // What a process forked after prepare() holds: the filter and the path
    // rule, made once.
    struct Prepared
    {
        Confinement confinement;
    };

    // Loads what decoding needs later (every image plugin, fontconfig's
    // configuration and font list, the thread pool's size) while it can,
    // and prepares the confinement of the processes forked from this one
    // after it. Call it with one thread running, in a QGuiApplication.
    // False with the reason in `error`.
    static bool prepare(Prepared *prepared, QString *error);
    // Confines the calling process for good with what prepare made: call
    // it with one thread running, before the first byte from outside is
    // read.
    static Outcome hold(Prepared &prepared);

    // Both of the above at once. Loads what decoding needs later (every image plugin, fontconfig's
    // configuration and font list, the thread pool's size) while it can,
    // then confines the calling process for good. Call it with one thread
    // running, in a QGuiApplication, before the first byte from outside is
    // read.
    static Outcome enter();
};

} // namespace Platform
