// The converter host: the program that a sandbox of the outside converters
// runs, started once for all the conversions of an imported file. For each
// run the program asks for, it forks a child that puts the run's pipes in
// place, sets the run's limits, holds the run's path rule and system-call
// filter and executes the converter; it ends a run the program gives up
// (cancelled, past its time or its output), reaps each and tells how it
// ended. It reads no file and nothing a converter writes: what it is told
// comes from the program alone.

#include "platform/ConfinedRun.h"
#include "platform/DescriptorSocket.h"
#include "platform/ForkServer.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

int main()
{
    // Ends with the sandbox's first process, which ends with the program.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return 1;
    // A session of its own: no terminal of the user's for a converter to
    // push keys into, and no process group shared with the program.
    setsid();
    // What it holds (its socket to the program) is out of a converter's
    // reach through /proc, whatever a run's path rule says.
    prctl(PR_SET_DUMPABLE, 0);
    // Standard input and output are the one socket to the program: nothing
    // printed goes into a message.
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 3;
    return Platform::ForkServer::run(Platform::DescriptorSocket{Platform::UniqueDescriptor(STDIN_FILENO)},
                                     [](Platform::ForkServer::Request &request) -> int {
                                         Platform::ConfinedRun::execute(request.work, request.descriptors);
                                     });
}
