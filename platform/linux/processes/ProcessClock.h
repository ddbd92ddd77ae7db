#pragma once

#include <chrono>
#include <cstdint>

namespace meridel::linux_platform {

// Converts a process start time (clock ticks after boot, /proc/PID/stat field 22) to wall-clock
// time through the current offset between CLOCK_REALTIME and CLOCK_BOOTTIME. Unlike /proc/stat's
// btime, which is whole seconds and drifts by one between reads, the result is stable to the
// clock tick, so a saved start time can be compared with a fresh one.
std::chrono::system_clock::time_point startTimeFromTicks(std::uint64_t ticks);

// The current time after boot in clock ticks, the unit of process start times.
std::uint64_t ticksSinceBoot();

// Whether a process that started at `startTicks` is younger than a few seconds: a fork may not
// have reached its exec yet, so what it runs can still change.
bool isYoungProcess(std::uint64_t startTicks);
// The same at `nowTicks` since boot, for many processes at one moment.
bool isYoungProcess(std::uint64_t startTicks, std::uint64_t nowTicks);

// Length of one clock tick (the start-time resolution).
std::chrono::nanoseconds clockTick();

} // namespace meridel::linux_platform
