// Every file Meridel writes survives its writer being killed at any moment: after each SIGKILL
// the file is the old or the new complete document, and the temporary files of killed writers
// are cleared by the next save instead of piling up. SOAK_KILLS sets the number of
// kills per file (1,000 by default).
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "BundleBuilder.h"
#include "SaveLoop.h"
#include "TemporaryFolder.h"
#include "TestProcess.h"
#include "base/ReceiptFiles.h"
#include "model/CompatibilityReceipt.h"
#include "storage/FileIO.h"

namespace {

namespace fs = std::filesystem;
using meridel::testing::TemporaryFolder;
using meridel::testing::TestProcess;

int killCount() {
    const char* text = std::getenv("SOAK_KILLS");
    return text ? std::max(1, std::atoi(text)) : 1000;
}

// The writer's options: its arguments, and variables "NAME=value" added to this environment.
TestProcess::Options writerOptions(const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& variables) {
    TestProcess::Options options{arguments};
    for (const auto& variable : variables) {
        const auto equals = variable.find('=');
        options.variables.insert_or_assign(variable.substr(0, equals), variable.substr(equals + 1));
    }
    return options;
}

// The exit status of a program run to its end (at most 60 s), or -1.
int runToEnd(const std::vector<std::string>& arguments) {
    const auto ending = meridel::testing::runToEnd({arguments}, std::chrono::seconds(60));
    return ending && ending->exitStatus ? *ending->exitStatus : -1;
}

std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Files in `folder` whose names contain `marker`.
int countNamed(const fs::path& folder, const std::string& marker) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(marker) != std::string::npos)
            ++count;
    return count;
}

