// Reads the system's zone files in each way a program can, under each spelling of their paths,
// and prints one JSON line per reading: {"way", "spelling", "file", "kind", "result"}. The result
// is what the reading found: for a descriptor ("kind":"descriptor") of localtime the device and
// inode of the file opened, of timezone the text read; for readlink ("link") and realpath
// ("resolved") the text returned; "errno <n>" when the call failed. The first argument is a
// folder holding a localtime and a timezone of its own, which no reading may take for the
// system's. Never writes to what it opens.
//
// Built as Debian builds programs (-O2 -D_FORTIFY_SOURCE=2), so that where the flags or a length
// are not known when it is compiled, it calls the C library's checked functions (__open_2,
// __readlink_chk, __realpath_chk …) as such programs do.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Kind { descriptor, link, resolved };

// Known only when the program runs, so that the checked functions are called.
volatile int gReadOnly = O_RDONLY;
volatile int gReadOnlyNoFollow = O_RDONLY | O_NOFOLLOW;
volatile size_t gRoom = PATH_MAX;

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::descriptor:
        return "descriptor";
    case Kind::link:
        return "link";
    case Kind::resolved:
        return "resolved";
    }
    return "";
}

std::string failure() {
    return "errno " + std::to_string(errno);
}

// What a descriptor of `file` is: the identity of localtime's file, the text of timezone's.
std::string describe(int fd, bool timezone) {
    if (fd < 0)
        return failure();
    std::string result;
    if (timezone) {
        char text[256];
        const ssize_t count = ::read(fd, text, sizeof text);
        result = count < 0 ? "read " + failure() : std::string(text, static_cast<size_t>(count));
    } else {
        struct stat status {};
        result = ::fstat(fd, &status) != 0
                     ? "fstat " + failure()
                     : std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    }
    ::close(fd);
    return result;
}

std::string describe(FILE* file, bool timezone) {
    if (!file)
        return failure();
    const std::string result = describe(::dup(fileno(file)), timezone);
    std::fclose(file);
    return result;
}

std::string text(const char* returned, ssize_t length) {
    if (length < 0)
        return failure();
    return std::string(returned, static_cast<size_t>(length));
}

std::string resolved(char* path, bool owned) {
    if (!path)
        return failure();
    const std::string result = path;
    if (owned)
        std::free(path);
    return result;
}

// One way of reading: `folder` is the descriptor an *at function takes (AT_FDCWD or /etc's).
struct Way {
    const char* name;
    Kind kind;
    bool takesFolder;
    std::string (*read)(int folder, const char* path, bool timezone);
};

