// The library in real processes: the probe application (com.meridel.probe) started with the
// compatibility environment, reporting what it sees.
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "BundleBuilder.h"
#include "TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kToken = "0E1D2C3B-4A59-4687-9A5B-C4D3E2F10A0B";

class ShimInProbe : public ::testing::Test {
protected:
    // Runs a program to its end with these variables added to a minimal environment; true when
    // it exited with status 0.
    bool runToEnd(const std::vector<std::string>& arguments,
                  std::map<std::string, std::string> variables) {
        variables.emplace("XDG_STATE_HOME", (folder / "state").string());
        variables.emplace("PATH", "/usr/bin:/bin");
        // Under the sanitizer build the programs carry ASan, which must otherwise be the first
        // library loaded; the preloaded library is built without it.
        variables.emplace("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0");
        std::vector<std::string> entries;
        for (const auto& [name, value] : variables)
            entries.push_back(name + "=" + value);
        std::vector<char*> environment;
        for (auto& entry : entries)
            environment.push_back(entry.data());
        environment.push_back(nullptr);
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environment.data()) != 0)
            return false;
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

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
        return {{"LD_PRELOAD", std::string(MERIDEL_SHIM) + ":/lib/x86_64-linux-gnu/libm.so.6"},
                {"MERIDEL_COMPATIBILITY", "1"},
                {"MERIDEL_TARGET_BUNDLE_ID", "com.meridel.probe"},
                {"TZ", "Asia/Kathmandu"},
                {"MERIDEL_MANAGED", kToken},
                {"MERIDEL_REPORT_PATH", receipt().string()}};
    }

    fs::path receipt() const { return folder / "compatibility" / (kToken + ".json"); }

    meridel::testing::TemporaryFolder folder;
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
                             {"bundleIdentifier", "com.meridel.probe"},
                             {"timeZoneIdentifier", "Asia/Kathmandu"},
                             {"token", kToken},
                             {"foundationOverride", true},
                             {"webKitHookInstalled", false},
                             {"webKitPoolOverrideCount", 0},
                             {"error", "当前 WebKit 不支持网页时区覆盖；仅启用了本地时区兼容。"}}));
    // No temporary file is left beside it.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(receipt().parent_path()), fs::directory_iterator()),
        1);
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
    environment["LD_PRELOAD"] = MERIDEL_SHIM;
    const json seen = run(environment);
    EXPECT_EQ(seen["etcLocaltimeLink"], "/usr/share/zoneinfo/Asia/Kathmandu");
    EXPECT_TRUE(seen["LD_PRELOAD"].is_null()); // only the library: the variable is gone
    EXPECT_FALSE(fs::exists(receipt()));
}

TEST_F(ShimInProbe, AChildOfTheProgramGetsTheZoneButNotTheLibrary) {
    // A shell copied into a com.meridel.probe bundle: the library acts in it, and the programs
    // the shell starts inherit what the library left in the environment.
    const fs::path bundle = meridel::testing::BundleBuilder(folder / "Shell.app")
                                .identifier("com.meridel.probe")
                                .executableFile(false)
                                .build();
    fs::copy_file(fs::canonical("/bin/sh"), bundle / "Contents/MacOS/App");
    fs::permissions(bundle / "Contents/MacOS/App", fs::perms::owner_all);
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

} // namespace
