#include <sys/stat.h>

#include "ModelFixture.h"

namespace meridel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using S = ApplicationRuntimeStatus;
using OnTerminate = FakeRunningApplication::OnTerminate;

class LaunchTest : public ModelTest {
protected:
    void SetUp() override {
        application = record("Clock", "com.example.clock", "Asia/Tokyo");
        writeConfiguration({application});
        makeModel();
        model->start();
    }

    // Completes the pending open request with a new process of the application.
    std::shared_ptr<FakeRunningApplication> completeWithProcess(ProcessIdentifier pid) {
        auto process = addProcess(pid, application, 0s);
        workspace.completeOpen(process, std::nullopt);
        scheduler.runPending();
        return process;
    }

    ManagedApplication application;
};

TEST_F(LaunchTest, WithoutInstancesItLaunchesAtOnceWithTheZoneInTheEnvironment) {
    model->launchOrRestart(application.id);
    EXPECT_EQ(model->status(application.id), S::launching());
    ASSERT_EQ(workspace.openRequests().size(), 1u);
    const auto& request = workspace.openRequests()[0];
    EXPECT_EQ(request.bundleURL, application.bundleURL());
    EXPECT_TRUE(request.configuration.activates);
    EXPECT_TRUE(request.configuration.addsToRecentItems);
    EXPECT_TRUE(request.configuration.createsNewApplicationInstance);
    EXPECT_FALSE(request.configuration.allowsRunningApplicationSubstitution);
    ASSERT_TRUE(request.configuration.environment);
    const auto& environment = *request.configuration.environment;
    EXPECT_EQ(environment.size(), 2u);
    EXPECT_EQ(environment.at("TZ"), "Asia/Tokyo");
    const auto token = model->operations().at(application.id).token;
    EXPECT_EQ(environment.at("MERIDEL_MANAGED"), token.toString());

    // A second request while under way does nothing; the time-out never comes into play.
    model->launchOrRestart(application.id);
    scheduler.advance(11s);
    EXPECT_EQ(workspace.openRequests().size(), 1u);
    EXPECT_EQ(model->status(application.id), S::launching());

    completeWithProcess(500);
    EXPECT_TRUE(model->operations().empty());
    EXPECT_EQ(model->managedProcessConfigurations().at(500),
              (ManagedProcessConfiguration{"Asia/Tokyo", false, std::nullopt}));
    EXPECT_EQ(model->status(application.id), S::runningManaged());
    EXPECT_TRUE(preferences.contains("managedSessions"));
}

// A start through the application's desktop entry quits nothing. With nothing running it is a
// launch, told once the program started; with an instance running (or a launch under way) the
// program is started once more in the zone, with what the start asks, beside it.
TEST_F(LaunchTest, AStartFromTheDesktopNeverQuitsAnything) {
    std::vector<std::optional<std::string>> told;
    const auto tell = [&](std::optional<std::string> failure) { told.push_back(failure); };
    StartRequest asked;
    asked.arguments = {"/home/u/a.ics"};
    asked.action = "new-window";
    asked.activation = std::map<std::string, std::string>{{"XDG_ACTIVATION_TOKEN", "t-1"}};
    const auto& requests = workspace.openRequests();

    model->startWithoutQuitting(application.id, asked, tell);
    EXPECT_EQ(model->status(application.id), S::launching());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].configuration.request, asked);
    const std::string launchMarker = requests[0].configuration.environment->at("MERIDEL_MANAGED");
    // A second start while the first is under way goes beside it, and the first is kept.
    model->startWithoutQuitting(application.id, asked, tell);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].configuration.environment->at("TZ"), "Asia/Tokyo");
    EXPECT_NE(requests[1].configuration.environment->at("MERIDEL_MANAGED"), launchMarker);
    EXPECT_TRUE(told.empty());
    auto first = completeWithProcess(500); // the launch: told once its program started
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], std::nullopt);
    EXPECT_EQ(model->status(application.id), S::runningManaged());

    // Running: started again with the request, in the zone; the instance is never asked to quit.
    model->startWithoutQuitting(application.id, asked, tell);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].configuration.request, asked);
    EXPECT_EQ(requests[1].configuration.environment->at("TZ"), "Asia/Tokyo");
    auto besideTheLaunch = addProcess(501, application, 0s);
    workspace.completeOpen(besideTheLaunch, std::nullopt);
    scheduler.runPending();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1], std::nullopt);
    EXPECT_EQ(model->managedProcessConfigurations().at(501).timeZoneIdentifier, "Asia/Tokyo");
    workspace.completeOpen(nullptr, std::string("no such file"));
    scheduler.runPending();
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[2], "无法启动 Clock：no such file");
    scheduler.advance(11s);
    EXPECT_EQ(first->terminateRequests(), 0);
    EXPECT_EQ(besideTheLaunch->terminateRequests(), 0);

    // An instance the takeover left alone (running in the system zone) is not quit either.
    auto ordinary = addProcess(600, application);
    model->startWithoutQuitting(application.id, {}, tell);
    EXPECT_EQ(ordinary->terminateRequests(), 0);
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_TRUE(model->operations().empty());
}

