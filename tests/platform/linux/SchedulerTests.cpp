/*
 * Checks a scheduler on a virtual clock, an event loop on real time, and the single form that
 * bundle paths are brought to. VirtualScheduler runs steps only inside runPending and advance, so
 * its times can be checked exactly. EventLoop runs them inside runUntil on the calling thread, so
 * its tests wait for a condition within a limit. In both, resetting the timer object ends its
 * repeats.
 */
#include <thread>

#include <gtest/gtest.h>

#include "EventLoop.h"
#include "TemporaryFolder.h"
#include "VirtualScheduler.h"
#include "base/CanonicalPath.h"

namespace meridel {
namespace {

using namespace std::chrono_literals;

TEST(VirtualScheduler, RunsDueStepsInTimeOrderOnlyWhenTheClockMoves) {
    testing::VirtualScheduler scheduler;
    std::vector<std::string> ran;
    scheduler.postAfter(10s, [&] { ran.push_back("ten"); });
    scheduler.postAfter(250ms, [&] {
        ran.push_back("quarter");
        // Posted during an advance and due at once, so it runs within that same advance.
        scheduler.post([&] { ran.push_back("posted by quarter"); });
    });
    scheduler.post([&] { ran.push_back("soon"); });
    EXPECT_TRUE(ran.empty());

    scheduler.runPending();
    EXPECT_EQ(ran, std::vector<std::string>{"soon"});
    scheduler.advance(9s);
    EXPECT_EQ(ran, (std::vector<std::string>{"soon", "quarter", "posted by quarter"}));
    // 9s and 1s make exactly 10s: a step runs when the clock reaches its time, not only once it
    // has passed.
    scheduler.advance(1s);
    EXPECT_EQ(ran.back(), "ten");
    EXPECT_EQ(scheduler.now(), 10s);
}

TEST(VirtualScheduler, RepeatingTimerFirstFiresAfterOneIntervalAndStops) {
    testing::VirtualScheduler scheduler;
    int ticks = 0;
    auto timer = scheduler.repeatEvery(2s, [&] { ++ticks; });
    scheduler.advance(1999ms);
    EXPECT_EQ(ticks, 0);
    scheduler.advance(1ms);
    EXPECT_EQ(ticks, 1);
    // The clock goes from 2s to 8s, adding the ticks at 4s, 6s and 8s to the first.
    scheduler.advance(6s);
    EXPECT_EQ(ticks, 4);
    timer.reset();
    scheduler.advance(10s);
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(EventLoop, StepsPostedFromOtherThreadsRunOnTheLoopThread) {
    testing::EventLoop loop;
    // Needs no lock, since the steps that fill it run on the loop's thread alone.
    std::vector<std::thread::id> ranOn;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(
            [&] { loop.post([&] { ranOn.push_back(std::this_thread::get_id()); }); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(loop.runUntil([&] { return ranOn.size() == 4; }, 5s));
    for (const auto id : ranOn)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(EventLoop, DelaysAndRepeats) {
    testing::EventLoop loop;
    std::vector<int> order;
    loop.postAfter(30ms, [&] { order.push_back(2); });
    loop.postAfter(5ms, [&] { order.push_back(1); });
    int ticks = 0;
    auto timer = loop.repeatEvery(5ms, [&] { ++ticks; });
    EXPECT_TRUE(loop.runUntil([&] { return order.size() == 2 && ticks >= 3; }, 5s));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    timer.reset();
    const int stopped = ticks;
    // The condition is never met, so the loop runs for the full 30ms, time enough for several more
    // ticks.
    loop.runUntil([] { return false; }, 30ms);
    EXPECT_EQ(ticks, stopped);
}

TEST(CanonicalBundlePath, StandardisesAndResolvesLinks) {
    testing::TemporaryFolder folder;
    std::filesystem::create_directories(folder / "Real/Editor.app");
    std::filesystem::create_directory_symlink(folder / "Real", folder / "Link");
    // The temporary folder may itself lie behind a link, so the expected path is resolved too.
    const std::string real =
        (std::filesystem::canonical(folder.path()) / "Real/Editor.app").string();
    EXPECT_EQ(canonicalBundlePath(folder / "Link/Editor.app/"), real);
    // No folder x exists: "x/.." has to drop out all the same.
    EXPECT_EQ(canonicalBundlePath(folder / "Real/./x/../Editor.app"), real);
    // A location that does not exist keeps its standardised form.
    EXPECT_EQ(canonicalBundlePath("/nowhere/./A.app/"), "/nowhere/A.app");
}

} // namespace
} // namespace meridel
