/*
 * Writes a JSON value as indented text and screens raw JSON text for deep nesting. One output
 * string is passed down by reference: appendValue recurses through objects and arrays, hands keys
 * and strings to appendQuoted, and leaves the remaining kinds to the library. appendQuoted asks
 * validUtf8Length whether bytes from 0x80 up can be copied as they are. nestsDeeperThan shares
 * nothing with the writer; it scans characters without building a value, so its cost is one pass
 * at most.
 */
#include "storage/JsonWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace meridel {

namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0 when it is not valid.
std::size_t validUtf8Length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t length;
    std::uint32_t minimum;
    std::uint32_t code;
    if (lead < 0x80)
        return 1;
    // The run of leading one bits in the first byte gives the sequence length, and the bits after
    // it start the code point. `minimum` is the smallest code point that needs that many bytes.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
        // A continuation byte with no lead (0x80 to 0xBF) and bytes from 0xF8 up end here.
        return 0;
    }
    // Must come before the loop, which reads up to text[i + length - 1]; a sequence cut off by the
    // end of the text counts as invalid.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: for E5 8C 97, code goes from 0x5 to 0x14C to
        // 0x5317.
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Well-formed bits are not enough: C0 AF decodes to 0x2F, below the two-byte minimum of 0x80,
    // so it is refused as overlong. Surrogates and values past U+10FFFF are no characters in UTF-8
    // either.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

void appendIndent(std::string& out, int level) {
    out.append(static_cast<std::size_t>(level) * 2, ' ');
}

void appendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            const std::size_t length = validUtf8Length(text, i);
            if (length == 0) {
                // Only one byte is skipped per replacement, so a good character right after a
                // broken one survives: E5 8C 61 becomes two U+FFFD and then "a".
                out.append("\xEF\xBF\xBD");
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (u < 0x20 || u == 0x7F) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", u);
                out.append(escape);
            } else {
                out.push_back(c);
            }
        }
        ++i;
    }
    out.push_back('"');
}

// `level` is the depth of the line the value starts on. The opening bracket goes wherever the
// caller stopped writing, children are indented one level further, and the closing bracket returns
// to `level`. No newline follows the value, because the caller decides between a comma and a line
// end.
void appendValue(std::string& out, const nlohmann::json& value, int level) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::object: {
        if (value.empty()) {
            out.append("{}");
            return;
        }
        // The library's object keeps keys in std::string order, which is code-point order
        // for UTF-8; sort explicitly anyway so a different object type cannot change the file.
        std::vector<const nlohmann::json::object_t::value_type*> members;
        // Pointers are sorted rather than members, so no subtree is copied; they stay valid
        // because the value is not changed while it is written.
        for (const auto& member : value.get_ref<const nlohmann::json::object_t&>())
            members.push_back(&member);
        std::sort(members.begin(), members.end(),
                  [](auto* a, auto* b) { return a->first < b->first; });
        out.append("{\n");
        for (std::size_t i = 0; i < members.size(); ++i) {
            appendIndent(out, level + 1);
            appendQuoted(out, members[i]->first);
            out.append(" : ");
            appendValue(out, members[i]->second, level + 1);
            out.append(i + 1 < members.size() ? ",\n" : "\n");
        }
        appendIndent(out, level);
        out.push_back('}');
        return;
    }
    case Type::array: {
        if (value.empty()) {
            out.append("[]");
            return;
        }
        out.append("[\n");
        for (std::size_t i = 0; i < value.size(); ++i) {
            appendIndent(out, level + 1);
            appendValue(out, value[i], level + 1);
            out.append(i + 1 < value.size() ? ",\n" : "\n");
        }
        appendIndent(out, level);
        out.push_back(']');
        return;
    }
    case Type::string:
        appendQuoted(out, value.get_ref<const std::string&>());
        return;
    default:
        // Numbers, booleans and null: the library's compact form is already the plain one.
        out.append(value.dump());
        return;
    }
}

} // namespace

std::string quoteJsonString(std::string_view text) {
    std::string out;
    appendQuoted(out, text);
    return out;
}

std::string writePrettyJson(const nlohmann::json& value) {
    std::string out;
    appendValue(out, value, 0);
    return out;
}

bool nestsDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // Counts brackets open at the same time, not in total: with a limit of 2, "[[],[]]"
            // passes and "[[[" returns true at its third bracket.
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace meridel
