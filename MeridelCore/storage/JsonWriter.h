#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace meridel {

// Writes a JSON value pretty-printed the way the configuration file is kept: one member per
// line, two spaces per level, `"key" : value`, keys sorted by code point at every level,
// "/" and non-ASCII characters unescaped, empty arrays and objects as [] and {}. Invalid
// UTF-8 in a string is replaced by U+FFFD so the document always reads back.
std::string writePrettyJson(const nlohmann::json& value);

// Escapes and quotes one string under the same rules.
std::string quoteJsonString(std::string_view text);

// How deep the documents Meridel keeps may nest arrays and objects. Its own documents use a few
// levels; a file nested deeper is refused when read, as broken, because it would be written back
// many times its size (each level indents its lines) and read ever more slowly.
inline constexpr int kMostJsonNesting = 64;

// Whether the JSON text opens more than `limit` arrays or objects inside one another (brackets
// inside strings do not count). Cheap enough to run before parsing.
bool nestsDeeperThan(std::string_view text, int limit = kMostJsonNesting);

} // namespace meridel
