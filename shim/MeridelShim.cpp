// MeridelShim: loaded with LD_PRELOAD into programs Meridel launches in compatibility mode.
// At load it removes itself from LD_PRELOAD (so the program's children do not load it), decides
// through the gate whether to act, and then makes the system's zone questions answer the
// configured zone: TZ is made effective, and /etc/localtime and /etc/timezone, however their paths
// are spelt, name the configured zone as read through open, openat, fopen and freopen, readlink,
// realpath and canonicalize_file_name, and the checked forms of these that programs built with
// _FORTIFY_SOURCE call. Only opens that read are answered; one that may write reaches the real
// file. It reports through its receipt.
// Hooks never print and pass through to the real function whenever unsure.
#include <alloca.h>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ShimDecisions.h"
#include "ShimState.h"
#include "base/CompatibilityContract.h"

#define MD_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef MFD_NOEXEC_SEAL
#define MFD_NOEXEC_SEAL 0x0008U // Linux 6.3; the C library's headers may not know it yet
#endif

namespace md {
thread_local bool tInHook __attribute__((tls_model("initial-exec"))) = false;
std::atomic<bool> gActive{false};
char gZone[256];
pthread_mutex_t gReportLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
std::atomic<bool> gWebKitInstalled{false};
unsigned long gPoolCount = 0;
const char* gError = nullptr;

void recordError(const char* text) {
    pthread_mutex_lock(&gReportLock);
    gError = text;
    pthread_mutex_unlock(&gReportLock);
}
} // namespace md

namespace {

using md::gActive;
using md::gReportLock;
using md::gZone;
namespace contract = meridel::contract;

constexpr const char* kZoneinfoFolder = "/usr/share/zoneinfo";
constexpr const char* kEtcFolder = "/etc";

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
using FopenFunction = FILE* (*)(const char*, const char*);
using ReadlinkFunction = ssize_t (*)(const char*, char*, size_t);
using ReadlinkAtFunction = ssize_t (*)(int, const char*, char*, size_t);
using RealpathFunction = char* (*)(const char*, char*);
using CheckedOpenFunction = int (*)(const char*, int);
using CheckedOpenAtFunction = int (*)(int, const char*, int);
using FreopenFunction = FILE* (*)(const char*, const char*, FILE*);
using CheckedReadlinkFunction = ssize_t (*)(const char*, char*, size_t, size_t);
using CheckedReadlinkAtFunction = ssize_t (*)(int, const char*, char*, size_t, size_t);
using CheckedRealpathFunction = char* (*)(const char*, char*, size_t);
using CanonicalizeFunction = char* (*)(const char*);
using ExecveFunction = int (*)(const char*, char* const*, char* const*);
using FexecveFunction = int (*)(int, char* const*, char* const*);

struct RealFunctions {
    OpenFunction open = nullptr;
    OpenFunction open64 = nullptr;
    OpenAtFunction openat = nullptr;
    OpenAtFunction openat64 = nullptr;
    FopenFunction fopen = nullptr;
    FopenFunction fopen64 = nullptr;
    ReadlinkFunction readlink = nullptr;
    ReadlinkAtFunction readlinkat = nullptr;
    RealpathFunction realpath = nullptr;
    // The checked forms (__open_2, __readlink_chk …), and the other ways a zone is read.
    CheckedOpenFunction open2 = nullptr;
    CheckedOpenFunction open64_2 = nullptr;
    CheckedOpenAtFunction openat2 = nullptr;
    CheckedOpenAtFunction openat64_2 = nullptr;
    FreopenFunction freopen = nullptr;
    FreopenFunction freopen64 = nullptr;
    CheckedReadlinkFunction readlinkChecked = nullptr;
    CheckedReadlinkAtFunction readlinkatChecked = nullptr;
    CheckedRealpathFunction realpathChecked = nullptr;
    CanonicalizeFunction canonicalize = nullptr;
    ExecveFunction execve = nullptr;
    ExecveFunction execvpe = nullptr;
    FexecveFunction fexecve = nullptr;
};

RealFunctions gReal;
pthread_once_t gResolveOnce = PTHREAD_ONCE_INIT;

// The configured zone's file ("/usr/share/zoneinfo/Asia/Tokyo") and the text /etc/timezone
// answers ("Asia/Tokyo\n"). Written during install, then published once; hooks read them with
// acquire ordering.
char gZoneFile[PATH_MAX];
char gTimezoneText[300];
size_t gTimezoneLength = 0;

// Receipt state, fixed during install.
char gBundleIdentifier[256];
char gToken[64];
char gReportPath[PATH_MAX];
bool gReportEnabled = false;
// The program this image runs, as "<device>:<inode>" (empty when unknown): the receipt names it,
// so that it is not taken for a receipt of a program the process execs into later.
char gExecutable[48];
bool gFoundationOverride = false;

void resolveRealFunctions() {
    gReal.open = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, "open"));
    gReal.open64 = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, "open64"));
    gReal.openat = reinterpret_cast<OpenAtFunction>(dlsym(RTLD_NEXT, "openat"));
    gReal.openat64 = reinterpret_cast<OpenAtFunction>(dlsym(RTLD_NEXT, "openat64"));
    gReal.fopen = reinterpret_cast<FopenFunction>(dlsym(RTLD_NEXT, "fopen"));
    gReal.fopen64 = reinterpret_cast<FopenFunction>(dlsym(RTLD_NEXT, "fopen64"));
    gReal.readlink = reinterpret_cast<ReadlinkFunction>(dlsym(RTLD_NEXT, "readlink"));
    gReal.readlinkat = reinterpret_cast<ReadlinkAtFunction>(dlsym(RTLD_NEXT, "readlinkat"));
    gReal.realpath = reinterpret_cast<RealpathFunction>(dlsym(RTLD_NEXT, "realpath"));
    gReal.open2 = reinterpret_cast<CheckedOpenFunction>(dlsym(RTLD_NEXT, "__open_2"));
    gReal.open64_2 = reinterpret_cast<CheckedOpenFunction>(dlsym(RTLD_NEXT, "__open64_2"));
    gReal.openat2 = reinterpret_cast<CheckedOpenAtFunction>(dlsym(RTLD_NEXT, "__openat_2"));
    gReal.openat64_2 = reinterpret_cast<CheckedOpenAtFunction>(dlsym(RTLD_NEXT, "__openat64_2"));
    gReal.freopen = reinterpret_cast<FreopenFunction>(dlsym(RTLD_NEXT, "freopen"));
    gReal.freopen64 = reinterpret_cast<FreopenFunction>(dlsym(RTLD_NEXT, "freopen64"));
    gReal.readlinkChecked =
        reinterpret_cast<CheckedReadlinkFunction>(dlsym(RTLD_NEXT, "__readlink_chk"));
    gReal.readlinkatChecked =
        reinterpret_cast<CheckedReadlinkAtFunction>(dlsym(RTLD_NEXT, "__readlinkat_chk"));
    gReal.realpathChecked =
        reinterpret_cast<CheckedRealpathFunction>(dlsym(RTLD_NEXT, "__realpath_chk"));
    gReal.canonicalize =
        reinterpret_cast<CanonicalizeFunction>(dlsym(RTLD_NEXT, "canonicalize_file_name"));
    gReal.execve = reinterpret_cast<ExecveFunction>(dlsym(RTLD_NEXT, "execve"));
    gReal.execvpe = reinterpret_cast<ExecveFunction>(dlsym(RTLD_NEXT, "execvpe"));
    gReal.fexecve = reinterpret_cast<FexecveFunction>(dlsym(RTLD_NEXT, "fexecve"));
}

