#include <atomic>
#include <fstream>
#include <map>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

#include <gtest/gtest.h>

#include "BundleBuilder.h"
#include "EventLoop.h"
#include "Launcher.h"
#include "LinuxWorkspace.h"
#include "PlatformTestSupport.h"
#include "TemporaryFolder.h"
#include "entries/ApplicationPrograms.h"
#include "processes/ChildReaper.h"
#include "processes/ProcessMonitor.h"

extern char** environ;

namespace meridel::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BundleBuilder;
using testing::TemporaryFolder;

using Environment = std::map<std::string, std::string>;

Environment currentEnvironment() {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    return environment;
}

struct Opened {
    RunningApplicationPointer application;
    std::optional<std::string> error;
    bool completed = false;
    bool completedInsideCall = false;
};

class Launcher : public ::testing::Test {
protected:
    Opened open(const fs::path& bundle, OpenConfiguration configuration = {}) {
        Opened opened;
        bool insideCall = true;
        workspace.openApplication(bundle, configuration,
                                  [&](RunningApplicationPointer application, auto error) {
                                      opened.application = std::move(application);
                                      opened.error = std::move(error);
                                      opened.completed = true;
                                      opened.completedInsideCall = insideCall;
                                  });
        insideCall = false;
        EXPECT_TRUE(loop.runUntil([&] { return opened.completed; }, 10s));
        EXPECT_FALSE(opened.completedInsideCall);
        if (opened.application)
            started.add(opened.application->processIdentifier());
        return opened;
    }

    std::vector<nlohmann::json> recordsOnceStarted(const fs::path& bundle, std::size_t count = 1) {
        EXPECT_TRUE(
            testing::eventually([&] { return testing::launchRecords(bundle).size() >= count; }));
        return testing::launchRecords(bundle);
    }

    TemporaryFolder folder;
    testing::EventLoop loop;
    LinuxWorkspace workspace{loop, {.applicationFolders = {folder / "Applications"}}};
    testing::ProcessReaperGuard started;
};

TEST_F(Launcher, AddsExactlyTheGivenVariablesToMeridelsEnvironment) {
    const testing::ScopedEnvironment existing("TZ", "Europe/Berlin");
    const auto bundle = BundleBuilder(folder / "Clock.app").testProgram().build();

    const std::map<std::string, std::string> added{
        {"TZ", "Asia/Tokyo"}, {"MERIDEL_MANAGED", "6F9619FF-8B86-D011-B42D-00C04FC964FF"}};
    const auto opened = open(bundle, OpenConfiguration{.environment = added});
    ASSERT_TRUE(opened.application) << opened.error.value_or("");
    EXPECT_FALSE(opened.error);

    auto expected = currentEnvironment();
    for (const auto& [name, value] : added)
        expected[name] = value;
    const auto record = recordsOnceStarted(bundle).at(0);
    EXPECT_EQ(record["pid"], opened.application->processIdentifier());
    EXPECT_EQ(record["environment"].get<Environment>(), expected);
    EXPECT_EQ(record["arguments"].size(), 1u);
}

TEST_F(Launcher, AddsNothingWithoutAnEnvironment) {
    const auto bundle = BundleBuilder(folder / "Plain.app").testProgram().build();
    const auto opened = open(bundle);
    ASSERT_TRUE(opened.application) << opened.error.value_or("");
    const auto record = recordsOnceStarted(bundle).at(0);
    EXPECT_EQ(record["environment"].get<Environment>(), currentEnvironment());
}

