#pragma once

#include "platform/DescriptorSocket.h"

#include <QString>

#include <functional>

// The picture reader's server: it starts once a session, loads what
// decoding needs, and then forks a child for each source the program asks
// it to serve. Forked with one thread only, each child begins as the server
// was, pays no start of its own, sets its limits and confines itself before
// it holds anything of a source, and serves its source alone over the
// socket the program handed for it, its standard error the pipe handed
// beside it. The server reads no request of a source and keeps none of its
// descriptors: a child that crashes or is taken over reaches no later
// source, nor the server. The server ends a child the program gives up,
// reaps every child, and tells the program how each ended.
class PictureReaderServer
{
public:
    // What a child does first, in the forked child alone, before a single
    // byte of a source is read (a child forked ahead does it before it is
    // handed its source): its limits and its confinement. Empty when done;
    // otherwise the line it prints on its way out, having read nothing.
    using PrepareChild = std::function<QString()>;
    // What a child does then, with the source's socket as its standard input
    // and the handed pipe as its standard output and error, once it has said
    // it is ready there: its exit status. It never returns there.
    using ServeSource = std::function<int()>;

    // The name (as the system lists processes) a child forked ahead goes by
    // until its source's first request has come: one the program holds
    // connected, ready for a source, serves none yet.
    static const char waitingName[];

    // Serves the program over `control` until the program has gone; the
    // server's exit status. `prepare` and then `serve` run in each child.
    static int run(Platform::DescriptorSocket control, const PrepareChild &prepare, const ServeSource &serve);

    // The threads this process runs now.
    static int threadCount();
};
