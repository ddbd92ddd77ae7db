#pragma once

// A model for the screens: the fake workspace, in-memory preferences and the virtual clock, with
// its configuration and bundles in a throwaway folder, and the adapter the widgets listen to.

#include <QCoreApplication>
#include <memory>

#include "BundleBuilder.h"
#include "FakeWorkspace.h"
#include "ModelAdapter.h"
#include "TemporaryFolder.h"
#include "VirtualScheduler.h"
#include "entries/DesktopEntry.h"
#include "model/MeridelModel.h"

namespace meridel::testing {

// The platform's reading of an entry the user picked, as the real workspace does it, for a fake
// workspace that should take real entries.
inline Result<DesktopEntryCandidate, DesktopEntryRefusal>
readDesktopEntryAsThePlatformDoes(const std::filesystem::path& path) {
    namespace platform = linux_platform;
    const auto read = platform::readDesktopEntry(path, platform::desktopDataFolders());
    if (!read) {
        const auto kind = read.error() == platform::DesktopEntryProblem::programMissing
                              ? ManagedApplicationError::applicationNotFound
                              : ManagedApplicationError::notAnApplication;
        return DesktopEntryRefusal{kind, describe(kind)};
    }
    return DesktopEntryCandidate{read.value().identifier, read.value().name, path.string(),
                                 "entry:" + path.string()};
}

struct UiWorld {
    using Details = FakeRunningApplication::Details;

    UiWorld() {
        model =
            MeridelModel::create(ConfigurationRepository(folder / "Meridel/configuration.json"),
                                 {workspace, preferences, scheduler, [this] { return systemZone; },
                                  std::string("com.meridel.Meridel")});
        model->start();
        adapter = std::make_unique<ui::ModelAdapter>(model);
    }

    // A real application bundle in the throwaway folder.
    std::filesystem::path bundle(const std::string& name, const std::string& identifier) {
        return BundleBuilder(folder / "Applications" / (name + ".app"))
            .identifier(identifier)
            .info("CFBundleName", name)
            .build();
    }

    // Adds a bundle through the model; its id.
    Uuid add(const std::string& name, const std::string& identifier) {
        auto added = model->addApplication(bundle(name, identifier));
        return added ? added.value() : Uuid();
    }

    const ManagedApplication& application(const Uuid& id) const {
        for (const auto& application : model->applications())
            if (application.id == id)
                return application;
        throw std::logic_error("no such application");
    }

    // A process of the application that Meridel did not start.
    std::shared_ptr<FakeRunningApplication> run(const Uuid& id, ProcessIdentifier pid) {
        const auto& record = application(id);
        auto process = workspace.addProcess(
            {.processIdentifier = pid,
             .bundleIdentifier = record.bundleIdentifier,
             .bundleURL = std::filesystem::path(record.bundlePath),
             .launchDate = std::chrono::system_clock::now() - std::chrono::seconds(5)});
        model->refreshStatuses();
        return process;
    }

    // Starts the application through the model and lets the launch finish: a managed process.
    std::shared_ptr<FakeRunningApplication> launch(const Uuid& id, ProcessIdentifier pid) {
        model->launchOrRestart(id);
        settle();
        const auto& record = application(id);
        auto process = workspace.addProcess({.processIdentifier = pid,
                                             .bundleIdentifier = record.bundleIdentifier,
                                             .bundleURL = std::filesystem::path(record.bundlePath),
                                             .launchDate = std::chrono::system_clock::now()});
        workspace.completeOpen(process, std::nullopt);
        settle();
        return process;
    }

    // Lets queued steps of the model and of Qt run.
    void settle() {
        scheduler.runPending();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    TemporaryFolder folder;
    VirtualScheduler scheduler;
    FakeWorkspace workspace{scheduler};
    MemoryPreferences preferences;
    std::string systemZone = "Asia/Shanghai";
    std::shared_ptr<MeridelModel> model;
    std::unique_ptr<ui::ModelAdapter> adapter;
};

} // namespace meridel::testing
