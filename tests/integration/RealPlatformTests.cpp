// The real model on the real Linux platform: throwaway bundles, real processes, a real loop.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "BundleBuilder.h"
#include "LinuxWorkspace.h"
#include "RealModel.h"
#include "TemporaryFolder.h"
#include "VendorShapes.h"
#include "model/MeridelModel.h"
#include "processes/ProcFs.h"
#include "storage/FileIO.h"
#include "storage/Uuid.h"

namespace meridel::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BundleBuilder;
using S = ApplicationRuntimeStatus;

class RealPlatform : public ::testing::Test, protected testing::RealModel {
protected:
    RealPlatform() : RealModel({.applicationFolders = {"Applications"}, .waitLimit = 15s}) {}

    std::shared_ptr<MeridelModel> makeModel(const std::vector<fs::path>& bundles,
                                            std::optional<fs::path> library = std::nullopt) {
        std::vector<ManagedApplication> applications;
        for (const auto& bundle : bundles)
            applications.push_back(recordOf(bundle, "Asia/Kathmandu"));
        saveRecords(applications);
        return createModel(std::move(library));
    }

    // A throwaway bundle of the test program, stopped at the end.
    fs::path testBundle(const std::string& name, const std::string& identifier,
                        const std::string& behaviour = "") {
        const auto bundle = BundleBuilder(folder / (name + ".app"))
                                .identifier(identifier)
                                .testProgram(behaviour)
                                .build();
        bundlesToStop.push_back(bundle);
        return bundle;
    }

    // A started model managing the bundle in Asia/Kathmandu; the record's id.
    Uuid startManaging(const fs::path& bundle) {
        makeModel({bundle});
        model->start();
        return model->applications()[0].id;
    }

    void TearDown() override {
        stop();
        // Only a process that is still the one that recorded its start: an id that has ended
        // may belong to anything by now, a thread of this test program included.
        for (const auto& bundle : bundlesToStop)
            for (const auto& record : testing::launchRecords(bundle)) {
                const pid_t pid = record["pid"].get<pid_t>();
                const auto stat = ProcFs().stat(pid);
                if (stat && stat->startTicks == record["startTicks"].get<std::uint64_t>())
                    ::kill(pid, SIGKILL);
            }
    }

    // The first start of the program recorded in `bundle` that Meridel made (it carries the
    // launch's marker), from record `from` on.
    static std::optional<nlohmann::json> managedStart(const fs::path& bundle,
                                                      std::size_t from = 0) {
        const auto records = testing::launchRecords(bundle);
        for (std::size_t i = from; i < records.size(); ++i)
            if (records[i]["environment"].contains("MERIDEL_MANAGED"))
                return records[i];
        return std::nullopt;
    }

    // Waits for the receipt of a compatibility launch of the test program (a program without
    // WebKit) and for the program's one launch record. The receipt comes from the library's
    // start-up, the record from the program's main.
    bool waitForReceipt(const Uuid& id, const fs::path& program) {
        const std::string expected =
            "兼容组件已加载，但报告异常：当前 WebKit 不支持网页时区覆盖；仅启用了本地时区兼容。";
        return waitUntil([&] {
            const auto found = model->compatibilityMessages().find(id);
            return found != model->compatibilityMessages().end() && found->second == expected &&
                   testing::launchRecords(program).size() == 1;
        });
    }

    std::vector<fs::path> bundlesToStop;
};

TEST_F(RealPlatform, LaunchRunsTheProgramInItsZoneAndARestartReplacesIt) {
    const auto bundle = testBundle("Clock", "com.example.clock");
    const Uuid id = startManaging(bundle);

    model->launchOrRestart(id);
    ASSERT_TRUE(waitUntil([&] {
        return model->status(id) == S::runningManaged() &&
               testing::launchRecords(bundle).size() == 1;
    })) << model->status(id).title();
    auto records = testing::launchRecords(bundle);
    ASSERT_EQ(records.size(), 1u);
    const auto environment = records[0]["environment"];
    EXPECT_EQ(environment["TZ"], "Asia/Kathmandu");
    const std::string marker = environment["MERIDEL_MANAGED"];
    ASSERT_TRUE(Uuid::parse(marker));
    EXPECT_EQ(Uuid::parse(marker)->toString(), marker); // canonical upper-case form
    const pid_t first = records[0]["pid"];
    EXPECT_TRUE(model->managedProcessConfigurations().count(first));
    EXPECT_TRUE(preferences.contains("managedSessions"));

    model->launchOrRestart(id);
    ASSERT_TRUE(waitUntil([&] {
        return testing::launchRecords(bundle).size() == 2 &&
               model->status(id) == S::runningManaged();
    }));
    records = testing::launchRecords(bundle);
    EXPECT_NE(records[1]["pid"], first);
    EXPECT_EQ(::kill(first, 0), -1); // the first instance was asked to quit, and did
    EXPECT_FALSE(model->managedProcessConfigurations().count(first));
}

