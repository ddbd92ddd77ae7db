/*
 * Decides from environment text, paths and open flags whether a process is to be acted on, and
 * edits its preload list to match. MDEvaluateGate runs the string checks first and hands the time
 * zone to a callback last; MDZoneAccepted can serve behind that callback once a caller supplies
 * the folder. MDEnvironmentWithPreload puts a library into LD_PRELOAD, and MDFilterPreload takes
 * it out again. The functions share no state, so they can be called in any order. Results go into
 * caller buffers, which hold a usable answer only when the return value reports success.
 */
#include "ShimDecisions.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/CompatibilityContract.h"

namespace {

namespace contract = meridel::contract;

bool isSeparator(char c) {
    return c == ':' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Checks the spelling only, before the text becomes part of a file path. No segment may be empty
// or start with "." or "-", so "/etc/x", "a//b", "a/" and "../x" all fail, while "Etc/GMT+1"
// passes.
bool hasZoneIdentifierForm(const char* zone) {
    size_t length = 0;
    bool segmentStart = true;
    for (const char* c = zone; *c; ++c, ++length) {
        // The test uses the count before the current character, so 256 characters pass and the
        // 257th fails.
        if (length > 255)
            return false;
        if (*c == '/') {
            if (segmentStart)
                return false;
            segmentStart = true;
            continue;
        }
        const bool allowed = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') ||
                             (*c >= '0' && *c <= '9') || *c == '_' || *c == '+' || *c == '-' ||
                             *c == '.';
        if (!allowed || (segmentStart && (*c == '.' || *c == '-')))
            return false;
        segmentStart = false;
    }
    // An empty text and one ending in "/" both leave the loop without a finished segment.
    return length > 0 && !segmentStart;
}

} // namespace

// Null gives false, which lets MDEvaluateGate pass its argument on unchecked. The comparison is
// exact, so a longer identifier that merely starts with a supported one does not match.
bool MDIsSupportedBundleIdentifier(const char* bundleIdentifier) {
    if (!bundleIdentifier)
        return false;
    for (const char* supported : contract::kCompatibilityBundleIdentifiers)
        if (std::strcmp(bundleIdentifier, supported) == 0)
            return true;
    return std::strcmp(bundleIdentifier, contract::kWebViewTestBundleIdentifier) == 0;
}

// The output array borrows the environment's own strings and `variable`, so these must stay alive
// and unchanged while `out` is in use.
bool MDEnvironmentWithPreload(char* const* environment, const char* ownPath, char** out,
                              size_t outCount, char* variable, size_t variableSize) {
    if (!ownPath || !*ownPath || !out || !variable)
        return false;
    static const char kName[] = "LD_PRELOAD=";
    const size_t nameLength = sizeof kName - 1;
    const char* existing = nullptr;
    size_t count = 0;
    for (char* const* entry = environment; entry && *entry; ++entry) {
        // The first LD_PRELOAD supplies the old value; later duplicates are dropped, leaving one
        // definition in the result.
        if (std::strncmp(*entry, kName, nameLength) == 0) {
            if (!existing)
                existing = *entry + nameLength;
            continue;
        }
        // Leaves space for this entry and one more slot. With one ordinary entry, an `outCount` of
        // 2 passes here but fails the final check, which needs three slots: the entry, the new
        // variable and the NULL.
        if (count + 2 > outCount)
            return false;
        out[count++] = *entry;
    }
    const int length =
        existing && *existing
            ? std::snprintf(variable, variableSize, "%s%s:%s", kName, ownPath, existing)
            : std::snprintf(variable, variableSize, "%s%s", kName, ownPath);
    // snprintf returns the length the full text needs, so a value equal to `variableSize` already
    // means it was cut short.
    if (length < 0 || static_cast<size_t>(length) >= variableSize || count + 2 > outCount)
        return false;
    out[count++] = variable;
    out[count] = nullptr;
    return true;
}

bool MDIsLaunchedProcess(const char* launcherPid, long parent, long session, long self) {
    // Ten digits at most keeps the sum below within a 64-bit long.
    if (!launcherPid || !*launcherPid || std::strlen(launcherPid) > 10)
        return false;
    long pid = 0;
    for (const char* c = launcherPid; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        pid = pid * 10 + (*c - '0');
    }
    // A process whose parent has exited is commonly handed to pid 1, so that value cannot identify
    // a launcher. A session leader's session id equals its own pid.
    return pid > 1 && pid == parent && session == self;
}

MDGateResult MDEvaluateGate(const char* compatibility, const char* ownBundleIdentifier,
                            const char* targetBundleIdentifier, const char* timeZone,
                            bool (*zoneAccepted)(const char* timeZone)) {
    if (!compatibility || std::strcmp(compatibility, "1") != 0)
        return MDGateNotRequested;
    if (!MDIsSupportedBundleIdentifier(ownBundleIdentifier))
        return MDGateUnsupportedTarget;
    // `ownBundleIdentifier` cannot be null here, because the support check above has already
    // refused null.
    if (!targetBundleIdentifier || std::strcmp(targetBundleIdentifier, ownBundleIdentifier) != 0)
        return MDGateOtherTarget;
    if (!timeZone || !*timeZone)
        return MDGateNoZone;
    if (!zoneAccepted || !zoneAccepted(timeZone))
        return MDGateUnknownZone;
    return MDGatePassed;
}

bool MDZoneAccepted(const char* timeZone, const char* zoneinfoFolder) {
    if (!timeZone || !zoneinfoFolder || !hasZoneIdentifierForm(timeZone))
        return false;
    char path[4096];
    const size_t folderLength = std::strlen(zoneinfoFolder);
    const size_t zoneLength = std::strlen(timeZone);
    // Counts the slash and the terminator: "/usr/share/zoneinfo" with "Europe/Paris" needs 19 + 1
    // + 12 + 1 = 33 bytes.
    if (folderLength + 1 + zoneLength + 1 > sizeof path)
        return false;
    std::memcpy(path, zoneinfoFolder, folderLength);
    path[folderLength] = '/';
    std::memcpy(path + folderLength + 1, timeZone, zoneLength + 1);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char magic[4] = {};
    const ssize_t count = ::read(fd, magic, sizeof magic);
    ::close(fd);
    // A folder such as "Europe" can be opened read-only, but reading it fails, so it is refused
    // here along with files shorter than four bytes.
    return count == 4 && std::memcmp(magic, "TZif", 4) == 0;
}

// `out` must not overlap `preload`, since it is cleared before the list is read. After -1 it may
// hold the first part of the list.
int MDFilterPreload(const char* preload, const char* ownResolvedPath, MDResolvePath resolve,
                    char* out, size_t outSize) {
    if (!out || outSize == 0)
        return -1;
    out[0] = '\0';
    if (!preload)
        return 0;
    size_t used = 0;
    int kept = 0;
    const char* cursor = preload;
    while (*cursor) {
        while (*cursor && isSeparator(*cursor))
            ++cursor;
        const char* start = cursor;
        while (*cursor && !isSeparator(*cursor))
            ++cursor;
        const size_t length = static_cast<size_t>(cursor - start);
        // Happens only when separators end the text; the outer loop then stops.
        if (length == 0)
            continue;

        char entry[4096];
        if (length >= sizeof entry)
            return -1;
        std::memcpy(entry, start, length);
        entry[length] = '\0';
        char resolved[4096];
        const bool named = resolve && ownResolvedPath &&
                           resolve(entry, resolved, sizeof resolved) &&
                           std::strcmp(resolved, ownResolvedPath) == 0;
        // The literal comparison still removes the library when there is no resolver or it fails
        // on this entry.
        if (named || (ownResolvedPath && std::strcmp(entry, ownResolvedPath) == 0))
            continue;

        // A separator is counted from the second kept entry on. After "/b/y.so" (7 bytes), adding
        // "/c.so" needs 6 more, so `outSize` must be at least 14 with the terminator.
        const size_t needed = (kept > 0 ? 1 : 0) + length;
        if (used + needed + 1 > outSize)
            return -1;
        if (kept > 0)
            out[used++] = ':';
        std::memcpy(out + used, entry, length);
        used += length;
        out[used] = '\0';
        ++kept;
    }
    return kept;
}

bool MDIsUUIDText(const char* text) {
    if (!text || std::strlen(text) != 36)
        return false;
    for (int i = 0; i < 36; ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits put the hyphens at 8, 13, 18 and 23.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !isHex(text[i]))
            return false;
    }
    return true;
}

