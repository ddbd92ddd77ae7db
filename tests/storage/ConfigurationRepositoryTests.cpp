/*
 * Exercises loading, saving and backing up of the configuration document, by encoding and decoding
 * text in memory and by real files in temporary folders. The helpers at the top build records and
 * snapshots for the saving cases, and two more splice JSON text together for the decoding cases.
 * Failures are compared by the Chinese text shown to the user, so changing a message means
 * changing the expectation here. The load failures form a table run by one parameterised test,
 * whose rows also fix which of two problems is reported first. Cases that depend on the
 * environment, the clock or a limit set it themselves.
 */
#include "storage/ConfigurationRepository.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "RecordBuilder.h"
#include "TemporaryFolder.h"
#include "Unprivileged.h"

namespace meridel {
namespace {

namespace fs = std::filesystem;
using std::chrono::sys_days;
using testing::readText;
using testing::ScopedEnvironment;
using testing::TemporaryFolder;

// The id and date are fixed, so two records built here differ just in the identifier and zone
// passed in. Tests that need to tell saves apart compare the bundle identifier.
ManagedApplication record(std::string identifier, std::string zone = "Asia/Shanghai") {
    return testing::RecordBuilder("App", std::move(identifier), "/Applications/App.app")
        .id("6F9619FF-8B86-D011-B42D-00C04FC964FF")
        .zone(std::move(zone))
        .addedAt(Timestamp{sys_days{std::chrono::year{2025} / 3 / 1}});
}

// Must stay equal, value for value, to the golden file in the test data folder. The two records
// take opposite values for both flags, and between them cover non-ASCII text, quotes that need
// escaping, a path with a space, a zone name with two slashes and a time with non-zero seconds.
ConfigurationSnapshot goldenSnapshot() {
    using namespace std::chrono;
    // The leading 1 is the document version, the one that decoding accepts.
    return ConfigurationSnapshot{
        1,
        {
            testing::RecordBuilder("钉钉", "com.alibaba.DingTalkMac", "/Applications/钉钉.app")
                .id("6F9619FF-8B86-D011-B42D-00C04FC964FF")
                .zone("Asia/Shanghai")
                .interceptsLaunches(true)
                .usesCompatibilityMode(true)
                .addedAt(sys_days{year{2025} / 3 / 1} + hours{8} + minutes{30}),
            testing::RecordBuilder("Notes \"Pro\"", "com.example.Notes",
                                   "/home/lin/Applications/Work Tools/Notes.app")
                .id("0E1D2C3B-4A59-4687-9A5B-C4D3E2F10A0B")
                .zone("America/Argentina/Buenos_Aires")
                .interceptsLaunches(false)
                .usesCompatibilityMode(false)
                .addedAt(sys_days{year{2026} / 12 / 15} + hours{23} + minutes{59} + seconds{59}),
        }};
}

// Comparing with a stored file pins key order, spacing and escaping, which a plain round trip
// would miss because a changed writer and reader could still agree with each other.
TEST(ConfigurationRepository, WritesTheDocumentByteForByteAndReadsItBack) {
    TemporaryFolder folder;
    const ConfigurationRepository repository(folder / "Meridel/configuration.json");
    ASSERT_TRUE(repository.save(goldenSnapshot()));

    const std::string expected =
        readText(fs::path(MERIDEL_TEST_DATA_DIR) / "configuration-golden.json");
    EXPECT_EQ(readText(repository.fileURL()), expected);

    // Reading back catches the opposite error: bytes that look right but lose or alter a value on
    // the way in.
    const auto loaded = repository.load();
    ASSERT_TRUE(loaded) << loaded.error().description();
    EXPECT_EQ(loaded.value(), goldenSnapshot());
}

// Shows the layout in its smallest form: a space on both sides of the colon, two spaces of indent,
// an empty array kept on one line and no newline after the last brace.
TEST(ConfigurationRepository, WritesAnEmptyListAsAnEmptyArray) {
    EXPECT_EQ(ConfigurationRepository::encode(ConfigurationSnapshot{}),
              "{\n  \"applications\" : [],\n  \"version\" : 1\n}");
}

// A first start has no file yet, so that must count as success with defaults and not as a read
// error.
TEST(ConfigurationRepository, MissingFileIsAnEmptyConfigurationAndNothingIsWritten) {
    TemporaryFolder folder;
    const ConfigurationRepository repository(folder / "Meridel/configuration.json");
    const auto loaded = repository.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded.value(), ConfigurationSnapshot{});
    // With no file to copy, the backup gives an empty string, which a caller can append to a
    // message without changing it.
    EXPECT_EQ(repository.backupCorruptConfiguration(), "");
    // Checks the parent folder, not just the file, because neither reading nor backing up may
    // create it.
    EXPECT_FALSE(fs::exists(folder / "Meridel"));
}

// The first save has to make three levels of folders; the second has to replace a file that
// already exists. Both paths could leave a temporary file, so the folder is listed after the two
// of them.
TEST(ConfigurationRepository, SavingCreatesMissingFoldersAndLeavesNoTemporaryFile) {
    TemporaryFolder folder;
    const ConfigurationRepository repository(folder / "a/b/c/configuration.json");
    ASSERT_TRUE(repository.save(ConfigurationSnapshot{1, {record("com.example.one")}}));
    ASSERT_TRUE(repository.save(ConfigurationSnapshot{1, {record("com.example.two")}}));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder / "a/b/c"))
        names.push_back(entry.path().filename().string());
    // The whole listing is compared, so a leftover of whatever name fails the test.
    EXPECT_EQ(names, std::vector<std::string>{"configuration.json"});
    EXPECT_EQ(repository.load().value().applications.at(0).bundleIdentifier, "com.example.two");
}

