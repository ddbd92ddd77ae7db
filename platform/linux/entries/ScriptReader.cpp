#include "entries/ScriptReader.h"

#include <cctype>

namespace meridel::linux_platform {

namespace fs = std::filesystem;

namespace {

bool isNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Where the substitution opened at `at` (the "(" of "$(", or a "`") ends: the index of its closing
// ")" or "`", or npos.
std::size_t substitutionEnd(std::string_view text, std::size_t at) {
    if (text[at] == '`') {
        const auto end = text.find('`', at + 1);
        return end;
    }
    int depth = 1; // the "(" at `at`
    char quote = '\0';
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = '\0';
            else if (c == '\\' && quote == '"')
                ++i;
            continue;
        }
        if (c == '\'' || c == '"')
            quote = c;
        else if (c == '\\')
            ++i;
        else if (c == '(')
            ++depth;
        else if (c == ')' && --depth == 0)
            return i;
    }
    return std::string_view::npos;
}

// The length of the reference to the script's own path that `text` starts with: $0, and the forms
// bash scripts use; 0 for none.
std::size_t selfReference(std::string_view text) {
    for (const std::string_view self :
         {"${BASH_SOURCE[0]:-$0}", "${BASH_SOURCE[0]}", "$BASH_SOURCE", "${0}", "$0"})
        if (text.starts_with(self))
            return self.size();
    return 0;
}

} // namespace

ScriptReader::ScriptReader(fs::path script) : script_(std::move(script)) {}

void ScriptReader::assign(const std::string& name, std::optional<std::string> value) {
    if (value)
        variables_[name] = std::move(*value);
    else
        variables_.erase(name);
}

std::vector<std::string> ScriptReader::split(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = '\0';
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (!quote && (c == ' ' || c == '\t')) {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        if (!quote && c == '#' && !inWord)
            break; // a comment
        inWord = true;
        // A substitution, also inside double quotes, is one piece whatever quotes it holds.
        if (quote != '\'' &&
            (c == '`' || (c == '$' && i + 1 < line.size() && line[i + 1] == '('))) {
            const auto end = substitutionEnd(line, c == '`' ? i : i + 1);
            if (end == std::string_view::npos) {
                word += line.substr(i);
                break;
            }
            word += line.substr(i, end + 1 - i);
            i = end;
            continue;
        }
        if (quote) {
            if (c == quote)
                quote = '\0';
            else if (c == '\\' && quote == '"' && i + 1 < line.size())
                word += line[i++];
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[i++];
        }
        word += line[i];
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

std::optional<std::string> ScriptReader::value(std::string_view word) const {
    std::string result;
    char quote = '\0';
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = '\0';
            else
                result += c;
            continue;
        }
        if (c == '\'' && !quote) {
            quote = '\'';
            continue;
        }
        if (c == '"') {
            quote = quote ? '\0' : '"';
            continue;
        }
        if (c == '\\' && i + 1 < word.size()) {
            const char next = word[i + 1];
            if (!quote || next == '"' || next == '\\' || next == '$' || next == '`') {
                result += next;
                ++i;
                continue;
            }
            result += c;
            continue;
        }
        if (c == '`' || (c == '$' && i + 1 < word.size() && word[i + 1] == '(')) {
            const std::size_t open = c == '`' ? i : i + 1;
            const auto end = substitutionEnd(word, open);
            if (end == std::string_view::npos)
                return std::nullopt;
            const auto output = substitution(word.substr(open + 1, end - open - 1));
            if (!output)
                return std::nullopt;
            result += *output;
            i = end;
            continue;
        }
        if (c == '$') {
            if (const auto self = selfReference(word.substr(i))) {
                result += script_.string();
                i += self - 1;
                continue;
            }
            const bool braced = i + 1 < word.size() && word[i + 1] == '{';
            std::size_t end = i + (braced ? 2 : 1);
            const std::size_t start = end;
            while (end < word.size() && isNameCharacter(word[end]))
                ++end;
            const std::string name(word.substr(start, end - start));
            if (braced) {
                if (end >= word.size() || word[end] != '}')
                    return std::nullopt; // ${NAME:-…} and the like
                ++end;
            }
            const auto known = variables_.find(name);
            if (name.empty() || known == variables_.end())
                return std::nullopt;
            result += known->second;
            i = end - 1;
            continue;
        }
        if (!quote && (c == '*' || c == '?' || c == '['))
            return std::nullopt; // a glob
        result += c;
    }
    if (quote)
        return std::nullopt;
    return result;
}

std::optional<std::string> ScriptReader::substitution(std::string_view command) const {
    // "cd DIR && pwd": the folder itself.
    for (const std::string_view joint : {"&&", ";"}) {
        const auto at = command.find(joint);
        if (at == std::string_view::npos)
            continue;
        const auto first = split(command.substr(0, at));
        const auto second = split(command.substr(at + joint.size()));
        const bool pwd = second.size() == 1
                             ? second[0] == "pwd"
                             : second.size() == 2 && second[0] == "pwd" && second[1] == "-P";
        std::size_t folder = 1;
        if (first.size() == 3 && first[0] == "cd" && first[1] == "-P")
            folder = 2;
        if (!pwd || first.size() != folder + 1 || first[0] != "cd")
            return std::nullopt;
        return value(first[folder]);
    }
    const auto words = split(command);
    if (words.empty())
        return std::nullopt;
    std::vector<std::string> arguments;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i].starts_with('-'))
            continue; // -f, -e, -m and the like
        const auto argument = value(words[i]);
        if (!argument)
            return std::nullopt;
        arguments.push_back(*argument);
    }
    if (arguments.size() != 1)
        return std::nullopt;
    const fs::path path(arguments[0]);
    if (words[0] == "dirname")
        return path.has_parent_path() ? path.parent_path().string() : std::string(".");
    if (words[0] == "basename")
        return path.filename().string();
    if (words[0] == "readlink" || words[0] == "realpath") {
        std::error_code error;
        const auto resolved = fs::weakly_canonical(path, error);
        return error ? std::nullopt : std::optional(resolved.string());
    }
    return std::nullopt;
}

} // namespace meridel::linux_platform
