#pragma once

#include <chrono>
#include <functional>

#include "services/Subscription.h"

namespace meridel {

using Step = std::function<void()>;

// Runs steps on the main thread. `post` may be called from any thread; every step runs on the
// main thread, later, never inside the call that posted it. Steps should hold the objects they
// act on weakly, so that a step outliving its object does nothing.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    virtual void post(Step step) = 0;
    virtual void postAfter(std::chrono::milliseconds delay, Step step) = 0;
    // Runs `step` every `interval`, the first time one interval from now, until the returned
    // subscription ends.
    [[nodiscard]] virtual Subscription repeatEvery(std::chrono::milliseconds interval,
                                                   Step step) = 0;
};

// How long from `now` until the next moment, `atLeast` away or more, that lies a hair after a
// whole multiple of `interval` on the system clock. Periodic work runs at such moments, so that
// its timers wake the program together instead of one by one (the window's clock ticks at each
// second, the run states are reconciled with every other tick, and the process monitor's scans
// fall on them too), and a clock shows its new second as soon as it begins.
std::chrono::milliseconds untilAlignedTick(std::chrono::system_clock::time_point now,
                                           std::chrono::milliseconds interval,
                                           std::chrono::milliseconds atLeast);

// A repeating timer made of delayed steps: each run posts the next one, one interval later,
// until the returned subscription ends. Schedulers use it for `repeatEvery`.
Subscription repeatByReposting(Scheduler& scheduler, std::chrono::milliseconds interval, Step step);

} // namespace meridel
