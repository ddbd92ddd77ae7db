/*
 * Checks how a model comes into being: what it takes from the configuration file, the preferences
 * and the system zone, what it tells its observers, and what start() sets going. Files and
 * preferences are put in place before makeModel(), which loads them; start() then marks the
 * processes already running, subscribes to the workspace and begins the timer. Queued steps and
 * time move when a test drives the scheduler, so the counts after each step are exact. The last
 * test needs no model and compares run states with a table of their texts and flags.
 */
#include <algorithm>

#include <regex>

#include "ModelFixture.h"

namespace meridel::testing {
namespace {

using Property = MeridelModel::Property;
using namespace std::chrono_literals;

// The file check comes last, so neither building the model nor reading from it may create a
// configuration file.
TEST_F(ModelTest, WithoutAFileTheListIsEmptyAndNothingIsShown) {
    makeModel();
    EXPECT_TRUE(model->applications().empty());
    EXPECT_EQ(model->selectedApplicationID(), std::nullopt);
    EXPECT_EQ(model->alertMessage(), std::nullopt);
    EXPECT_EQ(model->systemTimeZoneIdentifier(), "Asia/Shanghai");
    EXPECT_FALSE(std::filesystem::exists(configurationFile));
}

// One duplicate identifier rejects the whole file: neither record is kept, so there is nothing to
// select either.
TEST_F(ModelTest, ADuplicateInTheFileGivesAnEmptyListAndTheAlertWithTheBackup) {
    auto first = record("One", "com.example.same");
    auto second = record("Two", "com.example.same");
    writeConfiguration({first, second});
    makeModel();
    EXPECT_TRUE(model->applications().empty());
    EXPECT_EQ(model->selectedApplicationID(), std::nullopt);
    ASSERT_TRUE(model->alertMessage());
    // The backup's name carries a stamp of eight and six digits that differs from run to run,
    // hence a pattern. regex_match has to cover the whole text, so anything added to the alert
    // fails here too.
    EXPECT_TRUE(std::regex_match(
        *model->alertMessage(),
        std::regex("读取配置失败：配置中存在重复应用：com\\.example\\.same。"
                   "；原文件已备份为 configuration-corrupt-\\d{8}-\\d{6}\\.json。")))
        << *model->alertMessage();
    EXPECT_TRUE(std::filesystem::exists(configurationFile)); // left in place beside its backup
}

// The preferences store's problems reach the user through the alert: one found at the start
// (after any configuration problem), and one of a later write, each told once.
TEST_F(ModelTest, APreferencesProblemIsAlertedOnceWhenItArises) {
    // Set before makeModel(), so this is a problem found at the start, without any write.
    preferences.setProblem("偏好设置文件已损坏，已另存为 defaults-corrupt-1.json。");
    makeModel();
    EXPECT_EQ(model->alertMessage(), "偏好设置文件已损坏，已另存为 defaults-corrupt-1.json。");
    model->clearAlert();

    // Still the same standing problem: written again, nothing new to tell.
    model->setServiceEnabled(false);
    // The alert was cleared, yet the same problem stays untold after this write: what has been
    // told must be remembered apart from the alert itself.
    EXPECT_EQ(model->alertMessage(), std::nullopt);

    // A different text counts as a new problem, and the next write brings it to the alert.
    preferences.setProblem("无法写入“defaults.json”：磁盘已满。");
    model->setServiceEnabled(true);
    EXPECT_EQ(model->alertMessage(), "无法写入“defaults.json”：磁盘已满。");
    model->clearAlert();
    model->setServiceEnabled(false);
    EXPECT_EQ(model->alertMessage(), std::nullopt);

    // Mended, then failing again: told again.
    preferences.setProblem(std::nullopt);
    // This write without a problem lets the model see that things are mended. The write after it
    // then tells a text the user has already seen once.
    model->setServiceEnabled(true);
    preferences.setProblem("无法写入“defaults.json”：磁盘已满。");
    model->setServiceEnabled(false);
    EXPECT_EQ(model->alertMessage(), "无法写入“defaults.json”：磁盘已满。");
}

TEST_F(ModelTest, APreferencesProblemAtTheStartFollowsAConfigurationProblem) {
    auto first = record("One", "com.example.same");
    writeConfiguration({first, record("Two", "com.example.same")});
    preferences.setProblem("偏好设置文件已损坏。");
    makeModel();
    ASSERT_TRUE(model->alertMessage());
    EXPECT_TRUE(model->alertMessage()->starts_with("读取配置失败："));
    // The line break is part of the check: the two problems share one alert, each on its own line,
    // and neither replaces the other.
    EXPECT_TRUE(model->alertMessage()->ends_with("\n偏好设置文件已损坏。"));
}

// States are there as soon as the model is made, without start(): one entry for each record, not
// running because no process was added.
TEST_F(ModelTest, LoadedListSelectsTheFirstAndComputesStates) {
    auto first = record("One", "com.example.one");
    auto second = record("Two", "com.example.two");
    writeConfiguration({first, second});
    makeModel();
    ASSERT_EQ(model->applications().size(), 2u);
    EXPECT_EQ(model->selectedApplicationID(), first.id);
    EXPECT_EQ(model->status(first.id), ApplicationRuntimeStatus::notRunning());
    EXPECT_EQ(model->statuses().size(), 2u);
}

// A switch that was never stored reads as on, and reading it must not store that default.
TEST_F(ModelTest, TakeoverSwitchIsReadWithoutWritingIt) {
    makeModel();
    EXPECT_TRUE(model->serviceEnabled());
    EXPECT_FALSE(preferences.contains("serviceEnabled"));
    EXPECT_EQ(preferences.writeCount(), 0);

    preferences.setBoolean("serviceEnabled", false);
    // A second model over the same preferences store picks up the stored value.
    makeModel();
    EXPECT_FALSE(model->serviceEnabled());
}

TEST_F(ModelTest, ObserversAreToldBeforeEveryAssignment) {
    makeModel();
    // Each entry pairs the property with the alert as it stood when the notice came, which shows
    // whether the notice precedes the change.
    std::vector<std::pair<Property, std::optional<std::string>>> notices;
    auto subscription = model->observe([&](Property property) {
        // Read at notice time: the old value.
        notices.emplace_back(property, model->alertMessage());
    });

    model->revealApplication(Uuid::random()); // sets the not-found alert
    model->clearAlert();
    model->clearAlert(); // the same value again: still a notice
    // Traced through: the first notice still sees no alert, the second sees the not-found text
    // about to be cleared, and the third sees no alert because it was already gone.
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0], std::pair(Property::alertMessage, std::optional<std::string>()));
    EXPECT_EQ(notices[1].second, describe(ManagedApplicationError::applicationNotFound));
    EXPECT_EQ(notices[2].second, std::nullopt);

