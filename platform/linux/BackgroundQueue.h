#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace meridel::linux_platform {

// Runs work one piece after another on a thread of its own, for calls that may block (D-Bus
// calls to peers that may hang), so that the main thread never waits for them. The thread is
// started at the first piece of work. Destroying the queue drops the pieces not yet begun and
// waits for the one under way.
class BackgroundQueue {
public:
    using Work = std::function<void()>;

    // `name` names the thread (at most 15 bytes), as tools that list threads show it.
    explicit BackgroundQueue(const char* name = "background") : name_(name) {}
    ~BackgroundQueue();
    BackgroundQueue(const BackgroundQueue&) = delete;
    BackgroundQueue& operator=(const BackgroundQueue&) = delete;

    void post(Work work);

private:
    void run();

    const char* name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Work> pending_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace meridel::linux_platform
