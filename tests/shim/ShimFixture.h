#pragma once

// Runs programs with the compatibility library's environment and reads what they leave behind.

#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TemporaryFolder.h"

namespace meridel::testing {

inline const std::string kShimToken = "0E1D2C3B-4A59-4687-9A5B-C4D3E2F10A0B";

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
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        if (!output.empty())
            ::posix_spawn_file_actions_addopen(&actions, 1, output.c_str(),
                                               O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        const int error =
            ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data());
        ::posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            return false;
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
