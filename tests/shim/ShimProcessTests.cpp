// The library in real processes: the probe application (com.meridel.probe) started with the
// compatibility environment, reporting what it sees.
#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ShimFixture.h"
#include "base/CompatibilityContract.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using meridel::testing::identityText;
using meridel::testing::kShimToken;

class ShimInProbe : public meridel::testing::ShimFixture {
protected:
    // Runs the probe; returns what it saw.
    json run(std::map<std::string, std::string> variables) {
        EXPECT_TRUE(runToEnd({std::string(MERIDEL_PROBE_BUNDLE) + "/Contents/MacOS/MeridelProbe"},
                             std::move(variables)));
        std::ifstream lines(folder / "state/MeridelProbe/observations.jsonl");
        std::string line, last;
        while (std::getline(lines, line))
            last = line;
        return json::parse(last, nullptr, false);
    }

    std::map<std::string, std::string> compatibilityEnvironment() const {
        return ShimFixture::compatibilityEnvironment("com.meridel.probe");
    }
};

TEST_F(ShimInProbe, TheProgramSeesTheZoneEverywhereAndTheReceiptSaysSo) {
    fs::create_directories(receipt().parent_path());
    const json seen = run(compatibilityEnvironment());
    EXPECT_EQ(seen["TZ"], "Asia/Kathmandu");
    EXPECT_EQ(seen["libcOffsetSeconds"], 20700);
    EXPECT_EQ(seen["etcLocaltimeLink"], "/usr/share/zoneinfo/Asia/Kathmandu");
    EXPECT_EQ(seen["etcLocaltimeIsZoneFile"], true);
    EXPECT_EQ(seen["etcTimezone"], "Asia/Kathmandu\n");
    EXPECT_EQ(seen["icuDefaultZone"], "Asia/Kathmandu");
    // Children of the program would not load the library again; the other library stays.
    EXPECT_EQ(seen["LD_PRELOAD"], "/lib/x86_64-linux-gnu/libm.so.6");

    std::ifstream file(receipt());
    const json written = json::parse(file, nullptr, false);
    ASSERT_TRUE(written.is_object());
    EXPECT_EQ(written, (json{{"version", 1},
                             {"pid", seen["pid"]},
                             {"executable", identityText(std::string(MERIDEL_PROBE_BUNDLE) +
                                                         "/Contents/MacOS/MeridelProbe")},
                             {"bundleIdentifier", "com.meridel.probe"},
                             {"timeZoneIdentifier", "Asia/Kathmandu"},
                             {"token", kShimToken},
                             {"foundationOverride", true},
                             {"webKitHookInstalled", false},
                             {"webKitPoolOverrideCount", 0},
                             {"error", "当前 WebKit 不支持网页时区覆盖；仅启用了本地时区兼容。"}}));
    // No temporary file is left beside it.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(receipt().parent_path()), fs::directory_iterator()),
        1);
}

// Each receipt names the program whose process wrote it: the probe, and a shell whose copy lies in
// a bundle of the probe's identifier.
TEST_F(ShimInProbe, TheReceiptNamesTheProgramThatWroteIt) {
    const fs::path shell = probeBundleRunning("Shell", fs::canonical("/bin/sh"));
    const struct {
        const char* name;
        std::vector<std::string> arguments;
    } rows[] = {
        {"probe", {std::string(MERIDEL_PROBE_BUNDLE) + "/Contents/MacOS/MeridelProbe"}},
        {"shell", {(shell / "Contents/MacOS/App").string(), "-c", "true"}},
    };
    fs::create_directories(receipt().parent_path());
    for (const auto& row : rows) {
        fs::remove(receipt());
        ASSERT_TRUE(runToEnd(row.arguments, compatibilityEnvironment())) << row.name;
        const json written = readReceipt();
        ASSERT_TRUE(written.is_object()) << row.name;
        EXPECT_EQ(written.value("executable", ""), identityText(row.arguments.front())) << row.name;
    }
}

