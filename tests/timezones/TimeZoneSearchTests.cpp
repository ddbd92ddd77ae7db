#include "timezones/TimeZoneSearch.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "timezones/LocalTimeText.h"
#include "timezones/TimeZones.h"
#include "timezones/TimezoneCatalog.h"

namespace meridel {
namespace {

using namespace std::chrono;

std::vector<std::string> identifiers(const std::vector<TimezoneChoice>& choices) {
    std::vector<std::string> result;
    for (const auto& choice : choices)
        result.push_back(choice.identifier);
    return result;
}

bool contains(const std::vector<std::string>& list, std::string_view identifier) {
    return std::find(list.begin(), list.end(), identifier) != list.end();
}

class TimeZoneSearchTest : public ::testing::Test {
protected:
    // The names and offsets of a winter day.
    const std::vector<TimezoneChoice> catalog = TimezoneCatalog::allChoices(
        TimezoneCatalog::displayLocale(), sys_days{year{2025} / 1 / 15} + hours{12});
    const TimeZoneSearch search{icu::Locale("en_US")};
};

TEST_F(TimeZoneSearchTest, FindsByNameIdentifierOffsetAndAlias) {
    const struct {
        const char* query;
        std::vector<std::string> found;   // each of these is in the result
        std::vector<std::string> missing; // none of these is
    } cases[] = {
        {"beijing", {"Asia/Shanghai"}, {"Asia/Tokyo"}},
        {"BEIJING", {"Asia/Shanghai"}, {"Asia/Tokyo"}},
        {"北京", {"Asia/Shanghai"}, {"Asia/Hong_Kong"}},
        {"Tokyo", {"Asia/Tokyo"}, {"Asia/Shanghai"}},
        {" Tokyo", {"Asia/Tokyo"}, {}},
        {"new_york", {"America/New_York"}, {"America/Chicago"}},
        {"utc+05:45", {"Asia/Kathmandu"}, {"Asia/Kolkata"}},
        {"UTC+08", {"Asia/Shanghai", "Asia/Singapore", "Australia/Perth"}, {"Asia/Tokyo"}},
        // Diacritics and case folded on both sides.
        {"são", {"America/Sao_Paulo"}, {}},
        {"SÃO_PAULO", {"America/Sao_Paulo"}, {}},
        {"zürich", {"Europe/Zurich"}, {}},
        // The localized name alone.
        {"中国标准时间", {"Asia/Shanghai"}, {}},
        {"协调世界时", {"UTC"}, {}},
        {"gmt", {"UTC"}, {}},
        {"hong kong", {"Asia/Hong_Kong"}, {}},
    };
    for (const auto& c : cases) {
        const auto found = identifiers(search.filter(catalog, c.query));
        for (const auto& identifier : c.found)
            EXPECT_TRUE(contains(found, identifier)) << c.query << " misses " << identifier;
        for (const auto& identifier : c.missing)
            EXPECT_FALSE(contains(found, identifier)) << c.query << " finds " << identifier;
    }
}

// A zone is found by the city ICU names it after, in the display language and in English, also
// where its generic name ("尼泊尔时间", "新西兰时间") names no city and its identifier is
// spelled otherwise ("Buenos_Aires", ICU's "Asia/Katmandu").
TEST(TimeZoneSearch, FindsZonesByTheirCitiesInTheDisplayLanguageAndInEnglish) {
    const struct {
        const char* displayLocale;
        const char* query;
        const char* zone;
    } cases[] = {
        {"zh_Hans_CN", "奥克兰", "Pacific/Auckland"},
        {"zh_Hans_CN", "悉尼", "Australia/Sydney"},
        {"zh_Hans_CN", "加德满都", "Asia/Kathmandu"},
        {"zh_Hans_CN", "墨尔本", "Australia/Melbourne"},
        {"zh_Hans_CN", "胡志明市", "Asia/Ho_Chi_Minh"},
        {"zh_Hans_CN", "布宜诺斯艾利斯", "America/Argentina/Buenos_Aires"},
        {"zh_Hans_CN", "基辅", "Europe/Kyiv"},
        {"zh_Hans_CN", "Auckland", "Pacific/Auckland"},
        {"zh_Hans_CN", "ho chi minh city", "Asia/Ho_Chi_Minh"},
        {"zh_Hans_CN", "Buenos Aires", "America/Argentina/Buenos_Aires"},
        {"zh_Hans_CN", "sao paulo", "America/Sao_Paulo"},
        {"en_US", "Ho Chi Minh City", "Asia/Ho_Chi_Minh"},
        {"en_US", "buenos aires", "America/Argentina/Buenos_Aires"},
        {"de_DE", "Kiew", "Europe/Kyiv"},
        {"de_DE", "Ho-Chi-Minh-Stadt", "Asia/Ho_Chi_Minh"},
        {"de_DE", "Ho Chi Minh City", "Asia/Ho_Chi_Minh"},
    };
    const auto winter = sys_days{year{2025} / 1 / 15} + hours{12};
    for (const auto& c : cases) {
        TimezoneCatalog::setDisplayLocale(icu::Locale(c.displayLocale));
        const auto catalog = TimezoneCatalog::allChoices(TimezoneCatalog::displayLocale(), winter);
        const TimeZoneSearch search{icu::Locale(c.displayLocale)};
        EXPECT_TRUE(contains(identifiers(search.filter(catalog, c.query)), c.zone))
            << c.displayLocale << ": " << c.query << " misses " << c.zone;
    }
    TimezoneCatalog::setDisplayLocale(icu::Locale(TimezoneCatalog::kDesignedLocale));
}

TEST_F(TimeZoneSearchTest, BlankQueriesListEverythingInCatalogOrder) {
    for (const char* query : {"", " ", "   ", "\t\n", "\u3000", " \u00a0 "})
        EXPECT_EQ(search.filter(catalog, query), catalog) << '"' << query << '"';
}

TEST_F(TimeZoneSearchTest, EveryOffsetBeginsWithUtc) {
    EXPECT_EQ(search.filter(catalog, "UTC"), catalog);
    EXPECT_EQ(search.filter(catalog, "utc"), catalog);
}

TEST_F(TimeZoneSearchTest, NothingFound) {
    EXPECT_TRUE(search.filter(catalog, "xyz").empty());
    EXPECT_TRUE(search.filter(catalog, "Tokyo  ").empty()) << "trailing spaces are searched";
}

TEST_F(TimeZoneSearchTest, KeepsCatalogOrder) {
    const auto found = search.filter(catalog, "asia/");
    ASSERT_GT(found.size(), 50u);
    EXPECT_EQ(found.front().identifier, "Asia/Shanghai");
    std::vector<TimezoneChoice> expected;
    std::copy_if(catalog.begin(), catalog.end(), std::back_inserter(expected),
                 [](const auto& choice) { return choice.identifier.starts_with("Asia/"); });
    EXPECT_EQ(found, expected);
}

TEST(TimeZoneSearch, SearchTextJoinsPartsWithSingleSpaces) {
    const TimeZoneSearch chinese{icu::Locale("zh_Hans_CN"), icu::Locale("zh_Hans_CN")};
    const TimeZoneSearch english{icu::Locale("en_US"), icu::Locale("en_US")};
    const struct {
        const TimeZoneSearch& search;
        TimezoneChoice choice;
        const char* text;
    } cases[] = {
        {chinese,
         {"Asia/Tokyo", "日本时间", "UTC+09:00"},
         "日本时间 Asia/Tokyo UTC+09:00 东京 东京 日本 Japan Tokyo"},
        {chinese, {"Asia/Seoul", "韩国时间", "UTC+09:00"}, "韩国时间 Asia/Seoul UTC+09:00 首尔"},
        // The database's name of a zone whose canonical name in ICU is another.
        {chinese,
         {"Asia/Kathmandu", "尼泊尔时间", "UTC+05:45"},
         "尼泊尔时间 Asia/Kathmandu UTC+05:45 加德满都"},
        {chinese,
         {"Asia/Ho_Chi_Minh", "印度支那时间", "UTC+07:00"},
         "印度支那时间 Asia/Ho_Chi_Minh UTC+07:00 胡志明市 Ho Chi Minh City"},
        // No city the identifier spells, one that differs from it by its spaces, none for UTC.
        {english,
         {"Pacific/Auckland", "New Zealand Time", "UTC+13:00"},
         "New Zealand Time Pacific/Auckland UTC+13:00"},
        {english,
         {"America/Sao_Paulo", "Brasilia Time", "UTC−03:00"},
         "Brasilia Time America/Sao_Paulo UTC−03:00 Sao Paulo"},
        {english,
         {"UTC", "Coordinated Universal Time", "UTC+00:00"},
         "Coordinated Universal Time UTC UTC+00:00 协调世界时 世界标准时间 GMT"},
        {english,
         {"Mars/Olympus", "Mars/Olympus", "UTC+00:00"},
         "Mars/Olympus Mars/Olympus UTC+00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.search.searchText(c.choice), c.text) << c.choice.identifier;
    EXPECT_EQ(TimeZoneSearch::aliases().size(), 9u);
}

TEST(TimeZoneSearch, FoldingFollowsTheLocaleCaseRules) {
    std::string english;
    TimeZoneSearch(icu::Locale("en_US")).fold("İSTANBUL Ça").toUTF8String(english);
    EXPECT_EQ(english, "istanbul ca");
    // Turkish folds the dotted capital I to a dotted small i, whose dot is then dropped, and
    // keeps the plain capital I apart from the dotless small ı.
    std::string turkish;
    TimeZoneSearch(icu::Locale("tr_TR")).fold("İstanbul I").toUTF8String(turkish);
    EXPECT_EQ(turkish, "istanbul ı");
}

TEST(LocalTimeText, FormatsInSimplifiedChinese) {
    const auto moment = sys_days{year{2025} / 7 / 1} + hours{1} + minutes{2} + seconds{3};
    const auto shanghai = makeTimeZone("Asia/Shanghai");
    EXPECT_EQ(formattedTime(moment, *shanghai), "09:02:03");
    EXPECT_EQ(formattedDate(moment, *shanghai), "2025年7月1日 星期二 · 中国标准时间");
    const auto newYork = makeTimeZone("America/New_York");
    EXPECT_EQ(formattedTime(moment, *newYork), "21:02:03");
    EXPECT_EQ(formattedDate(moment, *newYork), "2025年6月30日 星期一 · 北美东部夏令时间");
    // A zone the platform does not know tells the time at offset zero.
    const auto unknown = makeTimeZone("Mars/Olympus");
    EXPECT_EQ(formattedTime(moment, *unknown), "01:02:03");
    EXPECT_EQ(formattedDate(moment, *unknown), "2025年7月1日 星期二 · 格林尼治标准时间");
}

// In another display locale the clock takes that locale's forms: its order of a full date, its
// 12- or 24-hour time, and the zone's name in its language.
TEST(LocalTimeText, FollowsTheDisplayLocale) {
    const auto moment = sys_days{year{2025} / 7 / 1} + hours{13} + minutes{2} + seconds{3};
    const auto shanghai = makeTimeZone("Asia/Shanghai");
    const struct {
        const char* locale;
        const char* time;
        const char* date;
    } cases[] = {
        {"en_US", "9:02:03\u202fPM", "Tuesday, July 1, 2025 · China Standard Time"},
        {"en_GB", "21:02:03", "Tuesday, 1 July 2025 · China Standard Time"},
        {"de_DE", "21:02:03", "Dienstag, 1. Juli 2025 · Chinesische Normalzeit"},
        {"zh_Hans_CN", "21:02:03", "2025年7月1日 星期二 · 中国标准时间"},
    };
    for (const auto& c : cases) {
        TimezoneCatalog::setDisplayLocale(icu::Locale(c.locale));
        const LocalTimeText clock(*shanghai);
        EXPECT_EQ(clock.time(moment), c.time) << c.locale;
        EXPECT_EQ(clock.date(moment), c.date) << c.locale;
        EXPECT_EQ(formattedTime(moment, *shanghai), c.time) << c.locale;
    }
    TimezoneCatalog::setDisplayLocale(icu::Locale(TimezoneCatalog::kDesignedLocale));
}

// The clock works its time of day out from the zone's offset; the formatter is the reference,
// at moments where that is easy to get wrong.
TEST(LocalTimeText, TimeOfDayAgreesWithTheFormatter) {
    struct Moment {
        const char* zone;
        sys_time<milliseconds> at;
    };
    const auto day = [](int y, unsigned m, unsigned d) { return sys_days{year{y} / m / d}; };
    const Moment moments[] = {
        // Either side of daylight saving time beginning and ending.
        {"America/New_York", day(2025, 3, 9) + hours{6} + minutes{59} + seconds{59}},
        {"America/New_York", day(2025, 3, 9) + hours{7}},
        {"America/New_York", day(2025, 11, 2) + hours{5} + minutes{59} + seconds{59}},
        {"America/New_York", day(2025, 11, 2) + hours{6}},
        // Half-hour daylight saving time, and offsets of half and three quarters of an hour.
        {"Australia/Lord_Howe", day(2025, 4, 5) + hours{14} + minutes{59} + seconds{59}},
        {"Australia/Lord_Howe", day(2025, 4, 5) + hours{15}},
        {"Asia/Kolkata", day(2025, 1, 1) + minutes{29} + seconds{59}},
        {"Asia/Kathmandu", day(2025, 12, 31) + hours{18} + minutes{15}},
        {"Pacific/Chatham", day(2025, 6, 30) + hours{11} + minutes{15}},
        // West of Greenwich past midnight, and the last millisecond of a second.
        {"Pacific/Honolulu", day(2025, 1, 1) + hours{9} + milliseconds{59'999}},
        {"Pacific/Kiritimati", day(2025, 1, 1) + hours{9} + milliseconds{999}},
        // Local mean times with seconds in their offsets, before 1970.
        {"Europe/Amsterdam", day(1900, 6, 1) + hours{23} + minutes{59} + seconds{30}},
        {"Africa/Monrovia", day(1960, 1, 1) + seconds{15}},
        {"Asia/Kolkata", day(1850, 3, 1) + milliseconds{1}},
        // A zone the platform does not know, and a far future.
        {"Mars/Olympus", day(2025, 7, 1) + hours{23} + minutes{59} + seconds{59}},
        {"Asia/Tokyo", day(2100, 2, 28) + hours{15}},
    };
    for (const auto& moment : moments) {
        const auto zone = makeTimeZone(moment.zone);
        const LocalTimeText text(*zone);
        EXPECT_EQ(text.time(moment.at), formattedTime(moment.at, *zone))
            << moment.zone << " at " << moment.at.time_since_epoch().count() << " ms";
    }
    // A whole day in steps of a prime number of seconds, across a change of offset.
    const auto newYork = makeTimeZone("America/New_York");
    const LocalTimeText clock(*newYork);
    for (sys_seconds at = day(2025, 3, 9); at < day(2025, 3, 10); at += seconds{997})
        ASSERT_EQ(clock.time(at), formattedTime(at, *newYork)) << at.time_since_epoch().count();
}

} // namespace
} // namespace meridel
