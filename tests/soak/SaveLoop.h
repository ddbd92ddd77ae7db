#pragma once

// The two documents the save loop writes in turn, so that the soak can tell a complete old or
// new document from anything else.

#include <cstdio>
#include <string>

#include "storage/ConfigurationSnapshot.h"

namespace meridel::testing {

// `index` 0: one application; 1: sixty, so that one save takes many writes.
inline ConfigurationSnapshot soakSnapshot(int index) {
    ConfigurationSnapshot snapshot;
    const int count = index == 0 ? 1 : 60;
    for (int i = 0; i < count; ++i) {
        ManagedApplication application;
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
        application.id = *Uuid::parse(id);
        application.displayName = "应用 " + std::to_string(i) + std::string(200, 'x');
        application.bundleIdentifier = "com.example.app" + std::to_string(i);
        application.bundlePath = "/Applications/App" + std::to_string(i) + ".app";
        application.timeZoneIdentifier = index == 0 ? "Asia/Tokyo" : "Asia/Kathmandu";
        snapshot.applications.push_back(application);
    }
    return snapshot;
}

// The preferences value of the same two kinds: short, and long.
inline std::string soakPreference(int index) {
    return index == 0 ? std::string(16, 'a') : std::string(200000, 'b');
}

} // namespace meridel::testing