// Meridel runs from a bundle of its own, and a child it spawns runs Meridel's program until its
// exec completes. Here the test program stands for Meridel: a bundle in the application folder
// whose executable links to it, so that moment would name that bundle.
TEST_F(RealPlatform, EveryLaunchAndRestartIsRecordedAsTheApplicationItStarted) {
    const auto host = BundleBuilder(folder / "Applications/Host.app")
                          .identifier("com.example.host")
                          .executableFile(false)
                          .build();
    fs::create_symlink(fs::read_symlink("/proc/self/exe"), host / "Contents/MacOS/App");
    const auto bundle = testBundle("Clock", "com.example.clock");
    const Uuid id = startManaging(bundle);

    constexpr std::size_t kLaunches = 12;
    for (std::size_t launch = 1; launch <= kLaunches; ++launch) {
        SCOPED_TRACE(launch);
        model->launchOrRestart(id);
        ASSERT_TRUE(waitUntil([&] {
            return testing::launchRecords(bundle).size() == launch && model->operations().empty();
        })) << model->status(id).title();
        const pid_t pid = testing::launchRecords(bundle).back()["pid"];
        EXPECT_EQ(model->status(id), S::runningManaged());
        EXPECT_TRUE(model->managedProcessConfigurations().count(pid));
        const auto process = workspace.runningApplication(pid);
        ASSERT_TRUE(process);
        EXPECT_EQ(process->bundleIdentifier(), "com.example.clock");
        // One instance of the application; the host's processes are the test programs only.
        std::size_t instances = 0;
        for (const auto& running : workspace.runningApplications()) {
            if (running->bundleIdentifier() == "com.example.clock") {
                ++instances;
            } else if (running->bundleIdentifier() == "com.example.host") {
                EXPECT_NE(running->processIdentifier(), pid);
            }
        }
        EXPECT_EQ(instances, 1u);
    }
    // The saved sessions name only the application's own process.
    const auto saved = preferences.data("managedSessions");
    ASSERT_TRUE(saved);
    const auto sessions = nlohmann::json::parse(*saved);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0]["bundleIdentifier"], "com.example.clock");
    EXPECT_EQ(sessions[0]["processIdentifier"], testing::launchRecords(bundle).back()["pid"]);
}

// The zone is changed while a restart is quitting the old instance: the new one is recorded with
// the zone it was started in and shows it needs a restart, and is never taken over, although its
// launch notice comes after the launch was recorded.
TEST_F(RealPlatform, AnInstanceMeridelStartedIsNeverTakenOverAfterTheZoneChanged) {
    const auto bundle = testBundle("Diary", "com.example.diary");
    const Uuid id = startManaging(bundle);
    model->launchOrRestart(id);
    // Recorded by the program itself: a quit request before then would end it unrecorded.
    ASSERT_TRUE(waitUntil([&] {
        return model->status(id) == S::runningManaged() &&
               testing::launchRecords(bundle).size() == 1;
    }));

    model->launchOrRestart(id);
    ASSERT_EQ(model->status(id), S::quitting());
    ASSERT_TRUE(model->setTimeZone("America/New_York", id));
    ASSERT_TRUE(waitUntil(
        [&] { return testing::launchRecords(bundle).size() == 2 && model->operations().empty(); }));
    const pid_t relaunched = testing::launchRecords(bundle).back()["pid"];
    EXPECT_EQ(testing::launchRecords(bundle).back()["environment"]["TZ"], "Asia/Kathmandu");
    // Through the launch notice and two passes of the takeover.
    pause(4500ms);
    EXPECT_EQ(::kill(relaunched, 0), 0);
    EXPECT_EQ(testing::launchRecords(bundle).size(), 2u);
    EXPECT_TRUE(testing::signalRecords(bundle).empty() ||
                testing::signalRecords(bundle).back()["pid"] != relaunched);
    EXPECT_EQ(model->status(id), S::runningNeedsRestart());
}

// A program of several processes, as browsers are: only its root is an instance.
TEST_F(RealPlatform, AProgramWithHelpersIsOneInstanceThatARestartEndsWhole) {
    const auto bundle = testBundle("Browser", "com.example.browser", "helpers=3");
    const Uuid id = startManaging(bundle);
    pause(50ms); // the monitor arms its watch
    const auto alive = [](const nlohmann::json& record) {
        return ::kill(record["pid"].get<pid_t>(), 0) == 0;
    };
    const auto instances = [&] {
        std::vector<pid_t> found;
        for (const auto& running : workspace.runningApplications())
            if (running->bundleIdentifier() == "com.example.browser")
                found.push_back(running->processIdentifier());
        return found;
    };

    model->launchOrRestart(id);
    ASSERT_TRUE(waitUntil(
        [&] { return testing::helperRecords(bundle).size() == 3 && model->operations().empty(); }));
    const pid_t first = testing::launchRecords(bundle).at(0)["pid"];
    // Through the helpers' launch notices and a pass of the takeover: nothing is taken over.
    pause(2500ms);
    EXPECT_EQ(instances(), std::vector<pid_t>{first});
    EXPECT_EQ(model->status(id), S::runningManaged());
    EXPECT_TRUE(testing::signalRecords(bundle).empty());

    // A restart asks the root alone, and every process of the old instance ends.
    model->launchOrRestart(id);
    ASSERT_TRUE(waitUntil(
        [&] { return testing::helperRecords(bundle).size() == 6 && model->operations().empty(); }));
    const auto helpers = testing::helperRecords(bundle);
    ASSERT_TRUE(waitUntil([&] {
        return std::none_of(helpers.begin(), helpers.begin() + 3, alive) && ::kill(first, 0) != 0;
    }));
    EXPECT_EQ(testing::signalRecords(bundle).size(), 1u); // the root's, relayed to its helpers
    const pid_t second = testing::launchRecords(bundle).at(1)["pid"];
    EXPECT_EQ(instances(), std::vector<pid_t>{second});
    EXPECT_EQ(model->status(id), S::runningManaged());
}

