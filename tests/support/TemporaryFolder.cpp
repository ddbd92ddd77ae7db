/*
 * Changes a test's surroundings and puts them back in destructors: a temporary folder, an
 * environment variable and the file size limit. The last two belong to the whole process, so
 * objects that change the same setting must end in the reverse order of their creation to bring
 * back the first value.
 */
#include "TemporaryFolder.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>

namespace meridel::testing {

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder() {
    // mkdtemp creates the folder and replaces the X's in place, so `pattern` holds the real name
    // afterwards.
    std::string pattern = (fs::temp_directory_path() / "meridel-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(path_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // A folder is opened up before the iterator's next step enters it. Symbolic links are left
        // out because the change would follow them to a target that may lie outside.
        if (it->is_directory(error) && !it->is_symlink(error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path_, error);
}

fs::path TemporaryFolder::write(std::string_view relativePath, std::string_view contents) const {
    const fs::path file = path_ / relativePath;
    fs::create_directories(file.parent_path());
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!stream)
        throw std::runtime_error("cannot write " + file.string());
    return file;
}

std::string readText(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream buffer;
    buffer << stream.rdbuf();
    return buffer.str();
}

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    // Tells an unset variable from one set to "", which must come back as set.
    hadValue_ = old != nullptr;
    if (old)
        oldValue_ = old;
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
    // Makes the C library take up the new zone at once.
    if (name_ == "TZ")
        ::tzset();
}

ScopedEnvironment::~ScopedEnvironment() {
    if (hadValue_)
        ::setenv(name_.c_str(), oldValue_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
    if (name_ == "TZ")
        ::tzset();
}

ScopedFileSizeLimit::ScopedFileSizeLimit(std::size_t bytes) {
    // Ignored before the limit is lowered, since the signal's default action ends the process; the
    // destructor undoes the two in reverse.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limited = old_;
    // The hard limit stays as it was, so the destructor can raise the soft one again without
    // privileges.
    limited.rlim_cur = static_cast<rlim_t>(bytes);
    if (::setrlimit(RLIMIT_FSIZE, &limited) != 0)
        throw std::runtime_error("setrlimit failed");
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
}

} // namespace meridel::testing
