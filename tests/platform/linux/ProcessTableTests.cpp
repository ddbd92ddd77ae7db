#include "processes/ProcessTable.h"

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include <gtest/gtest.h>

#include "BundleBuilder.h"
#include "FakeProc.h"
#include "HungMount.h"
#include "PlatformTestSupport.h"
#include "TemporaryFolder.h"
#include "TestProcess.h"
#include "base/CanonicalPath.h"
#include "processes/ProcessClock.h"

namespace meridel::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BundleBuilder;
using testing::TemporaryFolder;
using testing::TestProcess;

std::vector<pid_t> idsOf(const std::vector<std::shared_ptr<LinuxRunningApplication>>& handles,
                         const std::string& identifier) {
    std::vector<pid_t> ids;
    for (const auto& handle : handles)
        if (handle->bundleIdentifier() == identifier)
            ids.push_back(handle->processIdentifier());
    return ids;
}

TEST(ProcessTable, FindsTheInstancesOfEachBundleOldestFirst) {
    TemporaryFolder folder;
    const auto one =
        BundleBuilder(folder / "One.app").identifier("com.example.one").testProgram().build();
    const auto two =
        BundleBuilder(folder / "Two.app").identifier("com.example.two").testProgram().build();
    const auto before = std::chrono::system_clock::now();
    TestProcess first({.arguments = {(one / "Contents/MacOS/App").string()}});
    TestProcess second({.arguments = {(one / "Contents/MacOS/App").string()}});
    TestProcess other({.arguments = {(two / "Contents/MacOS/App").string()}});
    ASSERT_TRUE(testing::eventually([&] { return testing::launchRecords(one).size() == 2; }));
    const auto after = std::chrono::system_clock::now();

    ProcessTable table;
    const auto handles = table.scan();
    const auto ones = idsOf(handles, "com.example.one");
    ASSERT_EQ(ones.size(), 2u);
    EXPECT_TRUE((ones == std::vector<pid_t>{first.pid(), second.pid()}) ||
                (ones == std::vector<pid_t>{second.pid(), first.pid()}));
    EXPECT_EQ(idsOf(handles, "com.example.two"), std::vector<pid_t>{other.pid()});

    const auto handle = table.find(first.pid());
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->bundleURL(), one);
    ASSERT_TRUE(handle->launchDate());
    const auto tick = clockTick();
    EXPECT_GE(*handle->launchDate(), before - tick - 1ms);
    EXPECT_LE(*handle->launchDate(), after + tick + 1ms);
    // The same process gives the same handle.
    EXPECT_EQ(table.find(first.pid()), handle);
    // A process outside any bundle is none of them.
    EXPECT_EQ(table.find(::getpid()), nullptr);
}

TEST(ProcessTable, LinkedBundleSharesTheCanonicalPathAndACopyDoesNot) {
    TemporaryFolder folder;
    const auto real = BundleBuilder(folder / "Real/Editor.app")
                          .identifier("com.example.editor")
                          .testProgram()
                          .build();
    fs::create_directories(folder / "Links");
    fs::create_directory_symlink(real, folder / "Links/Editor.app");
    const auto copy = BundleBuilder(folder / "Copy/Editor.app")
                          .identifier("com.example.editor")
                          .testProgram()
                          .build();

    TestProcess viaLink({.arguments = {(folder / "Links/Editor.app/Contents/MacOS/App").string()}});
    TestProcess ofCopy({.arguments = {(copy / "Contents/MacOS/App").string()}});
    ASSERT_TRUE(testing::eventually([&] { return !testing::launchRecords(real).empty(); }));
    ASSERT_TRUE(testing::eventually([&] { return !testing::launchRecords(copy).empty(); }));

    ProcessTable table;
    const auto linked = table.find(viaLink.pid());
    const auto copied = table.find(ofCopy.pid());
    ASSERT_TRUE(linked && copied);
    EXPECT_EQ(canonicalBundlePath(*linked->bundleURL()),
              canonicalBundlePath(folder / "Links/Editor.app"));
    EXPECT_EQ(canonicalBundlePath(*linked->bundleURL()), canonicalBundlePath(real));
    EXPECT_NE(canonicalBundlePath(*copied->bundleURL()), canonicalBundlePath(real));
}

