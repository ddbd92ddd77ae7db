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

// A repeating timer made of delayed steps: each run posts the next one, one interval later,
// until the returned subscription ends. Schedulers use it for `repeatEvery`.
Subscription repeatByReposting(Scheduler& scheduler, std::chrono::milliseconds interval, Step step);

} // namespace meridel