// A name already at the receipt's temporary path, a link to another file, is replaced and never
// written through: the other file keeps its text and the receipt is whole. A shell plants the link
// at the name of its own pid and then becomes the probe, which loads the library.
TEST_F(ShimInProbe, ALinkPlantedAtTheTemporaryNameIsReplacedNotWrittenThrough) {
    const struct {
        const char* name;
        const char* link;
    } rows[] = {{"hard link", "ln"}, {"symbolic link", "ln -s"}};
    for (const auto& row : rows) {
        fs::remove_all(receipt().parent_path());
        fs::create_directories(receipt().parent_path());
        const fs::path victim =
            folder.write(std::string(row.name) + ".txt", "not to be rewritten\n");
        auto environment = compatibilityEnvironment();
        environment.erase("LD_PRELOAD");
        const std::string script = std::string(row.link) + " \"$1\" \"$2" +
                                   meridel::contract::kReceiptTemporarySuffix +
                                   "$$\" && export LD_PRELOAD=\"$3\" && exec \"$4\"";
        ASSERT_TRUE(runToEnd({"/bin/sh", "-c", script, "sh", victim.string(), receipt().string(),
                              MERIDEL_SHIM,
                              std::string(MERIDEL_PROBE_BUNDLE) + "/Contents/MacOS/MeridelProbe"},
                             environment, folder / "probe-output.txt"))
            << row.name;
        EXPECT_EQ(meridel::testing::readText(victim), "not to be rewritten\n") << row.name;
        const json written = readReceipt();
        ASSERT_TRUE(written.is_object()) << row.name;
        EXPECT_EQ(written.value("token", ""), kShimToken) << row.name;
        EXPECT_EQ(written.value("timeZoneIdentifier", ""), "Asia/Kathmandu") << row.name;
        // Only the receipt is left in its folder: the planted name went with the rename.
        EXPECT_EQ(std::distance(fs::directory_iterator(receipt().parent_path()),
                                fs::directory_iterator()),
                  1)
            << row.name;
    }
}

TEST_F(ShimInProbe, WhenTheGateFailsNothingIsOverriddenAndNothingWritten) {
    fs::create_directories(receipt().parent_path());
    auto environment = compatibilityEnvironment();
    environment["MERIDEL_TARGET_BUNDLE_ID"] = "com.alibaba.DingTalkMac";
    const json seen = run(environment);
    EXPECT_NE(seen["etcLocaltimeLink"], "/usr/share/zoneinfo/Asia/Kathmandu");
    EXPECT_NE(seen["etcTimezone"], "Asia/Kathmandu\n");
    EXPECT_EQ(seen["LD_PRELOAD"], "/lib/x86_64-linux-gnu/libm.so.6"); // removed all the same
    EXPECT_FALSE(fs::exists(receipt()));
}

TEST_F(ShimInProbe, WithoutATokenTheOverrideWorksButNothingIsWritten) {
    fs::create_directories(receipt().parent_path());
    auto environment = compatibilityEnvironment();
    environment.erase("MERIDEL_MANAGED");
    // Named through a symbolic link, the library still recognises itself.
    fs::create_symlink(MERIDEL_SHIM, folder / "linked.so");
    environment["LD_PRELOAD"] = (folder / "linked.so").string();
    const json seen = run(environment);
    EXPECT_EQ(seen["etcLocaltimeLink"], "/usr/share/zoneinfo/Asia/Kathmandu");
    EXPECT_TRUE(seen["LD_PRELOAD"].is_null()); // only the library: the variable is gone
    EXPECT_FALSE(fs::exists(receipt()));
}

TEST_F(ShimInProbe, AChildOfTheProgramGetsTheZoneButNotTheLibrary) {
    // A shell copied into a com.meridel.probe bundle: the library acts in it, and the programs
    // the shell starts inherit what the library left in the environment.
    const fs::path bundle = probeBundleRunning("Shell", fs::canonical("/bin/sh"));
    fs::create_directories(receipt().parent_path());

    const std::string output = (folder / "child.txt").string();
    ASSERT_TRUE(runToEnd({(bundle / "Contents/MacOS/App").string(), "-c", "env > '" + output + "'"},
                         compatibilityEnvironment()));

    const std::string childEnvironment = meridel::testing::readText(output);
    EXPECT_NE(childEnvironment.find("TZ=Asia/Kathmandu\n"), std::string::npos);
    EXPECT_NE(childEnvironment.find("LD_PRELOAD=/lib/x86_64-linux-gnu/libm.so.6\n"),
              std::string::npos);
    EXPECT_EQ(childEnvironment.find("MeridelShim"), std::string::npos);
    EXPECT_TRUE(fs::exists(receipt())); // the library did act in the shell itself
}

