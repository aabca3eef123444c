#pragma once

#include "platform/ConfinedRun.h"
#include "platform/ConverterConfinement.h"
#include "platform/ForkServerClient.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <set>

using ConverterFiles = Platform::ConverterConfinement::Files;

// The program's side of one converter host (the program InkvaneConverterHost
// beside it): a fork server in a bubblewrap sandbox that holds the files of
// its runs, which starts each converter run the program asks for confined
// as a run of its own would be, and tells how each run ended. One thread at
// a time uses it; a host, and its whole sandbox, ends with its last holder.
class ConverterHost
{
public:
    // A host for runs of `tools` that read `reach.inputs` and write beneath
    // `reach.outputFolder`, `environment` naming the libraries they load.
    // Started now; null, with why in `error`, when it could not be (or the
    // system makes no sandboxes).
    static std::shared_ptr<ConverterHost> start(const QStringList &tools, const ConverterFiles &reach,
                                                const QProcessEnvironment &environment, QString *error);
    ~ConverterHost();
    ConverterHost(const ConverterHost &) = delete;
    ConverterHost &operator=(const ConverterHost &) = delete;

    // The converter host beside the program.
    static QString program();

    // Whether a run of `tool` with `files` and `environment` finds all it
    // needs in this host's sandbox.
    bool holds(const QString &tool, const ConverterFiles &files, const QProcessEnvironment &environment) const;

    // Asks for `run` with its standard output, error and start report;
    // the run's id, 0 when the host could not be asked.
    quint32 start(const Platform::ConfinedRun &run, int standardOutput, int standardError, int startReport);
    // Ends the run's process (its end is told as any other).
    void end(quint32 run);
    // The run is no longer waited for.
    void forget(quint32 run);

    // Takes what the host told, waiting up to `timeoutMs` for a word or
    // its end; false once it has gone.
    bool pump(int timeoutMs);
    // Whether the host told it forked the run's process.
    bool served(quint32 run) const { return m_served.count(run) != 0; }
    // The run's wait status once the host told it; -1 before.
    int endOf(quint32 run) const;
    // Why the host would not start the run; empty where it did (or has
    // not said yet).
    QString refusalOf(quint32 run) const;
    bool hasGone() const { return m_gone; }
    // Why it went: its own last words or its end.
    QString failure() const { return m_failure; }
    // What to wait on for its words and its end; -1 for those it no longer
    // has.
    int socketDescriptor() const;
    int endingDescriptor() const;

    // The host's own process as this process numbers it (0 until it said it
    // is ready).
    qint64 processId() const { return m_client->serverProcessId(); }

private:
    ConverterHost() = default;
    void lost();

    std::unique_ptr<Platform::ForkServerClient> m_client;
    ConverterFiles m_reach;
    QString m_toolsFolder;
    // What the sandbox binds beside the system's folders and the tools
    // folder: the executables and library folders of the tools it was
    // started for.
    QStringList m_executables;
    QStringList m_libraries;
    quint32 m_lastRun = 0;
    std::set<quint32> m_served;
    std::map<quint32, int> m_ended;
    std::map<quint32, QString> m_refused;
    QByteArray m_said;
    bool m_gone = false;
    QString m_failure;
};
