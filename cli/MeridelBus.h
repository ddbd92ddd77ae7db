#pragma once

// The running Meridel, reached through its interface on the session bus ("com.meridel.Meridel",
// see app/BusService.h), with libsystemd's bus client: the command line starts in a few
// milliseconds, without the toolkit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"

struct sd_bus;

namespace meridel::cli {

// A call that failed: the bus error's name ("com.meridel.Meridel.Error.UnknownApplication", or
// one of the bus's own) and its text.
struct BusFailure {
    std::string name;
    std::string message;
};

template <typename T>
struct Answer {
    std::optional<T> value;
    BusFailure failure;
    explicit operator bool() const { return value.has_value(); }
};

class MeridelBus {
public:
    static constexpr const char* kService = "com.meridel.Meridel";
    static constexpr const char* kPath = "/com/meridel/Meridel";
    static constexpr const char* kInterface = "com.meridel.Meridel";

    // The user's session bus; none, with the reason, when there is none.
    static std::optional<MeridelBus> connect(std::string& failure);
    MeridelBus(MeridelBus&& other) noexcept;
    MeridelBus& operator=(MeridelBus&&) = delete;
    ~MeridelBus();

    // Whether a Meridel holds its name on the bus.
    bool isRunning();
    // Waits until one does, at most `milliseconds`.
    bool waitUntilRunning(int milliseconds);

    Answer<std::vector<ListedApplication>> list();
    Answer<bool> launch(const std::string& application, const std::vector<std::string>& arguments);
    Answer<bool> showWindow();
    Answer<bool> takeoverEnabled();
    Answer<bool> setTakeoverEnabled(bool enabled);

private:
    explicit MeridelBus(sd_bus* bus) : bus_(bus) {}
    sd_bus* bus_ = nullptr;
};

} // namespace meridel::cli