TEST(ProcessTable, RecognisesScriptsAndLinkedProgramsOfBundles) {
    TemporaryFolder folder;
    const auto script = BundleBuilder(folder / "Script.app")
                            .identifier("com.example.script")
                            .executableContents("#!/bin/sh\nwhile :; do sleep 1; done\n")
                            .build();
    const auto linked = BundleBuilder(folder / "Sleeper.app")
                            .identifier("com.example.sleeper")
                            .executableFile(false)
                            .build();
    fs::create_symlink("/bin/sleep", linked / "Contents/MacOS/App");

    TestProcess scriptProcess({.arguments = {(script / "Contents/MacOS/App").string()}});
    TestProcess sleeper({.arguments = {"/bin/sleep", "30"}});
    ProcessTable table;
    ASSERT_TRUE(testing::eventually([&] { return table.find(scriptProcess.pid()) != nullptr; }));
    EXPECT_EQ(table.find(scriptProcess.pid())->bundleIdentifier(), "com.example.script");

    // /bin/sleep belongs to the bundle only once the bundle is known.
    ASSERT_TRUE(testing::eventually([&] {
        const auto info = table.procFs().read(sleeper.pid());
        return info && info->executable && info->executable->filename() == "sleep" &&
               !info->arguments.empty(); // its exec is complete
    }));
    EXPECT_EQ(table.find(sleeper.pid()), nullptr);
    table.setKnownBundles({linked});
    const auto handle = table.find(sleeper.pid());
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->bundleIdentifier(), "com.example.sleeper");
    EXPECT_EQ(handle->bundleURL(), linked);
}

// Two managed entries that run the same program (a file manager and its bulk renamer): a process
// of it is the one's whose entry the desktop started, and neither's where nothing says which.
TEST(ProcessTable, AProgramTwoApplicationsNameIsTheirsOnlyByTheEntryStarted) {
    TemporaryFolder folder;
    const fs::path program = folder.write("bin/files", "");
    fs::permissions(program, fs::perms::owner_all);
    const auto entry = [&](const std::string& name, const std::string& arguments) {
        return fs::path(canonicalBundlePath(
            folder.write("applications/" + name + ".desktop",
                         "[Desktop Entry]\nType=Application\nName=" + name +
                             "\nExec=" + program.string() + arguments + " %F\n")));
    };
    const fs::path files = entry("org.example.Files", "");
    const fs::path renamer = entry("org.example.Renamer", " --bulk-rename");
    testing::FakeProc proc;
    proc.write(std::vector<testing::FakeProcess>{
        {10,
         1,
         program.string(),
         {program.string()},
         "files",
         testing::FakeProcess{}.cgroup,
         "GIO_LAUNCHED_DESKTOP_FILE=" + files.string()},
        {11,
         1,
         program.string(),
         {program.string(), "--bulk-rename"},
         "files",
         testing::FakeProcess{}.cgroup,
         "GIO_LAUNCHED_DESKTOP_FILE=" + renamer.string()},
        {12, 1, program.string(), {program.string()}, "files"},
        {13,
         1,
         program.string(),
         {program.string()},
         "files",
         testing::FakeProcess{}.cgroup,
         "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/other.desktop"},
    });
    const ProcFs procFs = proc.procFs();
    ProcessTable table(procFs, ::getuid());
    table.setKnownBundles({files, renamer});
    table.scan();
    const auto owner = [&](pid_t pid) {
        const auto handle = table.find(pid);
        return handle && handle->bundleURL() ? handle->bundleURL()->string() : std::string();
    };
    EXPECT_EQ(owner(10), files.string());
    EXPECT_EQ(owner(11), renamer.string());
    EXPECT_EQ(owner(12), "");
    EXPECT_EQ(owner(13), "");

    // Named by one application alone, the program is that one's whatever started it.
    table.setKnownBundles({files});
    table.scan();
    EXPECT_EQ(owner(12), files.string());
}

TEST(ProcessTable, TerminateDeliversSigtermAndATerminatedHandleStaysTerminated) {
    TemporaryFolder folder;
    const auto bundle = BundleBuilder(folder / "Quit.app").testProgram().build();
    TestProcess process({.arguments = {(bundle / "Contents/MacOS/App").string()}});
    ASSERT_TRUE(testing::eventually([&] { return !testing::launchRecords(bundle).empty(); }));
    ProcessTable table;
    const auto handle = table.find(process.pid());
    ASSERT_TRUE(handle);
    EXPECT_FALSE(handle->isTerminated());

    EXPECT_TRUE(handle->terminate());
    const auto ending = process.wait();
    ASSERT_TRUE(ending);
    EXPECT_TRUE(ending->exitStatus); // the program's own SIGTERM handling ran
    EXPECT_TRUE(handle->isTerminated());
    EXPECT_FALSE(handle->terminate());
}

TEST(ProcessTable, AZombieCountsAsTerminated) {
    TemporaryFolder folder;
    const auto bundle = BundleBuilder(folder / "Zombie.app").testProgram().build();
    TestProcess process({.arguments = {(bundle / "Contents/MacOS/App").string()}});
    ASSERT_TRUE(testing::eventually([&] { return !testing::launchRecords(bundle).empty(); }));
    ProcessTable table;
    const auto handle = table.find(process.pid());
    ASSERT_TRUE(handle);
    ::kill(process.pid(), SIGKILL);
    ASSERT_TRUE(testing::waitForExit(process.pid()));
    // Not reaped yet: still in /proc, as a zombie.
    EXPECT_TRUE(fs::exists("/proc/" + std::to_string(process.pid())));
    EXPECT_TRUE(handle->isTerminated());
    EXPECT_FALSE(handle->terminate());
}

