#include <gtest/gtest.h>

#include "records/PropertyList.h"
#include "storage/Iso8601.h"
#include "storage/JsonWriter.h"
#include "storage/Uuid.h"
#include "timezones/LocalizedStandardOrder.h"
#include "timezones/TimeZones.h"

namespace meridel {
namespace {

using namespace std::chrono;

TEST(Iso8601, ParsesOnlyWholeSecondsWithAZoneDesignator) {
    const auto expected = sys_days{year{2025} / 3 / 1} + hours{8} + minutes{30};
    EXPECT_EQ(parseIso8601("2025-03-01T08:30:00Z"), expected);
    EXPECT_EQ(parseIso8601("2025-03-01T16:30:00+08:00"), expected);
    EXPECT_EQ(parseIso8601("2025-03-01T05:00:00-03:30"), expected);
    for (const char* refused :
         {"2025-03-01T08:30:00.000Z", "2025-03-01T08:30:00", "2025-03-01 08:30:00Z",
          "2025-02-29T08:30:00Z", "2025-03-01T24:00:00Z", "2025-03-01T08:30:00z",
          "2025-3-01T08:30:00Z", "2025-03-01T08:30:00+0800", "", "2025-03-01T08:30:00ZZ"}) {
        EXPECT_FALSE(parseIso8601(refused)) << refused;
    }
    EXPECT_EQ(formatIso8601(expected), "2025-03-01T08:30:00Z");
    EXPECT_EQ(formatIso8601(sys_days{year{1999} / 12 / 31} + hours{23} + minutes{59} + seconds{59}),
              "1999-12-31T23:59:59Z");
}

TEST(Uuid, CanonicalUpperCaseForm) {
    const auto parsed = Uuid::parse("0e1d2c3b-4a59-4687-9a5b-c4d3e2f10a0b");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->toString(), "0E1D2C3B-4A59-4687-9A5B-C4D3E2F10A0B");
    for (const char* refused :
         {"0E1D2C3B4A5946879A5BC4D3E2F10A0B", "0E1D2C3B-4A59-4687-9A5B-C4D3E2F10A0",
          "0E1D2C3B-4A59-4687-9A5B-C4D3E2F10A0G", "{0E1D2C3B-4A59-4687-9A5B-C4D3E2F10A0B}",
          "0E1D2C3B_4A59-4687-9A5B-C4D3E2F10A0B"}) {
        EXPECT_FALSE(Uuid::parse(refused)) << refused;
    }
    const auto a = Uuid::random();
    const auto b = Uuid::random();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.toString()[14], '4'); // version 4
    EXPECT_EQ(Uuid::parse(a.toString()), a);
}

TEST(JsonWriter, EscapesLikeTheConfigurationFile) {
    EXPECT_EQ(quoteJsonString("a/b"), "\"a/b\"");
    EXPECT_EQ(quoteJsonString("钉钉"), "\"钉钉\"");
    EXPECT_EQ(quoteJsonString("q\"\\\n\t\x01"), "\"q\\\"\\\\\\n\\t\\u0001\"");
    // Invalid UTF-8 (a stray continuation byte, a truncated sequence) becomes U+FFFD.
    EXPECT_EQ(quoteJsonString("a\x80"
                              "b\xE4\xB8"),
              "\"a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ(writePrettyJson(
                  nlohmann::json::parse(R"({"b": {"y": [], "x": {}}, "a": [1, true, null]})")),
              "{\n  \"a\" : [\n    1,\n    true,\n    null\n  ],\n  \"b\" : {\n    \"x\" : {},\n"
              "    \"y\" : []\n  }\n}");
}

TEST(TimeZones, AcceptsOnlyTheIanaForm) {
    for (const char* accepted :
         {"Asia/Shanghai", "UTC", "Etc/GMT+5", "America/Argentina/Buenos_Aires",
          "America/Port-au-Prince", "EST5EDT"}) {
        EXPECT_TRUE(hasTimeZoneIdentifierForm(accepted)) << accepted;
        EXPECT_TRUE(isKnownTimeZone(accepted)) << accepted;
    }
    for (const char* refused :
         {"", "/etc/localtime", "../../etc/passwd", "Asia/../Asia/Tokyo", "Asia//Tokyo",
          "Asia/Tokyo/", "Asia/.hidden", "-rf", "Asia/Tok yo", "Asia\\Tokyo"}) {
        EXPECT_FALSE(hasTimeZoneIdentifierForm(refused)) << refused;
        EXPECT_FALSE(isKnownTimeZone(refused)) << refused;
    }
    // Known form but unknown to the database, or a zoneinfo file that is not a zone.
    EXPECT_FALSE(isKnownTimeZone("Asia/Atlantis"));
    EXPECT_FALSE(isKnownTimeZone("zone.tab"));
}

TEST(LocalizedStandardOrder, NumericAndCaseInsensitiveInEveryLocale) {
    for (const char* locale : {"zh_Hans_CN", "en_US", "en_US_POSIX"}) {
        SCOPED_TRACE(locale);
        const LocalizedStandardOrder order{icu::Locale(locale)};
        EXPECT_LT(order.compare("Zone2", "zone3"), 0);
        EXPECT_LT(order.compare("zone3", "Zone10"), 0);
        EXPECT_LT(order.compare("Item 2", "Item 10"), 0);
        EXPECT_LT(order.compare("apple", "Banana"), 0);
        EXPECT_LT(order.compare("Banana", "cherry"), 0);
        // Equal for the collator, still a total order.
        EXPECT_NE(order.compare("abc", "ABC"), 0);
        EXPECT_EQ(order.compare("abc", "abc"), 0);
        EXPECT_EQ(order.compare("abc", "ABC"), -order.compare("ABC", "abc"));
    }
}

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
