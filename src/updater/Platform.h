#pragma once

#include <functional>
#include <string>
#include <vector>

namespace updater {

// The installer's only ways to reach the system's processes, so that the job
// can run against a stand-in.
struct Platform
{
    std::function<bool(int pid, int seconds)> waitForExit;
    std::function<int(const std::string &program, const std::vector<std::string> &arguments)> startProcess;
    std::function<bool(int pid)> isRunning;
    std::function<void(int pid)> kill;
    std::function<void(int ms)> sleepMs;
    // Runs `program` with the mode and the plan through the system's
    // elevation tool, waits for it, and gives its exit code and what it wrote
    // to its error stream; may be empty.
    std::function<int(const std::string &program, const std::string &mode, const std::string &planPath,
                      std::string &errors)>
        runElevated;
};

Platform systemPlatform();
std::string quoted(const std::string &text);

} // namespace updater