const Way kWays[] = {
    {"open", Kind::descriptor, false,
     [](int, const char* path, bool timezone) {
         return describe(::open(path, O_RDONLY), timezone);
     }},
    {"open64", Kind::descriptor, false,
     [](int, const char* path, bool timezone) {
         return describe(::open64(path, O_RDONLY | O_CLOEXEC), timezone);
     }},
    {"openat", Kind::descriptor, true,
     [](int folder, const char* path, bool timezone) {
         return describe(::openat(folder, path, O_RDONLY), timezone);
     }},
    {"openat64", Kind::descriptor, true,
     [](int folder, const char* path, bool timezone) {
         return describe(::openat64(folder, path, O_RDONLY), timezone);
     }},
    {"fopen", Kind::descriptor, false,
     [](int, const char* path, bool timezone) {
         return describe(std::fopen(path, "re"), timezone);
     }},
    {"fopen64", Kind::descriptor, false,
     [](int, const char* path, bool timezone) { return describe(::fopen64(path, "r"), timezone); }},
    // What the real file makes of these flags: no answer comes from the library.
    {"open-nofollow", Kind::descriptor, false,
     [](int, const char* path, bool timezone) {
         return describe(::open(path, O_RDONLY | O_NOFOLLOW), timezone);
     }},
    {"openat-nofollow", Kind::descriptor, true,
     [](int folder, const char* path, bool timezone) {
         return describe(::openat(folder, path, O_RDONLY | O_NOFOLLOW), timezone);
     }},
    {"open-directory", Kind::descriptor, false,
     [](int, const char* path, bool timezone) {
         return describe(::open(path, O_RDONLY | O_DIRECTORY), timezone);
     }},
    {"open-path", Kind::descriptor, false,
     [](int, const char* path, bool timezone) { return describe(::open(path, O_PATH), timezone); }},
    {"readlink", Kind::link, false,
     [](int, const char* path, bool) {
         char buffer[PATH_MAX];
         return text(buffer, ::readlink(path, buffer, sizeof buffer));
     }},
    {"readlinkat", Kind::link, true,
     [](int folder, const char* path, bool) {
         char buffer[PATH_MAX];
         return text(buffer, ::readlinkat(folder, path, buffer, sizeof buffer));
     }},
    {"realpath", Kind::resolved, false,
     [](int, const char* path, bool) { return resolved(::realpath(path, nullptr), true); }},
    {"canonicalize_file_name", Kind::resolved, false,
     [](int, const char* path, bool) { return resolved(::canonicalize_file_name(path), true); }},
    {"freopen", Kind::descriptor, false,
     [](int, const char* path, bool timezone) {
         return describe(std::freopen(path, "r", std::fopen("/dev/null", "r")), timezone);
     }},
    {"freopen64", Kind::descriptor, false,
     [](int, const char* path, bool timezone) {
         return describe(::freopen64(path, "re", std::fopen("/dev/null", "r")), timezone);
     }},
    // The checked functions.
    {"open-checked", Kind::descriptor, false,
     [](int, const char* path, bool timezone) {
         return describe(::open(path, gReadOnly), timezone);
     }},
    {"open64-checked", Kind::descriptor, false,
     [](int, const char* path, bool timezone) {
         return describe(::open64(path, gReadOnly), timezone);
     }},
    {"openat-checked", Kind::descriptor, true,
     [](int folder, const char* path, bool timezone) {
         return describe(::openat(folder, path, gReadOnly), timezone);
     }},
    {"openat64-checked", Kind::descriptor, true,
     [](int folder, const char* path, bool timezone) {
         return describe(::openat64(folder, path, gReadOnly), timezone);
     }},
    {"open-checked-nofollow", Kind::descriptor, false,
     [](int, const char* path, bool timezone) {
         return describe(::open(path, gReadOnlyNoFollow), timezone);
     }},
    {"readlink-checked", Kind::link, false,
     [](int, const char* path, bool) {
         char buffer[PATH_MAX];
         return text(buffer, ::readlink(path, buffer, gRoom));
     }},
    {"readlinkat-checked", Kind::link, true,
     [](int folder, const char* path, bool) {
         char buffer[PATH_MAX];
         return text(buffer, ::readlinkat(folder, path, buffer, gRoom));
     }},
    {"realpath-checked", Kind::resolved, false,
     [](int, const char* path, bool) {
         char buffer[PATH_MAX];
         return resolved(::realpath(path, buffer), false);
     }},
};

// Where a reading starts and how it names the file: from `workingFolder`, as `prefix` followed
// by the file's name, relative to /etc's descriptor for the *at functions when `etcDescriptor`
// (the others skip that spelling).
struct Spelling {
    std::string name;
    std::string workingFolder;
    std::string prefix;
    bool etcDescriptor;
};

std::string quoted(const std::string& value) {
    std::string out = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (c == '\n')
            out += "\\n";
        else if (static_cast<unsigned char>(c) < 0x20)
            out += "?";
        else
            out += c;
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string other = argv[1];
    const Spelling spellings[] = {
        {"exact", "/", "/etc/", false},       {"double-slash", "/", "//etc/", false},
        {"dot", "/", "/etc/./", false},       {"dot-dot", "/", "/etc/../etc/", false},
        {"relative", "/etc", "", false},      {"dot-relative", "/etc", "./", false},
        {"etc-descriptor", "/", "", true},    {"other-folder", "/", other + "/", false},
        {"other-relative", other, "", false},
    };
    const int etc = ::open("/etc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (etc < 0)
        return 2;
    for (const Way& way : kWays) {
        for (const Spelling& spelling : spellings) {
            if (spelling.etcDescriptor && !way.takesFolder)
                continue;
            if (::chdir(spelling.workingFolder.c_str()) != 0)
                return 2;
            for (const char* file : {"localtime", "timezone"}) {
                const bool timezone = std::strcmp(file, "timezone") == 0;
                if (way.kind != Kind::descriptor && timezone)
                    continue;
                const std::string path = spelling.prefix + file;
                const int folder = spelling.etcDescriptor ? etc : AT_FDCWD;
                const std::string result = way.read(folder, path.c_str(), timezone);
                std::printf("{\"way\":%s,\"spelling\":%s,\"file\":%s,\"kind\":%s,\"result\":%s}\n",
                            quoted(way.name).c_str(), quoted(spelling.name).c_str(),
                            quoted(file).c_str(), quoted(kindName(way.kind)).c_str(),
                            quoted(result).c_str());
            }
        }
    }
    return 0;
}