    notices.clear();
    // The list is empty, so the selection is already none. Both assignments change nothing and
    // still give a notice each.
    model->setSelectedApplicationID(std::nullopt);
    model->setSelectedApplicationID(std::nullopt);
    EXPECT_EQ(notices.size(), 2u);

    // Giving up the subscription ends the notices, so the count stays at two although the alert is
    // assigned again.
    subscription.reset();
    model->clearAlert();
    EXPECT_EQ(notices.size(), 2u);
}

// A refresh assigns the statuses even when they are equal to the old ones, but assigns the zone
// only when it differs.
TEST_F(ModelTest, ARefreshWithoutChangesToldOnlyOfStatuses) {
    writeConfiguration({record("One", "com.example.one")});
    makeModel();
    std::vector<Property> notices;
    auto subscription = model->observe([&](Property property) { notices.push_back(property); });
    model->refreshStatuses();
    EXPECT_EQ(notices, std::vector<Property>{Property::statuses});

    notices.clear();
    // The first refresh finds the new zone and tells of it; the second compares equal and stays
    // silent, which leaves a count of one.
    systemZone = "Europe/Paris";
    model->refreshStatuses();
    model->refreshStatuses();
    EXPECT_EQ(std::count(notices.begin(), notices.end(), Property::systemTimeZoneIdentifier), 1);
    EXPECT_EQ(model->systemTimeZoneIdentifier(), "Europe/Paris");
}

TEST_F(ModelTest, StartRunsOnceWithTwoSubscriptionsAndATwoSecondTimer) {
    writeConfiguration({record("One", "com.example.one")});
    makeModel();
    int refreshes = 0;
    auto subscription = model->observe([&](Property property) {
        if (property == Property::statuses)
            ++refreshes;
    });

    model->start();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(workspace.observerCount(), 2u);
    // Starting again must add no refresh, no subscription and no second timer; another timer would
    // double the counts further down.
    model->start();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(workspace.observerCount(), 2u);

    refreshes = 0;
    // The timer is due at 2000 ms: nothing at 1999, one refresh a millisecond later, and two more
    // at 4000 and 6000, which makes three.
    scheduler.advance(1999ms);
    EXPECT_EQ(refreshes, 0);
    scheduler.advance(1ms);
    EXPECT_EQ(refreshes, 1);
    scheduler.advance(4s);
    EXPECT_EQ(refreshes, 3);
    EXPECT_EQ(workspace.watchedBundles().size(), 1u);
}

