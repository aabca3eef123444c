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
    std::function<int(const std::string &mode, const std::string &planPath)> runElevated; // may be empty
};

Platform systemPlatform();
std::string quoted(const std::string &text);

} // namespace updater