bool MDReportPathAccepted(const char* token, const char* reportPath) {
    if (!MDIsUUIDText(token) || !reportPath)
        return false;
    const char* slash = std::strrchr(reportPath, '/');
    const char* name = slash ? slash + 1 : reportPath;
    const size_t tokenLength = std::strlen(token);
    // Once the first comparison succeeds, the name is known to hold at least the token's 36
    // characters, so stepping past them stays inside the string.
    return std::strncmp(name, token, tokenLength) == 0 &&
           std::strcmp(name + tokenLength, contract::kReceiptExtension) == 0;
}

// A plain text search, not an XML parse: only the first matching key is tried, and the value is
// copied as written. `text` must not be null.
bool MDPlistBundleIdentifier(const char* text, char* out, size_t outSize) {
    static const char kKey[] = "<key>CFBundleIdentifier</key>";
    static const char kOpen[] = "<string>";
    const char* key = std::strstr(text, kKey);
    if (!key)
        return false;
    const char* value = key + sizeof kKey - 1;
    while (*value == ' ' || *value == '\t' || *value == '\r' || *value == '\n')
        ++value;
    if (std::strncmp(value, kOpen, sizeof kOpen - 1) != 0)
        return false; // the key's value is not a string
    value += sizeof kOpen - 1;
    const char* close = std::strstr(value, "</string>");
    if (!close || close == value || static_cast<size_t>(close - value) + 1 > outSize)
        return false;
    std::memcpy(out, value, static_cast<size_t>(close - value));
    out[close - value] = '\0';
    return true;
}