TEST_F(LaunchTest, TwoInstancesAreBothAskedAndTheLaunchWaitsForBoth) {
    auto first = addProcess(100, application);
    auto second = addProcess(101, application);
    model->launchOrRestart(application.id);
    EXPECT_EQ(model->status(application.id), S::quitting());
    EXPECT_EQ(first->terminateRequests(), 1);
    EXPECT_EQ(second->terminateRequests(), 1);
    EXPECT_TRUE(workspace.openRequests().empty());

    workspace.exitProcess(100);
    scheduler.advance(300ms);
    EXPECT_TRUE(workspace.openRequests().empty());
    EXPECT_EQ(model->status(application.id), S::quitting());

    workspace.exitProcess(101);
    scheduler.advance(249ms);
    EXPECT_TRUE(workspace.openRequests().empty());
    scheduler.advance(1ms);
    ASSERT_EQ(workspace.openRequests().size(), 1u);
    EXPECT_EQ(model->status(application.id), S::launching());

    // The time-out, when it comes, finds the launch under way and does nothing.
    scheduler.advance(10s);
    EXPECT_EQ(workspace.openRequests().size(), 1u);
    EXPECT_EQ(model->alertMessage(), std::nullopt);
}

TEST_F(LaunchTest, ARefusalFailsTheOperationAfterAskingEveryInstance) {
    auto first = addProcess(100, application);
    auto second = addProcess(101, application);
    first->setOnTerminate(OnTerminate::refuse);
    model->launchOrRestart(application.id);
    EXPECT_EQ(second->terminateRequests(), 1);
    const std::string text = "Clock 拒绝退出。请先在应用内正常退出，再从Meridel启动。";
    EXPECT_EQ(model->status(application.id), S::failed(text));
    EXPECT_EQ(model->alertMessage(), text);
    EXPECT_TRUE(model->operations().empty());
    scheduler.advance(11s);
    EXPECT_TRUE(workspace.openRequests().empty());
}

TEST_F(LaunchTest, AnInstanceStillRunningAfterTenSecondsEndsInTheTimeout) {
    model->setServiceEnabled(false); // no takeover of the instance afterwards
    addProcess(100, application);
    model->launchOrRestart(application.id);
    scheduler.advance(9999ms);
    EXPECT_EQ(model->status(application.id), S::quitting());
    scheduler.advance(1ms);
    const std::string text = "等待 Clock 退出超时。请保存工作并手动退出，然后重试。";
    EXPECT_EQ(model->alertMessage(), text);
    EXPECT_TRUE(workspace.openRequests().empty());
    EXPECT_TRUE(model->operations().empty());
}

TEST_F(LaunchTest, TheLaunchErrorIsShownWithTheApplicationsName) {
    model->launchOrRestart(application.id);
    workspace.completeOpen(nullptr, std::string("没有权限"));
    scheduler.runPending();
    EXPECT_EQ(model->alertMessage(), "无法启动 Clock：没有权限");
    EXPECT_EQ(model->status(application.id), S::failed("无法启动 Clock：没有权限"));
    EXPECT_TRUE(model->operations().empty());
}