// A desktop entry whose command is a wrapper script that execs the real program, as Linux
// programs come: managed, launched and taken over through the real model.
class RealEntry : protected testing::DataHome, public RealPlatform {
protected:
    // The test program outside any bundle (folder/Tool), a wrapper script that execs it
    // (folder/bin/tool) and the entry `<identifier>.desktop` whose command is the script.
    struct ScriptEntry {
        fs::path program; // the program's folder, where it records its starts
        fs::path script;
        fs::path entry;
    };
    ScriptEntry makeScriptEntry(const std::string& identifier, const std::string& behaviour = "") {
        const auto program =
            BundleBuilder(folder / "Tool").identifier(std::nullopt).testProgram(behaviour).build();
        bundlesToStop.push_back(program);
        const fs::path script =
            folder.write("bin/tool", "#!/bin/sh\nexec \"" +
                                         (program / "Contents/MacOS/App").string() + "\" \"$@\"\n");
        fs::permissions(script, fs::perms::owner_all);
        const fs::path entry = data.write(
            "applications/" + identifier + ".desktop",
            "[Desktop Entry]\nType=Application\nName=Tool\nExec=" + script.string() + " %U\n");
        return {program, script, entry};
    }

    // A started model with no applications yet.
    void startEmptyModel(std::optional<fs::path> library = std::nullopt) {
        createModel(std::move(library));
        model->start();
    }
};

TEST_F(RealEntry, AnEntryIsLaunchedInItsZoneAndAnOrdinaryStartIsTakenOver) {
    const ScriptEntry tool = makeScriptEntry("org.example.Tool");
    const fs::path& program = tool.program;
    const fs::path& entry = tool.entry;
    startEmptyModel();
    const auto added = model->addApplication(entry);
    ASSERT_TRUE(added) << describe(added.error());
    const Uuid id = added.value();
    EXPECT_EQ(model->applications()[0].bundleIdentifier, "org.example.Tool");
    ASSERT_TRUE(model->setTimeZone("Asia/Kathmandu", id));

    model->launchOrRestart(id);
    ASSERT_TRUE(waitUntil([&] {
        return model->status(id) == S::runningManaged() &&
               testing::launchRecords(program).size() == 1;
    })) << model->status(id).title();
    EXPECT_EQ(testing::launchRecords(program)[0]["environment"]["TZ"], "Asia/Kathmandu");
    const pid_t managed = testing::launchRecords(program)[0]["pid"];

    // The program its script exec'd into is learned at a look at the running applications after
    // the exec (the 2-second refresh, in use); the test looks once itself before quitting it.
    workspace.runningApplications();
    // Quit it, then start it as a user would, through its script: taken over once, back in its
    // zone, started by Meridel.
    ::kill(managed, SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return model->status(id) == S::notRunning(); }));
    pause(300ms);
    const pid_t ordinary = startFromShell(tool.script);
    // The quit request may reach the program before it records its start.
    const auto relaunched = [&] { return managedStart(program, 1); };
    ASSERT_TRUE(waitUntil([&] { return relaunched() && model->status(id) == S::runningManaged(); }))
        << model->status(id).title();
    int status = 0;
    ASSERT_EQ(::waitpid(ordinary, &status, 0), ordinary); // the ordinary start was quit
    const auto record = *relaunched();
    EXPECT_NE(record["pid"], ordinary);
    EXPECT_EQ(record["environment"]["TZ"], "Asia/Kathmandu");
    EXPECT_TRUE(model->managedProcessConfigurations().count(record["pid"].get<pid_t>()));
    const auto count = testing::launchRecords(program).size();
    pause(2500ms); // and no second takeover
    EXPECT_EQ(testing::launchRecords(program).size(), count);
    EXPECT_EQ(::kill(record["pid"].get<pid_t>(), 0), 0);
}

