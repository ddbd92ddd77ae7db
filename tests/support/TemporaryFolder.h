#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/resource.h>

namespace meridel::testing {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away (permissions restored first, so read-only fixtures are removed too).
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // Writes a file (creating its folders) and returns its path.
    std::filesystem::path write(std::string_view relativePath, std::string_view contents) const;

private:
    std::filesystem::path path_;
};

// The whole contents of a file, or "" when it cannot be read.
std::string readText(const std::filesystem::path& path);

// Sets an environment variable for the life of the object, then restores the old value.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    bool hadValue_;
    std::string oldValue_;
};

// A throwaway user data folder ($XDG_DATA_HOME) for the life of the object. As a base class
// listed before a fixture's workspace, it is set before the workspace's threads start and
// restored only after they end.
struct DataHome {
    TemporaryFolder data;
    ScopedEnvironment home{"XDG_DATA_HOME", data.path().c_str()};
};

// Limits the size of files this process writes (RLIMIT_FSIZE) for a while, so that a write
// fails half-way with EFBIG even for the superuser; SIGXFSZ is ignored meanwhile.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(std::size_t bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int);
};

} // namespace meridel::testing
