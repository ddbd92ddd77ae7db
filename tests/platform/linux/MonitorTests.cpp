#include <atomic>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "BundleBuilder.h"
#include "EventLoop.h"
#include "LinuxWorkspace.h"
#include "PlatformTestSupport.h"
#include "ShellStart.h"
#include "TemporaryFolder.h"
#include "base/CanonicalPath.h"
#include "processes/ProcessMonitor.h"

extern char** environ;

namespace meridel::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BundleBuilder;
using testing::startFromShell;
using testing::TemporaryFolder;

struct Notice {
    WorkspaceNotice kind;
    pid_t pid;
    std::optional<std::string> bundleIdentifier;
    std::string canonicalPath;
};

class Monitor : public ::testing::Test {
protected:
    void SetUp() override {
        subscription = workspace.subscribe(
            [this](WorkspaceNotice kind, const RunningApplicationPointer& application) {
                notices.push_back({kind, application->processIdentifier(),
                                   application->bundleIdentifier(),
                                   canonicalBundlePath(application->bundleURL().value_or(""))});
            });
    }

    std::size_t count(WorkspaceNotice kind, pid_t pid) const {
        return static_cast<std::size_t>(
            std::count_if(notices.begin(), notices.end(),
                          [&](const Notice& n) { return n.kind == kind && n.pid == pid; }));
    }
    const Notice* find(WorkspaceNotice kind, pid_t pid) const {
        for (const auto& notice : notices)
            if (notice.kind == kind && notice.pid == pid)
                return &notice;
        return nullptr;
    }
    // Runs the main loop until the notice arrives.
    bool waitFor(WorkspaceNotice kind, pid_t pid, std::chrono::milliseconds timeout = 10s) {
        return loop.runUntil([&] { return count(kind, pid) > 0; }, timeout);
    }

    TemporaryFolder folder;
    testing::EventLoop loop;
    // A long scan interval: only the watch can report watched bundles quickly.
    LinuxWorkspace workspace{
        loop, {.applicationFolders = {folder / "Applications"}, .scanInterval = 300ms}};
    Subscription subscription;
    std::vector<Notice> notices;
};

TEST_F(Monitor, ReportsAWatchedBundleStartedFromAShellOnceAndItsExit) {
    const auto bundle = BundleBuilder(folder / "Watched.app")
                            .identifier("com.example.watched")
                            .testProgram()
                            .build();
    workspace.watchBundles({bundle});
    // The watch is armed on the monitor's thread; give it one scan to be sure.
    loop.runUntil([] { return false; }, 50ms);

    const pid_t pid = startFromShell(bundle / "Contents/MacOS/App");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitFor(WorkspaceNotice::didLaunch, pid));
    const Notice* launched = find(WorkspaceNotice::didLaunch, pid);
    EXPECT_EQ(launched->bundleIdentifier, "com.example.watched");
    EXPECT_EQ(launched->canonicalPath, canonicalBundlePath(bundle));

    // Several more scans and rechecks pass: still one notice.
    loop.runUntil([] { return false; }, 700ms);
    EXPECT_EQ(count(WorkspaceNotice::didLaunch, pid), 1u);

    ::kill(pid, SIGTERM);
    ASSERT_TRUE(waitFor(WorkspaceNotice::didTerminate, pid));
    ::waitpid(pid, nullptr, 0);
    loop.runUntil([] { return false; }, 400ms);
    EXPECT_EQ(count(WorkspaceNotice::didTerminate, pid), 1u);
}

// Desktop entries in a data folder of their own, whose command is a wrapper script that execs
// the real program (as /usr/bin/chromium does), outside any bundle.