TEST_F(RealEntry, AProgramThatEndsAtOnceShowsAsFailedWithWhereItsErrorsWent) {
    const fs::path entry =
        data.write("applications/org.example.Refuses.desktop",
                   "[Desktop Entry]\nType=Application\nName=Refuses\n"
                   "Exec=/bin/sh -c \"echo 'Running as root without --no-sandbox' >&2; exit 3\"\n");
    startEmptyModel();
    const auto added = model->addApplication(entry);
    ASSERT_TRUE(added) << describe(added.error());
    const Uuid id = added.value();
    model->launchOrRestart(id);
    ASSERT_TRUE(waitUntil([&] { return model->status(id).failureMessage().has_value(); }))
        << model->status(id).title();
    const fs::path log = folder / "state/Meridel/logs/org.example.Refuses.log";
    const std::string message =
        "Refuses 启动后随即退出（退出状态 3）。错误输出记录在 " + log.string() + "。";
    EXPECT_EQ(model->status(id), S::failed(message));
    EXPECT_EQ(model->alertMessage(), std::nullopt);
    const auto written = readFile(log);
    ASSERT_TRUE(written);
    EXPECT_NE(written.value().find("Running as root without --no-sandbox\n"), std::string::npos);
}

TEST_F(RealPlatform, AnOrdinaryLaunchIsTakenOverAndComesBackInTheZone) {
    const auto bundle = testBundle("Notes", "com.example.notes");
    const Uuid id = startManaging(bundle);
    pause(50ms); // the monitor arms its watch

    const pid_t ordinary = startFromShell(bundle / "Contents/MacOS/App");
    // The quit request may reach the program before it even records its start: either way it
    // ends through SIGTERM, and the program comes back with its zone, started by Meridel.
    const auto relaunched = [&] { return managedStart(bundle); };
    ASSERT_TRUE(
        waitUntil([&] { return relaunched() && model->status(id) == S::runningManaged(); }));
    int status = 0;
    ASSERT_EQ(::waitpid(ordinary, &status, 0), ordinary);
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    const auto record = *relaunched();
    EXPECT_NE(record["pid"], ordinary);
    EXPECT_EQ(record["environment"]["TZ"], "Asia/Kathmandu");
    EXPECT_TRUE(model->managedProcessConfigurations().count(record["pid"].get<pid_t>()));
}

// Adding and removing applications once made the process monitor scan without end; takeovers
// then waited for the quit limit, the end of the ordinary start unnoticed. Each round adds and
// removes an application, then starts the managed one ordinarily: the start in its place must
// come as soon as the ordinary one has ended, not at the limit. MERIDEL_TAKEOVER_ROUNDS sets
// the number of rounds (3 by default; 20 for a longer trial).
TEST_F(RealPlatform, TakeoversAfterAddsAndRemovesDoNotWaitForTheQuitLimit) {
    const auto bundle = testBundle("Notes", "com.example.notes");
    const auto other = testBundle("Other", "com.example.other");
    const Uuid id = startManaging(bundle);
    pause(50ms); // the monitor arms its watch
    const char* asked = std::getenv("MERIDEL_TAKEOVER_ROUNDS");
    const int rounds = asked ? std::max(1, std::atoi(asked)) : 3;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        const auto added = model->addApplication(other);
        ASSERT_TRUE(added) << describe(added.error());
        pause(100ms);
        model->removeApplication(added.value());
        pause(100ms);

        const std::size_t before = testing::launchRecords(bundle).size();
        const auto started = std::chrono::steady_clock::now();
        const pid_t ordinary = startFromShell(bundle / "Contents/MacOS/App");
        ASSERT_GT(ordinary, 0);
        const auto relaunched = [&] { return managedStart(bundle, before); };
        ASSERT_TRUE(
            waitUntil([&] { return relaunched() && model->status(id) == S::runningManaged(); }));
        const auto took = std::chrono::steady_clock::now() - started;
        ::waitpid(ordinary, nullptr, 0);
        EXPECT_LT(took, MeridelModel::kQuitTimeout / 2)
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        std::printf("round %d: the start in its place after %lld ms\n", round + 1,
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

        const pid_t managed = (*relaunched())["pid"].get<pid_t>();
        ::kill(managed, SIGTERM);
        ASSERT_TRUE(waitUntil([&] { return model->status(id) == S::notRunning(); }));
    }
}

