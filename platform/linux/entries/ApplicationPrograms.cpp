/*
 * Works out what identifies an application's processes, given a bundle or a desktop entry.
 * applicationSignals gathers the answer: applicationProgram resolves the main file,
 * scriptExecTargets adds what a wrapper script there execs into, and the entry's command, expanded
 * and then stripped by unwrappedCommand, supplies the Flatpak, Snap or runtime marks. An entry
 * that starts a shared launcher or runtime yields no program file, so those marks stand in for it.
 * Files are read again on each call and nothing read from them is cached. Installed bundles are
 * found by listing folders in a fixed order, where the first match wins.
 */
#include "entries/ApplicationPrograms.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

#include "entries/DesktopEntry.h"
#include "entries/DesktopExec.h"
#include "entries/ScriptReader.h"
#include "records/ApplicationBundle.h"
#include "storage/FileIO.h"
#include "storage/UserFolders.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

namespace {

// Entries of a folder, sorted by name so the search order does not depend on the file system.
std::vector<fs::path> sortedEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    // A folder that is missing or cannot be read sets error in the constructor, so the loop never
    // starts and the result is empty. An error while stepping ends the walk and keeps what was
    // found so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Kept apart from the loop's own error, so that one entry whose type cannot be read is
        // passed over instead of ending the walk.
        std::error_code kind;
        if (it->is_directory(kind))
            entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool isScriptFile(const fs::path& file) {
    const auto start = readFileStart(file, 2);
    return start && start.value() == "#!";
}

} // namespace

std::vector<fs::path> scriptExecTargets(const fs::path& script) {
    std::vector<fs::path> targets;
    std::error_code error;
    constexpr std::size_t kLargestScript = 256 * 1024;
    // Two bytes settle whether this is a script, so a large binary is turned away before its text
    // is read.
    if (!isScriptFile(script))
        return targets;
    const auto text = readFile(script, kLargestScript);
    if (!text)
        return targets;
    std::istringstream in(text.value());
    ScriptReader reader(script);
    for (std::string line; std::getline(in, line);) {
        const auto words = ScriptReader::split(line);
        if (words.empty())
            continue;
        // Index of the word that may be an assignment: 0 for "A=1", 1 for "export A=1".
        std::size_t at = 0;
        if (words[0] == "export" || words[0] == "readonly" || words[0] == "local" ||
            words[0] == "declare")
            at = 1;
        if (at < words.size()) {
            const std::string& word = words[at];
            const auto equals = word.find('=');
            // The name must be non-empty and made of letters, digits and underscores, so "--opt=x"
            // or "/a=b" is not taken for an assignment. The cast matters because isalnum is
            // undefined for negative char values.
            if (equals != std::string::npos && equals > 0 &&
                std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(equals),
                            [](char c) {
                                return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
                            })) {
                // NAME=value: kept when it is the whole command (before a command it sets the
                // command's environment only) and its value can be read.
                const std::string name = word.substr(0, equals);
                // For "A=1" the word at index 0 is the last one (1 == 0 + 1), so its value is
                // read; for "A=1 tool" there are two words and the reader is given nullopt.
                // Assignments are passed on in line order, so an exec line is expanded with what
                // stood above it.
                reader.assign(name, words.size() == at + 1
                                        ? reader.value(std::string_view(word).substr(equals + 1))
                                        : std::nullopt);
                continue;
            }
        }
        if (words[0] != "exec")
            continue;
        // exec's own options; -a NAME gives the program another name.
        std::size_t program = 1;
        // For "exec -a name /opt/app/run", the index goes from 1 to 3 and lands on the program,
        // because -a also consumes the name after it.
        while (program < words.size() && words[program].starts_with('-'))
            program += words[program] == "-a" ? 2 : 1;
        if (program >= words.size())
            continue;
        const auto expanded = reader.value(words[program]);
        // A word the reader cannot expand, or one that depends on the current folder or on PATH,
        // does not identify a file from here.
        if (!expanded || !fs::path(*expanded).is_absolute())
            continue;
        // canonical needs the file to exist and resolves its links, so the checks below and the
        // duplicate test see the real file and two links to one program count once.
        const auto target = fs::canonical(*expanded, error);
        if (error || !fs::is_regular_file(target, error) || ::access(target.c_str(), X_OK) != 0 ||
            isScriptFile(target) || isSharedLauncher(target) || isSharedRuntime(target))
            continue;
        // A script may exec the same program from several branches; it is listed once, in order of
        // first appearance.
        if (std::find(targets.begin(), targets.end(), target) == targets.end())
            targets.push_back(target);
    }
    return targets;
}

