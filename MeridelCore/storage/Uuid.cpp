/*
 * Makes, reads, prints and hashes 16-byte identifiers. The bytes are kept in the order their hex
 * digits appear in the text, so parse and toString mirror each other; lower-case input comes back
 * in upper case.
 */
#include "storage/Uuid.h"

#include <random>

namespace meridel {

namespace {

constexpr std::array<std::size_t, 4> kHyphenPositions{8, 13, 18, 23};
constexpr char kHexDigits[] = "0123456789ABCDEF";

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

Uuid Uuid::random() {
    // std::random_device reads the kernel's random source on Linux.
    static thread_local std::random_device device;
    std::array<std::uint8_t, 16> bytes{};
    // Each draw supplies 32 bits, spread over four bytes from the lowest up, so four draws fill
    // the array.
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const auto word = device();
        for (std::size_t j = 0; j < 4; ++j)
            bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    // The high half of byte 6 holds the version, 4, and the top two bits of byte 8 hold the
    // variant, binary 10. In the text the third group therefore starts with 4 and the fourth with
    // 8, 9, A or B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    // The fixed length keeps the loop in bounds: 36 characters less four hyphens leave 32 digits,
    // exactly 16 pairs, so neither text[i + 1] nor bytes[byte++] can overrun. Groups have even
    // lengths, so no pair straddles a hyphen.
    if (text.size() != 36)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == kHyphenPositions[0] || i == kHyphenPositions[1] || i == kHyphenPositions[2] ||
            i == kHyphenPositions[3]) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::toString() const {
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // These byte indexes match text positions 8, 13, 18 and 23 in kHyphenPositions; the two
        // must change together.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(kHexDigits[bytes_[i] >> 4]);
        text.push_back(kHexDigits[bytes_[i] & 0x0F]);
    }
    return text;
}

} // namespace meridel

std::size_t std::hash<meridel::Uuid>::operator()(const meridel::Uuid& uuid) const noexcept {
    // FNV-1a over the 16 bytes.
    std::size_t hash = 1469598103934665603ULL;
    for (const auto byte : uuid.bytes()) {
        hash ^= byte;
        hash *= 1099511628211ULL;
    }
    return hash;
}
