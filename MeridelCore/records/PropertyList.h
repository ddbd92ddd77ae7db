#pragma once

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

    // Parses XML or binary property lists whose top level is a dictionary.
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
