#include "processes/InstanceTree.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "BundleBuilder.h"
#include "FakeProc.h"
#include "PlatformTestSupport.h"
#include "TemporaryFolder.h"
#include "TestProcess.h"
#include "base/CanonicalPath.h"
#include "desktop/OwnBundle.h"
#include "processes/ProcessTable.h"

namespace meridel::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BundleBuilder;
using testing::TemporaryFolder;
using testing::TestProcess;

using testing::FakeProc;
using testing::FakeProcess;

std::map<pid_t, InstanceMember> membersOf(const ProcFs& procFs, const ProcessTable& table,
                                          pid_t root, const fs::path& application,
                                          const std::optional<std::string>& applicationId = {}) {
    std::map<pid_t, InstanceMember> found;
    for (const auto& member : instanceMembers(procFs, root, 100 + static_cast<std::uint64_t>(root),
                                              application, applicationId, table.lineage()))
        found[member.pid] = member;
    return found;
}

// What one start made, as /proc and the table's earlier looks show it: a chat client's wrapper
// script that stays, its program and helper, a program its helper started detached before
// ending (re-parented to init), what it opened through xdg-open, another application it
// started, processes of the same desktop unit, and unrelated ones.
TEST(InstanceTree, AnInstanceIsEverythingItsStartMadeAndNoOtherApplication) {
    FakeProc proc;
    const std::string chat = "/opt/Chat.app/Contents/MacOS/chat";
    const std::string other = "/opt/Other.app/Contents/MacOS/other";
    const std::string unit =
        "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-chat-99.scope\n";
    std::vector<FakeProcess> processes = {
        {10, 1, "/bin/bash", {"/bin/bash", "/opt/Chat.app/Contents/MacOS/run.sh"}, "run.sh", unit},
        {11, 10, chat, {chat}, "chat", unit},
        {12, 11, chat, {chat, "--type=renderer"}, "chat", unit},
        {13, 12, "/bin/sh", {"sh", "-c", "setsid updater &"}, "sh", unit},
        // (in a unit of its own: only its lineage ties it to the start)
        {14,
         13,
         "/opt/Chat.app/Contents/MacOS/updater",
         {"updater"},
         "updater",
         "0::/user.slice/user-1000.slice/user@1000.service/app.slice/updater.service\n"},
        {20, 11, "/bin/dash", {"/bin/sh", "/usr/bin/xdg-open", "a.pdf"}, "xdg-open", unit},
        {21, 20, "/usr/bin/evince", {"evince", "a.pdf"}, "evince", unit},
        {22, 11, other, {other}, "other", unit},
        {23, 22, "/bin/cat", {"cat"}, "cat", unit},
        {30, 1, "/bin/cat", {"cat"}, "cat"},
        {31, 1, "/usr/bin/chat-tray", {"chat-tray"}, "chat-tray", unit},
        {32,
         1,
         "/usr/bin/editor",
         {"editor"},
         "editor",
         "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-editor-5.scope\n"},
        // Meridel's launch marker: what carries the launch's own token belongs to it.
        {40,
         1,
         "/opt/Notes.app/Contents/MacOS/notes",
         {"notes"},
         "notes",
         "0::/user.slice/session-2.scope\n",
         "MERIDEL_MANAGED=token-a"},
        {41,
         1,
         "/opt/notes-helper",
         {"notes-helper"},
         "notes-helper",
         "0::/user.slice/session-2.scope\n",
         "MERIDEL_MANAGED=token-a"},
        {42,
         1,
         "/opt/notes-helper",
         {"notes-helper"},
         "notes-helper",
         "0::/user.slice/session-2.scope\n",
         "MERIDEL_MANAGED=token-b"},
    };
    proc.write(processes);
    const ProcFs procFs = proc.procFs();
    ProcessTable table(procFs, ::getuid());
    table.scan();
    // The helper's shell ends: the updater is re-parented to init, and only the table's first
    // look tells where it came from.
    proc.remove(13);
    processes[4].parent = 1;
    proc.write(processes[4]);
    table.scan();

    const auto members = membersOf(procFs, table, 10, "/opt/Chat.app", "chat");
    std::vector<pid_t> ids;
    for (const auto& [pid, member] : members)
        ids.push_back(pid);
    EXPECT_EQ(ids, (std::vector<pid_t>{10, 11, 12, 14, 31}));
    EXPECT_TRUE(members.at(10).wrapper);
    EXPECT_FALSE(members.at(11).wrapper);
    EXPECT_EQ(members.at(11).parent, 10);
    EXPECT_EQ(members.at(12).parent, 11);
    EXPECT_EQ(members.at(31).parent, 0); // known by its unit alone

    const auto notes = membersOf(procFs, table, 40, "/opt/Notes.app");
    EXPECT_EQ(notes.size(), 2u);
    EXPECT_TRUE(notes.count(41));

    // An ended root has no instance left to tell.
    proc.remove(40);
    EXPECT_TRUE(membersOf(procFs, table, 40, "/opt/Notes.app").empty());
}