TEST(ProcFs, ParsesStatLinesWhoseCommandNameHoldsAnything) {
    const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 12345 19 20";
    const struct {
        std::string text;
        std::optional<std::uint64_t> startTicks;
    } cases[] = {
        {"42 (app)" + tail, 12345},
        {"42 (my app) (x)" + tail, 12345},
        {"42 () ( ) S 9 9 9)" + tail, 12345},
        {"42 (new\nline)" + tail, 12345},
        {"42 app S 1 2", std::nullopt},
        {"42 (app) S 1 2 3", std::nullopt},
        {"42 (app) S x 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 12345", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = parseProcessStat(c.text);
        EXPECT_EQ(parsed ? std::optional(parsed->startTicks) : std::nullopt, c.startTicks)
            << c.text;
    }
    EXPECT_EQ(
        parseProcessStat("7 (z) Z 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 5")->isZombie(),
        true);
    // Field 9, the kernel's flags: 0x40 is a fork that has not executed a program yet.
    EXPECT_TRUE(parseProcessStat("7 (z) R 1 2 3 4 5 4194368 7 8 9 10 11 12 13 14 15 16 17 18 5")
                    ->hasNotExecuted());
    EXPECT_FALSE(parseProcessStat("7 (z) R 1 2 3 4 5 4194304 7 8 9 10 11 12 13 14 15 16 17 18 5")
                     ->hasNotExecuted());
}

TEST(ProcFs, ReadsAFixtureTree) {
    TemporaryFolder root;
    const std::string stat = " S 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 777 0 0";
    root.write("100/stat", "100 (a b) c)" + stat);
    root.write("100/cmdline", std::string("/bin/sh\0/x/A.app/Contents/MacOS/A\0--flag\0", 41));
    fs::create_symlink("/bin/sh", root / "100/exe");
    fs::create_directories(root / "101"); // vanished mid-scan: no stat any more
    root.write("self/stat", "1" + stat);
    root.write("0abc/stat", "1" + stat);

    const ProcFs procFs(root.path());
    auto ids = procFs.processIds();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<pid_t>{100, 101}));

    const auto info = procFs.read(100);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->stat.startTicks, 777u);
    EXPECT_EQ(info->executable, fs::path("/bin/sh"));
    EXPECT_EQ(info->arguments,
              (std::vector<std::string>{"/bin/sh", "/x/A.app/Contents/MacOS/A", "--flag"}));
    EXPECT_FALSE(procFs.read(101));
    EXPECT_FALSE(procFs.read(102));

    // The interpreter's first argument makes it the bundle's process.
    ProcessTable table(procFs, info->uid);
    const auto handle = table.examine(*info);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->bundleURL(), fs::path("/x/A.app"));
    EXPECT_EQ(handle->bundleIdentifier(), std::nullopt);
    // Another user's process is never one of ours.
    ProcessTable other(procFs, info->uid + 1);
    EXPECT_EQ(other.examine(*info), nullptr);
}

// While no process is created (the newest id in loadavg stays), a scan does not list /proc: it
// keeps what it found, less what ended, until a new id or newly known bundles call for a listing.
TEST(ProcessTable, AScanListsProcessesOnlyWhenOneWasCreatedSinceTheLast) {
    TemporaryFolder root;
    const std::string stat = " S 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 777 0 0";
    const auto addProcess = [&](pid_t pid, const std::string& bundle) {
        const std::string id = std::to_string(pid);
        root.write(id + "/stat", id + " (A)" + stat); // a script, named after itself
        const std::string arguments =
            std::string("/bin/sh") + '\0' + "/x/" + bundle + ".app/Contents/MacOS/A" + '\0';
        root.write(id + "/cmdline", arguments);
        fs::create_symlink("/bin/sh", root / id / "exe");
    };
    addProcess(100, "A");
    root.write("loadavg", "0.00 0.00 0.00 1/90 100\n");
    const ProcFs procFs(root.path());
    ProcessTable table(procFs, procFs.read(100)->uid);
    const auto scanned = [&] {
        std::vector<pid_t> ids;
        for (const auto& handle : table.scan())
            ids.push_back(handle->processIdentifier());
        return ids;
    };
    EXPECT_EQ(scanned(), std::vector<pid_t>{100});

    // A process that appeared without a new id (only a fixture can do that) shows the list is
    // not read; one with a new id is found.
    addProcess(300, "B");
    EXPECT_EQ(scanned(), std::vector<pid_t>{100});
    root.write("loadavg", "0.00 0.00 0.00 1/91 300\n");
    EXPECT_EQ(scanned(), (std::vector<pid_t>{100, 300}));

    // An end needs no new id to be seen.
    fs::remove_all(root / "100");
    EXPECT_EQ(scanned(), std::vector<pid_t>{300});

    // Newly known bundles have every process looked at again.
    addProcess(400, "C");
    EXPECT_EQ(scanned(), std::vector<pid_t>{300});
    table.setKnownBundles({});
    EXPECT_EQ(scanned(), (std::vector<pid_t>{300, 400}));
}

