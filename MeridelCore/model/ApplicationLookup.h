#pragma once

// Which managed application a user means by what they typed on a command line: its id, its
// location, its identifier or its name.

#include <string_view>
#include <vector>

#include "base/Result.h"
#include "records/ManagedApplication.h"
#include "storage/Uuid.h"

namespace meridel {

struct LookupFailure {
    enum class Kind { unknown, ambiguous };
    Kind kind = Kind::unknown;
    // For an ambiguous name: every application it could mean, in the list's order.
    std::vector<Uuid> candidates = {};

    bool operator==(const LookupFailure&) const = default;
};

// The application `query` names, tried in this order, each for the whole list: its id (in any
// letter case); its location (a path: with a '/', compared canonically); its identifier; its
// name (ASCII letters in any case). The first kind that matches decides: one application is the
// answer, several are ambiguous.
Result<Uuid, LookupFailure> lookUpApplication(const std::vector<ManagedApplication>& applications,
                                              std::string_view query);

} // namespace meridel
