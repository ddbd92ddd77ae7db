// The web view hooks in the real WebKitGTK, under a private X display: MeridelWebKitTest resets
// its own TZ to "UTC" after start, so its web content shows the configured zone only through
// the hooks' per-context override.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ShimFixture.h"
#include "VirtualDisplay.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::vector<std::string> kViews = {"default",  "related",      "shared-1", "shared-2",
                                         "shared-3", "data-manager", "ephemeral"};

class RealWebKit : public meridel::testing::ShimFixture {
protected:
    void SetUp() override {
        if (display.name().empty())
            GTEST_SKIP() << "no X display for WebKitGTK: " << display.failure();
        fs::create_directories(receipt().parent_path());
        fs::create_directories(folder / "cache");
    }

    // Runs the test program; what each view's web content reported, by view.
    std::map<std::string, json> run(std::map<std::string, std::string> variables) {
        variables.emplace("DISPLAY", display.name());
        variables.emplace("HOME", folder.path().string());
        variables.emplace("XDG_CACHE_HOME", (folder / "cache").string());
        variables.emplace("XDG_DATA_HOME", (folder / "data").string());
        variables.emplace("NO_AT_BRIDGE", "1");
        const fs::path output = folder / "views.jsonl";
        EXPECT_TRUE(
            runToEnd({std::string(MERIDEL_WEBKITTEST_BUNDLE) + "/Contents/MacOS/MeridelWebKitTest"},
                     std::move(variables), output));
        std::map<std::string, json> views;
        for (const json& line : readLines(output))
            if (line.is_object())
                views[line.value("view", "")] = line;
        return views;
    }

    std::map<std::string, std::string> tokyo() const {
        auto environment = compatibilityEnvironment("com.meridel.webkittest");
        environment["TZ"] = "Asia/Tokyo";
        return environment;
    }

    meridel::testing::VirtualDisplay display;
};

TEST_F(RealWebKit, EveryViewShowsTheConfiguredZoneAfterTheProgramResetsItsOwn) {
    auto views = run(tokyo());
    for (const std::string& name : kViews) {
        SCOPED_TRACE(name);
        EXPECT_EQ(views[name]["timeZone"], "Asia/Tokyo");
        EXPECT_EQ(views[name]["offsetMinutes"], 540);
    }
    const json receipt = readReceipt();
    EXPECT_EQ(receipt["webKitHookInstalled"], true);
    // The default context, the program's own, and the two with their own website data.
    EXPECT_EQ(receipt["webKitPoolOverrideCount"], 4);
    EXPECT_EQ(receipt["timeZoneIdentifier"], "Asia/Tokyo");
    EXPECT_FALSE(receipt.contains("error"));
}

TEST_F(RealWebKit, WithoutTheLibraryTheProgramsOwnResetWins) {
    auto environment = tokyo();
    environment.erase("LD_PRELOAD");
    auto views = run(environment);
    for (const std::string& name : kViews) {
        SCOPED_TRACE(name);
        EXPECT_EQ(views[name]["timeZone"], "UTC");
    }
    EXPECT_FALSE(fs::exists(receipt()));
}

} // namespace
