#include "services/Scheduler.h"

#include <memory>

namespace meridel {

std::chrono::milliseconds untilAlignedTick(std::chrono::system_clock::time_point now,
                                           std::chrono::milliseconds interval,
                                           std::chrono::milliseconds atLeast) {
    using namespace std::chrono;
    // A hair after the whole multiple: the timer is never early, so the run sees the new second.
    constexpr milliseconds kLag{2};
    const auto step = duration_cast<system_clock::duration>(interval);
    const auto earliest = (now + atLeast - kLag).time_since_epoch();
    // The first whole multiple at or after `earliest`; the division truncates towards zero,
    // which already rounds a time before 1970 up.
    auto multiples = earliest / step;
    if (multiples * step < earliest)
        ++multiples;
    return ceil<milliseconds>(system_clock::time_point(multiples * step) + kLag - now);
}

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