// A start made from a terminal's shell runs in the terminal's desktop unit. That unit ties
// nothing to the instance, which is what descends from its start: the terminal, its other
// shells and a server left running detached in the unit (as tmux's) are never ended with it.
// Only a unit of the application's own ID ties what runs in it.
TEST(InstanceTree, AnotherApplicationsUnitTiesNothing) {
    FakeProc proc;
    const std::string chat = "/opt/Chat.app/Contents/MacOS/chat";
    const std::string terminal = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                                 "app-gnome-org.gnome.Terminal-7.scope\n";
    const std::vector<FakeProcess> processes = {
        {50,
         1,
         "/usr/libexec/gnome-terminal-server",
         {"gnome-terminal-server"},
         "gnome-terminal-",
         terminal},
        {51, 50, "/bin/bash", {"bash"}, "bash", terminal},
        {52, 51, chat, {chat}, "chat", terminal},
        {53, 52, chat, {chat, "--type=renderer"}, "chat", terminal},
        {54, 50, "/bin/bash", {"bash"}, "bash", terminal},
        {55, 1, "/usr/bin/tmux", {"tmux", "new-session", "-d"}, "tmux: server", terminal},
    };
    proc.write(processes);
    const ProcFs procFs = proc.procFs();
    ProcessTable table(procFs, ::getuid());
    table.scan();
    const auto ids = [&](const std::optional<std::string>& applicationId) {
        std::vector<pid_t> found;
        for (const auto& [pid, member] :
             membersOf(procFs, table, 52, "/opt/Chat.app", applicationId))
            found.push_back(pid);
        return found;
    };
    EXPECT_EQ(ids("com.example.Chat"), (std::vector<pid_t>{52, 53}));
    EXPECT_EQ(ids(std::nullopt), (std::vector<pid_t>{52, 53}));
    EXPECT_EQ(ids("org.gnome.Terminal"), (std::vector<pid_t>{50, 51, 52, 53, 54, 55}));
}

// The command line a routed entry runs starts in the application's own desktop unit (the desktop
// makes one for every start of the entry), and hands the start to Meridel, which it may start in
// the tray there: neither is ever the application's, nor what the command line starts, so neither
// the run state nor a quit counts them.
TEST(InstanceTree, MeridelsOwnCommandInTheApplicationsUnitIsNotIts) {
    FakeProc proc;
    const std::string chat = "/opt/Chat.app/Contents/MacOS/chat";
    const std::string unit = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                             "app-gnome-com.example.Chat-9.scope\n";
    TemporaryFolder folder;
    const std::string self = folder.write("bin/meridel", "").string();
    const std::string meridel = folder.write("bin/Meridel", "").string();
    addOwnProgram(self, OwnProgram::commandLine);
    addOwnProgram(meridel, OwnProgram::program);
    // Its file's inode may be another file's once the folder is gone.
    std::shared_ptr<void> forget(nullptr, [&](void*) {
        forgetOwnProgram(self);
        forgetOwnProgram(meridel);
    });
    proc.write(std::vector<FakeProcess>{
        {52, 1, chat, {chat}, "chat", unit},
        {70, 1, self, {self, "start", "ID", "--"}, "meridel", unit},
        {71, 70, "/bin/sleep", {"sleep", "1"}, "sleep", unit},
        {72, 1, meridel, {meridel, "--autostart"}, "Meridel", unit},
    });
    const ProcFs procFs = proc.procFs();
    ProcessTable table(procFs, ::getuid());
    table.scan();
    std::vector<pid_t> found;
    for (const auto& [pid, member] :
         membersOf(procFs, table, 52, "/opt/Chat.app", "com.example.Chat"))
        found.push_back(pid);
    EXPECT_EQ(found, (std::vector<pid_t>{52}));
    for (const pid_t own : {70, 72}) {
        const auto handle = table.find(own);
        EXPECT_FALSE(handle && handle->bundleURL()) << own;
    }
}

