#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace meridel {

// A configuration document that decoded but cannot be used.
struct ConfigurationRepositoryError {
    struct UnsupportedVersion {
        std::int64_t version;
        bool operator==(const UnsupportedVersion&) const = default;
    };
    struct DuplicateBundleIdentifier {
        std::string bundleIdentifier;
        bool operator==(const DuplicateBundleIdentifier&) const = default;
    };
    struct InvalidTimeZone {
        std::string timeZoneIdentifier;
        bool operator==(const InvalidTimeZone&) const = default;
    };

    std::variant<UnsupportedVersion, DuplicateBundleIdentifier, InvalidTimeZone> reason;

    static ConfigurationRepositoryError unsupportedVersion(std::int64_t version) {
        return {UnsupportedVersion{version}};
    }
    static ConfigurationRepositoryError duplicateBundleIdentifier(std::string identifier) {
        return {DuplicateBundleIdentifier{std::move(identifier)}};
    }
    static ConfigurationRepositoryError invalidTimeZone(std::string identifier) {
        return {InvalidTimeZone{std::move(identifier)}};
    }

    std::string description() const;
    bool operator==(const ConfigurationRepositoryError&) const = default;
};

// Reading the file failed (it exists but cannot be read).
struct ConfigurationReadError {
    std::string description;
    bool operator==(const ConfigurationReadError&) const = default;
};

// The file is not a configuration document: bad JSON, a missing key, a wrong type, a bad
// UUID or date.
struct ConfigurationDecodingError {
    std::string description;
    bool operator==(const ConfigurationDecodingError&) const = default;
};

// Every way `load()` can fail, each with its user-facing description.
struct ConfigurationLoadError {
    std::variant<ConfigurationReadError, ConfigurationDecodingError, ConfigurationRepositoryError>
        reason;

    std::string description() const;
    bool operator==(const ConfigurationLoadError&) const = default;
};

// Creating the folder, encoding or writing failed.
struct ConfigurationSaveError {
    std::string description;
    bool operator==(const ConfigurationSaveError&) const = default;
};

} // namespace meridel