// The environment a process started its program with: one variable, or several from one read.
// In the middle of an exec the kernel shows an empty environment, which tells nothing.
TEST(ProcFs, ReadsEnvironmentVariablesFromOneRead) {
    TemporaryFolder root;
    root.write("100/environ",
               std::string("A=1\0XDG_ACTIVATION_TOKEN=t=x\0EMPTY=\0A=2\0=junk\0NOEQUALS\0", 55));
    root.write("101/environ", "");

    const ProcFs procFs(root.path());
    EXPECT_EQ(procFs.environmentValue(100, "A"), "1");
    EXPECT_EQ(procFs.environmentValue(100, "EMPTY"), "");
    EXPECT_EQ(procFs.environmentValue(100, "NOEQUALS"), std::nullopt);
    EXPECT_EQ(procFs.environmentValue(100, "XDG_ACTIVATION"), std::nullopt);
    EXPECT_EQ(procFs.environmentValue(102, "A"), std::nullopt);

    const auto values = procFs.environmentValues(100, {"A", "XDG_ACTIVATION_TOKEN", "MISSING"});
    ASSERT_TRUE(values);
    EXPECT_EQ(*values,
              (std::map<std::string, std::string>{{"A", "1"}, {"XDG_ACTIVATION_TOKEN", "t=x"}}));
    EXPECT_EQ(procFs.environmentValues(101, {"A"}), std::nullopt);
    EXPECT_EQ(procFs.environmentValues(102, {"A"}), std::nullopt);
}

// The newest process id, the last field of loadavg: what the monitor compares to skip a scan.
TEST(ProcFs, ReadsTheNewestProcessId) {
    const struct {
        const char* name;
        std::optional<std::string> loadavg; // none: no such file
        std::optional<pid_t> expected;
    } cases[] = {
        {"as the kernel writes it", "0.12 0.34 0.56 2/345 6789\n", 6789},
        {"without a newline", "0.00 0.00 0.00 1/80 123", 123},
        {"no file", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt},
        {"not a number", "0.00 0.00 0.00 1/80 x12\n", std::nullopt},
        {"one field", "6789", std::nullopt},
    };
    for (const auto& c : cases) {
        TemporaryFolder root;
        if (c.loadavg)
            root.write("loadavg", *c.loadavg);
        EXPECT_EQ(ProcFs(root.path()).newestProcessId(), c.expected) << c.name;
    }
    // This machine's.
    EXPECT_GT(ProcFs().newestProcessId().value_or(0), 0);
}

// The moment after a spawn and before the child's exec completes: /proc shows the parent's
// program (here Meridel's own bundle) and the kernel's "forked, not yet executed" flag.
// One thread's look at a process never waits on another's disk: here the first thread's look
// hangs on a mount that no longer answers (the bundle lies there), and the second still finds
// its answer.
TEST(ProcessTable, ALookAtAProcessNeverWaitsForAnotherThreadsRead) {
    testing::HungMount hung;
    if (!hung)
        GTEST_SKIP() << "no hung mount to test on: " << hung.whyNot();
    TemporaryFolder root;
    const auto bundle =
        BundleBuilder(root / "Apps/Quick.app").identifier("com.example.quick").build();
    const auto write = [&](pid_t pid, const fs::path& program) {
        root.write("proc/" + std::to_string(pid) + "/stat",
                   std::to_string(pid) + " (App) S 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 100 0 0");
        root.write("proc/" + std::to_string(pid) + "/cmdline", program.string() + '\0');
    };
    const fs::path slowProgram = hung / "Slow.app/Contents/MacOS/App";
    write(100, slowProgram);
    write(101, bundle / "Contents/MacOS/App");
    fs::create_symlink(bundle / "Contents/MacOS/App", root / "proc/101/exe");
    const ProcFs procFs(root / "proc");
    ProcessTable table(procFs, ::getuid());
    ProcessInfo slow;
    slow.pid = 100;
    slow.uid = ::getuid();
    slow.stat = *procFs.stat(100);
    slow.executable = slowProgram;
    const auto quick = procFs.read(101, false);
    ASSERT_TRUE(quick);

    std::atomic<pid_t> hangingThread{0};
    std::thread hanging([&] {
        hangingThread = ::gettid();
        table.examine(slow);
    });
    const bool blocked = testing::eventually(
        [&] { return hangingThread != 0 && testing::isBlockedOnDisk(hangingThread); });
    std::promise<std::shared_ptr<LinuxRunningApplication>> promise;
    auto answer = promise.get_future();
    std::thread asking([&] { promise.set_value(table.examine(*quick)); });
    const bool answered = answer.wait_for(5s) == std::future_status::ready;
    hung.abort(); // ends the hanging look either way
    hanging.join();
    asking.join();
    ASSERT_TRUE(blocked);
    ASSERT_TRUE(answered);
    const auto handle = answer.get();
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->bundleIdentifier(), "com.example.quick");
}