// Any program of the user may lie in a bundle, and the table opens every bundle a process lies
// in; the application folders' bundles are opened at start. An Info.plist nesting 200,000
// arrays (3 MB) is refused there, not followed down to the end of the stack.
TEST_F(RealPlatform, ADeeplyNestedInfoPlistNeitherAtStartNorInARunningProgramBringsMeridelDown) {
    const auto deep =
        BundleBuilder(folder / "Applications/Deep.app")
            .testProgram()
            .infoPlistBytes(testing::deeplyNestedInfoPlist("com.example.deep", 200'000))
            .build();
    bundlesToStop.push_back(deep);
    // Meridel starting with the bundle in its application folder.
    LinuxWorkspace starting(loop, {.applicationFolders = {folder / "Applications"}});

    const auto bundle = testBundle("Notes", "com.example.notes");
    const Uuid id = startManaging(bundle);
    pause(50ms); // the monitor arms its watch
    startFromShell(deep / "Contents/MacOS/App");
    ASSERT_TRUE(waitUntil([&] { return testing::launchRecords(deep).size() == 1; }));
    // Both workspaces' scans have met the program: it is no application of a known identifier,
    // and Meridel goes on launching its own.
    const pid_t program = testing::launchRecords(deep)[0]["pid"];
    for (LinuxWorkspace* each : {&workspace, &starting}) {
        const auto found = each->runningApplication(program);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->bundleIdentifier(), std::nullopt);
    }
    model->launchOrRestart(id);
    EXPECT_TRUE(waitUntil([&] { return model->status(id) == S::runningManaged(); }))
        << model->status(id).title();
}

// The takeover keeps what the user asked of the ordinary start: the start in its place gets the
// same files and links, in the same folder.
TEST_F(RealPlatform, AnOrdinaryStartsFilesAndFolderReachTheStartInItsPlace) {
    const auto bundle = testBundle("Viewer", "com.example.viewer");
    const Uuid id = startManaging(bundle);
    pause(50ms); // the monitor arms its watch
    const fs::path documents = folder / "documents";
    fs::create_directories(documents);

    const pid_t ordinary = startFromShell(bundle / "Contents/MacOS/App",
                                          {"plan 2.pdf", "https://example.org/?q=1"}, documents);
    ASSERT_GT(ordinary, 0);
    const auto relaunched = [&] { return managedStart(bundle); };
    ASSERT_TRUE(
        waitUntil([&] { return relaunched() && model->status(id) == S::runningManaged(); }));
    const auto record = *relaunched();
    EXPECT_EQ(record["arguments"],
              (std::vector<std::string>{(bundle / "Contents/MacOS/App").string(), "plan 2.pdf",
                                        "https://example.org/?q=1"}));
    EXPECT_EQ(record["workingFolder"], documents.string());
    EXPECT_EQ(record["environment"]["TZ"], "Asia/Kathmandu");
}

TEST_F(RealPlatform, AProgramThatIgnoresTheQuitRequestEndsInTheTimeout) {
    const auto bundle = testBundle("Stubborn", "com.example.stubborn", "ignore-sigterm");
    makeModel({bundle});
    // Not started: no takeover; the program runs and has set itself up before it is asked.
    const pid_t ordinary = startFromShell(bundle / "Contents/MacOS/App");
    ASSERT_TRUE(waitUntil([&] { return !testing::launchRecords(bundle).empty(); }));
    const Uuid id = model->applications()[0].id;
    model->launchOrRestart(id);
    EXPECT_EQ(model->status(id), S::quitting());
    ASSERT_TRUE(waitUntil([&] { return model->alertMessage().has_value(); }, 20s));
    EXPECT_EQ(model->alertMessage(), "等待 Stubborn 退出超时。请保存工作并手动退出，然后重试。");
    EXPECT_EQ(::kill(ordinary, 0), 0);
    EXPECT_EQ(testing::signalRecords(bundle).size(), 1u);
    EXPECT_EQ(testing::launchRecords(bundle).size(), 1u); // nothing was launched
}

TEST_F(RealPlatform, ACompatibilityLaunchLoadsTheLibraryAndShowsItsReceipt) {
    // Under the sanitizer build the program carries ASan, which must otherwise come first.
    const testing::ScopedEnvironment sanitizer("ASAN_OPTIONS",
                                               "verify_asan_link_order=0:detect_leaks=0");
    const auto bundle = testBundle("Probe", "com.meridel.probe");
    makeModel({bundle}, fs::path(MERIDEL_SHIM));
    const Uuid id = model->applications()[0].id;
    model->setCompatibilityMode(true, id);
    model->start();

    model->launchOrRestart(id);
    ASSERT_TRUE(waitForReceipt(id, bundle)) << model->compatibilityMessages().at(id);
    const auto records = testing::launchRecords(bundle);
    ASSERT_EQ(records.size(), 1u);
    // The library took itself out of the environment before the program's own code ran.
    EXPECT_FALSE(records[0]["environment"].contains("LD_PRELOAD"));
    EXPECT_EQ(records[0]["environment"]["MERIDEL_COMPATIBILITY"], "1");
}

// The library acts in the process Meridel started from an entry after its wrapper script
// exec'd into a program that lies in no bundle, and not in the child that program starts.
TEST_F(RealEntry, ACompatibilityLaunchOfAnEntryReachesTheProgramItsScriptExecs) {
    const testing::ScopedEnvironment sanitizer("ASAN_OPTIONS",
                                               "verify_asan_link_order=0:detect_leaks=0");
    const ScriptEntry tool = makeScriptEntry("com.meridel.probe", "helpers=1");
    const fs::path& program = tool.program;
    const fs::path& entry = tool.entry;
    startEmptyModel(fs::path(MERIDEL_SHIM));
    const auto added = model->addApplication(entry);
    ASSERT_TRUE(added) << describe(added.error());
    const Uuid id = added.value();
    ASSERT_TRUE(model->setTimeZone("Asia/Kathmandu", id));
    ASSERT_TRUE(model->supportsCompatibilityMode(model->applications()[0]));
    model->setCompatibilityMode(true, id);
    ASSERT_TRUE(model->applications()[0].usesCompatibilityMode);

    model->launchOrRestart(id);
    ASSERT_TRUE(waitForReceipt(id, program)) << model->compatibilityMessages().at(id);
    const auto records = testing::launchRecords(program);
    EXPECT_FALSE(records[0]["environment"].contains("LD_PRELOAD"));
    EXPECT_EQ(records[0]["environment"]["TZ"], "Asia/Kathmandu");
    const auto mapsHoldTheLibrary = [](pid_t pid) {
        std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
        const std::string text{std::istreambuf_iterator<char>(maps), {}};
        return text.find(fs::path(MERIDEL_SHIM).filename().string()) != std::string::npos;
    };
    EXPECT_TRUE(mapsHoldTheLibrary(records[0]["pid"].get<pid_t>()))
        << std::ifstream("/proc/" + std::to_string(records[0]["pid"].get<pid_t>()) + "/maps")
               .rdbuf();
    // The child: its own pid, in the zone by inheritance, without the library.
    ASSERT_TRUE(waitUntil([&] { return testing::helperRecords(program).size() == 1; }));
    const auto child = testing::helperRecords(program)[0];
    EXPECT_NE(child["pid"], records[0]["pid"]);
    EXPECT_EQ(child["environment"]["TZ"], "Asia/Kathmandu");
    EXPECT_FALSE(child["environment"].contains("LD_PRELOAD"));
    EXPECT_FALSE(mapsHoldTheLibrary(child["pid"].get<pid_t>()));
}

// An entry that runs a shared runtime (node, as Electron programs and tools ship) is one
// application only with the script it runs: another program of the same runtime is never its
// instance, never taken over, never asked to quit. An ordinary start of its own script comes
// back whole in the zone, and a second start hands its file to that instance.
TEST_F(RealEntry, AProgramOfASharedRuntimeComesBackWholeAndItsRuntimesOtherProgramsAreLeftAlone) {
    // A single-instance program: a second start hands its arguments and folder to the running
    // one over a socket in the program's folder and ends.
    const std::string script = R"(
const fs = require('fs'), path = require('path'), net = require('net');
const append = (name, record) =>
  fs.appendFileSync(path.join(__dirname, name), JSON.stringify(record) + '\n');
const args = process.argv.slice(2);
const socket = path.join(__dirname, 'instance.sock');
const client = net.createConnection(socket);
client.on('connect', () =>
  client.end(JSON.stringify({args, folder: process.cwd()}), () => process.exit(0)));
client.on('error', () => {
  try { fs.unlinkSync(socket); } catch (e) {}
  const server = net.createServer(connection => {
    let text = '';
    connection.on('data', data => text += data);
    connection.on('end', () => append('handed.jsonl', {pid: process.pid, message: JSON.parse(text)}));
  });
  process.on('SIGTERM', () => {
    append('signals.jsonl', {pid: process.pid});
    server.close();
    process.exit(0);
  });
  server.listen(socket, () => append('starts.jsonl', {pid: process.pid,
    tz: process.env.TZ || null, marker: process.env.MERIDEL_MANAGED || null, args,
    folder: process.cwd()}));
});
)";
    const fs::path notes = folder.write("notes/main.js", script);
    const fs::path other = folder.write("other/main.js", script);
    const auto lines = [](const fs::path& main, const char* name) {
        std::vector<nlohmann::json> found;
        std::ifstream file(main.parent_path() / name);
        for (std::string line; std::getline(file, line);)
            found.push_back(nlohmann::json::parse(line, nullptr, false));
        return found;
    };
    const auto running = [&](const fs::path& main) {
        std::vector<nlohmann::json> found;
        for (const auto& start : lines(main, "starts.jsonl"))
            if (const auto stat = ProcFs().stat(start["pid"].get<pid_t>());
                stat && !stat->isZombie())
                found.push_back(start);
        return found;
    };
    const fs::path entry =
        data.write("applications/notes.desktop", "[Desktop Entry]\nType=Application\nName=Notes\n"
                                                 "Exec=/usr/bin/node " +
                                                     notes.string() + " %f\n");
    startEmptyModel();
    const auto added = model->addApplication(entry);
    ASSERT_TRUE(added) << describe(added.error());
    const Uuid id = added.value();
    ASSERT_TRUE(model->setTimeZone("Asia/Kathmandu", id));

    // Another program of the runtime, open before and all along.
    const pid_t unrelated = startFromShell("/usr/bin/node", {other.string()});
    ASSERT_TRUE(waitUntil([&] { return running(other).size() == 1; }));
    EXPECT_EQ(model->status(id), S::notRunning()) << model->status(id).title();

    const fs::path documents = folder / "Documents";
    fs::create_directories(documents);
    startFromShell("/usr/bin/node", {notes.string(), "todo.txt"}, documents);
    const auto inZone = [&]() -> std::optional<nlohmann::json> {
        const auto now = running(notes);
        if (now.size() != 1 || now[0]["marker"].is_null())
            return std::nullopt;
        return now[0];
    };
    ASSERT_TRUE(waitUntil([&] { return inZone() && model->status(id) == S::runningManaged(); }))
        << model->status(id).title() << "; running: " << running(notes).size();
    const auto instance = *inZone();
    EXPECT_EQ(instance["tz"], "Asia/Kathmandu");
    EXPECT_EQ(instance["args"], std::vector<std::string>{"todo.txt"});
    EXPECT_EQ(instance["folder"], documents.string());

    startFromShell("/usr/bin/node", {notes.string(), "second.txt"}, documents);
    ASSERT_TRUE(waitUntil([&] {
        const auto handed = lines(notes, "handed.jsonl");
        return !handed.empty() && handed.back()["message"]["args"].back() == "second.txt";
    }));
    EXPECT_EQ(lines(notes, "handed.jsonl").back()["pid"], instance["pid"]);
    // A pause, not a wait: over two passes the instance runs on and nothing is asked of the
    // other program.
    pause(4500ms);
    ASSERT_EQ(running(notes).size(), 1u);
    EXPECT_EQ(running(notes)[0]["pid"], instance["pid"]);
    EXPECT_EQ(model->status(id), S::runningManaged()) << model->status(id).title();
    // The ordinary start may be quit before its handler is set; the instance is never asked.
    for (const auto& signal : lines(notes, "signals.jsonl"))
        EXPECT_NE(signal["pid"], instance["pid"]) << "the running instance was asked to quit";
    EXPECT_EQ(::kill(unrelated, 0), 0);
    EXPECT_TRUE(lines(other, "signals.jsonl").empty()) << "the other program was asked to quit";
    EXPECT_EQ(running(other).size(), 1u);
}

} // namespace
} // namespace meridel::linux_platform

