/*
 * Checks that a zone identifier must pass a test of its spelling and a lookup in the database, and
 * that the localized order compares digits by value.
 */
#include <gtest/gtest.h>

#include "timezones/LocalizedStandardOrder.h"
#include "timezones/TimeZones.h"

namespace meridel {
namespace {

TEST(TimeZones, AcceptsOnlyTheIanaForm) {
    for (const char* accepted :
         {"Asia/Shanghai", "UTC", "Etc/GMT+5", "America/Argentina/Buenos_Aires",
          "America/Port-au-Prince", "EST5EDT"}) {
        EXPECT_TRUE(hasTimeZoneIdentifierForm(accepted)) << accepted;
        EXPECT_TRUE(isKnownTimeZone(accepted)) << accepted;
    }
    // Each of these fails on spelling alone, so the lookup has to refuse them too, even where the
    // path would lead to a real file.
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
    // ICU's own collation for en_US_POSIX puts capitals before small letters, so "apple" before
    // "Banana" shows that case is set aside there too.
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
        // A tie-break with the same sign both ways would break the strict weak ordering std::sort
        // needs.
        EXPECT_EQ(order.compare("abc", "ABC"), -order.compare("ABC", "abc"));
    }
}

} // namespace
} // namespace meridel
