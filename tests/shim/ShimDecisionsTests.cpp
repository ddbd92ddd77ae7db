/*
 * Checks the library's decision functions against tables of literal inputs and expected answers,
 * in the test's own process. Environment values, process ids, flags and paths go in as plain
 * arguments, and zone lookup and link resolution as callbacks, so most cases need no prepared
 * system. Results come back as return values and in buffers the caller owns, which is why several
 * tests end with a buffer that is too small. The tests can run in any order: the one table at
 * namespace scope is refilled by the test that uses it.
 */
#include "ShimDecisions.h"

#include <fcntl.h>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "TemporaryFolder.h"
#include "base/CompatibilityContract.h"

namespace {

// The gate's zone callback. It builds a std::string from its argument, which must not be null, so
// the gate has to settle a missing zone before it asks. The rows with a null and an empty zone
// rely on this and expect MDGateNoZone, not MDGateUnknownZone.
bool knownZone(const char* zone) {
    return std::string(zone) == "Asia/Tokyo";
}

TEST(ShimGate, DecidesInItsOrder) {
    // Most failing rows spoil one value of the passing row, so the result points at one check. "no
    // bundle" fails two: a null own identifier is unsupported and also differs from the target.
    // Its expected MDGateUnsupportedTarget fixes support as decided before the comparison.
    // "unsupported bundle" changes own and target together, so that they still match and only
    // support is at fault.
    const struct {
        const char* name;
        const char* compatibility;
        const char* own;
        const char* target;
        const char* zone;
        MDGateResult expected;
    } rows[] = {
        {"passes", "1", "com.meridel.probe", "com.meridel.probe", "Asia/Tokyo", MDGatePassed},
        {"DingTalk's desktop entry", "1", "com.alibabainc.dingtalk", "com.alibabainc.dingtalk",
         "Asia/Tokyo", MDGatePassed},
        {"webkit test program", "1", "com.meridel.webkittest", "com.meridel.webkittest",
         "Asia/Tokyo", MDGatePassed},
        {"true is not 1", "true", "com.meridel.probe", "com.meridel.probe", "Asia/Tokyo",
         MDGateNotRequested},
        {"01 is not 1", "01", "com.meridel.probe", "com.meridel.probe", "Asia/Tokyo",
         MDGateNotRequested},
        {"absent", nullptr, "com.meridel.probe", "com.meridel.probe", "Asia/Tokyo",
         MDGateNotRequested},
        {"unsupported bundle", "1", "com.example.other", "com.example.other", "Asia/Tokyo",
         MDGateUnsupportedTarget},
        {"no bundle", "1", nullptr, "com.meridel.probe", "Asia/Tokyo", MDGateUnsupportedTarget},
        {"other target", "1", "com.meridel.probe", "com.alibaba.DingTalkMac", "Asia/Tokyo",
         MDGateOtherTarget},
        {"no target", "1", "com.meridel.probe", nullptr, "Asia/Tokyo", MDGateOtherTarget},
        {"empty zone", "1", "com.meridel.probe", "com.meridel.probe", "", MDGateNoZone},
        {"no zone", "1", "com.meridel.probe", "com.meridel.probe", nullptr, MDGateNoZone},
        {"unknown zone", "1", "com.meridel.probe", "com.meridel.probe", "Mars/Olympus",
         MDGateUnknownZone},
    };
    for (const auto& row : rows)
        EXPECT_EQ(MDEvaluateGate(row.compatibility, row.own, row.target, row.zone, knownZone),
                  row.expected)
            << row.name;
}

// The library acts in the applications Meridel offers compatibility mode for and in the web view
// test program, named as the shared header names them, and in nothing near them.
TEST(ShimGate, SupportsTheSharedListAndTheWebViewTestProgramOnly) {
    // The identifiers are read from the shared header, so one added there is tested here without a
    // change to this loop.
    for (const char* identifier : meridel::contract::kCompatibilityBundleIdentifiers)
        EXPECT_TRUE(MDIsSupportedBundleIdentifier(identifier)) << identifier;
    EXPECT_TRUE(MDIsSupportedBundleIdentifier(meridel::contract::kWebViewTestBundleIdentifier));
    // Near misses of com.meridel.probe: one letter short, one component longer, and in capitals.
    // They would get through a comparison by prefix or one that ignores case.
    for (const char* identifier : {"", "com.meridel.prob", "com.meridel.probe.other",
                                   "COM.MERIDEL.PROBE", "com.example.other"})
        EXPECT_FALSE(MDIsSupportedBundleIdentifier(identifier)) << identifier;
    EXPECT_FALSE(MDIsSupportedBundleIdentifier(nullptr));
}

// Meridel (pid 500) started process 900 from an entry; 901 is a child of it.
TEST(ShimGate, OnlyTheProcessMeridelStartedTakesTheEntrysIdentifier) {
    // Two things must hold together: the parent is the launcher, and the process leads its own
    // session (session equals self). The first row has 500 = 500 and 900 = 900. A child with its
    // own session passes the second but has parent 900, and the re-parented one passes the first
    // but has session 900 against self 901. The "init" row meets both and is still refused, since
    // an orphaned process commonly gets parent 1. "00000000500" is refused for its length although
    // its value is 500.
    const struct {
        const char* name;
        const char* launcher;
        long parent, session, self;
        bool expected;
    } rows[] = {
        {"the started process", "500", 500, 900, 900, true},
        {"its child", "500", 900, 900, 901, false},
        {"a child that made its own session", "500", 900, 901, 901, false},
        {"re-parented to Meridel but in another session", "500", 500, 900, 901, false},
        {"no launcher", nullptr, 500, 900, 900, false},
        {"empty", "", 500, 900, 900, false},
        {"not a number", "5x0", 500, 900, 900, false},
        {"init", "1", 1, 900, 900, false},
        {"too long", "00000000500", 500, 900, 900, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(MDIsLaunchedProcess(row.launcher, row.parent, row.session, row.self),
                  row.expected)
            << row.name;
}

// Only the leading "TZif" of the Tokyo file is genuine, so acceptance here rests on the start of
// the file and not on its being a complete zone. Broken/Zone exists but starts otherwise, and
// Asia/Seoul was not written at all.
TEST(ShimGate, ZonesAreAcceptedWhenTheirFileIsATimeZoneFile) {
    meridel::testing::TemporaryFolder zoneinfo;
    zoneinfo.write("Asia/Tokyo", "TZif2 and the rest");
    zoneinfo.write("Broken/Zone", "not a zone");
    // Kept in a named string because the pointers from c_str() below are valid only while it
    // lives.
    const std::string folder = zoneinfo.path().string();
    EXPECT_TRUE(MDZoneAccepted("Asia/Tokyo", folder.c_str()));
    // "Asia//Tokyo" would open the accepted Tokyo file if simply appended to the folder, so its
    // refusal has to come from the form of the name. The same goes for "..", a leading slash and a
    // trailing one, which could lead out of the folder or to a directory.
    for (const char* refused :
         {"Broken/Zone", "Asia/Seoul", "../Asia/Tokyo", "/etc/passwd", "Asia//Tokyo", "", "Asia/"})
        EXPECT_FALSE(MDZoneAccepted(refused, folder.c_str())) << refused;
    // Uses the host's own zone data, so this line needs the time zone database installed in that
    // folder.
    EXPECT_TRUE(MDZoneAccepted("Asia/Kathmandu", "/usr/share/zoneinfo"));
}

// Links as a table: an entry resolves to its target, anything else to itself.
std::map<std::string, std::string> links;

// Stands in for the file system's link resolution. The callback receives no context argument, so
// it reads its table from namespace scope.
bool resolveThroughTable(const char* path, char* out, size_t outSize) {
    const auto found = links.find(path);
    const std::string resolved = found == links.end() ? path : found->second;
    // Counts the terminator: "/usr/lib/a.so" has 13 characters and needs an outSize of 14. A path
    // that does not fit is reported as a failure and never cut short.
    if (resolved.size() + 1 > outSize)
        return false;
    std::copy(resolved.begin(), resolved.end(), out);
    // std::copy moves the characters alone, so the terminator is written separately; the check
    // above has kept a byte for it.
    out[resolved.size()] = '\0';
    return true;
}

TEST(ShimPreload, DropsEveryEntryOfThisLibrary) {
    // Assignment replaces the whole table, so nothing from an earlier use can affect the rows.
    links = {{"/home/u/link-to-shim.so", "/Apps/Meridel.app/Contents/Frameworks/MeridelShim.so"}};
    const char* own = "/Apps/Meridel.app/Contents/Frameworks/MeridelShim.so";
    // Colons, spaces and tabs all separate entries on input, while the result is joined with
    // single colons and has no empty entries. An entry is compared by what it resolves to, which
    // is how the link under /home/u is dropped as well. The return value is the number of entries
    // left.
    const struct {
        const char* preload;
        int kept;
        const char* rest;
    } rows[] = {
        {"/Apps/Meridel.app/Contents/Frameworks/MeridelShim.so:/usr/lib/libother.so", 1,
         "/usr/lib/libother.so"},
        {"/Apps/Meridel.app/Contents/Frameworks/MeridelShim.so", 0, ""},
        {"::/Apps/Meridel.app/Contents/Frameworks/MeridelShim.so::", 0, ""},
        {"/home/u/link-to-shim.so:/usr/lib/a.so", 1, "/usr/lib/a.so"},
        {"/usr/lib/a.so /Apps/Meridel.app/Contents/Frameworks/MeridelShim.so\t/usr/lib/b.so", 2,
         "/usr/lib/a.so:/usr/lib/b.so"},
        {"/usr/lib/a.so::/usr/lib/b.so", 2, "/usr/lib/a.so:/usr/lib/b.so"},
        {"", 0, ""},
    };
    for (const auto& row : rows) {
        // Left uninitialised on purpose of the check below: when no entry is kept, the function
        // must still write an empty string for the comparison to hold.
        char out[512];
        EXPECT_EQ(MDFilterPreload(row.preload, own, resolveThroughTable, out, sizeof out), row.kept)
            << row.preload;
        EXPECT_STREQ(out, row.rest) << row.preload;
    }
    // The path has 23 characters and needs 24 bytes. The answer is -1 because 0 already means that
    // no entry was left, and a caller must be able to tell the two apart.
    char tiny[8];
    EXPECT_EQ(
        MDFilterPreload("/usr/lib/a-long-name.so", own, resolveThroughTable, tiny, sizeof tiny),
        -1);
}

// The environment of the launched process's exec: the library first in LD_PRELOAD, every other
// variable kept.
TEST(ShimPreload, AnExecOfTheLaunchedProcessCarriesTheLibrary) {
    // The other variables keep their order and the new LD_PRELOAD comes last. An old value follows
    // the library after a colon, while an empty one adds no colon. With two LD_PRELOAD entries the
    // first one's value is carried over, so /a.so stays and /b.so goes.
    const struct {
        std::vector<const char*> environment;
        std::vector<std::string> expected;
    } rows[] = {
        {{"TZ=Asia/Kathmandu", "HOME=/root"},
         {"TZ=Asia/Kathmandu", "HOME=/root", "LD_PRELOAD=/lib/Shim.so"}},
        {{"LD_PRELOAD=/lib/other.so", "TZ=UTC"},
         {"TZ=UTC", "LD_PRELOAD=/lib/Shim.so:/lib/other.so"}},
        {{"LD_PRELOAD=", "TZ=UTC"}, {"TZ=UTC", "LD_PRELOAD=/lib/Shim.so"}},
        // A second LD_PRELOAD is not passed on beside the new one.
        {{"LD_PRELOAD=/a.so", "LD_PRELOAD=/b.so"}, {"LD_PRELOAD=/lib/Shim.so:/a.so"}},
        {{}, {"LD_PRELOAD=/lib/Shim.so"}},
    };
    for (const auto& row : rows) {
        std::vector<char*> environment;
        for (const char* entry : row.environment)
            environment.push_back(const_cast<char*>(entry));
        // The function is given no count for its input, so the array must end in a null pointer as
        // environ does.
        environment.push_back(nullptr);
        char* out[8];
        char variable[128];
        ASSERT_TRUE(MDEnvironmentWithPreload(environment.data(), "/lib/Shim.so", out, 8, variable,
                                             sizeof variable));
        // Copied into strings so that the comparison with the expected list is by text and not by
        // address.
        std::vector<std::string> made;
        for (char** entry = out; *entry; ++entry)
            made.emplace_back(*entry);
        EXPECT_EQ(made, row.expected);
    }
    // Too little room: nothing to use.
    char* environment[] = {const_cast<char*>("A=1"), const_cast<char*>("B=2"), nullptr};
    // Two slots are too few: A=1, B=2, the LD_PRELOAD entry and the closing null need four. In the
    // next call the eight slots suffice and the text buffer is short: "LD_PRELOAD=/lib/Shim.so"
    // takes 24 bytes with its terminator, tiny has 8.
    char* out[2];
    char variable[128];
    char tiny[8];
    EXPECT_FALSE(MDEnvironmentWithPreload(environment, "/lib/Shim.so", out, 2, variable, 128));
    char* room[8];
    EXPECT_FALSE(MDEnvironmentWithPreload(environment, "/lib/Shim.so", room, 8, tiny, sizeof tiny));
    // Both buffers are large enough here, so it is the empty library path that is refused.
    EXPECT_FALSE(MDEnvironmentWithPreload(environment, "", room, 8, variable, sizeof variable));
}

TEST(ShimReportPath, OnlyTheTokensOwnFileName) {
    const char* token = "0E1D2C3B-4A59-4687-9A5B-C4D3E2F10A0B";
    // The file name must be the token, byte for byte, followed by ".json". In the rows with an
    // empty token and with "not-a-uuid" the name does agree with the token, so there the token's
    // own form is what is refused.
    const struct {
        const char* token;
        const char* path;
        bool accepted;
    } rows[] = {
        {token, "/data/Meridel/compatibility/0E1D2C3B-4A59-4687-9A5B-C4D3E2F10A0B.json", true},
        {token, "/data/Meridel/compatibility/0e1d2c3b-4a59-4687-9a5b-c4d3e2f10a0b.json", false},
        {token, "/data/Meridel/compatibility/0E1D2C3B-4A59-4687-9A5B-C4D3E2F10A0B.json.tmp", false},
        {token, "/data/Meridel/compatibility/other.json", false},
        {token, nullptr, false},
        {"", "/data/.json", false},
        {nullptr, "/data/x.json", false},
        {"not-a-uuid", "/data/not-a-uuid.json", false},
    };
    // The message needs a substitute for the row without a path, because a null char pointer must
    // not be streamed.
    for (const auto& row : rows)
        EXPECT_EQ(MDReportPathAccepted(row.token, row.path), row.accepted)
            << (row.path ? row.path : "(none)");
    // Lower-case digits are valid UUID text, so the lower-case path in the table fails for
    // differing from the token and not for its form. The hyphens, however, are required.
    EXPECT_TRUE(MDIsUUIDText("0e1d2c3b-4a59-4687-9a5b-c4d3e2f10a0b"));
    EXPECT_FALSE(MDIsUUIDText("0E1D2C3B4A5946879A5BC4D3E2F10A0B"));
}

TEST(ShimPlist, ReadsTheBundleIdentifierString) {
    // Only white space may stand between the key and its string. In the row with an integer, the
    // later string belongs to no key and must not be taken for the identifier. An empty string
    // counts as no identifier.
    const struct {
        const char* text;
        const char* expected; // null: none
    } cases[] = {
        {"<dict><key>CFBundleIdentifier</key><string>com.meridel.probe</string></dict>",
         "com.meridel.probe"},
        {"<key>CFBundleIdentifier</key>\n\t <string>a.b</string>", "a.b"},
        {"<key>CFBundleIdentifier</key><integer>1</integer><string>a.b</string>", nullptr},
        {"<key>CFBundleIdentifier</key><string></string>", nullptr},
        {"<key>CFBundleIdentifier</key><string>unterminated", nullptr},
        {"<key>CFBundleIdentifier</key>", nullptr},
        {"<key>CFBundleName</key><string>Probe</string>", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        // The initial text makes a claimed success that wrote nothing fail the comparison. After a
        // refusal the buffer is not examined, so these rows promise nothing about its contents.
        char out[64] = "unchanged";
        const bool found = MDPlistBundleIdentifier(c.text, out, sizeof out);
        EXPECT_EQ(found, c.expected != nullptr) << c.text;
        if (c.expected) {
            EXPECT_STREQ(out, c.expected);
        }
    }
    // One byte short of room for the terminator.
    char small[3];
    EXPECT_FALSE(MDPlistBundleIdentifier("<key>CFBundleIdentifier</key><string>abc</string>", small,
                                         sizeof small));
}

TEST(ShimOpenFlags, OnlyReadingOpensAreAnsweredAndTheModeIsReadOnlyWhenOneIsPassed) {
    // O_RDONLY is zero on Linux, so reading cannot be found by testing for its bit; the access
    // mode has to be compared as a whole. O_TMPFILE contains the O_DIRECTORY bit, so a test for
    // any shared bit would wrongly say that the "folder" row takes a mode. That matters because
    // open's mode is a variadic argument, which may be read only when the caller passed one. The
    // two O_PATH rows and "folder" are read-only yet not answered, so the two predicates are not
    // interchangeable.
    const struct {
        const char* name;
        int flags;
        bool readOnly;
        bool answered;
        bool takesMode;
    } cases[] = {
        {"read", O_RDONLY, true, true, false},
        {"read, close on exec", O_RDONLY | O_CLOEXEC, true, true, false},
        {"read, no follow, non-blocking", O_RDONLY | O_NOFOLLOW | O_NONBLOCK, true, true, false},
        {"folder", O_RDONLY | O_DIRECTORY, true, false, false},
        {"reference only", O_PATH, true, false, false},
        {"reference to a link", O_PATH | O_NOFOLLOW, true, false, false},
        {"write", O_WRONLY, false, false, false},
        {"read and write", O_RDWR, false, false, false},
        {"read, create", O_RDONLY | O_CREAT, false, false, true},
        {"read, truncate", O_RDONLY | O_TRUNC, false, false, false},
        {"read, append", O_RDONLY | O_APPEND, false, false, false},
        {"unnamed temporary", O_RDWR | O_TMPFILE, false, false, true},
        {"write, create, exclusive", O_WRONLY | O_CREAT | O_EXCL, false, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MDOpenIsReadOnly(c.flags), c.readOnly) << c.name;
        EXPECT_EQ(MDOpenMayBeAnswered(c.flags), c.answered) << c.name;
        EXPECT_EQ(MDOpenTakesMode(c.flags), c.takesMode) << c.name;
    }
}

// Every spelling of a path to one of the two files gives its name and the folder to look up;
// any other last component gives nothing.
TEST(ShimZoneFileNames, TheLastComponentNamesTheFileAndTheRestIsItsFolder) {
    // Only the slash before the last component is removed, and the rest is left as spelled:
    // "/etc//localtime" gives "/etc/". A bare name gives "." and a file directly under the root
    // gives "/", so a match never comes with an empty folder. A trailing slash leaves an empty
    // last component, which names neither file.
    const struct {
        const char* path;
        MDZoneFileName named;
        const char* folder;
    } cases[] = {
        {"/etc/localtime", MDZoneFileLocaltime, "/etc"},
        {"/etc/timezone", MDZoneFileTimezone, "/etc"},
        {"//etc/localtime", MDZoneFileLocaltime, "//etc"},
        {"/etc/./localtime", MDZoneFileLocaltime, "/etc/."},
        {"/etc/../etc/timezone", MDZoneFileTimezone, "/etc/../etc"},
        {"/etc//localtime", MDZoneFileLocaltime, "/etc/"},
        {"localtime", MDZoneFileLocaltime, "."},
        {"./timezone", MDZoneFileTimezone, "."},
        {"/localtime", MDZoneFileLocaltime, "/"},
        {"/etc/localtime/", MDZoneFileNone, ""},
        {"/etc/localtime.bak", MDZoneFileNone, ""},
        {"/etc/Localtime", MDZoneFileNone, ""},
        {"/etc/xlocaltime", MDZoneFileNone, ""},
        {"/etc", MDZoneFileNone, ""},
        {"", MDZoneFileNone, ""},
    };
    for (const auto& c : cases) {
        char folder[64] = "";
        EXPECT_EQ(MDZoneFileNamed(c.path, folder, sizeof folder), c.named) << c.path;
        EXPECT_STREQ(folder, c.folder) << c.path;
    }
    // "/etc" needs five bytes with its terminator. With four the name is not recognised at all,
    // rather than returned with a shortened folder; the buffer of five below is the exact fit.
    char small[4] = "";
    EXPECT_EQ(MDZoneFileNamed("/etc/localtime", small, sizeof small), MDZoneFileNone);
    char fits[5] = "";
    EXPECT_EQ(MDZoneFileNamed("/etc/localtime", fits, sizeof fits), MDZoneFileLocaltime);
    EXPECT_STREQ(fits, "/etc");
    EXPECT_EQ(MDZoneFileNamed(nullptr, fits, sizeof fits), MDZoneFileNone);
}

TEST(ShimOpenFlags, OnlyReadingFopenModesAreAnswered) {
    // A plus sign rules a mode out wherever it stands, as in "rb+" and "r+e", because it asks for
    // writing too. The other letters after "r" do not change the answer. The keys are std::string,
    // which cannot hold a null pointer, so null is checked after the loop.
    const std::map<std::string, bool> cases = {
        {"r", true},    {"re", true},   {"rb", true}, {"rce", true}, {"r+", false},
        {"rb+", false}, {"r+e", false}, {"w", false}, {"we", false}, {"a", false},
        {"a+", false},  {"x", false},   {"", false},
    };
    for (const auto& [mode, readOnly] : cases)
        EXPECT_EQ(MDFopenIsReadOnly(mode.c_str()), readOnly) << mode;
    EXPECT_FALSE(MDFopenIsReadOnly(nullptr));
}

} // namespace
