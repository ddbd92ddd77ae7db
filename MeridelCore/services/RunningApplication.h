#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace meridel {

// Process identifiers are 32-bit signed integers everywhere in the model.
using ProcessIdentifier = std::int32_t;

// What the user asked of a start: the files or links it was given (the arguments after the
// program and what its desktop entry adds of its own), and the folder it was started in, so that
// relative names still lead where they did.
struct StartRequest {
    std::vector<std::string> arguments;
    std::optional<std::filesystem::path> workingFolder;
    // Where it was made: the display variables its program started with (DISPLAY,
    // WAYLAND_DISPLAY; one the start had not is absent), so that the start in its place shows
    // on the same display; none when they could not be read.
    std::optional<std::map<std::string, std::string>> display = std::nullopt;
    // One of the desktop entry's actions ("new-window"), whose command runs instead of the
    // entry's own; none for the entry's own command.
    std::optional<std::string> action = std::nullopt;
    // The start the session makes at login through the application's autostart entry, whose
    // command (its own options, as "--minimized") runs instead of the entry's own.
    bool autostart = false;
    // The start the session bus makes on demand of the application's bus name (the
    // application's desktop file ID), whose service's command runs instead of the entry's own.
    std::optional<std::string> busService = std::nullopt;
    // The desktop's activation token that came with the start (XDG_ACTIVATION_TOKEN,
    // DESKTOP_STARTUP_ID), handed to the program so that its window may come to the front;
    // none when the start brought none of its own.
    std::optional<std::map<std::string, std::string>> activation = std::nullopt;

    bool operator==(const StartRequest&) const = default;
};

// How a process that Meridel started ended: its exit status, or the signal that ended it (with
// the signal's name, "SIGSEGV"), and how long after its start.
struct ProcessExit {
    enum class Kind { exited, signalled };
    Kind kind = Kind::exited;
    int number = 0; // the exit status or the signal's number
    std::string signalName = {};
    std::chrono::milliseconds lifetime{0};

    // A status other than 0, or any signal.
    bool isFailure() const { return kind == Kind::signalled || number != 0; }
    bool operator==(const ProcessExit&) const = default;
};

// Where the standard output and error of a program that Meridel started went: the systemd
// journal under an identifier, or a log file.
struct ProgramOutput {
    enum class Kind { journal, file };
    Kind kind = Kind::file;
    std::string location; // the journal's identifier, or the file's path

    bool operator==(const ProgramOutput&) const = default;
};

// One running process of an application, as the workspace reports it. A handle names one
// process for good: once that process is gone it stays terminated, even if its identifier is
// reused.
class RunningApplication {
public:
    virtual ~RunningApplication() = default;

    virtual ProcessIdentifier processIdentifier() const = 0;
    virtual std::optional<std::string> bundleIdentifier() const = 0;
    virtual std::optional<std::filesystem::path> bundleURL() const = 0;
    virtual std::optional<std::chrono::system_clock::time_point> launchDate() const = 0;
    virtual bool isTerminated() const = 0;
    // The program the process runs now, as "<device>:<inode>" of its executable file in
    // decimal (what a compatibility receipt names); none when it cannot be told.
    virtual std::optional<std::string> executableIdentity() const = 0;
    // What the user asked of the start of this process; none when it cannot be read.
    virtual std::optional<StartRequest> startRequest() const = 0;
    // The marker of the launch from Meridel that started the process or the process that
    // started it (its token, as the launch put it in the environment); none for any other.
    virtual std::optional<std::string> launchMarker() const { return std::nullopt; }
    // How the process ended, once it has and where Meridel started it; none otherwise.
    virtual std::optional<ProcessExit> exitStatus() const { return std::nullopt; }
    // Where its output goes, where Meridel started it; none otherwise.
    virtual std::optional<ProgramOutput> output() const { return std::nullopt; }
    // Whether the program that made the start waits for it to end and uses what it gives back
    // (a script, a terminal's job, a program reading its output): ending it would fail that
    // program, so it is never taken over.
    virtual bool isAwaitedByCaller() const { return false; }
    // Asks the process to quit; false when the request could not be delivered.
    virtual bool terminate() = 0;
};

using RunningApplicationPointer = std::shared_ptr<RunningApplication>;

} // namespace meridel
