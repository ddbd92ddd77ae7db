#include "CommandLine.h"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "CommandTexts.h"

namespace meridel::cli {

namespace fs = std::filesystem;

namespace {

// The length of the well-formed UTF-8 sequence that starts at `at` (no overlong form, no
// surrogate, nothing above U+10FFFF), 0 where none starts there; its code point in `code`.
std::size_t utf8Sequence(std::string_view text, std::size_t at, std::uint32_t& code) {
    // `at` must lie inside the text, since the first byte is read before any length check.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char first = byte(0);
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (first < 0x80) {
        code = first;
        return 1;
    }
    // 0xC0 and 0xC1 could only begin overlong forms and 0x80 to 0xBF only continue a sequence, so
    // none of them is accepted as a start.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        code = first & 0x1Fu;
        lowest = 0x80;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        code = first & 0x0Fu;
        lowest = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        code = first & 0x07u;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC, the
    // euro sign.
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0u) != 0x80u)
            return 0;
        code = (code << 6) | (byte(k) & 0x3Fu);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below 0x800, ED A0 80 to
    // the surrogate 0xD800, and F4 90 80 80 to 0x110000.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// The control characters that bash's $'…' writes with a letter.
constexpr std::pair<std::uint32_t, char> kNamedControls[] = {
    {'\a', 'a'}, {'\b', 'b'}, {'\t', 't'}, {'\n', 'n'},
    {'\v', 'v'}, {'\f', 'f'}, {'\r', 'r'}, {0x1B, 'e'},
};

// Both digits are written even for small values, because bash reads up to two after \x and could
// otherwise take in a following character.
void appendByteEscape(std::string& text, unsigned char byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    text += "\\x";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0Fu];
}

} // namespace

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
        if (!isUtf8(rest[next]))
            return {std::nullopt, texts::applicationNotText(printable(rest[next]))};
        command.application = rest[next++];
        // Everything after the application is the program's, options too; a "--" right after
        // the application is only a separator.
        if (next < rest.size() && rest[next] == "--")
            ++next;
        command.arguments.assign(rest.begin() + static_cast<std::ptrdiff_t>(next), rest.end());
        return {command, {}};
    }
    if (verb == "start") {
        // What a routed entry runs: `start <application> [--action NAME] [--autostart]
        // [--bus-service NAME] -- [files…]`.
        command.kind = Command::Kind::start;
        std::size_t next = 0;
        if (next >= rest.size() || rest[next].empty() || rest[next] == "--")
            return {std::nullopt, texts::kStartWithoutApplication};
        if (!isUtf8(rest[next]))
            return {std::nullopt, texts::applicationNotText(printable(rest[next]))};
        command.application = rest[next++];
        if (next < rest.size() && rest[next] == "--action") {
            if (next + 1 >= rest.size() || rest[next + 1].empty() || !isUtf8(rest[next + 1]))
                return {std::nullopt, texts::kActionWithoutName};
            command.action = rest[next + 1];
            next += 2;
        }
        if (next < rest.size() && rest[next] == "--autostart") {
            command.autostart = true;
            ++next;
        }
        if (next < rest.size() && rest[next] == "--bus-service") {
            if (next + 1 >= rest.size() || rest[next + 1].empty() || !isUtf8(rest[next + 1]))
                return {std::nullopt, texts::kBusServiceWithoutName};
            command.busService = rest[next + 1];
            next += 2;
        }
        if (next < rest.size() && rest[next] == "--")
            ++next;
        command.arguments.assign(rest.begin() + static_cast<std::ptrdiff_t>(next), rest.end());
        return {command, {}};
    }
    if (verb == "routes") {
        command.kind = Command::Kind::routes;
        if (auto problem = onlyOptions({{"--remove", &command.removeRoutes}}))
            return {std::nullopt, *problem};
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

// Decodes leniently, without checking continuation bytes, and always advances by at least one
// byte, so malformed text still gets a width. A "中" followed by "a" measures 3.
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
        // A sequence cut off by the end of the text is measured from the bytes that remain, which
        // keeps the loop below within bounds.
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

std::string printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t code = 0;
        const std::size_t length = utf8Sequence(text, i, code);
        // Just one byte is escaped before decoding resumes at the next, so valid text after a
        // broken sequence survives: E2 82 followed by "a" is shown as \xE2\x82a.
        if (length == 0) {
            appendByteEscape(shown, static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        // Doubling keeps a name holding a literal backslash and "n" distinct from one holding a
        // newline.
        if (code == '\\') {
            shown += "\\\\";
        } else if (code < 0x20 || code == 0x7F) {
            const auto named = std::find_if(std::begin(kNamedControls), std::end(kNamedControls),
                                            [&](const auto& pair) { return pair.first == code; });
            if (named != std::end(kNamedControls))
                shown += std::string{'\\', named->second};
            else
                appendByteEscape(shown, static_cast<unsigned char>(code));
        } else if (code >= 0x80 && code < 0xA0) {
            // C1 controls (U+009B is a CSI to many terminals), as their two bytes.
            for (std::size_t k = 0; k < length; ++k)
                appendByteEscape(shown, static_cast<unsigned char>(text[i + k]));
        } else {
            shown.append(text.substr(i, length));
        }
        i += length;
    }
    return shown;
}

// An empty list gives an empty text, not the notice `formatTable` returns, so a reader never takes
// that notice for an identifier.
std::string formatIdentifiers(const std::vector<ListedApplication>& applications) {
    std::string text;
    for (const auto& application : applications)
        text += printable(application.identifier) + "\n";
    return text;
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
        rows.push_back({printable(application.name), printable(application.identifier),
                        printable(application.zone), printable(application.stateText),
                        processes.empty() ? "-" : processes});
    }
    // Widths are measured on the escaped cells, headings included, so the subtraction in the
    // padding below cannot wrap around.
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
            // In a column 9 wide, a cell of 4 gets 9 - 4 + 2 = 7 spaces. The last column is left
            // unpadded, so lines carry no trailing blanks.
            if (column + 1 < row.size())
                line += std::string(widths[column] - displayWidth(row[column]) + 2, ' ');
        }
        text += line + "\n";
        // Row 0 holds the headings, hence the shift by one between rows and applications.
        if (index > 0 && applications[index - 1].message)
            text += "  " + printable(*applications[index - 1].message) + "\n";
    }
    return text;
}

