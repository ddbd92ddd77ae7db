#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meridel::linux_platform {

// What the field codes of a desktop entry's Exec line stand for.
struct DesktopExecFields {
    std::string name;      // %c: the entry's (localized) name
    std::string icon;      // %i: "--icon <Icon>", nothing when the entry has no icon
    std::string entryPath; // %k: the entry's own file
};

// Splits an Exec value (already unescaped as a desktop-entry string) into arguments by the
// desktop-entry quoting rules: arguments are separated by spaces; an argument in double quotes
// may hold spaces, and there a backslash escapes '"', '`', '$' and '\'. None when a quote is
// left open, a quoted argument is not followed by a space, or the line holds no argument.
std::optional<std::vector<std::string>> splitDesktopExec(std::string_view exec);

// The command line of an Exec value with its field codes expanded for a start without files:
// %f %F %u %U (and the deprecated %d %D %n %N %v %m) are dropped, %i becomes "--icon" and the
// icon, %c the name, %k the entry's path, %% a single '%'. None when the line cannot be split
// or nothing is left to run.
std::optional<std::vector<std::string>> expandDesktopExec(std::string_view exec,
                                                          const DesktopExecFields& fields);

// One argument as it is written into an Exec line of a file: in double quotes, with the
// characters reserved inside quotes escaped, '%' doubled so it is never a field code, and the
// backslashes escaped once more as the format's strings ask. expandDesktopExec gives it back.
std::string quotedDesktopExecArgument(std::string_view argument);

// The application id a "flatpak run [options] <id>" command starts, or none for any other
// command.
std::optional<std::string> flatpakRunApplication(const std::vector<std::string>& command);

// For a Flatpak start ("flatpak run … <id>"): the command with "--env=TZ=<zone>" right after
// "run", since Flatpak resets parts of the environment inside its sandbox. Any other command
// is returned unchanged.
std::vector<std::string> withFlatpakTimeZone(std::vector<std::string> command,
                                             const std::string& zone);

} // namespace meridel::linux_platform
