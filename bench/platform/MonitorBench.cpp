#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "BenchRounds.h"
#include "BundleBuilder.h"
#include "EventLoop.h"
#include "LinuxWorkspace.h"
#include "TemporaryFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using meridel::RunningApplicationPointer;
using meridel::WorkspaceNotice;
using meridel::linux_platform::LinuxWorkspace;
using meridel::linux_platform::ProcessTable;
using meridel::linux_platform::ProcFs;
using meridel::testing::EventLoop;

pid_t spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return 0;
    return pid;
}

double seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// From exec of a watched bundle, started outside Meridel, to its launch notice on the main
// thread. The periodic scan is slowed right down so only the watch can be the source.
void watchedLaunchNotice(benchmark::State& state) {
    meridel::testing::TemporaryFolder folder;
    const auto bundle = meridel::testing::BundleBuilder(folder / "Bench.app").testProgram().build();
    const std::string executable = (bundle / "Contents/MacOS/App").string();
    EventLoop loop;
    LinuxWorkspace workspace(
        loop, {.applicationFolders = {folder / "Applications"}, .scanInterval = 60s});
    workspace.watchBundles({bundle});
    loop.runUntil([] { return false; }, 20ms);

    pid_t launched = 0;
    pid_t ended = 0;
    auto subscription = workspace.subscribe(
        [&](WorkspaceNotice notice, const RunningApplicationPointer& application) {
            (notice == WorkspaceNotice::didLaunch ? launched : ended) =
                application->processIdentifier();
        });
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = spawn({executable});
        const bool seen = loop.runUntil([&] { return launched == pid; }, 5s);
        state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start));
        if (!seen)
            state.SkipWithError("launch not noticed");
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        loop.runUntil([&] { return ended == pid; }, 5s);
    }
}
BENCHMARK(watchedLaunchNotice)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(meridel::bench::rounds(30));

// The baseline for the notice: starting and reaping a trivial program.
void spawnAndReap(benchmark::State& state) {
    for (auto _ : state) {
        const pid_t pid = spawn({"/bin/true"});
        ::waitpid(pid, nullptr, 0);
    }
}
BENCHMARK(spawnAndReap)->Unit(benchmark::kMillisecond);

// A scan of /proc for bundle processes, as the workspace's list of running applications does
// every time the model asks; the time shown is per 100 processes.
void fullScanPer100Processes(benchmark::State& state) {
    ProcessTable table;
    const auto count = static_cast<double>(ProcFs().processIds().size());
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto found = table.scan();
        benchmark::DoNotOptimize(found.data());
        state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start) * 100.0 / count);
    }
    state.counters["processes"] = count;
}
BENCHMARK(fullScanPer100Processes)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The first scan, when every process is new to the table; per 100 processes.
void coldScanPer100Processes(benchmark::State& state) {
    const auto count = static_cast<double>(ProcFs().processIds().size());
    for (auto _ : state) {
        ProcessTable table;
        const auto start = std::chrono::steady_clock::now();
        auto found = table.scan();
        benchmark::DoNotOptimize(found.data());
        state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start) * 100.0 / count);
    }
}
BENCHMARK(coldScanPer100Processes)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The monitor's periodic look: the list of process ids only; per 100 processes.
void idListPer100Processes(benchmark::State& state) {
    const ProcFs procFs;
    const auto count = static_cast<double>(procFs.processIds().size());
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto ids = procFs.processIds();
        benchmark::DoNotOptimize(ids.data());
        state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start) * 100.0 / count);
    }
}
BENCHMARK(idListPer100Processes)->UseManualTime()->Unit(benchmark::kMicrosecond);