class EntryMonitor : protected testing::DataHome, public Monitor {
protected:
    // The entry and its script; the program records its starts in folder/Tool.
    fs::path makeEntry() {
        BundleBuilder(folder / "Tool").identifier(std::nullopt).testProgram().build();
        const fs::path script = folder.write(
            "bin/tool",
            "#!/bin/sh\nexec \"" + (folder / "Tool/Contents/MacOS/App").string() + "\" \"$@\"\n");
        fs::permissions(script, fs::perms::owner_all);
        return data.write("applications/org.example.Tool.desktop",
                          "[Desktop Entry]\nType=Application\nName=Tool\nIcon=tool\n"
                          "Exec=\"" +
                              script.string() +
                              "\" --icon-was %i %U\nPath=" + folder.path().string() + "\n");
    }

    // Whether the program has recorded `count` starts, within 10 s.
    bool recorded(std::size_t count) {
        return testing::eventually(
            [&] { return testing::launchRecords(folder / "Tool").size() == count; });
    }

    // Starts the entry's program as the desktop would, with these variables (an activation
    // token), and waits for its launch notice and its record; 0 when it did not come.
    pid_t startOrdinarily(const std::map<std::string, std::string>& variables) {
        pid_t pid = 0;
        {
            std::vector<std::unique_ptr<testing::ScopedEnvironment>> set;
            for (const auto& [name, value] : variables)
                set.push_back(
                    std::make_unique<testing::ScopedEnvironment>(name.c_str(), value.c_str()));
            // The program itself, which the script would exec into: started through the
            // script, the process may be in that second exec when its environment is read.
            pid = startFromShell(folder / "Tool/Contents/MacOS/App");
        }
        if (pid <= 0)
            return 0;
        guard.add(pid);
        if (!waitFor(WorkspaceNotice::didLaunch, pid))
            return 0;
        return pid;
    }

    // Opens the entry as Meridel does, with these flags; the process, or none.
    RunningApplicationPointer open(const fs::path& entry, bool activates = true,
                                   bool createsNewInstance = true) {
        OpenConfiguration configuration;
        configuration.activates = activates;
        configuration.createsNewApplicationInstance = createsNewInstance;
        configuration.environment = std::map<std::string, std::string>{{"MERIDEL_MANAGED", "1"}};
        RunningApplicationPointer opened;
        workspace.openApplication(
            entry, configuration,
            [&](RunningApplicationPointer application, auto) { opened = std::move(application); });
        EXPECT_TRUE(loop.runUntil([&] { return opened != nullptr; }, 10s));
        if (opened)
            guard.add(opened->processIdentifier());
        return opened;
    }

    testing::ProcessReaperGuard guard;
};

TEST_F(EntryMonitor, ALaunchedEntryAndAnOrdinaryStartOfItsScriptAreTheEntrys) {
    const fs::path entry = makeEntry();
    workspace.watchBundles({entry});
    loop.runUntil([] { return false; }, 50ms);

    RunningApplicationPointer launched;
    std::optional<std::string> error;
    workspace.openApplication(
        entry, {.environment = std::map<std::string, std::string>{{"TZ", "Asia/Tokyo"}}},
        [&](RunningApplicationPointer application, auto failure) {
            launched = std::move(application);
            error = failure;
        });
    ASSERT_TRUE(loop.runUntil([&] { return launched || error; }, 10s));
    ASSERT_TRUE(launched) << error.value_or("");
    guard.add(launched->processIdentifier());
    EXPECT_EQ(launched->bundleIdentifier(), "org.example.Tool");
    EXPECT_EQ(launched->bundleURL(), fs::path(canonicalBundlePath(entry)));
    ASSERT_TRUE(
        testing::eventually([&] { return testing::launchRecords(folder / "Tool").size() == 1; }));
    const auto record = testing::launchRecords(folder / "Tool")[0];
    EXPECT_EQ(record["pid"], launched->processIdentifier()); // the script exec'd the program
    EXPECT_EQ(record["arguments"],
              (std::vector<std::string>{(folder / "Tool/Contents/MacOS/App").string(), "--icon-was",
                                        "--icon", "tool"}));
    EXPECT_EQ(record["environment"]["TZ"], "Asia/Tokyo");
    EXPECT_EQ(record["environment"]["GIO_LAUNCHED_DESKTOP_FILE"], entry.string());
    // Still the entry's after the exec into a program outside any bundle.
    bool listed = false;
    for (const auto& running : workspace.runningApplications())
        if (running->processIdentifier() == launched->processIdentifier())
            listed = running->bundleIdentifier() == "org.example.Tool";
    EXPECT_TRUE(listed);

    // Started from a shell through its script: reported as the entry's, once.
    const pid_t ordinary = startFromShell(folder / "bin/tool");
    ASSERT_GT(ordinary, 0);
    guard.add(ordinary);
    ASSERT_TRUE(waitFor(WorkspaceNotice::didLaunch, ordinary));
    EXPECT_EQ(find(WorkspaceNotice::didLaunch, ordinary)->bundleIdentifier, "org.example.Tool");
    loop.runUntil([] { return false; }, 400ms);
    EXPECT_EQ(count(WorkspaceNotice::didLaunch, ordinary), 1u);
    ::kill(ordinary, SIGTERM);
    ASSERT_TRUE(waitFor(WorkspaceNotice::didTerminate, ordinary));
    ::waitpid(ordinary, nullptr, 0);
}

