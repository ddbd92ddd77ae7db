#pragma once

// A model for the screens: the fake workspace, in-memory preferences and the virtual clock, with
// its configuration and bundles in a throwaway folder, and the adapter the widgets listen to.

#include <QCoreApplication>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "BundleBuilder.h"
#include "FakeWorkspace.h"
#include "ModelAdapter.h"
#include "SavedSessions.h"
#include "TemporaryFolder.h"
#include "VirtualScheduler.h"
#include "base/CompatibilityContract.h"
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

    UiWorld() { startMeridel(); }

    // Starts Meridel on the world's folder, workspace and preferences: the model and its adapter.
    // Called again, it is Meridel's next run: a new model, which takes back the saved sessions
    // whose processes still run, and a new adapter, for widgets made from then on.
    void startMeridel() {
        adapter.reset();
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

    // A process of the application that an earlier run of Meridel started with `configuration`,
    // saved among that run's sessions: the next `startMeridel` takes it back.
    std::shared_ptr<FakeRunningApplication>
    runStartedEarlier(const Uuid& id, ProcessIdentifier pid,
                      const ManagedProcessConfiguration& configuration) {
        const auto& record = application(id);
        const auto launchDate = std::chrono::system_clock::now() - std::chrono::seconds(5);
        auto process = workspace.addProcess({.processIdentifier = pid,
                                             .bundleIdentifier = record.bundleIdentifier,
                                             .bundleURL = std::filesystem::path(record.bundlePath),
                                             .launchDate = launchDate});
        saveSession(preferences, *process, configuration);
        return process;
    }

    // What the compatibility library reports from inside a process it was loaded into.
    struct Receipt {
        bool foundationOverride = true;
        bool webKitHookInstalled = true;
        int webKitPoolOverrideCount = 0;
        std::optional<std::string> error = std::nullopt;
    };
    // Writes the receipt of the compatibility launch `token` of the application, from its
    // process `pid`, in the application's zone.
    void writeReceipt(const Uuid& id, ProcessIdentifier pid, const Uuid& token,
                      const Receipt& receipt) {
        const auto& record = application(id);
        nlohmann::json document{
            {contract::kReceiptVersion, 1},
            {contract::kReceiptPid, pid},
            {contract::kReceiptBundleIdentifier, record.bundleIdentifier},
            {contract::kReceiptTimeZoneIdentifier, record.timeZoneIdentifier},
            {contract::kReceiptToken, token.toString()},
            {contract::kReceiptFoundationOverride, receipt.foundationOverride},
            {contract::kReceiptWebKitHookInstalled, receipt.webKitHookInstalled},
            {contract::kReceiptWebKitPoolOverrideCount, receipt.webKitPoolOverrideCount}};
        if (receipt.error)
            document[contract::kReceiptError] = *receipt.error;
        const auto file = model->compatibilityReportURL(token);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << document.dump();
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
