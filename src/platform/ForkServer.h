#pragma once

#include "platform/DescriptorSocket.h"
#include "platform/UniqueDescriptor.h"

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <vector>

namespace Platform {

// The serving side of a fork server (ForkServerProtocol): a process that
// starts once, loads what its children share, and then forks a child for
// each request of the program's. Forked with one thread only, each child
// begins as the server was, pays no start of its own, and does that
// request's work alone with the descriptors handed beside it. The server
// does none of the work and keeps none of a request's descriptors: a child
// that crashes or is taken over reaches no later request's, nor the server.
// Each child leads a process group of its own, so that ending it ends all
// it may have left. The server ends a child the program gives up, reaps
// every child, tells the program how each ended, and once the program has
// gone ends every child it has.
class ForkServer
{
public:
    struct Request
    {
        QByteArray work;
        std::vector<UniqueDescriptor> descriptors;
    };

    // The work of a child, in the forked child alone: its exit status. It
    // never returns there.
    using Serve = std::function<int(Request &request)>;

    struct Options
    {
        // Children forked ahead of their requests, waiting for them, so
        // that a request does not wait for a fork and a new process's first
        // turn.
        std::size_t spares = 0;
        // In every child, spare or not, before it takes its request: what is
        // the same for each. 0 to go on; otherwise the child ends with it.
        std::function<int()> ahead;
    };

    // Serves the program over `control` until the program has gone; the
    // server's exit status.
    static int run(DescriptorSocket control, const Serve &serve, const Options &options);
    static int run(DescriptorSocket control, const Serve &serve);

    // The threads this process runs now: a child forked beside a second
    // thread could inherit a lock that thread held.
    static int threadCount();
};

} // namespace Platform