// A managed file manager opens a document with another installed application's program, as a
// child or started detached (its starter ended): that program, and what it starts, are the other
// application's, even though Meridel manages only the file manager. Quitting the file manager
// for a restart must leave the editor running.
TEST(InstanceTree, AnotherInstalledApplicationsProgramBoundsTheInstance) {
    testing::DataHome home;
    TemporaryFolder folder;
    const fs::path files = folder.write("bin/files", "");
    const fs::path editor = folder.write("bin/editor", "");
    for (const auto& program : {files, editor})
        fs::permissions(program, fs::perms::owner_all);
    const fs::path manager = home.data.write(
        "applications/org.example.Files.desktop",
        "[Desktop Entry]\nType=Application\nName=Files\nExec=" + files.string() + " %U\n");
    home.data.write("applications/org.example.Editor.desktop",
                    "[Desktop Entry]\nType=Application\nName=Editor\nExec=" + editor.string() +
                        " %F\n");
    FakeProc proc;
    const std::vector<FakeProcess> processes = {
        {10, 1, files.string(), {files.string()}, "files"},
        {11, 10, files.string(), {files.string(), "--thumbnailer"}, "files"},
        {12, 10, editor.string(), {editor.string(), "notes.txt"}, "editor"},
        {13, 12, "/bin/cat", {"cat"}, "cat"},
        {14, 10, "/bin/sh", {"sh", "-c", "setsid editor &"}, "sh"},
        {15, 14, editor.string(), {editor.string(), "todo.txt"}, "editor"},
    };
    proc.write(processes);
    const ProcFs procFs = proc.procFs();
    ProcessTable table(procFs, ::getuid());
    table.setKnownBundles({manager});
    table.scan();
    // The shell that started the second editor detached ends; the editor is re-parented to init.
    proc.remove(14);
    proc.write(FakeProcess{15, 1, editor.string(), {editor.string(), "todo.txt"}, "editor"});
    table.scan();

    std::vector<pid_t> ids;
    for (const auto& [pid, member] : membersOf(procFs, table, 10, canonicalBundlePath(manager)))
        ids.push_back(pid);
    EXPECT_EQ(ids, (std::vector<pid_t>{10, 11}));
}

TEST(InstanceTree, LaunchIntermediariesAreToldByProgramScriptOrCommand) {
    const struct {
        const char* program;
        const char* name;
        std::vector<std::string> arguments;
        bool intermediary;
    } cases[] = {
        {"/usr/bin/dash", "xdg-open", {"/bin/sh", "/usr/bin/xdg-open", "x"}, true},
        {"/usr/bin/bash", "bash", {"bash", "/usr/bin/xdg-open", "x"}, true},
        {"/usr/bin/gio", "gio", {"gio", "open", "x"}, true},
        {"/usr/bin/gtk-launch", "gtk-launch", {"gtk-launch", "evince"}, true},
        {"/usr/bin/kioclient5", "kioclient5", {"kioclient5", "exec", "x"}, true},
        {"/usr/libexec/xdg-desktop-portal", "xdg-desktop-po", {"xdg-desktop-portal"}, true},
        {"/usr/bin/bash", "bash", {"bash", "/opt/chat/run.sh"}, false},
        {"/usr/bin/evince", "evince", {"evince", "x"}, false},
    };
    for (const auto& c : cases) {
        ProcessInfo info;
        info.executable = c.program;
        info.stat.name = c.name;
        info.arguments = c.arguments;
        EXPECT_EQ(isLaunchIntermediary(info), c.intermediary) << c.program << " " << c.name;
    }
}

