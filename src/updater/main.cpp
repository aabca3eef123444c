#include "updater/FileStep.h"
#include "updater/Job.h"
#include "updater/Platform.h"
#include "updater/UninstallEntry.h"
#include "updater/UpdatePlan.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

void printError(const std::string &text)
{
    std::fputs((text + "\n").c_str(), stderr);
    std::fflush(stderr);
}

// The elevated modes write as root, so the plan must point at the registered
// program folder and keep its own files beside the plan itself.
bool planNamesRegisteredFolder(const updater::UpdatePlan &plan, const std::filesystem::path &planPath)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path planFolder = fs::weakly_canonical(fs::absolute(planPath, error), error).parent_path();
    const auto directlyInPlanFolder = [&](const fs::path &path) {
        std::error_code ignored;
        const fs::path absolute = fs::weakly_canonical(fs::absolute(path, ignored), ignored);
        return !absolute.empty() && absolute.parent_path() == planFolder;
    };
    return updater::isRegisteredInstallFolder(plan.install) && directlyInPlanFolder(plan.stage)
        && directlyInPlanFolder(plan.backup) && directlyInPlanFolder(plan.journal);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        printError("usage: InkvaneUpdater --job|--recover|--apply-files|--rollback-files <plan>");
        return 2;
    }
    const std::string mode = argv[1];
    const std::filesystem::path planPath = updater::pathFromUtf8(argv[2]);
    const updater::Platform platform = updater::systemPlatform();

    if (mode == "--job") {
        std::string message;
        return updater::runJobFromFile(planPath, platform, message) == 0 ? 0 : 1;
    }

    updater::UpdatePlan plan;
    std::string message;
    if (!updater::readPlan(planPath, plan, message)) {
        printError(message);
        return 2;
    }
    if (mode == "--recover")
        return updater::recover(plan, platform) == 1 ? 0 : 1;
    if (mode == "--apply-files" || mode == "--rollback-files") {
        if (!planNamesRegisteredFolder(plan, planPath)) {
            printError("the plan does not name the registered Inkvane folder");
            return 1;
        }
        if (mode == "--rollback-files") {
            updater::rollbackFiles(plan);
            return 0;
        }
        if (!updater::applyFiles(plan, message)) {
            printError(message);
            return 1;
        }
        updater::setUninstallDisplayVersion(plan);
        return 0;
    }
    printError("unknown mode " + mode);
    return 2;
}