TEST_F(LaunchTest, AProgramThatFailsToStartShowsHowAndWhereItsErrorsAreAndAClosedOneDoesNot) {
    using Kind = ProcessExit::Kind;
    const ProgramOutput journal{ProgramOutput::Kind::journal, "clock"};
    const ProgramOutput file{ProgramOutput::Kind::file, "/home/u/.local/state/Meridel/logs/x.log"};
    struct Case {
        const char* name;
        ProcessExit exit;
        std::optional<ProgramOutput> output;
        std::optional<std::string> message; // none: no failure
    };
    const Case cases[] = {
        {"status, journal",
         {Kind::exited, 3, "", 200ms},
         journal,
         "Clock 启动后随即退出（退出状态 3）。错误输出可用“journalctl -t clock”查看。"},
        {"signal, file",
         {Kind::signalled, 11, "SIGSEGV", 1s},
         file,
         "Clock 启动后随即退出（被信号 SIGSEGV 终止）。错误输出记录在 "
         "/home/u/.local/state/Meridel/logs/x.log。"},
        {"unnamed signal, no output",
         {Kind::signalled, 40, "", 0ms},
         std::nullopt,
         "Clock 启动后随即退出（被信号 40 终止）。"},
        {"a launcher that hands over and ends well",
         {Kind::exited, 0, "", 100ms},
         journal,
         std::nullopt},
        {"a failure after running a while", {Kind::exited, 1, "", 6s}, journal, std::nullopt},
        {"a crash within the early time",
         {Kind::signalled, 6, "SIGABRT", 4s},
         std::nullopt,
         "Clock 启动后随即退出（被信号 SIGABRT 终止）。"},
        // The user opened it and closed it again: no failure.
        {"a terminal closed by its user, ending with 1",
         {Kind::exited, 1, "", 2s},
         journal,
         std::nullopt},
        {"closed by the desktop", {Kind::signalled, 15, "SIGTERM", 300ms}, journal, std::nullopt},
        {"a terminal's hangup", {Kind::signalled, 1, "SIGHUP", 1s}, journal, std::nullopt},
        {"interrupted", {Kind::signalled, 2, "SIGINT", 100ms}, journal, std::nullopt},
        {"force quit", {Kind::signalled, 9, "SIGKILL", 3s}, journal, std::nullopt},
    };
    ProcessIdentifier pid = 700;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->clearAlert();
        model->launchOrRestart(application.id);
        auto process = addProcess(++pid, application, 0s);
        process->setOutput(c.output);
        workspace.completeOpen(process, std::nullopt);
        scheduler.runPending();
        EXPECT_EQ(model->status(application.id), S::runningManaged());
        // The reaper learns the end; the next look at the processes tells it.
        process->setExitStatus(c.exit);
        workspace.exitProcess(pid);
        scheduler.runPending();
        if (c.message)
            EXPECT_EQ(model->status(application.id), S::failed(*c.message));
        else
            EXPECT_EQ(model->status(application.id), S::notRunning());
        // The run state tells it; it is no operation of Meridel's that failed, so no alert.
        EXPECT_EQ(model->alertMessage(), std::nullopt);
        // The run state keeps saying so at the next looks at the processes, with no alert;
        // the next launch starts afresh.
        scheduler.advance(MeridelModel::kReconciliationInterval);
        model->refreshStatuses();
        EXPECT_EQ(model->alertMessage(), std::nullopt);
        if (c.message)
            EXPECT_EQ(model->status(application.id), S::failed(*c.message));
        else
            EXPECT_EQ(model->status(application.id), S::notRunning());
    }
    // A launch begins: the failure of the last one is past.
    model->launchOrRestart(application.id);
    scheduler.runPending();
    EXPECT_EQ(model->status(application.id), S::launching());
}