// With no periodic scan at all, only the watches can tell of a start: a direct start of the
// program the entry's script execs into is noticed at its exec, also after an upgrade replaced
// that program with a new file.
TEST_F(EntryMonitor, TheScriptsProgramIsWatchedAndFollowedThroughAnUpgrade) {
    const fs::path entry = makeEntry();
    LinuxWorkspace watchesOnly{loop, {.applicationFolders = {}, .scanInterval = 1h}};
    std::vector<std::pair<WorkspaceNotice, pid_t>> heard;
    auto heardSubscription = watchesOnly.subscribe(
        [&](WorkspaceNotice kind, const RunningApplicationPointer& application) {
            if (application->bundleIdentifier() == "org.example.Tool")
                heard.emplace_back(kind, application->processIdentifier());
        });
    watchesOnly.watchBundles({entry});
    loop.runUntil([] { return false; }, 50ms);
    const fs::path program = folder / "Tool/Contents/MacOS/App";
    const auto launched = [&](pid_t pid) {
        return std::count(heard.begin(), heard.end(), std::pair{WorkspaceNotice::didLaunch, pid});
    };

    const pid_t direct = startFromShell(program);
    ASSERT_GT(direct, 0);
    guard.add(direct);
    ASSERT_TRUE(loop.runUntil([&] { return launched(direct) == 1; }, 10s));
    ::kill(direct, SIGKILL);
    ::waitpid(direct, nullptr, 0);

    // The upgrade writes the new program beside the old one and renames it over it.
    fs::copy_file(program, program.string() + ".new");
    fs::rename(program.string() + ".new", program);
    loop.runUntil([] { return false; }, 100ms);
    const pid_t upgraded = startFromShell(program);
    ASSERT_GT(upgraded, 0);
    guard.add(upgraded);
    ASSERT_TRUE(loop.runUntil([&] { return launched(upgraded) == 1; }, 10s));
    ::kill(upgraded, SIGKILL);
    ::waitpid(upgraded, nullptr, 0);
}

