// Opens the system's zone files in every way a program can, and prints one JSON line per way:
// which file it got (device and inode, or whether it is the library's in-memory stand-in), the
// error, and for /etc/timezone what it read. Never writes to what it opens.
//
// It also defines memfd_create, which the library calls while answering /etc/timezone: from
// there it opens /etc/timezone once more, so the library's hook is re-entered from its own path.
// With MERIDEL_TEST_MEMFD set, that memfd_create refuses flags as some kernels do:
// "sealed-only" refuses a file not sealed against execution (EACCES, as Linux 6.3 to 6.5 do where
// vm.memfd_noexec is 2), "unsealed-only" refuses MFD_NOEXEC_SEAL (EINVAL, as older kernels do).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::string nestedOpen = "not-reached";
bool insideMemfd = false;
bool mainStarted = false; // the library's own set-up calls memfd_create too: not counted

bool isStandIn(int fd) {
    char link[256];
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(path.c_str(), link, sizeof link - 1);
    if (length <= 0)
        return false;
    link[length] = '\0';
    return std::strncmp(link, "/memfd:meridel-timezone", 23) == 0;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "\"";
}

// Prints what `fd` is; closes it unless told otherwise.
void report(const char* name, int fd, bool readText, bool closeAfter = true) {
    if (fd < 0) {
        std::printf("{\"case\":\"%s\",\"opened\":false,\"errno\":%d}\n", name, errno);
        return;
    }
    struct stat status {};
    ::fstat(fd, &status);
    std::string text;
    if (readText) {
        char buffer[256];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0)
            text.assign(buffer, static_cast<std::size_t>(count));
    }
    const bool closeOnExec = (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
    const bool standIn = isStandIn(fd);
    // Only the stand-in is ever written to: it must refuse.
    const bool writeRefused = standIn && ::write(fd, "x", 1) < 0;
    std::printf("{\"case\":\"%s\",\"opened\":true,\"device\":%llu,\"inode\":%llu,\"standIn\":%s,"
                "\"text\":%s,\"closeOnExec\":%s,\"writeRefused\":%s}\n",
                name, static_cast<unsigned long long>(status.st_dev),
                static_cast<unsigned long long>(status.st_ino), standIn ? "true" : "false",
                quoted(text).c_str(), closeOnExec ? "true" : "false",
                writeRefused ? "true" : "false");
    if (closeAfter)
        ::close(fd);
}

void reportFile(const char* name, FILE* file, bool readText) {
    if (!file) {
        report(name, -1, false);
        return;
    }
    report(name, fileno(file), readText, false);
    std::fclose(file);
}

} // namespace

// Called by the library while it answers an open of /etc/timezone.
extern "C" int memfd_create(const char* name, unsigned flags) {
    constexpr unsigned kNoExecSeal = 0x0008U;
    const char* kernel = std::getenv("MERIDEL_TEST_MEMFD");
    const bool sealed = (flags & kNoExecSeal) != 0;
    if (kernel && ((std::strcmp(kernel, "sealed-only") == 0 && !sealed) ||
                   (std::strcmp(kernel, "unsealed-only") == 0 && sealed))) {
        errno = sealed ? EINVAL : EACCES;
        return -1;
    }
    if (mainStarted && !insideMemfd) {
        insideMemfd = true;
        const int fd = ::open("/etc/timezone", O_RDONLY);
        nestedOpen = fd < 0 ? "error" : isStandIn(fd) ? "stand-in" : "real";
        if (fd >= 0)
            ::close(fd);
        insideMemfd = false;
    }
    return static_cast<int>(::syscall(SYS_memfd_create, name, flags));
}

int main() {
    mainStarted = true;
    const int folder = ::open("/tmp", O_RDONLY | O_DIRECTORY);

    // Read-only: the configured zone.
    report("open", ::open("/etc/localtime", O_RDONLY), false);
    report("open64-cloexec", ::open64("/etc/localtime", O_RDONLY | O_CLOEXEC), false);
    report("openat", ::openat(folder, "/etc/localtime", O_RDONLY), false);
    report("openat64", ::openat64(AT_FDCWD, "/etc/localtime", O_RDONLY), false);
    reportFile("fopen-r", std::fopen("/etc/localtime", "r"), false);
    reportFile("fopen-re", std::fopen("/etc/localtime", "re"), false);
    reportFile("fopen64-rb", ::fopen64("/etc/localtime", "rb"), false);

    // Write intent: the real file, untouched (nothing is written, nothing truncated).
    report("open-create", ::open("/etc/localtime", O_RDONLY | O_CREAT, 0644), false);
    report("open64-readwrite", ::open64("/etc/localtime", O_RDWR), false);
    report("openat-append", ::openat(folder, "/etc/localtime", O_WRONLY | O_APPEND), false);
    report("openat64-readwrite", ::openat64(folder, "/etc/localtime", O_RDWR), false);
    reportFile("fopen-rplus", std::fopen("/etc/localtime", "r+"), false);
    reportFile("fopen64-append", ::fopen64("/etc/localtime", "a"), false);
    report("timezone-readwrite", ::open("/etc/timezone", O_RDWR), false);

    // /etc/timezone after every descriptor above 2 was closed: each open its own file.
    ::close_range(3, ~0u, 0);
    const int first = ::open("/etc/timezone", O_RDONLY | O_CLOEXEC);
    const int second = ::openat(AT_FDCWD, "/etc/timezone", O_RDONLY);
    report("timezone-first", first, true);
    report("timezone-second", second, true);
    reportFile("timezone-fopen", std::fopen("/etc/timezone", "r"), true);
    std::printf("{\"case\":\"nested\",\"result\":\"%s\"}\n", nestedOpen.c_str());
    return 0;
}
