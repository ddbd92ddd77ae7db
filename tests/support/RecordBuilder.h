#pragma once

#include <chrono>
#include <string>

#include "records/ManagedApplication.h"
#include "storage/Iso8601.h"
#include "storage/Uuid.h"

namespace meridel::testing {

// A managed application's record for tests and benchmarks, field by field by name. What is not
// named is as in a new record: a fresh id, Asia/Shanghai, takeover on, compatibility off, added
// now.
class RecordBuilder {
public:
    RecordBuilder(std::string displayName, std::string bundleIdentifier, std::string bundlePath) {
        record_.id = Uuid::random();
        record_.displayName = std::move(displayName);
        record_.bundleIdentifier = std::move(bundleIdentifier);
        record_.bundlePath = std::move(bundlePath);
        record_.timeZoneIdentifier = "Asia/Shanghai";
        record_.interceptLaunches = true;
        record_.usesCompatibilityMode = false;
        record_.addedAt = currentTimestamp();
    }

    RecordBuilder& id(const Uuid& value) {
        record_.id = value;
        return *this;
    }
    RecordBuilder& id(std::string_view text) {
        record_.id = *Uuid::parse(text);
        return *this;
    }
    RecordBuilder& zone(std::string value) {
        record_.timeZoneIdentifier = std::move(value);
        return *this;
    }
    RecordBuilder& interceptsLaunches(bool value) {
        record_.interceptLaunches = value;
        return *this;
    }
    RecordBuilder& usesCompatibilityMode(bool value) {
        record_.usesCompatibilityMode = value;
        return *this;
    }
    RecordBuilder& addedAt(Timestamp value) {
        record_.addedAt = value;
        return *this;
    }

    ManagedApplication build() const { return record_; }
    operator ManagedApplication() const { return record_; }

private:
    ManagedApplication record_;
};

} // namespace meridel::testing
