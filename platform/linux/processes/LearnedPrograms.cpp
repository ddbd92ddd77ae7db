/*
 * Keeps the list of learned programs as a JSON file and decides which programs may stand in it.
 * Reading refuses a malformed file as a whole: the result is then empty and marked as not
 * writable, which makes `LaunchLearning::save` leave the file untouched. A well-formed entry with
 * a program that may not be learned is merely skipped. Writing replaces the whole list.
 */
#include "processes/LearnedPrograms.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "desktop/PrivateFiles.h"
#include "entries/ApplicationPrograms.h"
#include "storage/FileIO.h"
#include "storage/UserFolders.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

namespace {

// Written into the file and required when reading, so changing it makes every existing file
// unreadable here.
constexpr int kVersion = 1;
// Far more than any user's applications run; a larger file is no file of ours.
constexpr std::size_t kMostBytes = 4 * 1024 * 1024;

} // namespace

bool isLearnableProgram(const fs::path& program) {
    if (!program.is_absolute() || !program.has_filename() || isSharedLauncher(program) ||
        isSharedRuntime(program))
        return false;
    static const fs::path kCommandFolders[] = {
        "/bin",           "/sbin",           "/usr/bin",   "/usr/sbin",
        "/usr/local/bin", "/usr/local/sbin", "/usr/games", "/usr/local/games",
        "/snap/bin"};
    // Only the folder directly holding the program counts, after resolving dots in the text but
    // not links: /usr/lib/../bin/foo is refused as /usr/bin/foo, while /usr/bin/tools/foo passes.
    const fs::path folder = program.lexically_normal().parent_path();
    return std::find(std::begin(kCommandFolders), std::end(kCommandFolders), folder) ==
           std::end(kCommandFolders);
}

std::optional<fs::path> defaultLearnedProgramsFile() {
    const auto state = userStateFolder();
    if (!state)
        return std::nullopt;
    return *state / "Meridel" / "learned-programs.json";
}

LearnedProgramsFile readLearnedPrograms(const fs::path& file) {
    std::error_code error;
    // The link itself is looked at, so a dangling link counts as a file that is there and goes on
    // to be read, not as a first run without one.
    if (!fs::exists(fs::symlink_status(file, error)))
        return {};
    const auto broken = [&](const std::string& why) {
        std::fprintf(stderr,
                     "Meridel: %s cannot be read (%s); it is kept as it is, and what is learned "
                     "now is not saved\n",
                     file.c_str(), why.c_str());
        return LearnedProgramsFile{{}, false};
    };
    const auto text = readFile(file, kMostBytes);
    if (!text)
        return broken(std::strerror(text.error().code));
    // With exceptions off, a syntax error gives a discarded value, which is no object and so fails
    // the next check.
    const auto document = nlohmann::json::parse(text.value(), nullptr, false);
    if (!document.is_object() || !document.contains("version") ||
        !document["version"].is_number_integer() || !document.contains("programs") ||
        !document["programs"].is_array())
        return broken("not a list of learned programs");
    if (document["version"].get<long long>() != kVersion)
        return broken("a version this Meridel does not know");
    LearnedProgramsFile read;
    for (const auto& item : document["programs"]) {
        if (!item.is_object() || !item.contains("application") || !item.contains("program") ||
            !item["application"].is_string() || !item["program"].is_string())
            return broken("an entry without its application or program");
        LearnedProgram learned{item["application"].get<std::string>(),
                               item["program"].get<std::string>(), 0};
        // A missing stamp stays 0, which `LaunchLearning::programsOf` takes as unknown: such an
        // entry is not forgotten when its application changes.
        if (item.contains("applicationModified") && item["applicationModified"].is_number_integer())
            learned.applicationModified = item["applicationModified"].get<std::int64_t>();
        if (!learned.application.is_absolute() || !learned.program.is_absolute())
            return broken("a path that is not absolute");
        // Checked again on reading, because the file may hold entries this rule does not allow.
        if (!isLearnableProgram(learned.program)) {
            std::fprintf(stderr,
                         "Meridel: %s names %s, a program no application may own; it is left "
                         "out\n",
                         file.c_str(), learned.program.c_str());
            continue;
        }
        read.programs.push_back(std::move(learned));
    }
    return read;
}

// Returns false after reporting the reason on stderr; the list in memory is unaffected.
bool writeLearnedPrograms(const fs::path& file, const std::vector<LearnedProgram>& programs) {
    if (const auto failure = preparePrivateFolder(file.parent_path())) {
        std::fprintf(stderr, "Meridel: learned programs are not saved: %s\n", failure->c_str());
        return false;
    }
    nlohmann::json list = nlohmann::json::array();
    for (const auto& learned : programs)
        list.push_back({{"application", learned.application.string()},
                        {"program", learned.program.string()},
                        {"applicationModified", learned.applicationModified}});
    const nlohmann::json document{{"version", kVersion}, {"programs", list}};
    const auto written = writeFileAtomically(file, document.dump(2) + "\n");
    if (!written) {
        std::fprintf(stderr, "Meridel: learned programs are not saved to %s: %s\n", file.c_str(),
                     std::strerror(written.error().code));
        return false;
    }
    return true;
}

// A stamp to compare for equality only, as it counts from the file clock's own epoch. For a bundle
// the property list is asked, since a folder's time does not change when a file deeper inside is
// rewritten. Failure gives 0: a program learned with stamp 1700 whose entry has since been removed
// now compares 1700 with 0 and is forgotten, while one learned with 0 is kept.
std::int64_t modificationStamp(const fs::path& application) {
    std::error_code error;
    const auto modified = fs::last_write_time(
        isDesktopEntryPath(application) ? application : application / "Contents" / "Info.plist",
        error);
    if (error)
        return 0;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch())
        .count();
}

} // namespace meridel::linux_platform
