/*
 * Checks how the model derives an application's status from its bundle on disk, the operation
 * under way, the running processes and the settings they were started with. Tests set up fake
 * processes and saved sessions, create the model and then drive it by refreshes, setting changes,
 * notices or scheduler time. Sessions have to be saved before the model is created, or their
 * processes count as started elsewhere. Further tests check how processes and events are matched
 * to an application, and that one pass lists the running applications only once.
 */
#include "ModelFixture.h"
#include "base/CanonicalPath.h"

namespace meridel::testing {
namespace {

namespace fs = std::filesystem;
using S = ApplicationRuntimeStatus;

TEST_F(ModelTest, RunStatesFollowTheRowsInOrder) {
    auto present = record("Present", "com.example.present");
    auto gone = record("Gone", "com.example.gone");
    // Deleting the bundle is what makes this application count as missing; its entry stays in the
    // configuration.
    fs::remove_all(gone.bundlePath);
    writeConfiguration({present, gone});
    makeModel();

    // No refresh comes before these checks, so the statuses must be filled in by the time the
    // model has been created.
    EXPECT_EQ(model->status(gone.id), S::missing());
    EXPECT_EQ(model->status(present.id), S::notRunning());
    // An identifier that is not in the configuration is answered with "not running" and is no
    // error.
    EXPECT_EQ(model->status(Uuid::random()), S::notRunning());

    // Missing wins over an operation; an operation wins over the processes. The missing
    // application is quitting an instance found by its identifier, which keeps running; the
    // present one is launching, its open request unanswered.
    addProcess(200, gone);
    model->launchOrRestart(gone.id);
    model->launchOrRestart(present.id);
    model->refreshStatuses();
    EXPECT_EQ(model->status(gone.id), S::missing());
    EXPECT_EQ(model->status(present.id), S::launching());
    // The launch ends; the next one first quits the process it started.
    workspace.completeOpen(addProcess(201, present, std::chrono::seconds(0)), std::nullopt);
    // Lets the model finish the first launch. Until then the operation would still be the old one,
    // and the next call could not begin by quitting process 201.
    scheduler.runPending();
    model->launchOrRestart(present.id);
    model->refreshStatuses();
    EXPECT_EQ(model->status(present.id), S::quitting());
    // Both processes are taken away so that the next part, which makes a new model, starts with
    // none of them running.
    workspace.exitProcess(200);
    workspace.exitProcess(201);

    // One tracked instance with the current settings (Meridel started it before it restarted),
    // then a second, untracked one.
    addProcess(100, present);
    saveSession(100, {present.timeZoneIdentifier, false, std::nullopt});
    makeModel();
    model->refreshStatuses();
    EXPECT_EQ(model->status(present.id), S::runningManaged());
    addProcess(101, present);
    model->refreshStatuses();
    // One instance without matching settings is enough to ask for a restart, even though process
    // 100 is still managed.
    EXPECT_EQ(model->status(present.id), S::runningNeedsRestart());
}

TEST_F(ModelTest, ChangingTheZoneTurnsAManagedInstanceIntoOneNeedingARestartAndBack) {
    auto application = record("Clock", "com.example.clock");
    writeConfiguration({application});
    addProcess(100, application);
    // The saved zone is the one the record has, as the managed status below confirms, so process
    // 100 starts out matching its configuration.
    saveSession(100, {"Asia/Shanghai", false, std::nullopt});
    makeModel();
    model->refreshStatuses();
    EXPECT_EQ(model->status(application.id), S::runningManaged());

    ASSERT_TRUE(model->setTimeZone("Europe/Paris", application.id));
    // Read without a refresh: changing the zone has to update the status by itself. The process
    // keeps the zone it was started with, so setting the old zone again makes it match once more.
    EXPECT_EQ(model->status(application.id), S::runningNeedsRestart());
    ASSERT_TRUE(model->setTimeZone("Asia/Shanghai", application.id));
    EXPECT_EQ(model->status(application.id), S::runningManaged());

    model->setCompatibilityMode(false, application.id); // unchanged flag: still managed
    EXPECT_EQ(model->status(application.id), S::runningManaged());
}

// A refresh answers every application, the pruning and the compatible applications' texts from
// one look at the running applications, however many applications there are.
TEST_F(ModelTest, ARefreshLooksAtTheRunningApplicationsOnce) {
    std::vector<ManagedApplication> applications;
    for (int i = 0; i < 6; ++i)
        applications.push_back(
            record("App " + std::to_string(i), "com.example.app" + std::to_string(i)));
    applications.push_back(record("Probe", "com.meridel.probe"));
    // The compatible application is included because its text also depends on the running
    // processes and might otherwise cause a second look.
    applications.back().usesCompatibilityMode = true;
    writeConfiguration(applications);
    addProcess(100, applications[0]);
    addProcess(101, applications[1]);
    addProcess(102, applications.back());
    // Only process 100 has a session. Processes 101 and 102 run untracked, so their applications
    // need a restart.
    saveSession(100, {"Asia/Shanghai", false, std::nullopt});
    makeModel();

    int looks = 0;
    // Installed after the model has been made, so that looks during creation are not counted.
    workspace.onRunningApplications = [&] { ++looks; };
    model->refreshStatuses();
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(model->status(applications[0].id), S::runningManaged());
    EXPECT_EQ(model->status(applications[1].id), S::runningNeedsRestart());
    EXPECT_EQ(model->status(applications[2].id), S::notRunning());
    EXPECT_EQ(model->status(applications.back().id), S::runningNeedsRestart());
}

// So does the pass every two seconds, the statuses and then the takeovers, also when it takes
// over an application started outside Meridel without a notice.
TEST_F(ModelTest, ThePeriodicPassLooksAtTheRunningApplicationsOnce) {
    std::vector<ManagedApplication> applications;
    for (int i = 0; i < 4; ++i)
        applications.push_back(
            record("App " + std::to_string(i), "com.example.app" + std::to_string(i)));
    writeConfiguration(applications);
    makeModel();
    model->start();
    // The process simply appears in the workspace with no launch notice, so only the periodic pass
    // can discover it.
    const auto outside = addProcess(100, applications[2]);

    int looks = 0;
    workspace.onRunningApplications = [&] { ++looks; };
    // Advances by exactly one interval, which makes one pass due. A longer step could run more
    // passes and raise the count.
    scheduler.advance(MeridelModel::kReconciliationInterval);
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(outside->terminateRequests(), 1);
    // The takeover comes after the statuses within the pass, yet the status must already show
    // quitting, and without a second look.
    EXPECT_EQ(model->status(applications[2].id), S::quitting());
    EXPECT_EQ(model->status(applications[1].id), S::notRunning());
}

TEST_F(ModelTest, EventsMatchByBundleIdentifierAndCanonicalPath) {
    auto one = record("One", "com.example.one");
    writeConfiguration({one});
    makeModel();
    const auto canonical = [](const ManagedApplication& a) {
        return canonicalBundlePath(a.bundlePath);
    };

    // An empty expected value means that the event belongs to no managed application.
    struct Row {
        const char* name;
        WorkspaceApplicationEvent event;
        std::optional<Uuid> expected;
    };
    // If an event carries a path, the path must match as well, so a copy with the same identifier
    // is turned down. Without a path the identifier decides, which is unambiguous here because
    // there is one candidate.
    const Row rows[] = {
        {"no path, one candidate", {1, "com.example.one", std::nullopt}, one.id},
        {"matching path", {1, "com.example.one", canonical(one)}, one.id},
        {"path of a copy", {1, "com.example.one", std::string("/Copies/One.app")}, std::nullopt},
        {"unknown identifier", {1, "com.example.none", std::nullopt}, std::nullopt},
    };
    for (const auto& row : rows) {
        // Adds the row's name to a failure message, since all rows share the same expectation.
        SCOPED_TRACE(row.name);
        const auto matched = model->managedApplication(row.event);
        // Compares only the identifier, and turns "no match" into an empty value so that both
        // outcomes fit one comparison.
        EXPECT_EQ(matched ? std::optional(matched->id) : std::nullopt, row.expected);
    }
}

TEST_F(ModelTest, AMovedBundleIsFoundThroughTheWorkspace) {
    auto application = record("Mover", "com.example.mover");
    writeConfiguration({application});
    const fs::path moved = folder / "Elsewhere/Mover.app";
    fs::create_directories(moved.parent_path());
    fs::rename(application.bundlePath, moved);
    makeModel();
    // The workspace has not been told of the new location yet, so the moved bundle counts as
    // missing at first.
    EXPECT_EQ(model->status(application.id), S::missing());

    workspace.setInstalledLocation("com.example.mover", moved);
    workspace.addProcess({.processIdentifier = 100,
                          .bundleIdentifier = std::string("com.example.mover"),
                          .bundleURL = moved,
                          .launchDate = std::chrono::system_clock::now()});
    // A second process with the same identifier but from another folder. It must not be counted,
    // because the workspace names a different location for the application.
    workspace.addProcess({.processIdentifier = 101,
                          .bundleIdentifier = std::string("com.example.mover"),
                          .bundleURL = folder / "Copy/Mover.app",
                          .launchDate = std::chrono::system_clock::now()});
    model->refreshStatuses();
    // No longer missing, but process 100 has no session, so it is running without known settings.
    EXPECT_EQ(model->status(application.id), S::runningNeedsRestart());
    EXPECT_EQ(model->resolvedURL(application), moved);
    const auto instances = model->runningApplications(application);
    // Must hold before the first element is read below; an empty list would make that access
    // invalid.
    ASSERT_EQ(instances.size(), 1u);
    EXPECT_EQ(instances[0]->processIdentifier(), 100);
    EXPECT_EQ(model->managedApplication({100, "com.example.mover", canonicalBundlePath(moved)})->id,
              application.id);
}

TEST_F(ModelTest, AMissingBundleNobodyKnowsCountsEveryProcessWithItsIdentifier) {
    auto application = record("Lost", "com.example.lost");
    writeConfiguration({application});
    // In contrast to the moved bundle, the workspace is given no location here, so there is no
    // path to compare processes with.
    fs::remove_all(application.bundlePath);
    makeModel();
    workspace.addProcess({.processIdentifier = 100,
                          .bundleIdentifier = std::string("com.example.lost"),
                          .bundleURL = folder / "A/Lost.app",
                          .launchDate = std::chrono::system_clock::now()});
    workspace.addProcess({.processIdentifier = 101,
                          .bundleIdentifier = std::string("com.example.lost"),
                          .bundleURL = std::nullopt,
                          .launchDate = std::chrono::system_clock::now()});
    workspace.addProcess({.processIdentifier = 102,
                          .bundleIdentifier = std::string("com.example.other"),
                          .bundleURL = std::nullopt,
                          .launchDate = std::chrono::system_clock::now()});
    // Processes 100 and 101 count, although one has a path and the other has none; 102 has another
    // identifier. That gives 2.
    EXPECT_EQ(model->runningApplications(application).size(), 2u);
}

TEST_F(ModelTest, OnlyProcessesMeridelStartedMatchTheConfiguration) {
    auto application = record("One", "com.example.one");
    writeConfiguration({application});
    addProcess(100, application);
    addProcess(101, application);
    addProcess(102, application);
    // Each of these sessions has a random token, and 101 still matches: zone and mode are
    // compared, the token is not. Process 102 fails on the mode alone, and 100 because it has no
    // session.
    saveSession(101, {"Asia/Shanghai", false, Uuid::random()});
    saveSession(102, {"Asia/Shanghai", true, Uuid::random()});
    makeModel();
    EXPECT_FALSE(model->matchesCurrentConfiguration(100, application));
    EXPECT_TRUE(model->matchesCurrentConfiguration(101, application));
    EXPECT_FALSE(model->matchesCurrentConfiguration(102, application));
}

TEST_F(ModelTest, ALaunchNoticeOfAManagedApplicationSetsItsStateAtOnce) {
    auto application = record("One", "com.example.one");
    writeConfiguration({application});
    makeModel();
    // With the service off, the model does not take over an application started outside it.
    // Otherwise it could ask the process to quit, and the status would be a different one.
    model->setServiceEnabled(false);
    model->start();
    // Unlike a process that is merely added, this one comes with a launch notice, so neither a
    // refresh nor a periodic pass is needed for the status to change.
    launchProcess(100, application);
    EXPECT_EQ(model->status(application.id), S::notRunning()); // handled one step later
    scheduler.runPending();
    EXPECT_EQ(model->status(application.id), S::runningNeedsRestart());
}

} // namespace
} // namespace meridel::testing
