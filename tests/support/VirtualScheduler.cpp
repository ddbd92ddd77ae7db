/*
 * Keeps steps in a map sorted by due time, then by posting number, so steps due together run in
 * the order they were posted. runPending and advance both loop over runNextDueBy, which takes one
 * step out and moves the clock to its due time. The mutex guards the map, the clock and the
 * counter.
 */
#include "VirtualScheduler.h"

namespace meridel::testing {

void VirtualScheduler::post(Step step) {
    postAfter(Duration{0}, std::move(step));
}

void VirtualScheduler::postAfter(Duration delay, Step step) {
    const std::lock_guard lock(mutex_);
    steps_.emplace(Key{now_ + delay, nextSequence_++}, std::move(step));
}

Subscription VirtualScheduler::repeatEvery(Duration interval, Step step) {
    return repeatByReposting(*this, interval, std::move(step));
}

bool VirtualScheduler::runNextDueBy(Duration limit) {
    Step step;
    {
        const std::lock_guard lock(mutex_);
        if (steps_.empty() || steps_.begin()->first.due > limit)
            return false;
        auto node = steps_.extract(steps_.begin());
        // A negative delay gives a due time in the past; the clock must not go back for it.
        if (node.key().due > now_)
            now_ = node.key().due;
        step = std::move(node.mapped());
    }
    // Runs after the lock is released: a step may post again, and the mutex is not recursive.
    step();
    return true;
}

void VirtualScheduler::runPending() {
    while (runNextDueBy(now())) {
    }
}

void VirtualScheduler::advance(Duration duration) {
    const Duration target = now() + duration;
    while (runNextDueBy(target)) {
    }
    const std::lock_guard lock(mutex_);
    // The last step may have been due before the target, or there was none.
    now_ = target;
}

VirtualScheduler::Duration VirtualScheduler::now() const {
    const std::lock_guard lock(mutex_);
    return now_;
}

std::size_t VirtualScheduler::pendingCount() const {
    const std::lock_guard lock(mutex_);
    return steps_.size();
}

} // namespace meridel::testing
