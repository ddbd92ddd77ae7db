// A desktop start of a managed desktop entry (`gio launch ENTRY FILE`) until the first instruction
// of its program, in one run, three ways:
//   direct    the original entry, no Meridel running: the baseline;
//   routed    the routed entry the running Meridel wrote (`meridel start ID -- %U`, a call on the
//             session bus), until the program's first instruction in the application's zone;
//   takeover  the original entry again, the routes removed (`meridel routes --remove`), Meridel's
//             takeover on: the program starts in no zone, Meridel asks it to quit and starts it
//             again; until the first instruction of that start in the zone.
// Goal: the routed start within 20 ms of the direct one, and sooner than the takeover.
//
// The real Meridel (its bundle in the build folder) serves on a session bus of the benchmark's
// own, in the tray, with a throwaway home. The entry's program is a stand-in
// (FirstInstruction.cpp): the first thing its main does is read CLOCK_MONOTONIC; it
// then writes the reading, its process, its parent, its TZ and its last argument to a FIFO beside
// it, and waits until the benchmark ends it (or ends itself).
//
// Where the kernel's process connector can be read (as root), each start is also broken down by
// the fork and exec events it reports (their times are CLOCK_MONOTONIC too): what GIO takes until
// the entry's command runs, what the command line, its call and Meridel take until Meridel forks
// the program, that fork until the exec, and the program's loading until its first instruction.
//
// Counters (medians of the rounds, in ms, but the ratios): median_ms, min_ms, max_ms; gio_ms
// (until the exec of the entry's command: the program, or `meridel start`), command_ms (from that
// exec until Meridel forks the program), spawn_ms (that fork until the program's exec), loader_ms
// (the exec until the first instruction); ordinary_ms and ordinary_ended_ms (the takeover's
// ordinary start: its first instruction, its end); per_direct and added_ms (against the direct
// start's median in the same run), per_routed (the takeover against the routed start).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "BenchRounds.h"
#include "HomeEnvironment.h"
#include "RecordBuilder.h"
#include "TemporaryFolder.h"
#include "storage/ConfigurationRepository.h"

namespace {

using namespace meridel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kDesktopId = "org.example.Tally.desktop";
constexpr const char* kZone = "Pacific/Chatham";
// How long one start may take before the round fails.
constexpr auto kStartLimit = 10s;

std::int64_t monotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double milliseconds(std::int64_t nanoseconds) {
    return static_cast<double>(nanoseconds) / 1e6;
}

// argv or envp for exec: pointers into `words`, which must outlive them.
std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> result;
    for (auto& word : words)
        result.push_back(word.data());
    result.push_back(nullptr);
    return result;
}

// Starts a program (found on PATH) with standard input from /dev/null and its output to `log`
// (appended; /dev/null when empty); its process id, or -1.
pid_t spawn(std::vector<std::string> command, std::vector<std::string> environment,
            const fs::path& log = {}) {
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    const std::string output = log.empty() ? "/dev/null" : log.string();
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                       O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const auto argv = pointers(command);
    const auto envp = pointers(environment);
    pid_t child = -1;
    const int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? child : -1;
}

// Waits for a child to end, killing it after `limit`; its exit status, or -1.
int waitFor(pid_t child, std::chrono::milliseconds limit) {
    if (child <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(1ms);
    }
}

// Runs a program to its end (at most `limit`); its exit status, or -1.
int run(std::vector<std::string> command, std::vector<std::string> environment,
        const fs::path& log = {}, std::chrono::milliseconds limit = 30s) {
    return waitFor(spawn(std::move(command), std::move(environment), log), limit);
}