const RealFunctions& real() {
    pthread_once(&gResolveOnce, resolveRealFunctions);
    return gReal;
}

bool allResolved() {
    const RealFunctions& r = real();
    return r.open && r.open64 && r.openat && r.openat64 && r.fopen && r.fopen64 && r.readlink &&
           r.readlinkat && r.realpath && r.open2 && r.open64_2 && r.openat2 && r.openat64_2 &&
           r.freopen && r.freopen64 && r.readlinkChecked && r.readlinkatChecked &&
           r.realpathChecked && r.canonicalize;
}

// Which of the system's zone files a read-only open of `path` asks for while active.
enum class ZoneFile { none, localtime, timezone };

// /etc's device and inode, taken at install: a folder with both is /etc however it was named.
dev_t gEtcDevice = 0;
ino_t gEtcInode = 0;
bool gEtcKnown = false;

// Which zone file `path` names, relative to `folder` as the *at functions take it (AT_FDCWD for
// the others), while active. The last component is checked first, as text; only for "localtime"
// and "timezone" is the folder before it looked up, so that every spelling of /etc counts
// (//etc, /etc/., a path relative to /etc or to a descriptor of it) and no other folder does.
// A function of its own: the C library declares paths non-null, a program may pass null anyway.
__attribute__((noinline)) ZoneFile zoneFileAt(int folder, const char* path) {
    if (!path || !gActive.load(std::memory_order_acquire) || !gEtcKnown)
        return ZoneFile::none;
    char directory[PATH_MAX];
    const MDZoneFileName named = MDZoneFileNamed(path, directory, sizeof directory);
    if (named == MDZoneFileNone)
        return ZoneFile::none;
    const int error = errno;
    struct stat status {};
    const bool inEtc = fstatat(folder, directory, &status, 0) == 0 && status.st_dev == gEtcDevice &&
                       status.st_ino == gEtcInode;
    errno = error;
    if (!inEtc)
        return ZoneFile::none;
    return named == MDZoneFileLocaltime ? ZoneFile::localtime : ZoneFile::timezone;
}

