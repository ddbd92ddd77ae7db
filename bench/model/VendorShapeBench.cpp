// The takeover of programs packaged as vendors package them (a wrapper script that stays, a
// launcher that starts the program detached and exits, `env` in the command, Chrome's wrapper),
// on the real platform: from an ordinary start to the moment no process of that start remains,
// against the same start ended by a watcher that knows it at once, without Meridel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <set>
#include <spawn.h>
#include <sys/wait.h>

#include "BenchRounds.h"
#include "EventLoop.h"
#include "LinuxWorkspace.h"
#include "TemporaryFolder.h"
#include "VendorShapes.h"
#include "desktop/FilePreferences.h"
#include "model/MeridelModel.h"
#include "processes/ProcFs.h"

extern char** environ;

namespace {

using namespace meridel;
using namespace std::chrono_literals;
using linux_platform::FilePreferences;
using linux_platform::LinuxWorkspace;
using linux_platform::ProcFs;
using testing::EventLoop;
namespace fs = std::filesystem;

constexpr const char* kTagName = "MERIDEL_BENCH_START";

// The processes of one start, told by a tag in their environment that nothing else carries:
// the start's root and whatever it runs, detached or not. What Meridel starts in its place does
// not carry it.
class StartedProcesses {
public:
    StartedProcesses(pid_t root, std::string tag) : tag_(std::move(tag)) { remember(root); }

    // Takes in the processes that appeared since the last look.
    void look() {
        for (const pid_t pid : procFs_.processIds()) {
            if (untagged_.count(pid) || tagged_.count(pid))
                continue;
            const auto stat = procFs_.stat(pid);
            if (!stat)
                continue;
            // No environment shows in the middle of an exec: looked at again later.
            const auto environment = procFs_.environmentValues(pid, {kTagName});
            if (!environment)
                continue;
            const auto tag = environment->find(kTagName);
            if (tag != environment->end() && tag->second == tag_)
                tagged_[pid] = stat->startTicks;
            else if (!stat->hasNotExecuted()) // a fresh child may not have its own image yet
                untagged_.insert(pid);
        }
    }
    bool anyRunning() {
        look();
        for (const auto& [pid, start] : tagged_)
            if (const auto stat = procFs_.stat(pid);
                stat && !stat->isZombie() && stat->startTicks == start)
                return true;
        return false;
    }
    bool runs(const fs::path& executable) {
        look();
        for (const auto& [pid, start] : tagged_)
            if (procFs_.executableIdentity(pid) == identity(executable))
                return true;
        return false;
    }
    void killAll() {
        for (const auto& [pid, start] : tagged_)
            if (const auto stat = procFs_.stat(pid); stat && stat->startTicks == start)
                ::kill(pid, SIGKILL);
    }

private:
    void remember(pid_t pid) {
        if (const auto stat = procFs_.stat(pid))
            tagged_[pid] = stat->startTicks;
    }
    static std::optional<std::pair<dev_t, ino_t>> identity(const fs::path& path) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0)
            return std::nullopt;
        return std::pair{info.st_dev, info.st_ino};
    }

    ProcFs procFs_;
    std::string tag_;
    std::map<pid_t, std::uint64_t> tagged_;
    std::set<pid_t> untagged_;
};