namespace meridel::linux_platform {
namespace {

// A reader that opens a link with another application through xdg-open, as a browser opens a
// document with the viewer the desktop chooses: the viewer begins its own start. It is neither
// quit nor restarted with the reader, nor learned as one of the reader's programs, though it
// inherits the launch's environment.
TEST_F(RealEntry, WhatAProgramOpensThroughXdgOpenIsAnotherApplicationsStart) {
    const auto viewer =
        BundleBuilder(folder / "opt/viewer").identifier(std::nullopt).testProgram().build();
    bundlesToStop.push_back(viewer);
    data.write("applications/com.example.viewer.desktop",
               "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" +
                   (viewer / "Contents/MacOS/App").string() +
                   " %u\nMimeType=x-scheme-handler/meridel-viewer;\n");
    data.write(
        "applications/mimeapps.list",
        "[Default Applications]\nx-scheme-handler/meridel-viewer=com.example.viewer.desktop\n");
    const auto reader = BundleBuilder(folder / "opt/reader")
                            .identifier(std::nullopt)
                            .testProgram("open=meridel-viewer:report")
                            .build();
    bundlesToStop.push_back(reader);
    const fs::path entry = data.write("applications/com.example.reader.desktop",
                                      "[Desktop Entry]\nType=Application\nName=Reader\nExec=" +
                                          (reader / "Contents/MacOS/App").string() + " %U\n");
    // xdg-open chooses through the desktop's defaults only on a display (any will do).
    const testing::ScopedEnvironment display("DISPLAY", ":93");
    const testing::ScopedEnvironment noDesktop("XDG_CURRENT_DESKTOP", nullptr);
    startEmptyModel();
    const auto added = model->addApplication(entry);
    ASSERT_TRUE(added) << describe(added.error());
    const Uuid id = added.value();
    ASSERT_TRUE(model->setTimeZone("Asia/Kathmandu", id));

    model->launchOrRestart(id);
    ASSERT_TRUE(waitUntil([&] {
        return model->status(id) == S::runningManaged() &&
               testing::launchRecords(reader).size() == 1 &&
               testing::launchRecords(viewer).size() == 1;
    })) << model->status(id).title();
    const pid_t opened = testing::launchRecords(viewer)[0]["pid"];
    EXPECT_EQ(testing::launchRecords(viewer)[0]["arguments"].back(), "meridel-viewer:report");
    // Long enough for a launch's programs to be learned.
    pause(2000ms);
    for (const auto& learned : workspace.learnedPrograms())
        EXPECT_NE(learned.program, fs::canonical(viewer / "Contents/MacOS/App"));
    EXPECT_EQ(model->status(id), S::runningManaged()) << "the viewer is no second instance";

    // Restarted: the reader's whole instance is quit and started again; the viewer runs on.
    ASSERT_TRUE(model->setTimeZone("Asia/Tokyo", id));
    model->launchOrRestart(id);
    ASSERT_TRUE(waitUntil([&] {
        return model->status(id) == S::runningManaged() &&
               testing::launchRecords(reader).size() == 2;
    })) << model->status(id).title();
    EXPECT_EQ(::kill(opened, 0), 0);
    EXPECT_TRUE(testing::signalRecords(viewer).empty()) << "the viewer was asked to quit";
    EXPECT_EQ(testing::signalRecords(reader).size(), 1u);
}

} // namespace
} // namespace meridel::linux_platform

