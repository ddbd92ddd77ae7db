// meridel: Meridel's command line. Lists the managed applications, launches one in its zone,
// shows the window and switches the takeover, through the running Meridel on the session bus;
// starts Meridel in the tray first where none runs. Plain `meridel` opens the window.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <string>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>
#include <vector>

#include "BuiltInCatalogue.h"
#include "CommandLine.h"
#include "CommandTexts.h"
#include "MeridelBus.h"
#include "base/BusInterface.h"
#include "base/LanguageChoice.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace meridel::cli;

// Exit statuses (the README lists them).
enum Exit {
    ok = 0,
    refused = 1,
    usage = 2,
    unreachable = 3,
    unknown = 4,
    ambiguous = 5,
    endedBeforeAnswer = 6, // Meridel ended with a launch pending: it may have happened
};

// The argument that starts Meridel in the tray, as at login.
constexpr const char* kTrayArgument = "--autostart";
// How long a Meridel started here is given to appear on the bus.
constexpr int kStartWait = 20000;
// How long a service started on the bus's demand is given to take its name: the bus's own
// limit for an activation.
constexpr int kServiceWait = 25000;

int fail(Exit status, const std::string& text) {
    std::fprintf(stderr, "meridel: %s\n", text.c_str());
    return status;
}

// Meridel's program, beside this one in the bundle (this one may be reached through a link).
fs::path meridelProgram() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self.parent_path() / "Meridel";
}

// Replaces this process with Meridel's program, given `arguments`.
int runProgram(const std::vector<std::string>& arguments) {
    const fs::path program = meridelProgram();
    if (program.empty() || ::access(program.c_str(), X_OK) != 0)
        return fail(unreachable, texts::kProgramMissing);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    return fail(unreachable, texts::cannotStart(std::strerror(errno)));
}

// Starts Meridel apart from this command: in a session of its own, its output in the journal (or
// nowhere: it is not this terminal's); in the tray as at login, or `withWindow`.
std::string startApart(bool withWindow) {
    const fs::path program = meridelProgram();
    if (program.empty() || ::access(program.c_str(), X_OK) != 0)
        return texts::kProgramMissing;
    int output = sd_journal_stream_fd("meridel", LOG_INFO, 0);
    if (output < 0)
        output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    }
    char* argv[] = {const_cast<char*>(program.c_str()),
                    withWindow ? nullptr : const_cast<char*>(kTrayArgument), nullptr};
    pid_t child = 0;
    const int result = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (output >= 0)
        ::close(output);
    return result == 0 ? std::string() : std::strerror(result);
}

// The exit status and text of a failed call. Meridel's texts name applications as their entries
// name them, so they are shown as the table shows names.
int failed(const BusFailure& failure) {
    const std::string& name = failure.name;
    const std::string message = printable(failure.message);
    if (name == meridel::bus::kUnknownApplication)
        return fail(unknown, message);
    if (name == meridel::bus::kAmbiguousApplication)
        return fail(ambiguous, message);
    if (name.starts_with(meridel::bus::kErrorPrefix))
        return fail(refused, message);
    return fail(unreachable, texts::busFailure(message));
}

// What a routed desktop entry runs: the start goes to the running Meridel (started in the tray
// when none runs), which starts the program in its zone and quits nothing. Where no Meridel can
// be reached, Meridel's program starts it in its zone itself: a start from the desktop never
// fails because of Meridel.
int start(const Command& command, const std::vector<std::string>& words) {
    std::error_code error;
    const fs::path here = fs::current_path(error);
    const LaunchArguments passed = launchArguments(command.arguments, error ? fs::path() : here);
    if (!passed.error.empty())
        return fail(usage, passed.error);
    std::map<std::string, std::string> context;
    if (!error)
        context[meridel::bus::kFolderKey] = here.string();
    if (command.autostart)
        context[meridel::bus::kAutostartKey] = "1";
    if (!command.busService.empty())
        context[meridel::bus::kBusServiceKey] = command.busService;
    for (const char* variable : meridel::bus::kContextVariables)
        if (const char* value = std::getenv(variable); value && isUtf8(value))
            context[variable] = value;
    // Meridel's program reads the same words as this command line did.
    const auto directly = [&] {
        std::vector<std::string> handed{"--start-directly"};
        handed.insert(handed.end(), words.begin() + 1, words.end());
        return runProgram(handed);
    };
    std::string why;
    auto bus = MeridelBus::connect(why);
    if (!bus)
        return directly();
    if (!bus->isRunning() && (!startApart(false).empty() || !bus->waitUntilRunning(kStartWait)))
        return directly();
    const auto started = bus->start(command.application, command.action, passed.arguments, context);
    // The bus, starting a service on demand, counts its start failed when the command it ran
    // ends before the name is taken: the command waits for the program to take it.
    if (started && !command.busService.empty() &&
        !bus->waitUntilOwned(command.busService, kServiceWait))
        return fail(refused, texts::serviceDidNotAppear(command.busService));
    if (started)
        return ok;
    // Reached, and refused or ended before it answered: it may have started the program.
    if (started.failure.ended)
        return fail(endedBeforeAnswer, texts::kEndedBeforeAnswer);
    if (started.failure.name.starts_with(meridel::bus::kErrorPrefix))
        return failed(started.failure);
    return directly();
}

