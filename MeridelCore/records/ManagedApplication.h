#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>
#include <unicode/timezone.h>

#include "base/Result.h"
#include "storage/Iso8601.h"
#include "storage/Uuid.h"
#include "timezones/TimeZones.h"

namespace meridel {

// Why a stored record could not be read; `description` names the record and key for the user.
struct RecordDecodingError {
    std::string description;
    bool operator==(const RecordDecodingError&) const = default;
};

// One application under Meridel's care. A plain value; lists and selections key it by `id`.
struct ManagedApplication {
    Uuid id;
    std::string displayName;
    std::string bundleIdentifier;
    std::string bundlePath;
    std::string timeZoneIdentifier;
    bool interceptLaunches = true;
    bool usesCompatibilityMode = false;
    Timestamp addedAt;

    // A desktop entry (a path ending in ".desktop") rather than a bundle; never stored.
    bool isDesktopEntry() const;
    // The bundle folder as a path ending in '/', the form of a directory URL; an entry's file
    // as it is.
    std::filesystem::path bundleURL() const;
    // The configured zone, or the zone with offset zero when the platform does not know it.
    std::unique_ptr<icu::TimeZone> timeZone() const;
    // Only the applications of the compatibility list may have compatibility mode switched on.
    bool supportsCompatibilityMode() const;
    // Whether the application is DingTalk, whose compatibility switch names it.
    bool isDingTalk() const;

    // The record as a JSON object with all eight keys.
    nlohmann::json toJson() const;
    // Reads a record object: absent or null `id`, `timeZoneIdentifier`, `interceptLaunches`,
    // `usesCompatibilityMode` and `addedAt` take their defaults; other keys are ignored; a
    // wrong type, a bad UUID or date fails. `position` (from 1) names the record in errors.
    static Result<ManagedApplication, RecordDecodingError> fromJson(const nlohmann::json& object,
                                                                    std::size_t position);

    bool operator==(const ManagedApplication&) const = default;
};

} // namespace meridel

template <>
struct std::hash<meridel::ManagedApplication> {
    std::size_t operator()(const meridel::ManagedApplication& application) const noexcept;
};