// A start from the desktop runs in a unit that names its entry ("app-gnome-<ID>-<random>.scope"):
// what runs there is the entry's, even a program the entry does not name, and the whole unit is
// one instance. Never what the application opened through xdg-open, nor another unit.
TEST(InstanceTree, ADesktopUnitNamesItsApplicationAndIsOneInstance) {
    testing::DataHome home;
    const fs::path entry = home.data.write(
        "applications/com.example.Chat.desktop",
        "[Desktop Entry]\nType=Application\nName=Chat\nExec=/opt/vendor/start-chat %U\n");
    FakeProc proc;
    const std::string chat = "/opt/vendor/bin/chat-bin";
    const auto unit = [](const std::string& name) {
        return "0::/user.slice/user-1000.slice/user@1000.service/app.slice/" + name + "\n";
    };
    const std::string start = unit("app-gnome-com.example.Chat-99.scope");
    const std::vector<FakeProcess> processes = {
        {10, 1, chat, {chat, "notes.txt"}, "chat-bin", start},
        {11, 10, chat, {chat, "--type=renderer"}, "chat-bin", start},
        // started detached by the program, re-parented to init: the same start
        {12, 1, "/opt/vendor/bin/chat-updater", {"chat-updater"}, "chat-updater", start},
        {13, 10, "/bin/dash", {"/bin/sh", "/usr/bin/xdg-open", "a.pdf"}, "xdg-open", start},
        {14, 13, "/usr/bin/evince", {"evince", "a.pdf"}, "evince", start},
        // a second start from the desktop, and the program in another entry's unit
        {20, 1, chat, {chat}, "chat-bin", unit("app-gnome-com.example.Chat-100.scope")},
        {30, 1, chat, {chat}, "chat-bin", unit("app-gnome-org.example.Editor-5.scope")},
        {31, 1, chat, {chat}, "chat-bin"},
    };
    proc.write(processes);
    ProcessTable table(proc.procFs(), ::getuid());
    table.setKnownBundles({entry});
    std::vector<pid_t> instances;
    for (const auto& running : table.scan()) {
        EXPECT_EQ(running->bundleURL(), canonicalBundlePath(entry));
        instances.push_back(running->processIdentifier());
    }
    EXPECT_EQ(instances, (std::vector<pid_t>{10, 20}));
}

// What a launcher leaves running detached may first be seen after its launcher ended, as a child
// of Meridel, its subreaper. Meridel runs a bundle's program but begins no start of its own: such
// a program descends from no other application's start. One below another application's process
// does.
TEST(Lineage, MeridelItselfBeginsNoOtherApplicationsStart) {
    const auto process = [](pid_t pid, pid_t parent, std::uint64_t startTicks) {
        ProcessInfo info;
        info.pid = pid;
        info.stat.parent = parent;
        info.stat.startTicks = startTicks;
        info.executable = "/opt/program";
        info.stat.name = "program";
        return info;
    };
    const fs::path chat = "/home/user/.local/share/applications/chat.desktop";
    const fs::path meridel = "/home/user/Applications/Meridel.app";
    const fs::path viewer = "/usr/share/applications/viewer.desktop";
    const pid_t self = ::getpid();
    Lineage lineage;
    lineage.record(process(self, 1, 10), meridel);
    lineage.record(process(self + 1, self, 20), std::nullopt);
    lineage.record(process(self + 2, 1, 30), viewer);
    lineage.record(process(self + 3, self + 2, 40), std::nullopt);
    EXPECT_FALSE(lineage.descendsThroughAnotherStart(self + 1, 20, chat));
    EXPECT_TRUE(lineage.descendsThroughAnotherStart(self + 3, 40, chat));
    EXPECT_FALSE(lineage.snapshot().at(self).application);
}

