#pragma once

#include "platform/Confinement.h"
#include "platform/ProcessLimits.h"
#include "platform/UniqueDescriptor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

namespace Platform {

// One run of an outside program as a fork server's child starts it on the
// program's behalf (the converter host): the program, its arguments and
// working folder, its limits and its confinement (whose environment is all
// it gets). Beside the run travel, in this order, its standard output, its
// standard error, its start report and, where the confinement has one, its
// path rule's set. The start report is a pipe the child closes as the
// program's own first instruction runs; a child that cannot get that far
// writes there why ("step: the system's words") and ends with status 127.
struct ConfinedRun
{
    QString program;
    QStringList arguments;
    QString workingFolder;
    ProcessLimits limits;
    Confinement confinement;

    // What the server is asked, and the descriptors to hand beside it
    // (which stay the caller's).
    QByteArray work() const;
    QVector<int> handed(int standardOutput, int standardError, int startReport) const;

    // The run that work() wrote, with its path rule's set as it came
    // beside it (invalid where none did). False when the words are no
    // run's.
    static bool fromWork(const QByteArray &work, UniqueDescriptor ruleSet, ConfinedRun *run);

    // In the server's forked child: the run as asked, its descriptors in
    // their places, its limits and confinement held, the program executed.
    // Never returns.
    [[noreturn]] static void execute(const QByteArray &work, std::vector<UniqueDescriptor> &descriptors);

    // The exit status of a child that could not start its program.
    static constexpr int notStartedStatus = 127;
};

} // namespace Platform
