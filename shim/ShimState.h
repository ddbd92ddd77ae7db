#pragma once

// What the library's parts share inside MeridelShim.so: the active flag, the configured zone,
// the receipt's web view figures and the one process-wide lock that guards them.

#include <atomic>
#include <pthread.h>

namespace md {

// Set once, with release ordering, when the gate has passed and the zone is in place.
extern std::atomic<bool> gActive;

// The TZ text the gate accepted ("Asia/Tokyo"); fixed before gActive is set.
extern char gZone[256];

// Guards gError, gPoolCount and the whole writing of a receipt. Recursive: a hook that records
// an error and then writes the receipt may hold it already.
extern pthread_mutex_t gReportLock;

// True once both web view hooks are in place.
extern std::atomic<bool> gWebKitInstalled;

// Contexts created with the zone override; only grows. Guarded by gReportLock.
extern unsigned long gPoolCount;

// The latest failure text, or null; each failure replaces the previous one. Guarded by
// gReportLock.
extern const char* gError;

// The failure texts of the web view hooks.
inline constexpr const char* kWebKitUnsupported =
    "当前 WebKit 不支持网页时区覆盖；仅启用了本地时区兼容。";
inline constexpr const char* kContextConfigurationFailed =
    "WebKit 时区配置失败，已保留原始网页配置。";
inline constexpr const char* kNoReplacementContext = "默认网页进程池未能设置时区。";
inline constexpr const char* kViewConfigurationFailed = "网页配置兼容失败，已保留原始网页配置。";

// Set while this thread runs one of the library's hooks. Initial-exec, so reading it never
// allocates (a lazily allocated TLS block could itself call back into a hook).
extern thread_local bool tInHook __attribute__((tls_model("initial-exec")));

// Marks the thread as inside a hook for its lifetime. A hook re-entered from its own path (an
// allocation, a lazy symbol lookup, a nested call of the real function) sees `reentered()` and
// only calls the real function.
class HookGuard {
public:
    HookGuard() : outer_(!tInHook) { tInHook = true; }
    ~HookGuard() {
        if (outer_)
            tInHook = false;
    }
    HookGuard(const HookGuard&) = delete;
    HookGuard& operator=(const HookGuard&) = delete;
    bool reentered() const { return !outer_; }

private:
    bool outer_;
};

// Records a failure text under the lock.
void recordError(const char* text);

// Installs the web view hooks where the types are already registered, arms them for types
// registered later, and records the verdict. Called once by the library's constructor after
// the gate has passed.
void installWebKitHooks();

} // namespace md

// Writes the receipt, when a report path was accepted, in full: to a temporary file beside it
// that then replaces it. Failures are ignored; the next write tries again.
extern "C" __attribute__((visibility("hidden"))) void MDWriteReport();
