#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace meridel::linux_platform {

// The top-level windows of processes on an X display, and the request to close them that a
// window's close button makes: the program hears it as the user's (it may ask to save, or
// refuse), unlike a signal. Safe to use from one thread at a time.
class X11Windows {
public:
    // Connects to `display` (":0"), with the user's X authority. Not connected when it cannot
    // be reached (no X server there, a Wayland session without Xwayland).
    explicit X11Windows(const std::string& display);
    ~X11Windows();
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    bool connected() const;
    // The client windows whose _NET_WM_PID is one of `pids`: those the window manager manages
    // (_NET_CLIENT_LIST, minimized ones too), or without one the mapped top-level windows. A
    // window whose WM_CLIENT_MACHINE names another machine is a remote program's, whose process
    // ids mean nothing here, and is never one.
    std::vector<std::uint32_t> windowsOf(const std::set<pid_t>& pids);
    // Asks each window to close, through the window manager when it offers that
    // (_NET_CLOSE_WINDOW), otherwise with the WM_DELETE_WINDOW message the window takes. How
    // many were asked: a window that takes neither is not.
    int close(const std::vector<std::uint32_t>& windows);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

} // namespace meridel::linux_platform