// How long the writer takes to start and save `file` once (first run, file absent), so that
// the kills spread over start-up and many saves whatever the build's speed (sanitizers).
std::chrono::microseconds timeToFirstSave(const std::vector<std::string>& writer,
                                          const std::vector<std::string>& variables,
                                          const fs::path& file) {
    const auto start = std::chrono::steady_clock::now();
    TestProcess process(writerOptions(writer, variables));
    while (!fs::exists(file) && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto taken = std::chrono::steady_clock::now() - start;
    process.kill();
    return std::chrono::duration_cast<std::chrono::microseconds>(taken);
}

// Starts the writer, kills it after a random moment, reaps it; `check` runs after each kill.
// The moments range over three times the writer's time to its first save of `file`, the least
// of three runs: one run slowed by the machine's other work would stretch every one of the
// kills' delays.
template <class Check>
void soak(const std::vector<std::string>& writer, const std::vector<std::string>& variables,
          const fs::path& file, Check check) {
    auto firstSave = timeToFirstSave(writer, variables, file);
    for (int run = 1; run < 3; ++run) {
        // As before the first run: no file, and no temporary the killed writer left.
        fs::remove(file);
        std::vector<fs::path> temporaries;
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            if (entry.path().filename().string().find(".tmp-") != std::string::npos)
                temporaries.push_back(entry.path());
        for (const auto& temporary : temporaries)
            fs::remove(temporary);
        firstSave = std::min(firstSave, timeToFirstSave(writer, variables, file));
    }
    const auto longest = 3 * firstSave;
    std::mt19937 random(20261215);
    std::uniform_int_distribution<long> delay(0, longest.count());
    const int kills = killCount();
    for (int kill = 0; kill < kills; ++kill) {
        TestProcess process(writerOptions(writer, variables));
        ASSERT_TRUE(process.started());
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        const auto ending = process.kill();
        // A writer that stopped on its own failed to save.
        ASSERT_TRUE(ending.signal)
            << "writer ended by itself, status " << ending.exitStatus.value_or(-1);
        check(kill);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(CrashSafety, ConfigurationIsAlwaysAWholeDocument) {
    TemporaryFolder folder;
    const fs::path file = folder / "Meridel/configuration.json";
    ASSERT_EQ(runToEnd({MERIDEL_SAVE_LOOP, "configuration", file.string(),
                        (folder / "a.json").string(), (folder / "b.json").string()}),
              0);
    const std::string documents[] = {contents(folder / "a.json"), contents(folder / "b.json")};
    ASSERT_FALSE(documents[0].empty());
    ASSERT_NE(documents[0], documents[1]);
    int written = 0;
    soak({MERIDEL_SAVE_LOOP, "configuration", file.string()}, {}, file, [&](int kill) {
        if (!fs::exists(file))
            return; // not saved yet
        ++written;
        const std::string now = contents(file);
        ASSERT_TRUE(now == documents[0] || now == documents[1])
            << "after kill " << kill << ": " << now.size() << " bytes";
        // The one this kill may have left, and one left by a writer killed before its
        // first save cleared the folder; never more.
        ASSERT_LE(countNamed(file.parent_path(), ".tmp-"), 2) << "after kill " << kill;
    });
    EXPECT_GT(written, 0);
    ASSERT_EQ(runToEnd({MERIDEL_SAVE_LOOP, "configuration", file.string(), "--once"}), 0);
    EXPECT_EQ(countNamed(file.parent_path(), ".tmp-"), 0);
    EXPECT_EQ(contents(file), documents[0]);
}

TEST(CrashSafety, PreferencesAreAlwaysAWholeDocument) {
    TemporaryFolder folder;
    const fs::path file = folder / "Meridel/defaults.json";
    soak({MERIDEL_SAVE_LOOP, "defaults", file.string()}, {}, file, [&](int kill) {
        if (!fs::exists(file))
            return;
        const auto document = nlohmann::json::parse(contents(file), nullptr, false);
        ASSERT_TRUE(document.is_object()) << "after kill " << kill;
        ASSERT_TRUE(document.contains("soak")) << "after kill " << kill;
        ASSERT_LE(countNamed(file.parent_path(), ".tmp-"), 2) << "after kill " << kill;
    });
    ASSERT_EQ(runToEnd({MERIDEL_SAVE_LOOP, "defaults", file.string(), "--once"}), 0);
    EXPECT_EQ(countNamed(file.parent_path(), ".tmp-"), 0);
}

// The receipt is written by the compatibility library inside the launched program, on every
// web view it makes; Meridel clears what killed programs left when it launches the next one.
TEST(CrashSafety, ReceiptIsAlwaysAWholeDocument) {
    TemporaryFolder folder;
    const std::string token = "0E1D2C3B-4A59-4687-9A5B-C4D3E2F10A0B";
    const fs::path receipts = folder / "compatibility";
    const fs::path receipt = receipts / (token + ".json");
    fs::create_directories(receipts);
    const fs::path bundle = meridel::testing::BundleBuilder(folder / "WebKitTest.app")
                                .identifier("com.meridel.webkittest")
                                .executableFile(false)
                                .build();
    fs::copy_file(MERIDEL_STANDIN_APP, bundle / "Contents/MacOS/App");
    fs::permissions(bundle / "Contents/MacOS/App", fs::perms::owner_all);
    const std::vector<std::string> variables = {
        "LD_PRELOAD=" + std::string(MERIDEL_SHIM),
        "MERIDEL_COMPATIBILITY=1",
        "MERIDEL_TARGET_BUNDLE_ID=com.meridel.webkittest",
        "TZ=Asia/Kathmandu",
        "MERIDEL_MANAGED=" + token,
        "MERIDEL_REPORT_PATH=" + receipt.string(),
        "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    int written = 0;
    soak({(bundle / "Contents/MacOS/App").string(), "views-forever"}, variables, receipt,
         [&](int kill) {
             if (fs::exists(receipt)) {
                 ++written;
                 const auto decoded = meridel::CompatibilityReceipt::decode(contents(receipt));
                 ASSERT_TRUE(decoded.has_value()) << "after kill " << kill;
                 ASSERT_EQ(decoded->token, token);
             }
             meridel::removeAbandonedTemporaries(receipts, meridel::isReceiptTemporaryName);
             ASSERT_EQ(countNamed(receipts, ".tmp-"), 0) << "after kill " << kill;
         });
    EXPECT_GT(written, 0);
}

} // namespace
