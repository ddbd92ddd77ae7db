#pragma once

#include <string>
#include <vector>

namespace meridel::linux_platform {

// The arguments the user gave a start, read off its command line: what follows the program (for
// a script run by its interpreter, what follows the script), less the arguments the
// application's entry gives that program (`entryCommand`: the entry's command expanded without
// files; empty for a bundle), each taken out once wherever it stands.
std::vector<std::string> requestedArguments(const std::vector<std::string>& commandLine,
                                            const std::vector<std::string>& entryCommand);

// The fixed arguments a desktop entry's command (expanded without files) gives `program`: the
// words after the word that names it (by file name; an entry that starts it through a wrapper
// such as env names it further on). None when the command does not name it.
std::vector<std::string> entryArgumentsFor(const std::vector<std::string>& entryCommand,
                                           const std::string& program);

} // namespace meridel::linux_platform
