// The command line through the real programs: `meridel` and a Meridel it starts in the tray, on
// a private session bus, in a throwaway home with three applications.
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "BundleBuilder.h"
#include "HomeEnvironment.h"
#include "PlatformTestSupport.h"
#include "PrivateSessionBus.h"
#include "RecordBuilder.h"
#include "TemporaryFolder.h"
#include "base/BusInterface.h"
#include "storage/ConfigurationRepository.h"

extern char** environ;

namespace meridel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Outcome {
    int status = -1;
    std::string output;
    std::string error;
};

class CommandLineProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address().empty()) << bus.failure();
        clock = BundleBuilder(home / "Applications/Clock.app")
                    .identifier("com.example.clock")
                    .info("CFBundleName", "Clock")
                    .testProgram()
                    .build();
        notes = BundleBuilder(home / "Applications/Notes.app")
                    .identifier("com.example.notes")
                    .info("CFBundleName", "Notes")
                    .testProgram()
                    .build();
        otherNotes = BundleBuilder(home / "Applications/Notes 2.app")
                         .identifier("org.other.notes")
                         .info("CFBundleName", "Notes")
                         .testProgram()
                         .build();
        gone = home / "Applications/Gone.app";
        const std::vector<ManagedApplication> records = {
            RecordBuilder("Clock", "com.example.clock", clock.string()).zone("Asia/Kathmandu"),
            RecordBuilder("Notes", "com.example.notes", notes.string()).zone("Europe/Berlin"),
            RecordBuilder("Notes", "org.other.notes", otherNotes.string()).zone("America/Lima"),
            RecordBuilder("Gone", "com.example.gone", gone.string()),
        };
        ASSERT_TRUE(
            ConfigurationRepository(home / "data/Meridel/configuration.json").save({1, records}));
    }

    void TearDown() override {
        // Meridel first (the bus tells its process), then what it started.
        if (const pid_t pid = owner(); pid > 0) {
            ::kill(pid, SIGTERM);
            waitForExit(pid);
        }
        for (const auto& bundle : {clock, notes, otherNotes})
            for (const auto& record : launchRecords(bundle))
                ::kill(record["pid"].get<pid_t>(), SIGKILL);
    }

    // A program started with the test's home and bus, its output going to files of its own.
    struct Running {
        pid_t pid = -1;
        fs::path output, error;
    };
    // `busAddress`: another bus than the test's (none there).
    Running start(std::vector<std::string> command, const fs::path& folder = {},
                  const std::optional<std::string>& busAddress = std::nullopt) {
        Running running;
        const std::string number = std::to_string(runs++);
        running.output = home / ("out-" + number + ".txt");
        running.error = home / ("err-" + number + ".txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, running.output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, running.error.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!folder.empty())
            posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        std::vector<std::string> environment =
            homeEnvironment(home.path(), busAddress.value_or(bus.address()));
        std::vector<char*> argv;
        for (auto& word : command)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        if (::posix_spawnp(&running.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            running.pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return running;
    }
    // Waits for a started program to end; its status and output.
    Outcome finish(const Running& running) {
        Outcome result;
        if (running.pid > 0) {
            int status = 0;
            ::waitpid(running.pid, &status, 0);
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        result.output = readText(running.output);
        result.error = readText(running.error);
        return result;
    }
    // Runs a program with the test's home and bus, in `folder`; its status and output.
    Outcome run(std::vector<std::string> command, const fs::path& folder = {}) {
        return finish(start(std::move(command), folder));
    }
    Outcome meridel(std::vector<std::string> words, const fs::path& folder = {}) {
        words.insert(words.begin(), MERIDEL_COMMAND);
        return run(std::move(words), folder);
    }
    Running meridelStarted(std::vector<std::string> words) {
        words.insert(words.begin(), MERIDEL_COMMAND);
        return start(std::move(words));
    }

    // dbus-monitor, watching the calls of Meridel's interface from the time this returns.
    Running watchCalls() {
        Running monitor =
            start({"dbus-monitor", "--session",
                   std::string("type='method_call',interface='") + bus::kInterface + "'",
                   "type='signal',interface='com.meridel.Test'"});
        // A monitor leaves the bus's ordinary traffic once in place.
        EXPECT_TRUE(eventually(
            [&] { return readText(monitor.output).find("member=NameLost") != std::string::npos; }));
        return monitor;
    }
    // How many calls of `member` the monitor has seen, once it has seen all that was sent before
    // (a signal sent now reaches it after them).
    int callsSeen(const Running& monitor, const std::string& member) {
        const std::string marker = "member=Seen" + std::to_string(runs) + "\n";
        run({"dbus-send", "--session", "--type=signal", "/com/meridel/Test",
             "com.meridel.Test.Seen" + std::to_string(runs)});
        if (!eventually([&] { return readText(monitor.output).find(marker) != std::string::npos; }))
            return -1;
        const std::string seen = readText(monitor.output);
        const std::string call = "member=" + member + "\n";
        int calls = 0;
        for (auto at = seen.find(call); at != std::string::npos; at = seen.find(call, at + 1))
            ++calls;
        return calls;
    }

    // The process that holds Meridel's name on the bus; 0 where none does.
    pid_t owner() {
        const std::string ask = "dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                                "/org/freedesktop/DBus "
                                "org.freedesktop.DBus.GetConnectionUnixProcessID string:";
        const Outcome found =
            run({"sh", "-c", ask + bus::kServiceName + " 2>/dev/null | awk '/uint32/ {print $2}'"});
        return std::atoi(found.output.c_str());
    }

    PrivateSessionBus bus;
    TemporaryFolder home;
    fs::path clock, notes, otherNotes, gone;
    int runs = 0;
};

TEST_F(CommandLineProgram, EveryCommandAndEveryErrorWithItsExitStatus) {
    // Nothing runs yet: told so, nothing started.
    Outcome listed = meridel({"list", "--no-start"});
    EXPECT_EQ(listed.status, 3);
    EXPECT_EQ(listed.error, "meridel: Meridel未在运行。\n");

    // The list starts Meridel in the tray and answers.
    listed = meridel({"list"});
    ASSERT_EQ(listed.status, 0) << listed.error;
    EXPECT_NE(listed.output.find("Clock"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("Asia/Kathmandu"), std::string::npos);
    EXPECT_NE(listed.output.find("应用已移动或删除"), std::string::npos);

    // A launch with arguments: a file named from here reaches the program whole.
    const fs::path here = home / "work";
    fs::create_directories(here);
    const fs::path file = here / "meeting notes.txt";
    { std::ofstream(file) << ""; }
    // A file name that is not UTF-8 (bus texts are) reaches it as its file's address.
    { std::ofstream(here / "bad\xFFname") << ""; }
    Outcome launched = meridel(
        {"launch", "com.example.clock", "meeting notes.txt", "--new-window", "bad\xFFname"}, here);
    ASSERT_EQ(launched.status, 0) << launched.error;
    ASSERT_TRUE(eventually([&] { return launchRecords(clock).size() == 1; }));
    const auto record = launchRecords(clock)[0];
    EXPECT_EQ(record["environment"]["TZ"], "Asia/Kathmandu");
    EXPECT_EQ(record["arguments"],
              nlohmann::json({(clock / "Contents/MacOS/App").string(), file.string(),
                              "--new-window", "file://" + here.string() + "/bad%FFname"}));

    // The JSON reads back with the running process.
    listed = meridel({"list", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.error;
    const auto document = nlohmann::json::parse(listed.output);
    EXPECT_EQ(document["version"], 1);
    EXPECT_EQ(document["takeoverEnabled"], true);
    ASSERT_EQ(document["applications"].size(), 4u);
    const auto& first = document["applications"][0];
    EXPECT_EQ(first["name"], "Clock");
    EXPECT_EQ(first["identifier"], "com.example.clock");
    EXPECT_EQ(first["zone"], "Asia/Kathmandu");
    EXPECT_EQ(first["state"], "runningManaged");
    EXPECT_EQ(first["stateText"], "已传入时区配置");
    EXPECT_EQ(first["processes"], nlohmann::json::array({record["pid"]}));
    for (const auto& application : document["applications"]) {
        if (application["name"] == "Gone") {
            EXPECT_EQ(application["state"], "missing") << listed.output;
        }
    }

    // Errors: a clear text on standard error, a status of their own, nothing changed.
    const struct {
        std::vector<std::string> words;
        int status;
        std::string error;
    } errors[] = {
        {{"launch", "Calendar"},
         4,
         "meridel: 没有名为“Calendar”的应用。请用 meridel list 查看已添加的应用。\n"},
        {{"launch", "notes"},
         5,
         "meridel: “notes”可指多个应用：com.example.notes、org.other.notes。请改用标识或 ID。\n"},
        {{"launch", "Gone"}, 1, "meridel: 找不到这个应用，可能已被移动或删除。\n"},
        {{"launch"},
         2,
         "meridel: launch 需要一个应用：名称、标识、ID或位置。用 meridel help 查看用法。\n"},
        {{"list", "--csv"}, 2, "meridel: 未知的选项“--csv”。用 meridel help 查看用法。\n"},
        // Words that are not UTF-8 cannot go on the bus: a usage error, not a failed call.
        {{"launch", "bad\xFFname"},
         2,
         "meridel: “bad\\xFFname”不是有效的UTF-8文本，不能是应用的名称、标识、ID或位置。"
         "用 meridel help 查看用法。\n"},
        {{"launch", "com.example.notes", "missing\xFFname"},
         2,
         "meridel: "
         "参数“missing\\xFFname”既不是有效的UTF-8文本，也不是现有的文件，无法交给应用。\n"},
        // Meridel's answer names what was asked as the terminal is to show it.
        {{"launch", "\x1B]0;title\x07"},
         4,
         "meridel: 没有名为“\\e]0;title\\a”的应用。请用 meridel list 查看已添加的应用。\n"},
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(e.words.at(0) + " " + (e.words.size() > 1 ? e.words[1] : ""));
        const Outcome failed = meridel(e.words);
        EXPECT_EQ(failed.status, e.status);
        EXPECT_EQ(failed.error, e.error);
        EXPECT_EQ(failed.output, "");
    }
    for (const auto& bundle : {notes, otherNotes})
        EXPECT_TRUE(launchRecords(bundle).empty());
    EXPECT_EQ(launchRecords(clock).size(), 1u);

    // The takeover switch, and the window.
    Outcome takeover = meridel({"takeover", "off"});
    EXPECT_EQ(takeover.status, 0);
    EXPECT_EQ(takeover.output, "自动接管已暂停\n");
    EXPECT_EQ(nlohmann::json::parse(meridel({"list", "--json"}).output)["takeoverEnabled"], false);
    EXPECT_EQ(meridel({"takeover", "toggle"}).output, "自动接管已开启\n");
    EXPECT_EQ(meridel({"open"}).status, 0);
    EXPECT_EQ(meridel({"help"}).status, 0);

    // Bash completes the commands, and a launch's application from the running Meridel.
    const auto complete = [&](const std::string& words, int index) {
        return run({"bash", "-c",
                    "source " MERIDEL_COMPLETION "; COMP_WORDS=(" MERIDEL_COMMAND " " + words +
                        "); COMP_CWORD=" + std::to_string(index) +
                        "; _meridel; printf '%s\\n' \"${COMPREPLY[@]}\""})
            .output;
    };
    EXPECT_EQ(complete("ta", 1), "takeover\n");
    EXPECT_EQ(complete("launch com.example.", 2),
              "com.example.clock\ncom.example.notes\ncom.example.gone\n");
    EXPECT_EQ(complete("list --j", 2), "--json\n");
}

// Starts in the tray leave the window alone: two commands at once start two Meridels, and the one
// that finds the other holding the name ends without asking for the window; so does a start in
// the tray made while Meridel runs. `open` asks for it.
TEST_F(CommandLineProgram, StartsInTheTrayNeverAskForTheWindow) {
    const Running monitor = watchCalls();
    const Running first = meridelStarted({"list", "--identifiers"});
    const Running second = meridelStarted({"list", "--identifiers"});
    for (const auto& running : {first, second}) {
        const Outcome listed = finish(running);
        EXPECT_EQ(listed.status, 0) << listed.error;
        EXPECT_EQ(listed.output, "com.example.clock\ncom.example.notes\norg.other.notes\n"
                                 "com.example.gone\n");
    }
    const Outcome again = meridel({"--autostart"});
    EXPECT_EQ(again.status, 0) << again.error;
    EXPECT_EQ(callsSeen(monitor, bus::kShowWindow), 0);

    EXPECT_EQ(meridel({"open"}).status, 0);
    EXPECT_EQ(callsSeen(monitor, bus::kShowWindow), 1);
    ::kill(monitor.pid, SIGTERM);
    finish(monitor);
}

// What a routed desktop entry runs: `meridel start` starts Meridel in the tray where none runs,
// and the program in its zone with the files; started again while it runs, the program is
// started once more beside it, nothing quit; with no Meridel to reach at all (no session bus),
// the program still starts in its zone, directly.
TEST_F(CommandLineProgram, AStartFromTheDesktopStartsTheProgramInItsZoneWhateverRuns) {
    const fs::path editor = BundleBuilder(home / "Applications/Editor.app").testProgram().build();
    const fs::path program = editor / "Contents/MacOS/App";
    const fs::path entry =
        home.write("system/applications/org.example.Editor.desktop",
                   "[Desktop Entry]\nType=Application\nName=Editor\nExec=" + program.string() +
                       " --opened %F\n");
    auto records = ConfigurationRepository(home / "data/Meridel/configuration.json").load();
    ASSERT_TRUE(records);
    auto snapshot = records.value();
    const ManagedApplication record =
        RecordBuilder("Editor", "org.example.Editor", entry.string()).zone("Asia/Tokyo");
    snapshot.applications.push_back(record);
    ASSERT_TRUE(ConfigurationRepository(home / "data/Meridel/configuration.json").save(snapshot));
    const fs::path document = home.write("Documents/a b.txt", "");
    const std::string id = record.id.toString();
    const auto startOf = [&](std::size_t count) {
        EXPECT_TRUE(eventually([&] { return launchRecords(editor).size() >= count; }));
        const auto found = launchRecords(editor);
        return found.size() >= count ? found[count - 1] : nlohmann::json::object();
    };

    const Outcome first = meridel({"start", id, "--", document.string()});
    EXPECT_EQ(first.status, 0) << first.error;
    EXPECT_GT(owner(), 0) << "Meridel was started in the tray";
    auto started = startOf(1);
    EXPECT_EQ(started["environment"]["TZ"], "Asia/Tokyo");
    EXPECT_EQ(started["arguments"],
              (std::vector<std::string>{program.string(), "--opened", document.string()}));

    const Outcome second = meridel({"start", id, "--"});
    EXPECT_EQ(second.status, 0) << second.error;
    EXPECT_EQ(startOf(2)["environment"]["TZ"], "Asia/Tokyo");
    EXPECT_EQ(::kill(started["pid"].get<pid_t>(), 0), 0) << "the first start runs on";

    // Unknown to Meridel: its own refusal, nothing started in its place.
    EXPECT_EQ(meridel({"start", "org.example.None", "--"}).status, 4);

    // No session bus: Meridel's program starts it, in its zone, by itself.
    const pid_t meridelRunning = owner();
    ::kill(meridelRunning, SIGTERM);
    waitForExit(meridelRunning);
    const Outcome direct = finish(start({MERIDEL_COMMAND, "start", id, "--", document.string()}, {},
                                        "unix:path=" + (home / "no-bus").string()));
    EXPECT_EQ(direct.status, 0) << direct.error;
    started = startOf(3);
    EXPECT_EQ(started["environment"]["TZ"], "Asia/Tokyo");
    EXPECT_EQ(started["arguments"],
              (std::vector<std::string>{program.string(), "--opened", document.string()}));
    EXPECT_EQ(owner(), 0) << "no Meridel was started on a bus";
    for (const auto& launch : launchRecords(editor))
        ::kill(launch["pid"].get<pid_t>(), SIGKILL);
}

// `open` with no Meridel running starts it apart from the command (a session of its own, not
// holding the terminal) and returns once it was asked for the window.
TEST_F(CommandLineProgram, OpenStartsMeridelApartAndReturns) {
    const Running monitor = watchCalls();
    const Running opened = meridelStarted({"open"});
    ASSERT_TRUE(eventually([&] { return owner() > 0; }, 30s));
    const pid_t meridelProcess = owner();
    EXPECT_NE(meridelProcess, opened.pid); // not the command turned into Meridel
    EXPECT_NE(::getsid(meridelProcess), ::getsid(0));
    if (meridelProcess == opened.pid)
        ::kill(meridelProcess, SIGTERM);
    const Outcome outcome = finish(opened);
    EXPECT_EQ(outcome.status, 0) << outcome.error;
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(callsSeen(monitor, bus::kShowWindow), 1);
    ::kill(monitor.pid, SIGTERM);
    finish(monitor);
}

// A switch that holds but cannot be stored for the next start is not a success: the command
// says why, with Meridel's own failure status. Here the settings file is a folder, which no
// write can replace, whoever runs the test.
TEST_F(CommandLineProgram, ATakeoverSwitchThatCannotBeSavedFails) {
    fs::create_directories(home / "config/Meridel/defaults.json");
    const Outcome off = meridel({"takeover", "off"});
    EXPECT_EQ(off.status, 1);
    EXPECT_EQ(off.output, "");
    EXPECT_TRUE(off.error.starts_with(
        "meridel: 本次运行已切换，但这项设置未能保存，下次启动 Meridel 时不会保留："))
        << off.error;
    EXPECT_NE(off.error.find("defaults.json"), std::string::npos) << off.error;
    // It holds for this run, and the folder is left as it was.
    EXPECT_EQ(meridel({"takeover"}).output, "自动接管已暂停\n");
    EXPECT_TRUE(fs::is_directory(home / "config/Meridel/defaults.json"));
}

// A launch whose Meridel leaves the bus before answering may have started the application: the
// command says so, with a status of its own; a call that plainly failed stays a failed call.
// A stand-in holds Meridel's name and takes the launch.
TEST_F(CommandLineProgram, MeridelEndingWithALaunchPendingIsToldApartFromAFailedCall) {
    struct StandIn {
        bool leaves; // leaves the bus with the launch unanswered, else answers with a bus error
        bool asked = false;
    };
    const struct {
        bool leaves;
        int status;
        std::string error;
    } cases[] = {
        {true, 6, "meridel: Meridel在应答前已结束，应用可能已经启动。\n"},
        {false, 3, "meridel: 与Meridel通信失败：broken\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaves ? "leaves" : "answers");
        sd_bus* standIn = nullptr;
        ASSERT_GE(sd_bus_new(&standIn), 0);
        ASSERT_GE(sd_bus_set_address(standIn, bus.address().c_str()), 0);
        ASSERT_GE(sd_bus_set_bus_client(standIn, 1), 0);
        ASSERT_GE(sd_bus_start(standIn), 0);
        ASSERT_GE(sd_bus_request_name(standIn, bus::kServiceName, 0), 0);
        StandIn state{c.leaves};
        const auto takeLaunch = [](sd_bus_message* message, void* data, sd_bus_error*) {
            auto& standing = *static_cast<StandIn*>(data);
            if (!sd_bus_message_is_method_call(message, bus::kInterface, bus::kLaunch))
                return 0;
            standing.asked = true;
            if (!standing.leaves)
                sd_bus_reply_method_errorf(message, SD_BUS_ERROR_FAILED, "broken");
            return 1;
        };
        ASSERT_GE(sd_bus_add_filter(standIn, nullptr, takeLaunch, &state), 0);

        const Running launching = meridelStarted({"launch", "com.example.clock"});
        while (!state.asked) {
            const int processed = sd_bus_process(standIn, nullptr);
            ASSERT_GE(processed, 0);
            if (processed == 0) {
                ASSERT_GT(sd_bus_wait(standIn, 30'000'000), 0) << "the launch never came";
            }
        }
        if (c.leaves)
            standIn = sd_bus_flush_close_unref(standIn);
        else
            sd_bus_flush(standIn);
        const Outcome outcome = finish(launching);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.error, c.error);
        sd_bus_flush_close_unref(standIn);
    }
}

} // namespace
} // namespace meridel::testing
