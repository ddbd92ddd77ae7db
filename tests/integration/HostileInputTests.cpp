// Inputs that other programs, older versions, crashes or other users may leave, each taken in
// through the front door (the model, the preferences, the process reader) on the real file
// system: every one gets a clear outcome (an error text, a refusal or the fallback), never a
// crash, a hang or lost data.
#include <cctype>
#include <csignal>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "BundleBuilder.h"
#include "FakeWorkspace.h"
#include "TemporaryFolder.h"
#include "VirtualScheduler.h"
#include "desktop/FilePreferences.h"
#include "desktop/OwnBundle.h"
#include "desktop/PrivateFiles.h"
#include "model/MeridelModel.h"
#include "processes/ProcFs.h"

namespace {

namespace fs = std::filesystem;
using meridel::ApplicationRuntimeStatus;
using meridel::ConfigurationRepository;

// A file that cannot be opened gives an empty string, not an error, so a case that compares it
// with the text it wrote fails in the comparison. Binary mode keeps the bytes exact.
std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// One record of the configuration document, as JSON text; `name` is inserted as given.
std::string recordText(int index, const std::string& name) {
    char id[40];
    // The fixed part has 24 characters and the padded index 12, so with the terminator an id takes
    // 37 of the 40 bytes. Index 1 ends in 000000000001, and each index gives a different id.
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", index);
    return std::string("{\"id\":\"") + id + "\",\"displayName\":\"" + name +
           "\",\"bundleIdentifier\":\"com.example.app" + std::to_string(index) +
           "\",\"bundlePath\":\"/nonexistent/App" + std::to_string(index) +
           ".app\",\"timeZoneIdentifier\":\"Asia/Tokyo\",\"interceptLaunches\":true,"
           "\"usesCompatibilityMode\":false,\"addedAt\":\"2025-01-15T12:00:00Z\"}";
}

// The version is passed as text and put in unquoted, so a case can supply a number token that no
// C++ argument could hold. With no records the result is {"version":1,"applications":[]}.
std::string documentText(const std::vector<std::string>& records, const char* version = "1") {
    std::string text = std::string("{\"version\":") + version + ",\"applications\":[";
    for (std::size_t i = 0; i < records.size(); ++i)
        text += (i ? "," : "") + records[i];
    return text + "]}";
}

// Looks for the name's beginning alone, so the rest of the backup's name is free to vary. The
// folder must exist, because the iterator throws otherwise.
bool hasCorruptBackup(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("configuration-corrupt-"))
            return true;
    return false;
}

// A model on the fake workspace over a real, throwaway configuration folder, its compatibility
// files handled as the platform handles them.
struct World {
    // Launches go to the fake workspace, where a case can count them, while these four functions
    // work on real files. The receipt folder cases thus meet real links, owners and permission
    // bits.
    World() {
        workspace.setFileAccess(
            {meridel::linux_platform::prepareReceiptFolder, meridel::linux_platform::isReadableFile,
             meridel::linux_platform::readSmallFile, meridel::linux_platform::removeFiles});
    }

    // Makes the model without starting it and keeps it in the member, so a case can go on using it
    // after the chained start. The file under test must be laid out first. The system zone is
    // fixed to UTC, so results do not depend on the machine's own.
    std::shared_ptr<meridel::MeridelModel> makeModel() {
        model = meridel::MeridelModel::create(
            ConfigurationRepository(configurationFile),
            {workspace, preferences, scheduler, [] { return std::string("UTC"); }, std::nullopt});
        return model;
    }

