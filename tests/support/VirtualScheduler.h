#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "services/Scheduler.h"

namespace meridel::testing {

// A scheduler on a virtual clock: nothing runs until the test advances time, then every due
// step runs in time order (steps posted meanwhile included), so time-outs of seconds are
// tested without waiting.
class VirtualScheduler : public Scheduler {
public:
    using Duration = std::chrono::milliseconds;

    void post(Step step) override;
    void postAfter(Duration delay, Step step) override;
    Subscription repeatEvery(Duration interval, Step step) override;

    // Runs every step due now (those posted with no delay, and any they post).
    void runPending();
    // Moves the clock forward by `duration`, running each step at its due time.
    void advance(Duration duration);

    Duration now() const;
    std::size_t pendingCount() const;

private:
    struct Key {
        Duration due;
        std::uint64_t sequence;
        auto operator<=>(const Key&) const = default;
    };
    bool runNextDueBy(Duration limit);

    mutable std::mutex mutex_;
    Duration now_{0};
    std::uint64_t nextSequence_ = 0;
    std::map<Key, Step> steps_;
};

} // namespace meridel::testing