std::vector<fs::path> defaultApplicationFolders() {
    std::vector<fs::path> folders;
    // Without a home folder the search covers /Applications alone.
    if (const auto home = userHomeFolder())
        folders.push_back(*home / "Applications");
    folders.emplace_back("/Applications");
    return folders;
}

std::vector<fs::path> installedBundles(const std::vector<fs::path>& folders) {
    std::vector<fs::path> bundles;
    for (const auto& folder : folders) {
        const auto entries = sortedEntries(folder);
        // Two passes put the bundles lying directly in a folder ahead of those in its sub-folders,
        // whatever their names. locateApplication depends on this order, since it returns the
        // first match.
        for (const auto& entry : entries)
            if (hasApplicationExtension(entry))
                bundles.push_back(entry);
        for (const auto& entry : entries) {
            // A bundle is itself a folder; it is not entered, so applications nested inside one
            // are not listed as installed.
            if (hasApplicationExtension(entry))
                continue;
            for (const auto& inner : sortedEntries(entry))
                if (hasApplicationExtension(inner))
                    bundles.push_back(inner);
        }
    }
    return bundles;
}

std::optional<fs::path> locateApplication(const std::string& bundleIdentifier,
                                          const std::vector<fs::path>& folders) {
    for (const auto& bundle : installedBundles(folders)) {
        // Bundles are opened one by one until the identifier matches; one that cannot be opened is
        // passed over and does not stop the search.
        const auto opened = ApplicationBundle::open(bundle, {});
        if (opened && opened->bundleIdentifier() == bundleIdentifier)
            return bundle;
    }
    return std::nullopt;
}

bool isDesktopEntryPath(const std::filesystem::path& application) {
    return application.extension() == ".desktop";
}

namespace {

// The command an entry runs, with the transparent wrappers before its program left out.
std::optional<std::vector<std::string>> entryCommand(const DesktopEntry& entry) {
    // Expanded with no files to open, since the program is wanted here and not a particular
    // launch.
    auto command = expandDesktopExec(entry.exec, {});
    if (!command)
        return std::nullopt;
    command = unwrappedCommand(std::move(*command));
    // A wrapper with nothing after it leaves an empty list. Turning that into nullopt lets the
    // callers use front() without a check of their own.
    if (command->empty())
        return std::nullopt;
    return command;
}

} // namespace

std::optional<std::filesystem::path> applicationProgram(const std::filesystem::path& application) {
    if (!isDesktopEntryPath(application)) {
        const auto opened = ApplicationBundle::open(application, {});
        return opened ? opened->executableURL() : std::nullopt;
    }
    const auto entry = readDesktopEntry(application, desktopDataFolders());
    if (!entry)
        return std::nullopt;
    const auto command = entryCommand(entry.value());
    // With no search path given, a bare name is looked up in this process's own PATH.
    const auto program = command ? findProgram(command->front(), std::nullopt) : std::nullopt;
    if (!program)
        return std::nullopt;
    std::error_code error;
    const auto resolved = std::filesystem::canonical(*program, error);
    // Both names are tested because a link can hide a shared program on either side: the link's
    // own name may be the known one, or the file it leads to, as with the links in /snap/bin.
    if (error || isSharedLauncher(*program) || isSharedLauncher(resolved) ||
        isSharedRuntime(*program) || isSharedRuntime(resolved))
        return std::nullopt;
    return resolved;
}

