#include <benchmark/benchmark.h>

#include "BundleBuilder.h"
#include "FakeWorkspace.h"
#include "RecordBuilder.h"
#include "TemporaryFolder.h"
#include "VirtualScheduler.h"
#include "model/MeridelModel.h"

namespace {

using namespace meridel;
using namespace meridel::testing;

// 20 managed applications (real bundle folders) and 300 running processes, 3 of each
// application (one of them started by Meridel), the rest of other applications.
struct Scene {
    Scene() {
        std::vector<ManagedApplication> applications;
        for (int i = 0; i < 20; ++i) {
            const std::string identifier = "com.example.app" + std::to_string(i);
            const auto bundle = BundleBuilder(folder / ("App " + std::to_string(i) + ".app"))
                                    .identifier(identifier)
                                    .build();
            applications.push_back(
                testing::RecordBuilder("App " + std::to_string(i), identifier, bundle.string())
                    .zone("Asia/Tokyo"));
        }
        (void)ConfigurationRepository(folder / "configuration.json").save({1, applications});
        ProcessIdentifier pid = 1000;
        for (const auto& application : applications)
            for (int copy = 0; copy < 3; ++copy)
                workspace.addProcess({.processIdentifier = pid++,
                                      .bundleIdentifier = application.bundleIdentifier,
                                      .bundleURL = std::filesystem::path(application.bundlePath),
                                      .launchDate = std::chrono::system_clock::now()});
        while (pid < 1300)
            workspace.addProcess(
                {.processIdentifier = pid++,
                 .bundleIdentifier = std::string("com.example.other") + std::to_string(pid),
                 .bundleURL = std::filesystem::path("/Applications/Other.app"),
                 .launchDate = std::chrono::system_clock::now()});
        model = MeridelModel::create(ConfigurationRepository(folder / "configuration.json"),
                                     {workspace, preferences, scheduler,
                                      [] { return std::string("Asia/Shanghai"); }, std::nullopt});
    }

    TemporaryFolder folder;
    VirtualScheduler scheduler;
    FakeWorkspace workspace{scheduler};
    MemoryPreferences preferences;
    std::shared_ptr<MeridelModel> model;
};

void refreshStatuses(benchmark::State& state) {
    Scene scene;
    for (auto _ : state)
        scene.model->refreshStatuses();
}
BENCHMARK(refreshStatuses)->Unit(benchmark::kMicrosecond);

// The baseline: one enumeration of the workspace's 300 processes with their identifiers read.
void enumerateProcesses(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        std::size_t count = 0;
        for (const auto& running : scene.workspace.runningApplications())
            count += running->bundleIdentifier()->size();
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(enumerateProcesses)->Unit(benchmark::kMicrosecond);

} // namespace
