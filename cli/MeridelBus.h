#pragma once

// The running Meridel, reached through its interface on the session bus
// (data/com.meridel.Meridel.xml, its names in base/BusInterface.h), with libsystemd's bus client:
// the command line starts in a few milliseconds, without the toolkit.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"

struct sd_bus;

namespace meridel::cli {

// A call that failed: the bus error's name (one of Meridel's, bus::kUnknownApplication, or one
// of the bus's own) and its text.
struct BusFailure {
    std::string name;
    std::string message;
    // The Meridel called left the bus before it answered: what it was asked may have been done.
    bool ended = false;
};

template <typename T>
struct Answer {
    std::optional<T> value;
    BusFailure failure;
    explicit operator bool() const { return value.has_value(); }
};

class MeridelBus {
public:
    // The user's session bus; none, with the reason, when there is none.
    static std::optional<MeridelBus> connect(std::string& failure);
    MeridelBus(MeridelBus&& other) noexcept;
    MeridelBus& operator=(MeridelBus&&) = delete;
    ~MeridelBus();

    // Whether a Meridel holds its name on the bus.
    bool isRunning();
    // Waits until one does, at most `milliseconds`.
    bool waitUntilRunning(int milliseconds);
    // Waits until a connection holds `name`, at most `milliseconds`.
    bool waitUntilOwned(const std::string& name, int milliseconds);

    Answer<std::vector<ListedApplication>> list();
    // Fails `ended` where Meridel ended while the launch was pending.
    Answer<bool> launch(const std::string& application, const std::vector<std::string>& arguments);
    // Starts the application as its desktop entry would (never quitting anything). A failure
    // is `ended` where the call reached a Meridel that did not answer: it may have started it.
    Answer<bool> start(const std::string& application, const std::string& action,
                       const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& context);
    // Removes the routed entries; the paths that could not be restored.
    Answer<std::vector<std::string>> removeRoutes();
    Answer<bool> showWindow();
    Answer<bool> takeoverEnabled();
    Answer<bool> setTakeoverEnabled(bool enabled);

private:
    explicit MeridelBus(sd_bus* bus) : bus_(bus) {}
    // Whether a connection holds `name`; none where the bus could not say.
    std::optional<bool> hasOwner(const char* name);
    // The unique name of the connection that holds Meridel's name; empty where none does.
    std::string owner();
    sd_bus* bus_ = nullptr;
};

} // namespace meridel::cli
