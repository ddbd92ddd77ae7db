/*
 * Joins a real workspace, preferences and model over one temporary folder and one event loop. A
 * test saves records, creates a model that reads them back from the same configuration file, and
 * then runs the loop until what it expects has happened. `stop` ends the processes of both kinds,
 * those the model manages and those started from the shell.
 */
#include "RealModel.h"

#include <csignal>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "ShellStart.h"
#include "desktop/OwnBundle.h"
#include "desktop/SystemTimeZone.h"
#include "records/BundleChecks.h"
#include "storage/ConfigurationRepository.h"

namespace meridel::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// With the folder /tmp/x, {"Applications"} becomes {"/tmp/x/Applications"}; an empty list stays
// empty.
std::vector<fs::path> inside(const fs::path& folder, const std::vector<std::string>& names) {
    std::vector<fs::path> paths;
    for (const auto& name : names)
        paths.push_back(folder / name);
    return paths;
}

// Saving and loading both take the path from here, so the model finds what `saveRecords` wrote.
ConfigurationRepository repositoryIn(const TemporaryFolder& folder) {
    return ConfigurationRepository(folder / "data/Meridel/configuration.json");
}

} // namespace

// The initialisers use `folder` and `loop`, which the class must therefore keep declaring before
// `workspace` and `preferences`.
RealModel::RealModel(Options options)
    : workspace(loop, {.applicationFolders = inside(folder.path(), options.applicationFolders),
                       .scanInterval = 200ms,
                       .logs = {.folder = folder / "state/Meridel/logs"}}),
      preferences(folder / "config/Meridel/defaults.json"), waitLimit_(options.waitLimit) {}

RealModel::~RealModel() {
    stop();
}

ManagedApplication RealModel::recordOf(const fs::path& bundle, const std::string& zone) {
    auto candidate = checkApplicationBundle(bundle, std::nullopt);
    EXPECT_TRUE(candidate);
    auto record = candidate.value().makeRecord();
    record.timeZoneIdentifier = zone;
    return record;
}

void RealModel::saveRecords(const std::vector<ManagedApplication>& records) {
    EXPECT_TRUE(repositoryIn(folder).save({1, records}));
}

std::shared_ptr<MeridelModel> RealModel::createModel(std::optional<fs::path> library) {
    // The result is also kept in the member because `stop` asks it which processes to kill.
    model = MeridelModel::create(
        repositoryIn(folder),
        {workspace, preferences, loop, [] { return linux_platform::systemTimeZoneIdentifier(); },
         std::nullopt, std::move(library), linux_platform::kLibraryInsertionVariable});
    return model;
}

bool RealModel::waitUntil(const std::function<bool()>& condition) {
    return waitUntil(condition, waitLimit_);
}

bool RealModel::waitUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout) {
    return loop.runUntil(condition, timeout);
}

void RealModel::pause(std::chrono::milliseconds time) {
    // The condition never holds, so only the time limit ends the run.
    loop.runUntil([] { return false; }, time);
}

pid_t RealModel::startFromShell(const fs::path& executable, std::vector<std::string> arguments,
                                const fs::path& workingFolder) {
    const pid_t pid =
        meridel::testing::startFromShell(executable, std::move(arguments), workingFolder);
    // Only a started one: a kill of 0 would reach this whole process group.
    if (pid > 0)
        children.push_back(pid);
    return pid;
}

void RealModel::stop() {
    // The model may still list a process that has ended, so the workspace is asked first and only
    // one it reports as running is killed.
    if (model)
        for (const auto& [pid, configuration] : model->managedProcessConfigurations())
            if (const auto running = workspace.runningApplication(pid);
                running && !running->isTerminated())
                ::kill(pid, SIGKILL);
    model.reset();
    // SIGKILL cannot be caught or ignored, so the blocking wait that follows does not depend on
    // the program's cooperation.
    for (const pid_t child : children) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    // Keeps a second call, such as the destructor's, from killing ids that were reaped and may
    // have been given to other processes.
    children.clear();
}

} // namespace meridel::testing