std::string formatJson(const std::vector<ListedApplication>& applications, bool takeoverEnabled) {
    // The ordered type writes keys in the order they are inserted below; the plain type would sort
    // them.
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
        // The key is present even without a message, as null, so readers need not test for its
        // absence.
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

bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t code = 0;
        const std::size_t length = utf8Sequence(text, i, code);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string fileUri(const fs::path& path) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char character : path.string()) {
        // The unsigned value is needed for the digit lookup, as a byte above 0x7F could otherwise
        // give a negative index.
        const auto byte = static_cast<unsigned char>(character);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') ||
            std::string_view("-._~/").find(character) != std::string_view::npos) {
            uri += character;
        } else {
            uri += '%';
            uri += kDigits[byte >> 4];
            uri += kDigits[byte & 0x0Fu];
        }
    }
    return uri;
}

// Stops at the first argument that cannot be passed and returns no arguments with the error, so a
// launch never gets a partial list.
LaunchArguments launchArguments(const std::vector<std::string>& arguments, const fs::path& folder) {
    LaunchArguments passed;
    for (const auto& argument : arguments) {
        std::error_code error;
        const fs::path path(argument);
        const fs::path named = path.is_relative() ? folder / path : path;
        // An empty argument has to be excluded, since joined to `folder` it would name the folder
        // itself. The error code makes a failed check count as not existing instead of throwing.
        const bool existing = !argument.empty() && !argument.starts_with("-") &&
                              argument.find("://") == std::string::npos && fs::exists(named, error);
        // With `folder` /home/u, an existing "../a.txt" becomes /home/a.txt. An argument that is
        // already absolute keeps its spelling.
        std::string text =
            existing && path.is_relative() ? named.lexically_normal().string() : argument;
        // The text is tested after joining, so bytes in `folder` that are not UTF-8 also lead to
        // the URI form, even when the argument itself is plain.
        if (!isUtf8(text)) {
            if (!existing || !named.is_absolute())
                return {{}, texts::argumentNotText(printable(argument))};
            text = fileUri(named.lexically_normal());
        }
        passed.arguments.push_back(std::move(text));
    }
    return passed;
}

} // namespace meridel::cli
