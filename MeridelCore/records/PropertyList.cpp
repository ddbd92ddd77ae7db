#include "records/PropertyList.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <plist/plist.h>
#include <unicode/unistr.h>

namespace meridel {

namespace {

bool looksLikePropertyList(std::string_view bytes) {
    if (bytes.substr(0, 8) == "bplist00")
        return true;
    // Skip a UTF-8 byte order mark and leading white space before an XML document.
    std::size_t i = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (i < bytes.size() &&
           (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    return bytes.substr(i, 5) == "<?xml" || bytes.substr(i, 6) == "<plist" ||
           bytes.substr(i, 9) == "<!DOCTYPE";
}

// Converts a strings file's bytes to UTF-8: UTF-16 when it starts with a byte order mark,
// otherwise UTF-8 (a UTF-8 byte order mark is dropped).
std::string toUtf8(std::string_view bytes) {
    const auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
        const bool little = starts("\xFF\xFE");
        icu::UnicodeString text;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const auto a = static_cast<std::uint8_t>(bytes[i]);
            const auto b = static_cast<std::uint8_t>(bytes[i + 1]);
            text.append(static_cast<char16_t>(little ? (b << 8 | a) : (a << 8 | b)));
        }
        std::string out;
        text.toUTF8String(out);
        return out;
    }
    if (starts("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    return std::string(bytes);
}

// A reader for the text form of strings files.
class StringsParser {
public:
    explicit StringsParser(std::string_view text) : text_(text) {}

    std::optional<std::map<std::string, PropertyList::Value, std::less<>>> parse() {
        std::map<std::string, PropertyList::Value, std::less<>> entries;
        for (;;) {
            if (!skipSpaceAndComments())
                return std::nullopt;
            if (position_ >= text_.size())
                return entries;
            auto key = token();
            if (!key)
                return std::nullopt;
            if (!skipSpaceAndComments())
                return std::nullopt;
            std::optional<std::string> value;
            if (peek() == '=') {
                ++position_;
                if (!skipSpaceAndComments())
                    return std::nullopt;
                value = token();
                if (!value)
                    return std::nullopt;
                if (!skipSpaceAndComments())
                    return std::nullopt;
            } else {
                value = *key; // "key"; is shorthand for "key" = "key";
            }
            if (peek() != ';')
                return std::nullopt;
            ++position_;
            entries.insert_or_assign(std::move(*key), std::move(value));
        }
    }

private:
    char peek() const { return position_ < text_.size() ? text_[position_] : '\0'; }

    // False on an unterminated block comment.
    bool skipSpaceAndComments() {
        while (position_ < text_.size()) {
            const char c = text_[position_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++position_;
            } else if (text_.substr(position_, 2) == "//") {
                const auto end = text_.find('\n', position_);
                position_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else if (text_.substr(position_, 2) == "/*") {
                const auto end = text_.find("*/", position_ + 2);
                if (end == std::string_view::npos)
                    return false;
                position_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    static bool isBareCharacter(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '.' || c == '$' || c == ':' || c == '/' || c == '-';
    }

    std::optional<std::string> token() {
        if (peek() == '"')
            return quoted();
        const std::size_t start = position_;
        while (position_ < text_.size() && isBareCharacter(text_[position_]))
            ++position_;
        if (position_ == start)
            return std::nullopt;
        return std::string(text_.substr(start, position_ - start));
    }

    std::optional<std::string> quoted() {
        ++position_;                // opening quote
        icu::UnicodeString escapes; // \U escapes may form surrogate pairs; collect as UTF-16
        std::string out;
        const auto flushEscapes = [&] {
            if (!escapes.isEmpty()) {
                escapes.toUTF8String(out);
                escapes.remove();
            }
        };
        while (position_ < text_.size()) {
            const char c = text_[position_++];
            if (c == '"') {
                flushEscapes();
                return out;
            }
            if (c != '\\') {
                flushEscapes();
                out.push_back(c);
                continue;
            }
            if (position_ >= text_.size())
                return std::nullopt;
            const char e = text_[position_++];
            if (e == 'U' || e == 'u') {
                if (position_ + 4 > text_.size())
                    return std::nullopt;
                char* end = nullptr;
                const std::string hex(text_.substr(position_, 4));
                const long unit = std::strtol(hex.c_str(), &end, 16);
                if (end != hex.c_str() + 4)
                    return std::nullopt;
                position_ += 4;
                escapes.append(static_cast<char16_t>(unit));
                continue;
            }
            flushEscapes();
            switch (e) {
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'a':
                out.push_back('\a');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'v':
                out.push_back('\v');
                break;
            default:
                if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    for (int k = 0; k < 2 && peek() >= '0' && peek() <= '7'; ++k)
                        value = value * 8 + (text_[position_++] - '0');
                    out.push_back(static_cast<char>(value));
                } else {
                    out.push_back(e); // \" \\ \' and any other character stand for themselves
                }
            }
        }
        return std::nullopt;
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

} // namespace

std::optional<PropertyList> PropertyList::parse(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > UINT32_MAX || !looksLikePropertyList(bytes))
        return std::nullopt;
    plist_t raw = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
    std::shared_ptr<void> root(raw, [](void* node) {
        if (node)
            plist_free(node);
    });
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;
    // The dictionary is kept and asked for each key when needed: copying every key out would
    // go through libplist's key accessor, which aborts the process on a key holding a NUL byte
    // (possible in a binary property list).
    PropertyList list;
    list.root_ = std::move(root);
    return list;
}

std::optional<PropertyList> PropertyList::parseStrings(std::string_view bytes) {
    if (looksLikePropertyList(bytes))
        return parse(bytes);
    const std::string text = toUtf8(bytes);
    auto entries = StringsParser(text).parse();
    if (!entries)
        return std::nullopt;
    PropertyList list;
    list.entries_ = std::move(*entries);
    return list;
}

std::optional<std::string> PropertyList::string(std::string_view key) const {
    if (root_) {
        plist_t value = plist_dict_get_item(root_.get(), std::string(key).c_str());
        if (!value || plist_get_node_type(value) != PLIST_STRING)
            return std::nullopt;
        // A string holding a NUL byte is no text any reader can use, and libplist's own copy
        // of it would abort the process.
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(value, &length);
        if (!text || std::memchr(text, '\0', length) != nullptr)
            return std::nullopt;
        return std::string(text, length);
    }
    const auto found = entries_.find(key);
    if (found == entries_.end())
        return std::nullopt;
    return found->second;
}

bool PropertyList::contains(std::string_view key) const {
    if (root_)
        return plist_dict_get_item(root_.get(), std::string(key).c_str()) != nullptr;
    return entries_.find(key) != entries_.end();
}

} // namespace meridel
