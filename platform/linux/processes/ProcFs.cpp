/*
 * Answers questions about processes by opening files and links below `root_` and parsing what they
 * hold. Apart from the root, the one thing kept between calls is an open descriptor of
 * /proc/loadavg; the rest is read afresh at each call. A process can end, or its id pass to
 * another, between two reads, so failure is an ordinary result: nullopt, false or an empty list.
 * `read` joins owner, stat, program and arguments into one record, while `children` lists the ids
 * and reads the stat of each.
 */
#include "processes/ProcFs.h"
#include "UniqueFd.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace meridel::linux_platform {

namespace {

// Reads a small /proc file in one go (these files are generated on read and have no size).
// Some lie in a process's own view of the file system (its root), which the process chooses:
// the open does not wait (a FIFO put there would block it for good) and only a regular file is
// read.
std::optional<std::string> readProcFile(const std::filesystem::path& path, std::size_t limit) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return std::nullopt;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    // The limit ends the reading but does not cut the text: it is checked after a whole chunk is
    // appended, so up to 4095 bytes more than `limit` can come back. With a limit of 256, one read
    // may already bring 4096. The caller is not told that more was left.
    std::string contents;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (count == 0)
            break;
        contents.append(buffer, static_cast<std::size_t>(count));
        if (contents.size() >= limit)
            break;
    }
    return contents;
}

// "<root>/<pid>/<name>" in a buffer of the caller's: the paths of the files read of every new
// process are built without allocating.
struct ProcessPath {
    // An empty name gives the process's folder itself: "/proc" with 1234 and "stat" makes
    // "/proc/1234/stat", with "" it makes "/proc/1234".
    char text[160];
    ProcessPath(const std::filesystem::path& root, pid_t pid, const char* name) {
        const int length = std::snprintf(text, sizeof text, "%s/%d%s%s", root.c_str(),
                                         static_cast<int>(pid), *name ? "/" : "", name);
        // snprintf returns the length the whole text needs without its final NUL, so 160 is
        // already too long. The path is emptied because a cut one could name another process: "12"
        // instead of "1234".
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof text)
            text[0] = '\0'; // a root this long is a test's; nothing is found there
    }
    const char* c_str() const { return text; }
};

// Reads a file the kernel makes for the process itself (never one in the process's view of the
// file system), small enough to come in one read: /proc/PID/stat.
std::optional<std::string> readKernelFile(const ProcessPath& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return std::nullopt;
    char buffer[2048];
    ssize_t count = 0;
    do
        count = ::read(fd.get(), buffer, sizeof buffer);
    while (count < 0 && errno == EINTR);
    // A full buffer may mean that the text goes on, so it is refused rather than parsed in part.
    // An empty read passes here and fails in `parseProcessStat`.
    if (count < 0 || static_cast<std::size_t>(count) >= sizeof buffer)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(count));
}

