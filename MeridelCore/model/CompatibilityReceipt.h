#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace meridel {

// What the compatibility library reports from inside a launched program.
struct CompatibilityReceipt {
    std::int64_t version = 0;
    std::int64_t pid = 0;
    std::string bundleIdentifier;
    std::string timeZoneIdentifier;
    std::string token;
    bool foundationOverride = false;
    bool webKitHookInstalled = false;
    std::int64_t webKitPoolOverrideCount = 0;
    std::optional<std::string> error;
    // The program the writer ran ("<device>:<inode>"); absent from older libraries' receipts.
    std::optional<std::string> executable;

    // The largest receipt that is read at all.
    static constexpr std::size_t kMaximumSize = 65536;

    // Strict: every required key present with its JSON type (integers as integer numbers),
    // `error` and `executable` strings, null or absent; other keys ignored.
    static std::optional<CompatibilityReceipt> decode(std::string_view bytes);

    // The text shown to the user for this receipt.
    std::string statusMessage() const;

    bool operator==(const CompatibilityReceipt&) const = default;
};

} // namespace meridel
