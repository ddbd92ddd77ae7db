#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "services/Scheduler.h"

namespace meridel::testing {

// A plain main loop for programs and tests without Qt: steps posted from any thread run on the
// thread that calls `runUntil`, in due-time order.
class EventLoop : public Scheduler {
public:
    void post(Step step) override;
    void postAfter(std::chrono::milliseconds delay, Step step) override;
    Subscription repeatEvery(std::chrono::milliseconds interval, Step step) override;

    // Runs steps until `done()` holds (checked after each step) or `timeout` passes; returns
    // done().
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

private:
    using Clock = std::chrono::steady_clock;
    struct Key {
        Clock::time_point due;
        std::uint64_t sequence;
        auto operator<=>(const Key&) const = default;
    };

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<Key, Step> steps_;
    std::uint64_t nextSequence_ = 0;
};

} // namespace meridel::testing