// The desktop started the program with an activation token; Meridel quits that start and
// starts the program in its zone: the token goes to the new start, once, so its window comes to
// the front. A token in Meridel's own environment is never passed on.
TEST_F(EntryMonitor, TheActivationTokenOfAnOrdinaryStartGoesToTheStartInItsPlace) {
    const fs::path entry = makeEntry();
    workspace.watchBundles({entry});
    loop.runUntil([] { return false; }, 50ms);
    const testing::ScopedEnvironment own("XDG_ACTIVATION_TOKEN", "meridels-own");
    const pid_t ordinary = startOrdinarily(
        {{"XDG_ACTIVATION_TOKEN", "from-the-dock"}, {"DESKTOP_STARTUP_ID", "dock-1_TIME42"}});
    ASSERT_GT(ordinary, 0);
    ASSERT_TRUE(recorded(1));
    ::kill(ordinary, SIGTERM);
    ::waitpid(ordinary, nullptr, 0);

    ASSERT_TRUE(open(entry));
    ASSERT_TRUE(recorded(2));
    ASSERT_TRUE(open(entry));
    ASSERT_TRUE(recorded(3));
    const auto records = testing::launchRecords(folder / "Tool");
    EXPECT_EQ(records[1]["environment"]["XDG_ACTIVATION_TOKEN"], "from-the-dock");
    EXPECT_EQ(records[1]["environment"]["DESKTOP_STARTUP_ID"], "dock-1_TIME42");
    EXPECT_FALSE(records[2]["environment"].contains("XDG_ACTIVATION_TOKEN"));
    EXPECT_FALSE(records[2]["environment"].contains("DESKTOP_STARTUP_ID"));
}

// Asked for no new instance, the workspace answers with the one running; asked to start in the
// background, the new start gets no activation token, and the token stays for a later start.
TEST_F(EntryMonitor, TheLaunchFlagsForANewInstanceAndTheFrontAreHonoured) {
    const fs::path entry = makeEntry();
    workspace.watchBundles({entry});
    loop.runUntil([] { return false; }, 50ms);
    const pid_t ordinary = startOrdinarily({{"XDG_ACTIVATION_TOKEN", "from-the-dock"}});
    ASSERT_GT(ordinary, 0);
    ASSERT_TRUE(recorded(1));

    const auto running = open(entry, true, false);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->processIdentifier(), ordinary);
    loop.runUntil([] { return false; }, 200ms);
    EXPECT_EQ(testing::launchRecords(folder / "Tool").size(), 1u);

    ::kill(ordinary, SIGTERM);
    ::waitpid(ordinary, nullptr, 0);
    ASSERT_TRUE(open(entry, false, true));
    ASSERT_TRUE(recorded(2));
    ASSERT_TRUE(open(entry));
    ASSERT_TRUE(recorded(3));
    const auto records = testing::launchRecords(folder / "Tool");
    EXPECT_FALSE(records[1]["environment"].contains("XDG_ACTIVATION_TOKEN"));
    EXPECT_EQ(records[2]["environment"]["XDG_ACTIVATION_TOKEN"], "from-the-dock");
}

// Adding and removing applications changes the watched programs; the monitor must settle at
// its idle pace afterwards, also while a second monitor of the same user (another Meridel)
// watches and reads the same programs. Counted in scans, not in time.
class QuietMonitor : public EntryMonitor {
protected:
    // A second application, whose program is a plain copy of sleep.
    fs::path makeOtherEntry() {
        const fs::path program = folder / "bin/other";
        fs::copy_file("/bin/sleep", program);
        return data.write(
            "applications/org.example.Other.desktop",
            "[Desktop Entry]\nType=Application\nName=Other\nExec=" + program.string() + " 60\n");
    }

    // Adds and removes the second application `rounds` times on `changed`.
    void changeApplications(LinuxWorkspace& changed, const fs::path& kept, const fs::path& other,
                            int rounds) {
        for (int round = 0; round < rounds; ++round) {
            changed.watchBundles({kept, other});
            loop.runUntil([] { return false; }, 20ms);
            changed.watchBundles({kept});
            loop.runUntil([] { return false; }, 20ms);
        }
    }

    // The scans and wake-ups of `watched` over a second, once it had time to settle.
    ProcessMonitor::Statistics quietSecond(LinuxWorkspace& watched) {
        loop.runUntil([] { return false; }, 400ms);
        const auto before = watched.monitorStatistics();
        loop.runUntil([] { return false; }, 1000ms);
        const auto after = watched.monitorStatistics();
        return {after.wakeUps - before.wakeUps, after.scans - before.scans,
                after.notices - before.notices, after.relearns - before.relearns};
    }

