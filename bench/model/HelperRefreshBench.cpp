#include <benchmark/benchmark.h>

#include "BundleBuilder.h"
#include "EventLoop.h"
#include "LinuxWorkspace.h"
#include "RecordBuilder.h"
#include "TemporaryFolder.h"
#include "desktop/FilePreferences.h"
#include "model/MeridelModel.h"

namespace {

using namespace meridel;
using namespace std::chrono_literals;
using linux_platform::FilePreferences;
using linux_platform::LinuxWorkspace;
using testing::EventLoop;
namespace fs = std::filesystem;

// Twenty bundles "App0.app"… in `folder`, with identifiers `prefix`0…, saved as the managed
// applications of the configuration file there. Returns the bundles.
std::vector<fs::path> writeTwentyApplications(const fs::path& folder, const std::string& prefix) {
    std::vector<ManagedApplication> applications;
    std::vector<fs::path> bundles;
    for (int i = 0; i < 20; ++i) {
        const std::string identifier = prefix + std::to_string(i);
        bundles.push_back(testing::BundleBuilder(folder / ("App" + std::to_string(i) + ".app"))
                              .identifier(identifier)
                              .build());
        applications.push_back(
            testing::RecordBuilder("App " + std::to_string(i), identifier, bundles.back().string())
                .zone("Asia/Tokyo"));
    }
    (void)ConfigurationRepository(folder / "configuration.json").save({1, applications});
    return bundles;
}

// The real model and workspace over a /proc tree of 300 processes: 20 managed applications with
// one instance each, two of them browsers. With helpers, 40 of the other processes are those
// browsers' renderers (children of the browser, marked "--type="); without, the same 40 run
// another program. The rest run a shell.
class Scene {
public:
    Scene(bool helpers, bool withModel) {
        bundles = writeTwentyApplications(folder.path(), "com.example.app");
        std::vector<fs::path> programs;
        for (const auto& bundle : bundles)
            programs.push_back(bundle / "Contents/MacOS/App");

        pid_t pid = 1000;
        for (const auto& program : programs)
            process(pid++, 1, program, {program.filename().string()});
        for (int i = 0; i < 40; ++i) {
            const pid_t browser = 1000 + i % 2; // the first two applications are browsers
            if (helpers)
                process(pid++, browser, programs[i % 2], {"App", "--type=renderer"});
            else
                process(pid++, 1, "/usr/bin/cat", {"cat"});
        }
        while (pid < 1300)
            process(pid++, 1, "/bin/bash", {"bash"});

        workspace = std::make_unique<LinuxWorkspace>(
            loop, LinuxWorkspace::Options{.procRoot = folder / "proc", .applicationFolders = {}});
        if (withModel)
            model =
                MeridelModel::create(ConfigurationRepository(folder / "configuration.json"),
                                     {*workspace, preferences, loop,
                                      [] { return std::string("Asia/Shanghai"); }, std::nullopt});
        else
            workspace->watchBundles(bundles);
    }

    void process(pid_t pid, pid_t parent, const fs::path& program,
                 const std::vector<std::string>& arguments) {
        const std::string folder_ = "proc/" + std::to_string(pid);
        folder.write(folder_ + "/stat", std::to_string(pid) + " (x) S " + std::to_string(parent) +
                                            " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 100 0 0");
        std::string commandLine;
        for (const auto& argument : arguments)
            commandLine += argument + '\0';
        folder.write(folder_ + "/cmdline", commandLine);
        fs::create_symlink(program, folder / folder_ / "exe");
    }

    testing::TemporaryFolder folder;
    EventLoop loop;
    FilePreferences preferences{folder / "defaults.json"};
    std::vector<fs::path> bundles;
    std::unique_ptr<LinuxWorkspace> workspace;
    std::shared_ptr<MeridelModel> model;
};

void refresh(benchmark::State& state, bool helpers) {
    Scene scene(helpers, true);
    scene.model->refreshStatuses();
    for (auto _ : state)
        scene.model->refreshStatuses();
    std::size_t running = 0;
    for (const auto& [id, status] : scene.model->statuses())
        running += status.isRunning() ? 1 : 0;
    if (running != 20)
        state.SkipWithError("every application should show one running instance");
}

// The baseline: the same refresh when no process is a helper.
void refreshWithoutHelpers(benchmark::State& state) {
    refresh(state, false);
}
BENCHMARK(refreshWithoutHelpers)->Unit(benchmark::kMicrosecond);

void refreshWith40BrowserHelpers(benchmark::State& state) {
    refresh(state, true);
}
BENCHMARK(refreshWith40BrowserHelpers)->Unit(benchmark::kMicrosecond);

// The first look at the same tree, when every process is new to the workspace: helpers are
// told apart here, by their mark or their parent chain.
void firstLook(benchmark::State& state, bool helpers) {
    for (auto _ : state) {
        state.PauseTiming();
        Scene scene(helpers, false);
        state.ResumeTiming();
        auto found = scene.workspace->runningApplications();
        benchmark::DoNotOptimize(found.data());
        state.PauseTiming();
        if (found.size() != 20)
            state.SkipWithError("one instance per application");
        state.ResumeTiming();
    }
}
void firstLookWithoutHelpers(benchmark::State& state) {
    firstLook(state, false);
}
BENCHMARK(firstLookWithoutHelpers)->Unit(benchmark::kMicrosecond)->Iterations(20);
void firstLookWith40BrowserHelpers(benchmark::State& state) {
    firstLook(state, true);
}
BENCHMARK(firstLookWith40BrowserHelpers)->Unit(benchmark::kMicrosecond)->Iterations(20);

// The same refresh on the machine's own /proc: 20 managed applications, none of them running,
// among whatever the machine runs. Its baseline is one look at the running applications on the
// same workspace, the least any refresh has to do; the refresh should cost little more.
class MachineScene {
public:
    MachineScene() {
        writeTwentyApplications(folder.path(), "com.example.machine");
        workspace = std::make_unique<LinuxWorkspace>(
            loop, LinuxWorkspace::Options{.applicationFolders = {folder / "Applications"}});
        model = MeridelModel::create(ConfigurationRepository(folder / "configuration.json"),
                                     {*workspace, preferences, loop,
                                      [] { return std::string("Asia/Shanghai"); }, std::nullopt});
        model->refreshStatuses();
    }

    testing::TemporaryFolder folder;
    EventLoop loop;
    FilePreferences preferences{folder / "defaults.json"};
    std::unique_ptr<LinuxWorkspace> workspace;
    std::shared_ptr<MeridelModel> model;
};

void machineRunningApplications(benchmark::State& state) {
    MachineScene scene;
    for (auto _ : state) {
        auto found = scene.workspace->runningApplications();
        benchmark::DoNotOptimize(found.data());
    }
}
BENCHMARK(machineRunningApplications)->Unit(benchmark::kMicrosecond);

void machineRefreshWith20Applications(benchmark::State& state) {
    MachineScene scene;
    for (auto _ : state)
        scene.model->refreshStatuses();
    for (const auto& [id, status] : scene.model->statuses())
        if (status.isRunning())
            state.SkipWithError("no managed application runs here");
}
BENCHMARK(machineRefreshWith20Applications)->Unit(benchmark::kMicrosecond);

} // namespace