ApplicationSignals applicationSignals(const fs::path& application) {
    ApplicationSignals signals;
    if (const auto program = applicationProgram(application)) {
        signals.programs = scriptExecTargets(*program);
        // The program goes first, ahead of the targets its script execs into; for a program that
        // is not a script the list holds it alone.
        signals.programs.insert(signals.programs.begin(), *program);
        if (isAppImage(*program))
            signals.appImage = *program;
    }
    // A bundle is finished here, as the remaining signals all come from a desktop entry.
    if (!isDesktopEntryPath(application))
        return signals;
    const auto entry = readDesktopEntry(application, desktopDataFolders());
    if (!entry)
        return signals;
    const auto command = entryCommand(entry.value());
    signals.flatpakId = entry.value().flatpakId;
    // The entry's own key takes precedence; the command line is searched for an application id
    // when the key is absent.
    if (!signals.flatpakId && command)
        signals.flatpakId = flatpakRunApplication(*command);
    signals.snapName = entry.value().snapName;
    // A runtime's entry: its processes are told by the runtime and what it runs.
    if (command) {
        // Looked up again because applicationProgram returns nothing for a shared runtime. In that
        // case programs is empty, and the runtime together with its main argument is what tells
        // the application apart.
        const auto runtime = findProgram(command->front(), std::nullopt);
        std::error_code error;
        const auto resolved = runtime ? fs::canonical(*runtime, error) : fs::path();
        // The runtime is recognised by its found or its resolved name, but the resolved path is
        // the one stored. If the command line names nothing to run, runtimeStart stays unset.
        if (runtime && !error && (isSharedRuntime(*runtime) || isSharedRuntime(resolved)))
            if (auto main = runtimeMainArgument(*command, entry.value().workingFolder))
                signals.runtimeStart = RuntimeStart{resolved, std::move(*main)};
    }
    // Snap's commands are links in /snap/bin named "<snap>" or "<snap>.<app>".
    if (!signals.snapName && command) {
        const auto program = findProgram(command->front(), std::nullopt);
        // The path as found is compared, not the resolved one, because the snap's name is in the
        // link and would be lost by following it.
        if (program && program->parent_path() == "/snap/bin") {
            const std::string name = program->filename().string();
            // "tool.editor" gives "tool"; a name without a dot gives npos, and substr then keeps
            // all of it.
            signals.snapName = name.substr(0, name.find('.'));
        }
    }
    if (signals.flatpakId || signals.snapName)
        signals.programs.clear(); // the sandbox's launcher is every sandboxed program's
    return signals;
}

bool isAppImage(const fs::path& file) {
    // Eleven bytes reach just past the type byte at offset 10. A shorter file fails the size test,
    // which also guards the indexing below, and is judged by its name.
    const auto start = readFileStart(file, 11);
    if (start && start.value().size() == 11) {
        const std::string& header = start.value();
        if (header[0] == '\x7f' && header[1] == 'E' && header[8] == 'A' && header[9] == 'I' &&
            (header[10] == 1 || header[10] == 2))
            return true;
    }
    std::string extension = file.extension().string();
    // Compared in lower case, so "Tool.AppImage" and "tool.appimage" both match. The unsigned char
    // parameter keeps bytes above 0x7f valid for tolower.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".appimage";
}