// What one file is: its device and inode.
std::pair<unsigned long long, unsigned long long> identityOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return {status.st_dev, status.st_ino};
}

std::pair<unsigned long long, unsigned long long> identityIn(const json& line) {
    return {line.value("device", 0ull), line.value("inode", 0ull)};
}

TEST_F(ShimInProbe, OnlyReadingOpensAreAnsweredAndTimezoneAnswersAfterDescriptorsAreClosed) {
    const fs::path bundle = probeBundleRunning("Opener", MERIDEL_ZONE_FILE_OPENER);
    fs::create_directories(receipt().parent_path());
    const fs::path zoneFile = "/usr/share/zoneinfo/Asia/Kathmandu";
    const std::string zoneBefore = meridel::testing::readText(zoneFile);
    const auto zone = identityOf(zoneFile);
    const auto system = identityOf("/etc/localtime");
    ASSERT_NE(zone, system) << "the test needs a system zone other than Asia/Kathmandu";

    const fs::path output = folder / "opened.jsonl";
    ASSERT_TRUE(
        runToEnd({(bundle / "Contents/MacOS/App").string()}, compatibilityEnvironment(), output));
    std::map<std::string, json> cases;
    for (const auto& line : readLines(output))
        cases[line.value("case", "")] = line;
    ASSERT_EQ(cases.size(), 18u) << meridel::testing::readText(output);

    for (const char* name :
         {"open", "open64-cloexec", "openat", "openat64", "fopen-r", "fopen-re", "fopen64-rb"}) {
        EXPECT_EQ(cases[name]["opened"], true) << name;
        EXPECT_EQ(identityIn(cases[name]), zone) << name;
    }
    EXPECT_EQ(cases["open64-cloexec"]["closeOnExec"], true);
    EXPECT_EQ(cases["fopen-re"]["closeOnExec"], true);

    // Write intent reaches the real file (where permissions allow the open at all).
    for (const char* name : {"open-create", "open64-readwrite", "openat-append",
                             "openat64-readwrite", "fopen-rplus", "fopen64-append"}) {
        const json& line = cases[name];
        if (line["opened"] == true)
            EXPECT_EQ(identityIn(line), system) << name;
        else
            EXPECT_EQ(line["errno"], EACCES) << name;
    }
    EXPECT_EQ(cases["open-create"]["opened"], true); // needs no write permission
    EXPECT_NE(cases["timezone-readwrite"]["standIn"], true);
    EXPECT_EQ(meridel::testing::readText(zoneFile), zoneBefore);

    // Each read of /etc/timezone has its own sealed file at offset 0, also after every
    // descriptor above 2 was closed.
    for (const char* name : {"timezone-first", "timezone-second", "timezone-fopen"}) {
        EXPECT_EQ(cases[name]["standIn"], true) << name;
        EXPECT_EQ(cases[name]["text"], "Asia/Kathmandu\n") << name;
        EXPECT_EQ(cases[name]["writeRefused"], true) << name;
    }
    EXPECT_EQ(cases["timezone-first"]["closeOnExec"], true);
    EXPECT_EQ(cases["timezone-second"]["closeOnExec"], false);

    // Opened again from inside the library's own hook: the real function answered.
    EXPECT_EQ(cases["nested"]["result"], fs::exists("/etc/timezone") ? "real" : "error");
}

