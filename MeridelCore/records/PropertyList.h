#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace meridel {

// The top-level dictionary of a property list, reduced to what Meridel reads: each key maps
// to its text, or to nothing when the value is of another type (a number, a dictionary) or a
// text holding a NUL byte, which counts as absent for every reader.
class PropertyList {
public:
    using Value = std::optional<std::string>;

    // What a property list may come to, far above any real bundle's Info.plist (a few
    // kilobytes, nested less than ten deep): the parser reads nesting by recursion and stands
    // a shared reference of a binary list for a copy of what it refers to, so a file beyond
    // these would exhaust the stack, memory or time. Such a file is refused before parsing.
    static constexpr std::size_t kMaximumSize = 4 * 1024 * 1024;
    // Elements inside one another (XML), containers inside one another (binary).
    static constexpr std::size_t kMaximumDepth = 128;
    // Values of the tree a binary list stands for, with every shared reference counted anew.
    static constexpr std::uint64_t kMaximumValues = 1'000'000;

    // Parses XML or binary property lists whose top level is a dictionary, within the limits
    // above.
    static std::optional<PropertyList> parse(std::string_view bytes);
    // Parses a strings file: a property list dictionary, or the text form
    // `"key" = "value";` in UTF-8 or UTF-16 (with byte order mark), comments allowed.
    static std::optional<PropertyList> parseStrings(std::string_view bytes);

    // The text for `key`; nullopt when absent or not text.
    std::optional<std::string> string(std::string_view key) const;
    bool contains(std::string_view key) const;

private:
    // A parsed property list's dictionary (libplist's, shared by copies and never changed), or
    // the entries of a strings file in text form.
    std::shared_ptr<void> root_;
    std::map<std::string, Value, std::less<>> entries_;
};

} // namespace meridel