// Accepts the text only when all of it is the number: "12a", " 12", "+12" and "" give nullopt, as
// does a value too large for the type. A minus sign is taken for signed types only.
template <class Number>
std::optional<Number> parseNumber(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<ProcessStat> parseProcessStat(std::string_view text) {
    // From the first '(' to the last ')': "7 (a) b) S 1" gives the name "a) b", and the fields
    // start at " S 1".
    const auto nameStart = text.find('(');
    const auto close = text.rfind(')');
    if (nameStart == std::string_view::npos || close == std::string_view::npos || close < nameStart)
        return std::nullopt;
    std::string_view rest = text.substr(close + 1);

    // Fields after the name, space-separated: 3 state, 4 ppid, ... 9 flags, ... 22 starttime.
    std::vector<std::string_view> fields;
    // Field N of the file lands at index N - 3: the state (3) at 0, the parent (4) at 1, the flags
    // (9) at 6 and the start time (22) at 19. Twenty fields therefore reach just far enough, and
    // the rest of the line is left alone.
    while (!rest.empty() && fields.size() < 20) {
        const auto start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        const auto end = rest.find_first_of(" \n");
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    if (fields.size() < 20 || fields[0].size() != 1)
        return std::nullopt;
    const auto parent = parseNumber<pid_t>(fields[1]);
    const auto flags = parseNumber<std::uint32_t>(fields[6]);
    const auto start = parseNumber<std::uint64_t>(fields[19]);
    // Without parent, flags or start time there is no record at all. The four fields read further
    // down fall back to their defaults instead.
    if (!parent || !flags || !start)
        return std::nullopt;
    ProcessStat made{std::string(text.substr(nameStart + 1, close - nameStart - 1)), fields[0][0],
                     *parent, *start, *flags};
    // The terminal's foreground group is -1 without one.
    const auto signedField = [&](std::size_t index) -> std::optional<std::int64_t> {
        std::string_view field = fields[index];
        const bool negative = !field.empty() && field.front() == '-';
        if (negative)
            field.remove_prefix(1);
        const auto value = parseNumber<std::int64_t>(field);
        if (!value)
            return std::nullopt;
        return negative ? -*value : *value;
    };
    made.processGroup = static_cast<pid_t>(signedField(2).value_or(0));
    made.session = static_cast<pid_t>(signedField(3).value_or(0));
    made.terminal = static_cast<std::int32_t>(signedField(4).value_or(0));
    made.terminalForeground = static_cast<pid_t>(signedField(5).value_or(-1));
    return made;
}

std::vector<pid_t> ProcFs::processIds() const {
    std::vector<pid_t> ids;
    DIR* folder = ::opendir(root_.c_str());
    if (!folder)
        return ids;
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        // Skips the entries that are not processes, such as "self" or "sys", before trying to
        // parse them. `parseNumber` then drops names that only begin with a digit.
        if (name[0] < '1' || name[0] > '9')
            continue;
        if (const auto pid = parseNumber<pid_t>(name))
            ids.push_back(*pid);
    }
    ::closedir(folder);
    return ids;
}

std::optional<pid_t> ProcFs::newestProcessId() const {
    // "0.12 0.34 0.56 2/345 6789": the last field. Asked at every scan, idle or not: the real
    // file stays open and is read again from its start, one call instead of five.
    std::optional<std::string> text;
    if (root_ == "/proc") {
        // Opened once and shared by every `ProcFs` on "/proc". Should that open fail, it is not
        // tried again, and each call takes the slower way through `readProcFile` below. `pread` at
        // offset 0 does not use or move the descriptor's position, so nothing has to be rewound.
        static const UniqueFd loadavg(::open("/proc/loadavg", O_RDONLY | O_CLOEXEC));
        char buffer[256];
        const ssize_t count = loadavg ? ::pread(loadavg.get(), buffer, sizeof buffer, 0) : -1;
        if (count > 0)
            text.emplace(buffer, static_cast<std::size_t>(count));
    }
    if (!text)
        text = readProcFile(root_ / "loadavg", 256);
    if (!text)
        return std::nullopt;
    std::string_view fields(*text);
    // The line ends in a newline, which `parseNumber` would refuse as part of the last field.
    while (!fields.empty() && std::isspace(static_cast<unsigned char>(fields.back())))
        fields.remove_suffix(1);
    const auto space = fields.find_last_of(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    return parseNumber<pid_t>(fields.substr(space + 1));
}

std::optional<ProcessStat> ProcFs::stat(pid_t pid) const {
    const auto text = readKernelFile(ProcessPath(root_, pid, "stat"));
    if (!text)
        return std::nullopt;
    return parseProcessStat(*text);
}

std::optional<uid_t> ProcFs::owner(pid_t pid) const {
    // Inside the class, `stat` means the member function: the type needs `struct` in front and the
    // system call its leading `::`.
    struct stat status {};
    if (::stat(ProcessPath(root_, pid, "").c_str(), &status) != 0)
        return std::nullopt;
    return status.st_uid;
}

std::optional<ProcessInfo> ProcFs::read(pid_t pid, bool withArguments,
                                        std::optional<uid_t> knownOwner) const {
    ProcessInfo info;
    info.pid = pid;
    const auto uid = knownOwner ? knownOwner : owner(pid);
    const auto processStat = stat(pid);
    // Owner and stat are required; the program is not. When its link cannot be read, the record is
    // still returned, with `executable` empty and device and inode 0.
    if (!uid || !processStat)
        return std::nullopt;
    info.uid = *uid;
    info.stat = *processStat;

    // The program is read after the flags: once they say the exec is done, the link names the
    // new program.
    char target[4096];
    const ssize_t length =
        ::readlink(ProcessPath(root_, pid, "exe").c_str(), target, sizeof target);
    // `readlink` cuts a long target without telling, so a full buffer counts as no answer. It adds
    // no final NUL either, hence the explicit length. For a program whose file was deleted, the
    // kernel's " (deleted)" stays at the end of the path.
    if (length > 0 && static_cast<std::size_t>(length) < sizeof target) {
        if (const auto identity = executableIdentity(pid)) {
            info.executableDevice = identity->first;
            info.executableInode = identity->second;
        }
        info.executable =
            std::filesystem::path(std::string(target, static_cast<std::size_t>(length)));
    }

    // An empty list can mean that the arguments were not asked for, could not be read or do not
    // exist.
    if (withArguments)
        info.arguments = arguments(pid);
    return info;
}

std::optional<std::pair<dev_t, ino_t>> ProcFs::executableIdentity(pid_t pid) const {
    // The link leads straight to the program's file, and the numbers are the kernel's own:
    // nothing is asked of the file's server, which a hung network mount would never answer.
    struct statx status {};
    const ProcessPath link(root_, pid, "exe");
    // The call can succeed without filling in every field, so `stx_mask` is checked before the
    // inode is used.
    if (::statx(AT_FDCWD, link.c_str(), AT_STATX_DONT_SYNC, STATX_INO, &status) != 0 ||
        !(status.stx_mask & STATX_INO))
        return std::nullopt;
    return std::pair{static_cast<dev_t>(makedev(status.stx_dev_major, status.stx_dev_minor)),
                     static_cast<ino_t>(status.stx_ino)};
}

std::optional<std::filesystem::path> ProcFs::workingFolder(pid_t pid) const {
    std::error_code error;
    // The overload with an error code is used so that a process that has gone gives none instead
    // of an exception.
    auto folder = std::filesystem::read_symlink(root_ / std::to_string(pid) / "cwd", error);
    if (error || folder.empty())
        return std::nullopt;
    return folder;
}

std::optional<std::string> ProcFs::descriptorTarget(pid_t pid, int fd) const {
    std::error_code error;
    auto target = std::filesystem::read_symlink(
        root_ / std::to_string(pid) / "fd" / std::to_string(fd), error);
    if (error || target.empty())
        return std::nullopt;
    return target.string();
}

std::vector<std::pair<int, bool>> ProcFs::descriptorsOf(pid_t pid, std::string_view target) const {
    std::vector<std::pair<int, bool>> found;
    const auto folder = root_ / std::to_string(pid);
    DIR* descriptors = ::opendir((folder / "fd").c_str());
    if (!descriptors)
        return found;
    while (const dirent* entry = ::readdir(descriptors)) {
        const auto fd = parseNumber<int>(entry->d_name);
        // Drops "." and "..", which are no numbers. A descriptor closed since it was listed has no
        // target, and an empty optional equals no text.
        if (!fd || descriptorTarget(pid, *fd) != target)
            continue;
        // "flags:\t0100002" in octal: the access mode is its two lowest bits.
        bool reads = false;
        if (const auto info = readProcFile(folder / "fdinfo" / entry->d_name, 4096)) {
            const auto at = info->find("flags:");
            if (at != std::string::npos) {
                // Six skips "flags:", and strtoul passes over the tab itself. 0100002 leaves 2
                // (O_RDWR), so it reads; 0100001 leaves 1 (O_WRONLY), so it does not. If fdinfo
                // cannot be read, the descriptor is still listed, as not reading.
                const auto value = std::strtoul(info->c_str() + at + 6, nullptr, 8);
                const auto mode = value & O_ACCMODE;
                reads = mode == O_RDONLY || mode == O_RDWR;
            }
        }
        found.emplace_back(*fd, reads);
    }
    ::closedir(descriptors);
    return found;
}

std::optional<std::string> ProcFs::waitChannel(pid_t pid) const {
    auto text = readProcFile(root_ / std::to_string(pid) / "wchan", 256);
    if (!text || text->empty() || *text == "0")
        return std::nullopt;
    return text;
}

bool ProcFs::waitsForAChild(pid_t pid) const {
    const std::filesystem::path tasks = root_ / std::to_string(pid) / "task";
    std::error_code error;
    // Threads may end during the walk. `increment` reports a failure through `error`, where `++`
    // would throw; the walk then stops and the answer is false. A wchan that cannot be read
    // matches nothing.
    for (std::filesystem::directory_iterator it(tasks, error), end; !error && it != end;
         it.increment(error))
        if (readProcFile(it->path() / "wchan", 256) == "do_wait")
            return true;
    return false;
}

std::optional<std::string> ProcFs::controlGroups(pid_t pid) const {
    return readProcFile(root_ / std::to_string(pid) / "cgroup", 16 * 1024);
}

std::vector<std::string> ProcFs::arguments(pid_t pid) const {
    std::vector<std::string> list;
    if (const auto commandLine = readProcFile(root_ / std::to_string(pid) / "cmdline", 64 * 1024)) {
        std::string_view rest = *commandLine;
        // Each argument ends in a NUL: "ls\0-l\0" gives "ls" and "-l", with no empty one after the
        // last NUL. Empty arguments in between are kept, so positions stay right: "a\0\0b\0" gives
        // three.
        while (!rest.empty()) {
            const auto end = rest.find('\0');
            list.emplace_back(rest.substr(0, end));
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 1);
        }
    }
    return list;
}

namespace {

// Reading stops once this many bytes have come; variables further on are not found.
constexpr std::size_t kLargestEnvironment = 1024 * 1024;

// Calls `visit(name, value)` for each NAME=VALUE of a NUL-separated environment block.
template <typename Visit>
void forEachVariable(std::string_view block, Visit&& visit) {
    // `visit` returns true to go on and false to stop. Name and value point into `block` and must
    // be copied to outlive it. The first '=' divides them: "A=b=c" is "A" with "b=c", while "=x"
    // and "x" are passed over.
    while (!block.empty()) {
        const auto end = block.find('\0');
        const std::string_view variable = block.substr(0, end);
        if (const auto equals = variable.find('='); equals != std::string_view::npos && equals > 0)
            if (!visit(variable.substr(0, equals), variable.substr(equals + 1)))
                return;
        if (end == std::string_view::npos)
            break;
        block.remove_prefix(end + 1);
    }
}

} // namespace

std::optional<std::string> ProcFs::environmentValue(pid_t pid, std::string_view name) const {
    const auto environment =
        readProcFile(root_ / std::to_string(pid) / "environ", kLargestEnvironment);
    // None stands both for an environment that cannot be read and for a variable that is not set;
    // a variable set to nothing gives an empty string.
    if (!environment)
        return std::nullopt;
    std::optional<std::string> found;
    forEachVariable(*environment, [&](std::string_view variable, std::string_view value) {
        if (variable != name)
            return true;
        found = std::string(value);
        return false;
    });
    return found;
}

std::optional<std::map<std::string, std::string>>
ProcFs::environmentValues(pid_t pid, std::initializer_list<std::string_view> names) const {
    const auto environment =
        readProcFile(root_ / std::to_string(pid) / "environ", kLargestEnvironment);
    if (!environment || environment->empty())
        return std::nullopt;
    std::map<std::string, std::string> values;
    forEachVariable(*environment, [&](std::string_view variable, std::string_view value) {
        // `try_emplace` keeps the first of two equal names, the same one that `environmentValue`
        // returns.
        if (std::find(names.begin(), names.end(), variable) != names.end())
            values.try_emplace(std::string(variable), value);
        return true;
    });
    return values;
}

std::optional<std::string> ProcFs::flatpakApplication(pid_t pid) const {
    // The right-hand part must stay relative: joined with "/.flatpak-info", the path would drop
    // the process's folder and name the reader's own root.
    const auto info = readProcFile(root_ / std::to_string(pid) / "root/.flatpak-info", 64 * 1024);
    if (!info)
        return std::nullopt;
    bool inApplication = false;
    std::string_view rest = *info;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // Moved on before the line is looked at, so that the `continue` below cannot meet the same
        // line again.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        // Any group header opens or closes the search, so a "name=" in another group is not taken.
        if (line.starts_with('[')) {
            inApplication = line == "[Application]";
            continue;
        }
        // An empty "name=" (5 characters) does not count, and the search goes on.
        if (inApplication && line.starts_with("name=") && line.size() > 5)
            return std::string(line.substr(5));
    }
    return std::nullopt;
}

std::vector<pid_t> ProcFs::taskChildren(pid_t pid) const {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator(root_ / std::to_string(pid) / "task", error)) {
        const auto list = readProcFile(task.path() / "children", 64 * 1024);
        if (!list)
            continue;
        std::string_view rest = *list;
        while (!rest.empty()) {
            const auto end = rest.find(' ');
            pid_t child = 0;
            const auto word = rest.substr(0, end);
            // Only the start of the word has to be a number here, unlike in `parseNumber`, so a
            // newline after the last id does no harm. Empty words, as between two spaces, fail to
            // parse and are skipped.
            if (std::from_chars(word.data(), word.data() + word.size(), child).ec == std::errc() &&
                child > 0)
                found.push_back(child);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
    }
    return found;
}

std::vector<pid_t> ProcFs::children(pid_t pid) const {
    std::vector<pid_t> found;
    // Reads the stat of every process, so its cost grows with the whole system and not with the
    // number of children. Zombies are left out, which `taskChildren` does not do.
    for (const pid_t candidate : processIds())
        if (const auto processStat = stat(candidate);
            processStat && processStat->parent == pid && !processStat->isZombie())
            found.push_back(candidate);
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace meridel::linux_platform
