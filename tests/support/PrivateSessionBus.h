#pragma once

// A session bus of a test's own: a dbus-daemon that this process starts and ends, so that
// programs which find each other on the session bus (a browser's remote service) meet there and
// nowhere else.

#include <string>
#include <sys/types.h>

namespace meridel::testing {

class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // The address for DBUS_SESSION_BUS_ADDRESS once the daemon is up; empty when it could not
    // be started (see `failure`).
    const std::string& address() const { return address_; }
    const std::string& failure() const { return failure_; }

private:
    pid_t daemon_ = -1;
    std::string address_;
    std::string failure_;
};

} // namespace meridel::testing
