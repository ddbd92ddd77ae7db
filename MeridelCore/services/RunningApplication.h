#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace meridel {

// Process identifiers are 32-bit signed integers everywhere in the model.
using ProcessIdentifier = std::int32_t;

// One running process of an application, as the workspace reports it. A handle names one
// process for good: once that process is gone it stays terminated, even if its identifier is
// reused.
class RunningApplication {
public:
    virtual ~RunningApplication() = default;

    virtual ProcessIdentifier processIdentifier() const = 0;
    virtual std::optional<std::string> bundleIdentifier() const = 0;
    virtual std::optional<std::filesystem::path> bundleURL() const = 0;
    virtual std::optional<std::chrono::system_clock::time_point> launchDate() const = 0;
    virtual bool isTerminated() const = 0;
    // The program the process runs now, as "<device>:<inode>" of its executable file in
    // decimal (what a compatibility receipt names); none when it cannot be told.
    virtual std::optional<std::string> executableIdentity() const = 0;
    // Asks the process to quit; false when the request could not be delivered.
    virtual bool terminate() = 0;
};

using RunningApplicationPointer = std::shared_ptr<RunningApplication>;

} // namespace meridel
