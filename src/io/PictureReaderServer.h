#pragma once

#include "platform/DescriptorSocket.h"

#include <functional>

// The picture reader's server: it starts once a session, loads what
// decoding needs, and then forks a child for each source the program asks
// it to serve. Forked with one thread only, each child begins as the server
// was, pays no start of its own, and serves its source alone over the
// socket the program handed for it, its standard error the pipe handed
// beside it. The server reads no request of a source and keeps none of its
// descriptors: a child that crashes or is taken over reaches no later
// source, nor the server. The server ends a child the program gives up,
// reaps every child, and tells the program how each ended.
class PictureReaderServer
{
public:
    // What a child does, with the source's socket as its standard input
    // and output and the handed pipe as its standard error: its exit
    // status. It runs in the forked child alone and never returns there.
    using ServeSource = std::function<int()>;

    // Serves the program over `control` until the program has gone; the
    // server's exit status. `serve` runs in each child.
    static int run(Platform::DescriptorSocket control, const ServeSource &serve);

    // The threads this process runs now.
    static int threadCount();
};