TEST(ConfigurationRepository, AFailedSaveKeepsTheOldFileAndReportsTheReason) {
    // Permissions do not bind the superuser: the case runs as an unprivileged user.
    const std::string failure = testing::runUnprivileged([]() -> std::string {
        // Made inside the lambda, so that the unprivileged user owns the folder and may change its
        // permissions.
        TemporaryFolder folder;
        const ConfigurationRepository repository(folder / "configuration.json");
        // Problems are returned as text because gtest's ASSERT macros need a function returning
        // void. An empty string means that the case passed.
        if (!repository.save(ConfigurationSnapshot{1, {record("com.example.one")}}))
            return "the first save failed";
        const std::string before = readText(repository.fileURL());
        // Without write permission on the folder no entry can be created or renamed in it, while
        // the old file can still be reached and read.
        fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);

        const auto saved = repository.save(ConfigurationSnapshot{1, {record("com.example.two")}});
        // Write permission comes back before the first return below, since deleting the folder's
        // contents needs it on the failing paths too.
        fs::permissions(folder.path(), fs::perms::owner_all);
        if (saved)
            return "the save into a read-only folder succeeded";
        if (saved.error().description != "无法写入“configuration.json”：没有权限。")
            return "text: " + saved.error().description;
        if (readText(repository.fileURL()) != before)
            return "the old file changed";
        return "";
    });
    EXPECT_EQ(failure, "");
}

