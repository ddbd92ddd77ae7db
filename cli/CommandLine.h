#pragma once

// The command line's words and what it prints, apart from the bus: what a command line asks,
// the list as a table for people or as JSON for programs, and the arguments passed to a launch.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meridel::cli {

struct Command {
    enum class Kind {
        openWindow, // `meridel`, `meridel open`
        program,    // options for the program itself (`--autostart`): handed to it
        list,
        launch,
        takeover,
        start,  // as a desktop entry starts the application: never quits anything
        routes, // the routed entries: listed, or removed (`removeRoutes`)
        help,
    };
    enum class Switch { show, on, off, toggle };

    Kind kind = Kind::openWindow;
    bool json = false;
    bool identifiers = false; // the list as identifiers alone, a line each (for completion)
    bool noStart = false;
    std::string application;
    std::vector<std::string> arguments; // the launch's, or the program's options
    Switch takeover = Switch::show;
    std::string action;        // start: one of the entry's actions
    bool autostart = false;    // start: the session's start at login
    std::string busService;    // start: the bus's start of the application's service
    bool removeRoutes = false; // routes --remove

    bool operator==(const Command&) const = default;
};

// A command, or the text of what is wrong with the words (a usage error).
struct Parsed {
    std::optional<Command> command;
    std::string error;
};
// `words`: the command line after the program's name.
Parsed parseCommand(const std::vector<std::string>& words);

// One application as Meridel lists it.
struct ListedApplication {
    std::string id;
    std::string name;
    std::string identifier;
    std::string location;
    std::string zone;
    std::string state;     // the stable key ("runningManaged")
    std::string stateText; // as the window shows it
    std::optional<std::string> message;
    std::vector<std::uint32_t> processes;

    bool operator==(const ListedApplication&) const = default;
};

// The list for people: a row per application under column heads, its failure's text on a line
// of its own below it; every text shown as `printable` does.
std::string formatTable(const std::vector<ListedApplication>& applications);
// The list for programs (see the README): {"version", "takeoverEnabled", "applications": [...]}.
std::string formatJson(const std::vector<ListedApplication>& applications, bool takeoverEnabled);

// Columns a UTF-8 text takes in a terminal: wide (East Asian) characters two, others one.
std::size_t displayWidth(std::string_view text);

// A text as the terminal is to show it, whatever bytes it holds: control characters (C0, DEL and
// C1) and bytes that are not UTF-8 written as bash's $'…' writes them (\e, \n, \r, \t, \a, \b,
// \v, \f, else \xNN for each byte), and a backslash as \\. A name from a desktop entry can then
// neither set the terminal's title nor move the cursor nor begin a line of its own.
std::string printable(std::string_view text);

// The identifiers alone, one a line, shown as `printable` does (what the completion reads).
std::string formatIdentifiers(const std::vector<ListedApplication>& applications);

// Whether a text is well-formed UTF-8, as every text on the bus must be.
bool isUtf8(std::string_view text);

// The `file://` URI of an absolute path, every byte but letters, digits, "-._~" and "/"
// percent-encoded: how a file whose name is not UTF-8 is named in a text.
std::string fileUri(const std::filesystem::path& path);

// The arguments as the launched program is to get them, or what keeps them from it.
struct LaunchArguments {
    std::vector<std::string> arguments;
    std::string error; // a usage error; empty when the arguments can go
};
// One that names an existing file or folder relative to `folder` (the command's working folder)
// becomes its absolute path, since the program starts elsewhere; options, links and everything
// else stay as they are. Bus texts are UTF-8 and file names are bytes: a name that is not UTF-8
// goes as its file's `file://` URI, which programs open as the file; any other argument that is
// not UTF-8 is refused.
LaunchArguments launchArguments(const std::vector<std::string>& arguments,
                                const std::filesystem::path& folder);

} // namespace meridel::cli
