/*
 * Checks how a zone becomes a choice with a name and an offset text, and how the choices are put
 * in order. Locale and date are passed in where a result depends on them, so most expectations
 * hold whatever the day of the run. The ordering tests build on one another: the first proves that
 * the preferred zones fill the head of the list, and the next one starts behind that head.
 */
#include "timezones/TimezoneCatalog.h"

#include <algorithm>
#include <unordered_set>

#include <gtest/gtest.h>

#include "timezones/TimeZones.h"

namespace meridel {
namespace {

using namespace std::chrono;

const icu::Locale kChinese("zh_Hans_CN");
// A summer and a winter moment, so that daylight saving time shows: New York is at UTC−04:00 in
// this one and at UTC−05:00 in the next.
const auto kJuly = sys_days{year{2025} / 7 / 1} + hours{12};
const auto kJanuary = sys_days{year{2025} / 1 / 15} + hours{12};

std::size_t indexOf(const std::vector<TimezoneChoice>& choices, std::string_view identifier) {
    const auto found = std::find_if(choices.begin(), choices.end(), [&](const auto& choice) {
        return choice.identifier == identifier;
    });
    // Does not end the test: a missing identifier is reported, and the result is then
    // choices.size(), past every real index.
    EXPECT_NE(found, choices.end()) << identifier;
    return static_cast<std::size_t>(found - choices.begin());
}

TEST(TimezoneChoice, OffsetsAndNames) {
    const struct {
        const char* identifier;
        system_clock::time_point date;
        const char* name;
        const char* offset;
    } cases[] = {
        {"Asia/Kathmandu", kJuly, "尼泊尔时间", "UTC+05:45"},
        {"America/New_York", kJuly, "北美东部时间", "UTC\u221204:00"},
        {"America/New_York", kJanuary, "北美东部时间", "UTC\u221205:00"},
        {"Asia/Shanghai", kJuly, "中国标准时间", "UTC+08:00"},
        // No generic name of its own in ICU: the generic location form.
        {"Europe/London", kJanuary, "英国时间", "UTC+00:00"},
        {"America/St_Johns", kJanuary, "纽芬兰时间", "UTC\u221203:30"},
        // Neither a name nor a location: the identifier.
        {"UTC", kJuly, "UTC", "UTC+00:00"},
        {"Etc/GMT+5", kJuly, "Etc/GMT+5", "UTC\u221205:00"},
        // Unknown: the zero-offset zone's generic name, the identifier kept.
        {"Mars/Olympus", kJuly, "格林尼治标准时间", "UTC+00:00"},
    };
    for (const auto& c : cases) {
        // The date decides the offset only; New York keeps its generic name in both months.
        const auto choice = TimezoneChoice::make(c.identifier, kChinese, c.date);
        EXPECT_EQ(choice.identifier, c.identifier);
        EXPECT_EQ(choice.id(), c.identifier);
        EXPECT_EQ(choice.localizedName, c.name) << c.identifier;
        EXPECT_EQ(choice.offsetText, c.offset) << c.identifier;
    }
}

TEST(TimezoneChoice, OffsetTextFormat) {
    EXPECT_EQ(formatUtcOffset(8 * 3600), "UTC+08:00");
    // The sign applies to hours and minutes together: −12600 seconds is a minus, then 3 hours and
    // 30 minutes. It is written as U+2212, not as a hyphen.
    EXPECT_EQ(formatUtcOffset(-(3 * 3600 + 30 * 60)), "UTC\u221203:30");
    EXPECT_EQ(formatUtcOffset(0), "UTC+00:00");
    EXPECT_EQ(formatUtcOffset(14 * 3600), "UTC+14:00");
    EXPECT_EQ(formatUtcOffset(5 * 3600 + 45 * 60 + 59), "UTC+05:45"); // seconds dropped
}

TEST(TimezoneChoice, EqualityAndHashCoverEveryField) {
    const TimezoneChoice base{"Asia/Tokyo", "日本时间", "UTC+09:00"};
    const TimezoneChoice variants[] = {{"Asia/Seoul", "日本时间", "UTC+09:00"},
                                       {"Asia/Tokyo", "韩国时间", "UTC+09:00"},
                                       {"Asia/Tokyo", "日本时间", "UTC+10:00"}};
    // Starts with the hash of the base, so four entries at the end mean that changing any one
    // field changed the hash.
    std::unordered_set<std::size_t> hashes{std::hash<TimezoneChoice>{}(base)};
    for (const auto& variant : variants) {
        EXPECT_NE(variant, base);
        hashes.insert(std::hash<TimezoneChoice>{}(variant));
    }
    EXPECT_EQ(hashes.size(), 4u);
}

TEST(TimezoneCatalog, ListStartsWithThePreferredZonesInOrder) {
    const auto choices = TimezoneCatalog::allChoices(kChinese, kJanuary);
    const auto known = knownTimeZoneIdentifiers();
    ASSERT_GT(choices.size(), 300u);
    // The same count, together with the check for duplicates below, leaves no room for a zone
    // listed twice in place of another.
    EXPECT_EQ(choices.size(), known.size());

    std::vector<std::string> expectedHead;
    for (const auto identifier : TimezoneCatalog::preferredIdentifiers) {
        if (std::find(known.begin(), known.end(), identifier) != known.end())
            expectedHead.emplace_back(identifier);
    }
    // Fails if the database lacks a preferred zone, which the loop above would have skipped.
    EXPECT_EQ(expectedHead.size(), TimezoneCatalog::preferredIdentifiers.size());
    for (std::size_t i = 0; i < expectedHead.size(); ++i)
        EXPECT_EQ(choices[i].identifier, expectedHead[i]) << i;

    // No identifier twice.
    std::unordered_set<std::string> seen;
    for (const auto& choice : choices)
        EXPECT_TRUE(seen.insert(choice.identifier).second) << choice.identifier;
}

TEST(TimezoneCatalog, RestIsOrderedByOffsetTextThenIdentifier) {
    const auto choices = TimezoneCatalog::allChoices(kChinese, kJanuary);
    const std::size_t head = TimezoneCatalog::preferredIdentifiers.size();
    // Begins one past the head so that both neighbours lie behind the preferred zones, which
    // follow their own order and not their offsets.
    for (std::size_t i = head + 1; i < choices.size(); ++i)
        EXPECT_LE(choices[i - 1].offsetText, choices[i].offsetText) << choices[i].identifier;

    // "+" sorts before U+2212: eastern zones, then western ones with growing distance.
    EXPECT_LT(indexOf(choices, "Pacific/Kiritimati"), indexOf(choices, "Atlantic/Azores"));
    EXPECT_LT(indexOf(choices, "Atlantic/Azores"), indexOf(choices, "Pacific/Pago_Pago"));
    // Equal offsets in winter: the localized standard order of the identifiers.
    EXPECT_LT(indexOf(choices, "Europe/Berlin"), indexOf(choices, "Europe/Rome"));
}

TEST(TimezoneCatalog, SortRules) {
    const std::string minus = "UTC\u2212";
    // The input is shuffled, and the names are empty so that they cannot affect the order.
    std::vector<TimezoneChoice> choices{
        {"Test/Zone10", "", "UTC+01:00"},   {"Test/West", "", minus + "01:00"},
        {"UTC", "", "UTC+00:00"},           {"Test/zone3", "", "UTC+01:00"},
        {"Test/Zone2", "", "UTC+01:00"},    {"Test/Far", "", "UTC+12:00"},
        {"Asia/Shanghai", "", "UTC+08:00"}, {"Test/FarWest", "", minus + "11:00"},
        {"Test/Zero", "", "UTC+00:00"},
    };
    TimezoneCatalog::sortChoices(choices);
    std::vector<std::string> order;
    for (const auto& choice : choices)
        order.push_back(choice.identifier);
    // Asia/Shanghai and UTC lead as preferred zones, although Test/Zero has a smaller offset than
    // the first and an earlier identifier than the second. At UTC+01:00 the numbers count by
    // value, 2, 3, 10, whatever the case of "zone".
    EXPECT_EQ(order, (std::vector<std::string>{"Asia/Shanghai", "UTC", "Test/Zero", "Test/Zone2",
                                               "Test/zone3", "Test/Zone10", "Test/Far", "Test/West",
                                               "Test/FarWest"}));
}

TEST(TimezoneCatalog, DisplayName) {
    // No date is passed here, so the zone is one that keeps the same offset all year.
    EXPECT_EQ(TimezoneCatalog::displayName("Asia/Kathmandu"), "尼泊尔时间 · UTC+05:45");
    EXPECT_EQ(TimezoneCatalog::displayName("Nowhere/Land"), "格林尼治标准时间 · UTC+00:00");
}

} // namespace
} // namespace meridel
