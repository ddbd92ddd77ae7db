/*
 * Builds small application folders on disk and checks which are accepted, which error the others
 * give, and what name and identifier are read from them. One parameterized test runs a table of
 * cases: each row's function creates its files in a fresh temporary folder, and the path it
 * returns goes to checkApplicationBundle. The separate tests cover path clean-up, new records,
 * finding a bundle from its executable, and localized names. Names depend on ICU's process-wide
 * default locale, so tests that need a certain language set it before they read a bundle and
 * restore it afterwards.
 */
#include "records/BundleChecks.h"

#include <functional>

#include <gtest/gtest.h>

#include "BundleBuilder.h"
#include "TemporaryFolder.h"

namespace meridel {
namespace {

namespace fs = std::filesystem;
using testing::BundleBuilder;
using testing::TemporaryFolder;

// Stands for the running program's own identifier when passed as the second argument of
// checkApplicationBundle, and for an ordinary bundle's identifier when given to BundleBuilder. The
// refusal to manage itself needs both to match.
constexpr const char* kOwnIdentifier = "com.meridel.Meridel";

// Makes the ICU default locale (the user's locale for bundle names) another one for a while.
class ScopedLocale {
public:
    // The old default is copied in the initializer list, before the body replaces it. The change
    // affects the whole process, so objects of this class must be nested and not overlap across
    // threads.
    explicit ScopedLocale(const char* name) : old_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    // Runs also when a failed ASSERT returns early, so one failing case does not pass its locale
    // on to the next test.
    ~ScopedLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(old_, status);
    }

private:
    icu::Locale old_;
};

// One row of the table. The alternative held by the variant decides what is tested: an error value
// means the item must be refused, a string means it must be accepted under that display name, even
// if the string is empty.
struct BundleCase {
    // Becomes part of the GoogleTest name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // Builds the item in the folder and returns the path the user picked.
    std::function<fs::path(const TemporaryFolder&)> make;
    // The expected error, or the expected display name on success.
    std::variant<ManagedApplicationError, std::string> expected;
    // GoogleTest finds this by argument-dependent lookup; without it, failure messages would show
    // the raw bytes of the struct.
    friend void PrintTo(const BundleCase& bundleCase, std::ostream* out) {
        *out << bundleCase.name;
    }
};

// The table's tests register under "Table/BundleChecks", so the plain TEST cases further down can
// use the same suite name without a clash of fixtures.
class BundleChecks : public ::testing::TestWithParam<BundleCase> {};

TEST_P(BundleChecks, GiveTheExpectedOutcome) {
    TemporaryFolder folder;
    const ScopedLocale locale("en_US");
    // The files are made only now, not when the table is set up, so rows that use the same name,
    // such as "A.app", never meet in one folder.
    const fs::path picked = GetParam().make(folder);
    const auto result = checkApplicationBundle(picked, std::string(kOwnIdentifier));
    if (const auto* error = std::get_if<ManagedApplicationError>(&GetParam().expected)) {
        // ASSERT leaves the test here, so error() is not asked of a result that holds a value.
        ASSERT_FALSE(result) << "accepted " << picked;
        EXPECT_EQ(result.error(), *error) << describe(result.error());
    } else {
        ASSERT_TRUE(result) << describe(result.error());
        EXPECT_EQ(result.value().displayName, std::get<std::string>(GetParam().expected));
        // No row that expects success sets an identifier, so this is the one BundleBuilder writes
        // by default.
        EXPECT_EQ(result.value().bundleIdentifier, "com.example.test");
    }
}

using E = ManagedApplicationError;

INSTANTIATE_TEST_SUITE_P(
    Table, BundleChecks,
    ::testing::Values(
        BundleCase{"PlainFileNamedApp", [](auto& f) { return f.write("x.app", "not a folder"); },
                   E::notAnApplication},
        BundleCase{"NothingThere", [](auto& f) { return f / "Gone.app"; }, E::notAnApplication},
        BundleCase{"FolderWithOtherExtension",
                   [](auto& f) { return BundleBuilder(f / "Tool.bundle").build(); },
                   E::notAnApplication},
        BundleCase{"NoInfoPlist",
                   [](auto& f) {
                       // The usual folders exist, which leaves the absent Info.plist as the thing
                       // being tested.
                       fs::create_directories(f / "Empty.app/Contents/MacOS");
                       return f / "Empty.app";
                   },
                   E::missingBundleIdentifier},
        BundleCase{"BrokenInfoPlist",
                   [](auto& f) {
                       // The text stops before its closing tags, so the file exists but is not
                       // well-formed XML. It must give the same error as no file.
                       f.write("Broken.app/Contents/Info.plist",
                               "<?xml version=\"1.0\"?><plist><dict>");
                       return f / "Broken.app";
                   },
                   E::missingBundleIdentifier},
        BundleCase{"WithoutExecutable",
                   [](auto& f) { return BundleBuilder(f / "A.app").executableFile(false).build(); },
                   E::missingBundleIdentifier},
        BundleCase{
            "ExecutableNotExecutable",
            [](auto& f) { return BundleBuilder(f / "A.app").executableFile(true, 0644).build(); },
            E::missingBundleIdentifier},
        BundleCase{"ExecutableNameLeavesTheBundle",
                   [](auto& f) {
                       // From Contents/MacOS, "../sh" leads to this file, Contents/sh. It exists
                       // and can be run, so the row shows that a name leading out of
                       // Contents/MacOS is refused even when a program is there.
                       const auto outside = f.write("A.app/Contents/sh", "#!/bin/sh\n");
                       fs::permissions(outside, fs::perms::owner_all);
                       return BundleBuilder(f / "A.app")
                           .executableName("../sh")
                           .executableFile(false)
                           .build();
                   },
                   E::missingBundleIdentifier},
        BundleCase{
            "WithoutIdentifier",
            [](auto& f) { return BundleBuilder(f / "A.app").identifier(std::nullopt).build(); },
            E::missingBundleIdentifier},
        BundleCase{"EmptyIdentifier",
                   [](auto& f) { return BundleBuilder(f / "A.app").identifier("").build(); },
                   E::missingBundleIdentifier},
        BundleCase{
            "OwnIdentifier",
            [](auto& f) {
                // The identifier alone must cause the refusal; the folder has a different name
                // from the program's.
                return BundleBuilder(f / "Copy of Meridel.app").identifier(kOwnIdentifier).build();
            },
            E::cannotManageItself},
        BundleCase{"EmptyDisplayName",
                   [](auto& f) {
                       // An empty display name still counts as present: the result is the empty
                       // string, not "N".
                       return BundleBuilder(f / "Named.app")
                           .info("CFBundleDisplayName", "")
                           .info("CFBundleName", "N")
                           .build();
                   },
                   std::string()},
        BundleCase{
            "OnlyBundleName",
            [](auto& f) {
                return BundleBuilder(f / "Named.app").info("CFBundleName", "Bundle Name").build();
            },
            std::string("Bundle Name")},
        BundleCase{"DisplayNameOfWrongType",
                   [](auto& f) {
                       // A number is passed over as if the key were absent, so "N" is used, unlike
                       // the empty string above.
                       return BundleBuilder(f / "Named.app")
                           .infoNumber("CFBundleDisplayName", 7)
                           .info("CFBundleName", "N")
                           .build();
                   },
                   std::string("N")},
        BundleCase{"NeitherNameUsesTheFileName",
                   [](auto& f) { return BundleBuilder(f / "Work Notes.app").build(); },
                   std::string("Work Notes")},
        BundleCase{"UpperCaseExtension",
                   [](auto& f) { return BundleBuilder(f / "LOUD.APP").build(); },
                   std::string("LOUD")},
        BundleCase{"BinaryInfoPlist",
                   [](auto& f) {
                       // Binary property lists store non-ASCII strings as UTF-16, so this row also
                       // covers their conversion to UTF-8.
                       return BundleBuilder(f / "Bin.app")
                           .plistFormat(BundleBuilder::PlistFormat::binary)
                           .info("CFBundleDisplayName", "二进制")
                           .build();
                   },
                   std::string("二进制")},
        BundleCase{"ExecutableIsALinkToAProgram",
                   [](auto& f) {
                       // No executable is written, since create_symlink throws if its path already
                       // exists.
                       const auto bundle =
                           BundleBuilder(f / "Linked.app").executableFile(false).build();
                       // The link's target lies outside the bundle and is accepted, whereas a name
                       // containing ".." is not.
                       fs::create_symlink("/bin/true", bundle / "Contents/MacOS/App");
                       return bundle;
                   },
                   std::string("Linked")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BundleChecks, StandardizesThePickedPath) {
    TemporaryFolder folder;
    BundleBuilder(folder / "Apps/Editor.app").build();
    // "Other" is never created, so "Other/.." has to be cancelled in the text of the path; the "."
    // and the final slash must go too.
    const auto result =
        checkApplicationBundle(folder.path() / "Apps/./Other/../Editor.app/", std::nullopt);
    ASSERT_TRUE(result) << describe(result.error());
    EXPECT_EQ(result.value().bundlePath, (folder.path() / "Apps/Editor.app").string());
    EXPECT_EQ(result.value().displayName, "Editor");
}

TEST(BundleChecks, OwnIdentifierPassesWhenTheProgramRunsOutsideABundle) {
    TemporaryFolder folder;
    const auto bundle = BundleBuilder(folder / "Meridel.app").identifier(kOwnIdentifier).build();
    // With no identifier of its own to compare, the check accepts the same bundle identifier that
    // the OwnIdentifier row sees refused.
    EXPECT_TRUE(checkApplicationBundle(bundle, std::nullopt));
}

TEST(BundleChecks, NewRecordDefaults) {
    const BundleCandidate candidate{"com.example.test", "Test", "/Applications/Test.app"};
    const auto a = candidate.makeRecord();
    const auto b = candidate.makeRecord();
    // Each call makes a new id, so adding one candidate twice gives two distinct records.
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.displayName, "Test");
    EXPECT_EQ(a.bundleIdentifier, "com.example.test");
    EXPECT_EQ(a.bundlePath, "/Applications/Test.app");
    EXPECT_EQ(a.timeZoneIdentifier, "Asia/Shanghai");
    EXPECT_TRUE(a.interceptLaunches);
    EXPECT_FALSE(a.usesCompatibilityMode);
    // The time comes from the clock during makeRecord, so only closeness can be tested; abs allows
    // a difference in either direction.
    EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - a.addedAt),
              std::chrono::minutes(1));
}

