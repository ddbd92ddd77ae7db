#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace meridel {

// Writes a JSON value pretty-printed the way the configuration file is kept: one member per
// line, two spaces per level, `"key" : value`, keys sorted by code point at every level,
// "/" and non-ASCII characters unescaped, empty arrays and objects as [] and {}. Invalid
// UTF-8 in a string is replaced by U+FFFD so the document always reads back.
std::string writePrettyJson(const nlohmann::json& value);

// Escapes and quotes one string under the same rules.
std::string quoteJsonString(std::string_view text);

} // namespace meridel