// The routed entries: listed, or removed with the user's own put back. A running Meridel is
// asked first, so that it writes none again; what remains (or all, without one) Meridel's
// program removes itself.
int routes(const Command& command) {
    if (command.removeRoutes) {
        std::string why;
        if (auto bus = MeridelBus::connect(why); bus && bus->isRunning()) {
            const auto removed = bus->removeRoutes();
            if (!removed)
                return failed(removed.failure);
        }
    }
    return runProgram({command.removeRoutes ? "--remove-routes" : "--list-routes"});
}

} // namespace

int main(int argc, char** argv) {
    // The user's language, as the program chooses it; Meridel's own answers come in the
    // running program's.
    using meridel::cli::BuiltInCatalogue;
    const BuiltInCatalogue catalogue(
        meridel::chooseLanguage(BuiltInCatalogue::languageNames()).catalogue);
    meridel::setMessageCatalogue(&catalogue);
    const std::vector<std::string> words(argv + 1, argv + argc);
    const Parsed parsed = parseCommand(words);
    if (!parsed.command) {
        std::fprintf(stderr, "meridel: %s%s\n", parsed.error.c_str(), texts::kSeeHelp.c_str());
        return usage;
    }
    const Command& command = *parsed.command;
    if (command.kind == Command::Kind::help) {
        std::fputs(texts::kUsage.c_str(), stdout);
        return ok;
    }
    if (command.kind == Command::Kind::program)
        return runProgram(command.arguments);

    if (command.kind == Command::Kind::start)
        return start(command, words);
    if (command.kind == Command::Kind::routes)
        return routes(command);

    // A launch's arguments are checked before Meridel is reached or started.
    LaunchArguments passed;
    if (command.kind == Command::Kind::launch) {
        std::error_code error;
        const fs::path here = fs::current_path(error);
        passed = launchArguments(command.arguments, error ? fs::path() : here);
        if (!passed.error.empty())
            return fail(usage, passed.error);
    }

    std::string why;
    auto bus = MeridelBus::connect(why);
    if (!bus) {
        // Nothing can be asked without the bus; the window is Meridel's own to show.
        if (command.kind != Command::Kind::openWindow)
            return fail(unreachable, texts::noSessionBus(why));
        if (const auto problem = startApart(true); !problem.empty())
            return fail(unreachable, texts::cannotStart(problem));
        return ok;
    }
    // Every command, `open` too, starts Meridel in the tray and asks it: the command returns
    // once asked, never holding the terminal for Meridel's life.
    if (!bus->isRunning()) {
        if (command.noStart)
            return fail(unreachable, texts::kNotRunning);
        if (const auto problem = startApart(false); !problem.empty())
            return fail(unreachable, texts::cannotStart(problem));
        if (!bus->waitUntilRunning(kStartWait))
            return fail(unreachable, texts::kDidNotAnswer);
    }

    switch (command.kind) {
    case Command::Kind::openWindow: {
        const auto shown = bus->showWindow();
        return shown ? ok : failed(shown.failure);
    }
    case Command::Kind::list: {
        const auto applications = bus->list();
        if (!applications)
            return failed(applications.failure);
        if (command.identifiers) {
            std::fputs(formatIdentifiers(*applications.value).c_str(), stdout);
            return ok;
        }
        if (!command.json) {
            std::fputs(formatTable(*applications.value).c_str(), stdout);
            return ok;
        }
        const auto enabled = bus->takeoverEnabled();
        if (!enabled)
            return failed(enabled.failure);
        std::fputs(formatJson(*applications.value, *enabled.value).c_str(), stdout);
        return ok;
    }
    case Command::Kind::launch: {
        const auto launched = bus->launch(command.application, passed.arguments);
        if (launched)
            return ok;
        if (launched.failure.ended)
            return fail(endedBeforeAnswer, texts::kEndedBeforeAnswer);
        return failed(launched.failure);
    }
    case Command::Kind::takeover: {
        auto enabled = bus->takeoverEnabled();
        if (!enabled)
            return failed(enabled.failure);
        if (command.takeover != Command::Switch::show) {
            const bool wanted = command.takeover == Command::Switch::on    ? true
                                : command.takeover == Command::Switch::off ? false
                                                                           : !*enabled.value;
            enabled = bus->setTakeoverEnabled(wanted);
            if (!enabled)
                return failed(enabled.failure);
        }
        std::printf("%s\n", (*enabled.value ? texts::kTakeoverOn : texts::kTakeoverOff).c_str());
        return ok;
    }
    default:
        return ok;
    }
}