namespace meridel::linux_platform {
namespace {

class VendorShapes : public RealEntry, public ::testing::WithParamInterface<testing::VendorShape> {
protected:
    void SetUp() override {
        // The test program hands a second start's arguments to the running one, as chat
        // clients and browsers do.
        vendor = testing::layOutVendorFiles(folder / "opt/apps/com.example.chat/files",
                                            "single-instance");
        program = vendor.program;
        bundlesToStop.push_back(program);
        entry = data.write(
            "applications/com.example.chat.desktop",
            "[Desktop Entry]\nType=Application\nName=Chat\nExec=" + GetParam().exec(vendor) + "\n");
        command = GetParam().start(vendor);
    }

    static bool runs(pid_t pid) {
        const auto stat = ProcFs().stat(pid);
        return stat && !stat->isZombie();
    }
    // The starts of the program that still run.
    std::vector<nlohmann::json> running() const {
        std::vector<nlohmann::json> found;
        for (const auto& record : testing::launchRecords(program))
            if (runs(record["pid"].get<pid_t>()))
                found.push_back(record);
        return found;
    }
    void startOrdinarily(const std::string& argument, const fs::path& workingFolder) {
        std::vector<std::string> arguments(command.begin() + 1, command.end());
        arguments.push_back(argument);
        startFromShell(command.front(), arguments, workingFolder);
    }

