/*
 * Converts between the clock ticks in which the kernel gives process start times and the time
 * units of `std::chrono`. Everything rests on the system's tick rate, asked for once and then
 * kept.
 */
#include "processes/ProcessClock.h"

#include <ctime>
#include <unistd.h>

namespace meridel::linux_platform {

namespace {

std::chrono::nanoseconds read(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

long ticksPerSecond() {
    static const long value = [] {
        // `sysconf` returns -1 on failure; the fallback keeps the divisor positive for every
        // caller.
        const long ticks = ::sysconf(_SC_CLK_TCK);
        return ticks > 0 ? ticks : 100;
    }();
    return value;
}

} // namespace

std::uint64_t ticksSinceBoot() {
    return static_cast<std::uint64_t>(read(CLOCK_BOOTTIME).count() / clockTick().count());
}

bool isYoungProcess(std::uint64_t startTicks) {
    return isYoungProcess(startTicks, ticksSinceBoot());
}

bool isYoungProcess(std::uint64_t startTicks, std::uint64_t nowTicks) {
    // At 100 ticks per second this is 300: a process started at tick 1000 is young at 1299 and no
    // longer at 1300.
    const auto youngTicks = static_cast<std::uint64_t>(std::chrono::seconds(3) / clockTick());
    return nowTicks - startTicks < youngTicks;
}

std::chrono::nanoseconds clockTick() {
    return std::chrono::nanoseconds(1'000'000'000 / ticksPerSecond());
}

std::chrono::system_clock::time_point startTimeFromTicks(std::uint64_t ticks) {
    // Sample the two clocks as close together as possible.
    const auto boot = read(CLOCK_BOOTTIME);
    const auto real = read(CLOCK_REALTIME);
    // Whole seconds are split off first, so a rounded tick length touches only the remainder:
    // 12345 ticks at 100 per second are 123 s plus 45 times 10 ms.
    const auto sinceBoot = std::chrono::nanoseconds(
        static_cast<std::int64_t>(ticks / static_cast<std::uint64_t>(ticksPerSecond())) *
            1'000'000'000 +
        static_cast<std::int64_t>(ticks % static_cast<std::uint64_t>(ticksPerSecond())) *
            clockTick().count());
    const auto wall = real - boot + sinceBoot;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(wall));
}

} // namespace meridel::linux_platform
