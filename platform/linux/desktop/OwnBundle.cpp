#include "desktop/OwnBundle.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <utility>

#include "records/ApplicationBundle.h"

namespace meridel::linux_platform {

std::optional<std::filesystem::path> ownProgram() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink(kOwnProgramLink, error);
    if (error)
        return std::nullopt;
    return executable;
}

std::optional<std::filesystem::path> bundledCompatibilityLibrary() {
    const auto program = ownProgram();
    if (!program)
        return std::nullopt;
    return program->parent_path().parent_path() / "Frameworks" / "MeridelShim.so";
}

namespace {

struct OwnCommandLines {
    std::mutex mutex;
    std::set<std::pair<dev_t, ino_t>> programs;

    void add(const std::filesystem::path& program) {
        struct stat status {};
        if (::stat(program.c_str(), &status) == 0)
            programs.insert({status.st_dev, status.st_ino});
    }
    void forget(const std::filesystem::path& program) {
        struct stat status {};
        if (::stat(program.c_str(), &status) == 0)
            programs.erase({status.st_dev, status.st_ino});
    }
};

// Looked up once: the bundle does not move while Meridel runs from it.
OwnCommandLines& ownCommandLines() {
    static OwnCommandLines* lines = [] {
        auto* made = new OwnCommandLines;
        if (const auto self = ownProgram())
            made->add(self->parent_path() / "meridel");
        return made;
    }();
    return *lines;
}

} // namespace

bool isOwnCommandLine(dev_t device, ino_t inode) {
    auto& lines = ownCommandLines();
    const std::lock_guard lock(lines.mutex);
    return inode != 0 && lines.programs.count({device, inode}) > 0;
}

void addOwnCommandLine(const std::filesystem::path& program) {
    auto& lines = ownCommandLines();
    const std::lock_guard lock(lines.mutex);
    lines.add(program);
}

void forgetOwnCommandLine(const std::filesystem::path& program) {
    auto& lines = ownCommandLines();
    const std::lock_guard lock(lines.mutex);
    lines.forget(program);
}

std::optional<std::string> ownBundleIdentifier() {
    const auto executable = ownProgram();
    if (!executable)
        return std::nullopt;
    return bundleIdentifierOfExecutable(*executable);
}

} // namespace meridel::linux_platform
