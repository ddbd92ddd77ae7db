#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace meridel {

// A 128-bit universally unique identifier. Its text form is always the canonical
// 36-character upper-case form with hyphens in 8-4-4-4-12 groups.
class Uuid {
public:
    Uuid() = default;
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // A new random (version 4) identifier from the system's random source.
    static Uuid random();
    // Parses the hyphenated 8-4-4-4-12 form, upper or lower case; nothing else.
    static std::optional<Uuid> parse(std::string_view text);

    std::string toString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    auto operator<=>(const Uuid&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace meridel

template <>
struct std::hash<meridel::Uuid> {
    std::size_t operator()(const meridel::Uuid& uuid) const noexcept;
};