// A chat client's wrapper script that stays as its program's parent and first starts an updater
// detached (re-parented to init at once), as Meridel's launch would run it (with its marker). A
// quit of the instance asks the program first, the updater after it, leaves the wrapper to end
// by itself, and counts as done only once the last of them has ended; an unrelated program of
// another launch is left alone.
TEST(InstanceTree, AQuitEndsTheWholeInstanceProgramFirst) {
    TemporaryFolder folder;
    const auto chat =
        BundleBuilder(folder / "Chat.app").executableName("chat").testProgram().build();
    const auto updater = BundleBuilder(folder / "updater")
                             .identifier(std::nullopt)
                             .testProgram("exit-delay-ms=300")
                             .build();
    const auto unrelated =
        BundleBuilder(folder / "unrelated").identifier(std::nullopt).testProgram().build();
    const fs::path script =
        folder.write("Chat.app/Contents/MacOS/run.sh",
                     "#!/bin/bash\n(setsid \"" + (updater / "Contents/MacOS/App").string() +
                         "\" &)\n\"$(dirname \"$0\")/chat\" \"$@\"\n");
    fs::permissions(script, fs::perms::owner_all);
    TestProcess wrapper({.arguments = {script.string(), "a.txt"},
                         .variables = {{"MERIDEL_MANAGED", "token-of-this-launch"}}});
    TestProcess other({.arguments = {(unrelated / "Contents/MacOS/App").string()},
                       .variables = {{"MERIDEL_MANAGED", "token-of-another-launch"}}});
    ASSERT_TRUE(testing::eventually([&] {
        return testing::launchRecords(chat).size() == 1 &&
               testing::launchRecords(updater).size() == 1 &&
               testing::launchRecords(unrelated).size() == 1;
    }));
    const pid_t program = testing::launchRecords(chat)[0]["pid"];
    const pid_t detached = testing::launchRecords(updater)[0]["pid"];
    const auto detachedGuard = [&] { ::kill(detached, SIGKILL); };
    std::shared_ptr<void> killAtEnd(nullptr, [&](void*) { detachedGuard(); });

    ProcessTable table;
    std::vector<pid_t> instances;
    for (const auto& handle : table.scan())
        if (handle->bundleURL() == fs::path(canonicalBundlePath(chat)))
            instances.push_back(handle->processIdentifier());
    ASSERT_EQ(instances, std::vector<pid_t>{wrapper.pid()});
    const auto handle = table.find(wrapper.pid());
    ASSERT_TRUE(handle);
    ASSERT_TRUE(handle->terminate());

    const auto ended = wrapper.wait();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exitedWith(0)) << "the wrapper ended by itself once its program had";
    // The updater is still saving: the instance has not ended yet.
    EXPECT_FALSE(handle->isTerminated());
    EXPECT_TRUE(testing::eventually([&] { return handle->isTerminated(); }));
    const auto detachedState = ProcFs().stat(detached);
    EXPECT_TRUE(!detachedState || detachedState->isZombie());
    const auto programAsked = testing::signalRecords(chat);
    const auto updaterAsked = testing::signalRecords(updater);
    ASSERT_EQ(programAsked.size(), 1u);
    ASSERT_EQ(updaterAsked.size(), 1u);
    EXPECT_EQ(programAsked[0]["pid"], program);
    EXPECT_LT(programAsked[0]["sigtermNs"].get<long long>(),
              updaterAsked[0]["sigtermNs"].get<long long>());
    EXPECT_TRUE(testing::signalRecords(unrelated).empty());
    EXPECT_EQ(::kill(other.pid(), 0), 0);
}

} // namespace
} // namespace meridel::linux_platform

