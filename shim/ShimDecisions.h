#pragma once

// The compatibility library's decisions over environment text: the gate, the clean-up of the
// library-insertion variable and the report-path check. Plain C-style functions over caller
// buffers: no allocation, no exceptions, nothing written outside the given buffer, so that
// they are safe inside someone else's program and testable on their own.

#include <cstddef>

// Why the library stays inactive, or that it may act.
enum MDGateResult {
    MDGatePassed,
    MDGateNotRequested,      // the compatibility variable is not exactly "1"
    MDGateUnsupportedTarget, // the process is none of the supported applications
    MDGateOtherTarget,       // the target variable names another application
    MDGateNoZone,            // TZ absent or empty
    MDGateUnknownZone,       // TZ names no zone the system has
};

// The applications the library acts in: those compatibility mode is offered for, and the web
// view test program.
bool MDIsSupportedBundleIdentifier(const char* bundleIdentifier);

// Whether this process is the one Meridel started from a desktop entry, or what that process
// became through exec: Meridel's launcher (pid `launcherPid`, as the text of the launch's
// launcher variable) is its parent and it leads its own session. Its children fail both.
bool MDIsLaunchedProcess(const char* launcherPid, long parent, long session, long self);

// The gate, in its order. Any argument may be null (absent). `zoneAccepted` decides the last step.
MDGateResult MDEvaluateGate(const char* compatibility, const char* ownBundleIdentifier,
                            const char* targetBundleIdentifier, const char* timeZone,
                            bool (*zoneAccepted)(const char* timeZone));

// True for a zone of the IANA identifier form whose file in `zoneinfoFolder` is a time zone
// file ("TZif"): what the C library of the process will read. No path-like text passes.
bool MDZoneAccepted(const char* timeZone, const char* zoneinfoFolder);

// Writes into `out` (size `outSize`) a text that identifies the file `path` leads to, after
// symbolic links; false when it cannot.
typedef bool (*MDResolvePath)(const char* path, char* out, size_t outSize);

// Writes to `out` the entries of `preload` that do not resolve to `ownResolvedPath` (the same
// kind of text `resolve` gives), in their order, joined by ":". Entries are separated by ":" and by
// white space (as the loader reads them); empty entries are dropped. Returns the number of entries
// kept, or -1 when `out` is too small (then nothing is to be changed).
int MDFilterPreload(const char* preload, const char* ownResolvedPath, MDResolvePath resolve,
                    char* out, size_t outSize);

// The environment an exec of the launched process gets so that the library follows it into the
// program it becomes: `environment` (NULL-terminated) with "LD_PRELOAD=<ownPath>" put first in
// its LD_PRELOAD, or added when it has none. The entries go to `out` (room for `outCount`
// pointers, the NULL included) and the new variable's text to `variable`. Returns false, changing
// nothing that matters, when either is too small or `ownPath` is empty.
bool MDEnvironmentWithPreload(char* const* environment, const char* ownPath, char** out,
                              size_t outCount, char* variable, size_t variableSize);

// A UUID in its hyphenated 8-4-4-4-12 text form, hexadecimal digits in either case.
bool MDIsUUIDText(const char* text);

// The report path is used only when the token is a UUID and the path's last component is
// exactly the token followed by the receipt's extension (case-sensitive).
bool MDReportPathAccepted(const char* token, const char* reportPath);

// Whether an open with these flags only reads: O_RDONLY, with none of O_CREAT, O_TRUNC, O_APPEND
// or O_TMPFILE. Only such opens of the system's zone files are answered with the configured
// zone; any other goes to the real file untouched.
bool MDOpenIsReadOnly(int flags);

// Whether an open with these flags may be answered with the configured zone: it only reads, and
// asks neither for a folder (O_DIRECTORY) nor for a bare reference (O_PATH). Any other reaches the
// real file and succeeds or fails as that makes it.
bool MDOpenMayBeAnswered(int flags);

// Whether open and openat carry a mode argument with these flags: only with O_CREAT or
// O_TMPFILE (whose bits include O_DIRECTORY, so that alone says nothing).
bool MDOpenTakesMode(int flags);

// Which of the system's zone files a path's last component names: only a name, which is one of
// those files when the folder before it is /etc (the caller looks that up).
enum MDZoneFileName { MDZoneFileNone, MDZoneFileLocaltime, MDZoneFileTimezone };

// The zone file named by `path`'s last component, exactly "localtime" or "timezone", with the
// folder before it written to `folder` (size `folderSize`): the text before the last "/", "/"
// when that is empty, "." when there is no "/". MDZoneFileNone for any other name, or when
// `folder` is too small. Looks at the last component first, so other paths cost little.
MDZoneFileName MDZoneFileNamed(const char* path, char* folder, size_t folderSize);

// Whether an fopen mode only reads: it begins with "r" and has no "+" ("r", "re", "rb" …).
bool MDFopenIsReadOnly(const char* mode);

// The CFBundleIdentifier of an XML Info.plist given as NUL-terminated `text`, copied to `out`
// (size `outSize`) with its terminator: the first "<key>CFBundleIdentifier</key>" followed, after
// white space only, by a non-empty <string>. False when there is none or `out` is too small.
bool MDPlistBundleIdentifier(const char* text, char* out, size_t outSize);
