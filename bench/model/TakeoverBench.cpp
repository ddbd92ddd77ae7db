#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include "BundleBuilder.h"
#include "BundleChecks.h"
#include "EventLoop.h"
#include "FilePreferences.h"
#include "LinuxWorkspace.h"
#include "MeridelModel.h"
#include "TemporaryFolder.h"

extern char** environ;

namespace {

using namespace meridel;
using namespace std::chrono_literals;
using linux_platform::EventLoop;
using linux_platform::FilePreferences;
using linux_platform::LinuxWorkspace;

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
BENCHMARK(takeoverDelay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
