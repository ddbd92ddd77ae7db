#include "entries/DesktopExec.h"

#include <algorithm>
#include <filesystem>

#include <glib.h>

namespace meridel::linux_platform {

namespace {

// GLib's own quoting of one word for its shell parser.
std::string shellQuoted(const std::string& word) {
    gchar* quoted = g_shell_quote(word.c_str());
    std::string text(quoted);
    g_free(quoted);
    return text;
}

} // namespace

std::optional<std::vector<std::string>> splitDesktopExec(std::string_view exec) {
    const std::string text(exec);
    gint count = 0;
    gchar** words = nullptr;
    if (!g_shell_parse_argv(text.c_str(), &count, &words, nullptr))
        return std::nullopt;
    // Copied before g_strfreev releases GLib's array and its strings.
    std::vector<std::string> arguments(words, words + count);
    g_strfreev(words);
    return arguments;
}

std::optional<std::vector<std::string>> expandDesktopExec(std::string_view exec,
                                                          const DesktopExecFields& fields,
                                                          const std::vector<std::string>& files) {
    // As GIO's launcher does: the codes are replaced in the line's text, each value quoted for
    // the shell parser, and the line is split afterwards.
    std::string line;
    // Set by the first file code, so in "app %U %f" the second code adds nothing and the files
    // appear once.
    bool filesPlaced = false;
    const auto placeFiles = [&] {
        if (filesPlaced)
            return;
        filesPlaced = true;
        for (std::size_t i = 0; i < files.size(); ++i)
            line += (i ? " " : "") + shellQuoted(files[i]);
    };
    for (std::size_t at = 0; at < exec.size(); ++at) {
        // A '%' that ends the line has no code after it and is copied as it is.
        if (exec[at] != '%' || at + 1 == exec.size()) {
            line.push_back(exec[at]);
            continue;
        }
        switch (exec[++at]) {
        case 'f':
        case 'F':
        case 'u':
        case 'U':
            placeFiles();
            break;
        case 'i':
            // "--icon" stays outside the quotes so that the split yields two arguments.
            if (!fields.icon.empty())
                line += "--icon " + shellQuoted(fields.icon);
            break;
        case 'c':
            line += shellQuoted(fields.name);
            break;
        case 'k':
            line += shellQuoted(fields.entryPath);
            break;
        case '%':
            line.push_back('%');
            break;
        default: // deprecated and unknown codes stand for nothing
            break;
        }
    }
    // Files for a line without a code for them go at its end.
    if (!files.empty() && !filesPlaced) {
        line.push_back(' ');
        placeFiles();
    }
    auto command = splitDesktopExec(line);
    // An Exec that starts with "" splits well but names no program.
    if (!command || command->empty() || command->front().empty())
        return std::nullopt;
    return command;
}

std::optional<std::string> flatpakRunApplication(const std::vector<std::string>& command) {
    if (command.empty() || std::filesystem::path(command.front()).filename() != "flatpak")
        return std::nullopt;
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
    // Words after the application id belong to the application, so the option goes before it:
    // "flatpak run org.a.B" becomes "flatpak run --env=TZ=UTC org.a.B".
    command.insert(run + 1, "--env=TZ=" + zone);
    return command;
}

std::string desktopExecArgument(std::string_view argument) {
    // The reserved characters of an Exec line, and what splits it; a field code's "%" too.
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`%=";
    if (!argument.empty() && argument.find_first_of(kReserved) == std::string_view::npos)
        return std::string(argument);
    return quotedDesktopExecArgument(argument);
}

std::string quotedDesktopExecArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        // For a$b the file holds "a\\$b": reading the entry's string reduces the two backslashes
        // to one, and the shell split then turns \$ into $. A backslash needs four in the file,
        // for the same two passes.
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
