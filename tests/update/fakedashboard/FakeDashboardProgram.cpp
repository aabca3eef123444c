// The touch-screen Dashboard as the test controller runs it. Tests copy this
// program and write a version into its tag (see tests/common/FakeDashboard).
// "--status" prints the first line of "$PI_ROOT/service/status"; otherwise it
// stays up as the "dashboard" service's process until it is stopped, or
// until the controller's folder goes, or it exits at once when
// "$PI_ROOT/service/exit-at-once" exists.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <sys/stat.h>

extern "C" {
// Room for the version after the tag; the rest stays NUL.
__attribute__((used)) const char halvikDashboardVersionTag[64] = "HALVIK_DASHBOARD_VERSION=0.0.0";
}

namespace {

bool exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    const char *rootValue = std::getenv("PI_ROOT");
    const std::string root = rootValue ? rootValue : "";
    const std::string service = root + "/service";
    if (argc > 1 && std::strcmp(argv[1], "--status") == 0) {
        std::ifstream status(service + "/status");
        std::string line;
        if (status && std::getline(status, line))
            std::printf("%s\n", line.c_str());
        return halvikDashboardVersionTag[0] == 'H' ? 0 : 1;
    }
    if (root.empty() || exists(service + "/exit-at-once"))
        return 1;
    while (exists(root))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
