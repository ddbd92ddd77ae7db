#pragma once

#include <string>

namespace meridel {

// Why an application cannot be added, shown, launched or given a zone.
enum class ManagedApplicationError {
    notAnApplication,
    missingBundleIdentifier,
    cannotManageItself,
    applicationNotFound,
    invalidTimeZone,
};

// The user-facing text of each case.
std::string describe(ManagedApplicationError error);

} // namespace meridel
