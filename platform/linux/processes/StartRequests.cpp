#include "processes/StartRequests.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "entries/ProgramCatalog.h"

namespace meridel::linux_platform {

namespace {

// A program that runs the script its first word that is no option names.
bool runsScript(const std::string& program) {
    return isScriptInterpreter(std::filesystem::path(program).filename().native());
}

} // namespace

std::vector<std::string> requestedArguments(const std::vector<std::string>& commandLine,
                                            const std::vector<std::string>& entryCommand) {
    if (commandLine.empty())
        return {};
    // The program: the first word, or for a script run by its interpreter the script.
    std::size_t program = 0;
    if (runsScript(commandLine.front())) {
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
    const auto own = entryArgumentsFor(entryCommand, commandLine[program]);
    for (const auto& word : own)
        if (const auto found = std::find(arguments.begin(), arguments.end(), word);
            found != arguments.end())
            arguments.erase(found);
    if (!own.empty())
        return arguments;
    // A program the entry does not name, which its command exec'd into with the arguments it
    // was given ("$@"), as LibreOffice's script execs oosplash: the entry's own arguments lead
    // them, in order. A start in its place runs the entry's command, which gives them again.
    const auto fixed = entryArgumentsFor(entryCommand, entryProgram(entryCommand));
    if (!fixed.empty() && arguments.size() >= fixed.size() &&
        std::equal(fixed.begin(), fixed.end(), arguments.begin()))
        arguments.erase(arguments.begin(),
                        arguments.begin() + static_cast<std::ptrdiff_t>(fixed.size()));
    return arguments;
}

std::string entryProgram(const std::vector<std::string>& entryCommand) {
    // Past env and the variables it sets.
    auto word = entryCommand.begin();
    if (word != entryCommand.end() && std::filesystem::path(*word).filename() == "env")
        ++word;
    while (word != entryCommand.end() && word->find('=') != std::string::npos &&
           !word->starts_with('-') && !word->starts_with('/'))
        ++word;
    return word == entryCommand.end() ? std::string() : *word;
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

std::optional<std::filesystem::path>
startFolder(const std::optional<std::filesystem::path>& workingFolder,
            const std::optional<std::string>& passedFolder,
            const std::vector<std::string>& commandLine,
            const std::function<std::optional<bool>(const std::filesystem::path&)>& exists) {
    namespace fs = std::filesystem;
    std::optional<fs::path> passed;
    if (passedFolder && fs::path(*passedFolder).is_absolute())
        passed = fs::path(*passedFolder).lexically_normal();
    if (!passed || !workingFolder || *passed == workingFolder->lexically_normal())
        return workingFolder;
    const auto isThere = [&](const fs::path& path) { return exists(path).value_or(false); };
    if (!isThere(*passed))
        return workingFolder;
    // 1. Relative file arguments: words that are no option and no link.
    for (std::size_t at = 1; at < commandLine.size(); ++at) {
        const std::string& word = commandLine[at];
        if (word.empty() || word.starts_with('-') || word.starts_with('/') ||
            word.find("://") != std::string::npos || word.starts_with("file:"))
            continue;
        const bool inWorking = isThere(*workingFolder / word);
        const bool inPassed = isThere(*passed / word);
        if (inWorking != inPassed)
            return inWorking ? workingFolder : passed;
    }
    // 2. A script, which may have changed folder on its own.
    if (!commandLine.empty() && runsScript(commandLine.front()))
        return passed;
    return workingFolder;
}

} // namespace meridel::linux_platform
