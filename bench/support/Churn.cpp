// An unrelated program that keeps the machine busy with processes, as a build does: it starts
// `/bin/sleep LIFE` RATE times a second (or `/bin/true` with a life of 0) for SECONDS, reaping
// them as they end. Usage: meridel-churn RATE LIFE SECONDS

#include <chrono>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    const double rate = std::atof(argv[1]);
    const std::string life = argv[2];
    const double seconds = std::atof(argv[3]);
    if (rate <= 0 || seconds <= 0)
        return 2;
    using Clock = std::chrono::steady_clock;
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
    const bool instant = std::atof(life.c_str()) <= 0;
    char sleep[] = "/bin/sleep";
    char truth[] = "/bin/true";
    std::string lifeArgument = life;
    char* sleeper[] = {sleep, lifeArgument.data(), nullptr};
    char* instantOne[] = {truth, nullptr};
    auto next = Clock::now();
    while (Clock::now() < end) {
        pid_t pid = 0;
        ::posix_spawn(&pid, instant ? truth : sleep, nullptr, nullptr,
                      instant ? instantOne : sleeper, environ);
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        next += period;
        std::this_thread::sleep_until(next);
    }
    while (::waitpid(-1, nullptr, 0) > 0) {
    }
    return 0;
}