    void writeDocument(const std::string& text) {
        fs::create_directories(configurationFile.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any model can read the file.
        std::ofstream(configurationFile, std::ios::binary) << text;
    }

    // A model whose compatibility library exists, with the probe configured in that mode.
    meridel::Uuid compatibilityModel() {
        const fs::path bundle = meridel::testing::BundleBuilder(folder / "Applications/Probe.app")
                                    .identifier("com.meridel.probe")
                                    .build();
        // The two flags are launch interception and compatibility mode, in the same order as in
        // the JSON record above.
        meridel::ManagedApplication probe{meridel::Uuid::random(),
                                          "Probe",
                                          "com.meridel.probe",
                                          bundle.string(),
                                          "Asia/Tokyo",
                                          true,
                                          true,
                                          meridel::currentTimestamp()};
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void, and this one returns the id.
        EXPECT_TRUE(ConfigurationRepository(configurationFile)
                        .save(meridel::ConfigurationSnapshot{1, {probe}}));
        // An empty file is enough: the launch goes to the fake workspace, so nothing ever loads
        // the library.
        const fs::path library = folder.write("Meridel.app/Contents/Frameworks/MeridelShim.so", "");
        model = meridel::MeridelModel::create(
            ConfigurationRepository(configurationFile),
            {workspace, preferences, scheduler, [] { return std::string("UTC"); }, std::nullopt,
             library, meridel::linux_platform::kLibraryInsertionVariable});
        // Unlike makeModel, this starts the model too. A case that needs a hostile receipt folder
        // must therefore create it before the call.
        model->start();
        return probe.id;
    }

    // The order of these members matters. The configuration path is built from the folder and the
    // workspace from the scheduler. Destruction runs in reverse, so this reference to the model
    // goes before the objects the model was given, and the folder goes last.
    meridel::testing::TemporaryFolder folder;
    fs::path configurationFile = folder / "Meridel/configuration.json";
    meridel::testing::VirtualScheduler scheduler;
    meridel::testing::FakeWorkspace workspace{scheduler};
    meridel::testing::MemoryPreferences preferences;
    std::shared_ptr<meridel::MeridelModel> model;
};

// One row of the table: the input text also becomes the test's name, and the check does its own
// set-up and assertions in the world it is handed.
struct HostileCase {
    const char* input;
    bool needsRoot;
    std::function<void(World&)> check;
    // GoogleTest finds this by argument-dependent lookup and prints the input's text for a
    // parameter instead of its raw bytes.
    friend void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.input; }
};

