#include "QtScheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <map>
#include <thread>

#include <gtest/gtest.h>

namespace meridel::qt_platform {
namespace {

using namespace std::chrono_literals;

// Runs the Qt event loop until `done` holds or the time-out passes.
bool processEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

class QtSchedulerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "QtSchedulerTests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            application = new QCoreApplication(argc, argv);
    }
    static inline QCoreApplication* application = nullptr;
    QtScheduler scheduler;
};

TEST_F(QtSchedulerTest, StepsPostedFromAnyThreadRunLaterOnTheMainThread) {
    std::vector<std::string> ran;
    bool insideCall = true;
    scheduler.post([&] {
        EXPECT_FALSE(insideCall);
        ran.push_back("main");
    });
    insideCall = false;
    std::thread worker([&] {
        scheduler.post([&] {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            ran.push_back("worker");
        });
        scheduler.postAfter(20ms, [&] {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            ran.push_back("worker later");
        });
    });
    worker.join();
    EXPECT_TRUE(processEventsUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"main", "worker", "worker later"}));
}

TEST_F(QtSchedulerTest, DelayedStepsRunInDueOrder) {
    std::vector<int> order;
    scheduler.postAfter(40ms, [&] { order.push_back(2); });
    scheduler.postAfter(5ms, [&] { order.push_back(1); });
    EXPECT_TRUE(processEventsUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// The model's 0.25-second re-check, its 2-second pass and the 10-second quit time-out must never
// come early (Qt's coarse timers, its default from 2 seconds on, may fire 5 % early). Delays
// at and past that threshold, scheduled together so the test takes as long as the longest.
TEST_F(QtSchedulerTest, NoStepRunsBeforeItsDelayHasPassed) {
    const std::chrono::milliseconds delays[] = {1ms, 250ms, 2000ms, 2600ms};
    std::map<long, std::chrono::steady_clock::duration> waited;
    const auto posted = std::chrono::steady_clock::now();
    for (const auto delay : delays)
        scheduler.postAfter(delay, [&, delay] {
            waited[delay.count()] = std::chrono::steady_clock::now() - posted;
        });
    const auto repeatedFrom = std::chrono::steady_clock::now();
    std::vector<std::chrono::steady_clock::duration> ticks;
    auto timer = scheduler.repeatEvery(
        2000ms, [&] { ticks.push_back(std::chrono::steady_clock::now() - repeatedFrom); });
    ASSERT_TRUE(processEventsUntil([&] { return waited.size() == 4 && !ticks.empty(); }, 10s));
    for (const auto delay : delays)
        EXPECT_GE(waited[delay.count()], delay) << delay.count() << " ms";
    EXPECT_GE(ticks[0], 2000ms);
}

TEST_F(QtSchedulerTest, RepeatingTimerRunsUntilItsSubscriptionEnds) {
    int ticks = 0;
    auto timer = scheduler.repeatEvery(5ms, [&] { ++ticks; });
    EXPECT_TRUE(processEventsUntil([&] { return ticks >= 3; }));
    timer.reset();
    const int stopped = ticks;
    processEventsUntil([] { return false; }, 40ms);
    EXPECT_EQ(ticks, stopped);
}

TEST_F(QtSchedulerTest, NothingRunsAfterTheSchedulerIsGone) {
    bool ran = false;
    {
        QtScheduler shortLived;
        shortLived.postAfter(5ms, [&] { ran = true; });
        shortLived.post([&] { ran = true; });
    }
    processEventsUntil([] { return false; }, 30ms);
    EXPECT_FALSE(ran);
}

TEST(AlignedTicks, FallAHairAfterWholeMultiplesOfTheInterval) {
    using std::chrono::system_clock;
    const auto at = [](std::int64_t milliseconds) {
        return system_clock::time_point(std::chrono::milliseconds(milliseconds));
    };
    struct Case {
        std::int64_t now; // ms since 1970
        std::chrono::milliseconds interval, atLeast, expected;
    };
    const Case cases[] = {
        {10'000, 1s, 1s, 1002ms},    // on a whole second: the next one
        {10'001, 1s, 1s, 1001ms},    // just after one: the one after next, one interval away
        {10'500, 1s, 0ms, 502ms},    // no minimum: the coming second
        {10'999, 1s, 500ms, 1003ms}, // half a second kept: not the second about to begin
        {10'002, 1s, 500ms, 1000ms}, // a run on time: the next second
        {11'000, 2s, 2s, 3002ms},    // two seconds: on even seconds only
        {12'000, 2s, 1s, 2002ms},    {-1'500, 1s, 0ms, 502ms}, // before 1970
        {-2'000, 2s, 2s, 2002ms},
    };
    for (const auto& c : cases)
        EXPECT_EQ(untilAlignedTick(at(c.now), c.interval, c.atLeast), c.expected)
            << c.now << " ms, every " << c.interval.count() << " ms";
}

TEST_F(QtSchedulerTest, RepeatingStepsOfWholeSecondsRunOnWholeSeconds) {
    std::vector<std::chrono::milliseconds> past; // how far past its whole second each run came
    auto timer = scheduler.repeatEvery(1s, [&] {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        past.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(now % 1s));
    });
    ASSERT_TRUE(processEventsUntil([&] { return past.size() >= 2; }, 5s));
    // A busy machine may run a step late, but never half a second late twice.
    EXPECT_TRUE(past[0] < 500ms || past[1] < 500ms) << past[0].count() << " " << past[1].count();
}

} // namespace
} // namespace meridel::qt_platform