TEST_F(Launcher, ReportsExecFailuresThroughTheCompletion) {
    const struct {
        const char* name;
        std::function<fs::path(const fs::path&)> make;
        const char* error;
    } cases[] = {
        {"missing executable",
         [](const fs::path& at) { return BundleBuilder(at).executableFile(false).build(); },
         "文件或文件夹不存在"},
        {"not executable",
         [](const fs::path& at) {
             return BundleBuilder(at).testProgram().executableFile(true, 0644).build();
         },
         "没有权限"},
        {"not a program",
         [](const fs::path& at) {
             return BundleBuilder(at)
                 .executableContents("plain text, no interpreter line\n")
                 .build();
         },
         "不是可以运行的程序格式"},
        {"no executable named",
         [](const fs::path& at) { return BundleBuilder(at).executableName(std::nullopt).build(); },
         "应用的 Info.plist 没有指明可执行文件。"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bundle = c.make(folder / ("Broken" + std::to_string(index++) + ".app"));
        const auto opened = open(bundle);
        EXPECT_FALSE(opened.application);
        EXPECT_EQ(opened.error, c.error);
    }
}

TEST_F(Launcher, ProgramOutlivesItsLauncherInASessionOfItsOwnAndIsReaped) {
    // Orphans come to this test process instead of init, so it can see them end.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const auto bundle = BundleBuilder(folder / "Survivor.app").testProgram().build();

    const std::string command = std::string(MERIDEL_LAUNCH_AND_EXIT) + " '" + bundle.string() + "'";
    FILE* helper = ::popen(command.c_str(), "r");
    ASSERT_NE(helper, nullptr);
    int pid = 0;
    ASSERT_EQ(std::fscanf(helper, "%d", &pid), 1);
    ASSERT_EQ(::pclose(helper), 0);
    started.add(pid);

    // The launcher has exited; the program still runs, as leader of its own session.
    ASSERT_TRUE(testing::eventually([&] { return !testing::launchRecords(bundle).empty(); }));
    EXPECT_EQ(::kill(pid, 0), 0);
    EXPECT_EQ(::getsid(pid), pid);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(::waitpid(pid, nullptr, 0), pid);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST_F(Launcher, NoZombieIsLeftAfterALaunchedProgramEnds) {
    const auto bundle = BundleBuilder(folder / "Brief.app").testProgram().build();
    const auto opened = open(bundle);
    ASSERT_TRUE(opened.application);
    const pid_t pid = opened.application->processIdentifier();
    recordsOnceStarted(bundle);
    EXPECT_TRUE(opened.application->terminate());
    // Reaped: the process disappears from /proc entirely instead of staying a zombie.
    EXPECT_TRUE(testing::eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); }));
    EXPECT_TRUE(opened.application->isTerminated());
    EXPECT_TRUE(testing::eventually([&] { return workspace.childrenWaitedFor() == 0; }));
}

// Flatpak and Snap reset the environment inside their sandboxes, so the library is not offered
// for them; what tells each kind's processes apart is read from the same entries.
TEST_F(Launcher, TheLibraryIsOfferedOnlyWhereItReachesTheProgram) {
    const fs::path tool = folder.write("bin/tool", "#!/bin/sh\nexec /bin/true\n");
    const fs::path flatpak = folder.write("bin/flatpak", "#!/bin/sh\n");
    const fs::path snap = folder.write("bin/snap", "#!/bin/sh\n");
    const fs::path image = folder.write("Tool.AppImage", std::string("\x7f"
                                                                     "ELF\2\1\1\0AI\2",
                                                                     11));
    for (const auto& program : {tool, flatpak, snap, image})
        fs::permissions(program, fs::perms::owner_all);
    const auto bundle = BundleBuilder(folder / "Clock.app").testProgram().build();
    const struct {
        const char* name;
        std::string exec;
        std::string more;
        bool accepts;
        std::optional<std::string> flatpakId;
        std::optional<std::string> snapName;
        bool appImage;
    } cases[] = {
        {"native", "env LANG=C " + tool.string(), "", true, {}, {}, false},
        {"Flatpak by its key",
         flatpak.string() + " run org.example.A",
         "X-Flatpak=org.example.A\n",
         false,
         "org.example.A",
         {},
         false},
        {"Flatpak by its command",
         flatpak.string() + " run --branch=stable --arch=x86_64 org.example.B %U",
         "",
         false,
         "org.example.B",
         {},
         false},
        {"Snap",
         snap.string() + " run notes",
         "X-SnapInstanceName=notes\n",
         false,
         {},
         "notes",
         false},
        {"AppImage", image.string(), "", true, {}, {}, true},
    };
    for (const auto& c : cases) {
        const fs::path entry = folder.write(
            std::string("applications/") + c.name + ".desktop",
            "[Desktop Entry]\nType=Application\nName=A\nExec=" + c.exec + "\n" + c.more);
        EXPECT_EQ(workspace.acceptsInsertedLibrary(entry), c.accepts) << c.name;
        const auto signals = applicationSignals(entry);
        EXPECT_EQ(signals.flatpakId, c.flatpakId) << c.name;
        EXPECT_EQ(signals.snapName, c.snapName) << c.name;
        EXPECT_EQ(signals.appImage.has_value(), c.appImage) << c.name;
        // A sandbox's launcher is every sandboxed program's, so it never identifies one.
        EXPECT_EQ(signals.programs.empty(), !c.accepts) << c.name;
    }
    EXPECT_TRUE(workspace.acceptsInsertedLibrary(bundle));
}

