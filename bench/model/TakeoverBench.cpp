#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include "BenchRounds.h"
#include "BundleBuilder.h"
#include "EventLoop.h"
#include "LinuxWorkspace.h"
#include "ShellStart.h"
#include "TemporaryFolder.h"
#include "desktop/FilePreferences.h"
#include "model/MeridelModel.h"
#include "processes/ProcFs.h"
#include "records/BundleChecks.h"

extern char** environ;

namespace {

using namespace meridel;
using namespace std::chrono_literals;
using linux_platform::FilePreferences;
using linux_platform::LinuxWorkspace;
using linux_platform::ProcFs;
using testing::EventLoop;
namespace fs = std::filesystem;

// The takeover end to end on the real platform: from the exec of an ordinary launch of a
// managed application (outside Meridel) to the quit request ending that process. Between
// iterations the relaunched instance is stopped and the model sees it gone.
void takeoverDelay(benchmark::State& state) {
    testing::TemporaryFolder folder;
    const auto bundle = testing::BundleBuilder(folder / "Bench.app")
                            .identifier("com.example.bench")
                            .testProgram()
                            .build();
    const std::string executable = (bundle / "Contents/MacOS/App").string();
    const ConfigurationRepository repository(folder / "Meridel/configuration.json");
    auto record = checkApplicationBundle(bundle, std::nullopt).value().makeRecord();
    (void)repository.save({1, {record}});

    EventLoop loop;
    LinuxWorkspace workspace(loop, {.applicationFolders = {folder / "Applications"}});
    FilePreferences preferences(folder / "defaults.json");
    auto model =
        MeridelModel::create(repository, {workspace, preferences, loop,
                                          [] { return std::string("UTC"); }, std::nullopt});
    model->start();
    loop.runUntil([] { return false; }, 50ms);

    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};
        ::posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv, environ);
        int status = 0;
        const bool ended =
            loop.runUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 5s);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!ended) {
            state.SkipWithError("the ordinary launch was not taken over");
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        // Stop the relaunched instance and let the model see it gone before the next round.
        loop.runUntil([&] { return !model->managedProcessConfigurations().empty(); }, 5s);
        for (const auto& [managed, configuration] : model->managedProcessConfigurations())
            ::kill(managed, SIGKILL);
        loop.runUntil(
            [&] {
                return model->managedProcessConfigurations().empty() && model->operations().empty();
            },
            5s);
    }
}
BENCHMARK(takeoverDelay)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::rounds(20));

// Debian's Chromium: /usr/bin/chromium is a shell script that execs /usr/lib/chromium/chromium.
constexpr const char* kChromium = "/usr/bin/chromium";

std::vector<std::string> chromiumArguments(const fs::path& profile) {
    return {"--headless=new",
            "--no-sandbox",
            "--disable-gpu",
            "--no-first-run",
            "--user-data-dir=" + profile.string(),
            "about:blank"};
}

// Starts the script as a terminal would: a shell that execs it.
pid_t startChromium(const fs::path& profile) {
    return testing::startFromShell(kChromium, chromiumArguments(profile));
}

// Ends a process and everything below it.
void killTree(pid_t root) {
    const ProcFs procFs;
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        for (const pid_t child : procFs.children(pid))
            pending.push_back(child);
        ::kill(pid, SIGKILL);
    }
}

// The baseline: the same start of the script, ended by SIGTERM as soon as this process sees the
// shell run the script (polling its /proc entry without pause), without Meridel: the earliest
// moment the start can be told to be Chromium's.
void chromiumExecThenQuitWithoutMeridel(benchmark::State& state) {
    testing::TemporaryFolder folder;
    const ProcFs procFs;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = startChromium(folder / "profile");
        for (;;) {
            const auto arguments = procFs.arguments(pid);
            if ((arguments.size() > 1 && arguments[1] == kChromium) ||
                std::chrono::steady_clock::now() - start > 5s)
                break;
        }
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        killTree(pid);
    }
}
BENCHMARK(chromiumExecThenQuitWithoutMeridel)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(bench::rounds(7))
    ->ReportAggregatesOnly(true);

// An ordinary start of the script-wrapped Chromium while Meridel manages its desktop entry: from
// the start to the quit request ending it. Between rounds the instance Meridel started in its
// place is ended with all its processes.
void chromiumTakeoverDelay(benchmark::State& state) {
    testing::TemporaryFolder folder;
    const testing::ScopedEnvironment data("XDG_DATA_HOME", (folder / "data").c_str());
    std::string exec = kChromium;
    for (const auto& argument : chromiumArguments(folder / "profile"))
        exec += " \"" + argument + "\"";
    const fs::path entry =
        folder.write("data/applications/bench-chromium.desktop",
                     "[Desktop Entry]\nType=Application\nName=Chromium\nExec=" + exec + "\n");
    EventLoop loop;
    LinuxWorkspace workspace(loop, {.applicationFolders = {}});
    FilePreferences preferences(folder / "defaults.json");
    auto model = MeridelModel::create(
        ConfigurationRepository(folder / "Meridel/configuration.json"),
        {workspace, preferences, loop, [] { return std::string("UTC"); }, std::nullopt});
    model->start();
    const auto added = model->addApplication(entry);
    if (!added) {
        state.SkipWithError("the entry could not be added");
        return;
    }
    (void)model->setTimeZone("Asia/Tokyo", added.value());
    loop.runUntil([] { return false; }, 50ms);

    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = startChromium(folder / "profile");
        int status = 0;
        const bool ended =
            loop.runUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 10s);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        killTree(pid);
        if (!ended) {
            state.SkipWithError("the ordinary start was not taken over");
            ::waitpid(pid, nullptr, 0);
            break;
        }
        loop.runUntil([&] { return !model->managedProcessConfigurations().empty(); }, 10s);
        for (const auto& [managed, configuration] : model->managedProcessConfigurations())
            killTree(managed);
        loop.runUntil(
            [&] {
                return model->managedProcessConfigurations().empty() && model->operations().empty();
            },
            10s);
    }
}
BENCHMARK(chromiumTakeoverDelay)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(bench::rounds(7))
    ->ReportAggregatesOnly(true);

} // namespace
