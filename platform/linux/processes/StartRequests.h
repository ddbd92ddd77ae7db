#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace meridel::linux_platform {

// The arguments the user gave a start, read off its command line: what follows the program (for
// a script run by its interpreter, what follows the script), less the arguments the
// application's entry gives that program (`entryCommand`: the entry's command expanded without
// files; empty for a bundle), each taken out once wherever it stands. Of a program the entry does
// not name (what its command exec'd into), the entry's arguments are taken out where they lead
// the command line in the entry's order.
std::vector<std::string> requestedArguments(const std::vector<std::string>& commandLine,
                                            const std::vector<std::string>& entryCommand);

// The program a desktop entry's command runs: its first word, or the one after env and the
// variables env sets. Empty when there is none.
std::string entryProgram(const std::vector<std::string>& entryCommand);

// The fixed arguments a desktop entry's command (expanded without files) gives `program`: the
// words after the word that names it (by file name; an entry that starts it through a wrapper
// such as env names it further on). None when the command does not name it.
std::vector<std::string> entryArgumentsFor(const std::vector<std::string>& entryCommand,
                                           const std::string& program);

// The folder a start was made in, which a start in its place gets so that relative names lead
// where they did: from its working folder when first seen (`workingFolder`) and the folder its
// caller said it started it in (`passedFolder`, the PWD of its environment, which shells keep).
// They differ when the start changed folder before it was seen, as scripts do (LibreOffice's goes
// into each link's folder to find its own), or when a caller that is no shell passed a PWD of
// its own while starting it elsewhere. In order:
// 1. Where a relative file argument exists under one and not the other, that one.
// 2. A script run by its interpreter: the passed folder, when it is one.
// 3. The working folder.
// `exists` answers whether a path exists (none: no answer in time, which counts as no).
std::optional<std::filesystem::path>
startFolder(const std::optional<std::filesystem::path>& workingFolder,
            const std::optional<std::string>& passedFolder,
            const std::vector<std::string>& commandLine,
            const std::function<std::optional<bool>(const std::filesystem::path&)>& exists);

} // namespace meridel::linux_platform