// Whether `path`, relative to `folder`, is itself a symbolic link.
bool isSymbolicLink(int folder, const char* path) {
    const int error = errno;
    struct stat status {};
    const bool link =
        fstatat(folder, path, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
    errno = error;
    return link;
}

// A fresh sealed in-memory file holding the zone's name, at offset 0: each open gets its own,
// so nothing of ours lives in the program's descriptor table (a program that closes every
// descriptor, or reuses a number, still reads the zone). -1 when it cannot be made.
// Sealed against execution, which a kernel whose vm.memfd_noexec is 2 demands; a kernel older
// than that flag refuses it as unknown, and then makes the file without it.
int timezoneDescriptor(bool closeOnExec) {
    const unsigned flags = MFD_ALLOW_SEALING | (closeOnExec ? MFD_CLOEXEC : 0u);
    int fd = memfd_create("meridel-timezone", flags | MFD_NOEXEC_SEAL);
    if (fd < 0 && errno == EINVAL)
        fd = memfd_create("meridel-timezone", flags);
    if (fd < 0)
        return -1;
    const bool ready =
        write(fd, gTimezoneText, gTimezoneLength) == static_cast<ssize_t>(gTimezoneLength) &&
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0 &&
        lseek(fd, 0, SEEK_SET) == 0;
    if (!ready) {
        close(fd);
        return -1;
    }
    return fd;
}

bool copyText(char* out, size_t size, const char* text) {
    const size_t length = std::strlen(text);
    if (length + 1 > size)
        return false;
    std::memcpy(out, text, length + 1);
    return true;
}

// The bundle identifier of the *.app that holds this program: CFBundleIdentifier of its XML
// Info.plist, read with a few lines of our own.
bool readOwnBundleIdentifier(char* out, size_t size) {
    char executable[PATH_MAX];
    const ssize_t length = real().readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length <= 0)
        return false;
    executable[length] = '\0';
    // .../X.app/Contents/MacOS/<program>
    char* macos = std::strrchr(executable, '/');
    if (!macos)
        return false;
    *macos = '\0';
    const char* marker = "/Contents/MacOS";
    const size_t markerLength = std::strlen(marker);
    const size_t folderLength = std::strlen(executable);
    if (folderLength < markerLength ||
        std::strcmp(executable + folderLength - markerLength, marker) != 0)
        return false;
    executable[folderLength - markerLength] = '\0';
    const size_t bundleLength = std::strlen(executable);
    if (bundleLength < 4 || strcasecmp(executable + bundleLength - 4, ".app") != 0)
        return false;
    char plist[PATH_MAX];
    if (std::snprintf(plist, sizeof plist, "%s/Contents/Info.plist", executable) >=
        static_cast<int>(sizeof plist))
        return false;

    const int fd = real().open(plist, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    static char text[65536];
    const ssize_t count = read(fd, text, sizeof text - 1);
    close(fd);
    if (count <= 0)
        return false;
    text[count] = '\0';
    return MDPlistBundleIdentifier(text, out, size);
}

// The file a path leads to, as "device:inode": the same under any path, link or hard link, at
// the price of one stat.
bool fileIdentity(const char* path, char* out, size_t size) {
    struct stat status {};
    if (stat(path, &status) != 0)
        return false;
    const int length =
        std::snprintf(out, size, "%llu:%llu", static_cast<unsigned long long>(status.st_dev),
                      static_cast<unsigned long long>(status.st_ino));
    return length > 0 && static_cast<size_t>(length) < size;
}

// The library's own path as the loader took it, for the exec it follows.
char gOwnPath[PATH_MAX];
// The process the library follows through its execs: the one Meridel started from a desktop
// entry, whose wrapper script execs the real program. Never a child (another pid).
long gFollowedPid = 0;

void removeOwnInjection() {
    const char* preload = getenv("LD_PRELOAD");
    if (!preload)
        return;
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&removeOwnInjection), &info) || !info.dli_fname)
        return;
    if (info.dli_fname[0] == '/')
        copyText(gOwnPath, sizeof gOwnPath, info.dli_fname);
    char own[64];
    if (!fileIdentity(info.dli_fname, own, sizeof own))
        return;
    static char rest[65536];
    const int kept = MDFilterPreload(preload, own, fileIdentity, rest, sizeof rest);
    if (kept < 0)
        return;
    if (kept == 0)
        unsetenv("LD_PRELOAD");
    else
        setenv("LD_PRELOAD", rest, 1);
}

bool zoneAccepted(const char* zone) {
    return MDZoneAccepted(zone, kZoneinfoFolder);
}