TEST_F(ModelTest, InstancesRunningAtStartAreLeftAlone) {
    auto application = record("One", "com.example.one");
    writeConfiguration({application});
    makeModel();
    // The process appears after the model is made but before start(), so it is start() that has to
    // mark it as already running. It then shows as needing a restart and is not quit.
    addProcess(100, application);
    model->start();
    EXPECT_EQ(model->ignoredExistingProcessIdentifiers(), std::set<ProcessIdentifier>{100});
    EXPECT_EQ(model->status(application.id), ApplicationRuntimeStatus::runningNeedsRestart());
}

// A bundle or entry whose program the platform recognises only once it is watched: its running
// instances must be known before sessions are restored and existing instances are marked, or
// they would be taken over.
TEST_F(ModelTest, EveryApplicationIsWatchedBeforeItsProcessesAreLookedFor) {
    auto one = record("One", "com.example.one");
    auto two = record("Two", "com.example.two");
    writeConfiguration({one});
    std::vector<std::string> unwatched;
    // Runs whenever the model asks for running processes and notes each managed application that
    // is not yet watched at that moment.
    workspace.onRunningApplications = [&] {
        for (const auto* application : {&one, &two}) {
            const auto& watched = workspace.watchedBundles();
            // The lookups can come while makeModel() has not yet handed over the model, hence the
            // null check. One is in the file, so it is expected to be watched from the first
            // lookup on, without asking the list.
            const bool managed =
                model &&
                std::any_of(model->applications().begin(), model->applications().end(),
                            [&](const ManagedApplication& a) { return a.id == application->id; });
            if ((managed || application == &one) &&
                std::find(watched.begin(), watched.end(), application->bundleURL()) ==
                    watched.end())
                unwatched.push_back(application->displayName);
        }
    };
    addProcess(100, one);
    makeModel();
    model->start();
    EXPECT_EQ(model->ignoredExistingProcessIdentifiers(), std::set<ProcessIdentifier>{100});
    const auto added = model->addApplication(two.bundlePath);
    ASSERT_TRUE(added);
    two.id = added.value();
    EXPECT_EQ(unwatched, std::vector<std::string>{});
}

TEST_F(ModelTest, AGoneModelTurnsItsPendingStepsIntoNothing) {
    auto application = record("One", "com.example.one");
    writeConfiguration({application});
    makeModel();
    model->start();
    const auto launched = launchProcess(7, application);
    // Guards the test itself: with nothing pending, the steps below would prove nothing.
    ASSERT_GT(scheduler.pendingCount(), 0u); // the notice step and the timer
    const std::weak_ptr<MeridelModel> weak = model;
    model.reset();
    EXPECT_TRUE(weak.expired()); // no pending step keeps the model alive
    scheduler.advance(10s);      // the steps find no model and do nothing
    // Ten seconds cover several timer intervals as well as the notice step, and still the new
    // process is not asked to quit, nothing is opened, and both workspace subscriptions are gone.
    EXPECT_EQ(launched->terminateRequests(), 0);
    EXPECT_TRUE(workspace.openRequests().empty());
    EXPECT_EQ(workspace.observerCount(), 0u);
}

TEST(ApplicationRuntimeStatus, Presentation) {
    using S = ApplicationRuntimeStatus;
    // Busy and running are independent: quitting is both, launching is busy without running yet,
    // and a failure is neither.
    const struct {
        S status;
        const char* title;
        const char* symbol;
        bool busy;
        bool running;
    } rows[] = {
        {S::failed("x"), "操作失败", "xmark.circle.fill", false, false},
        {S::notRunning(), "未运行", "circle", false, false},
        {S::runningManaged(), "已传入时区配置", "checkmark.circle.fill", false, true},
        {S::runningNeedsRestart(), "需重新启动后接管", "exclamationmark.circle.fill", false, true},
        {S::quitting(), "正在安全退出…", "arrow.triangle.2.circlepath.circle.fill", true, true},
        {S::launching(), "正在启动…", "arrow.triangle.2.circlepath.circle.fill", true, false},
        {S::missing(), "应用已移动或删除", "xmark.circle.fill", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(row.status.title(), row.title);
        EXPECT_EQ(row.status.symbolName(), row.symbol);
        EXPECT_EQ(row.status.isBusy(), row.busy);
        EXPECT_EQ(row.status.isRunning(), row.running);
    }
    EXPECT_EQ(S::failed("x").failureMessage(), "x");
    EXPECT_EQ(S::notRunning().failureMessage(), std::nullopt);
    // The message takes part in the comparison, so two failures with different texts are different
    // states.
    EXPECT_EQ(S::failed("x"), S::failed("x"));
    EXPECT_NE(S::failed("x"), S::failed("y"));
}

} // namespace
} // namespace meridel::testing
