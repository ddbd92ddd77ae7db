#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meridel::linux_platform {

// Reads the words of a wrapper script's lines as the shell would give them, for the forms that
// vendors' launch scripts use to find their program, without running anything:
// - quotes (single, double) and backslashes;
// - $NAME and ${NAME} from the script's plain assignments so far;
// - $0 (also ${0}, $BASH_SOURCE, ${BASH_SOURCE[0]} and ${BASH_SOURCE[0]:-$0}): the script;
// - command substitutions, $(…) and `…`, of readlink -f, realpath, dirname, basename, and
//   "cd DIR && pwd" (or "; pwd", with -P), nested as deep as they come.
// Any other form (another command, ${NAME:-…}, $@, a glob) has no value here.
class ScriptReader {
public:
    explicit ScriptReader(std::filesystem::path script);

    // The words of a line, split at blanks outside quotes and substitutions, as written.
    static std::vector<std::string> split(std::string_view line);
    // The value of one word; none when it holds a form the reader does not follow.
    std::optional<std::string> value(std::string_view word) const;

    // Records NAME=value (none forgets NAME: its value is not known).
    void assign(const std::string& name, std::optional<std::string> value);

private:
    std::optional<std::string> substitution(std::string_view command) const;

    std::filesystem::path script_;
    std::map<std::string, std::string> variables_;
};

} // namespace meridel::linux_platform
