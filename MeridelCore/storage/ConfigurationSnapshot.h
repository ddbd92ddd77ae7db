#pragma once

#include <vector>

#include "records/ManagedApplication.h"

namespace meridel {

// The configuration document as a value: its version and the managed applications in order.
struct ConfigurationSnapshot {
    static constexpr int kCurrentVersion = 1;

    int version = kCurrentVersion;
    std::vector<ManagedApplication> applications;

    bool operator==(const ConfigurationSnapshot&) const = default;
};

} // namespace meridel