// Here the save can start writing and then runs out of room, unlike the read-only folder above,
// where it is stopped by permissions.
TEST(ConfigurationRepository, AWriteFailingHalfWayKeepsTheOldFileAndLeavesNoTemporaryFile) {
    TemporaryFolder folder;
    const ConfigurationRepository repository(folder / "configuration.json");
    ASSERT_TRUE(repository.save(ConfigurationSnapshot{}));
    const std::string before = readText(repository.fileURL());

    // All fifty copies start with one identifier; the loop appends the index, giving
    // com.example.one0 to com.example.one49, so that they are not duplicates of each other.
    std::vector<ManagedApplication> many(50, record("com.example.one"));
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i].bundleIdentifier += std::to_string(i);
    // Declared outside the block so that the result outlives the limit. It starts as success, so
    // the assertion below fails unless the save really reports an error.
    Status<ConfigurationSaveError> saved = Success{};
    {
        // The empty document encodes to 42 bytes, which puts the limit near 142. Fifty records
        // need thousands, so the write breaks off part of the way. The limit ends with this block,
        // before the checks run.
        const testing::ScopedFileSizeLimit limit(before.size() + 100);
        saved = repository.save(ConfigurationSnapshot{1, many});
    }
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().description, "无法写入“configuration.json”：文件过大。");
    EXPECT_EQ(readText(repository.fileURL()), before);
    // Counts the folder's entries: one means that just the configuration file is left and the
    // partial copy is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

// A regular file stands where a parent folder is needed. That fails for the superuser as well, so
// this case needs no change of user.
TEST(ConfigurationRepository, SavingFailsWhenTheFolderCannotBeMade) {
    TemporaryFolder folder;
    folder.write("blocker", "a file where a folder should be");
    const ConfigurationRepository repository(folder / "blocker/Meridel/configuration.json");
    const auto saved = repository.save(ConfigurationSnapshot{});
    ASSERT_FALSE(saved);
    // Only this part of the message is checked; the rest of its wording is left open.
    EXPECT_NE(saved.error().description.find("无法创建文件夹"), std::string::npos);
}

// A save that puts a new file in place of the old one would give it default permissions unless it
// carries the old mode over. The mode 0600 is set by hand between two saves to show that it
// survives.
TEST(ConfigurationRepository, SavingKeepsTheFilePermissions) {
    TemporaryFolder folder;
    const ConfigurationRepository repository(folder / "configuration.json");
    ASSERT_TRUE(repository.save(ConfigurationSnapshot{}));
    ::chmod(repository.fileURL().c_str(), 0600);
    ASSERT_TRUE(repository.save(ConfigurationSnapshot{1, {record("com.example.one")}}));
    struct stat status {};
    ASSERT_EQ(::stat(repository.fileURL().c_str(), &status), 0);
    // The mask drops the file type bits, which st_mode holds next to the permissions.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// An absolute XDG_DATA_HOME is used as the base. A relative one is ignored, as the XDG base
// directory rules ask, and the path falls back to .local/share under HOME. HOME is set as well, so
// the result does not depend on who runs the test.
TEST(ConfigurationRepository, DefaultLocationFollowsXdgDataHome) {
    {
        ScopedEnvironment data("XDG_DATA_HOME", "/srv/data");
        EXPECT_EQ(ConfigurationRepository().fileURL(), "/srv/data/Meridel/configuration.json");
    }
    {
        ScopedEnvironment data("XDG_DATA_HOME", "relative/ignored");
        ScopedEnvironment home("HOME", "/home/lin");
        EXPECT_EQ(ConfigurationRepository().fileURL(),
                  "/home/lin/.local/share/Meridel/configuration.json");
    }
    // A path given to the constructor is taken as it stands, with no Meridel folder added.
    EXPECT_EQ(ConfigurationRepository("/x/y.json").fileURL(), "/x/y.json");
}

// One document per row, with the error it must give.
struct LoadFailure {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // characters gtest allows there.
    const char* name;
    std::string document;
    std::string description;
    // gtest finds this by argument lookup and prints the row's name on failure; otherwise it would
    // dump the bytes of the struct.
    friend void PrintTo(const LoadFailure& failure, std::ostream* out) { *out << failure.name; }
};

// Both arguments are inserted as raw JSON, so a row can pass several records joined by commas, or
// something that is no record at all, such as "[]".
std::string document(const std::string& records, const std::string& version = "1") {
    return "{\"version\": " + version + ", \"applications\": [" + records + "]}";
}

// `extra` goes in after the last key and must bring its own leading comma, as in ",
// \"interceptLaunches\": \"yes\"". The id is the same for each record, so duplicates in the table
// rest on the identifier.
std::string recordJson(const std::string& identifier, const std::string& extra = "") {
    return "{\"id\": \"6F9619FF-8B86-D011-B42D-00C04FC964FF\", \"displayName\": \"A\", "
           "\"bundleIdentifier\": \"" +
           identifier +
           "\", \"bundlePath\": \"/Applications/A.app\", "
           "\"addedAt\": \"2025-03-01T08:30:00Z\"" +
           extra + "}";
}

class ConfigurationLoadFailures : public ::testing::TestWithParam<LoadFailure> {};

// Decodes straight from text, so no file is involved and the message carries no file name.
TEST_P(ConfigurationLoadFailures, ReportsTheFirstProblem) {
    const auto loaded = ConfigurationRepository::decode(GetParam().document);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().description(), GetParam().description);
}

