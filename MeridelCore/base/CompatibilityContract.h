#pragma once

// What Meridel and its compatibility library agree on: the applications compatibility mode is
// for, the variables a compatibility launch passes, the receipt's keys and the name of its
// temporary file. One header for the core, the platform and the library, so that no copy can
// fall behind another. Plain constants and no includes: the library (libc only) includes it too.

namespace meridel::contract {

// The applications for which compatibility mode may be switched on, and in which the library
// acts.
inline constexpr const char* kCompatibilityBundleIdentifiers[] = {
    "com.alibaba.DingTalkMac", "com.alibabainc.dingtalk", "com.meridel.probe"};

// The DingTalk applications among them (macOS's bundle and the Linux package's entry), whose
// switch names DingTalk.
inline constexpr const char* kDingTalkBundleIdentifiers[] = {"com.alibaba.DingTalkMac",
                                                             "com.alibabainc.dingtalk"};

// The project's web view test program: the library acts in it too, Meridel never offers it.
inline constexpr const char* kWebViewTestBundleIdentifier = "com.meridel.webkittest";

// The variables of a launch.
// Every launch from Meridel: the operation's token (a UUID), the marker of a managed start.
inline constexpr const char* kManagedVariable = "MERIDEL_MANAGED";
// A compatibility launch: exactly "1" switches the library on ...
inline constexpr const char* kCompatibilityVariable = "MERIDEL_COMPATIBILITY";
// ... for the application of this identifier only ...
inline constexpr const char* kTargetBundleIdentifierVariable = "MERIDEL_TARGET_BUNDLE_ID";
// ... which reports to this path ("<folder>/<token>.json").
inline constexpr const char* kReportPathVariable = "MERIDEL_REPORT_PATH";
// The launcher's process id, by which the library knows the process started from a desktop
// entry (its child, leading its own session).
inline constexpr const char* kLauncherPidVariable = "MERIDEL_LAUNCHER_PID";

// The receipt's keys. Readers ignore keys they do not know.
inline constexpr const char* kReceiptVersion = "version";
inline constexpr const char* kReceiptPid = "pid";
inline constexpr const char* kReceiptBundleIdentifier = "bundleIdentifier";
inline constexpr const char* kReceiptTimeZoneIdentifier = "timeZoneIdentifier";
inline constexpr const char* kReceiptToken = "token";
inline constexpr const char* kReceiptFoundationOverride = "foundationOverride";
inline constexpr const char* kReceiptWebKitHookInstalled = "webKitHookInstalled";
inline constexpr const char* kReceiptWebKitPoolOverrideCount = "webKitPoolOverrideCount";
inline constexpr const char* kReceiptError = "error";
// The program the writing process ran when it wrote the receipt, as "<device>:<inode>" of its
// executable in decimal: a receipt describes that program only, not one the process execs into
// later without the library. Absent from receipts of older libraries.
inline constexpr const char* kReceiptExecutable = "executable";

// The receipt's file name is the token followed by this ...
inline constexpr const char* kReceiptExtension = ".json";
// ... and its temporary file's, beside it, that followed by this and the writer's process id.
inline constexpr const char* kReceiptTemporarySuffix = ".tmp-";

} // namespace meridel::contract