// Starts a server that ends with this process (PR_SET_PDEATHSIG), however this one ends:
// descriptor `report` becomes its descriptor 3 when given, and its output goes to `log`.
pid_t startTied(std::vector<std::string> command, std::vector<std::string> environment,
                const fs::path& log, int report = -1) {
    const auto argv = pointers(command);
    const auto envp = pointers(environment);
    const std::string output = log.string();
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    // Only async-signal-safe calls from here to the exec.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent)
        ::_exit(127);
    if (report >= 0 && (report == 3 ? ::fcntl(3, F_SETFD, 0) : ::dup2(report, 3)) < 0)
        ::_exit(127);
    const int input = ::open("/dev/null", O_RDONLY);
    const int written = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (input < 0 || written < 0 || ::dup2(input, 0) < 0 || ::dup2(written, 1) < 0 ||
        ::dup2(written, 2) < 0)
        ::_exit(127);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// Ends a child: SIGTERM, then SIGKILL after `grace`.
void stopChild(pid_t& child, std::chrono::milliseconds grace = 10s) {
    if (child <= 0)
        return;
    ::kill(child, SIGTERM);
    (void)waitFor(child, grace);
    child = -1;
}

std::string readAll(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The last lines of a log, for a failure's message.
std::string tail(const fs::path& path) {
    std::string text = readAll(path);
    if (text.size() > 600)
        text = "…" + text.substr(text.size() - 600);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// What the stand-in reported of one start of it.
struct FirstInstruction {
    std::int64_t ns = 0;
    pid_t pid = 0;
    pid_t parent = 0;
    std::string zone; // "-": no TZ
    std::string lastArgument;
};

// The kernel's process events (fork and exec, with their CLOCK_MONOTONIC times) of every process
// while a start is measured; read after the start, from the socket's buffer.
class ProcessEvents {
public:
    ProcessEvents() {
        socket_ =
            ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_CONNECTOR);
        if (socket_ < 0)
            return;
        // Room for the events of a busy machine during a round.
        const int bytes = 16 << 20;
        if (::setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
            ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = CN_IDX_PROC;
        address.nl_pid = 0;
        // The request to hear of every process's events: a header, the connector's message
        // and its operation, one after the other.
        alignas(nlmsghdr) char listen[NLMSG_SPACE(sizeof(cn_msg) + sizeof(proc_cn_mcast_op))]{};
        auto* header = reinterpret_cast<nlmsghdr*>(listen);
        header->nlmsg_len = NLMSG_LENGTH(sizeof(cn_msg) + sizeof(proc_cn_mcast_op));
        header->nlmsg_type = NLMSG_DONE;
        auto* message = static_cast<cn_msg*>(NLMSG_DATA(header));
        message->id.idx = CN_IDX_PROC;
        message->id.val = CN_VAL_PROC;
        message->len = sizeof(proc_cn_mcast_op);
        const proc_cn_mcast_op operation = PROC_CN_MCAST_LISTEN;
        std::memcpy(message->data, &operation, sizeof operation);
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::send(socket_, listen, header->nlmsg_len, 0) !=
                static_cast<ssize_t>(header->nlmsg_len)) {
            ::close(socket_);
            socket_ = -1;
        }
    }
    ~ProcessEvents() {
        if (socket_ >= 0)
            ::close(socket_);
    }
    ProcessEvents(const ProcessEvents&) = delete;
    ProcessEvents& operator=(const ProcessEvents&) = delete;

    bool available() const { return socket_ >= 0; }

    // Forgets what came so far: a round begins.
    void clear() {
        read();
        forks_.clear();
        exits_.clear();
        execs_.clear();
        complete_ = true;
    }

    // Takes in what came since; false when events were lost (the buffer overflowed).
    bool read() {
        if (socket_ < 0)
            return false;
        alignas(nlmsghdr) char buffer[8192];
        for (;;) {
            const ssize_t size = ::recv(socket_, buffer, sizeof buffer, 0);
            if (size < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == ENOBUFS) {
                    complete_ = false;
                    continue;
                }
                break;
            }
            auto remaining = static_cast<unsigned int>(size);
            for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
                 header = NLMSG_NEXT(header, remaining)) {
                const auto* message = static_cast<const cn_msg*>(NLMSG_DATA(header));
                if (message->id.idx != CN_IDX_PROC || message->id.val != CN_VAL_PROC)
                    continue;
                const auto* event = reinterpret_cast<const proc_event*>(message->data);
                const auto at = static_cast<std::int64_t>(event->timestamp_ns);
                if (event->what == proc_event::PROC_EVENT_FORK &&
                    event->event_data.fork.child_pid == event->event_data.fork.child_tgid)
                    forks_[event->event_data.fork.child_tgid] = {event->event_data.fork.parent_tgid,
                                                                 at};
                else if (event->what == proc_event::PROC_EVENT_EXEC)
                    execs_[event->event_data.exec.process_tgid].push_back(at);
                else if (event->what == proc_event::PROC_EVENT_EXIT &&
                         event->event_data.exit.process_pid == event->event_data.exit.process_tgid)
                    exits_[event->event_data.exit.process_tgid] = at;
            }
        }
        return complete_;
    }

    // The process that forked `child`, and when.
    std::optional<std::pair<pid_t, std::int64_t>> forkOf(pid_t child) const {
        const auto found = forks_.find(child);
        if (found == forks_.end())
            return std::nullopt;
        return found->second;
    }
    // When the process last ran a new program (a launcher's exec of the program comes last).
    std::optional<std::int64_t> lastExec(pid_t pid) const {
        const auto found = execs_.find(pid);
        if (found == execs_.end() || found->second.empty())
            return std::nullopt;
        return found->second.back();
    }
    // When the process ended.
    std::optional<std::int64_t> exitOf(pid_t pid) const {
        const auto found = exits_.find(pid);
        if (found == exits_.end())
            return std::nullopt;
        return found->second;
    }
    // The processes below `root` (forked by it, or by what it forked …) that ran a program of
    // their own: GIO forks a process that forks the command and ends.
    std::vector<pid_t> execsBelow(pid_t root) const {
        std::vector<pid_t> found;
        std::vector<pid_t> parents{root};
        while (!parents.empty()) {
            const pid_t parent = parents.back();
            parents.pop_back();
            for (const auto& [child, fork] : forks_) {
                if (fork.first != parent)
                    continue;
                parents.push_back(child);
                if (execs_.contains(child))
                    found.push_back(child);
            }
        }
        return found;
    }

private:
    int socket_ = -1;
    bool complete_ = true;
    std::map<pid_t, std::pair<pid_t, std::int64_t>> forks_;
    std::map<pid_t, std::vector<std::int64_t>> execs_;
    std::map<pid_t, std::int64_t> exits_;
};