// The version is judged before the records, so version 2 hides a duplicate. Records are then
// checked in file order, each for a duplicate before its zone: a second "a" with a bad zone is a
// duplicate, but a bad zone in the first "a" is reported before the second is reached. JSON errors
// give a line and column counted from 1: in the second line of NotJson the bracket is column 19
// and the stray comma column 20. In InvalidUtf8 the byte C3 is column 34, and column 35 is the
// byte that cannot follow it.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigurationLoadFailures,
    ::testing::Values(
        LoadFailure{"VersionTwo", document(recordJson("a"), "2"), "配置文件版本 2 暂不受支持。"},
        LoadFailure{"VersionTwoDoesNotExamineRecords",
                    document(recordJson("a") + "," + recordJson("a"), "2"),
                    "配置文件版本 2 暂不受支持。"},
        LoadFailure{"MissingApplications", "{\"version\": 1}",
                    "配置文件格式不正确，缺少 applications。"},
        LoadFailure{"NullApplications", "{\"version\": 1, \"applications\": null}",
                    "配置文件格式不正确，缺少 applications。"},
        LoadFailure{"MissingVersion", "{\"applications\": []}",
                    "配置文件格式不正确，缺少 version。"},
        LoadFailure{"ApplicationsNotAnArray", "{\"version\": 1, \"applications\": {}}",
                    "配置文件格式不正确，applications 应为数组。"},
        LoadFailure{"VersionAsText", "{\"version\": \"1\", \"applications\": []}",
                    "配置文件格式不正确，version 应为整数。"},
        LoadFailure{"BooleanOfWrongType",
                    document(recordJson("a", ", \"interceptLaunches\": \"yes\"")),
                    "配置文件格式不正确，第 1 个应用的 interceptLaunches 应为布尔值。"},
        LoadFailure{"NameOfWrongType",
                    document(recordJson("a") +
                             ", {\"displayName\": 5, \"bundleIdentifier\": \"b\", "
                             "\"bundlePath\": \"/B.app\"}"),
                    "配置文件格式不正确，第 2 个应用的 displayName 应为文本。"},
        LoadFailure{"MissingBundlePath",
                    document("{\"displayName\": \"A\", \"bundleIdentifier\": \"a\"}"),
                    "配置文件格式不正确，第 1 个应用缺少 bundlePath。"},
        LoadFailure{"RecordNotAnObject", document("[]"),
                    "配置文件格式不正确，第 1 个应用不是对象。"},
        LoadFailure{
            "BadUuid",
            document("{\"id\": \"6F9619FF-8B86-D011-B42D\", \"displayName\": \"A\", "
                     "\"bundleIdentifier\": \"a\", \"bundlePath\": \"/A.app\"}"),
            "配置文件格式不正确，第 1 个应用的 id 不是有效的 UUID：6F9619FF-8B86-D011-B42D。"},
        LoadFailure{
            "FractionalSeconds",
            document("{\"displayName\": \"A\", \"bundleIdentifier\": \"a\", \"bundlePath\": "
                     "\"/A.app\", \"addedAt\": \"2025-03-01T08:30:00.5Z\"}"),
            "配置文件格式不正确，第 1 个应用的 addedAt 不是有效的日期：2025-03-01T08:30:00.5Z。"},
        LoadFailure{
            "DateWithoutZone",
            document("{\"displayName\": \"A\", \"bundleIdentifier\": \"a\", \"bundlePath\": "
                     "\"/A.app\", \"addedAt\": \"2025-03-01T08:30:00\"}"),
            "配置文件格式不正确，第 1 个应用的 addedAt 不是有效的日期：2025-03-01T08:30:00。"},
        LoadFailure{"DuplicateBeforeInvalidZone",
                    document(recordJson("a") + "," +
                             recordJson("a", ", \"timeZoneIdentifier\": \"Mars/Olympus\"")),
                    "配置中存在重复应用：a。"},
        LoadFailure{"InvalidZoneBeforeDuplicate",
                    document(recordJson("a", ", \"timeZoneIdentifier\": \"Mars/Olympus\"") + "," +
                             recordJson("a")),
                    "配置中存在无效时区：Mars/Olympus。"},
        LoadFailure{"UnknownZone",
                    document(recordJson("a", ", \"timeZoneIdentifier\": \"Asia/Atlantis\"")),
                    "配置中存在无效时区：Asia/Atlantis。"},
        LoadFailure{"PathLikeZone",
                    document(recordJson("a", ", \"timeZoneIdentifier\": \"../../etc/passwd\"")),
                    "配置中存在无效时区：../../etc/passwd。"},
        LoadFailure{
            "AbsolutePathZone",
            document(recordJson("a", ", \"timeZoneIdentifier\": \"/usr/share/zoneinfo/UTC\"")),
            "配置中存在无效时区：/usr/share/zoneinfo/UTC。"},
        LoadFailure{"NotJson", "{\"version\": 1,\n  \"applications\": [,]}",
                    "配置文件格式不正确，第 2 行第 20 列附近不是有效的 JSON。"},
        LoadFailure{"InvalidUtf8", "{\"version\": 1, \"applications\": [\"\xC3\x28\"]}",
                    "配置文件格式不正确，第 1 行第 35 列附近不是有效的 JSON。"},
        LoadFailure{"TopLevelArray", "[]", "配置文件格式不正确，文件的顶层应为对象。"}),
    [](const auto& info) { return std::string(info.param.name); });

