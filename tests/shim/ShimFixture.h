#pragma once

// Runs programs with the compatibility library's environment and reads what they leave behind.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "BundleBuilder.h"
#include "TemporaryFolder.h"
#include "TestProcess.h"

namespace meridel::testing {

inline const std::string kShimToken = "0E1D2C3B-4A59-4687-9A5B-C4D3E2F10A0B";

// A file's "<device>:<inode>" in decimal, as a receipt names its program.
inline std::string identityText(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

class ShimFixture : public ::testing::Test {
protected:
    // Runs a program to its end with these variables added to a minimal environment, its
    // standard output going to `output` when given; true when it exited with status 0.
    bool runToEnd(const std::vector<std::string>& arguments,
                  std::map<std::string, std::string> variables,
                  const std::filesystem::path& output = {}) {
        variables.emplace("XDG_STATE_HOME", (folder / "state").string());
        variables.emplace("PATH", "/usr/bin:/bin");
        // Under the sanitizer build the programs carry ASan, which must otherwise be the first
        // library loaded; the preloaded library is built without it.
        variables.emplace("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0");
        const auto ending = testing::runToEnd({.arguments = arguments,
                                               .variables = std::move(variables),
                                               .onlyTheseVariables = true,
                                               .output = output},
                                              std::chrono::seconds(60));
        return ending && ending->exitedWith(0);
    }

    // The environment of a compatibility launch of `bundleIdentifier` in Asia/Kathmandu.
    std::map<std::string, std::string>
    compatibilityEnvironment(const std::string& bundleIdentifier) const {
        return {{"LD_PRELOAD", std::string(MERIDEL_SHIM) + ":/lib/x86_64-linux-gnu/libm.so.6"},
                {"MERIDEL_COMPATIBILITY", "1"},
                {"MERIDEL_TARGET_BUNDLE_ID", bundleIdentifier},
                {"TZ", "Asia/Kathmandu"},
                {"MERIDEL_MANAGED", kShimToken},
                {"MERIDEL_REPORT_PATH", receipt().string()}};
    }

    std::filesystem::path receipt() const {
        return folder / "compatibility" / (kShimToken + ".json");
    }

    // The receipt as written; a discarded value when there is none or it does not parse.
    nlohmann::json readReceipt() const {
        std::ifstream file(receipt());
        return nlohmann::json::parse(file, nullptr, false);
    }

    // A com.meridel.probe bundle whose executable is a copy of `program`, so the library acts in
    // it; the program is then run as <bundle>/Contents/MacOS/App.
    std::filesystem::path probeBundleRunning(const std::string& name,
                                             const std::filesystem::path& program) {
        namespace fs = std::filesystem;
        const fs::path bundle = BundleBuilder(folder / (name + ".app"))
                                    .identifier("com.meridel.probe")
                                    .executableFile(false)
                                    .build();
        fs::copy_file(program, bundle / "Contents/MacOS/App");
        fs::permissions(bundle / "Contents/MacOS/App", fs::perms::owner_all);
        return bundle;
    }

    // The JSON lines a program printed.
    static std::vector<nlohmann::json> readLines(const std::filesystem::path& path) {
        std::vector<nlohmann::json> lines;
        std::ifstream file(path);
        for (std::string line; std::getline(file, line);)
            lines.push_back(nlohmann::json::parse(line, nullptr, false));
        return lines;
    }

    TemporaryFolder folder;
};

} // namespace meridel::testing
