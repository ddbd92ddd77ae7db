// `meridel list --json` with 20 applications, against the same list asked by a plain D-Bus call
// (busctl), both started as programs, with the real Meridel serving on a private session bus.
// Goal: the command adds at most 20 ms.
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "BundleBuilder.h"
#include "HomeEnvironment.h"
#include "PrivateSessionBus.h"
#include "RecordBuilder.h"
#include "TemporaryFolder.h"
#include "base/BusInterface.h"
#include "storage/ConfigurationRepository.h"

namespace {

using namespace meridel;
using namespace meridel::testing;
namespace fs = std::filesystem;

// Runs a program to its end with the bus and home given, its output discarded; its status.
int run(std::vector<std::string> command, const std::vector<std::string>& environment,
        pid_t* started = nullptr) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries = environment;
    std::vector<char*> envp;
    for (auto& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    const int spawned =
        ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    if (started) {
        *started = child;
        return 0;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A home with 20 managed applications, and Meridel serving it on a bus of its own.
struct World {
    World() {
        std::vector<ManagedApplication> records;
        for (int i = 0; i < 20; ++i) {
            const std::string name = "App " + std::to_string(i);
            const std::string identifier = "org.example.app" + std::to_string(i);
            const auto bundle = BundleBuilder(home / ("Applications/" + name + ".app"))
                                    .identifier(identifier)
                                    .info("CFBundleName", name)
                                    .build();
            records.push_back(RecordBuilder(name, identifier, bundle.string()).zone("Asia/Tokyo"));
        }
        (void)ConfigurationRepository(home / "data/Meridel/configuration.json").save({1, records});
        environment = homeEnvironment(home.path(), bus.address());
        run({MERIDEL_PROGRAM, "--autostart"}, environment, &meridel);
        // Ready once it answers.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (run({MERIDEL_COMMAND, "list", "--no-start"}, environment) != 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~World() {
        if (meridel > 0) {
            ::kill(meridel, SIGTERM);
            ::waitpid(meridel, nullptr, 0);
        }
    }

    PrivateSessionBus bus;
    TemporaryFolder home;
    std::vector<std::string> environment;
    pid_t meridel = 0;
};

double secondsOf(const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void listJsonAgainstPlainCall(benchmark::State& state) {
    static World world;
    double command = 0;
    double plain = 0;
    int failures = 0;
    for (auto _ : state) {
        const double commandTime = secondsOf([&] {
            failures += run({MERIDEL_COMMAND, "list", "--json"}, world.environment) != 0;
        });
        plain += secondsOf([&] {
            failures += run({"busctl", "--user", "--json=short", "call", bus::kServiceName,
                             bus::kObjectPath, bus::kInterface, bus::kList},
                            world.environment) != 0;
        });
        command += commandTime;
        state.SetIterationTime(commandTime);
    }
    const auto count = static_cast<double>(state.iterations());
    state.counters["plain_call_ms"] = plain / count * 1000;
    state.counters["added_ms"] = (command - plain) / count * 1000;
    if (failures)
        state.SkipWithError("a call failed");
}
BENCHMARK(listJsonAgainstPlainCall)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
