#include "processes/StartRequests.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace meridel::linux_platform {

namespace {

// Interpreters whose first word that is no option is the script they run.
bool isScriptInterpreter(const std::string& program) {
    static const std::set<std::string> kInterpreters = {"sh",   "bash", "dash", "zsh", "ksh",
                                                        "perl", "ruby", "node", "gjs"};
    const std::string name = std::filesystem::path(program).filename().string();
    return kInterpreters.count(name) > 0 || name.starts_with("python");
}

} // namespace

std::vector<std::string> requestedArguments(const std::vector<std::string>& commandLine,
                                            const std::vector<std::string>& entryCommand) {
    if (commandLine.empty())
        return {};
    // The program: the first word, or for a script run by its interpreter the script.
    std::size_t program = 0;
    if (isScriptInterpreter(commandLine.front())) {
        std::size_t at = 1;
        while (at < commandLine.size() && commandLine[at].starts_with('-') &&
               commandLine[at] != "-" && commandLine[at] != "-c")
            ++at;
        if (at < commandLine.size() && commandLine[at] != "-c")
            program = at;
    }
    std::vector<std::string> arguments(
        commandLine.begin() + static_cast<std::ptrdiff_t>(program + 1), commandLine.end());
    // Each of the arguments the entry gives the program is taken out once, wherever it stands:
    // a wrapper may put flags of its own around them, and a program may reorder its command line
    // (Chromium puts what is no switch first).
    for (const auto& own : entryArgumentsFor(entryCommand, commandLine[program]))
        if (const auto found = std::find(arguments.begin(), arguments.end(), own);
            found != arguments.end())
            arguments.erase(found);
    return arguments;
}

std::vector<std::string> entryArgumentsFor(const std::vector<std::string>& entryCommand,
                                           const std::string& program) {
    const std::string name = std::filesystem::path(program).filename().string();
    if (name.empty())
        return {};
    for (auto word = entryCommand.begin(); word != entryCommand.end(); ++word)
        if (std::filesystem::path(*word).filename() == name)
            return {word + 1, entryCommand.end()};
    return {};
}

} // namespace meridel::linux_platform