// An ASSERT inside a check returns from that lambda alone. This is enough to end the case, since
// the test body does nothing after calling it.
const HostileCase kCases[] = {
    {"a configuration with 10,000 records", false,
     [](World& t) {
         std::vector<std::string> records;
         for (int i = 0; i < 10000; ++i)
             records.push_back(recordText(i, "App " + std::to_string(i)));
         t.writeDocument(documentText(records));
         t.makeModel()->start();
         EXPECT_EQ(t.model->applications().size(), 10000u);
         EXPECT_FALSE(t.model->alertMessage());
         // The entry at the end of the list has a status like any other. Every record's path lies
         // under /nonexistent, hence missing.
         EXPECT_EQ(t.model->status(t.model->applications()[9999].id),
                   ApplicationRuntimeStatus::missing());
     }},
    {"a name of 100,000 characters", false,
     [](World& t) {
         const std::string name(100000, 'n');
         t.writeDocument(documentText({recordText(1, name)}));
         t.makeModel()->start();
         ASSERT_EQ(t.model->applications().size(), 1u);
         EXPECT_EQ(t.model->applications()[0].displayName, name);
         // Saved again in full.
         t.model->setInterceptLaunches(false, t.model->applications()[0].id);
         // A plain search works because the name is all ASCII letters, which JSON writes without
         // escapes; a name cut short anywhere would not be found.
         EXPECT_NE(contents(t.configurationFile).find(name), std::string::npos);
     }},
    {"control characters in a name", false,
     [](World& t) {
         // The doubled backslashes leave JSON escapes in the file, since a raw control character
         // is not allowed inside a JSON string.
         t.writeDocument(documentText({recordText(1, "a\\u0001b\\nc\\u007f\\t")}));
         t.makeModel()->start();
         ASSERT_EQ(t.model->applications().size(), 1u);
         // The literal is split after \x01 because a hexadecimal escape takes every hex digit that
         // follows, and b is one: unsplit, it would read as the single character \x1b.
         EXPECT_EQ(t.model->applications()[0].displayName, "a\x01"
                                                           "b\nc\x7f\t");
         // Changing a setting makes the model write the file again, so the load below tests the
         // escaping on the way out as well as the parsing on the way in.
         t.model->setInterceptLaunches(false, t.model->applications()[0].id);
         const auto reread = ConfigurationRepository(t.configurationFile).load();
         ASSERT_TRUE(reread.ok());
         EXPECT_EQ(reread.value().applications[0].displayName, "a\x01"
                                                               "b\nc\x7f\t");
     }},
    {"invalid UTF-8 in a name", false,
     [](World& t) {
         // The bytes FF and FE occur nowhere in valid UTF-8, so the document is broken although
         // its JSON structure is intact.
         const std::string text = documentText({recordText(1, "bad \xff\xfe name")});
         t.writeDocument(text);
         t.makeModel()->start();
         EXPECT_TRUE(t.model->applications().empty());
         ASSERT_TRUE(t.model->alertMessage());
         EXPECT_NE(t.model->alertMessage()->find("不是有效的 JSON"), std::string::npos);
         EXPECT_EQ(contents(t.configurationFile), text) << "the broken file is kept";
         EXPECT_TRUE(hasCorruptBackup(t.configurationFile.parent_path()));
     }},
    {"a number beyond every number type", false,
     [](World& t) {
         // Valid JSON grammar, but a double ends near 1.8E308. The alert must therefore speak of
         // the range, and the file must stay as it was.
         const std::string text = documentText({}, "1E400");
         t.writeDocument(text);
         t.makeModel()->start();
         ASSERT_TRUE(t.model->alertMessage());
         EXPECT_NE(t.model->alertMessage()->find("超出范围"), std::string::npos);
         EXPECT_EQ(contents(t.configurationFile), text);
     }},
    {"a configuration file that is a FIFO", false,
     [](World& t) {
         fs::create_directories(t.configurationFile.parent_path());
         ASSERT_EQ(::mkfifo(t.configurationFile.c_str(), 0600), 0);
         t.makeModel()->start(); // returns at once: nothing waits for a writer
         EXPECT_TRUE(t.model->applications().empty());
         ASSERT_TRUE(t.model->alertMessage());
         // Still a FIFO: the model did not replace it with a fresh document.
         EXPECT_TRUE(fs::is_fifo(t.configurationFile));
     }},
    {"a receipt folder that is a symbolic link", false,
     [](World& t) {
         const fs::path elsewhere = t.folder / "elsewhere";
         fs::create_directories(elsewhere);
         fs::create_directories(t.configurationFile.parent_path());
         fs::create_directory_symlink(elsewhere,
                                      t.configurationFile.parent_path() / "compatibility");
         const auto id = t.compatibilityModel();
         t.model->launchOrRestart(id);
         // Nothing is launched at all, not even without the library, when the receipt folder is
         // refused.
         EXPECT_TRUE(t.workspace.openRequests().empty());
         ASSERT_TRUE(t.model->alertMessage());
         EXPECT_NE(t.model->alertMessage()->find("符号链接"), std::string::npos);
         // Had the link been followed, something would have been left in its target.
         EXPECT_TRUE(fs::is_empty(elsewhere));
     }},
    {"a receipt folder owned by someone else", true,
     [](World& t) {
         const fs::path receipts = t.configurationFile.parent_path() / "compatibility";
         fs::create_directories(receipts);
         // Only root may give a folder to another user, which is why this case is marked as
         // needing it. The test then runs as root and finds a folder that is not its own.
         ASSERT_EQ(::chown(receipts.c_str(), 65534, 65534), 0);
         const auto id = t.compatibilityModel();
         t.model->launchOrRestart(id);
         EXPECT_TRUE(t.workspace.openRequests().empty());
         ASSERT_TRUE(t.model->alertMessage());
         EXPECT_NE(t.model->alertMessage()->find("其他用户"), std::string::npos);
     }},
    {"a receipt folder others may write to", false,
     [](World& t) {
         const fs::path receipts = t.configurationFile.parent_path() / "compatibility";
         fs::create_directories(receipts);
         fs::permissions(receipts, fs::perms::all);
         const auto id = t.compatibilityModel();
         t.model->launchOrRestart(id);
         EXPECT_EQ(t.workspace.openRequests().size(), 1u);
         // The folder is the user's own, so it is put right instead of refused: its mode goes from
         // 0777 to 0700, and the launch proceeds.
         EXPECT_EQ(fs::status(receipts).permissions(), fs::perms::owner_all);
     }},
    {"a defaults.json that is a folder", false,
     [](World& t) {
         const fs::path file = t.folder / "prefs/defaults.json";
         fs::create_directories(file);
         // Real file preferences local to this case, not the world's in-memory ones.
         meridel::linux_platform::FilePreferences preferences(file);
         ASSERT_TRUE(preferences.loadProblem());
         EXPECT_NE(preferences.loadProblem()->find("这是一个文件夹"), std::string::npos);
         preferences.setBoolean("serviceEnabled", false);
         EXPECT_TRUE(preferences.saveProblem());
         EXPECT_TRUE(fs::is_directory(file));
     }},
    // Far beyond any real bundle's: refused with the usual error, not read into memory.
    {"an Info.plist of 50 MB", false,
     [](World& t) {
         const fs::path bundle = meridel::testing::BundleBuilder(t.folder / "Applications/Big.app")
                                     .identifier("com.example.big")
                                     .build();
         std::string padding = "<key>Padding</key><array>";
         const std::string item = "<string>" + std::string(90, 'x') + "</string>\n";
         padding.reserve(50 * 1024 * 1024 + 64);
         // Each item is 108 bytes, so the loop runs about 485,000 times and stops just past 50 MB.
         while (padding.size() < 50 * 1024 * 1024)
             padding += item;
         padding += "</array>";
         std::string plist = contents(bundle / "Contents/Info.plist");
         // The 6 is the length of the opening tag, so the padding becomes the dictionary's first
         // entry. The list stays well formed, and only its size is out of the ordinary.
         plist.insert(plist.find("<dict>") + 6, padding);
         std::ofstream(bundle / "Contents/Info.plist", std::ios::binary) << plist;
         t.makeModel()->start();
         const auto added = t.model->addApplication(bundle);
         ASSERT_FALSE(added.ok());
         EXPECT_FALSE(meridel::describe(added.error()).empty());
         EXPECT_TRUE(t.model->applications().empty());
     }},
    {"an Info.plist that is a symbolic link loop", false,
     [](World& t) {
         const fs::path bundle = meridel::testing::BundleBuilder(t.folder / "Applications/Loop.app")
                                     .identifier("com.example.loop")
                                     .build();
         fs::remove(bundle / "Contents/Info.plist");
         // A relative target is resolved in the link's own folder, so the link points to itself
         // and opening it fails. The real file had to be removed first, because a link cannot be
         // created over an existing name.
         fs::create_symlink("Info.plist", bundle / "Contents/Info.plist");
         t.makeModel()->start();
         const auto added = t.model->addApplication(bundle);
         ASSERT_FALSE(added.ok());
         EXPECT_FALSE(meridel::describe(added.error()).empty());
         EXPECT_TRUE(t.model->applications().empty());
     }},
    {"a process whose command name holds \") (\" and a newline", false,
     [](World& t) {
         // The kernel puts the command name in parentheses in /proc/<pid>/stat, here as (x) (y, a
         // newline, then z). A reader that stops at the first closing parenthesis gets the name
         // and every later field wrong. The name's 7 bytes are within the 15 the kernel keeps.
         const fs::path program = t.folder / "x) (y\nz";
         fs::copy_file("/bin/sleep", program);
         char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>("5"), nullptr};
         pid_t pid = 0;
         ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, arguments, environ), 0);
         std::optional<meridel::linux_platform::ProcessInfo> info;
         // The new process may not show its own name until its exec is done, so it is read again
         // every 5 ms for up to about a second. The program sleeps for 5 seconds and so outlasts
         // the polling.
         for (int i = 0; i < 200 && !(info && info->stat.name == "x) (y\nz"); ++i) {
             ::usleep(5000);
             info = meridel::linux_platform::ProcFs().read(pid);
         }
         ::kill(pid, SIGKILL);
         ::waitpid(pid, nullptr, 0);
         // Checked only after the process has been killed and reaped, so a failed assertion leaves
         // nothing running.
         ASSERT_TRUE(info);
         EXPECT_EQ(info->stat.name, "x) (y\nz");
         // The parent's id comes after the name in the same line, so it is right only if the end
         // of the name was found correctly.
         EXPECT_EQ(info->stat.parent, ::getpid());
         EXPECT_EQ(info->executable, program);
     }},
};

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, GetsAClearOutcome) {
    // Skipped before the world is built, so a skipped case creates no folder.
    if (GetParam().needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "needs root: " << GetParam().input;
    // Each case in a world of its own.
    World world;
    GetParam().check(world);
}

INSTANTIATE_TEST_SUITE_P(Each, HostileInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so each run of other characters becomes one underscore:
                             // "10,000 records" gives 10_000_records. Names must also be unique,
                             // so two inputs may not differ in punctuation alone.
                             std::string name;
                             // The cast is needed because isalnum is undefined for negative
                             // values, which a plain char can hold.
                             for (const char* c = info.param.input; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                                 else if (!name.empty() && name.back() != '_')
                                     name += '_';
                             while (!name.empty() && name.back() == '_')
                                 name.pop_back();
                             return name;
                         });

} // namespace
