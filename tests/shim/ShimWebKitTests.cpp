// The web view hooks, against the stand-in for WebKitGTK: GObject types of the same names and
// properties, in a program inside a com.meridel.webkittest bundle. The program resets its own
// TZ to "UTC", so a view shows the configured zone only through its context's override.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "BundleBuilder.h"
#include "ShimFixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kNotSupported = "当前 WebKit 不支持网页时区覆盖；仅启用了本地时区兼容。";

class WebViewHooks : public meridel::testing::ShimFixture {
protected:
    void SetUp() override {
        bundle = meridel::testing::BundleBuilder(folder / "WebKitTest.app")
                     .identifier("com.meridel.webkittest")
                     .executableFile(false)
                     .build();
        fs::copy_file(MERIDEL_STANDIN_APP, bundle / "Contents/MacOS/App");
        fs::permissions(bundle / "Contents/MacOS/App", fs::perms::owner_all);
        fs::create_directories(receipt().parent_path());
    }

    // Runs the program in `mode`; the lines it printed, keyed by view.
    std::map<std::string, json> run(std::vector<std::string> arguments,
                                    std::map<std::string, std::string> variables) {
        arguments.insert(arguments.begin(), (bundle / "Contents/MacOS/App").string());
        const fs::path output = folder / "views.jsonl";
        EXPECT_TRUE(runToEnd(arguments, std::move(variables), output));
        std::map<std::string, json> views;
        for (const json& line : readLines(output))
            views[line.value("view", "summary")] = line;
        return views;
    }

    // The environment of a library loaded later with dlopen: everything but LD_PRELOAD.
    std::map<std::string, std::string> lateEnvironment() const {
        auto environment = compatibilityEnvironment("com.meridel.webkittest");
        environment.erase("LD_PRELOAD");
        return environment;
    }

    fs::path bundle;
};

TEST_F(WebViewHooks, EveryContextIsCreatedWithTheZoneAndCounted) {
    auto views = run({"preload"}, compatibilityEnvironment("com.meridel.webkittest"));
    for (const char* name : {"default", "own-context", "subclass", "no-context"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(views[name]["zone"], "Asia/Kathmandu");
        // Views on hooked contexts, and a view given no context, are left alone.
        EXPECT_EQ(views[name]["keptContext"], true);
    }
    const json receipt = readReceipt();
    EXPECT_EQ(receipt["webKitHookInstalled"], true);
    EXPECT_EQ(receipt["webKitPoolOverrideCount"], 2); // the default context and the own one
    EXPECT_EQ(receipt["foundationOverride"], true);
    EXPECT_FALSE(receipt.contains("error"));
}

TEST_F(WebViewHooks, ViewsOnAContextWithoutTheZoneShareOneReplacement) {
    auto views = run({"late", MERIDEL_SHIM}, lateEnvironment());
    for (const char* name : {"early-1", "early-2", "early-3", "early-subclass"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(views[name]["zone"], "Asia/Kathmandu");
        EXPECT_EQ(views[name]["keptContext"], false);
        EXPECT_EQ(views[name]["context"], views["early-1"]["context"]);
    }
    EXPECT_EQ(views["summary"]["earlyOverride"], ""); // the original context is not changed
    EXPECT_EQ(views["summary"]["replacementSharesDataManager"], true);
    EXPECT_EQ(views["later"]["zone"], "Asia/Kathmandu");
    EXPECT_EQ(views["later"]["keptContext"], true);

    const json receipt = readReceipt();
    EXPECT_EQ(receipt["webKitHookInstalled"], true);
    EXPECT_EQ(receipt["webKitPoolOverrideCount"], 2); // one replacement, one later context
    EXPECT_FALSE(receipt.contains("error"));
}

TEST_F(WebViewHooks, AContextThatCannotBeReplacedIsKeptAndReported) {
    auto views = run({"late-unhookable", MERIDEL_SHIM}, lateEnvironment());
    EXPECT_EQ(views["unhookable"]["zone"], "UTC");
    EXPECT_EQ(views["unhookable"]["keptContext"], true);
    const json receipt = readReceipt();
    EXPECT_EQ(receipt["webKitHookInstalled"], true);
    EXPECT_EQ(receipt["webKitPoolOverrideCount"], 0);
    EXPECT_EQ(receipt["error"], "默认网页进程池未能设置时区。");
}

TEST_F(WebViewHooks, AWebKitWithoutTheOverrideKeepsOnlyTheLocalZone) {
    auto environment = compatibilityEnvironment("com.meridel.webkittest");
    environment.emplace("MERIDEL_STANDIN_OLD_WEBKIT", "1");
    auto views = run({"preload"}, environment);
    EXPECT_EQ(views["default"]["zone"], "UTC");
    const json receipt = readReceipt();
    EXPECT_EQ(receipt["webKitHookInstalled"], false);
    EXPECT_EQ(receipt["webKitPoolOverrideCount"], 0);
    EXPECT_EQ(receipt["error"], kNotSupported);
    EXPECT_EQ(receipt["foundationOverride"], true);
}

TEST_F(WebViewHooks, WhenTheGateFailsNoViewIsTouched) {
    auto environment = compatibilityEnvironment("com.meridel.probe");
    auto views = run({"preload"}, environment);
    EXPECT_EQ(views["default"]["zone"], "UTC");
    EXPECT_EQ(views["own-context"]["zone"], "UTC");
    EXPECT_FALSE(fs::exists(receipt()));
}

} // namespace
