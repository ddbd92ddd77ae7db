/*
 * Checks the edits a user makes to the application list and its switches, and what each leaves in
 * memory, in the configuration file and in operations under way. A test edits through the model,
 * then looks at the model's own state and often loads the file with a separate repository, so that
 * a change kept only in memory is noticed. Desktop entries, processes and answers to open requests
 * come from the workspace the test controls. An operation stays in its phase until the test ends a
 * process, answers the request or moves the scheduler on.
 */
#include "ModelFixture.h"

namespace meridel::testing {
namespace {

namespace fs = std::filesystem;
using S = ApplicationRuntimeStatus;

// Keeps the list's order, so comparing the result checks the sorting as well as the contents.
std::vector<std::string> names(const MeridelModel& model) {
    std::vector<std::string> list;
    for (const auto& application : model.applications())
        list.push_back(application.displayName);
    return list;
}

TEST_F(ModelTest, AddingTwiceKeepsOneRecordWithTheSameIdAndSelectsIt) {
    makeModel();
    const auto bundle = makeBundle("Notes", "com.example.notes");
    const auto first = model->addApplication(bundle);
    ASSERT_TRUE(first) << describe(first.error());
    // The first add selected the record. Clearing the selection here makes the later check show
    // that adding it again selects it too.
    model->setSelectedApplicationID(std::nullopt);
    // A zone other than the one new records start with, so that losing it on the second add would
    // show.
    ASSERT_TRUE(model->setTimeZone("Asia/Tokyo", first.value()));

    // The same application from a new place, with a new name.
    const auto moved =
        BundleBuilder(folder / "Other/Notes Pro.app").identifier("com.example.notes").build();
    // The bundle identifier decides which record is meant, not the path. The existing record takes
    // the new name and place but keeps its id and its zone.
    const auto second = model->addApplication(moved);
    ASSERT_TRUE(second);
    EXPECT_EQ(second.value(), first.value());
    ASSERT_EQ(model->applications().size(), 1u);
    const auto& record = model->applications()[0];
    EXPECT_EQ(record.displayName, "Notes Pro");
    EXPECT_EQ(record.bundlePath, moved.string());
    EXPECT_EQ(record.timeZoneIdentifier, "Asia/Tokyo");
    EXPECT_EQ(model->selectedApplicationID(), first.value());
    // Loaded from disk by another repository, so the updated record must have been saved, not just
    // held in memory.
    EXPECT_EQ(ConfigurationRepository(configurationFile).load().value().applications,
              model->applications());
}

TEST_F(ModelTest, DesktopEntriesBecomeRecordsAndTwoEntriesOfOneProgramAreRefused) {
    makeModel();
    // The files are empty; what each entry means is set on the workspace below.
    const fs::path chromium = folder.write("share/applications/chromium.desktop", "");
    const fs::path other = folder.write("share/applications/my-chromium.desktop", "");
    const fs::path broken = folder.write("share/applications/broken.desktop", "");
    // Meridel's own entry runs its command line, not the program the workspace knows as Meridel.
    const fs::path self = folder.write("share/applications/com.meridel.Meridel.desktop", "");
    // Its last field differs from the one chromium.desktop gets, so the refusal expected below
    // cannot come from the check for two entries of one program.
    workspace.setDesktopEntry(
        self, DesktopEntryCandidate{"com.meridel.Meridel", "Meridel", self.string(), "file:3:4"});
    workspace.setDesktopEntry(chromium, DesktopEntryCandidate{"chromium", "Chromium 网页浏览器",
                                                              chromium.string(), "file:1:2"});
    // Another identifier and name, but the same last field as chromium.desktop, "file:1:2". That
    // match is what makes it the same program.
    workspace.setDesktopEntry(
        other, DesktopEntryCandidate{"my-chromium", "My Chromium", other.string(), "file:1:2"});
    // The refusal brings its own text, which must reach the caller in place of the general one for
    // its error.
    workspace.setDesktopEntry(broken,
                              DesktopEntryRefusal{ManagedApplicationError::missingBundleIdentifier,
                                                  "这个启动项没有可以运行的命令。"});

    const auto added = model->addApplication(chromium);
    ASSERT_TRUE(added) << describe(added.error());
    ASSERT_EQ(model->applications().size(), 1u);
    const auto& record = model->applications()[0];
    EXPECT_EQ(record.bundleIdentifier, "chromium");
    EXPECT_EQ(record.displayName, "Chromium 网页浏览器");
    EXPECT_EQ(record.bundlePath, chromium.string());
    EXPECT_TRUE(record.isDesktopEntry());
    EXPECT_EQ(record.bundleURL(), chromium); // no trailing slash for an entry
    // The entry matches its own record's program, "file:1:2", as well. That must count as adding
    // it again and return the same id, not as a second entry of one program.
    EXPECT_EQ(model->addApplication(chromium).value(), added.value()); // the same entry again

    // The last row was given no meaning on the workspace and no file, so it ends in the general
    // error.
    const struct {
        fs::path entry;
        std::string text;
    } refusals[] = {
        {other, "这个启动项与已添加的“Chromium 网页浏览器”运行同一个程序，不能重复添加。"},
        {broken, "这个启动项没有可以运行的命令。"},
        {self, "Meridel不能把自己添加为受管应用。"},
        {folder / "share/applications/unknown.desktop",
         describe(ManagedApplicationError::notAnApplication)},
    };
    for (const auto& refusal : refusals) {
        const auto result = model->addApplication(refusal.entry);
        ASSERT_FALSE(result) << refusal.entry;
        EXPECT_EQ(describe(result.error()), refusal.text) << refusal.entry;
    }
    // None of the four refusals may leave a record behind.
    EXPECT_EQ(model->applications().size(), 1u);

    // A moved entry is looked up again by its identifier.
    fs::remove(chromium);
    // The stored path is gone, so resolving the record has to fall back on the place the workspace
    // gives for its identifier.
    workspace.setInstalledDesktopEntry("chromium", folder / "local/applications/chromium.desktop");
    EXPECT_EQ(model->resolvedURL(model->applications()[0]),
              folder / "local/applications/chromium.desktop");
}

TEST_F(ModelTest, NewRecordsAreSortedInFinderOrder) {
    makeModel();
    // Each name gets an identifier of its own through its hash; with a shared one, a later add
    // would update the earlier record instead of adding another.
    for (const char* name : {"Tool 10", "beta", "Tool 2", "Alpha"})
        ASSERT_TRUE(model->addApplication(makeBundle(
            name, std::string("com.example.") + std::to_string(std::hash<std::string>{}(name)))));
    // Case is ignored and digits count as numbers. Plain byte order would give Alpha, Tool 10,
    // Tool 2, beta.
    EXPECT_EQ(names(*model), (std::vector<std::string>{"Alpha", "beta", "Tool 2", "Tool 10"}));
    // A new record starts with the system's zone and with interception switched on.
    EXPECT_EQ(model->applications()[0].timeZoneIdentifier, "Asia/Shanghai");
    EXPECT_TRUE(model->applications()[0].interceptLaunches);
}

// A bundle that fails its checks is reported through the result alone; a failed save, in the next
// test, sets the alert too.
TEST_F(ModelTest, BundleCheckFailuresChangeNothingAndSetNoAlert) {
    makeModel();
    const auto result = model->addApplication(folder / "Nothing.app");
    ASSERT_FALSE(result);
    EXPECT_EQ(describe(result.error()), describe(ManagedApplicationError::notAnApplication));
    // This bundle is well formed, so it is refused for being Meridel itself and not for a fault in
    // its contents.
    const auto self = model->addApplication(
        BundleBuilder(folder / "Meridel.app").identifier("com.meridel.Meridel").build());
    ASSERT_FALSE(self);
    EXPECT_EQ(describe(self.error()), "Meridel不能把自己添加为受管应用。");
    EXPECT_TRUE(model->applications().empty());
    EXPECT_EQ(model->alertMessage(), std::nullopt);
}

TEST_F(ModelTest, AFailedSaveRollsBackTheListAndTheSelection) {
    auto existing = record("Existing", "com.example.existing");
    writeConfiguration({existing});
    makeModel();
    const auto bundle = makeBundle("Added", "com.example.added");
    const auto before = ConfigurationRepository(configurationFile).load().value();

    // Starts out as a success, so the failure checked below must come from the call inside the
    // block.
    Result<Uuid, EditError> added = Uuid();
    {
        // The braces keep the limit to this one call, so that loading, reporting and later saves
        // run without it.
        const ScopedFileSizeLimit limit(16); // the save fails half-way
        added = model->addApplication(bundle);
    }
    ASSERT_FALSE(added);
    EXPECT_EQ(describe(added.error()), "无法写入“configuration.json”：文件过大。");
    // The alert puts a heading before the text that the result carries.
    EXPECT_EQ(model->alertMessage(), "保存配置失败：无法写入“configuration.json”：文件过大。");
    EXPECT_EQ(names(*model), std::vector<std::string>{"Existing"});
    EXPECT_EQ(model->selectedApplicationID(), existing.id);
    // The save stopped part of the way, and yet the file still loads as it was: a failed write
    // must not damage the earlier configuration.
    EXPECT_EQ(ConfigurationRepository(configurationFile).load().value(), before);

    Status<EditError> zone = Success{};
    {
        const ScopedFileSizeLimit limit(16);
        zone = model->setTimeZone("Europe/Paris", existing.id);
    }
    ASSERT_FALSE(zone);
    // The new zone was valid, so it is the failed save that takes the record back to its old one.
    EXPECT_EQ(model->applications()[0].timeZoneIdentifier, "Asia/Shanghai");
}

TEST_F(ModelTest, RemovingTheSelectedRecordSelectsTheNewFirst) {
    auto a = record("A", "com.example.a");
    auto b = record("B", "com.example.b");
    writeConfiguration({a, b});
    addProcess(100, a);
    // The saved session makes start() restore process 100 as managed, while its running at that
    // time marks it as existing. Removal therefore has two kinds of state to clear.
    saveSession(100, {"Asia/Shanghai", false, std::nullopt});
    makeModel();
    model->start(); // running at the start: left alone as well
    ASSERT_EQ(model->managedProcessConfigurations().size(), 1u);
    ASSERT_EQ(model->ignoredExistingProcessIdentifiers(), std::set<ProcessIdentifier>{100});

    model->removeApplication(a.id);
    EXPECT_EQ(names(*model), std::vector<std::string>{"B"});
    EXPECT_EQ(model->selectedApplicationID(), b.id);
    EXPECT_FALSE(model->statuses().count(a.id));
    EXPECT_TRUE(model->managedProcessConfigurations().empty()); // no longer tracked, still running
    EXPECT_TRUE(model->ignoredExistingProcessIdentifiers().empty());
    // Removing a record gives up tracking the process and does not end it.
    EXPECT_FALSE(workspace.runningApplication(100)->isTerminated());

    model->removeApplication(b.id);
    EXPECT_EQ(model->selectedApplicationID(), std::nullopt);
    EXPECT_TRUE(ConfigurationRepository(configurationFile).load().value().applications.empty());

    // An id without record still saves, and leaves no state behind.
    const Uuid stray = Uuid::random();
    // With the file gone, its return is the proof that removal saves even when no record has the
    // id.
    std::filesystem::remove(configurationFile);
    model->removeApplication(stray);
    EXPECT_EQ(model->alertMessage(), std::nullopt);
    EXPECT_FALSE(model->statuses().count(stray));
    const auto saved = ConfigurationRepository(configurationFile).load();
    ASSERT_TRUE(std::filesystem::exists(configurationFile));
    EXPECT_EQ(saved.value(), (ConfigurationSnapshot{1, {}}));
}

TEST_F(ModelTest, RemovingDuringAnOperationIsRefused) {
    auto a = record("A", "com.example.a");
    writeConfiguration({a});
    makeModel();
    // No process runs, so the operation goes straight to launching and stays there, because the
    // test does not answer the request.
    model->launchOrRestart(a.id); // launching: the open request stays unanswered
    ASSERT_TRUE(model->operations().count(a.id));
    // An operation under way still needs its record, so the removal is turned down with an alert
    // and the record stays.
    model->removeApplication(a.id);
    EXPECT_EQ(model->alertMessage(), "应用正在启动或退出，请稍后再移除。");
    EXPECT_EQ(model->applications().size(), 1u);

    // Compatibility is not switched during an operation either, silently.
    model->clearAlert();
    model->setCompatibilityMode(false, a.id);
    EXPECT_EQ(model->alertMessage(), std::nullopt);
}

TEST_F(ModelTest, CompatibilityModeOnlyForTheApplicationsOnTheList) {
    auto webkit = record("WebKit Test", "com.meridel.webkittest");
    auto probe = record("Probe", "com.meridel.probe");
    // Probe comes first in the file, so index 0 below is Probe and index 1 is WebKit Test.
    writeConfiguration({probe, webkit});
    makeModel();
    model->setCompatibilityMode(true, webkit.id);
    EXPECT_EQ(model->alertMessage(),
              "兼容模式目前仅支持钉钉和Meridel Probe。请关闭兼容模式后重试。");
    EXPECT_FALSE(model->applications()[1].usesCompatibilityMode);

    // Cleared so that the check after the successful switch shows that success sets no alert.
    model->clearAlert();
    model->setCompatibilityMode(true, probe.id);
    EXPECT_TRUE(model->applications()[0].usesCompatibilityMode);
    EXPECT_TRUE(ConfigurationRepository(configurationFile)
                    .load()
                    .value()
                    .applications[0]
                    .usesCompatibilityMode);
    EXPECT_EQ(model->alertMessage(), std::nullopt);

    // Nor for one on the list whose sandbox drops the library.
    model->setCompatibilityMode(false, probe.id);
    // Probe was accepted a moment ago, so the model has to ask the workspace again and not rely on
    // an earlier answer.
    workspace.setSandboxed(probe.bundleURL());
    EXPECT_FALSE(model->supportsCompatibilityMode(model->applications()[0]));
    model->setCompatibilityMode(true, probe.id);
    EXPECT_EQ(model->alertMessage(),
              "兼容模式目前仅支持钉钉和Meridel Probe。请关闭兼容模式后重试。");
    EXPECT_FALSE(model->applications()[0].usesCompatibilityMode);
}

TEST_F(ModelTest, ZoneChangesAreCheckedAndSaved) {
    auto a = record("A", "com.example.a");
    writeConfiguration({a});
    makeModel();
    // One name that no zone has and one path leading out of the zone folder are among those
    // refused. The error goes to the caller, and no alert is set.
    for (const char* refused : {"Mars/Olympus", "../../etc/passwd", ""}) {
        const auto changed = model->setTimeZone(refused, a.id);
        ASSERT_FALSE(changed) << refused;
        EXPECT_EQ(describe(changed.error()), "所选时区无效。");
    }
    EXPECT_EQ(model->alertMessage(), std::nullopt);
    // The zone is valid but the id is unknown, which counts as success with nothing to do.
    EXPECT_TRUE(model->setTimeZone("Asia/Kathmandu", Uuid::random())); // no record: nothing happens
    ASSERT_TRUE(model->setTimeZone("Asia/Kathmandu", a.id));
    EXPECT_EQ(ConfigurationRepository(configurationFile)
                  .load()
                  .value()
                  .applications[0]
                  .timeZoneIdentifier,
              "Asia/Kathmandu");
}

TEST_F(ModelTest, InterceptionSwitchedOnLeavesRunningInstancesAlone) {
    auto a = record("A", "com.example.a");
    a.interceptLaunches = false;
    writeConfiguration({a});
    makeModel();
    // Started while interception was off, so switching it on must mark the process as existing;
    // otherwise it would count as a launch to take over.
    addProcess(100, a);
    model->setInterceptLaunches(true, a.id);
    EXPECT_TRUE(model->applications()[0].interceptLaunches);
    EXPECT_EQ(model->ignoredExistingProcessIdentifiers(), std::set<ProcessIdentifier>{100});
}

TEST_F(ModelTest, SwitchingOffRedirectsPendingAutomaticTakeoversToTheSystemZone) {
    auto a = record("A", "com.example.a");
    auto b = record("B", "com.example.b");
    writeConfiguration({a, b});
    makeModel();
    model->start();
    // A takes over a start of its own, B is restarted by hand; both instances accept to quit and
    // keep running, so both operations wait in their quitting phase.
    launchProcess(200, a);
    scheduler.runPending();
    addProcess(300, b);
    model->launchOrRestart(b.id);
    ASSERT_EQ(model->operations().at(a.id).origin, OperationOrigin::automatic);
    ASSERT_EQ(model->operations().at(a.id).phase, OperationPhase::quitting);
    ASSERT_EQ(model->operations().at(b.id).origin, OperationOrigin::manual);
    ASSERT_EQ(model->operations().at(b.id).phase, OperationPhase::quitting);
    // A is still quitting, so its launch can be redirected: it will come back, but without a zone
    // of its own.
    model->setInterceptLaunches(false, a.id);
    EXPECT_EQ(model->operations().at(a.id).launchMode, LaunchMode::system);

    // That takeover ends in the system zone; a new one, with interception on again, gets as far
    // as its launch, whose open request stays unanswered.
    workspace.exitProcess(200);
    // A second is enough for the model to see that the process has ended and to send the open
    // request. The two such steps in this test stay below the ten seconds after which B's quitting
    // would time out.
    scheduler.advance(std::chrono::seconds(1));
    workspace.completeOpen(addProcess(201, a, std::chrono::seconds(0)), std::nullopt);
    scheduler.runPending();
    ASSERT_FALSE(model->operations().count(a.id));
    model->setInterceptLaunches(true, a.id);
    // Process 201 was running when interception came back on, so it has to end before a new start
    // can be taken over.
    workspace.exitProcess(201);
    scheduler.runPending();
    launchProcess(202, a);
    scheduler.runPending();
    workspace.exitProcess(202);
    scheduler.advance(std::chrono::seconds(1));
    ASSERT_EQ(model->operations().at(a.id).origin, OperationOrigin::automatic);
    ASSERT_EQ(model->operations().at(a.id).phase, OperationPhase::launching);
    ASSERT_EQ(model->operations().at(b.id).phase, OperationPhase::quitting);

    // Only an automatic operation that is still quitting is redirected. A is automatic but its
    // request has already gone out with the zone; B is still quitting but was asked for by hand.
    // Both keep the managed mode.
    model->setServiceEnabled(false);
    EXPECT_EQ(model->operations().at(a.id).launchMode, LaunchMode::managed); // already launching
    EXPECT_EQ(model->operations().at(b.id).launchMode, LaunchMode::managed); // manual
    EXPECT_TRUE(preferences.contains("serviceEnabled"));
    EXPECT_FALSE(preferences.boolean("serviceEnabled"));

    // Assigning the same value again still stores it and marks running instances.
    addProcess(100, b);
    model->setServiceEnabled(true);
    model->setServiceEnabled(true);
    EXPECT_TRUE(preferences.boolean("serviceEnabled"));
    EXPECT_TRUE(model->ignoredExistingProcessIdentifiers().count(100));
}

TEST_F(ModelTest, RevealShowsTheBundleOrSaysItIsGone) {
    auto a = record("A", "com.example.a");
    auto gone = record("Gone", "com.example.gone");
    writeConfiguration({a, gone});
    // The bundle is deleted while its record stays in the file, so the missing application is
    // still on the list when it is to be shown.
    fs::remove_all(gone.bundlePath);
    makeModel();
    model->revealApplication(a.id);
    EXPECT_EQ(workspace.revealed(), std::vector<fs::path>{a.bundleURL()});
    EXPECT_EQ(model->alertMessage(), std::nullopt);
    model->revealApplication(gone.id);
    EXPECT_EQ(model->alertMessage(), "找不到这个应用，可能已被移动或删除。");
    // The count stays at one: a missing bundle leads to the alert and is not passed on to the
    // workspace.
    EXPECT_EQ(workspace.revealed().size(), 1u);
}

} // namespace
} // namespace meridel::testing
