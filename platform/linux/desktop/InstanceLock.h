#pragma once

// One Meridel per user and session, also where the session bus, whose name normally keeps it
// single, cannot be reached: an exclusive lock on "$XDG_RUNTIME_DIR/Meridel/instance.lock",
// held for the life of the process. Two Meridels would each take the other's launches over.

#include <filesystem>
#include <optional>

#include "UniqueFd.h"

namespace meridel::linux_platform {

class InstanceLock {
public:
    enum class Outcome {
        taken,       // this is the one Meridel
        heldByOther, // another Meridel runs
        unavailable, // no runtime folder, or the lock cannot be made: nothing is known
    };

    // The lock file in the user's runtime folder; none without $XDG_RUNTIME_DIR.
    static std::optional<std::filesystem::path> standardLocation();

    // Tries to take the lock at `file` (its folder is made, private).
    explicit InstanceLock(const std::optional<std::filesystem::path>& file);

    Outcome outcome() const { return outcome_; }

private:
    UniqueFd fd_; // open, not inherited by launched programs, as long as the lock is held
    Outcome outcome_ = Outcome::unavailable;
};

} // namespace meridel::linux_platform
