#include "records/PropertyList.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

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

// Whether an XML property list nests its elements at most `kMaximumDepth` deep. Comments,
// CDATA sections, processing instructions, the document type and quoted attribute values are
// stepped over; a document that ends inside one is left to the parser, which refuses it.
bool xmlWithinDepth(std::string_view text) {
    std::size_t depth = 0;
    std::size_t i = 0;
    const auto skipPast = [&](std::string_view end) {
        const auto found = text.find(end, i);
        i = found == std::string_view::npos ? text.size() : found + end.size();
    };
    while ((i = text.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            i += 4;
            skipPast("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            i += 9;
            skipPast("]]>");
        } else if (rest.starts_with("<?")) {
            i += 2;
            skipPast("?>");
        } else if (rest.starts_with("<!")) {
            // The document type, whose internal subset (in brackets) may hold '>'.
            int brackets = 0;
            for (++i; i < text.size(); ++i) {
                if (text[i] == '[')
                    ++brackets;
                else if (text[i] == ']')
                    --brackets;
                else if (text[i] == '>' && brackets <= 0)
                    break;
            }
            ++i;
        } else if (rest.starts_with("</")) {
            if (depth > 0)
                --depth;
            i += 2;
            skipPast(">");
        } else {
            // A start tag: to its '>', past quoted values; "/>" closes it at once.
            char quote = '\0';
            char previous = '\0';
            for (++i; i < text.size(); ++i) {
                const char c = text[i];
                if (quote) {
                    if (c == quote)
                        quote = '\0';
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
                previous = c;
            }
            ++i;
            if (previous != '/' && ++depth > PropertyList::kMaximumDepth)
                return false;
        }
    }
    return true;
}

// Whether a binary property list ("bplist00") is well formed enough to be measured, nests its
// containers at most `kMaximumDepth` deep and stands for at most `kMaximumValues` values, each
// shared reference counted anew as the parser copies it. Walked without recursion.
bool binaryWithinLimits(std::string_view bytes) {
    constexpr std::size_t kHeader = 8;
    constexpr std::size_t kTrailer = 32;
    if (bytes.size() < kHeader + kTrailer)
        return false;
    const auto unsignedAt = [&](std::size_t at, std::size_t size) {
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < size; ++k)
            value = value << 8 | static_cast<std::uint8_t>(bytes[at + k]);
        return value;
    };
    const std::size_t trailer = bytes.size() - kTrailer;
    const std::size_t offsetSize = static_cast<std::uint8_t>(bytes[trailer + 6]);
    const std::size_t referenceSize = static_cast<std::uint8_t>(bytes[trailer + 7]);
    const std::uint64_t objects = unsignedAt(trailer + 8, 8);
    const std::uint64_t top = unsignedAt(trailer + 16, 8);
    const std::uint64_t table = unsignedAt(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8 ||
        objects == 0 || top >= objects || table < kHeader || table > trailer ||
        objects > (trailer - table) / offsetSize)
        return false;

    // The references an object holds: where they start and how many there are (none for
    // anything but arrays, sets and dictionaries, whose keys count too).
    struct Container {
        std::size_t first = 0;
        std::uint64_t count = 0;
    };
    const auto containerAt = [&](std::uint64_t object) -> std::optional<Container> {
        const std::uint64_t offset = unsignedAt(table + object * offsetSize, offsetSize);
        if (offset < kHeader || offset >= table)
            return std::nullopt;
        const auto marker = static_cast<std::uint8_t>(bytes[offset]);
        const int type = marker >> 4;
        if (type != 0xA && type != 0xB && type != 0xC && type != 0xD)
            return Container{};
        std::size_t at = offset + 1;
        std::uint64_t count = marker & 0xF;
        if (count == 0xF) {
            if (at >= table || (static_cast<std::uint8_t>(bytes[at]) >> 4) != 0x1)
                return std::nullopt;
            const std::size_t size = std::size_t{1} << (bytes[at] & 0xF);
            if (size > 8 || at + 1 + size > table)
                return std::nullopt;
            count = unsignedAt(at + 1, size);
            at += 1 + size;
        }
        if (type == 0xD) {
            if (count > table)
                return std::nullopt;
            count *= 2;
        }
        if (count > (table - at) / referenceSize)
            return std::nullopt;
        return Container{at, count};
    };

    // Depth first, an explicit stack; each object's size of tree once computed is kept.
    enum : std::uint8_t { unseen, open, done };
    std::vector<std::uint8_t> state(objects, unseen);
    std::vector<std::uint64_t> values(objects, 0);
    struct Frame {
        std::uint64_t object;
        Container container;
        std::uint64_t next = 0;
        std::uint64_t total = 1;
    };
    std::vector<Frame> stack;
    const auto enter = [&](std::uint64_t object) {
        const auto container = containerAt(object);
        if (!container || stack.size() >= PropertyList::kMaximumDepth)
            return false;
        state[object] = open;
        stack.push_back(Frame{object, *container});
        return true;
    };
    if (!enter(top))
        return false;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.container.count) {
            state[frame.object] = done;
            values[frame.object] = frame.total;
            const std::uint64_t total = frame.total;
            stack.pop_back();
            if (!stack.empty()) {
                stack.back().total += total;
                if (stack.back().total > PropertyList::kMaximumValues)
                    return false;
            }
            continue;
        }
        const std::uint64_t child =
            unsignedAt(frame.container.first + frame.next * referenceSize, referenceSize);
        ++frame.next;
        if (child >= objects || state[child] == open) // out of range, or a cycle
            return false;
        if (state[child] == done) {
            frame.total += values[child];
            if (frame.total > PropertyList::kMaximumValues)
                return false;
            continue;
        }
        if (!enter(child))
            return false;
    }
    return true;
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
    if (bytes.empty() || bytes.size() > kMaximumSize || !looksLikePropertyList(bytes))
        return std::nullopt;
    const bool binary = bytes.substr(0, 8) == "bplist00";
    if (binary ? !binaryWithinLimits(bytes) : !xmlWithinDepth(bytes))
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
