/*
 * Checks ManagedApplication as a value: equality and hash, its JSON form, and what is derived from
 * its fields, then the exact texts of the errors. The record tests start from sample(), which
 * builds a new record with fixed contents on each call, so a test can change its copy without
 * affecting another.
 */
#include "records/ManagedApplication.h"

#include <unordered_set>

#include <gtest/gtest.h>

#include "RecordBuilder.h"
#include "records/ManagedApplicationError.h"

namespace meridel {
namespace {

using nlohmann::json;

ManagedApplication sample() {
    using namespace std::chrono;
    // Id and time are fixed so that the JSON test can compare exact text. sys_days counts in UTC,
    // which makes the time 08:30:00Z whatever the machine's zone.
    return testing::RecordBuilder("钉钉", "com.alibaba.DingTalkMac", "/Applications/钉钉.app")
        .id("6F9619FF-8B86-D011-B42D-00C04FC964FF")
        .zone("Asia/Shanghai")
        .interceptsLaunches(true)
        .usesCompatibilityMode(false)
        .addedAt(sys_days{year{2025} / 3 / 1} + hours{8} + minutes{30});
}

TEST(ManagedApplication, EqualityAndHashCoverEveryField) {
    const ManagedApplication base = sample();
    // One copy for each field, each differing from base in that field alone. A new field needs
    // another variant here and a higher count of hashes below.
    std::vector<ManagedApplication> variants(8, base);
    variants[0].id = Uuid::random();
    variants[1].displayName += "x";
    variants[2].bundleIdentifier += "x";
    variants[3].bundlePath += "x";
    variants[4].timeZoneIdentifier = "UTC";
    variants[5].interceptLaunches = false;
    variants[6].usesCompatibilityMode = true;
    variants[7].addedAt += std::chrono::seconds(1);

    // Starts with the hash of base, so a variant whose changed field is left out of the hash adds
    // nothing to the set.
    std::unordered_set<std::size_t> hashes{std::hash<ManagedApplication>{}(base)};
    for (const auto& variant : variants) {
        EXPECT_NE(variant, base);
        hashes.insert(std::hash<ManagedApplication>{}(variant));
    }
    // One for base plus eight variants. If the hash ignored displayName, for example, variants[1]
    // would repeat base's value and the size would be 8.
    EXPECT_EQ(hashes.size(), 9u);
    EXPECT_EQ(sample(), base);
    // Equal records built separately must hash alike, as unordered containers require.
    EXPECT_EQ(std::hash<ManagedApplication>{}(sample()), std::hash<ManagedApplication>{}(base));
}

TEST(ManagedApplication, EncodesAllEightKeysAndDecodesThemBack) {
    auto application = sample();
    application.interceptLaunches = true;
    application.usesCompatibilityMode = false; // defaults are written too
    const json object = application.toJson();
    // The count catches a key added or dropped without this test being changed.
    EXPECT_EQ(object.size(), 8u);
    EXPECT_EQ(object.at("id"), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(object.at("addedAt"), "2025-03-01T08:30:00Z");
    EXPECT_EQ(object.at("interceptLaunches"), true);
    EXPECT_EQ(object.at("usesCompatibilityMode"), false);
    // The round trip can be exact because the sample's time has no fraction of a second, which the
    // text form above would not show.
    EXPECT_EQ(ManagedApplication::fromJson(object, 1).value(), application);
}

TEST(ManagedApplication, ReadsLowerCaseUuidsAndWritesUpperCase) {
    json object = sample().toJson();
    object["id"] = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
    const auto decoded = ManagedApplication::fromJson(object, 1);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.value().id.toString(), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
}

// Gives the whole offset from UTC in seconds, summer time included. The false argument tells ICU
// that the moment is in UTC, not local time; ICU answers in milliseconds, so Kathmandu's
// 20,700,000 becomes 20,700.
int offsetSeconds(const icu::TimeZone& zone, UDate moment) {
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone.getOffset(moment, false, raw, dst, status);
    EXPECT_TRUE(U_SUCCESS(status));
    return (raw + dst) / 1000;
}

TEST(ManagedApplication, DerivedValues) {
    auto application = sample();
    // The stored path has no final slash; the derived one gains it, and the Chinese characters are
    // not percent-encoded.
    EXPECT_EQ(application.bundleURL(), "/Applications/钉钉.app/");

    const UDate july = 1751328000000.0; // 2025-07-01T00:00:00Z
    application.timeZoneIdentifier = "Asia/Kathmandu";
    // The offset of 5:45 is 20,700 seconds, a value that a fallback to UTC or rounding to whole
    // hours could not give.
    EXPECT_EQ(offsetSeconds(*application.timeZone(), july), 5 * 3600 + 45 * 60);

    // An identifier the platform does not know gives the zero-offset zone; the text stays.
    for (const char* unknown : {"Mars/Olympus", "../../etc/passwd", ""}) {
        application.timeZoneIdentifier = unknown;
        // The same record had Kathmandu's zone before, so a zone kept from the earlier call would
        // show here as 20,700.
        EXPECT_EQ(offsetSeconds(*application.timeZone(), july), 0) << unknown;
        EXPECT_EQ(application.timeZoneIdentifier, unknown);
    }
}

TEST(ManagedApplication, CompatibilityModeIsOfferedToTwoApplicationsOnly) {
    // The whole identifier must match, including case: the lower-case spelling of a supported one
    // is refused, and sharing the "com.meridel." prefix is not enough.
    const std::pair<const char*, bool> cases[] = {
        {"com.alibaba.DingTalkMac", true}, {"com.meridel.probe", true},
        {"com.meridel.webkittest", false}, {"com.alibaba.dingtalkmac", false},
        {"com.example.other", false},      {"", false},
    };
    for (const auto& [identifier, supported] : cases) {
        auto application = sample();
        application.bundleIdentifier = identifier;
        EXPECT_EQ(application.supportsCompatibilityMode(), supported) << identifier;
    }
}

TEST(ManagedApplicationError, Descriptions) {
    // Whole texts are compared, punctuation included, so any change of wording must be made here
    // as well.
    EXPECT_EQ(describe(ManagedApplicationError::notAnApplication),
              "请选择一个有效的应用（桌面启动项、AppImage 或 .app）。");
    EXPECT_EQ(describe(ManagedApplicationError::missingBundleIdentifier),
              "这个应用没有 Bundle Identifier，无法可靠地监控运行状态。");
    EXPECT_EQ(describe(ManagedApplicationError::cannotManageItself),
              "Meridel不能把自己添加为受管应用。");
    EXPECT_EQ(describe(ManagedApplicationError::applicationNotFound),
              "找不到这个应用，可能已被移动或删除。");
    EXPECT_EQ(describe(ManagedApplicationError::invalidTimeZone), "所选时区无效。");
}

} // namespace
} // namespace meridel