// Null counts as absent for these keys, and an unknown key is skipped whatever its value. The
// defaults differ: launches are intercepted, compatibility mode is off.
TEST(ConfigurationRepository, AbsentKeysTakeTheirDefaults) {
    const auto loaded = ConfigurationRepository::decode(document(
        "{\"displayName\": \"A\", \"bundleIdentifier\": \"a\", \"bundlePath\": \"/A.app\", "
        "\"interceptLaunches\": null, \"usesCompatibilityMode\": null, \"unknown\": [1, 2]}"));
    ASSERT_TRUE(loaded) << loaded.error().description();
    const auto& application = loaded.value().applications.at(0);
    EXPECT_EQ(application.timeZoneIdentifier, "Asia/Shanghai");
    EXPECT_TRUE(application.interceptLaunches);
    EXPECT_FALSE(application.usesCompatibilityMode);
    // A missing date becomes the current time, which cannot be matched exactly, so a minute either
    // way is allowed.
    const auto age = std::chrono::system_clock::now() - application.addedAt;
    EXPECT_LT(std::chrono::abs(age), std::chrono::minutes(1));

    // A record without id gets a fresh one on every read.
    const auto again = ConfigurationRepository::decode(document(
        "{\"displayName\": \"A\", \"bundleIdentifier\": \"a\", \"bundlePath\": \"/A.app\"}"));
    EXPECT_NE(again.value().applications.at(0).id, application.id);
}