// Appends text to a fixed buffer, escaped for a JSON string when `quoted`.
struct Writer {
    char* data;
    size_t size;
    size_t used = 0;
    size_t members = 0;
    bool overflow = false;

    void raw(const char* text) {
        for (; *text; ++text)
            put(*text);
    }
    void put(char c) {
        if (used + 1 >= size) {
            overflow = true;
            return;
        }
        data[used++] = c;
        data[used] = '\0';
    }
    void string(const char* text) {
        put('"');
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
            if (*c == '"' || *c == '\\') {
                put('\\');
                put(static_cast<char>(*c));
            } else if (*c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", *c);
                raw(escape);
            } else {
                put(static_cast<char>(*c));
            }
        }
        put('"');
    }
    void number(long long value) {
        char text[32];
        std::snprintf(text, sizeof text, "%lld", value);
        raw(text);
    }
    // A member's name and colon, after a comma from the second member on.
    void key(const char* name) {
        if (members++ > 0)
            put(',');
        string(name);
        put(':');
    }
};

} // namespace

void MDWriteReport() {
    if (!gReportEnabled)
        return;
    pthread_mutex_lock(&gReportLock);
    static char json[8192];
    Writer writer{json, sizeof json};
    writer.put('{');
    writer.key(contract::kReceiptVersion);
    writer.number(1);
    writer.key(contract::kReceiptPid);
    writer.number(getpid());
    if (gExecutable[0]) {
        writer.key(contract::kReceiptExecutable);
        writer.string(gExecutable);
    }
    writer.key(contract::kReceiptBundleIdentifier);
    writer.string(gBundleIdentifier);
    writer.key(contract::kReceiptTimeZoneIdentifier);
    writer.string(gZone);
    writer.key(contract::kReceiptToken);
    writer.string(gToken);
    writer.key(contract::kReceiptFoundationOverride);
    writer.raw(gFoundationOverride ? "true" : "false");
    writer.key(contract::kReceiptWebKitHookInstalled);
    writer.raw(md::gWebKitInstalled.load(std::memory_order_acquire) ? "true" : "false");
    writer.key(contract::kReceiptWebKitPoolOverrideCount);
    writer.number(static_cast<long long>(md::gPoolCount));
    if (md::gError) {
        writer.key(contract::kReceiptError);
        writer.string(md::gError);
    }
    writer.put('}');

    char temporary[PATH_MAX + 32];
    if (!writer.overflow && std::snprintf(temporary, sizeof temporary, "%s%s%d", gReportPath,
                                          contract::kReceiptTemporarySuffix,
                                          getpid()) < static_cast<int>(sizeof temporary)) {
        // Always a file of our own making: whatever the name holds already (the leftover of a
        // killed writer, or a link planted to have another file rewritten) is removed, never
        // opened. Locked from creation until renamed, so that Meridel can tell a temporary file
        // left by a killed process (nobody holds its lock) from this one; should Meridel have
        // removed the name just before the lock was taken, the file is made again.
        int fd = -1;
        for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
            unlink(temporary);
            fd = real().open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue; // made again between the removal and the open
                break;
            }
            struct stat opened {
            }, named{};
            if (flock(fd, LOCK_EX) != 0 || fstat(fd, &opened) != 0 ||
                lstat(temporary, &named) != 0 || opened.st_ino != named.st_ino ||
                opened.st_dev != named.st_dev) {
                close(fd);
                fd = -1;
            }
        }
        if (fd >= 0) {
            const bool written = write(fd, json, writer.used) == static_cast<ssize_t>(writer.used);
            if (!(written && rename(temporary, gReportPath) == 0))
                unlink(temporary);
            close(fd);
        }
    }
    pthread_mutex_unlock(&gReportLock);
}