TEST_F(LaunchTest, AnEndThatARestartAskedForOrThatComesLateIsNoFailure) {
    // The end is known only after the watch's time: nothing is said.
    model->launchOrRestart(application.id);
    auto late = completeWithProcess(801);
    scheduler.advance(2 * MeridelModel::kEarlyExitTime);
    late->setExitStatus({ProcessExit::Kind::exited, 1, "", 100ms});
    workspace.exitProcess(801);
    scheduler.runPending();
    EXPECT_EQ(model->status(application.id), S::notRunning());
    EXPECT_EQ(model->alertMessage(), std::nullopt);

    // A restart quits the program it just started: the signal is Meridel's own.
    model->launchOrRestart(application.id);
    auto first = completeWithProcess(802);
    first->setOnTerminate(OnTerminate::acceptAndKeepRunning);
    model->launchOrRestart(application.id);
    EXPECT_EQ(first->terminateRequests(), 1);
    first->setExitStatus({ProcessExit::Kind::signalled, 15, "SIGTERM", 300ms});
    workspace.exitProcess(802);
    scheduler.advance(1s);
    ASSERT_EQ(workspace.openRequests().size(), 1u);
    completeWithProcess(803);
    EXPECT_EQ(model->status(application.id), S::runningManaged());
    EXPECT_EQ(model->alertMessage(), std::nullopt);
}

TEST_F(LaunchTest, WithoutAProcessExactlyOneLaunchNoticeIsRecorded) {
    for (const int notices : {0, 1, 2}) {
        SCOPED_TRACE(notices);
        model->launchOrRestart(application.id);
        std::vector<ProcessIdentifier> launched;
        for (int i = 0; i < notices; ++i) {
            const ProcessIdentifier pid = 600 + notices * 10 + i;
            launchProcess(pid, application);
            launched.push_back(pid);
        }
        scheduler.runPending();
        workspace.completeOpen(nullptr, std::nullopt);
        scheduler.runPending();
        EXPECT_TRUE(model->operations().empty());
        // Only a single notice names the process; with none or several nothing is recorded.
        EXPECT_EQ(model->managedProcessConfigurations().size(), notices == 1 ? 1u : 0u);
        for (const auto pid : launched)
            EXPECT_EQ(model->managedProcessConfigurations().count(pid), notices == 1 ? 1u : 0u);
        for (const auto pid : launched)
            workspace.exitProcess(pid);
        scheduler.runPending();
    }
}

TEST_F(LaunchTest, CompatibilityModeWithoutTheLibraryQuitsNothing) {
    auto probe = record("Probe", "com.meridel.probe");
    writeConfiguration({probe});
    makeModel();
    model->setCompatibilityMode(true, probe.id);
    auto running = addProcess(100, probe);
    model->launchOrRestart(probe.id);
    const std::string text = "找不到网页与日历兼容组件。请使用完整打包的新版Meridel，或关闭兼容模式"
                             "后重试。应用尚未被退出。";
    EXPECT_EQ(model->alertMessage(), text);
    EXPECT_EQ(model->status(probe.id), S::failed(text));
    EXPECT_EQ(running->terminateRequests(), 0);
    EXPECT_TRUE(model->operations().empty());
}

