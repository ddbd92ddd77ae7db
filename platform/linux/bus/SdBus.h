#pragma once

// Owners of libsystemd's bus objects, so that every way out of a call frees them: Meridel's
// program, its command line and its platform parts all call over the session bus.

#include <systemd/sd-bus.h>

namespace meridel::sdbus {

// A connection to a bus, flushed and closed at the end of its scope.
struct Connection {
    sd_bus* bus = nullptr;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { sd_bus_flush_close_unref(bus); }
};

// A message being built, or one received.
struct Message {
    sd_bus_message* message = nullptr;

    Message() = default;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    ~Message() { sd_bus_message_unref(message); }
};

// A call's reply and its error, both freed at the end of a scope.
struct Reply {
    sd_bus_message* message = nullptr;
    sd_bus_error error{}; // SD_BUS_ERROR_NULL, without its C compound literal

    Reply() = default;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply() {
        sd_bus_message_unref(message);
        sd_bus_error_free(&error);
    }
};

} // namespace meridel::sdbus