__attribute__((constructor)) static void MDInstall() {
    real();
    removeOwnInjection();

    const char* compatibility = getenv(contract::kCompatibilityVariable);
    const char* target = getenv(contract::kTargetBundleIdentifierVariable);
    const char* zone = getenv("TZ");
    bool haveIdentifier = readOwnBundleIdentifier(gBundleIdentifier, sizeof gBundleIdentifier);
    // A desktop entry's program lies in no bundle: the process Meridel started from the entry
    // takes the entry's identifier, whatever program it runs after its exec.
    const bool launched =
        MDIsLaunchedProcess(getenv(contract::kLauncherPidVariable), static_cast<long>(getppid()),
                            static_cast<long>(getsid(0)), static_cast<long>(getpid()));
    if (!haveIdentifier && target && launched)
        haveIdentifier = copyText(gBundleIdentifier, sizeof gBundleIdentifier, target);
    if (MDEvaluateGate(compatibility, haveIdentifier ? gBundleIdentifier : nullptr, target, zone,
                       zoneAccepted) != MDGatePassed)
        return;
    if (launched && gOwnPath[0])
        gFollowedPid = static_cast<long>(getpid());
    if (!copyText(gZone, sizeof gZone, zone))
        return;
    const char* token = getenv(contract::kManagedVariable);
    copyText(gToken, sizeof gToken, token ? token : "");
    const char* reportPath = getenv(contract::kReportPathVariable);
    gReportEnabled = MDReportPathAccepted(gToken, reportPath) &&
                     copyText(gReportPath, sizeof gReportPath, reportPath);
    if (!fileIdentity("/proc/self/exe", gExecutable, sizeof gExecutable))
        gExecutable[0] = '\0';

    // The stand-ins: the zone's file, and the text of in-memory files made at each open.
    std::snprintf(gZoneFile, sizeof gZoneFile, "%s/%s", kZoneinfoFolder, gZone);
    const int length = std::snprintf(gTimezoneText, sizeof gTimezoneText, "%s\n", gZone);
    gTimezoneLength = length > 0 ? static_cast<size_t>(length) : 0;
    const int probe = timezoneDescriptor(true);
    const bool timezoneReady = probe >= 0;
    if (probe >= 0)
        close(probe);
    struct stat etc {};
    gEtcKnown = stat(kEtcFolder, &etc) == 0;
    gEtcDevice = etc.st_dev;
    gEtcInode = etc.st_ino;
    tzset();
    gFoundationOverride = allResolved() && timezoneReady && gEtcKnown;
    gActive.store(true, std::memory_order_release);
    md::installWebKitHooks();
    MDWriteReport();
}

// The hooks. Each answers for the two files while active and is the real function otherwise.

// The system call itself, for a hook re-entered while the real functions are still being looked
// up (from that look-up).
static int rawOpenAt(int folder, const char* path, int flags, mode_t mode) {
    return static_cast<int>(syscall(SYS_openat, folder, path, flags, mode));
}

// What an open of `path` (relative to `folder`) with `flags` is given: the path to open, the
// zone's file for /etc/localtime and `path` itself otherwise, or for /etc/timezone a stand-in
// descriptor in `*standIn` (-1 when there is none).
static const char* openTarget(int folder, const char* path, int flags, int* standIn) {
    *standIn = -1;
    const ZoneFile zoneFile =
        MDOpenMayBeAnswered(flags) ? zoneFileAt(folder, path) : ZoneFile::none;
    // With O_NOFOLLOW a symbolic link in the file's place fails the open (ELOOP), as the real
    // call will say.
    if (zoneFile == ZoneFile::none || ((flags & O_NOFOLLOW) && isSymbolicLink(folder, path)))
        return path;
    if (zoneFile == ZoneFile::localtime)
        return gZoneFile;
    *standIn = timezoneDescriptor((flags & O_CLOEXEC) != 0);
    return path;
}

// The shape of every open hook: `call(function, target)` opens `target` with the real function,
// or with the system call when that is null (only while re-entered during the look-up).
template <typename Function, typename Call>
static int forwardOpen(Function RealFunctions::*member, int folder, const char* path, int flags,
                       Call call) {
    const md::HookGuard guard;
    if (guard.reentered())
        return call(gReal.*member, path);
    const Function function = real().*member;
    if (!function) {
        errno = ENOSYS;
        return -1;
    }
    int standIn = -1;
    const char* target = openTarget(folder, path, flags, &standIn);
    return standIn >= 0 ? standIn : call(function, target);
}

static FILE* forwardFopen(FopenFunction RealFunctions::*member, const char* path,
                          const char* mode) {
    const md::HookGuard guard;
    const FopenFunction function = guard.reentered() ? gReal.*member : real().*member;
    if (!function) {
        errno = ENOSYS;
        return nullptr;
    }
    const ZoneFile zoneFile =
        !guard.reentered() && MDFopenIsReadOnly(mode) ? zoneFileAt(AT_FDCWD, path) : ZoneFile::none;
    if (zoneFile == ZoneFile::localtime)
        return function(gZoneFile, mode);
    if (zoneFile == ZoneFile::timezone) {
        const int fd = timezoneDescriptor(std::strchr(mode, 'e') != nullptr);
        if (fd >= 0) {
            if (FILE* file = fdopen(fd, mode))
                return file;
            close(fd);
        }
    }
    return function(path, mode);
}

MD_EXPORT int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = MDOpenTakesMode(flags) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
    va_end(arguments);
    return forwardOpen(&RealFunctions::open, AT_FDCWD, path, flags,
                       [&](OpenFunction function, const char* target) {
                           return function ? function(target, flags, mode)
                                           : rawOpenAt(AT_FDCWD, target, flags, mode);
                       });
}