    testing::VendorFiles vendor;
    fs::path program;
    fs::path entry;
    std::vector<std::string> command;
};

// After an ordinary start with a file, exactly one instance runs, in the zone, with the file and
// the folder it was started in, and nothing of the start it replaced runs on outside the zone;
// a second start hands its file to that instance, which keeps running.
TEST_P(VendorShapes, AnOrdinaryStartComesBackWhole) {
    startEmptyModel();
    const auto added = model->addApplication(entry);
    ASSERT_TRUE(added) << describe(added.error());
    const Uuid id = added.value();
    ASSERT_TRUE(model->setTimeZone("Asia/Kathmandu", id));

    // Started from Meridel once, then quit: what it runs is known from then on.
    model->launchOrRestart(id);
    ASSERT_TRUE(waitUntil([&] {
        return model->status(id) == S::runningManaged() && running().size() == 1;
    })) << model->status(id).title();
    const pid_t first = running()[0]["pid"];
    pause(1500ms);
    EXPECT_EQ(model->status(id), S::runningManaged()) << model->status(id).title();
    ::kill(first, SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return model->status(id) == S::notRunning() && !runs(first); }))
        << model->status(id).title();

    const fs::path documents = folder / "Documents";
    fs::create_directories(documents);
    startOrdinarily("notes.txt", documents);
    const auto inZone = [&]() -> std::optional<nlohmann::json> {
        const auto now = running();
        if (now.size() != 1 || !now[0]["environment"].contains("MERIDEL_MANAGED"))
            return std::nullopt;
        return now[0];
    };
    ASSERT_TRUE(waitUntil([&] { return inZone() && model->status(id) == S::runningManaged(); }))
        << model->status(id).title() << "; running: " << running().size();
    const auto instance = *inZone();
    EXPECT_EQ(instance["environment"]["TZ"], "Asia/Kathmandu");
    EXPECT_EQ(instance["arguments"].back(), "notes.txt");
    EXPECT_EQ(instance["workingFolder"], documents.string());
    const pid_t managed = instance["pid"];

    startOrdinarily("second.txt", documents);
    ASSERT_TRUE(waitUntil([&] {
        const auto handed = testing::handedRecords(program);
        return !handed.empty() && handed.back()["message"]["arguments"].back() == "second.txt";
    }));
    EXPECT_EQ(testing::handedRecords(program).back()["pid"], managed);
    // A pause, not a wait: over a pass and more, the running instance is left as it is.
    pause(2500ms);
    ASSERT_EQ(running().size(), 1u);
    EXPECT_EQ(running()[0]["pid"], managed);
    EXPECT_EQ(model->status(id), S::runningManaged()) << model->status(id).title();
    EXPECT_TRUE(testing::signalRecords(program).size() <= 2u) << "only the quits asked for";
}

INSTANTIATE_TEST_SUITE_P(Shapes, VendorShapes, ::testing::ValuesIn(testing::vendorShapes()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace meridel::linux_platform