    // Whether a direct start of the entry's program is told to `watched` as the entry's.
    bool noticesAStart(std::vector<std::pair<WorkspaceNotice, pid_t>>& heard) {
        const pid_t direct = startFromShell(folder / "Tool/Contents/MacOS/App");
        if (direct <= 0)
            return false;
        guard.add(direct);
        const bool noticed = loop.runUntil(
            [&] {
                return std::count(heard.begin(), heard.end(),
                                  std::pair{WorkspaceNotice::didLaunch, direct}) == 1;
            },
            10s);
        ::kill(direct, SIGKILL);
        ::waitpid(direct, nullptr, 0);
        return noticed;
    }
};

// At most one scan per interval (300 ms) when idle, a little slack for the aligned ticks.
constexpr std::uint64_t kQuietScans = 5;
constexpr std::uint64_t kQuietWakeUps = 12;

TEST_F(QuietMonitor, AddingAndRemovingApplicationsLeavesTheMonitorIdle) {
    const fs::path tool = makeEntry();
    const fs::path other = makeOtherEntry();
    std::vector<std::pair<WorkspaceNotice, pid_t>> heard;
    auto heardSubscription =
        workspace.subscribe([&](WorkspaceNotice kind, const RunningApplicationPointer& app) {
            heard.emplace_back(kind, app->processIdentifier());
        });
    workspace.watchBundles({tool});
    changeApplications(workspace, tool, other, 10);

    const auto quiet = quietSecond(workspace);
    EXPECT_LE(quiet.scans, kQuietScans);
    EXPECT_LE(quiet.wakeUps, kQuietWakeUps);
    EXPECT_EQ(quiet.relearns, 0u);
    // No program was replaced: nothing was read anew for it.
    EXPECT_EQ(workspace.monitorStatistics().relearns, 0u);
    // The watches are still armed.
    EXPECT_TRUE(noticesAStart(heard));
}

TEST_F(QuietMonitor, TwoMonitorsOfOneUserWatchingTheSameProgramsStayIdle) {
    const fs::path tool = makeEntry();
    const fs::path other = makeOtherEntry();
    LinuxWorkspace second{loop, {.applicationFolders = {}, .scanInterval = 300ms}};
    std::vector<std::pair<WorkspaceNotice, pid_t>> heard;
    std::vector<std::pair<WorkspaceNotice, pid_t>> heardBySecond;
    auto firstSubscription =
        workspace.subscribe([&](WorkspaceNotice kind, const RunningApplicationPointer& app) {
            heard.emplace_back(kind, app->processIdentifier());
        });
    auto secondSubscription =
        second.subscribe([&](WorkspaceNotice kind, const RunningApplicationPointer& app) {
            heardBySecond.emplace_back(kind, app->processIdentifier());
        });
    workspace.watchBundles({tool, other});
    second.watchBundles({tool});
    // Each one's changes make it read the programs the other watches.
    changeApplications(second, tool, other, 5);
    changeApplications(workspace, tool, other, 5);

    for (LinuxWorkspace* watched : {&workspace, &second}) {
        const auto quiet = quietSecond(*watched);
        EXPECT_LE(quiet.scans, kQuietScans);
        EXPECT_LE(quiet.wakeUps, kQuietWakeUps);
        EXPECT_EQ(watched->monitorStatistics().relearns, 0u);
    }
    EXPECT_TRUE(noticesAStart(heard));
    EXPECT_TRUE(noticesAStart(heardBySecond));
}

TEST_F(EntryMonitor, AnEntryThatCannotRunFailsItsLaunchWithAText) {
    const fs::path entry =
        data.write("applications/broken.desktop",
                   "[Desktop Entry]\nType=Application\nName=B\nExec=/nonexistent/program\n");
    std::optional<std::string> error;
    workspace.openApplication(entry, {}, [&](RunningApplicationPointer, auto failure) {
        error = failure.value_or("no error");
    });
    ASSERT_TRUE(loop.runUntil([&] { return error.has_value(); }, 10s));
    EXPECT_EQ(error, "文件或文件夹不存在");
}