MD_EXPORT int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = MDOpenTakesMode(flags) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
    va_end(arguments);
    return forwardOpen(&RealFunctions::open64, AT_FDCWD, path, flags,
                       [&](OpenFunction function, const char* target) {
                           return function ? function(target, flags, mode)
                                           : rawOpenAt(AT_FDCWD, target, flags, mode);
                       });
}

MD_EXPORT int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = MDOpenTakesMode(flags) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
    va_end(arguments);
    return forwardOpen(&RealFunctions::openat, folder, path, flags,
                       [&](OpenAtFunction function, const char* target) {
                           return function ? function(folder, target, flags, mode)
                                           : rawOpenAt(folder, target, flags, mode);
                       });
}

MD_EXPORT int openat64(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = MDOpenTakesMode(flags) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
    va_end(arguments);
    return forwardOpen(&RealFunctions::openat64, folder, path, flags,
                       [&](OpenAtFunction function, const char* target) {
                           return function ? function(folder, target, flags, mode)
                                           : rawOpenAt(folder, target, flags, mode);
                       });
}

MD_EXPORT FILE* fopen(const char* path, const char* mode) {
    return forwardFopen(&RealFunctions::fopen, path, mode);
}

MD_EXPORT FILE* fopen64(const char* path, const char* mode) {
    return forwardFopen(&RealFunctions::fopen64, path, mode);
}

// freopen answers as fopen does, on the stream it is given. For /etc/timezone the stream is
// reopened on a fresh stand-in through its /proc name, as the C library itself reopens a stream
// on its own descriptor; without /proc the real file is opened instead, since a failed reopen
// would leave the program without its stream.
static FILE* forwardFreopen(FreopenFunction RealFunctions::*member, const char* path,
                            const char* mode, FILE* stream) {
    const md::HookGuard guard;
    const FreopenFunction function = guard.reentered() ? gReal.*member : real().*member;
    if (!function) {
        errno = ENOSYS;
        return nullptr;
    }
    const ZoneFile zoneFile =
        !guard.reentered() && MDFopenIsReadOnly(mode) ? zoneFileAt(AT_FDCWD, path) : ZoneFile::none;
    if (zoneFile == ZoneFile::localtime)
        return function(gZoneFile, mode, stream);
    if (zoneFile == ZoneFile::timezone) {
        const int fd = timezoneDescriptor(true);
        char name[32];
        if (fd >= 0 &&
            std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd) <
                static_cast<int>(sizeof name) &&
            access(name, R_OK) == 0) {
            FILE* reopened = function(name, mode, stream);
            const int error = errno;
            close(fd);
            errno = error;
            return reopened;
        }
        if (fd >= 0)
            close(fd);
    }
    return function(path, mode, stream);
}

MD_EXPORT FILE* freopen(const char* path, const char* mode, FILE* stream) {
    return forwardFreopen(&RealFunctions::freopen, path, mode, stream);
}

MD_EXPORT FILE* freopen64(const char* path, const char* mode, FILE* stream) {
    return forwardFreopen(&RealFunctions::freopen64, path, mode, stream);
}

// The checked opens of programs built with _FORTIFY_SOURCE, called where the flags are not known
// when the program is compiled. They take no mode; the real one ends a program that passes
// O_CREAT without one, which is not ours to answer anyway.
MD_EXPORT int __open_2(const char* path, int flags) {
    return forwardOpen(&RealFunctions::open2, AT_FDCWD, path, flags,
                       [&](CheckedOpenFunction function, const char* target) {
                           return function ? function(target, flags)
                                           : rawOpenAt(AT_FDCWD, target, flags, 0);
                       });
}

MD_EXPORT int __open64_2(const char* path, int flags) {
    return forwardOpen(&RealFunctions::open64_2, AT_FDCWD, path, flags,
                       [&](CheckedOpenFunction function, const char* target) {
                           return function ? function(target, flags)
                                           : rawOpenAt(AT_FDCWD, target, flags, 0);
                       });
}

MD_EXPORT int __openat_2(int folder, const char* path, int flags) {
    return forwardOpen(&RealFunctions::openat2, folder, path, flags,
                       [&](CheckedOpenAtFunction function, const char* target) {
                           return function ? function(folder, target, flags)
                                           : rawOpenAt(folder, target, flags, 0);
                       });
}

MD_EXPORT int __openat64_2(int folder, const char* path, int flags) {
    return forwardOpen(&RealFunctions::openat64_2, folder, path, flags,
                       [&](CheckedOpenAtFunction function, const char* target) {
                           return function ? function(folder, target, flags)
                                           : rawOpenAt(folder, target, flags, 0);
                       });
}

// Whether a link question about `path` (relative to `folder`) is ours: /etc/localtime, however
// it is spelt.
static bool answersLink(int folder, const char* path) {
    return zoneFileAt(folder, path) == ZoneFile::localtime;
}