// A process names paths of its choosing: the script its interpreter runs, the AppImage it says
// it came from. On a mount that no longer answers, asking about them would hold the scan, on
// the main thread too, for good: the table asks only so long, and looks at the process again
// at a later scan.
TEST(ProcessTable, PathsAProcessNamesOnAHungMountHoldNoScan) {
    testing::HungMount hung;
    if (!hung)
        GTEST_SKIP() << "no hung mount to test on: " << hung.whyNot();
    TemporaryFolder root;
    const fs::path appImage = root.write("Tool.AppImage", "\x7f"
                                                          "ELF");
    fs::permissions(appImage, fs::perms::owner_all);
    const fs::path tool = root.write(
        "applications/tool.desktop",
        "[Desktop Entry]\nType=Application\nName=Tool\nExec=" + appImage.string() + " %U\n");
    const auto write = [&](pid_t pid, const std::string& arguments, const std::string& variables) {
        const auto folder = "proc/" + std::to_string(pid);
        root.write(folder + "/stat",
                   std::to_string(pid) + " (x) S 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 100 0 0");
        root.write(folder + "/cmdline", arguments);
        root.write(folder + "/environ", variables);
        fs::create_symlink("/bin/sh", root / folder / "exe");
    };
    using namespace std::string_literals;
    write(700, "/bin/sh\0"s + (hung / "script").string() + '\0', "HOME=/root\0"s);
    write(701, "/opt/tool/usr/bin/tool\0"s,
          "APPIMAGE="s + (hung / "Tool.AppImage").string() + '\0');
    const ProcFs procFs(root / "proc");
    ProcessTable table(procFs, ::getuid());
    table.setKnownBundles({tool});

    struct Look {
        std::shared_ptr<LinuxRunningApplication> handle;
        bool undecided = false;
    };
    std::promise<std::vector<Look>> promise;
    auto looks = promise.get_future();
    std::thread looking([&] {
        std::vector<Look> seen;
        for (const pid_t pid : {700, 701}) {
            Look look;
            look.handle = table.examine(*procFs.read(pid, false), &look.undecided);
            seen.push_back(look);
        }
        promise.set_value(seen);
    });
    const bool answered = looks.wait_for(10s) == std::future_status::ready;
    hung.abort();
    looking.join();
    ASSERT_TRUE(answered) << "a look at a process waited on the hung mount";
    for (const auto& look : looks.get()) {
        EXPECT_EQ(look.handle, nullptr);
        EXPECT_TRUE(look.undecided); // looked at again later
    }
}

