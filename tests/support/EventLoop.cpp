/*
 * Keeps posted steps in a map ordered by due time and runs them on the thread inside runUntil. The
 * mutex guards the map and the sequence counter, and is released while a step or the condition
 * runs, so both may post more steps.
 */
#include "EventLoop.h"

#include <memory>

namespace meridel::testing {

void EventLoop::post(Step step) {
    postAfter(std::chrono::milliseconds(0), std::move(step));
}

void EventLoop::postAfter(std::chrono::milliseconds delay, Step step) {
    {
        const std::lock_guard lock(mutex_);
        // The sequence number keeps steps with equal due times in posting order and their keys
        // distinct.
        steps_.emplace(Key{Clock::now() + delay, nextSequence_++}, std::move(step));
    }
    wake_.notify_all();
}

Subscription EventLoop::repeatEvery(std::chrono::milliseconds interval, Step step) {
    return repeatByReposting(*this, interval, std::move(step));
}

bool EventLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // The condition is only ever evaluated with the lock released: it may post steps itself.
    while (!done()) {
        Step step;
        {
            std::unique_lock lock(mutex_);
            const auto now = Clock::now();
            if (steps_.empty() || steps_.begin()->first.due > now) {
                // The deadline is checked only when no step is due, so overdue steps still run
                // after it.
                if (now >= deadline)
                    return false;
                // Waiting at most 5 ms lets done() notice changes made without a post.
                auto until = std::min(deadline, now + std::chrono::milliseconds(5));
                if (!steps_.empty())
                    until = std::min(until, steps_.begin()->first.due);
                wake_.wait_until(lock, until);
                continue;
            }
            step = std::move(steps_.extract(steps_.begin()).mapped());
        }
        step();
    }
    return true;
}

} // namespace meridel::testing