// A launched program starts with standard input, output and error only: a descriptor another of
// Meridel's threads opened without close-on-exec (a stream read at that moment) is not its.
TEST_F(Launcher, ALaunchedProgramGetsNoDescriptorOfMeridels) {
    const int leaked = ::open("/dev/null", O_RDONLY); // no O_CLOEXEC
    ASSERT_GE(leaked, 3);
    const auto bundle = BundleBuilder(folder / "Clean.app").testProgram().build();
    const auto opened = open(bundle);
    ::close(leaked);
    ASSERT_TRUE(opened.application) << opened.error.value_or("");
    const auto records = recordsOnceStarted(bundle);
    EXPECT_EQ(records[0]["descriptors"], (std::vector<int>{0, 1, 2}));
}

// What the desktop's launcher told Meridel of its own start names no program Meridel starts: a
// bundle's program gets neither variable; an entry's gets its own entry, as GIO gives it.
TEST_F(Launcher, TheDesktopsWordOnMeridelsOwnStartIsPassedToNoProgram) {
    const testing::ScopedEnvironment file("GIO_LAUNCHED_DESKTOP_FILE",
                                          "/usr/share/applications/com.meridel.Meridel.desktop");
    const testing::ScopedEnvironment pid("GIO_LAUNCHED_DESKTOP_FILE_PID", "4242");
    const auto bundle = BundleBuilder(folder / "Plain.app").testProgram().build();
    ASSERT_TRUE(open(bundle).application);
    const auto environment = recordsOnceStarted(bundle)[0]["environment"];
    EXPECT_FALSE(environment.contains("GIO_LAUNCHED_DESKTOP_FILE"));
    EXPECT_FALSE(environment.contains("GIO_LAUNCHED_DESKTOP_FILE_PID"));

    const auto program = BundleBuilder(folder / "Entry.app").testProgram().build();
    const auto entry = folder.write("applications/entry.desktop",
                                    "[Desktop Entry]\nType=Application\nName=Entry\nExec=\"" +
                                        (program / "Contents/MacOS/App").string() + "\"\n");
    const auto launched = open(entry);
    ASSERT_TRUE(launched.application) << launched.error.value_or("");
    const auto entryEnvironment = recordsOnceStarted(program)[0]["environment"];
    EXPECT_EQ(entryEnvironment["GIO_LAUNCHED_DESKTOP_FILE"], entry.string());
    EXPECT_FALSE(entryEnvironment.contains("GIO_LAUNCHED_DESKTOP_FILE_PID"));
}