TEST_F(LaunchTest, ALibraryThatTheLoaderCannotTakeIsAClearFailureCheckedAtEveryLaunch) {
    auto probe = record("Probe", "com.meridel.probe");
    writeConfiguration({probe});
    const std::string text = "找不到网页与日历兼容组件。请使用完整打包的新版Meridel，或关闭兼容模式"
                             "后重试。应用尚未被退出。";
    const struct {
        const char* name;
        std::string location; // inside the test folder; written as a file unless "missing"
        bool write;
    } cases[] = {
        {"a space in a folder's name", "My Apps/Meridel.app/Contents/Frameworks/MeridelShim.so",
         true},
        {"a colon in a folder's name", "a:b/Meridel.app/Contents/Frameworks/MeridelShim.so", true},
        {"a tab in the file's name", "Meridel.app/Contents/Frameworks/Meridel\tShim.so", true},
        {"a missing file, later put in place", "Later.app/Contents/Frameworks/MeridelShim.so",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path library = folder / c.location;
        if (c.write)
            folder.write(c.location, "ELF");
        model = MeridelModel::create(ConfigurationRepository(configurationFile),
                                     {workspace, preferences, scheduler,
                                      [] { return std::string("UTC"); }, std::nullopt, library,
                                      "LD_PRELOAD"});
        model->setCompatibilityMode(true, probe.id);
        model->launchOrRestart(probe.id);
        EXPECT_EQ(model->alertMessage(), text);
        EXPECT_EQ(model->status(probe.id), S::failed(text));
        EXPECT_TRUE(workspace.openRequests().empty());
        if (!c.write) {
            // The file is looked for again at the next launch.
            folder.write(c.location, "ELF");
            model->clearAlert();
            model->launchOrRestart(probe.id);
            EXPECT_EQ(model->alertMessage(), std::nullopt);
            ASSERT_EQ(workspace.openRequests().size(), 1u);
            EXPECT_EQ(workspace.openRequests()[0].configuration.environment->at("LD_PRELOAD"),
                      library.string());
        }
    }
}

TEST_F(LaunchTest, CompatibilityModeWithTheLibraryAddsItsVariablesAndAPrivateReceiptFolder) {
    auto probe = record("Probe", "com.meridel.probe");
    writeConfiguration({probe});
    const fs::path library = folder.write("Meridel.app/Contents/Frameworks/MeridelShim.so", "ELF");
    model =
        MeridelModel::create(ConfigurationRepository(configurationFile),
                             {workspace, preferences, scheduler, [] { return std::string("UTC"); },
                              std::nullopt, library, "LD_PRELOAD"});
    model->setCompatibilityMode(true, probe.id);
    model->launchOrRestart(probe.id);
    ASSERT_EQ(workspace.openRequests().size(), 1u);
    const auto token = model->operations().at(probe.id).token;
    const auto& environment = *workspace.openRequests()[0].configuration.environment;
    const fs::path receipt =
        configurationFile.parent_path() / "compatibility" / (token.toString() + ".json");
    EXPECT_EQ(environment,
              (std::map<std::string, std::string>{{"TZ", "Asia/Shanghai"},
                                                  {"MERIDEL_MANAGED", token.toString()},
                                                  {"LD_PRELOAD", library.string()},
                                                  {"MERIDEL_COMPATIBILITY", "1"},
                                                  {"MERIDEL_TARGET_BUNDLE_ID", "com.meridel.probe"},
                                                  {"MERIDEL_REPORT_PATH", receipt.string()}}));
    EXPECT_EQ(receipt.filename().string().size(), 41u);
    struct stat status {};
    ASSERT_EQ(::stat(receipt.parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    completeWithProcess(700);
    EXPECT_EQ(model->managedProcessConfigurations().at(700).compatibilityReportToken, token);
}

TEST_F(LaunchTest, AnAutomaticOperationThatCannotBeginLeavesTheInstancesAlone) {
    auto probe = record("Probe", "com.meridel.probe");
    writeConfiguration({probe});
    makeModel();
    model->setCompatibilityMode(true, probe.id); // no library in this model
    model->start();
    workspace.launchProcess(
        {100, probe.bundleIdentifier, probe.bundlePath, std::chrono::system_clock::now()});
    scheduler.runPending();
    EXPECT_TRUE(model->ignoredExistingProcessIdentifiers().count(100));
    model->clearAlert();
    scheduler.advance(4s); // the reconciliation passes do not try again
    EXPECT_EQ(model->alertMessage(), std::nullopt);
}

TEST_F(LaunchTest, AnOrdinaryLaunchIsTakenOverAndComesBackInTheZone) {
    auto process = launchProcess(100, application);
    process->setOnTerminate(OnTerminate::acceptAndKeepRunning);
    scheduler.runPending();
    EXPECT_EQ(process->terminateRequests(), 1);
    EXPECT_EQ(model->status(application.id), S::quitting());
    EXPECT_EQ(model->operations().at(application.id).origin, OperationOrigin::automatic);

    // Started again while quitting: asked to quit at once.
    auto another = launchProcess(101, application);
    scheduler.runPending();
    EXPECT_EQ(another->terminateRequests(), 1);

    workspace.exitProcess(100);
    workspace.exitProcess(101);
    scheduler.advance(250ms);
    ASSERT_EQ(workspace.openRequests().size(), 1u);
    EXPECT_EQ(workspace.openRequests()[0].configuration.environment->at("TZ"), "Asia/Tokyo");
    completeWithProcess(102);
    EXPECT_EQ(model->status(application.id), S::runningManaged());
}

// A launcher that starts its program and exits: the program, carrying the launch's marker, is
// the launch's and runs in its zone, never taken over; a process with another marker (or none)
// still is.
TEST_F(LaunchTest, TheProgramALaunchersStartLeftRunningIsThatLaunchs) {
    model->launchOrRestart(application.id);
    ASSERT_EQ(workspace.openRequests().size(), 1u);
    const std::string marker =
        workspace.openRequests()[0].configuration.environment->at("MERIDEL_MANAGED");
    completeWithProcess(500);
    workspace.exitProcess(500);
    scheduler.runPending();

    auto program = addProcess(501, application, 0s);
    program->setLaunchMarker(marker);
    workspace.notify(WorkspaceNotice::didLaunch, program);
    scheduler.runPending();
    EXPECT_EQ(model->status(application.id), S::runningManaged());
    EXPECT_EQ(program->terminateRequests(), 0);
    EXPECT_EQ(model->managedProcessConfigurations().at(501),
              (ManagedProcessConfiguration{"Asia/Tokyo", false, std::nullopt}));
    scheduler.advance(5s);
    EXPECT_EQ(model->status(application.id), S::runningManaged());
    EXPECT_TRUE(workspace.openRequests().empty());

    workspace.exitProcess(501);
    scheduler.runPending();
    auto stranger = addProcess(502, application, 0s);
    stranger->setLaunchMarker("another launch's");
    workspace.notify(WorkspaceNotice::didLaunch, stranger);
    scheduler.runPending();
    EXPECT_EQ(stranger->terminateRequests(), 1);
}

// A second start of a single-instance program hands its link to the running instance and ends
// at once, often before Meridel looks at the application's instances: the one left then is the
// running instance, in its zone, which is never taken over for it.
TEST_F(LaunchTest, ASecondStartThatEndsAtOnceNeverTakesOverTheRunningInstance) {
    model->launchOrRestart(application.id);
    auto running = completeWithProcess(500);
    ASSERT_EQ(model->status(application.id), S::runningManaged());

    auto second = addProcess(501, application, 0s);
    workspace.notify(WorkspaceNotice::didLaunch, second);
    workspace.unlistProcess(501);
    scheduler.runPending();
    EXPECT_EQ(running->terminateRequests(), 0);
    EXPECT_EQ(second->terminateRequests(), 0);
    EXPECT_TRUE(model->operations().empty());
    scheduler.advance(5s);
    EXPECT_EQ(running->terminateRequests(), 0);
    EXPECT_EQ(model->status(application.id), S::runningManaged());
}

// A start whose caller waits for it (a script converting a document, a program reading its
// output) is never ended: it runs on outside the zone, shown as needing a restart, and a restart
// the user asks for later still quits it.
TEST_F(LaunchTest, AStartItsCallerWaitsForIsNeverTakenOver) {
    auto converter = addProcess(100, application, 0s);
    converter->setAwaitedByCaller(true);
    workspace.notify(WorkspaceNotice::didLaunch, converter);
    scheduler.runPending();
    scheduler.advance(5s);
    EXPECT_EQ(converter->terminateRequests(), 0);
    EXPECT_TRUE(workspace.openRequests().empty());
    EXPECT_EQ(model->status(application.id), S::runningNeedsRestart());

    model->launchOrRestart(application.id);
    scheduler.runPending();
    EXPECT_EQ(converter->terminateRequests(), 1);
}

// A launcher that starts its program detached and exits may be gone by the time its takeover
// begins. Nothing is launched in its place then (a start of Meridel's own beside the program it
// left would make two instances, and neither would be taken over); the program, told of on its
// own, is taken over with what it was asked.
TEST_F(LaunchTest, ALauncherGoneBeforeItsTakeoverBeginsLeavesTheTakeoverToItsProgram) {
    auto launcher = addProcess(100, application, 0s);
    int listings = 0;
    workspace.onRunningApplications = [&] {
        if (++listings == 2)
            workspace.unlistProcess(100);
    };
    workspace.notify(WorkspaceNotice::didLaunch, launcher);
    scheduler.runPending();
    workspace.onRunningApplications = nullptr;
    ASSERT_GE(listings, 2) << "the takeover never looked again";
    EXPECT_TRUE(workspace.openRequests().empty()) << "something was launched in its place";
    EXPECT_TRUE(model->operations().empty());

    const StartRequest request{{"notes.txt"}, "/home/lin/Documents"};
    auto program = addProcess(101, application, 0s);
    program->setStartRequest(request);
    workspace.notify(WorkspaceNotice::didLaunch, program);
    scheduler.runPending();
    EXPECT_EQ(model->status(application.id), S::quitting());
    EXPECT_EQ(program->terminateRequests(), 1);
    workspace.exitProcess(101);
    scheduler.advance(250ms);
    ASSERT_EQ(workspace.openRequests().size(), 1u);
    EXPECT_EQ(workspace.openRequests()[0].configuration.request, request);
}

// The takeover carries what the ordinary start was asked (the link clicked, the file opened, the
// folder it was started in) to the start in its place, in the zone or, with the service switched
// off meanwhile, in the system's; a start from Meridel's own window asks for nothing, and its
// restart brings the program back as it was started.
TEST_F(LaunchTest, TheStartInPlaceOfAnOrdinaryOneGetsWhatItWasAsked) {
    const StartRequest request{{"https://example.org/meeting", "notes.txt"}, "/home/lin/Documents"};
    for (const bool serviceStaysOn : {true, false}) {
        SCOPED_TRACE(serviceStaysOn ? "in the zone" : "in the system zone");
        workspace.openRequests().clear();
        model->setServiceEnabled(true);
        auto process = launchProcess(100, application);
        process->setStartRequest(request);
        scheduler.runPending();
        ASSERT_EQ(model->status(application.id), S::quitting());
        model->setServiceEnabled(serviceStaysOn);
        workspace.exitProcess(100);
        scheduler.advance(250ms);
        ASSERT_EQ(workspace.openRequests().size(), 1u);
        EXPECT_EQ(workspace.openRequests()[0].configuration.request, request);
        EXPECT_EQ(workspace.openRequests()[0].configuration.environment.has_value(),
                  serviceStaysOn);
        completeWithProcess(101);
        workspace.exitProcess(101);
        scheduler.runPending();
    }

    workspace.openRequests().clear();
    model->launchOrRestart(application.id);
    ASSERT_EQ(workspace.openRequests().size(), 1u);
    EXPECT_EQ(workspace.openRequests()[0].configuration.request, std::nullopt);
    auto running = completeWithProcess(102);

    // A restart asked for nothing new brings the program back as it was started.
    const StartRequest digital{{"-digital"}, "/home/lin"};
    running->setStartRequest(digital);
    workspace.openRequests().clear();
    model->launchOrRestart(application.id);
    EXPECT_EQ(model->status(application.id), S::quitting());
    workspace.exitProcess(102);
    scheduler.advance(250ms);
    ASSERT_EQ(workspace.openRequests().size(), 1u);
    EXPECT_EQ(workspace.openRequests()[0].configuration.request, digital);
    completeWithProcess(103);
    workspace.openRequests().clear();

    // A start asked with files (from the command line) passes them on after the restart.
    const StartRequest asked{{"/home/lin/report.pdf"}, std::nullopt};
    model->launchOrRestart(application.id, asked);
    EXPECT_EQ(model->status(application.id), S::quitting());
    workspace.exitProcess(103);
    scheduler.advance(250ms);
    ASSERT_EQ(workspace.openRequests().size(), 1u);
    EXPECT_EQ(workspace.openRequests()[0].configuration.request, asked);
}

TEST_F(LaunchTest, SwitchingTheServiceOffWhileQuittingRelaunchesInTheSystemZone) {
    launchProcess(100, application);
    scheduler.runPending();
    ASSERT_EQ(model->status(application.id), S::quitting());
    model->setServiceEnabled(false);
    workspace.exitProcess(100);
    scheduler.advance(250ms);
    ASSERT_EQ(workspace.openRequests().size(), 1u);
    EXPECT_FALSE(workspace.openRequests()[0].configuration.environment);
    completeWithProcess(101);
    EXPECT_TRUE(model->ignoredExistingProcessIdentifiers().count(101));
    EXPECT_FALSE(model->managedProcessConfigurations().count(101));
    EXPECT_EQ(model->status(application.id), S::runningNeedsRestart());
}

TEST_F(LaunchTest, AnApplicationAddedWhileItRunsIsNotTakenOver) {
    const auto bundle = makeBundle("Editor", "com.example.editor");
    auto running = workspace.addProcess(
        {300, std::string("com.example.editor"), bundle, std::chrono::system_clock::now()});
    const auto added = model->addApplication(bundle);
    ASSERT_TRUE(added);
    scheduler.advance(4s); // two reconciliation passes
    EXPECT_EQ(running->terminateRequests(), 0);
    EXPECT_EQ(model->status(added.value()), S::runningNeedsRestart());

    // Once it has ended, its next ordinary launch is taken over.
    workspace.exitProcess(300);
    auto next = workspace.launchProcess(
        {301, std::string("com.example.editor"), bundle, std::chrono::system_clock::now()});
    scheduler.runPending();
    EXPECT_EQ(next->terminateRequests(), 1);
}

TEST_F(LaunchTest, AThirdLaunchBesideTwoInstancesTakesNothingOver) {
    model->setServiceEnabled(false);
    addProcess(100, application);
    addProcess(101, application);
    model->setServiceEnabled(true); // the two become existing instances
    auto third = launchProcess(102, application);
    scheduler.runPending();
    EXPECT_EQ(third->terminateRequests(), 0);
    EXPECT_EQ(model->ignoredExistingProcessIdentifiers(),
              (std::set<ProcessIdentifier>{100, 101, 102}));
    EXPECT_TRUE(model->operations().empty());
}

TEST_F(LaunchTest, AnInstanceThatOutlivedTheTimeoutIsTakenOverAgainByTheNextPass) {
    auto process = launchProcess(100, application);
    scheduler.runPending();
    scheduler.advance(9999ms);
    EXPECT_EQ(process->terminateRequests(), 1);
    scheduler.advance(1ms); // time-out: the process still runs
    EXPECT_EQ(model->alertMessage(), "等待 Clock 退出超时。请保存工作并手动退出，然后重试。");
    EXPECT_FALSE(model->ignoredExistingProcessIdentifiers().count(100));
    scheduler.advance(2s);
    EXPECT_EQ(process->terminateRequests(), 2);
    EXPECT_EQ(model->status(application.id), S::quitting());
}

TEST_F(LaunchTest, AManagedInstanceWhoseZoneChangedIsNotTakenOver) {
    model->launchOrRestart(application.id);
    auto process = completeWithProcess(100);
    ASSERT_TRUE(model->setTimeZone("Europe/Paris", application.id));
    scheduler.advance(4s);
    EXPECT_EQ(process->terminateRequests(), 0);
    EXPECT_EQ(model->status(application.id), S::runningNeedsRestart());
}

// On Linux the launch completion comes first and the launch notice of the same process after it.
TEST_F(LaunchTest, AProcessMeridelLaunchedIsNeverTakenOverWhenItsNoticeComesAfterTheCompletion) {
    auto old = addProcess(100, application);
    model->launchOrRestart(application.id);
    ASSERT_TRUE(model->setTimeZone("Europe/Paris", application.id)); // while quitting
    EXPECT_EQ(model->status(application.id), S::quitting());
    workspace.exitProcess(100);
    scheduler.advance(250ms);
    EXPECT_EQ(model->alertMessage(), std::nullopt);
    EXPECT_EQ(model->status(application.id), S::launching());
    ASSERT_EQ(workspace.openRequests().size(), 1u);
    EXPECT_EQ(workspace.openRequests()[0].configuration.environment->at("TZ"), "Asia/Tokyo");

    auto relaunched = addProcess(101, application, 0s);
    workspace.completeOpen(relaunched, std::nullopt);
    scheduler.runPending();
    ASSERT_EQ(model->managedProcessConfigurations().at(101).timeZoneIdentifier, "Asia/Tokyo");
    workspace.notify(WorkspaceNotice::didLaunch, relaunched);
    scheduler.runPending();
    EXPECT_EQ(model->status(application.id), S::runningNeedsRestart());
    // Neither the notice nor the passes that follow take it over.
    scheduler.advance(6s);
    EXPECT_EQ(relaunched->terminateRequests(), 0);
    EXPECT_TRUE(workspace.openRequests().empty()); // the completed one only
    EXPECT_TRUE(model->operations().empty());
    EXPECT_EQ(model->status(application.id), S::runningNeedsRestart());
    EXPECT_EQ(old->terminateRequests(), 1);
}

} // namespace
} // namespace meridel::testing
