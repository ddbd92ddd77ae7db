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

// Splits an Exec value (already unescaped as a desktop-entry string) into arguments exactly as
// GLib does (g_shell_parse_argv): blanks separate words, single and double quotes and
// backslashes as in the shell. None when it cannot be split (a quote left open) or holds no word.
std::optional<std::vector<std::string>> splitDesktopExec(std::string_view exec);

// The command line of an Exec value for a start with `files` (files or URIs, as the user gave
// them), expanded as GIO's launcher expands it: the field codes are replaced in the line's text
// (%f %F %u %U by the files, each quoted; %i by "--icon" and the icon when there is one; %c by the
// name; %k by the entry's path; %% by a '%'; the deprecated and unknown codes by nothing), files
// for a line without a file code go at its end, and then the line is split as above. Unlike GIO,
// which starts one process per file for %f and %u, every file goes in place of either. None
// when the line cannot be split or no program is left to run.
std::optional<std::vector<std::string>>
expandDesktopExec(std::string_view exec, const DesktopExecFields& fields,
                  const std::vector<std::string>& files = {});

// One argument as it is written into an Exec line of a file: in double quotes, with the
// characters reserved inside quotes escaped, '%' doubled so it is never a field code, and the
// backslashes escaped once more as the format's strings ask. expandDesktopExec gives it back.
std::string quotedDesktopExecArgument(std::string_view argument);
// The same, but as it is where it has none of the characters the format reserves: programs that
// read Exec themselves (xdg-utils among them) take its first word literally, quotes and all.
std::string desktopExecArgument(std::string_view argument);

// The application id a "flatpak run [options] <id>" command starts, or none for any other
// command.
std::optional<std::string> flatpakRunApplication(const std::vector<std::string>& command);

// For a Flatpak start ("flatpak run … <id>"): the command with "--env=TZ=<zone>" right after
// "run", since Flatpak resets parts of the environment inside its sandbox. Any other command
// is returned unchanged.
std::vector<std::string> withFlatpakTimeZone(std::vector<std::string> command,
                                             const std::string& zone);

} // namespace meridel::linux_platform
