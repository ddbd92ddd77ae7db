#include "processes/PathProbe.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace meridel::linux_platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What the asking threads and the probe's thread share. The probe's thread holds it too, so a
// thread held by a hung mount past the probe's end still finds it when it returns.
struct PathProbe::Shared {
    struct Question {
        std::function<void()> run;
        bool answered = false;
    };

    std::mutex mutex;
    std::condition_variable asked;
    std::condition_variable answered;
    std::deque<std::shared_ptr<Question>> questions;
    // When the question in hand was taken up; none while the thread waits for one.
    std::optional<Clock::time_point> busySince;
    bool started = false;
    bool stopping = false;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            asked.wait(lock, [&] { return stopping || !questions.empty(); });
            if (stopping)
                return;
            const auto question = questions.front();
            questions.pop_front();
            busySince = Clock::now();
            lock.unlock();
            question->run();
            lock.lock();
            busySince.reset();
            question->answered = true;
            answered.notify_all();
        }
    }
};

namespace {

int systemStat(const char* path, struct stat* status) {
    return ::stat(path, status);
}

} // namespace

PathProbe::PathProbe(std::chrono::milliseconds limit, Stat stat)
    : limit_(limit), stat_(stat ? stat : systemStat), shared_(std::make_shared<Shared>()) {}

PathProbe::~PathProbe() {
    const std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->questions.clear();
    shared_->asked.notify_all();
}

bool PathProbe::ask(std::function<void()> run) {
    std::unique_lock lock(shared_->mutex);
    const auto now = Clock::now();
    if (shared_->busySince && now - *shared_->busySince > limit_)
        return false; // held by an earlier question: a hung mount
    if (!shared_->started) {
        // Detached: a thread held by a hung mount must not hold up the program's end.
        std::thread([shared = shared_] { shared->run(); }).detach();
        shared_->started = true;
    }
    auto question = std::make_shared<Shared::Question>(Shared::Question{std::move(run)});
    shared_->questions.push_back(question);
    shared_->asked.notify_one();
    if (shared_->answered.wait_until(lock, now + limit_, [&] { return question->answered; }))
        return true;
    // Not taken up yet, it is dropped; taken up, its answer is left to the thread.
    std::erase(shared_->questions, question);
    return false;
}

std::optional<std::optional<std::pair<dev_t, ino_t>>> PathProbe::identity(const fs::path& path) {
    // Shared with the question, which may outlive this call.
    auto answer = std::make_shared<std::optional<std::pair<dev_t, ino_t>>>();
    const Stat stat = stat_;
    if (!ask([answer, stat, path] {
            struct stat status {};
            if (stat(path.c_str(), &status) == 0)
                *answer = std::pair{status.st_dev, status.st_ino};
        }))
        return std::nullopt;
    return *answer;
}

std::optional<fs::path> PathProbe::weaklyCanonical(const fs::path& path) {
    auto answer = std::make_shared<std::optional<fs::path>>();
    if (!ask([answer, path] {
            std::error_code error;
            auto resolved = fs::weakly_canonical(path, error);
            if (!error)
                *answer = std::move(resolved);
        }))
        return std::nullopt;
    return *answer;
}

} // namespace meridel::linux_platform
