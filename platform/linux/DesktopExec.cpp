/*
 * Turns Exec lines into argument lists, writes single arguments back into that form, and
 * recognises Flatpak starts in a finished list. A line is split before its field codes are
 * expanded, so a name or path with spaces stays inside the argument that held its code. The
 * Flatpak functions look at the split command, whose first word is the program. Nothing here keeps
 * state between calls.
 */
#include "DesktopExec.h"

#include <algorithm>
#include <filesystem>

namespace meridel::linux_platform {

namespace {

// The field codes that stand for files or URLs, and the deprecated ones: a start without files
// drops them.
bool isDroppedCode(char code) {
    return std::string_view("fFuUdDnNvm").find(code) != std::string_view::npos;
}

} // namespace

std::optional<std::vector<std::string>> splitDesktopExec(std::string_view exec) {
    std::vector<std::string> arguments;
    std::size_t at = 0;
    while (at < exec.size()) {
        if (exec[at] == ' ') {
            ++at;
            continue;
        }
        std::string argument;
        // A quote opens a quoted argument only as its first character. The pair "" gives an empty
        // argument, which is kept, unlike a run of spaces, which gives none.
        if (exec[at] == '"') {
            ++at;
            bool closed = false;
            while (at < exec.size()) {
                const char c = exec[at];
                if (c == '"') {
                    closed = true;
                    ++at;
                    break;
                }
                // Inside quotes, \$ becomes $, but in \n both characters stay, since n is not one
                // of the four that can be escaped. A backslash outside quotes is an ordinary
                // character.
                if (c == '\\' && at + 1 < exec.size() &&
                    std::string_view("\"`$\\").find(exec[at + 1]) != std::string_view::npos) {
                    argument.push_back(exec[at + 1]);
                    at += 2;
                    continue;
                }
                argument.push_back(c);
                ++at;
            }
            // Refuses "a"b, where text follows the closing quote directly, as well as a quote that
            // never closes.
            if (!closed || (at < exec.size() && exec[at] != ' '))
                return std::nullopt;
        } else {
            while (at < exec.size() && exec[at] != ' ') {
                if (exec[at] == '"')
                    return std::nullopt; // a quote inside an unquoted argument
                argument.push_back(exec[at]);
                ++at;
            }
        }
        arguments.push_back(std::move(argument));
    }
    if (arguments.empty())
        return std::nullopt;
    return arguments;
}

std::optional<std::vector<std::string>> expandDesktopExec(std::string_view exec,
                                                          const DesktopExecFields& fields) {
    const auto split = splitDesktopExec(exec);
    if (!split)
        return std::nullopt;
    std::vector<std::string> command;
    for (const auto& argument : *split) {
        // A code standing alone for files, or an unknown one, leaves no argument behind.
        if (argument.size() == 2 && argument[0] == '%' &&
            (isDroppedCode(argument[1]) ||
             std::string_view("ck%i").find(argument[1]) == std::string_view::npos))
            continue;
        // The icon is the one code that yields two arguments, so it is handled before the
        // expansion below, which builds a single string.
        if (argument == "%i") {
            if (!fields.icon.empty()) {
                command.emplace_back("--icon");
                command.push_back(fields.icon);
            }
            continue;
        }
        // With the name My App, --title=%c becomes the one argument --title=My App; 100%% becomes
        // 100%, and --file=%f becomes --file=. A % at the very end has no code after it and is
        // kept as it is.
        std::string expanded;
        for (std::size_t i = 0; i < argument.size(); ++i) {
            if (argument[i] != '%' || i + 1 == argument.size()) {
                expanded.push_back(argument[i]);
                continue;
            }
            const char code = argument[++i];
            if (code == '%')
                expanded.push_back('%');
            else if (code == 'c')
                expanded += fields.name;
            else if (code == 'k')
                expanded += fields.entryPath;
            // Any other code (files, the icon inside a word, unknown ones) stands for nothing.
        }
        command.push_back(std::move(expanded));
    }
    // A line can split well and still leave no program: %f alone drops its only argument, and a
    // leading "" gives an empty first word.
    if (command.empty() || command.front().empty())
        return std::nullopt;
    return command;
}

std::optional<std::string> flatpakRunApplication(const std::vector<std::string>& command) {
    if (command.empty() || std::filesystem::path(command.front()).filename() != "flatpak")
        return std::nullopt;
    // Starting at the second word is valid because an empty command has already returned. Options
    // before "run" are passed over, so flatpak --user run still matches.
    const auto run = std::find(command.begin() + 1, command.end(), "run");
    if (run == command.end())
        return std::nullopt;
    // Options take their values with "=", so the first other word is the application.
    const auto application = std::find_if(
        run + 1, command.end(), [](const std::string& word) { return !word.starts_with('-'); });
    if (application == command.end() || application->empty())
        return std::nullopt;
    return *application;
}

std::vector<std::string> withFlatpakTimeZone(std::vector<std::string> command,
                                             const std::string& zone) {
    if (command.empty() || std::filesystem::path(command.front()).filename() != "flatpak")
        return command;
    const auto run = std::find(command.begin() + 1, command.end(), "run");
    if (run == command.end())
        return command;
    // The option has to stand before the application id, because words after the id go to the
    // application. If "run" is the last word, this appends.
    command.insert(run + 1, "--env=TZ=" + zone);
    return command;
}

std::string quotedDesktopExecArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        // Two layers of escaping are undone in turn: $ is written as \\$, which string unescaping
        // makes \$ and splitting makes $. A backslash is written as four, then read as two, then
        // one.
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        else if (c == '\\')
            quoted += "\\\\\\";
        else if (c == '%')
            quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace meridel::linux_platform
