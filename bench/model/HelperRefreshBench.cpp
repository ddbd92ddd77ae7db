#include <benchmark/benchmark.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "BundleBuilder.h"
#include "EventLoop.h"
#include "LinuxWorkspace.h"
#include "RecordBuilder.h"
#include "TemporaryFolder.h"
#include "desktop/FilePreferences.h"
#include "model/MeridelModel.h"
#include "processes/ProcessSnapshot.h"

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

// A machine as busy as a desktop's: the benchmark's own idle processes, enough of them that the
// machine runs 1,000 in all, for as long as the benchmark runs. Settled, they are old enough
// that no look takes them for processes that may still make their exec (3 s); else every look
// examines each one again, the most a refresh ever has to do.
class Crowd {
public:
    explicit Crowd(std::size_t total, bool settled) {
        linux_platform::ProcFs procFs;
        const std::size_t running = procFs.processIds().size();
        char sleep[] = "/bin/sleep";
        char seconds[] = "600";
        char* arguments[] = {sleep, seconds, nullptr};
        for (std::size_t i = running; i < total; ++i) {
            pid_t pid = 0;
            if (::posix_spawn(&pid, sleep, nullptr, nullptr, arguments, environ) == 0)
                pids_.push_back(pid);
        }
        if (settled)
            std::this_thread::sleep_for(3500ms);
    }
    ~Crowd() {
        for (const pid_t pid : pids_)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : pids_)
            ::waitpid(pid, nullptr, 0);
    }
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

private:
    std::vector<pid_t> pids_;
};

// The same refresh on the machine's own /proc, with 1,000 processes running: 20 managed
// applications, none of them running. Its baselines: one look at /proc (every process listed and
// its stat read, the least a look at the machine does), and the look at the running applications
// on the same workspace when no process was created since the last (the least any refresh does).
class MachineScene {
public:
    explicit MachineScene(bool settled) : crowd(1000, settled) {
        writeTwentyApplications(folder.path(), "com.example.machine");
        workspace = std::make_unique<LinuxWorkspace>(
            loop, LinuxWorkspace::Options{.applicationFolders = {folder / "Applications"}});
        model = MeridelModel::create(ConfigurationRepository(folder / "configuration.json"),
                                     {*workspace, preferences, loop,
                                      [] { return std::string("Asia/Shanghai"); }, std::nullopt});
        model->refreshStatuses();
    }

    Crowd crowd;
    testing::TemporaryFolder folder;
    EventLoop loop;
    FilePreferences preferences{folder / "defaults.json"};
    std::unique_ptr<LinuxWorkspace> workspace;
    std::shared_ptr<MeridelModel> model;
};

void machineOneLookAtProc(benchmark::State& state) {
    const Crowd crowd(1000, false);
    const linux_platform::ProcFs procFs;
    std::size_t processes = 0;
    for (auto _ : state) {
        linux_platform::ProcessSnapshot look(procFs);
        processes = look.processIds().size();
        for (const pid_t pid : look.processIds())
            benchmark::DoNotOptimize(look.stat(pid));
    }
    state.counters["processes"] = static_cast<double>(processes);
}
BENCHMARK(machineOneLookAtProc)->Unit(benchmark::kMicrosecond);

void machineRunningApplications(benchmark::State& state) {
    MachineScene scene(true);
    for (auto _ : state) {
        auto found = scene.workspace->runningApplications();
        benchmark::DoNotOptimize(found.data());
    }
}
BENCHMARK(machineRunningApplications)->Unit(benchmark::kMicrosecond);

void machineRefresh(benchmark::State& state, bool settled) {
    MachineScene scene(settled);
    for (auto _ : state)
        scene.model->refreshStatuses();
    for (const auto& [id, status] : scene.model->statuses())
        if (status.isRunning())
            state.SkipWithError("no managed application runs here");
}
BENCHMARK_CAPTURE(machineRefresh, with20Applications, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(machineRefresh, with20ApplicationsAnd1000NewProcesses, false)
    ->Unit(benchmark::kMicrosecond);

} // namespace