TEST_F(EntryMonitor, CheckingAnEntryGivesItsRecordOrWhyNot) {
    const fs::path tool = makeEntry();
    const auto checked = workspace.checkDesktopEntry(tool);
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked.value().identifier, "org.example.Tool");
    EXPECT_EQ(checked.value().displayName, "Tool");
    EXPECT_EQ(checked.value().path, tool.string());
    EXPECT_TRUE(checked.value().program.starts_with("file:"));
    // Another entry running the same script is the same program; a Flatpak one is its id.
    const auto alias = data.write("applications/alias.desktop",
                                  "[Desktop Entry]\nType=Application\nName=Alias\nExec=" +
                                      (folder / "bin/tool").string() + "\n");
    EXPECT_EQ(workspace.checkDesktopEntry(alias).value().program, checked.value().program);
    const auto flatpak = data.write("applications/org.example.Flat.desktop",
                                    "[Desktop Entry]\nType=Application\nName=Flat\nExec=true\n"
                                    "X-Flatpak=org.example.Flat\n");
    EXPECT_EQ(workspace.checkDesktopEntry(flatpak).value().program, "flatpak:org.example.Flat");
    EXPECT_EQ(workspace.urlForDesktopEntry("org.example.Tool"), tool);

    const fs::path self = fs::read_symlink("/proc/self/exe");
    const struct {
        const char* name;
        std::string body;
        ManagedApplicationError kind;
        std::string text;
    } refusals[] = {
        {"link", "Type=Link\nURL=x\n", ManagedApplicationError::notAnApplication, ""},
        {"no-command", "Type=Application\nName=N\n",
         ManagedApplicationError::missingBundleIdentifier, "这个启动项没有可以运行的命令。"},
        {"missing", "Type=Application\nName=M\nExec=/nonexistent/program\n",
         ManagedApplicationError::applicationNotFound, ""},
        {"itself", "Type=Application\nName=Me\nExec=" + self.string() + "\n",
         ManagedApplicationError::cannotManageItself, ""},
    };
    for (const auto& refusal : refusals) {
        const auto entry = data.write(std::string("applications/") + refusal.name + ".desktop",
                                      "[Desktop Entry]\n" + refusal.body);
        const auto result = workspace.checkDesktopEntry(entry);
        ASSERT_FALSE(result) << refusal.name;
        EXPECT_EQ(result.error().kind, refusal.kind) << refusal.name;
        EXPECT_EQ(result.error().description,
                  refusal.text.empty() ? describe(refusal.kind) : refusal.text)
            << refusal.name;
    }
}

TEST_F(Monitor, ReportsUnwatchedBundlesToo) {
    const auto bundle =
        BundleBuilder(folder / "Other.app").identifier("com.example.other").testProgram().build();
    const pid_t pid = startFromShell(bundle / "Contents/MacOS/App");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitFor(WorkspaceNotice::didLaunch, pid));
    EXPECT_EQ(find(WorkspaceNotice::didLaunch, pid)->bundleIdentifier, "com.example.other");
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(waitFor(WorkspaceNotice::didTerminate, pid));
    ::waitpid(pid, nullptr, 0);
}

TEST(MonitorStart, ProcessesRunningAtStartAreNotLaunches) {
    TemporaryFolder folder;
    const auto bundle = BundleBuilder(folder / "Early.app").testProgram().build();
    const pid_t pid = startFromShell(bundle / "Contents/MacOS/App");
    ASSERT_TRUE(testing::eventually([&] { return !testing::launchRecords(bundle).empty(); }));

    testing::EventLoop loop;
    LinuxWorkspace workspace(
        loop, {.applicationFolders = {folder / "Applications"}, .scanInterval = 50ms});
    int launches = 0;
    int ends = 0;
    auto subscription = workspace.subscribe(
        [&](WorkspaceNotice kind, const RunningApplicationPointer& application) {
            if (application->processIdentifier() != pid)
                return;
            (kind == WorkspaceNotice::didLaunch ? launches : ends)++;
        });
    loop.runUntil([] { return false; }, 300ms);
    EXPECT_EQ(launches, 0);
    // Its end is still reported.
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(loop.runUntil([&] { return ends == 1; }, 10s));
    ::waitpid(pid, nullptr, 0);
}