namespace meridel::linux_platform {
namespace {

// Desktop units made for real in the cgroup v2 hierarchy, as a desktop makes one per start, and
// removed at the end; unusable (with the reason) without a writable cgroup2 mount.
class ScratchUnits {
public:
    ScratchUnits() {
        std::ifstream mounts("/proc/self/mountinfo");
        for (std::string line; std::getline(mounts, line);) {
            std::istringstream fields(line);
            std::vector<std::string> words;
            for (std::string word; fields >> word;)
                words.push_back(word);
            const auto dash = std::find(words.begin(), words.end(), "-");
            if (words.size() > 4 && dash != words.end() && dash + 1 != words.end() &&
                dash[1] == "cgroup2") {
                root_ = fs::path(words[4]) / ("meridel-test-" + std::to_string(::getpid()));
                break;
            }
        }
        if (root_.empty()) {
            failure_ = "no cgroup2 hierarchy is mounted";
        } else if (::getuid() != 0) {
            failure_ = "making a unit takes the superuser";
        } else if (std::error_code error; !fs::create_directory(root_, error)) {
            failure_ = "cannot make " + root_.string() + ": " + error.message();
            root_.clear();
        }
    }
    ~ScratchUnits() {
        // The processes have ended by now; an emptied unit can be removed.
        for (const auto& unit : units_)
            ::rmdir(unit.c_str());
        if (!root_.empty())
            ::rmdir(root_.c_str());
    }
    const std::string& failure() const { return failure_; }
    // Moves the process into the unit of this name, made when first asked for.
    bool move(pid_t pid, const std::string& unit) {
        const fs::path folder = root_ / unit;
        std::error_code error;
        if (fs::create_directory(folder, error))
            units_.push_back(folder);
        std::ofstream procs(folder / "cgroup.procs");
        procs << pid << std::flush;
        return static_cast<bool>(procs);
    }

private:
    fs::path root_;
    std::vector<fs::path> units_;
    std::string failure_;
};

// With real units: a managed editor started inside a terminal's unit is its own instance, and
// none of the terminal's processes is a member of it; a process of the editor's own unit is the
// editor's even though its entry does not name its program; one of the terminal's is nobody's.
TEST(InstanceTree, ARealUnitTiesOnlyTheApplicationItIsNamedFor) {
    ScratchUnits units;
    if (!units.failure().empty())
        GTEST_SKIP() << units.failure();
    testing::DataHome home;
    TemporaryFolder folder;
    const fs::path editor = folder / "bin/editor";
    fs::create_directories(editor.parent_path());
    fs::copy_file("/bin/sleep", editor);
    const fs::path entry = home.data.write(
        "applications/org.example.Editor.desktop",
        "[Desktop Entry]\nType=Application\nName=Editor\nExec=" + editor.string() + " %F\n");
    const fs::path location = canonicalBundlePath(entry);

    const std::string terminalUnit = "app-gnome-org.example.Terminal-7.scope";
    const std::string editorUnit = "app-gnome-org.example.Editor-8.scope";
    TestProcess terminal({.arguments = {"/bin/sleep", "30"}});
    TestProcess inTerminal({.arguments = {editor.string(), "30"}});
    TestProcess server({.arguments = {"/bin/sleep", "31"}});
    TestProcess unitsOwn({.arguments = {"/bin/sleep", "32"}});
    for (const auto* process : {&terminal, &inTerminal, &server})
        ASSERT_TRUE(units.move(process->pid(), terminalUnit));
    ASSERT_TRUE(units.move(unitsOwn.pid(), editorUnit));
    const ProcFs procFs;
    ASSERT_TRUE(testing::eventually([&] {
        const auto info = procFs.read(unitsOwn.pid(), false);
        return info && info->executable == fs::path("/usr/bin/sleep") &&
               procFs.read(inTerminal.pid(), false)->executable == editor;
    }));

    ProcessTable table(procFs, ::getuid());
    table.setKnownBundles({entry});
    table.scan();
    const auto editorHandle = table.find(inTerminal.pid());
    ASSERT_TRUE(editorHandle);
    EXPECT_EQ(editorHandle->bundleURL(), location);
    const auto unitsHandle = table.find(unitsOwn.pid());
    ASSERT_TRUE(unitsHandle);
    EXPECT_EQ(unitsHandle->bundleURL(), location);
    EXPECT_EQ(table.find(server.pid()), nullptr);

    const auto ticks = procFs.stat(inTerminal.pid())->startTicks;
    const auto members = [&](const std::string& applicationId) {
        std::vector<pid_t> ids;
        for (const auto& member : instanceMembers(procFs, inTerminal.pid(), ticks, location,
                                                  applicationId, table.lineage()))
            ids.push_back(member.pid);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    EXPECT_EQ(members("org.example.Editor"), std::vector<pid_t>{inTerminal.pid()});
    // Were the unit the editor's, all of it would be one instance: the unit is what ties them.
    std::vector<pid_t> whole{terminal.pid(), inTerminal.pid(), server.pid()};
    std::sort(whole.begin(), whole.end());
    EXPECT_EQ(members("org.example.Terminal"), whole);
}

} // namespace
} // namespace meridel::linux_platform
