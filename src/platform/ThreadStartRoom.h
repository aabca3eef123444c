#pragma once

#include <QString>

namespace Platform {

// Whether the process has the descriptors that starting a thread of the
// pool takes, with a picture reader for it: each new Qt thread makes its
// event dispatcher's wakeup descriptor as it starts, and GLib ends the
// whole program when it cannot. False at the descriptor limit, the
// system's reason in *reason, the way a reader that cannot be started
// tells it. Tested by taking the descriptors and giving them back.
bool threadStartRoom(QString *reason);

} // namespace Platform