// A case's rounds: their times, and the times of the parts of each start where they are known.
class Figures {
public:
    void add(const std::string& name, double ms) { values_[name].push_back(ms); }
    std::optional<double> median(const std::string& name) const {
        auto found = values_.find(name);
        if (found == values_.end() || found->second.empty())
            return std::nullopt;
        auto sorted = found->second;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    // median_ms, min_ms and max_ms of the rounds, and the median of each part.
    void report(benchmark::State& state) const {
        for (const auto& [name, values] : values_) {
            if (values.empty())
                continue;
            state.counters[name] = *median(name);
            if (name == "median_ms") {
                state.counters["min_ms"] = *std::min_element(values.begin(), values.end());
                state.counters["max_ms"] = *std::max_element(values.begin(), values.end());
            }
        }
    }

private:
    std::map<std::string, std::vector<double>> values_;
};

// The medians of the direct and routed starts, once measured in this run.
std::optional<double> directMedian;
std::optional<double> routedMedian;
// Whether a round failed: the run then exits with 1, so that the smoke run shows it.
bool anyFailure = false;

// The home with the managed entry, its stand-in program, the session bus and Meridel.
class World {
public:
    World() {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        // The original entry in a system data folder, as a package installs it.
        const fs::path program = home / "system/opt/tally/tally";
        fs::create_directories(program.parent_path());
        fs::copy_file(MERIDEL_FIRST_INSTRUCTION_PROGRAM, program);
        standIn_ = program;
        reportFifo_ = program.parent_path() / "first-instructions";
        lifelineFifo_ = program.parent_path() / "lifeline";
        if (::mkfifo(reportFifo_.c_str(), 0600) != 0 || ::mkfifo(lifelineFifo_.c_str(), 0600) != 0)
            throw std::runtime_error("cannot make the stand-in's FIFOs");
        // Read and write: never an end of file between starts, and held open for the stand-ins.
        reports_ = ::open(reportFifo_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        lifeline_ = ::open(lifelineFifo_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (reports_ < 0 || lifeline_ < 0)
            throw std::runtime_error("cannot open the stand-in's FIFOs");
        original =
            home.write("system/share/applications/" + std::string(kDesktopId),
                       "[Desktop Entry]\nType=Application\nName=Tally\nExec=" + program.string() +
                           " --opened %U\nTerminal=false\nMimeType=text/plain;\n");
        routed = home / "data/applications" / kDesktopId;
        document = home.write("Documents/notes.txt", "Tally these words.\n");
        for (const char* folder : {"data/applications", "config", "state", "cache"})
            fs::create_directories(home / folder);

        auto record = testing::RecordBuilder("Tally", "org.example.Tally", original.string())
                          .zone(kZone)
                          .build();
        applicationId = record.id.toString();
        (void)ConfigurationRepository(home / "data/Meridel/configuration.json").save({1, {record}});

        int pipeEnds[2];
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot make a pipe");
        const auto base = environment("");
        bus_ = startTied({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, base,
                         home / "bus.log", pipeEnds[1]);
        ::close(pipeEnds[1]);
        std::string address;
        pollfd ready{pipeEnds[0], POLLIN, 0};
        while (::poll(&ready, 1, 10000) == 1) {
            char c = 0;
            if (::read(pipeEnds[0], &c, 1) != 1 || c == '\n')
                break;
            address += c;
        }
        ::close(pipeEnds[0]);
        if (address.empty()) {
            stopChild(bus_);
            throw std::runtime_error("dbus-daemon did not start: " + tail(home / "bus.log"));
        }
        environment_ = environment(address);
    }

    ~World() {
        endStandIns();
        stopMeridel();
        stopChild(bus_);
        if (lifeline_ >= 0)
            ::close(lifeline_);
        if (reports_ >= 0)
            ::close(reports_);
        // What else came to this process.
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    const std::vector<std::string>& env() const { return environment_; }
    pid_t meridel() const { return meridel_; }
    bool routesRemoved() const { return routesRemoved_; }

    // Meridel in the tray (unless it runs), once it answers on the bus; why not, otherwise.
    std::string startMeridel() {
        if (meridel_ > 0 && ::waitpid(meridel_, nullptr, WNOHANG) == 0)
            return {};
        meridel_ = startTied({MERIDEL_PROGRAM, "--autostart"}, environment_, home / "meridel.log");
        routesRemoved_ = false;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (run({MERIDEL_COMMAND, "list", "--no-start"}, environment_) != 0) {
            if (::waitpid(meridel_, nullptr, WNOHANG) == meridel_) {
                meridel_ = -1;
                return "Meridel ended as it started: " + tail(home / "meridel.log");
            }
            if (std::chrono::steady_clock::now() > deadline)
                return "Meridel did not answer on the bus: " + tail(home / "meridel.log");
            std::this_thread::sleep_for(50ms);
        }
        return {};
    }

    void stopMeridel() { stopChild(meridel_); }

    // Waits until Meridel has written the routed entry; what is wrong with it otherwise.
    std::string awaitRoute() {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            const std::string text = readAll(routed);
            // Written whole (renamed into place): once it is there, it is complete.
            if (text.find("X-Meridel-Routed=true") != std::string::npos) {
                const auto at = text.find("\nExec=");
                std::string exec = at == std::string::npos
                                       ? std::string()
                                       : text.substr(at + 6, text.find('\n', at + 1) - at - 6);
                if (exec.starts_with('"'))
                    exec.erase(0, 1);
                if (!exec.starts_with(MERIDEL_COMMAND) ||
                    !exec.ends_with(" start " + applicationId + " -- %U") ||
                    text.find("X-Meridel-Original=" + original.string()) == std::string::npos)
                    return "the routed entry is not as expected:\n" + text;
                return {};
            }
            if (std::chrono::steady_clock::now() > deadline)
                return "Meridel wrote no routed entry: " + tail(home / "meridel.log");
            std::this_thread::sleep_for(20ms);
        }
    }

    // Removes the routes (Meridel writes none again), with the takeover on.
    std::string removeRoutes() {
        if (routesRemoved_)
            return {};
        if (const int status =
                run({MERIDEL_COMMAND, "routes", "--remove"}, environment_, home / "command.log");
            status != 0)
            return "`meridel routes --remove` exited with " + std::to_string(status) + ": " +
                   tail(home / "command.log");
        if (fs::exists(routed))
            return "the routed entry is still there after `meridel routes --remove`";
        if (run({MERIDEL_COMMAND, "takeover", "on"}, environment_, home / "command.log") != 0)
            return "`meridel takeover on` failed: " + tail(home / "command.log");
        routesRemoved_ = true;
        return {};
    }

    // The application's state as Meridel lists it ("notRunning", "runningManaged" …) and its
    // processes.
    std::pair<std::string, std::size_t> listed() {
        const fs::path output = home / "list.json";
        fs::remove(output);
        if (run({MERIDEL_COMMAND, "list", "--json", "--no-start"}, environment_, output) != 0)
            return {"", 0};
        const auto json = nlohmann::json::parse(readAll(output), nullptr, false);
        if (json.is_discarded() || !json.contains("applications") || json["applications"].empty())
            return {"", 0};
        const auto& application = json["applications"][0];
        return {application.value("state", ""),
                application.value("processes", nlohmann::json::array()).size()};
    }

    // Waits until Meridel sees no instance of the application run and nothing under way.
    bool awaitNotRunning() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            const auto [state, processes] = listed();
            if (state == "notRunning" && processes == 0)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
    }

    // Forgets the reports that came so far.
    void drainReports() {
        pending_.clear();
        char buffer[4096];
        while (::read(reports_, buffer, sizeof buffer) > 0) {
        }
    }

    // The next report of a start, waiting at most until `deadline`.
    std::optional<FirstInstruction> nextReport(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            if (const auto newline = pending_.find('\n'); newline != std::string::npos) {
                std::istringstream line(pending_.substr(0, newline));
                pending_.erase(0, newline + 1);
                FirstInstruction report;
                line >> report.ns >> report.pid >> report.parent >> report.zone;
                line.ignore(1);
                std::getline(line, report.lastArgument);
                if (report.ns <= 0 || report.pid <= 0)
                    continue;
                starts_.push_back(report.pid);
                return report;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd ready{reports_, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[4096];
            const ssize_t size = ::read(reports_, buffer, sizeof buffer);
            if (size > 0)
                pending_.append(buffer, static_cast<std::size_t>(size));
        }
    }

    // Ends every stand-in that reported, every other process running the stand-in, and whatever
    // else came to this process (what GIO started, a `meridel start` that still runs) but
    // Meridel and the bus; takes back what ended.
    void endStandIns() {
        for (const pid_t pid : starts_)
            ::kill(pid, SIGKILL);
        starts_.clear();
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            bool left = false;
            std::error_code error;
            for (const auto& entry : fs::directory_iterator("/proc", error)) {
                const std::string name = entry.path().filename().string();
                if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
                    continue;
                const pid_t pid = std::stoi(name);
                if (pid == meridel_ || pid == bus_ || pid == ::getpid())
                    continue;
                std::error_code ignored;
                const bool standIn = fs::read_symlink(entry.path() / "exe", ignored) == standIn_;
                if (standIn || parentOf(pid) == ::getpid()) {
                    left = left || !zombie(pid);
                    ::kill(pid, SIGKILL);
                }
            }
            pid_t ended = 0;
            while ((ended = ::waitpid(-1, nullptr, WNOHANG)) > 0) {
                if (ended == meridel_)
                    meridel_ = -1;
            }
            if (!left || std::chrono::steady_clock::now() > deadline)
                return;
            std::this_thread::sleep_for(2ms);
        }
    }

    testing::TemporaryFolder home;
    fs::path original;
    fs::path routed;
    fs::path document;
    std::string applicationId;
    ProcessEvents events;

private:
    std::vector<std::string> environment(const std::string& bus) const {
        auto variables = testing::homeEnvironment(home.path(), bus);
        variables.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
        variables.push_back("XDG_DATA_DIRS=" + (home / "system/share").string() +
                            ":/usr/local/share:/usr/share");
        variables.push_back("XDG_CONFIG_DIRS=" + (home / "system/xdg").string() + ":/etc/xdg");
        return variables;
    }

    static std::string statOf(pid_t pid) {
        return readAll("/proc/" + std::to_string(pid) + "/stat");
    }
    static pid_t parentOf(pid_t pid) {
        const std::string stat = statOf(pid);
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            return 0;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        return parent;
    }
    static bool zombie(pid_t pid) {
        const std::string stat = statOf(pid);
        const auto close = stat.rfind(')');
        return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
    }

    std::vector<std::string> environment_;
    fs::path standIn_;
    fs::path reportFifo_;
    fs::path lifelineFifo_;
    int reports_ = -1;
    int lifeline_ = -1;
    pid_t bus_ = -1;
    pid_t meridel_ = -1;
    bool routesRemoved_ = false;
    std::string pending_;
    std::vector<pid_t> starts_;
};

std::unique_ptr<World> theWorld;
std::string worldFailure;

World* world() {
    if (!theWorld && worldFailure.empty()) {
        try {
            theWorld = std::make_unique<World>();
        } catch (const std::exception& error) {
            worldFailure = error.what();
        }
    }
    return theWorld.get();
}

enum class Way { direct, routed, takeover };

// A start's time in ns, or why it failed.
struct Outcome {
    std::int64_t ns = 0;
    std::string failure;
};

// One start: `gio launch ENTRY FILE` until the stand-in's first instruction (in the zone for the
// routed start and the takeover), its parts noted in `figures` (none for a start that warms up).
Outcome startOnce(World& world, Way way, Figures* figures) {
    const fs::path& entry = way == Way::routed ? world.routed : world.original;
    world.drainReports();
    world.events.clear();
    const std::vector<std::string> command{"gio", "launch", entry.string(),
                                           world.document.string()};
    const fs::path log = world.home / "gio.log";
    fs::remove(log);
    const std::int64_t start = monotonicNs();
    const pid_t gio = spawn(command, world.env(), log);
    if (gio < 0)
        return {0, "gio could not be started"};

    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    std::optional<FirstInstruction> ordinary;
    std::optional<FirstInstruction> zoned;
    std::string failure;
    while (!zoned && failure.empty()) {
        const auto report = world.nextReport(deadline);
        if (!report) {
            failure = ordinary ? "the ordinary start was not started again in the zone"
                               : "the program did not start";
            break;
        }
        if (report->lastArgument != world.document.string() &&
            report->lastArgument != "file://" + world.document.string())
            failure = "the program was not handed the file (" + report->lastArgument + ")";
        else if (way == Way::direct) {
            if (report->zone != "-")
                failure = "the direct start ran in " + report->zone;
            zoned = report;
        } else if (report->zone == kZone) {
            if (way == Way::takeover && !ordinary)
                failure = "the program started in the zone before any ordinary start";
            zoned = report;
        } else if (way == Way::routed) {
            failure = "the routed start ran in " + report->zone + ", not in " + kZone;
        } else if (ordinary) {
            failure = "the program started twice outside the zone";
        } else {
            ordinary = report;
        }
    }
    const int gioStatus = waitFor(gio, 10s);
    if (failure.empty() && gioStatus != 0)
        failure = "gio launch exited with " + std::to_string(gioStatus) + ": " + tail(log);
    if (!failure.empty())
        return {0, failure};
    if (way == Way::routed && zoned->parent != world.meridel())
        return {0, "the program was not started by the Meridel in the tray (its parent is " +
                       std::to_string(zoned->parent) + ")"};

    const std::int64_t total = zoned->ns - start;
    if (figures) {
        figures->add("median_ms", milliseconds(total));
        if (ordinary)
            figures->add("ordinary_ms", milliseconds(ordinary->ns - start));
        auto& events = world.events;
        if (events.available() && events.read()) {
            const auto exec = events.lastExec(zoned->pid);
            const auto fork = events.forkOf(zoned->pid);
            if (exec && *exec <= zoned->ns)
                figures->add("loader_ms", milliseconds(zoned->ns - *exec));
            if (ordinary)
                if (const auto ended = events.exitOf(ordinary->pid))
                    figures->add("ordinary_ended_ms", milliseconds(*ended - start));
            if (way == Way::direct && exec)
                figures->add("gio_ms", milliseconds(*exec - start));
            if (way == Way::routed && exec && fork && fork->first == world.meridel()) {
                // The command GIO ran: the one process below it that ran a program.
                const auto commands = events.execsBelow(gio);
                if (commands.size() == 1) {
                    const auto commandExec = events.lastExec(commands.front());
                    figures->add("gio_ms", milliseconds(*commandExec - start));
                    figures->add("command_ms", milliseconds(fork->second - *commandExec));
                }
                figures->add("spawn_ms", milliseconds(*exec - fork->second));
            }
        }
    }
    return {total, {}};
}

// Makes the world ready for a way of starting; why it is not, otherwise.
std::string prepare(World& world, Way way) {
    world.endStandIns();
    switch (way) {
    case Way::direct:
        // No Meridel: none takes the start over.
        world.stopMeridel();
        return {};
    case Way::routed:
        // A Meridel that removed the routes writes them again only once started again.
        if (world.routesRemoved())
            world.stopMeridel();
        if (auto problem = world.startMeridel(); !problem.empty())
            return problem;
        return world.awaitRoute();
    case Way::takeover:
        if (auto problem = world.startMeridel(); !problem.empty())
            return problem;
        return world.removeRoutes();
    }
    return {};
}

// Ends the round's programs and, with Meridel running, waits until it sees none run.
std::string endRound(World& world, Way way) {
    world.endStandIns();
    if (way != Way::direct && !world.awaitNotRunning())
        return "Meridel still lists the application running";
    return {};
}

void measure(benchmark::State& state, Way way) {
    World* shared = world();
    if (!shared) {
        state.SkipWithError(("no world to start in: " + worldFailure).c_str());
        anyFailure = true;
        return;
    }
    World& world = *shared;
    const auto fail = [&](const std::string& why) {
        state.SkipWithError(why.c_str());
        anyFailure = true;
        world.endStandIns();
    };
    if (auto problem = prepare(world, way); !problem.empty())
        return fail(problem);
    // One start first, unmeasured: the programs and files are then read from the page cache.
    if (auto warm = startOnce(world, way, nullptr); !warm.failure.empty())
        return fail(warm.failure);
    if (auto problem = endRound(world, way); !problem.empty())
        return fail(problem);

    Figures figures;
    for (auto _ : state) {
        const auto outcome = startOnce(world, way, &figures);
        if (!outcome.failure.empty())
            return fail(outcome.failure);
        state.SetIterationTime(static_cast<double>(outcome.ns) / 1e9);
        if (auto problem = endRound(world, way); !problem.empty())
            return fail(problem);
    }
    figures.report(state);
    const auto median = figures.median("median_ms");
    if (!median)
        return;
    switch (way) {
    case Way::direct:
        directMedian = median;
        break;
    case Way::routed:
        routedMedian = median;
        if (directMedian) {
            state.counters["per_direct"] = *median / *directMedian;
            state.counters["added_ms"] = *median - *directMedian;
        }
        break;
    case Way::takeover:
        if (directMedian) {
            state.counters["per_direct"] = *median / *directMedian;
            state.counters["added_ms"] = *median - *directMedian;
        }
        if (routedMedian)
            state.counters["per_routed"] = *median / *routedMedian;
        break;
    }
}

// The original entry, no Meridel running: the baseline.
void gioLaunchDirect(benchmark::State& state) {
    measure(state, Way::direct);
}
// The routed entry, Meridel in the tray: until the program runs in its zone.
void gioLaunchRouted(benchmark::State& state) {
    measure(state, Way::routed);
}
// The original entry, no routes, Meridel's takeover on: until the start again in the zone.
void gioLaunchTakeover(benchmark::State& state) {
    measure(state, Way::takeover);
}

BENCHMARK(gioLaunchDirect)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::rounds(20));
BENCHMARK(gioLaunchRouted)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::rounds(20));
BENCHMARK(gioLaunchTakeover)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::rounds(20));

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    int status = 0;
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 1;
    }
    // Meridel, the bus and every stand-in end here, whatever happened.
    theWorld.reset();
    benchmark::Shutdown();
    return anyFailure ? 1 : status;
}