// This environment on X display `display` alone (no Wayland display): a start made there.
std::vector<std::string> onDisplay(const std::string& display) {
    auto environment = mergedEnvironment(environ, std::nullopt);
    std::erase_if(environment, [](const std::string& variable) {
        return variable.starts_with("DISPLAY=") || variable.starts_with("WAYLAND_DISPLAY=");
    });
    environment.push_back("DISPLAY=" + display);
    return environment;
}

// What a start was asked (its arguments, its folder and its display) is read off the running
// process, and a start in its place gets it: after a bundle's program, in place of an entry's
// file codes with the entry's own arguments kept, in the same folder, on the same display (not
// Meridel's). The entry's own arguments are not the user's.
TEST_F(Launcher, WhatAStartWasAskedIsReadOffItAndGivenToTheStartInItsPlace) {
    const auto bundle = BundleBuilder(folder / "Viewer.app").testProgram().build();
    const fs::path program = bundle / "Contents/MacOS/App";
    const fs::path documents = folder / "documents";
    fs::create_directories(documents);
    const StartRequest asked{{"report 2.pdf", "https://example.org/a?b=1"},
                             documents,
                             std::map<std::string, std::string>{{"DISPLAY", ":172"}}};

    // Started from a shell in the documents folder, on another display than Meridel's.
    const auto ordinary =
        spawnDetached(program, {program.string(), "report 2.pdf", "https://example.org/a?b=1"},
                      onDisplay(":172"), documents);
    ASSERT_TRUE(ordinary);
    started.add(ordinary.value());
    recordsOnceStarted(bundle);
    const auto running = workspace.runningApplication(ordinary.value());
    ASSERT_TRUE(running);
    EXPECT_EQ(running->startRequest(), asked);
    // Once it has ended (a launcher that started its program and exited before a takeover
    // asked), what it asked is still known from the first look at it.
    ::kill(ordinary.value(), SIGKILL);
    for (int i = 0; i < 500 && !running->isTerminated(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(running->isTerminated());
    EXPECT_EQ(running->startRequest(), asked);

    const auto opened = open(bundle, OpenConfiguration{.request = asked});
    ASSERT_TRUE(opened.application) << opened.error.value_or("");
    const auto relaunched = recordsOnceStarted(bundle, 2)[1];
    EXPECT_EQ(relaunched["arguments"], (std::vector<std::string>{program.string(), "report 2.pdf",
                                                                 "https://example.org/a?b=1"}));
    EXPECT_EQ(relaunched["workingFolder"], documents.string());
    EXPECT_EQ(relaunched["environment"]["DISPLAY"], ":172");
    EXPECT_FALSE(relaunched["environment"].contains("WAYLAND_DISPLAY"));

    const auto other = BundleBuilder(folder / "Tool.app").testProgram().build();
    const fs::path tool = other / "Contents/MacOS/App";
    const auto entry =
        folder.write("applications/tool.desktop",
                     "[Desktop Entry]\nType=Application\nName=Tool\nExec=env MODE=1 " +
                         tool.string() + " --fixed %U\n");
    const auto fromEntry = open(entry, OpenConfiguration{.request = asked});
    ASSERT_TRUE(fromEntry.application) << fromEntry.error.value_or("");
    const auto record = recordsOnceStarted(other)[0];
    EXPECT_EQ(record["arguments"],
              (std::vector<std::string>{tool.string(), "--fixed", "report 2.pdf",
                                        "https://example.org/a?b=1"}));
    EXPECT_EQ(record["workingFolder"], documents.string());
    EXPECT_EQ(fromEntry.application->startRequest(), asked);
}

// A program that rewrites its command line as one title (as Chromium does soon after it starts)
// before Meridel first looks still shows what it was asked, by the words of its title. A single
// argument with a space that does not name the program is left whole.
TEST_F(Launcher, ARetitledStartStillShowsWhatItWasAsked) {
    const auto bundle = BundleBuilder(folder / "Browser.app").testProgram("retitle").build();
    const fs::path program = bundle / "Contents/MacOS/App";
    const auto ordinary =
        spawnDetached(program, {program.string(), "--incognito", "https://example.org/a?b=1"},
                      onDisplay(":0"), folder.path());
    ASSERT_TRUE(ordinary);
    started.add(ordinary.value());
    recordsOnceStarted(bundle);
    // It retitles itself right after noting its start.
    const auto retitled = [&] {
        std::ifstream commandLine("/proc/" + std::to_string(ordinary.value()) + "/cmdline");
        const std::string shown{std::istreambuf_iterator<char>(commandLine), {}};
        return !shown.empty() && shown.find('\0') == shown.size() - 1;
    };
    for (int i = 0; i < 500 && !retitled(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(retitled()) << "the test program did not retitle itself";
    const auto running = workspace.runningApplication(ordinary.value());
    ASSERT_TRUE(running);
    EXPECT_EQ(running->startRequest(),
              (StartRequest{{"--incognito", "https://example.org/a?b=1"},
                            folder.path(),
                            std::map<std::string, std::string>{{"DISPLAY", ":0"}}}));
}

// A start routed through Meridel from the desktop asks for one of the entry's actions, or the
// command of the application's autostart entry at login, and brings the desktop's activation
// token: each runs its own command with the files, and the program gets the token.
TEST_F(Launcher, ARoutedStartRunsTheActionOrAutostartCommandItAsksWithItsToken) {
    const auto bundle = BundleBuilder(folder / "Notes.app").testProgram().build();
    const std::string program = (bundle / "Contents/MacOS/App").string();
    const auto entry =
        folder.write("applications/org.example.Notes.desktop",
                     "[Desktop Entry]\nType=Application\nName=Notes\nExec=" + program +
                         " --main %F\nActions=new;\n\n"
                         "[Desktop Action new]\nName=New\nExec=" +
                         program + " --new\n");
    folder.write("xdg/autostart/org.example.Notes.desktop",
                 "[Desktop Entry]\nType=Application\nName=Notes\nExec=" + program +
                     " --minimized\n");
    const testing::ScopedEnvironment configDirs("XDG_CONFIG_DIRS", (folder / "xdg").c_str());
    const testing::ScopedEnvironment own("XDG_ACTIVATION_TOKEN", "meridels-own");
    const auto arguments = [&](std::size_t count) {
        return recordsOnceStarted(bundle, count)[count - 1]["arguments"]
            .get<std::vector<std::string>>();
    };

    StartRequest asked;
    asked.arguments = {"/home/u/a.txt"};
    asked.activation = std::map<std::string, std::string>{{"XDG_ACTIVATION_TOKEN", "from-dock"},
                                                          {"LD_PRELOAD", "/tmp/evil.so"}};
    ASSERT_TRUE(open(entry, {.request = asked}).application);
    EXPECT_EQ(arguments(1), (std::vector<std::string>{program, "--main", "/home/u/a.txt"}));
    const auto environment = recordsOnceStarted(bundle)[0]["environment"];
    EXPECT_EQ(environment["XDG_ACTIVATION_TOKEN"], "from-dock");
    EXPECT_EQ(environment.value("LD_PRELOAD", ""), currentEnvironment()["LD_PRELOAD"]);

    StartRequest action;
    action.action = "new";
    ASSERT_TRUE(open(entry, {.request = action}).application);
    EXPECT_EQ(arguments(2), (std::vector<std::string>{program, "--new"}));
    StartRequest atLogin;
    atLogin.autostart = true;
    ASSERT_TRUE(open(entry, {.request = atLogin}).application);
    EXPECT_EQ(arguments(3), (std::vector<std::string>{program, "--minimized"}));

    // Started on demand by the session bus: the service's own command, for the application's
    // own name alone.
    folder.write("data/dbus-1/services/org.example.Notes.service",
                 "[D-BUS Service]\nName=org.example.Notes\nExec=" + program + " --service\n");
    const testing::ScopedEnvironment dataDirs("XDG_DATA_DIRS", (folder / "data").c_str());
    StartRequest onDemand;
    onDemand.busService = "org.example.Notes";
    ASSERT_TRUE(open(entry, {.request = onDemand}).application);
    EXPECT_EQ(arguments(4), (std::vector<std::string>{program, "--service"}));
    onDemand.busService = "org.example.Other";
    EXPECT_FALSE(open(entry, {.request = onDemand}).application);

    action.action = "gone";
    const auto refused = open(entry, {.request = action});
    EXPECT_FALSE(refused.application);
    EXPECT_EQ(refused.error, "这个启动项没有名为“gone”的操作。");
}

// A launch whose spawn cannot be set up fails with the reason instead of starting the program
// without its set-up (here standard input cannot be given: no descriptor is allowed at all).
TEST(LauncherSpawn, ASpawnThatCannotBeSetUpFailsInsteadOfStartingHalfDone) {
    Result<pid_t, OsError> spawned = OsError{0};
    {
        const testing::DescriptorLimit none(0);
        spawned = spawnDetached("/bin/true", {"true"}, {});
    }
    if (spawned) {
        ::waitpid(spawned.value(), nullptr, 0);
        FAIL() << "started without its standard input";
    }
    EXPECT_EQ(spawned.error().code, EBADF);
}

// Without a pidfd for a child (no descriptor left when it was adopted), the reaper asks after it
// by its id until it has ended: it is reaped, not left a zombie. In a child process, where making
// a pidfd is made to fail.
TEST(ChildReaperWithoutPidfd, AChildAdoptedWithoutAPidfdIsReapedWhenItEnds) {
    const auto outcome = testing::runInChild([] {
        ChildReaper reaper;
        const auto spawned = spawnDetached("/bin/sleep", {"sleep", "0.2"}, {});
        if (!spawned || !testing::failWakeAndWatchDescriptors())
            return false;
        const pid_t child = spawned.value();
        reaper.adopt(child);
        // Gone from /proc altogether: a zombie would stay there.
        return reaper.watchedCount() == 1 &&
               testing::eventually([&] { return !fs::exists("/proc/" + std::to_string(child)); }) &&
               testing::eventually([&] { return reaper.watchedCount() == 0; });
    });
    EXPECT_TRUE(outcome.exitedCleanly()) << outcome.status << " " << outcome.told;
}

// A launcher that starts its program detached and exits leaves the program to Meridel, the
// child subreaper, rather than to init; once it ends it is reaped, not left a zombie. In a child
// process, so that the test program itself never becomes a subreaper.
TEST(ChildReaperOfOrphans, AProgramStartedDetachedStaysADescendantAndIsReaped) {
    const auto outcome = testing::runInChild([] {
        ChildReaper reaper(ChildReaper::AdoptsOrphans::yes);
        const TemporaryFolder folder;
        const auto pidFile = folder / "program.pid";
        const auto spawned = spawnDetached(
            "/bin/sh",
            {"sh", "-c", "setsid sh -c 'echo $$ > " + pidFile.string() + "; exec sleep 0.5' &"},
            {});
        if (!spawned)
            return false;
        reaper.adopt(spawned.value());
        pid_t program = 0;
        if (!testing::eventually([&] {
                std::ifstream file(pidFile);
                return static_cast<bool>(file >> program) && program > 0;
            }))
            return false;
        const auto parentOf = [](pid_t pid) {
            const auto stat = ProcFs().stat(pid);
            return stat ? stat->parent : -1;
        };
        return testing::eventually([&] { return parentOf(program) == ::getpid(); }) &&
               testing::eventually([&] { return !fs::exists("/proc/" + std::to_string(program)); },
                                   5s);
    });
    EXPECT_TRUE(outcome.exitedCleanly()) << outcome.status << " " << outcome.told;
}

// A start is in a session of its own, as a program re-parented to the subreaper is: the sweep
// for those, run when another child ends, must not take it in between its spawn and its
// adoption, or it would be reaped without its end being told. Here the sweep runs (an adopted
// child ends) while the start waits to be adopted. In a child process, the subreaper's.
TEST(ChildReaperOfOrphans, AStartAboutToBeAdoptedIsNeverTakenAsAnOrphan) {
    const auto outcome = testing::runInChild([] {
        ChildReaper reaper(ChildReaper::AdoptsOrphans::yes);
        std::atomic<int> told{-1};
        pid_t start = 0;
        {
            const ChildReaper::ExpectedChild expected(reaper);
            const auto spawned = spawnDetached("/bin/sh", {"sh", "-c", "sleep 0.4; exit 7"}, {});
            const auto quick = spawnDetached("/bin/true", {"true"}, {});
            if (!spawned || !quick)
                return false;
            start = spawned.value();
            reaper.adopt(quick.value());
            // The quick child's end makes the reaper sweep for orphans.
            if (!testing::eventually([&] { return reaper.watchedCount() == 0; }))
                return false;
            std::this_thread::sleep_for(50ms);
            reaper.adopt(start, [&](const siginfo_t& ended) { told = ended.si_status; });
        }
        return testing::eventually([&] { return told == 7; }, 5s);
    });
    EXPECT_TRUE(outcome.exitedCleanly()) << outcome.status << " " << outcome.told;
}

// The reaper and the monitor wait in poll(2) and are woken to stop. Made when no descriptor can
// be had for that, they have nothing to be woken through: they say so, and still stop when
// asked. In a child process, which the test can end should it hang.
TEST(WaitingThreadsWithoutDescriptors, StillStopWhenAskedAndSaySoOnce) {
    const auto outcome = testing::runInChild([] {
        if (!testing::failWakeAndWatchDescriptors())
            return false;
        ProcessTable table;
        std::optional<ChildReaper> reaper(std::in_place);
        std::optional<ProcessMonitor> monitor(
            std::in_place, table, [](WorkspaceNotice, const auto&) {}, 50ms);
        monitor.reset();
        reaper.reset();
        return true;
    });
    ASSERT_TRUE(outcome.ended) << "a waiting thread never saw the stop request";
    EXPECT_TRUE(outcome.exitedCleanly()) << outcome.status << " " << outcome.told;
    for (const char* told :
         {"the reaper of started programs cannot be woken", "the process monitor cannot be woken",
          "launches cannot be watched for"}) {
        const auto at = outcome.told.find(told);
        EXPECT_NE(at, std::string::npos) << told << " in: " << outcome.told;
        EXPECT_EQ(outcome.told.find(told, at + 1), std::string::npos) << "told twice: " << told;
    }
}

TEST(LauncherEnvironment, MergedEnvironmentReplacesAndAdds) {
    std::string a = "PATH=/bin", b = "TZ=UTC", c = "EMPTY=";
    std::string d = "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/meridel.desktop",
                e = "GIO_LAUNCHED_DESKTOP_FILE_PID=12";
    char* environment[] = {a.data(), d.data(), b.data(), e.data(), c.data(), nullptr};
    EXPECT_EQ(mergedEnvironment(environment, std::nullopt),
              (std::vector<std::string>{"PATH=/bin", "TZ=UTC", "EMPTY="}));
    EXPECT_EQ(
        mergedEnvironment(environment,
                          std::map<std::string, std::string>{{"TZ", "Asia/Tokyo"}, {"NEW", "1"}}),
        (std::vector<std::string>{"PATH=/bin", "EMPTY=", "NEW=1", "TZ=Asia/Tokyo"}));
}

} // namespace
} // namespace meridel::linux_platform
