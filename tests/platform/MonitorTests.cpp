/*
 * Starts real test programs and checks that a LinuxWorkspace tells its subscribers when they
 * launch and end. The fixture's subscriber stores a copy of each notice, and the tests run the
 * event loop until the expected one is stored. They then keep the loop going for a fixed time, so
 * that a repeated or unwanted notice would show up as well. Tests that need a process or a
 * subscription in place at a certain moment build their own loop and workspace instead.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "BundleBuilder.h"
#include "CanonicalPath.h"
#include "EventLoop.h"
#include "LinuxWorkspace.h"
#include "PlatformTestSupport.h"
#include "ShellStart.h"
#include "TemporaryFolder.h"

extern char** environ;

namespace meridel::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BundleBuilder;
using testing::startFromShell;
using testing::TemporaryFolder;

// One notice as it was received, copied out of the application so that later checks don't depend
// on the application object.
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
                // An application without a bundle URL is recorded with the canonical form of an
                // empty path. Storing canonical paths lets a test compare them with a bundle path
                // that is spelled differently.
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
    // Gives the first match, or null when there is none. The pointer leads into the notices
    // vector, so a notice stored later may leave it dangling; use it before running the loop
    // again.
    const Notice* find(WorkspaceNotice kind, pid_t pid) const {
        for (const auto& notice : notices)
            if (notice.kind == kind && notice.pid == pid)
                return &notice;
        return nullptr;
    }
    // Runs the main loop until the notice arrives.
    bool waitFor(WorkspaceNotice kind, pid_t pid, std::chrono::milliseconds timeout = 10s) {
        // Counts stored notices too, so one that arrived before the call satisfies it.
        return loop.runUntil([&] { return count(kind, pid) > 0; }, timeout);
    }

    TemporaryFolder folder;
    // Declared before the workspace, which takes it at construction; members are destroyed in
    // reverse order, so the loop also outlives the workspace.
    EventLoop loop;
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
    // Must stop the test on failure, because the pointer found next is used without a null check.
    ASSERT_TRUE(waitFor(WorkspaceNotice::didLaunch, pid));
    const Notice* launched = find(WorkspaceNotice::didLaunch, pid);
    EXPECT_EQ(launched->bundleIdentifier, "com.example.watched");
    EXPECT_EQ(launched->canonicalPath, canonicalBundlePath(bundle));

    // Several more scans and rechecks pass: still one notice.
    loop.runUntil([] { return false; }, 700ms);
    EXPECT_EQ(count(WorkspaceNotice::didLaunch, pid), 1u);

    ::kill(pid, SIGTERM);
    // The end has to be reported before waitpid below is called, so the report can't depend on the
    // test having collected the process.
    ASSERT_TRUE(waitFor(WorkspaceNotice::didTerminate, pid));
    ::waitpid(pid, nullptr, 0);
    // 400 ms is longer than the 300 ms scan interval, so a scan that reported the same end again
    // would be counted.
    loop.runUntil([] { return false; }, 400ms);
    EXPECT_EQ(count(WorkspaceNotice::didTerminate, pid), 1u);
}

TEST_F(Monitor, ReportsUnwatchedBundlesToo) {
    // Lies beside the Applications folder given to the workspace, not in it, and is never passed
    // to watchBundles.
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
    // The launch record proves that the program is running before the workspace exists. Without
    // this wait it might start later and rightly count as a launch.
    ASSERT_TRUE(testing::eventually([&] { return !testing::launchRecords(bundle).empty(); }));

    EventLoop loop;
    LinuxWorkspace workspace(
        loop, {.applicationFolders = {folder / "Applications"}, .scanInterval = 50ms});
    int launches = 0;
    int ends = 0;
    auto subscription = workspace.subscribe(
        [&](WorkspaceNotice kind, const RunningApplicationPointer& application) {
            // Other processes on the machine may start or end meanwhile, so only this one is
            // counted.
            if (application->processIdentifier() != pid)
                return;
            (kind == WorkspaceNotice::didLaunch ? launches : ends)++;
        });
    // Leaves time for about six scans at 50 ms each.
    loop.runUntil([] { return false; }, 300ms);
    EXPECT_EQ(launches, 0);
    // Its end is still reported.
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(loop.runUntil([&] { return ends == 1; }, 10s));
    ::waitpid(pid, nullptr, 0);
}

TEST(MonitorStart, EndedSubscriptionHearsNothing) {
    TemporaryFolder folder;
    EventLoop loop;
    LinuxWorkspace workspace(
        loop, {.applicationFolders = {folder / "Applications"}, .scanInterval = 50ms});
    // Counts notices about any process, with no filter, since an ended subscription must not be
    // called at all.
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
    // A second wait, after the kill, gives the end its chance to be heard as the first did for the
    // launch.
    loop.runUntil([] { return false; }, 200ms);
    EXPECT_EQ(heard, 0);
}

} // namespace
} // namespace meridel::linux_platform