// /etc/timezone is answered whatever the kernel asks of an in-memory file: the opener's own
// memfd_create refuses as a kernel demanding the seal against execution would, or as one that
// does not know it.
TEST_F(ShimInProbe, TimezoneIsAnsweredWhateverInMemoryFilesTheKernelAllows) {
    const fs::path bundle = probeBundleRunning("Opener", MERIDEL_ZONE_FILE_OPENER);
    for (const char* kernel : {"sealed-only", "unsealed-only"}) {
        fs::remove_all(receipt().parent_path());
        fs::create_directories(receipt().parent_path());
        auto environment = compatibilityEnvironment();
        environment["MERIDEL_TEST_MEMFD"] = kernel;
        const fs::path output = folder / (std::string(kernel) + ".jsonl");
        ASSERT_TRUE(runToEnd({(bundle / "Contents/MacOS/App").string()}, environment, output))
            << kernel;
        std::map<std::string, json> cases;
        for (const auto& line : readLines(output))
            cases[line.value("case", "")] = line;
        for (const char* name : {"timezone-first", "timezone-second", "timezone-fopen"}) {
            EXPECT_EQ(cases[name].value("text", ""), "Asia/Kathmandu\n") << kernel << " " << name;
            EXPECT_TRUE(cases[name].value("standIn", false)) << kernel << " " << name;
        }
        EXPECT_TRUE(readReceipt().value("foundationOverride", false)) << kernel;
    }
}

// The same on this kernel with vm.memfd_noexec at 2, in a PID namespace of the test's own (the
// setting is per namespace). The library is preloaded only into the opener, after the shell.
TEST_F(ShimInProbe, TimezoneIsAnsweredWhereInMemoryFilesMustBeSealedAgainstExecution) {
    const fs::path unshare = "/usr/bin/unshare";
    if (!fs::exists("/proc/sys/vm/memfd_noexec"))
        GTEST_SKIP() << "this kernel has no vm.memfd_noexec setting (it came with Linux 6.3)";
    const std::vector<std::string> namespaced = {unshare.string(), "--pid", "--fork",
                                                 "--kill-child", "--mount-proc"};
    auto probe = namespaced;
    probe.insert(probe.end(), {"/bin/sh", "-c", "echo 2 > /proc/sys/vm/memfd_noexec"});
    if (!fs::exists(unshare) || !runToEnd(probe, {}))
        GTEST_SKIP() << "a new PID namespace with vm.memfd_noexec at 2 cannot be made here "
                        "(needs unshare(1) and root)";

    const fs::path bundle = probeBundleRunning("Opener", MERIDEL_ZONE_FILE_OPENER);
    fs::create_directories(receipt().parent_path());
    auto environment = compatibilityEnvironment();
    environment.erase("LD_PRELOAD");
    auto arguments = namespaced;
    arguments.insert(arguments.end(),
                     {"/bin/sh", "-c",
                      "echo 2 > /proc/sys/vm/memfd_noexec && export LD_PRELOAD=\"$1\" && "
                      "exec \"$2\"",
                      "sh", MERIDEL_SHIM, (bundle / "Contents/MacOS/App").string()});
    const fs::path output = folder / "opened.jsonl";
    ASSERT_TRUE(runToEnd(arguments, environment, output));
    std::map<std::string, json> cases;
    for (const auto& line : readLines(output))
        cases[line.value("case", "")] = line;
    for (const char* name : {"timezone-first", "timezone-second", "timezone-fopen"}) {
        EXPECT_EQ(cases[name].value("text", ""), "Asia/Kathmandu\n") << name;
        EXPECT_TRUE(cases[name].value("standIn", false)) << name;
    }
    EXPECT_TRUE(readReceipt().value("foundationOverride", false));
}

class ShimExec : public meridel::testing::ShimFixture {};

// The execl family under the loaded library (here inactive: its hooks are in place all the same)
// passes every argument, however many: the new program gets all 5,000.
TEST_F(ShimExec, AnExeclStyleCallPassesEveryArgument) {
    for (const char* way : {"execl", "execlp", "execle"}) {
        const fs::path output = folder / (std::string(way) + ".jsonl");
        EXPECT_TRUE(runToEnd({MERIDEL_EXEC_ARGUMENTS, way}, {{"LD_PRELOAD", MERIDEL_SHIM}}, output))
            << way;
        const auto lines = readLines(output);
        ASSERT_EQ(lines.size(), 1u) << way;
        EXPECT_EQ(lines.front(), (json{{"arguments", 5000}, {"asPassed", true}})) << way;
    }
}

} // namespace
