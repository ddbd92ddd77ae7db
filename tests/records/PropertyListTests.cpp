#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include "records/PropertyList.h"

namespace meridel {
namespace {

// ASCII text as UTF-16 little endian with a byte order mark.
std::string utf16le(std::string_view ascii) {
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

// An Info.plist whose "Deep" value is `depth` arrays, one inside the other.
std::string nestedXml(std::size_t depth) {
    std::string text = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>"
                       "<key>CFBundleIdentifier</key><string>com.example.deep</string>"
                       "<key>Deep</key>";
    for (std::size_t i = 0; i < depth; ++i)
        text += "<array>";
    for (std::size_t i = 0; i < depth; ++i)
        text += "</array>";
    return text + "</dict></plist>\n";
}

// A binary property list of the dictionary {CFBundleIdentifier: "com.example.deep", Deep: a0},
// where each array a(i) holds `fanOut` references to a(i+1), `depth` arrays in all, the last
// one empty. With a fan-out of one the arrays nest `depth` deep; with two, the file is small
// but the tree it stands for has 2^depth leaves.
std::string nestedBinary(std::size_t depth, std::size_t fanOut) {
    constexpr std::size_t kSize = 4; // offsets and references, big-endian
    const auto number = [](std::string& out, std::uint64_t value, std::size_t size) {
        for (std::size_t i = size; i-- > 0;)
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const auto count = [&](std::string& out, std::uint8_t type, std::size_t n) {
        if (n < 15) {
            out.push_back(static_cast<char>(type << 4 | n));
        } else {
            out.push_back(static_cast<char>(type << 4 | 0xF));
            out.push_back('\x12'); // a four-byte integer follows
            number(out, n, 4);
        }
    };
    std::string bytes = "bplist00";
    std::vector<std::uint64_t> offsets;
    const auto ascii = [&](std::string_view text) {
        offsets.push_back(bytes.size());
        count(bytes, 0x5, text.size());
        bytes += text;
    };
    // Objects: 0 the dictionary, 1 and 2 its keys, 3 its text, 4 … the arrays.
    offsets.push_back(bytes.size());
    count(bytes, 0xD, 2);
    number(bytes, 1, kSize);
    number(bytes, 2, kSize);
    number(bytes, 3, kSize);
    number(bytes, 4, kSize);
    ascii("CFBundleIdentifier");
    ascii("Deep");
    ascii("com.example.deep");
    for (std::size_t i = 0; i < depth; ++i) {
        offsets.push_back(bytes.size());
        const bool last = i + 1 == depth;
        count(bytes, 0xA, last ? 0 : fanOut);
        for (std::size_t k = 0; !last && k < fanOut; ++k)
            number(bytes, 4 + i + 1, kSize);
    }
    const std::uint64_t table = bytes.size();
    for (const auto offset : offsets)
        number(bytes, offset, kSize);
    bytes += std::string(6, '\0');
    bytes.push_back(static_cast<char>(kSize));
    bytes.push_back(static_cast<char>(kSize));
    number(bytes, offsets.size(), 8);
    number(bytes, 0, 8);
    number(bytes, table, 8);
    return bytes;
}

// Any Info.plist a bundle carries is read, whatever it holds, without exhausting the stack,
// memory or time: what no real bundle has (nesting hundreds deep, a tree of billions of nodes
// from shared references, megabytes of property list) is refused before the parser sees it.
TEST(PropertyList, RefusesWhatNoRealBundleHasAndReadsTheRest) {
    struct Case {
        const char* name;
        std::string bytes;
        bool read;
    };
    const Case cases[] = {
        {"xml nested 64 deep", nestedXml(64), true},
        {"xml nested 200,000 deep", nestedXml(200'000), false},
        {"binary nested 64 deep", nestedBinary(64, 1), true},
        {"binary nested 200,000 deep", nestedBinary(200'000, 1), false},
        {"binary sharing a little", nestedBinary(10, 2), true},
        {"binary sharing 2^60 times", nestedBinary(60, 2), false},
        {"xml of 5 MB", nestedXml(1) + std::string(5 * 1024 * 1024, ' '), false},
    };
    for (const auto& c : cases) {
        const auto list = PropertyList::parse(c.bytes);
        EXPECT_EQ(list.has_value(), c.read) << c.name;
        if (list) {
            EXPECT_EQ(list->string("CFBundleIdentifier"), "com.example.deep") << c.name;
        }
        // A strings file in property list form goes the same way.
        EXPECT_EQ(PropertyList::parseStrings(c.bytes).has_value(), c.read) << c.name;
    }
}

TEST(PropertyList, ReadsStringsFilesInEveryForm) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"plain", "\"CFBundleName\" = \"钉钉\";", "钉钉"},
        {"comments", "/* c */\n// line\n\"CFBundleName\" = \"A\"; // trailing\n", "A"},
        {"escapes", R"("CFBundleName" = "a\"b\\c\n\U9489";)", "a\"b\\c\n\xE9\x92\x89"},
        {"bare words", "CFBundleName = Foo.Bar;", "Foo.Bar"},
        {"utf8 bom", "\xEF\xBB\xBF\"CFBundleName\" = \"B\";", "B"},
        {"utf16le", utf16le("\"CFBundleName\" = \"C\";"), "C"},
        {"other key only", "\"CFBundleDisplayName\" = \"D\";", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto list = PropertyList::parseStrings(c.bytes);
        ASSERT_TRUE(list) << c.name;
        EXPECT_EQ(list->string("CFBundleName"), c.value) << c.name;
    }
    for (const char* broken : {"\"CFBundleName\" = \"A\"", "\"CFBundleName\" = ;", "/* open",
                               "\"CFBundleName\" = \"A"}) {
        EXPECT_FALSE(PropertyList::parseStrings(broken)) << broken;
    }
}

} // namespace
} // namespace meridel