TEST(ApplicationBundle, FindsTheBundleOfAnExecutable) {
    TemporaryFolder folder;
    const auto bundle = BundleBuilder(folder / "Meridel.app").identifier(kOwnIdentifier).build();
    EXPECT_EQ(bundleIdentifierOfExecutable(bundle / "Contents/MacOS/App"), kOwnIdentifier);
    // A path directly below the .app folder is not enough, though that bundle has an identifier:
    // the executable must be in Contents/MacOS.
    EXPECT_EQ(bundleIdentifierOfExecutable(folder / "Meridel.app/App"), std::nullopt);
    EXPECT_EQ(bundleIdentifierOfExecutable("/usr/bin/env"), std::nullopt);
}

TEST(ApplicationBundle, UsesTheLocalizedNameOfTheUsersLanguage) {
    using Format = BundleBuilder::StringsFormat;
    TemporaryFolder folder;
    // The files differ in encoding as well as language. The English one has only CFBundleName, so
    // "DingTalk" for en_US shows that the display name in Info.plist goes before a localized
    // "Ding".
    const auto bundle =
        BundleBuilder(folder / "DingTalk.app")
            .info("CFBundleDisplayName", "DingTalk")
            .info("CFBundleDevelopmentRegion", "en")
            .localized("zh-Hans", "CFBundleDisplayName", "钉钉", Format::utf16Text)
            .localized("ja", "CFBundleDisplayName", "ディントーク", Format::binaryPlist)
            .localized("en", "CFBundleName", "Ding")
            .build();
    const struct {
        const char* locale;
        const char* name;
    } cases[] = {
        {"zh_CN", "钉钉"},     {"zh_Hans_CN", "钉钉"}, {"ja_JP", "ディントーク"},
        {"fr_FR", "DingTalk"}, // no French: the development region's file, which lacks the key
        {"en_US", "DingTalk"},
    };
    for (const auto& c : cases) {
        const ScopedLocale locale(c.locale);
        // Opened anew for each locale, so the expectation does not depend on whether the language
        // is chosen on opening or in displayName.
        const auto opened = ApplicationBundle::open(bundle);
        ASSERT_TRUE(opened);
        EXPECT_EQ(displayName(*opened, bundle), c.name) << c.locale;
    }
    // The loop has restored the old locale by now. Chinese is set again to show that
    // checkApplicationBundle reports the localized name too.
    const ScopedLocale chinese("zh_CN");
    const auto result = checkApplicationBundle(bundle, std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_EQ(result.value().displayName, "钉钉");
}

TEST(ApplicationBundle, LocalizationCandidates) {
    // The order is part of the contract, best match first. The script is worked out from the
    // territory: CN gives Hans and TW gives Hant, though neither locale names one.
    EXPECT_EQ(localizationCandidates(icu::Locale("zh_CN")),
              (std::vector<std::string>{"zh-Hans", "zh_CN", "zh-CN", "zh_Hans", "zh"}));
    EXPECT_EQ(localizationCandidates(icu::Locale("zh_TW")),
              (std::vector<std::string>{"zh-Hant", "zh_TW", "zh-TW", "zh_Hant", "zh"}));
    // No script forms appear here, and the list ends with "English", the old style of localization
    // folder name.
    EXPECT_EQ(localizationCandidates(icu::Locale("en_GB")),
              (std::vector<std::string>{"en-GB", "en_GB", "en", "English"}));
}

} // namespace
} // namespace meridel