TEST(MonitorStart, EndedSubscriptionHearsNothing) {
    TemporaryFolder folder;
    testing::EventLoop loop;
    LinuxWorkspace workspace(
        loop, {.applicationFolders = {folder / "Applications"}, .scanInterval = 50ms});
    int heard = 0;
    auto subscription =
        workspace.subscribe([&](WorkspaceNotice, const RunningApplicationPointer&) { ++heard; });
    subscription.reset();
    const auto bundle = BundleBuilder(folder / "Quiet.app").testProgram().build();
    const pid_t pid = startFromShell(bundle / "Contents/MacOS/App");
    ASSERT_TRUE(testing::eventually([&] { return !testing::launchRecords(bundle).empty(); }));
    loop.runUntil([] { return false; }, 200ms);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    loop.runUntil([] { return false; }, 200ms);
    EXPECT_EQ(heard, 0);
}

// Waiting on the processes' descriptors can fail (more of them than the descriptor limit
// allows): the monitor says so once, not at every turn, and goes on; its scans still report
// every end.
std::atomic<int> failedWaits{0};
int failsWithPidfds(pollfd* descriptors, nfds_t count, int timeout) {
    if (count > 2) { // the wake and inotify descriptors, and at least one pidfd
        ++failedWaits;
        errno = EINVAL;
        return -1;
    }
    return ::poll(descriptors, count, timeout);
}

TEST(MonitorWait, WhenWaitingFailsItIsToldOnceAndScansStillReportEnds) {
    failedWaits = 0; // also when the test is repeated
    TemporaryFolder folder;
    const auto bundle = BundleBuilder(folder / "Watched.app").testProgram().build();
    ProcessTable table;
    std::mutex mutex;
    std::vector<std::pair<WorkspaceNotice, pid_t>> heard;
    const auto heardOf = [&](WorkspaceNotice kind, pid_t pid) {
        const std::lock_guard lock(mutex);
        return std::count(heard.begin(), heard.end(), std::pair(kind, pid)) > 0;
    };

    ::testing::internal::CaptureStderr();
    {
        ProcessMonitor monitor(
            table,
            [&](WorkspaceNotice kind, const std::shared_ptr<LinuxRunningApplication>& process) {
                const std::lock_guard lock(mutex);
                heard.emplace_back(kind, process->processIdentifier());
            },
            50ms, failsWithPidfds);
        const pid_t first = startFromShell(bundle / "Contents/MacOS/App");
        const pid_t second = startFromShell(bundle / "Contents/MacOS/App");
        ASSERT_GT(first, 0);
        ASSERT_GT(second, 0);
        testing::ProcessReaperGuard guard;
        guard.add(first);
        guard.add(second);
        ASSERT_TRUE(testing::eventually([&] {
            return heardOf(WorkspaceNotice::didLaunch, first) &&
                   heardOf(WorkspaceNotice::didLaunch, second);
        }));
        ASSERT_TRUE(testing::eventually([] { return failedWaits > 3; }));

        for (const pid_t pid : {first, second}) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            EXPECT_TRUE(
                testing::eventually([&] { return heardOf(WorkspaceNotice::didTerminate, pid); }));
        }
    }
    const std::string told = ::testing::internal::GetCapturedStderr();
    const std::string text = "waiting for process notices failed (Invalid argument)";
    ASSERT_NE(told.find(text), std::string::npos) << told;
    EXPECT_EQ(told.find(text, told.find(text) + 1), std::string::npos) << "told more than once";
}

} // namespace
} // namespace meridel::linux_platform
