#pragma once

// A private X display for tests that need a real window system: Xvfb on a display number it
// picks itself, ended with the object.

#include <string>
#include <sys/types.h>

namespace meridel::testing {

class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N" once the server is up; empty when it could not be started (see `failure`).
    const std::string& name() const { return name_; }
    const std::string& failure() const { return failure_; }

private:
    pid_t server_ = -1;
    std::string name_;
    std::string failure_;
};

} // namespace meridel::testing