// CPU used by the idle monitor while a few hundred processes run, as a share of one core.
// MERIDEL_BENCH_IDLE_SECONDS sets the window (10 s by default).
void idleMonitorCpu(benchmark::State& state) {
    const char* window = std::getenv("MERIDEL_BENCH_IDLE_SECONDS");
    const auto duration =
        std::chrono::milliseconds(static_cast<long>(1000 * (window ? std::atof(window) : 10.0)));
    std::vector<pid_t> sleepers;
    for (int i = 0; i < 300; ++i)
        sleepers.push_back(spawn({"/bin/sleep", "600"}));
    meridel::testing::TemporaryFolder folder;
    for (auto _ : state) {
        EventLoop loop;
        LinuxWorkspace workspace(loop, {.applicationFolders = {folder / "Applications"}});
        // Past start-up, and past the age at which new processes are looked at again.
        loop.runUntil([] { return false; }, 3500ms);
        timespec before{}, after{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
        // The main thread sleeps: only the monitor's own work is counted.
        std::this_thread::sleep_for(duration);
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
        const double used =
            double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
        state.counters["cpu_percent_of_one_core"] = 100.0 * used / seconds(duration);
        state.counters["processes"] = static_cast<double>(ProcFs().processIds().size());
    }
    for (const pid_t pid : sleepers) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}
BENCHMARK(idleMonitorCpu)->Iterations(1)->Unit(benchmark::kSecond);

// The share of a core a watcher of processes uses while an unrelated program starts RATE
// processes a second that live 1.5 s each (as a compiler's do), or that end at once (life 0).
// The watcher is Meridel's workspace, or the baseline: a plain reader that lists /proc every
// 0.5 s and reads each new process's stat and program once, the least any watcher can do.
// MERIDEL_BENCH_CHURN_SECONDS sets the window (10 s by default).
enum class Watcher { meridel, plainReader };

double processCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The baseline, on a thread of its own until `stop`.
void plainReader(const std::atomic<bool>& stop) {
    std::set<int> seen;
    char path[64];
    char buffer[1024];
    while (!stop) {
        std::set<int> now;
        if (DIR* proc = ::opendir("/proc")) {
            while (const dirent* entry = ::readdir(proc)) {
                const int pid = std::atoi(entry->d_name);
                if (pid <= 0)
                    continue;
                now.insert(pid);
                if (seen.count(pid))
                    continue;
                std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
                const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
                if (fd >= 0) {
                    benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
                    ::close(fd);
                }
                std::snprintf(path, sizeof path, "/proc/%d/exe", pid);
                benchmark::DoNotOptimize(::readlink(path, buffer, sizeof buffer));
            }
            ::closedir(proc);
        }
        seen.swap(now);
        std::this_thread::sleep_for(500ms);
    }
}

void churnCpu(benchmark::State& state, Watcher watcher, const char* life) {
    const char* window = std::getenv("MERIDEL_BENCH_CHURN_SECONDS");
    // A smoke run only shows that it still runs: short waits, whose figures mean nothing.
    const bool smoke = std::getenv("MERIDEL_BENCH_SMOKE") != nullptr;
    const double measured = smoke ? 0.5 : window ? std::atof(window) : 10.0;
    const auto rate = state.range(0);
    meridel::testing::TemporaryFolder folder;
    const auto bundle = meridel::testing::BundleBuilder(folder / "Bench.app").testProgram().build();
    for (auto _ : state) {
        EventLoop loop;
        std::optional<LinuxWorkspace> workspace;
        std::atomic<bool> stop{false};
        std::thread reader;
        if (watcher == Watcher::meridel) {
            workspace.emplace(
                loop, LinuxWorkspace::Options{.applicationFolders = {folder / "Applications"}});
            workspace->watchBundles({bundle});
            loop.runUntil([] { return false; }, smoke ? 300ms : 3500ms);
        } else {
            reader = std::thread([&] { plainReader(stop); });
        }
        const double warmUp = smoke ? 0.2 : 2.0;
        const pid_t churn = spawn(
            {MERIDEL_CHURN, std::to_string(rate), life, std::to_string(warmUp + measured + 0.5)});
        // Past the first lives, and past the age at which a process is looked at again.
        std::this_thread::sleep_for(std::chrono::duration<double>(warmUp));
        const double before = processCpuSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(measured));
        const double used = processCpuSeconds() - before;
        ::waitpid(churn, nullptr, 0);
        stop = true;
        if (reader.joinable())
            reader.join();
        state.counters["cpu_percent_of_one_core"] = 100.0 * used / measured;
        state.counters["us_per_process"] = 1e6 * used / (measured * double(rate));
    }
}
void churnMeridel(benchmark::State& state) {
    churnCpu(state, Watcher::meridel, "1.5");
}
void churnPlainReader(benchmark::State& state) {
    churnCpu(state, Watcher::plainReader, "1.5");
}
void shortLivedMeridel(benchmark::State& state) {
    churnCpu(state, Watcher::meridel, "0");
}
void shortLivedPlainReader(benchmark::State& state) {
    churnCpu(state, Watcher::plainReader, "0");
}
BENCHMARK(churnPlainReader)->Arg(50)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(churnMeridel)->Arg(50)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(shortLivedPlainReader)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(shortLivedMeridel)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
