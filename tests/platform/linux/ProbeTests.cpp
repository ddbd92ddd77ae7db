/*
 * Starts the probe bundle through a LinuxWorkspace with a chosen environment and checks what the
 * probe recorded about itself. The record comes back as JSON lines in a temporary state folder, so
 * XDG_STATE_HOME is set before the launch.
 */
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "EventLoop.h"
#include "LinuxWorkspace.h"
#include "PlatformTestSupport.h"
#include "TemporaryFolder.h"

namespace meridel::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that does not exist yet gives an empty list, which lets a caller poll until the first
// line appears.
std::vector<nlohmann::json> observations(const fs::path& stateFolder) {
    std::vector<nlohmann::json> lines;
    std::ifstream stream(stateFolder / "MeridelProbe/observations.jsonl");
    std::string line;
    while (std::getline(stream, line))
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST(Probe, LaunchedWithAZoneItSeesThatZoneThroughTheCLibraryAndIcu) {
    testing::TemporaryFolder folder;
    const testing::ScopedEnvironment state("XDG_STATE_HOME", folder.path().c_str());
    testing::EventLoop loop;
    LinuxWorkspace workspace(loop, {.applicationFolders = {folder / "Applications"}});

    bool completed = false;
    std::optional<std::string> error;
    workspace.openApplication(
        MERIDEL_PROBE_BUNDLE,
        OpenConfiguration{.environment =
                              std::map<std::string, std::string>{{"TZ", "Asia/Kathmandu"},
                                                                 {"MERIDEL_MANAGED", "TOKEN"}}},
        [&](RunningApplicationPointer, std::optional<std::string> failure) {
            error = failure;
            completed = true;
        });
    ASSERT_TRUE(loop.runUntil([&] { return completed; }, 10s));
    ASSERT_FALSE(error) << *error;
    // The completion callback does not show that the probe has written its record, so this waits
    // separately; at(0) below needs one line.
    ASSERT_TRUE(testing::eventually([&] { return !observations(folder.path()).empty(); }));

    const auto seen = observations(folder.path()).at(0);
    EXPECT_EQ(seen["TZ"], "Asia/Kathmandu");
    // Kathmandu is 5 h 45 min ahead of UTC: 18000 + 2700 = 20700 seconds.
    EXPECT_EQ(seen["libcOffsetSeconds"], 5 * 3600 + 45 * 60);
    EXPECT_EQ(seen["icuDefaultZone"], "Asia/Kathmandu");
    // Compares the whole object, so an extra marker fails too.
    EXPECT_EQ(seen["markers"], (nlohmann::json{{"MERIDEL_MANAGED", "TOKEN"}}));
    // `seen` is const, so operator[] cannot add a missing key: the record must hold an explicit
    // null.
    EXPECT_TRUE(seen["LD_PRELOAD"].is_null());
}

} // namespace
} // namespace meridel::linux_platform
