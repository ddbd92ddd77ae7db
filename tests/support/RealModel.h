#pragma once

// The real model on the real Linux platform over a throwaway folder, for tests that start real
// programs: the folder, a loop, the workspace, the preferences file and the model, made in that
// order, and a tear-down that leaves nothing of the test running.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "EventLoop.h"
#include "LinuxWorkspace.h"
#include "TemporaryFolder.h"
#include "desktop/FilePreferences.h"
#include "model/MeridelModel.h"
#include "records/ManagedApplication.h"

namespace meridel::testing {

class RealModel {
public:
    struct Options {
        // The folders the workspace scans for bundles, named inside the throwaway folder
        // ("Applications" is folder/Applications); none by default.
        std::vector<std::string> applicationFolders;
        // How long `waitUntil` waits when not told.
        std::chrono::milliseconds waitLimit{15000};
    };

    RealModel() : RealModel(Options{}) {}
    explicit RealModel(Options options);
    // Calls `stop`.
    ~RealModel();
    RealModel(const RealModel&) = delete;
    RealModel& operator=(const RealModel&) = delete;

    // A record of the bundle (as adding it makes one) in `zone`.
    static ManagedApplication recordOf(const std::filesystem::path& bundle,
                                       const std::string& zone);
    // Writes the configuration the model loads: these records, and nothing else.
    void saveRecords(const std::vector<ManagedApplication>& records);
    // A model, not yet started, over the configuration saved in the folder (none saved: no
    // applications), inserting `library` into compatibility launches; kept in `model`.
    std::shared_ptr<MeridelModel>
    createModel(std::optional<std::filesystem::path> library = std::nullopt);

    // Runs the loop until `condition` holds or the time passes; whether it holds.
    bool waitUntil(const std::function<bool()>& condition);
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
    // Runs the loop for this long, whatever happens meanwhile.
    void pause(std::chrono::milliseconds time);

    // Starts a program as a user would from a terminal, outside Meridel (see ShellStart.h);
    // killed and reaped at the end. 0 when it could not be started.
    pid_t startFromShell(const std::filesystem::path& executable,
                         std::vector<std::string> arguments = {},
                         const std::filesystem::path& workingFolder = {});

    // Kills the processes the model started that still run, then ends the model, then kills and
    // reaps the programs started from the shell. In this order: the model still knows its
    // processes, and a child's id stays its own until it is reaped. A second call does nothing.
    void stop();

    TemporaryFolder folder;
    EventLoop loop;
    linux_platform::LinuxWorkspace workspace;
    linux_platform::FilePreferences preferences;
    std::shared_ptr<MeridelModel> model;
    // The programs started from the shell, killed and reaped by `stop`.
    std::vector<pid_t> children;

private:
    std::chrono::milliseconds waitLimit_;
};

} // namespace meridel::testing
