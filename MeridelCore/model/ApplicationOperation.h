#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "services/RunningApplication.h"
#include "storage/Uuid.h"

namespace meridel {

enum class OperationOrigin { manual, automatic };
enum class OperationPhase { quitting, launching };
enum class LaunchMode { managed, system };

// One in-flight quit-and-launch of an application. A plain value: changes are made on a copy
// that is stored back in the model's table under the application's id.
struct ApplicationOperation {
    Uuid token;
    Uuid applicationID;
    std::string displayName;
    std::string requestedTimeZoneIdentifier;
    bool requestedCompatibilityMode = false;
    std::map<std::string, std::string> managedEnvironment;
    OperationOrigin origin = OperationOrigin::manual;
    OperationPhase phase = OperationPhase::quitting;
    LaunchMode launchMode = LaunchMode::managed;
    std::set<ProcessIdentifier> observedProcessIdentifiers;
    // For a takeover: what the ordinary start asked, passed on to the start in its place.
    std::optional<StartRequest> startRequest;

    bool operator==(const ApplicationOperation&) const = default;
};

// Why a compatibility-mode launch may not begin.
enum class CompatibilityLaunchError { unsupportedApplication, missingLibrary };

std::string describe(CompatibilityLaunchError error);

} // namespace meridel