// The records are given as "z" then "a", so a reader that sorted them would fail.
TEST(ConfigurationRepository, KeepsFileOrderAndIgnoresUnknownTopLevelKeys) {
    const auto loaded =
        ConfigurationRepository::decode("{\"comment\": \"x\", \"version\": 1, \"applications\": [" +
                                        recordJson("z") + "," + recordJson("a") + "]}");
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded.value().applications.size(), 2u);
    EXPECT_EQ(loaded.value().applications[0].bundleIdentifier, "z");
    EXPECT_EQ(loaded.value().applications[1].bundleIdentifier, "a");
}

// The second argument replaces the system's zone folder with one holding a single zone. Its file
// is just four bytes, so this check does not need complete zone data. The error names
// Europe/Paris, the second record's zone, which shows that Asia/Tokyo passed.
TEST(ConfigurationRepository, AcceptsOnlyZonesWhoseFileTheZoneinfoFolderHas) {
    TemporaryFolder zoneinfo;
    zoneinfo.write("Asia/Tokyo", "TZif");
    const std::string text =
        document(recordJson("a", ", \"timeZoneIdentifier\": \"Asia/Tokyo\"") + "," +
                 recordJson("b", ", \"timeZoneIdentifier\": \"Europe/Paris\""));
    const auto loaded = ConfigurationRepository::decode(text, zoneinfo.path());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().description(), "配置中存在无效时区：Europe/Paris。");
}

// A folder under the file's name exists, so it is not taken for a missing file, and it cannot be
// read as one whatever the permissions.
TEST(ConfigurationRepository, AnUnreadableFileIsAReadError) {
    TemporaryFolder folder;
    fs::create_directories(folder / "configuration.json");
    const ConfigurationRepository repository(folder / "configuration.json");
    const auto loaded = repository.load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().description(), "无法读取“configuration.json”：这是一个文件夹。");
}

TEST(ConfigurationRepository, BackupCopiesTheBrokenFileAndLeavesItInPlace) {
    using namespace std::chrono;
    TemporaryFolder folder;
    const std::string broken = "{\"version\": 1, \"applications\": [";
    folder.write("configuration.json", broken);

    // The backup's name uses local time. 03:04:05 UTC is 12:04:05 in Tokyo, nine hours ahead,
    // hence 120405 in the name. The C library must be told to reread TZ, or it may keep the zone
    // it had.
    ScopedEnvironment zone("TZ", "Asia/Tokyo");
    ::tzset();
    const auto moment = sys_days{year{2026} / 1 / 2} + hours{3} + minutes{4} + seconds{5};
    // A fixed clock makes the name predictable and gives the second backup the same one, which
    // sets up the collision below.
    const ConfigurationRepository repository(folder / "configuration.json",
                                             [moment] { return moment; });

    EXPECT_EQ(repository.backupCorruptConfiguration(),
              "；原文件已备份为 configuration-corrupt-20260102-120405.json。");
    EXPECT_EQ(readText(folder / "configuration-corrupt-20260102-120405.json"), broken);
    EXPECT_EQ(readText(folder / "configuration.json"), broken);

    // An existing backup must not be overwritten. The second call fails on the name, reports that
    // in its text, and leaves both files as they were.
    const std::string second = repository.backupCorruptConfiguration();
    // rfind with position 0 matches only at the start, so this checks the prefix.
    EXPECT_EQ(second.rfind("；备份原文件失败：", 0), 0u) << second;
    EXPECT_EQ(second, "；备份原文件失败：无法将“configuration.json”拷贝为“configuration-corrupt-"
                      "20260102-120405.json”：已存在同名的项目。");
    EXPECT_EQ(readText(folder / "configuration.json"), broken);
    EXPECT_EQ(readText(folder / "configuration-corrupt-20260102-120405.json"), broken);

    // Only the file and its one backup are there: no temporary copy was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
}

} // namespace
} // namespace meridel
