/*
 * Runs posted work one piece at a time, in the order posted, on a thread that the first post
 * starts. The mutex guards the queue, the stop flag and the thread's start. Destruction drops
 * waiting work but waits for the piece being run.
 */
#include "BackgroundQueue.h"

#include <pthread.h>

namespace meridel::linux_platform {

BackgroundQueue::~BackgroundQueue() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void BackgroundQueue::post(Work work) {
    {
        const std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        pending_.push_back(std::move(work));
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void BackgroundQueue::run() {
    ::pthread_setname_np(::pthread_self(), name_);
    for (;;) {
        Work work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (stopping_)
                return;
            work = std::move(pending_.front());
            pending_.pop_front();
        }
        // Runs without the lock, so work may itself post more.
        work();
    }
}

} // namespace meridel::linux_platform