// Starts the shape's command with `argument`, tagged; the root's id.
pid_t startTagged(const std::vector<std::string>& command, const std::string& tag) {
    std::vector<char*> argv;
    for (const auto& part : command)
        argv.push_back(const_cast<char*>(part.c_str()));
    std::string file = "notes.txt";
    argv.push_back(file.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable)
        variables.emplace_back(*variable);
    variables.push_back(std::string(kTagName) + "=" + tag);
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

// Ends every process Meridel started from this process (they carry its launch marker and stay
// this process's descendants, as it is their subreaper).
void killManagedDescendants() {
    const ProcFs procFs;
    const pid_t self = ::getpid();
    for (const pid_t pid : procFs.processIds()) {
        if (!procFs.environmentValue(pid, "MERIDEL_MANAGED"))
            continue;
        for (pid_t up = pid; up > 1;) {
            const auto stat = procFs.stat(up);
            if (!stat)
                break;
            if (stat->parent == self) {
                ::kill(pid, SIGKILL);
                break;
            }
            up = stat->parent;
        }
    }
}

// The rounds' times; the median is reported as a counter of its own, in milliseconds.
class RoundTimes {
public:
    void add(std::chrono::steady_clock::duration time) {
        times_.push_back(std::chrono::duration<double, std::milli>(time).count());
    }
    void report(benchmark::State& state) {
        if (times_.empty())
            return;
        std::sort(times_.begin(), times_.end());
        state.counters["median_ms"] = times_[times_.size() / 2];
        state.counters["max_ms"] = times_.back();
    }

private:
    std::vector<double> times_;
};

const testing::VendorShape& shapeOf(const benchmark::State& state) {
    return testing::vendorShapes()[static_cast<std::size_t>(state.range(0))];
}

// A fresh layout of the shape's vendor folder and entry.
struct Layout {
    explicit Layout(const testing::VendorShape& shape)
        : vendor(testing::layOutVendorFiles(folder / "opt/chat/files", "")),
          entry(folder.write(
              "data/applications/bench-chat.desktop",
              "[Desktop Entry]\nType=Application\nName=Chat\nExec=" + shape.exec(vendor) + "\n")),
          command(shape.start(vendor)) {}

    testing::TemporaryFolder folder;
    testing::ScopedEnvironment data{"XDG_DATA_HOME", (folder / "data").c_str()};
    testing::VendorFiles vendor;
    fs::path entry;
    std::vector<std::string> command;
};

// The baseline: a watcher polling without pause ends every process of the start once the start
// runs the program, and waits until none is left. No Meridel runs.
void vendorStartEndedWithoutMeridel(benchmark::State& state) {
    const Layout layout(shapeOf(state));
    RoundTimes times;
    int round = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string tag = "baseline-" + std::to_string(++round);
        const pid_t root = startTagged(layout.command, tag);
        StartedProcesses started(root, tag);
        while (!started.runs(layout.vendor.executable) &&
               std::chrono::steady_clock::now() - start < 5s) {
        }
        started.killAll();
        while (started.anyRunning() && std::chrono::steady_clock::now() - start < 10s)
            ::waitpid(-1, nullptr, WNOHANG);
        const auto time = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(time).count());
        times.add(time);
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
    times.report(state);
    state.SetLabel(shapeOf(state).name);
}

// An ordinary start while Meridel manages the entry (started from Meridel once before, so that
// what it runs is known): from the start until no process of it is left. Between rounds the
// instance Meridel started in its place is ended.
void vendorTakeoverDelay(benchmark::State& state) {
    const Layout layout(shapeOf(state));
    EventLoop loop;
    LinuxWorkspace workspace(loop, {.applicationFolders = {}});
    FilePreferences preferences(layout.folder / "defaults.json");
    auto model = MeridelModel::create(
        ConfigurationRepository(layout.folder / "Meridel/configuration.json"),
        {workspace, preferences, loop, [] { return std::string("UTC"); }, std::nullopt});
    model->start();
    const auto added = model->addApplication(layout.entry);
    if (!added) {
        state.SkipWithError("the entry could not be added");
        return;
    }
    const Uuid id = added.value();
    (void)model->setTimeZone("Asia/Tokyo", id);
    // Again at every look: a launcher may still be on its way to the program.
    const auto stopManaged = [&] {
        return loop.runUntil(
            [&] {
                killManagedDescendants();
                return model->status(id) == ApplicationRuntimeStatus::notRunning() &&
                       model->operations().empty();
            },
            10s);
    };
    model->launchOrRestart(id);
    loop.runUntil([&] { return model->status(id) == ApplicationRuntimeStatus::runningManaged(); },
                  10s);
    // Long enough for what the launch runs to be learned.
    loop.runUntil([] { return false; }, 1500ms);
    stopManaged();
    // Looks at the processes every millisecond while a start is measured.
    const auto ticks = loop.repeatEvery(1ms, [] {});

    RoundTimes times;
    int round = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string tag = "managed-" + std::to_string(++round);
        const pid_t root = startTagged(layout.command, tag);
        StartedProcesses started(root, tag);
        const bool ended = loop.runUntil(
            [&] {
                ::waitpid(root, nullptr, WNOHANG);
                return !started.anyRunning();
            },
            10s);
        const auto time = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(time).count());
        times.add(time);
        if (!ended) {
            started.killAll();
            state.SkipWithError("the ordinary start was not ended");
            break;
        }
        loop.runUntil([&] { return !model->managedProcessConfigurations().empty(); }, 10s);
        if (!stopManaged()) {
            state.SkipWithError("the relaunched instance did not end");
            break;
        }
    }
    times.report(state);
    state.SetLabel(shapeOf(state).name);
}

void eachShape(benchmark::internal::Benchmark* benchmark) {
    for (std::size_t i = 0; i < testing::vendorShapes().size(); ++i)
        benchmark->Arg(static_cast<int64_t>(i));
}

BENCHMARK(vendorStartEndedWithoutMeridel)
    ->Apply(eachShape)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::rounds(9));
BENCHMARK(vendorTakeoverDelay)
    ->Apply(eachShape)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::rounds(9));

} // namespace
