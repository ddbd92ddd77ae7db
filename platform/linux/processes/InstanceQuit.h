#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "processes/ProcFs.h"

namespace meridel::linux_platform {

struct InstanceMember;

// Ends an instance, the program before what wraps it. A request first: on X11 the instance's
// windows are asked to close, and while a window stays open (the program asks the user, or
// refuses) nothing more is sent; a program without windows asks itself, through its Quit on the
// session bus, where it offers one; a program with neither, or one that runs on once its windows
// have closed, gets SIGTERM. The topmost programs go first (the root itself when it is the program,
// or the programs below a wrapper that stays), then, once they have ended, what is left of the
// instance (helpers that outlived it, programs started detached), programs before wrappers.
// Each end is confirmed through a pidfd. Runs on a thread of its own.
class InstanceQuit {
public:
    // Starts the quit on a thread of its own; none when no process of the instance runs any
    // more. With `display` (the X display the instance shows on), the first request is a close of
    // the instance's windows; without windows, and with `busName` (the application's ID), the
    // program's own Quit over the session bus (see `askToQuitOverBus`); else SIGTERM to its
    // programs.
    static std::shared_ptr<InstanceQuit> start(const ProcFs& procFs,
                                               std::vector<InstanceMember> members,
                                               std::chrono::milliseconds limit,
                                               std::optional<std::string> display = std::nullopt,
                                               std::optional<std::string> busName = std::nullopt);
    // How long a program whose windows all closed may run on before it is asked with SIGTERM:
    // time to save and end (Mousepad takes 2 s), not to stay in the tray.
    static constexpr std::chrono::milliseconds kWindowlessGrace{5000};
    // Every process of the instance has ended, or the time limit passed.
    bool finished() const;

    struct Target;
    explicit InstanceQuit(std::shared_ptr<std::vector<Target>> targets);

private:
    std::shared_ptr<std::vector<Target>> targets_;
    std::atomic<bool> finished_{false};
};

} // namespace meridel::linux_platform
