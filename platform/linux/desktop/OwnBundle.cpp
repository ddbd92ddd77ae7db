#include "desktop/OwnBundle.h"

#include <filesystem>
#include <map>
#include <mutex>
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
    // "X/Contents/MacOS/program" goes up twice to "X/Contents" before the library's part is added.
    return program->parent_path().parent_path() / "Frameworks" / "MeridelShim.so";
}

namespace {

struct OwnPrograms {
    std::mutex mutex;
    std::map<std::pair<dev_t, ino_t>, OwnProgram> programs;

    void add(const std::filesystem::path& program, OwnProgram kind) {
        struct stat status {};
        if (::stat(program.c_str(), &status) == 0)
            programs[{status.st_dev, status.st_ino}] = kind;
    }
    void forget(const std::filesystem::path& program) {
        struct stat status {};
        if (::stat(program.c_str(), &status) == 0)
            programs.erase({status.st_dev, status.st_ino});
    }
};

// Looked up once: the bundle does not move while Meridel runs from it.
OwnPrograms& ownPrograms() {
    static OwnPrograms* own = [] {
        auto* made = new OwnPrograms;
        if (const auto self = ownProgram()) {
            made->add(self->parent_path() / "Meridel", OwnProgram::program);
            made->add(self->parent_path() / "meridel", OwnProgram::commandLine);
        }
        return made;
    }();
    return *own;
}

} // namespace

OwnProgram ownProgramOf(dev_t device, ino_t inode) {
    auto& own = ownPrograms();
    const std::lock_guard lock(own.mutex);
    const auto found = own.programs.find({device, inode});
    return inode == 0 || found == own.programs.end() ? OwnProgram::none : found->second;
}

void addOwnProgram(const std::filesystem::path& program, OwnProgram kind) {
    auto& own = ownPrograms();
    const std::lock_guard lock(own.mutex);
    own.add(program, kind);
}

void forgetOwnProgram(const std::filesystem::path& program) {
    auto& own = ownPrograms();
    const std::lock_guard lock(own.mutex);
    own.forget(program);
}

std::optional<std::string> ownBundleIdentifier() {
    const auto executable = ownProgram();
    if (!executable)
        return std::nullopt;
    return bundleIdentifierOfExecutable(*executable);
}

} // namespace meridel::linux_platform
