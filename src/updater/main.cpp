#include "updater/FileStep.h"
#include "updater/FolderHandle.h"
#include "updater/Job.h"
#include "updater/Platform.h"
#include "updater/UninstallEntry.h"
#include "updater/UpdatePlan.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

void printError(const std::string &text)
{
    std::fputs((text + "\n").c_str(), stderr);
    std::fflush(stderr);
}

// The registered program folder, opened once by the location that the
// machine's entry gives; closed when the plan names another folder. The
// plan's own path is only compared, never used: a link on it that is turned
// after the look cannot send the elevated step elsewhere.
updater::FolderHandle registeredFolderNamedBy(const updater::UpdatePlan &plan)
{
    const std::filesystem::path registered = updater::registeredInstallLocation();
    if (registered.empty())
        return {};
    updater::FolderHandle folder = updater::FolderHandle::open(registered);
    if (!folder.isFolderAt(plan.install))
        return {};
    return folder;
}

// The elevated modes write as root into the user's updates folder: the plan
// must name the registered program folder and keep its stage, backup and
// journal directly in the folder it was read from. The file step then takes
// them by name from that folder's handle, so what was checked is what is
// written, whatever is renamed or linked in the meantime.
bool planNamesRegisteredFolder(const updater::UpdatePlan &plan, const updater::FolderHandle &planFolder,
                               const updater::FolderHandle &install)
{
    return install.isOpen() && updater::liesDirectlyIn(plan.stage, planFolder)
        && updater::liesDirectlyIn(plan.backup, planFolder) && updater::liesDirectlyIn(plan.journal, planFolder);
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

    std::error_code error;
    const std::filesystem::path absolutePlan = std::filesystem::absolute(planPath, error);
    const bool elevated = mode == "--apply-files" || mode == "--rollback-files";
    // The elevated modes run with more rights than the account whose folder
    // holds the plan: everything in that folder is its data, read with bounds
    // and never through a second name of a file elsewhere.
    updater::FolderHandle planFolder = updater::FolderHandle::open(absolutePlan.parent_path());
    if (elevated)
        planFolder = planFolder.asUserData();
    updater::UpdatePlan plan;
    std::string message;
    if (!updater::readPlan(planFolder, absolutePlan.filename().string(), plan, message)) {
        printError(message);
        return 2;
    }
    if (mode == "--recover")
        return updater::recover(plan, platform, absolutePlan.string()) == 1 ? 0 : 1;
    if (elevated) {
        const updater::FolderHandle install = registeredFolderNamedBy(plan);
        if (!planNamesRegisteredFolder(plan, planFolder, install)) {
            printError("the plan does not name the registered Inkvane folder");
            return 1;
        }
        const updater::CheckedFolders checked{planFolder, install};
        // The job that asked for this step learns from the exit code and the
        // last line whether every file is back.
        const updater::StepResult result = mode == "--rollback-files" ? updater::rollbackFiles(plan, &checked)
                                                                     : updater::applyFiles(plan, &checked);
        if (!result) {
            printError(result.message);
            return 1;
        }
        if (mode == "--apply-files")
            updater::setUninstallDisplayVersion(plan);
        return 0;
    }
    printError("unknown mode " + mode);
    return 2;
}