// /etc/localtime reads as a link to the configured zone's file.
static ssize_t answerLink(char* buffer, size_t size) {
    const size_t length = std::strlen(gZoneFile);
    const size_t copied = length < size ? length : size;
    std::memcpy(buffer, gZoneFile, copied);
    return static_cast<ssize_t>(copied);
}

MD_EXPORT ssize_t readlink(const char* path, char* buffer, size_t size) {
    const md::HookGuard guard;
    if (guard.reentered())
        return gReal.readlink ? gReal.readlink(path, buffer, size)
                              : syscall(SYS_readlinkat, AT_FDCWD, path, buffer, size);
    if (answersLink(AT_FDCWD, path))
        return answerLink(buffer, size);
    if (!real().readlink) {
        errno = ENOSYS;
        return -1;
    }
    return real().readlink(path, buffer, size);
}

MD_EXPORT ssize_t readlinkat(int folder, const char* path, char* buffer, size_t size) {
    const md::HookGuard guard;
    if (guard.reentered())
        return gReal.readlinkat ? gReal.readlinkat(folder, path, buffer, size)
                                : syscall(SYS_readlinkat, folder, path, buffer, size);
    if (answersLink(folder, path))
        return answerLink(buffer, size);
    if (!real().readlinkat) {
        errno = ENOSYS;
        return -1;
    }
    return real().readlinkat(folder, path, buffer, size);
}

MD_EXPORT char* realpath(const char* path, char* resolved) {
    const md::HookGuard guard;
    const RealpathFunction function = guard.reentered() ? gReal.realpath : real().realpath;
    if (!function) {
        errno = ENOSYS;
        return nullptr;
    }
    if (!guard.reentered() && answersLink(AT_FDCWD, path))
        return function(gZoneFile, resolved);
    return function(path, resolved);
}

// The checked readlinks answer as readlink does once the C library's own check has passed: a
// length beyond the buffer goes to the real function, which ends the program as it would have.
MD_EXPORT ssize_t __readlink_chk(const char* path, char* buffer, size_t size, size_t bufferSize) {
    const md::HookGuard guard;
    if (guard.reentered())
        return gReal.readlinkChecked ? gReal.readlinkChecked(path, buffer, size, bufferSize)
                                     : syscall(SYS_readlinkat, AT_FDCWD, path, buffer,
                                               size < bufferSize ? size : bufferSize);
    if (size <= bufferSize && answersLink(AT_FDCWD, path))
        return answerLink(buffer, size);
    if (!real().readlinkChecked) {
        errno = ENOSYS;
        return -1;
    }
    return real().readlinkChecked(path, buffer, size, bufferSize);
}

MD_EXPORT ssize_t __readlinkat_chk(int folder, const char* path, char* buffer, size_t size,
                                   size_t bufferSize) {
    const md::HookGuard guard;
    if (guard.reentered())
        return gReal.readlinkatChecked
                   ? gReal.readlinkatChecked(folder, path, buffer, size, bufferSize)
                   : syscall(SYS_readlinkat, folder, path, buffer,
                             size < bufferSize ? size : bufferSize);
    if (size <= bufferSize && answersLink(folder, path))
        return answerLink(buffer, size);
    if (!real().readlinkatChecked) {
        errno = ENOSYS;
        return -1;
    }
    return real().readlinkatChecked(folder, path, buffer, size, bufferSize);
}

// The checked realpath keeps its own check of the buffer's size; only the path changes.
MD_EXPORT char* __realpath_chk(const char* path, char* resolved, size_t resolvedSize) {
    const md::HookGuard guard;
    const CheckedRealpathFunction function =
        guard.reentered() ? gReal.realpathChecked : real().realpathChecked;
    if (!function) {
        errno = ENOSYS;
        return nullptr;
    }
    if (!guard.reentered() && answersLink(AT_FDCWD, path))
        return function(gZoneFile, resolved, resolvedSize);
    return function(path, resolved, resolvedSize);
}

MD_EXPORT char* canonicalize_file_name(const char* path) {
    const md::HookGuard guard;
    const CanonicalizeFunction function =
        guard.reentered() ? gReal.canonicalize : real().canonicalize;
    if (!function) {
        errno = ENOSYS;
        return nullptr;
    }
    if (!guard.reentered() && answersLink(AT_FDCWD, path))
        return function(gZoneFile);
    return function(path);
}

