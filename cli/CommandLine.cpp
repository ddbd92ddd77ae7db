#include "CommandLine.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "CommandTexts.h"

namespace meridel::cli {

namespace fs = std::filesystem;

Parsed parseCommand(const std::vector<std::string>& words) {
    Command command;
    if (words.empty())
        return {command, {}};
    const std::string& verb = words.front();
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    const auto onlyOptions = [&](std::initializer_list<std::pair<const char*, bool*>> known)
        -> std::optional<std::string> {
        for (const auto& word : rest) {
            bool matched = false;
            for (const auto& [name, flag] : known)
                if (word == name) {
                    *flag = true;
                    matched = true;
                }
            if (!matched)
                return word.starts_with("-") ? texts::unknownOption(word)
                                             : texts::unknownCommand(word);
        }
        return std::nullopt;
    };

    if (verb == "help" || verb == "--help" || verb == "-h") {
        command.kind = Command::Kind::help;
        return {command, {}};
    }
    if (verb == "open") {
        if (auto problem = onlyOptions({}))
            return {std::nullopt, *problem};
        return {command, {}};
    }
    if (verb == "list") {
        command.kind = Command::Kind::list;
        if (auto problem = onlyOptions({{"--json", &command.json},
                                        {"--identifiers", &command.identifiers},
                                        {"--no-start", &command.noStart}}))
            return {std::nullopt, *problem};
        return {command, {}};
    }
    if (verb == "launch") {
        command.kind = Command::Kind::launch;
        std::size_t next = 0;
        if (next < rest.size() && rest[next] == "--")
            ++next;
        if (next >= rest.size() || rest[next].empty())
            return {std::nullopt, texts::kLaunchWithoutApplication};
        command.application = rest[next++];
        // Everything after the application is the program's, options too; a "--" right after
        // the application is only a separator.
        if (next < rest.size() && rest[next] == "--")
            ++next;
        command.arguments.assign(rest.begin() + static_cast<std::ptrdiff_t>(next), rest.end());
        return {command, {}};
    }
    if (verb == "takeover") {
        command.kind = Command::Kind::takeover;
        if (rest.size() > 1)
            return {std::nullopt, texts::unknownTakeoverSwitch(rest[1])};
        if (rest.empty())
            return {command, {}};
        if (rest[0] == "on")
            command.takeover = Command::Switch::on;
        else if (rest[0] == "off")
            command.takeover = Command::Switch::off;
        else if (rest[0] == "toggle")
            command.takeover = Command::Switch::toggle;
        else
            return {std::nullopt, texts::unknownTakeoverSwitch(rest[0])};
        return {command, {}};
    }
    // The program's own options (the autostart entry's) go to it unchanged.
    if (verb.starts_with("--")) {
        command.kind = Command::Kind::program;
        command.arguments = words;
        return {command, {}};
    }
    return {std::nullopt,
            verb.starts_with("-") ? texts::unknownOption(verb) : texts::unknownCommand(verb)};
}

std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::uint32_t code = byte;
        std::size_t length = 1;
        if (byte >= 0xF0) {
            length = 4;
            code = byte & 0x07u;
        } else if (byte >= 0xE0) {
            length = 3;
            code = byte & 0x0Fu;
        } else if (byte >= 0xC0) {
            length = 2;
            code = byte & 0x1Fu;
        }
        if (i + length > text.size())
            length = text.size() - i;
        for (std::size_t k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        i += length;
        if (code < 0x20 || (code >= 0x7F && code < 0xA0))
            continue; // control characters take no column
        const bool wide =
            (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
            (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
            (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
            (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x1F300 && code <= 0x1F64F) ||
            (code >= 0x20000 && code <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

std::string formatTable(const std::vector<ListedApplication>& applications) {
    if (applications.empty())
        return std::string(texts::kNoApplications) + "\n";
    using Row = std::vector<std::string>;
    std::vector<Row> rows{{texts::kColumnName, texts::kColumnIdentifier, texts::kColumnZone,
                           texts::kColumnState, texts::kColumnProcesses}};
    for (const auto& application : applications) {
        std::string processes;
        for (const auto pid : application.processes)
            processes += (processes.empty() ? "" : " ") + std::to_string(pid);
        rows.push_back({application.name, application.identifier, application.zone,
                        application.stateText, processes.empty() ? "-" : processes});
    }
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (std::size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], displayWidth(row[column]));
    std::string text;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const Row& row = rows[index];
        std::string line;
        for (std::size_t column = 0; column < row.size(); ++column) {
            line += row[column];
            if (column + 1 < row.size())
                line += std::string(widths[column] - displayWidth(row[column]) + 2, ' ');
        }
        text += line + "\n";
        if (index > 0 && applications[index - 1].message)
            text += "  " + *applications[index - 1].message + "\n";
    }
    return text;
}

std::string formatJson(const std::vector<ListedApplication>& applications, bool takeoverEnabled) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& application : applications) {
        nlohmann::ordered_json entry;
        entry["id"] = application.id;
        entry["name"] = application.name;
        entry["identifier"] = application.identifier;
        entry["location"] = application.location;
        entry["zone"] = application.zone;
        entry["state"] = application.state;
        entry["stateText"] = application.stateText;
        entry["message"] = application.message ? nlohmann::ordered_json(*application.message)
                                               : nlohmann::ordered_json(nullptr);
        entry["processes"] = application.processes;
        list.push_back(std::move(entry));
    }
    nlohmann::ordered_json document;
    document["version"] = 1;
    document["takeoverEnabled"] = takeoverEnabled;
    document["applications"] = std::move(list);
    // Texts that are not valid UTF-8 (a name read from a broken entry) are replaced, not fatal.
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::vector<std::string> launchArguments(const std::vector<std::string>& arguments,
                                         const fs::path& folder) {
    std::vector<std::string> passed;
    for (const auto& argument : arguments) {
        std::error_code error;
        const fs::path path(argument);
        if (!argument.empty() && !argument.starts_with("-") &&
            argument.find("://") == std::string::npos && path.is_relative() &&
            fs::exists(folder / path, error))
            passed.push_back((folder / path).lexically_normal().string());
        else
            passed.push_back(argument);
    }
    return passed;
}

} // namespace meridel::cli