std::vector<std::string> unwrappedCommand(std::vector<std::string> command) {
    // Bounded: each round takes one wrapper away.
    for (int round = 0; round < 16 && !command.empty(); ++round) {
        const auto kind = programKind(fs::path(command.front()));
        // sh -c 'exec program …' and sh -c 'program …': the command it runs.
        if (kind.is(ProgramRole::shell) && command.size() >= 3 && command[1] == "-c") {
            // The string after -c is split into words by the desktop Exec rules, not run through a
            // shell. If it cannot be split, the shell command is returned as it stands.
            auto inner = splitDesktopExec(command[2]);
            if (!inner || inner->empty())
                return command;
            if (inner->front() == "exec")
                inner->erase(inner->begin());
            command = std::move(*inner);
            // The inner command goes through another round, since it may begin with a wrapper or a
            // shell itself. A lone "exec" leaves it empty, which ends the loop with an empty
            // result.
            continue;
        }
        if (!kind.wrapper)
            return command;
        const WrapperSyntax& wrapper = *kind.wrapper;
        // Steps over the wrapper's own words to find where the wrapped command starts. If "-n" is
        // among valueOptions and there are no leading arguments, "nice -n 5 tool" moves the index
        // from 1 to 3, and erasing three words leaves "tool".
        std::size_t at = 1;
        while (at < command.size()) {
            const std::string& word = command[at];
            if (word == "--") {
                ++at;
                break;
            }
            // Tested before the general stop below, or NAME=value, having no leading dash, would
            // be taken for the program.
            if (wrapper.takesAssignments && !word.starts_with('-') &&
                word.find('=') != std::string::npos) {
                ++at;
                continue;
            }
            if (!word.starts_with('-') || word == "-")
                break;
            at += wrapper.valueOptions.count(word) > 0 ? 2 : 1;
        }
        // Positional words that belong to the wrapper come after its options and before the
        // command, so they are skipped last.
        at += static_cast<std::size_t>(wrapper.leadingArguments);
        if (at >= command.size())
            return {};
        command.erase(command.begin(), command.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return command;
}

std::optional<std::string> runtimeMainArgument(const std::vector<std::string>& commandLine,
                                               const fs::path& folder) {
    if (commandLine.empty())
        return std::nullopt;
    // Matched by file name, so a runtime counts wherever it is installed, and "python3.12" is
    // python by its prefix.
    const std::string runtime = fs::path(commandLine.front()).filename().string();
    const bool java = runtime == "java";
    const bool python = runtime.starts_with("python");
    // Options of java that take the next word as their value.
    static const std::set<std::string> kJavaValueOptions = {
        "-cp",           "-classpath",
        "--class-path",  "-p",
        "--module-path", "--upgrade-module-path",
        "--add-modules", "--add-opens",
        "--add-exports", "--add-reads",
        "--patch-module"};
    std::optional<std::string> main;
    bool isFile = true; // a jar, a script, an archive; not a class or a module
    for (std::size_t i = 1; i < commandLine.size() && !main; ++i) {
        const std::string& word = commandLine[i];
        if ((java && (word == "-jar" || word == "-m" || word == "--module")) ||
            (python && word == "-m")) {
            isFile = java && word == "-jar";
            // An option that ends the command line has no value, so main stays unset and the
            // result is nullopt.
            if (i + 1 < commandLine.size())
                main = commandLine[i + 1];
            break;
        }
        if (java && kJavaValueOptions.count(word) > 0) {
            // Skips the value together with the loop's own step: in "java -cp lib.jar app.Main",
            // lib.jar is passed over and app.Main becomes the main argument.
            ++i;
            continue;
        }
        if (python && word == "-c")
            break; // a command, not a program
        if (!word.starts_with('-') || word == "-") {
            main = word;
            isFile = !java; // java's first word is its main class
        }
    }
    if (!main || main->empty())
        return std::nullopt;
    // A class or module name is not a path, and "-" means standard input, so neither may be joined
    // to the folder.
    if (!isFile || *main == "-")
        return main;
    fs::path path(*main);
    if (path.is_relative() && !folder.empty())
        path = folder / path;
    // Normalised as text alone, without touching the disk: "../run.py" in "/opt/app/bin" becomes
    // "/opt/app/run.py". The file need not exist and its links are not followed.
    return path.lexically_normal().string();
}

} // namespace meridel::linux_platform