// Execs. The process Meridel started from an entry keeps its pid through an exec, so the library
// puts itself back into the environment the new program starts with; in any other process (a
// child, which has another pid) an exec passes through untouched.
namespace {

pthread_mutex_t gExecLock = PTHREAD_MUTEX_INITIALIZER;
char* gExecEnvironment[16384];
char gExecPreload[PATH_MAX + 65536];

bool followsExec() {
    return gFollowedPid != 0 && syscall(SYS_getpid) == gFollowedPid;
}

// Runs `exec` with the environment that carries the library, or with `environment` as it is
// when that cannot be made. Holds the lock while the buffers are in use: on success the process
// image is gone with it.
template <typename Exec>
int execFollowed(char* const* environment, Exec exec) {
    if (!followsExec())
        return exec(environment);
    pthread_mutex_lock(&gExecLock);
    const bool made = MDEnvironmentWithPreload(environment, gOwnPath, gExecEnvironment,
                                               sizeof gExecEnvironment / sizeof *gExecEnvironment,
                                               gExecPreload, sizeof gExecPreload);
    const int result = exec(made ? gExecEnvironment : environment);
    const int error = errno;
    pthread_mutex_unlock(&gExecLock);
    errno = error;
    return result;
}

// How many arguments an execl-style call passes: `first` and those after it, up to the NULL.
// Reads a copy of `rest`; -1 with errno E2BIG past what an argument count can hold.
long countArguments(const char* first, va_list* rest) {
    va_list copy;
    va_copy(copy, *rest);
    long count = 0;
    for (const char* argument = first; argument; argument = va_arg(copy, const char*)) {
        if (count == INT_MAX) {
            va_end(copy);
            errno = E2BIG;
            return -1;
        }
        ++count;
    }
    va_end(copy);
    return count;
}

// Puts the `count` arguments counted above and the NULL into `out`; for execle, `environment`
// receives the array that follows the NULL.
void collectArguments(const char* first, va_list* rest, long count, char** out,
                      char*** environment) {
    if (count > 0) {
        out[0] = const_cast<char*>(first);
        for (long i = 1; i < count; ++i)
            out[i] = va_arg(*rest, char*);
        va_arg(*rest, char*); // the NULL
    }
    out[count] = nullptr;
    if (environment)
        *environment = va_arg(*rest, char**);
}

} // namespace

// The argument vector of an execl-style call lives on the caller's stack, sized to the call as
// the C library's own execl sizes it: no allocation (the call may follow vfork) and no limit of
// ours. alloca rather than a variable-length array, which ISO C++ lacks.
#define MD_ARGUMENT_VECTOR(count)                                                                  \
    static_cast<char**>(alloca((static_cast<size_t>(count) + 1) * sizeof(char*)))

MD_EXPORT int execve(const char* path, char* const argv[], char* const envp[]) {
    const auto function = real().execve;
    if (!function) {
        errno = ENOSYS;
        return -1;
    }
    return execFollowed(
        envp, [&](char* const* environment) { return function(path, argv, environment); });
}

MD_EXPORT int execvpe(const char* file, char* const argv[], char* const envp[]) {
    const auto function = real().execvpe;
    if (!function) {
        errno = ENOSYS;
        return -1;
    }
    return execFollowed(
        envp, [&](char* const* environment) { return function(file, argv, environment); });
}

MD_EXPORT int fexecve(int fd, char* const argv[], char* const envp[]) {
    const auto function = real().fexecve;
    if (!function) {
        errno = ENOSYS;
        return -1;
    }
    return execFollowed(envp,
                        [&](char* const* environment) { return function(fd, argv, environment); });
}

MD_EXPORT int execv(const char* path, char* const argv[]) {
    return execve(path, argv, environ);
}

MD_EXPORT int execvp(const char* file, char* const argv[]) {
    return execvpe(file, argv, environ);
}

MD_EXPORT int execl(const char* path, const char* argument, ...) {
    va_list rest;
    va_start(rest, argument);
    const long count = countArguments(argument, &rest);
    if (count < 0) {
        va_end(rest);
        return -1;
    }
    char** arguments = MD_ARGUMENT_VECTOR(count);
    collectArguments(argument, &rest, count, arguments, nullptr);
    va_end(rest);
    return execve(path, arguments, environ);
}

MD_EXPORT int execlp(const char* file, const char* argument, ...) {
    va_list rest;
    va_start(rest, argument);
    const long count = countArguments(argument, &rest);
    if (count < 0) {
        va_end(rest);
        return -1;
    }
    char** arguments = MD_ARGUMENT_VECTOR(count);
    collectArguments(argument, &rest, count, arguments, nullptr);
    va_end(rest);
    return execvpe(file, arguments, environ);
}

MD_EXPORT int execle(const char* path, const char* argument, ...) {
    va_list rest;
    va_start(rest, argument);
    const long count = countArguments(argument, &rest);
    if (count < 0) {
        va_end(rest);
        return -1;
    }
    char** arguments = MD_ARGUMENT_VECTOR(count);
    char** environment = nullptr;
    collectArguments(argument, &rest, count, arguments, &environment);
    va_end(rest);
    return execve(path, arguments, environment);
}