bool MDOpenIsReadOnly(int flags) {
    // O_RDONLY is zero on Linux, so it has no bit to test and the access mode must be masked out
    // and compared.
    if ((flags & O_ACCMODE) != O_RDONLY)
        return false;
    if ((flags & (O_CREAT | O_TRUNC | O_APPEND)) != 0)
        return false;
    // The whole mask is compared because a nonzero overlap also occurs for O_DIRECTORY alone,
    // which still only reads.
    return (flags & O_TMPFILE) != O_TMPFILE;
}

bool MDOpenTakesMode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

bool MDFopenIsReadOnly(const char* mode) {
    return mode && mode[0] == 'r' && !std::strchr(mode, '+');
}

bool MDOpenMayBeAnswered(int flags) {
    return MDOpenIsReadOnly(flags) && (flags & (O_DIRECTORY | O_PATH)) == 0;
}

MDZoneFileName MDZoneFileNamed(const char* path, char* folder, size_t folderSize) {
    if (!path || !folder)
        return MDZoneFileNone;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    MDZoneFileName named = MDZoneFileNone;
    if (std::strcmp(name, "localtime") == 0)
        named = MDZoneFileLocaltime;
    else if (std::strcmp(name, "timezone") == 0)
        named = MDZoneFileTimezone;
    if (named == MDZoneFileNone)
        return MDZoneFileNone;
    const char* start = slash ? path : ".";
    // For "/etc/localtime" the last slash is at index 4, giving "/etc"; for "/localtime" it is at
    // 0, and the empty folder becomes "/" below.
    size_t length = slash ? static_cast<size_t>(slash - path) : 1;
    if (slash && length == 0) {
        start = "/";
        length = 1;
    }
    if (length + 1 > folderSize)
        return MDZoneFileNone;
    std::memcpy(folder, start, length);
    folder[length] = '\0';
    return named;
}
