/*
 * Builds a child's environment and starts the child with posix_spawn. Everything that must differ
 * from Meridel's own process is described beforehand as spawn attributes and file actions, and the
 * child applies them before its exec. A set-up step that fails is remembered and checked once,
 * before anything is started. The result is either the new process id, whose exit the caller has
 * to collect, or an error number.
 */
#include "Launcher.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>

#include "storage/UserFolders.h"

namespace meridel::linux_platform {

namespace {

constexpr std::string_view kLaunchedDesktopFileVariable = "GIO_LAUNCHED_DESKTOP_FILE";
constexpr std::string_view kLaunchedDesktopFilePidVariable = "GIO_LAUNCHED_DESKTOP_FILE_PID";

// The spawn's attributes and file actions, destroyed with the object; the first failure to set
// one up is kept, so that a launch never goes on with half of them.
class SpawnSetUp {
public:
    SpawnSetUp() {
        check(::posix_spawnattr_init(&attributes_));
        // Each flag is set only while no failure is recorded, so the destructor never destroys an
        // object whose init failed.
        if (failure_ == 0)
            attributesMade_ = true;
        check(::posix_spawn_file_actions_init(&actions_));
        if (failure_ == 0)
            actionsMade_ = true;
    }
    ~SpawnSetUp() {
        if (actionsMade_)
            ::posix_spawn_file_actions_destroy(&actions_);
        if (attributesMade_)
            ::posix_spawnattr_destroy(&attributes_);
    }
    // A copy would destroy the same attributes and actions a second time.
    SpawnSetUp(const SpawnSetUp&) = delete;
    SpawnSetUp& operator=(const SpawnSetUp&) = delete;

    // Records the result of one set-up call (0, or an error number).
    void check(int result) {
        // Later results do not replace the first error, so the caller reports the original cause
        // and not one that followed from it.
        if (failure_ == 0 && result != 0)
            failure_ = result;
    }
    int failure() const { return failure_; }
    posix_spawnattr_t* attributes() { return &attributes_; }
    posix_spawn_file_actions_t* actions() { return &actions_; }

private:
    posix_spawnattr_t attributes_{};
    posix_spawn_file_actions_t actions_{};
    bool attributesMade_ = false;
    bool actionsMade_ = false;
    int failure_ = 0;
};

} // namespace

std::vector<std::string>
mergedEnvironment(char** environment,
                  const std::optional<std::map<std::string, std::string>>& additions) {
    std::vector<std::string> merged;
    // The strings are copied, so the result does not depend on later changes to the environment. A
    // null environment leaves just the additions. An entry without '=' counts as all name.
    for (char** entry = environment; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        const std::string name(text.substr(0, equals));
        // The filter applies to inherited entries only; a launcher variable named in the additions
        // is still appended below.
        if ((additions && additions->count(name)) || name == kLaunchedDesktopFileVariable ||
            name == kLaunchedDesktopFilePidVariable)
            continue;
        merged.emplace_back(text);
    }
    if (additions) {
        for (const auto& [name, value] : *additions)
            merged.push_back(name + "=" + value);
    }
    return merged;
}

Result<pid_t, OsError> spawnDetached(const std::filesystem::path& executable,
                                     const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& environment,
                                     const std::optional<std::filesystem::path>& workingFolder,
                                     OutputStreams streams) {
    // These arrays point into the caller's strings, which must stay unchanged until the spawn
    // returns. The executable is not put in front: the caller gives the program's name as the
    // first argument.
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    SpawnSetUp setUp;
    // Blocked and ignored signals survive an exec, so the mask is emptied and the dispositions are
    // set to default. SIGKILL and SIGSTOP are left out because their dispositions cannot be
    // changed.
    sigset_t signals;
    sigemptyset(&signals);
    setUp.check(::posix_spawnattr_setsigmask(setUp.attributes(), &signals));
    sigfillset(&signals);
    sigdelset(&signals, SIGKILL);
    sigdelset(&signals, SIGSTOP);
    setUp.check(::posix_spawnattr_setsigdefault(setUp.attributes(), &signals));
    // The mask and default set take effect only with their flags here.
    setUp.check(::posix_spawnattr_setflags(
        setUp.attributes(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));

    setUp.check(::posix_spawn_file_actions_addopen(setUp.actions(), STDIN_FILENO, "/dev/null",
                                                   O_RDONLY, 0));
    // File actions run in the order they are added. With output on descriptor 5, it is first
    // duplicated onto 1 and then closed by the closefrom below; the other way round, the
    // duplication would find 5 closed.
    if (streams.output >= 0)
        setUp.check(
            ::posix_spawn_file_actions_adddup2(setUp.actions(), streams.output, STDOUT_FILENO));
    if (streams.error >= 0)
        setUp.check(
            ::posix_spawn_file_actions_adddup2(setUp.actions(), streams.error, STDERR_FILENO));
    // The program gets standard input, output and error, nothing else Meridel holds: a
    // descriptor opened by any of its threads without close-on-exec stays behind.
    setUp.check(::posix_spawn_file_actions_addclosefrom_np(setUp.actions(), STDERR_FILENO + 1));
    // The folder is tested first because a failing chdir action would fail the whole start. If the
    // wanted folder has been deleted, the home folder is used, and "/" if that is missing too.
    const auto home = userHomeFolder();
    std::error_code missing;
    const std::string folder =
        workingFolder && std::filesystem::is_directory(*workingFolder, missing)
            ? workingFolder->string()
        : home && std::filesystem::is_directory(*home, missing) ? home->string()
                                                                : "/";
    setUp.check(::posix_spawn_file_actions_addchdir_np(setUp.actions(), folder.c_str()));
    if (setUp.failure() != 0)
        return OsError{setUp.failure()};

    pid_t child = 0;
    // posix_spawn returns the error number itself instead of setting errno, and it does not search
    // PATH. A relative executable is looked up after the change of folder, so it is relative to
    // the child's folder, not Meridel's.
    const int error = ::posix_spawn(&child, executable.c_str(), setUp.actions(), setUp.attributes(),
                                    argv.data(), envp.data());
    if (error != 0)
        return OsError{error};
    return child;
}

} // namespace meridel::linux_platform
