// The program inside throwaway test bundles. On start it appends one JSON line to
// Contents/Resources/launches.jsonl of its bundle: process id, start time in clock ticks,
// arguments and environment. Then it waits for SIGTERM and exits, unless
// Contents/Resources/behaviour says otherwise:
//   ignore-sigterm      SIGTERM does not end it
//   exit-delay-ms=N     after SIGTERM it takes N ms to exit
//   lifetime-ms=N       it exits by itself after N ms (default 30000, so none lingers)
//   single-instance     a second start hands its arguments and working folder to the running
//                       one through Contents/Resources/instance.sock and exits; the running one
//                       notes each in handed.jsonl
//   open=LINK           at start it opens LINK with xdg-open (as its child), as a program opens
//                       a document or a link with the application the desktop chooses
//   retitle             after noting its start it rewrites its command line as one title, the
//                       arguments joined by spaces, as Chromium and Electron programs do
//   helpers=N           it starts N helper processes of its own program (argument "--helper",
//                       as browsers start theirs), which note themselves in helpers.jsonl instead
//                       and end when it ends
// Each SIGTERM it receives is noted in Contents/Resources/signals.jsonl with the arrival time
// on CLOCK_MONOTONIC, which other processes can compare with their own readings.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

std::string readText(const std::filesystem::path& path) {
    std::ifstream stream(path);
    std::stringstream buffer;
    buffer << stream.rdbuf();
    return buffer.str();
}

// Appends one JSON line to `file` in a single write, so that lines of several processes never mix.
void appendLine(const std::filesystem::path& file, const nlohmann::json& value) {
    const std::string line = value.dump() + "\n";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
        ::close(fd);
    }
}

long option(const std::string& behaviour, const std::string& name, long fallback) {
    const auto at = behaviour.find(name + "=");
    if (at == std::string::npos)
        return fallback;
    return std::stol(behaviour.substr(at + name.size() + 1));
}

} // namespace

// SIGTERM is held back from the earliest moment the program controls, so that a request that
// arrives while it sets itself up is seen (and noted) rather than ending it unnoticed.
__attribute__((constructor)) static void holdBackTerminate() {
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigprocmask(SIG_BLOCK, &terminate, nullptr);
}

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path executable = fs::read_symlink("/proc/self/exe");
    const fs::path resources = executable.parent_path().parent_path() / "Resources";
    const std::string behaviour = readText(resources / "behaviour");

    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigprocmask(SIG_BLOCK, &terminate, nullptr);

    const std::string stat = readText("/proc/self/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        fields >> field;

    nlohmann::json record;
    record["pid"] = ::getpid();
    record["startTicks"] = std::stoull(field);
    record["arguments"] = std::vector<std::string>(argv, argv + argc);
    nlohmann::json environment = nlohmann::json::object();
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        environment[text.substr(0, equals)] =
            equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    record["environment"] = environment;
    // The descriptors it started with, the listing's own left out.
    std::vector<int> descriptors;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(folder)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd != ::dirfd(folder))
                descriptors.push_back(fd);
        }
        ::closedir(folder);
    }
    std::sort(descriptors.begin(), descriptors.end());
    record["descriptors"] = descriptors;
    char folder[4096];
    record["workingFolder"] = ::getcwd(folder, sizeof folder) ? folder : "";
    const bool helper = argc > 1 && std::string(argv[1]) == "--helper";
    appendLine(resources / (helper ? "helpers.jsonl" : "launches.jsonl"), record);
    if (behaviour.find("retitle") != std::string::npos && argc > 1) {
        // The arguments lie one after another in one block: the NULs between them become
        // spaces, so that /proc/PID/cmdline shows a single string.
        char* end = argv[argc - 1] + std::strlen(argv[argc - 1]);
        for (char* at = argv[0]; at < end; ++at)
            if (*at == '\0')
                *at = ' ';
    }

    if (helper) {
        // Ends with its parent, as a browser's helpers do.
        timespec forever{3600, 0};
        while (::sigtimedwait(&terminate, nullptr, &forever) != SIGTERM) {
        }
        return 0;
    }
    if (behaviour.find("single-instance") != std::string::npos) {
        const std::string socketPath = (resources / "instance.sock").string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
        const auto* where = reinterpret_cast<const sockaddr*>(&address);
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(client, where, sizeof address) == 0) {
            // Another start runs: it gets what this one was asked, and this one ends.
            const std::string message =
                nlohmann::json{{"arguments", std::vector<std::string>(argv + 1, argv + argc)},
                               {"workingFolder", record["workingFolder"]}}
                    .dump() +
                "\n";
            [[maybe_unused]] const auto sent = ::write(client, message.data(), message.size());
            ::close(client);
            return 0;
        }
        ::close(client);
        ::unlink(socketPath.c_str());
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(listener, where, sizeof address) != 0 || ::listen(listener, 8) != 0)
            return 3;
        std::thread([listener, resources] {
            for (;;) {
                const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0)
                    continue;
                std::string text;
                char buffer[4096];
                for (ssize_t count; (count = ::read(connection, buffer, sizeof buffer)) > 0;)
                    text.append(buffer, static_cast<std::size_t>(count));
                ::close(connection);
                appendLine(resources / "handed.jsonl",
                           {{"pid", ::getpid()},
                            {"message", nlohmann::json::parse(text, nullptr, false)}});
            }
        }).detach();
    }
    if (const auto open = behaviour.find("open="); open != std::string::npos) {
        std::string link = behaviour.substr(open + 5);
        link = link.substr(0, link.find_first_of(" \n"));
        if (::fork() == 0) {
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            char* arguments[] = {const_cast<char*>("xdg-open"), link.data(), nullptr};
            ::execv("/usr/bin/xdg-open", arguments);
            ::_exit(127);
        }
    }
    for (long i = 0; i < option(behaviour, "helpers", 0); ++i) {
        if (::fork() == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() == 1)
                ::_exit(0);
            char* arguments[] = {argv[0], const_cast<char*>("--helper"), nullptr};
            ::execv(executable.c_str(), arguments);
            ::_exit(127);
        }
    }

    const bool ignoreTerminate = behaviour.find("ignore-sigterm") != std::string::npos;
    const long exitDelay = option(behaviour, "exit-delay-ms", 0);
    const long lifetime = option(behaviour, "lifetime-ms", 30000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetime);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return 0;
        timespec wait{left.count() / 1000, (left.count() % 1000) * 1000000};
        if (::sigtimedwait(&terminate, nullptr, &wait) != SIGTERM)
            continue;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        appendLine(
            resources / "signals.jsonl",
            {{"pid", ::getpid()},
             {"sigtermNs", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec}});
        if (!ignoreTerminate) {
            if (exitDelay > 0)
                ::usleep(static_cast<useconds_t>(exitDelay) * 1000);
            return 0;
        }
    }
}
