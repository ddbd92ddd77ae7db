#include <gtest/gtest.h>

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
