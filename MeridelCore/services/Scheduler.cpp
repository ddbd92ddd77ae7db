#include "services/Scheduler.h"

#include <memory>

namespace meridel {

Subscription repeatByReposting(Scheduler& scheduler, std::chrono::milliseconds interval,
                               Step step) {
    auto alive = std::make_shared<bool>(true);
    auto tick = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weakTick = tick;
    *tick = [&scheduler, alive, step = std::move(step), interval, weakTick] {
        if (!*alive)
            return;
        step();
        if (!*alive)
            return;
        if (auto next = weakTick.lock())
            scheduler.postAfter(interval, [next] { (*next)(); });
    };
    scheduler.postAfter(interval, [tick] { (*tick)(); });
    return Subscription([alive] { *alive = false; });
}

} // namespace meridel
