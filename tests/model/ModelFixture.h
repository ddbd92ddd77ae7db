#pragma once

#include <gtest/gtest.h>

#include "BundleBuilder.h"
#include "FakeWorkspace.h"
#include "RecordBuilder.h"
#include "SavedSessions.h"
#include "TemporaryFolder.h"
#include "VirtualScheduler.h"
#include "model/MeridelModel.h"

namespace meridel::testing {

// A model on the fake workspace, in-memory preferences and the virtual clock, with its
// configuration in a throwaway folder.
class ModelTest : public ::testing::Test {
protected:
    using Details = FakeRunningApplication::Details;

    std::shared_ptr<MeridelModel> makeModel() {
        model =
            MeridelModel::create(ConfigurationRepository(configurationFile),
                                 {workspace, preferences, scheduler, [this] { return systemZone; },
                                  std::string("com.meridel.Meridel")});
        return model;
    }

    // A real bundle folder (the model checks bundles on disk).
    std::filesystem::path makeBundle(const std::string& name, const std::string& identifier) {
        return BundleBuilder(folder / "Applications" / (name + ".app"))
            .identifier(identifier)
            .info("CFBundleName", name)
            .build();
    }

    // Writes the configuration file the model loads.
    void writeConfiguration(const std::vector<ManagedApplication>& applications) {
        ASSERT_TRUE(ConfigurationRepository(configurationFile)
                        .save(ConfigurationSnapshot{1, applications}));
    }

    ManagedApplication record(const std::string& name, const std::string& identifier,
                              const std::string& zone = "Asia/Shanghai") {
        return RecordBuilder(name, identifier, makeBundle(name, identifier).string()).zone(zone);
    }

    // A process of the application, started at `launchDate`.
    static Details
    processOf(ProcessIdentifier pid, const ManagedApplication& application,
              std::chrono::system_clock::time_point launchDate = std::chrono::system_clock::now()) {
        return {.processIdentifier = pid,
                .bundleIdentifier = application.bundleIdentifier,
                .bundleURL = std::filesystem::path(application.bundlePath),
                .launchDate = launchDate};
    }

    // A running process of a bundle, started `age` ago.
    std::shared_ptr<FakeRunningApplication>
    addProcess(ProcessIdentifier pid, const ManagedApplication& application,
               std::chrono::seconds age = std::chrono::seconds(5)) {
        return workspace.addProcess(
            processOf(pid, application, std::chrono::system_clock::now() - age));
    }

    // A process of the application that starts now, as a launch the workspace tells of.
    std::shared_ptr<FakeRunningApplication> launchProcess(ProcessIdentifier pid,
                                                          const ManagedApplication& application) {
        return workspace.launchProcess(processOf(pid, application));
    }

    // Saves the session of a running process as a Meridel that started it would have: the model
    // made next takes it back as a process Meridel started with `configuration`.
    void saveSession(ProcessIdentifier pid, const ManagedProcessConfiguration& configuration) {
        const auto process = workspace.runningApplication(pid);
        ASSERT_TRUE(process) << pid;
        testing::saveSession(preferences, *process, configuration);
    }

    TemporaryFolder folder;
    std::filesystem::path configurationFile = folder / "Meridel/configuration.json";
    VirtualScheduler scheduler;
    FakeWorkspace workspace{scheduler};
    MemoryPreferences preferences;
    std::string systemZone = "Asia/Shanghai";
    std::shared_ptr<MeridelModel> model;
};

} // namespace meridel::testing