// The probe answers at once where the file system does, gives up on a question after its limit,
// and while that question still hangs, gives up on the next ones at once.
TEST(PathProbe, GivesUpOnAHangingQuestionOnceAndAnswersAgainWhenItReturns) {
    static std::mutex gate;
    static std::condition_variable opened;
    static bool open = false;
    static std::atomic<int> asked{0};
    const auto stat = [](const char* path, struct stat* status) {
        ++asked;
        if (std::string_view(path) == "/hanging") {
            std::unique_lock lock(gate);
            opened.wait(lock, [] { return open; });
        }
        return ::stat(path, status);
    };
    using Identity = std::optional<std::pair<dev_t, ino_t>>;
    PathProbe probe(100ms, stat);
    struct stat self {};
    ASSERT_EQ(::stat("/proc/self/exe", &self), 0);
    EXPECT_EQ(probe.identity("/proc/self/exe"),
              std::optional<Identity>(Identity(std::pair{self.st_dev, self.st_ino})));
    EXPECT_EQ(probe.identity("/no/such/file"), std::optional<Identity>(Identity()));

    EXPECT_EQ(probe.identity("/hanging"), std::nullopt);
    // While that one hangs, later questions are not even put to the file system.
    const int before = asked;
    EXPECT_EQ(probe.identity("/proc/self/exe"), std::nullopt);
    EXPECT_EQ(probe.weaklyCanonical("/proc/self/exe"), std::nullopt);
    EXPECT_EQ(asked, before);

    {
        const std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
    EXPECT_TRUE(testing::eventually([&] { return probe.identity("/proc/self/exe").has_value(); }));
    EXPECT_EQ(probe.weaklyCanonical("/proc/self/exe"), fs::canonical("/proc/self/exe"));
}

// A process's own view of the file system is its to make: a FIFO where /.flatpak-info would be
// is read as no Flatpak at all, at once, rather than waited on for a writer that never comes.
TEST(ProcFs, AFifoInAProcesssRootIsNoFlatpakAndHoldsNoRead) {
    TemporaryFolder root;
    root.write("proc/100/stat", "100 (x) S 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 100 0 0");
    fs::create_directories(root / "proc/100/root");
    const fs::path fifo = root / "proc/100/root/.flatpak-info";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const ProcFs procFs(root / "proc");
    auto read = std::async(std::launch::async, [&] { return procFs.flatpakApplication(100); });
    const bool answered = read.wait_for(5s) == std::future_status::ready;
    if (!answered) {
        // Lets a blocked open go on: a writer appears and leaves.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    ASSERT_TRUE(answered);
    EXPECT_EQ(read.get(), std::nullopt);
}

TEST(ProcessTable, AProcessIsNeverTakenForItsParentsApplicationBeforeItsExecCompletes) {
    TemporaryFolder root;
    const auto target =
        BundleBuilder(root / "Apps/Clock.app").identifier("com.example.clock").build();
    const auto host =
        BundleBuilder(root / "Apps/Meridel.app").identifier("com.meridel.Meridel").build();
    const auto young = std::to_string(ticksSinceBoot());
    const auto stat = [&](unsigned flags, const std::string& start) {
        return " S 1 0 0 0 0 " + std::to_string(flags) + " 0 0 0 0 0 0 0 0 0 0 0 0 " + start +
               " 0 0";
    };
    const auto write = [&](pid_t pid, unsigned flags, const std::string& start,
                           const fs::path& program) {
        root.write("proc/" + std::to_string(pid) + "/stat",
                   std::to_string(pid) + " (App)" + stat(flags, start));
        root.write("proc/" + std::to_string(pid) + "/cmdline", program.string() + '\0');
        fs::create_symlink(program, root / "proc" / std::to_string(pid) / "exe");
    };
    constexpr unsigned kNotExecuted = 0x40;
    write(100, kNotExecuted, young, host / "Contents/MacOS/App"); // mid-exec, launched
    write(101, kNotExecuted, young, host / "Contents/MacOS/App"); // mid-exec, anyone's
    write(102, 0, young, target / "Contents/MacOS/App");          // exec done
    write(103, kNotExecuted, "1", host / "Contents/MacOS/App");   // old fork of Meridel
    const ProcFs procFs(root / "proc");
    ProcessTable table(procFs, ::getuid());

    // Undecided while the exec may still be under way; an old fork is its parent's program.
    for (const pid_t pid : {100, 101}) {
        const auto info = procFs.read(pid, false);
        ASSERT_TRUE(info);
        EXPECT_TRUE(ProcessTable::isUndecided(*info));
        EXPECT_EQ(table.examine(*info), nullptr) << pid;
    }
    EXPECT_EQ(table.find(102)->bundleIdentifier(), "com.example.clock");
    EXPECT_FALSE(ProcessTable::isUndecided(*procFs.read(103, false)));
    EXPECT_EQ(table.find(103)->bundleIdentifier(), "com.meridel.Meridel");

    // The process Meridel launched is the launched application's at once, and stays so
    // whatever /proc shows; a scan sees it the same way, as the same handle.
    const auto launched = table.recordLaunch(100, target);
    ASSERT_TRUE(launched);
    EXPECT_EQ(launched->bundleIdentifier(), "com.example.clock");
    EXPECT_EQ(launched->bundleURL(), fs::path(canonicalBundlePath(target)));
    EXPECT_EQ(table.find(100), launched);
    const auto scanned = table.scan();
    EXPECT_EQ(idsOf(scanned, "com.example.clock"), (std::vector<pid_t>{100, 102}));
    EXPECT_EQ(idsOf(scanned, "com.meridel.Meridel"), (std::vector<pid_t>{103}));
    // Once its exec is done, the one not launched by Meridel is judged by its program.
    fs::remove_all(root / "proc/101");
    write(101, 0, young, target / "Contents/MacOS/App");
    EXPECT_EQ(idsOf(table.scan(), "com.example.clock"), (std::vector<pid_t>{100, 101, 102}));

    // The id taken by a newer process is no longer the launch.
    fs::remove_all(root / "proc/100");
    write(100, 0, std::to_string(ticksSinceBoot() + 1), host / "Contents/MacOS/App");
    EXPECT_EQ(table.find(100)->bundleIdentifier(), "com.meridel.Meridel");
    // A launch whose process is already gone is none.
    EXPECT_EQ(table.recordLaunch(104, target), nullptr);
}

// A browser as /proc shows it: the root, a zygote and renderers it started, a renderer whose
// zygote is gone (re-parented to 1, still marked "--type="), a Gecko content process, and a
// second, separate start of the same program from a shell.
TEST(ProcessTable, OnlyTheRootsOfAnApplicationAreItsInstances) {
    testing::FakeProc proc;
    const std::string program = "/opt/Browser.app/Contents/MacOS/browser";
    const auto process = [&](pid_t pid, pid_t parent, const std::string& file,
                             std::vector<std::string> arguments) {
        return testing::FakeProcess{.pid = pid,
                                    .parent = parent,
                                    .program = file,
                                    .arguments = std::move(arguments),
                                    .startTicks = 100};
    };
    proc.write({
        process(50, 1, "/bin/bash", {"bash"}), process(200, 50, program, {"browser"}), // root
        process(201, 200, program, {"browser", "--no-sandbox"}),            // helper by its parent
        process(202, 201, program, {"browser"}),                            // by its grandparent
        process(203, 1, program, {"browser", "--type=renderer"}),           // re-parented helper
        process(204, 200, "/usr/bin/cat", {"cat"}),                         // another program
        process(205, 1, program, {"browser", "-contentproc", "12", "tab"}), // Gecko's content
        process(300, 50, program, {"browser", "--new-window"}),             // a second instance
    });
    ProcessTable table(proc.procFs(), ::getuid());
    std::vector<pid_t> instances;
    for (const auto& handle : table.scan())
        if (handle->bundleURL() == fs::path("/opt/Browser.app"))
            instances.push_back(handle->processIdentifier());
    EXPECT_EQ(instances, (std::vector<pid_t>{200, 300}));
    for (const pid_t helper : {201, 202, 203, 205})
        EXPECT_EQ(table.find(helper), nullptr) << helper;

    // The root ends and its unmarked helper is re-parented to 1: still a helper, not an
    // instance to take over.
    proc.remove(200);
    proc.write(process(201, 1, program, {"browser", "--no-sandbox"}));
    EXPECT_EQ(table.find(201), nullptr);
    EXPECT_EQ(table.find(202), nullptr);

    // A process whose command line reads empty (in the middle of its exec, or exiting) cannot
    // be told yet: no instance now, looked at again, an instance once its arguments show.
    proc.write(process(206, 50, program, {}));
    bool undecided = false;
    EXPECT_EQ(table.examine(*proc.procFs().read(206, false), &undecided), nullptr);
    EXPECT_TRUE(undecided);
    proc.write(process(206, 50, program, {"browser"}));
    ASSERT_NE(table.find(206), nullptr);
    EXPECT_EQ(table.find(206)->processIdentifier(), 206);
}

// Sandboxed and packed programs as /proc shows them, each known by what its sandbox or its
// packing says: a Flatpak started from a shell (bubblewrap outside the sandbox, bubblewrap as
// the sandbox's init, the program, its helper, the D-Bus proxy) and one Meridel started, a Snap
// and a parallel install of it, an AppImage's program and its re-parented FUSE server, and
// another Flatpak application.
TEST(ProcessTable, SandboxedAndPackedProgramsAreKnownByWhatTheirSandboxSays) {
    TemporaryFolder root;
    const fs::path flatpak = root.write("bin/flatpak", "#!/bin/sh\n");
    const fs::path snap = root.write("bin/snap", "#!/bin/sh\n");
    const fs::path appImage = root.write("Tool.AppImage", std::string("\x7f"
                                                                      "ELF\2\1\1\0AI\2",
                                                                      11));
    for (const auto& program : {flatpak, snap, appImage})
        fs::permissions(program, fs::perms::owner_all);
    const auto entry = [&](const std::string& name, const std::string& lines) {
        return root.write("applications/" + name + ".desktop",
                          "[Desktop Entry]\nType=Application\nName=" + name + "\n" + lines);
    };
    const fs::path browser =
        entry("browser", "Exec=" + flatpak.string() + " run --branch=stable org.example.Browser\n");
    const fs::path notes =
        entry("notes", "Exec=env A=1 " + snap.string() + " run notes\nX-SnapInstanceName=notes\n");
    const fs::path tool = entry("tool", "Exec=" + appImage.string() + " %U\n");

    const std::string old = "100";
    constexpr unsigned kNotExecuted = 0x40;
    struct Entry {
        pid_t pid;
        pid_t parent;
        std::string program;
        std::string environment;
        std::string sandbox; // the Flatpak application of its sandbox
        unsigned flags = 0;
    };
    const Entry entries[] = {
        {50, 1, "/bin/bash", "", ""},
        {400, 50, "/usr/bin/bwrap", "", ""},                            // outside the sandbox
        {401, 400, "/usr/bin/bwrap", "", "org.example.Browser"},        // the sandbox's init
        {402, 401, "/app/bin/browser", "", "org.example.Browser"},      // the program
        {403, 402, "/app/bin/browser", "", "org.example.Browser"},      // its helper
        {404, 1, "/usr/bin/xdg-dbus-proxy", "", "org.example.Browser"}, // the D-Bus proxy
        {410, 50, "/usr/bin/bwrap", "", ""},                            // Meridel's start
        {411, 410, "/usr/bin/bwrap", "", "org.example.Browser"},
        {412, 411, "/app/bin/browser", "", "org.example.Browser"},
        {420, 50, "/usr/bin/bwrap", "", "org.example.Other"},
        {500, 50, "/snap/notes/12/bin/notes", "SNAP_INSTANCE_NAME=notes", ""},
        {501, 500, "/snap/notes/12/bin/notes", "SNAP_INSTANCE_NAME=notes", ""},
        {502, 50, "/snap/notes/12/bin/notes", "SNAP_INSTANCE_NAME=notes_beta", ""},
        {600, 50, "/tmp/.mount_Tool/usr/bin/tool", "APPIMAGE=" + appImage.string(), ""},
        {601, 1, appImage.string(), "", "", kNotExecuted}, // its FUSE server
        {602, 50, appImage.string(), "", ""},              // another start, still in the runtime
    };
    for (const auto& e : entries) {
        const auto folder = "proc/" + std::to_string(e.pid);
        root.write(folder + "/stat", std::to_string(e.pid) + " (x) S " + std::to_string(e.parent) +
                                         " 0 0 0 0 " + std::to_string(e.flags) +
                                         " 0 0 0 0 0 0 0 0 0 0 0 0 " + old + " 0 0");
        root.write(folder + "/cmdline", e.program + '\0');
        root.write(folder + "/environ", std::string("HOME=/root\0", 11) + e.environment + '\0');
        if (!e.sandbox.empty())
            root.write(folder + "/root/.flatpak-info", "[Application]\nname=" + e.sandbox +
                                                           "\nruntime=runtime/x\n\n"
                                                           "[Instance]\ninstance-id=1\n");
        fs::create_symlink(e.program, root / folder / "exe");
    }
    const ProcFs procFs(root / "proc");
    ProcessTable table(procFs, ::getuid());
    table.setKnownBundles({browser, notes, tool});
    ASSERT_TRUE(table.recordLaunch(410, browser));

    std::map<fs::path, std::vector<pid_t>> instances;
    for (const auto& handle : table.scan())
        instances[*handle->bundleURL()].push_back(handle->processIdentifier());
    EXPECT_EQ(instances[browser], (std::vector<pid_t>{401, 410}));
    EXPECT_EQ(instances[notes], (std::vector<pid_t>{500}));
    EXPECT_EQ(instances[tool], (std::vector<pid_t>{600, 602}));
    EXPECT_EQ(instances.size(), 3u);

    // A Flatpak's quit request goes to its program inside the sandbox.
    EXPECT_TRUE(table.find(401)->isSandboxed());
    EXPECT_FALSE(table.find(500)->isSandboxed());
    EXPECT_EQ(sandboxedProgram(procFs, 401), 402);
    EXPECT_EQ(sandboxedProgram(procFs, 410), 412);
    EXPECT_EQ(sandboxedProgram(procFs, 500), 500);
}

// An entry that runs a shared runtime: only the runtime running the entry's jar is the
// application's; another Java program of the user never is (it would be asked to quit).
TEST(ProcessTable, ARuntimesOtherProgramsAreNeverTheApplications) {
    TemporaryFolder root;
    const fs::path java = root.write("jvm/bin/java", "#!/bin/sh\n");
    fs::permissions(java, fs::perms::owner_all);
    const fs::path entry =
        root.write("applications/notes.desktop",
                   "[Desktop Entry]\nType=Application\nName=Notes\nPath=/opt/notes\n"
                   "Exec=" +
                       java.string() + " -Xmx512m -jar notes.jar %f\n");
    const struct {
        pid_t pid;
        std::vector<std::string> commandLine;
        const char* folder;
    } processes[] = {
        {700, {java.string(), "-jar", "/opt/notes/notes.jar", "todo.txt"}, "/home/lin"},
        {701, {"java", "-Xmx1g", "-jar", "notes.jar"}, "/opt/notes"},
        {702, {java.string(), "-jar", "/opt/ide/ide.jar"}, "/opt/notes"},
        {703, {java.string(), "-cp", "notes.jar", "com.example.Other"}, "/opt/notes"},
    };
    for (const auto& p : processes) {
        const auto folder = "proc/" + std::to_string(p.pid);
        root.write(folder + "/stat",
                   std::to_string(p.pid) + " (java) S 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 100 0 0");
        std::string commandLine;
        for (const auto& word : p.commandLine)
            commandLine += word + '\0';
        root.write(folder + "/cmdline", commandLine);
        fs::create_symlink(java, root / folder / "exe");
        fs::create_symlink(p.folder, root / folder / "cwd");
    }
    const ProcFs procFs(root / "proc");
    ProcessTable table(procFs, ::getuid());
    table.setKnownBundles({entry});
    std::vector<pid_t> found;
    for (const auto& handle : table.scan())
        if (handle->bundleURL() == entry)
            found.push_back(handle->processIdentifier());
    EXPECT_EQ(found, (std::vector<pid_t>{700, 701}));
}

TEST(ProcessTable, BundleContaining) {
    EXPECT_EQ(bundleContaining("/A/Foo.app/Contents/MacOS/Foo"), fs::path("/A/Foo.app"));
    EXPECT_EQ(bundleContaining("/A/Foo.APP/Contents/MacOS/bin/tool"), fs::path("/A/Foo.APP"));
    EXPECT_EQ(bundleContaining("/A/Foo.app/Contents/Frameworks/H.app/Contents/MacOS/H"),
              fs::path("/A/Foo.app/Contents/Frameworks/H.app"));
    EXPECT_EQ(bundleContaining("/A/Foo.app/Contents/Resources/x"), std::nullopt);
    EXPECT_EQ(bundleContaining("/usr/bin/env"), std::nullopt);
    EXPECT_EQ(bundleContaining("relative/Foo.app/Contents/MacOS/Foo"), std::nullopt);
}

} // namespace
} // namespace meridel::linux_platform
