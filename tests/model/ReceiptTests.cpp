/*
 * Checks how the model turns a compatibility receipt, a JSON file at a path derived from a launch
 * token, into the text for an application. A test launches the probe through the fakes, writes a
 * receipt under the launch's token, refreshes the model and compares the whole text. The launch
 * has to come first, since its token names the file and is repeated inside it. Other tests cover
 * the removal of receipts, the texts that need no receipt, and when observers are told.
 */
#include "ModelFixture.h"
#include "storage/FileIO.h"

namespace meridel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Property = MeridelModel::Property;

// Expected both when there is no receipt and when one is refused, so a failed comparison against
// this text does not tell which of the two happened.
const std::string kFallback =
    "兼容配置已传入，尚未收到组件加载确认。应用的安全限制可能阻止加载；这不代表网页时区已生效。";

// A compatibility-mode probe started by Meridel as process 700, whose receipt the test writes.
class ReceiptTest : public ModelTest {
protected:
    // The model comes last because it is given the paths of the configuration and the library
    // written here.
    void SetUp() override {
        probe = record("Probe", "com.meridel.probe", "Asia/Tokyo");
        probe.usesCompatibilityMode = true;
        writeConfiguration({probe});
        library = folder.write("Meridel.app/Contents/Frameworks/MeridelShim.so", "ELF");
        makeProbeModel();
    }

    // Replaces the current model but keeps the same workspace, preferences and scheduler, so a
    // session saved in the preferences beforehand is seen by the new model. The library path and
    // the variable name are handed in explicitly.
    void makeProbeModel() {
        model = MeridelModel::create(ConfigurationRepository(configurationFile),
                                     {workspace, preferences, scheduler,
                                      [] { return std::string("UTC"); }, std::nullopt, library,
                                      "LD_PRELOAD"});
    }

    // Starts the probe through the model; the new process gets `pid`.
    Uuid launch(ProcessIdentifier pid) {
        model->launchOrRestart(probe.id);
        // The token is taken from the operation while the open request is still unanswered; the
        // receipt's path is built from it later.
        const Uuid token = model->operations().at(probe.id).token;
        workspace.completeOpen(addProcess(pid, probe, std::chrono::seconds(0)), std::nullopt);
        // Runs the work still queued on the scheduler, so that the launch is finished when the
        // caller goes on.
        scheduler.runPending();
        return token;
    }

    // The common starting point of the receipt tests. The table's cases each alter one thing in
    // it, so a different text can be put down to that change. The optional keys "error" and
    // "executable" are left out here.
    json validReceipt(ProcessIdentifier pid, const Uuid& token) const {
        return json{{"version", 1},
                    {"pid", pid},
                    {"bundleIdentifier", "com.meridel.probe"},
                    {"timeZoneIdentifier", "Asia/Tokyo"},
                    {"token", token.toString()},
                    {"foundationOverride", true},
                    {"webKitHookInstalled", true},
                    {"webKitPoolOverrideCount", 0}};
    }

    // Creates the folder first, so a test need not care whether a receipt was written before.
    // ASSERT_TRUE requires a function returning void, and its failure ends this helper, not the
    // calling test.
    void writeReceipt(const Uuid& token, const std::string& bytes) {
        fs::create_directories(model->compatibilityReportURL(token).parent_path());
        ASSERT_TRUE(writeFileAtomically(model->compatibilityReportURL(token), bytes));
    }

    // Refreshes first so that the receipt now on disk is taken into account. "(none)" stands for
    // an application with no entry, which keeps that apart from every real text.
    std::string message() {
        model->refreshStatuses();
        const auto found = model->compatibilityMessages().find(probe.id);
        return found == model->compatibilityMessages().end() ? "(none)" : found->second;
    }

    ManagedApplication probe;
    fs::path library;
};

// One row of the table. The bytes come from a function rather than a fixed string because the
// token inside the receipt is known only after the launch in the test body.
struct ReceiptCase {
    const char* name;
    // Changes the valid receipt, or gives the file's bytes.
    std::function<std::string(json receipt)> bytes;
    std::string expected;
    // GoogleTest finds this by argument-dependent lookup and prints the case name; otherwise it
    // would dump the struct's raw bytes.
    friend void PrintTo(const ReceiptCase& c, std::ostream* out) { *out << c.name; }
};

// Works on its own copy, so the caller's receipt keeps its values. A key that is not there yet is
// added, which is how "error", "executable" and "future" get in.
std::string edited(json receipt, const char* key, json value) {
    receipt[key] = std::move(value);
    return receipt.dump();
}

// The receipt padded with spaces to exactly `size` bytes.
std::string padded(const json& receipt, std::size_t size) {
    std::string text = receipt.dump();
    // The spaces go just before the closing brace, where JSON permits them, so only the length
    // changes. A receipt of 200 bytes padded to 65536 gets 65336 spaces. The size must not be
    // below the receipt's own length, because the unsigned subtraction would wrap.
    text.insert(text.size() - 1, size - text.size(), ' ');
    return text;
}

class ReceiptCases : public ReceiptTest, public ::testing::WithParamInterface<ReceiptCase> {};

TEST_P(ReceiptCases, GiveTheirText) {
    // The launch and the receipt use the same process identifier and token, so before the case's
    // change the two agree.
    const Uuid token = launch(700);
    writeReceipt(token, GetParam().bytes(validReceipt(700, token)));
    EXPECT_EQ(message(), GetParam().expected);
}

// Expected for an accepted receipt with both flags true, no error and a pool count of 0.
const std::string kWaiting =
    "兼容组件已加载，等待应用创建网页进程池。请打开钉钉网页或日历后检查实际显示。";

// Identity fields must agree with the launch, and types are strict: 1 is no boolean, "700" no
// integer and 1.5 no count. A file of 65536 bytes is still read, one of 65537 is refused. Among
// accepted receipts, a reported error, a missing base override or a missing web hook each takes
// precedence over the waiting text, although the count is 0 in those rows too. A count of 3
// appears as a number in the text.
INSTANTIATE_TEST_SUITE_P(
    Table, ReceiptCases,
    ::testing::Values(
        ReceiptCase{"Valid", [](json r) { return r.dump(); }, kWaiting},
        ReceiptCase{"VersionTwo", [](json r) { return edited(r, "version", 2); }, kFallback},
        ReceiptCase{"OtherPid", [](json r) { return edited(r, "pid", 699); }, kFallback},
        ReceiptCase{"OtherToken",
                    [](json r) { return edited(r, "token", Uuid::random().toString()); },
                    kFallback},
        ReceiptCase{"OtherZone", [](json r) { return edited(r, "timeZoneIdentifier", "UTC"); },
                    kFallback},
        ReceiptCase{"OtherApplication",
                    [](json r) { return edited(r, "bundleIdentifier", "com.alibaba.DingTalkMac"); },
                    kFallback},
        ReceiptCase{"NegativeCount",
                    [](json r) { return edited(r, "webKitPoolOverrideCount", -1); }, kFallback},
        ReceiptCase{"EmptyFile", [](json) { return std::string(); }, kFallback},
        ReceiptCase{"NotJson", [](json r) { return r.dump().substr(1); }, kFallback},
        ReceiptCase{"BooleanAsNumber", [](json r) { return edited(r, "foundationOverride", 1); },
                    kFallback},
        ReceiptCase{"IntegerAsText", [](json r) { return edited(r, "pid", "700"); }, kFallback},
        ReceiptCase{"CountAsFraction",
                    [](json r) { return edited(r, "webKitPoolOverrideCount", 1.5); }, kFallback},
        ReceiptCase{"MissingKey",
                    [](json r) {
                        // A missing key refuses the whole receipt, whereas the same key set to
                        // false is accepted and has a text of its own.
                        r.erase("webKitHookInstalled");
                        return r.dump();
                    },
                    kFallback},
        ReceiptCase{"Exactly65536Bytes", [](json r) { return padded(r, 65536); }, kWaiting},
        ReceiptCase{"Of65537Bytes", [](json r) { return padded(r, 65537); }, kFallback},
        ReceiptCase{"EmptyErrorIsNone", [](json r) { return edited(r, "error", ""); }, kWaiting},
        ReceiptCase{"NullErrorIsNone", [](json r) { return edited(r, "error", nullptr); },
                    kWaiting},
        ReceiptCase{"ErrorReported", [](json r) { return edited(r, "error", "找不到 WebKit"); },
                    "兼容组件已加载，但报告异常：找不到 WebKit"},
        ReceiptCase{"NoFoundationOverride",
                    [](json r) { return edited(r, "foundationOverride", false); },
                    "兼容组件已加载，尚未确认基础时区覆盖。"},
        ReceiptCase{"NoWebKitHook", [](json r) { return edited(r, "webKitHookInstalled", false); },
                    "兼容组件已加载并设置基础时区；当前版本尚未确认网页兼容接口。"},
        ReceiptCase{
            "ThreePools", [](json r) { return edited(r, "webKitPoolOverrideCount", 3); },
            "兼容组件已加载，已向 3 个网页进程池设置时区。具体网页和日历效果仍需在应用内确认；"
            "账户或服务器指定的时区可能不受影响。"},
        ReceiptCase{"UnknownKeysIgnored",
                    [](json r) { return edited(r, "future", json::array({1})); }, kWaiting}),
    [](const auto& info) { return std::string(info.param.name); });

// The receipt names the program its writer ran; once the process has exec'd into another that
// does not carry the library, the receipt no longer tells of what runs.
TEST_F(ReceiptTest, AReceiptOfTheProgramBeforeAnExecIsNoLongerBelieved) {
    const Uuid token = launch(700);
    const auto process =
        std::dynamic_pointer_cast<FakeRunningApplication>(workspace.runningApplication(700));
    // The cast gives null if the workspace has no such process or it is of another type; stopping
    // here keeps the calls below from dereferencing it.
    ASSERT_NE(process, nullptr);
    process->setExecutableIdentity("2049:100");
    writeReceipt(token, edited(validReceipt(700, token), "executable", "2049:100"));
    EXPECT_EQ(message(), kWaiting);
    // The file stays as it was and only the process changes, so the model has to compare the two
    // again at each refresh instead of keeping its earlier verdict.
    process->setExecutableIdentity("2049:200");
    EXPECT_EQ(message(), kFallback);
    process->setExecutableIdentity(std::nullopt); // gone, or cannot be read
    EXPECT_EQ(message(), kFallback);
    // An older library's receipt names no program and is read as before.
    writeReceipt(token, validReceipt(700, token).dump());
    // The process identity is still unknown at this point, so a receipt without the "executable"
    // key is accepted with no comparison of programs.
    EXPECT_EQ(message(), kWaiting);
}

// Receipts go with their sessions: one per compatibility launch would otherwise pile up for good.
// At start, those of processes no longer tracked are removed; and when a tracked process ends,
// its own. Receipts of tracked processes and of launches under way stay, and so does every file
// that is not a receipt of Meridel's naming.
TEST_F(ReceiptTest, ReceiptsAreRemovedWhenTheirSessionsEnd) {
    const Uuid running = launch(700);
    writeReceipt(running, validReceipt(700, running).dump());
    // This receipt is well formed, but no session or launch has its token. That alone makes it
    // removable.
    const Uuid ended = Uuid::random();
    writeReceipt(ended, validReceipt(650, ended).dump());
    const fs::path folder = model->compatibilityReportFolder();
    std::string lowerCase = Uuid::random().toString() + ".json";
    std::transform(lowerCase.begin(), lowerCase.end(), lowerCase.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Three near misses of a receipt name: another extension, a token in lower case, and a suffix
    // after ".json". A looser name match in the cleanup would delete one of them.
    const std::vector<std::string> others = {"notes.txt", lowerCase,
                                             Uuid::random().toString() + ".json.tmp-12"};
    for (const auto& name : others)
        ASSERT_TRUE(writeFileAtomically(folder / name, "x"));

    // Meridel starts again, and finds process 700 still running.
    model =
        MeridelModel::create(ConfigurationRepository(configurationFile),
                             {workspace, preferences, scheduler, [] { return std::string("UTC"); },
                              std::nullopt, library, "LD_PRELOAD"});
    // The new model knows process 700 from the session kept in the shared preferences, so the
    // cleanup at start can tell its receipt from the one of process 650.
    model->start();
    EXPECT_TRUE(fs::exists(model->compatibilityReportURL(running)));
    EXPECT_FALSE(fs::exists(model->compatibilityReportURL(ended)));
    for (const auto& name : others)
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_EQ(message(), kWaiting);

    // A relaunch is under way: the new process writes its receipt before its launch is
    // recorded, while the old one ends.
    model->launchOrRestart(probe.id);
    // The new launch has its token already, while the restart still waits for process 700 to end.
    const Uuid next = model->operations().at(probe.id).token;
    writeReceipt(next, validReceipt(701, next).dump());
    workspace.exitProcess(700);
    scheduler.runPending();
    EXPECT_FALSE(fs::exists(model->compatibilityReportURL(running)));
    EXPECT_TRUE(fs::exists(model->compatibilityReportURL(next)));
}

TEST_F(ReceiptTest, WithoutAReceiptTheFallback) {
    launch(700);
    EXPECT_EQ(message(), kFallback);
}

TEST_F(ReceiptTest, SeveralInstancesGiveOneLineEach) {
    // Two instances started by Meridel in compatibility mode, each with its own receipt name.
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();
    addProcess(700, probe);
    addProcess(701, probe);
    saveSession(700, {"Asia/Tokyo", true, first});
    saveSession(701, {"Asia/Tokyo", true, second});
    // The sessions are saved before this call because a model takes them over when it is created.
    // Only the first gets a receipt, so the second line must show the fallback.
    makeProbeModel();
    writeReceipt(first, validReceipt(700, first).dump());
    // With several instances each line starts with the process identifier, in ascending order
    // here, and a line break stands between them but not at the end. A single instance has no such
    // prefix.
    EXPECT_EQ(message(), "进程 700：" + kWaiting + "\n进程 701：" + kFallback);
}

TEST_F(ReceiptTest, TextsBeforeAndAroundTheLaunch) {
    EXPECT_EQ(message(), "兼容模式已配置，将在下次从Meridel启动时加载。");
    model->launchOrRestart(probe.id);
    EXPECT_EQ(message(), "正在按兼容模式重新启动，启动后将检查组件是否加载。");
    workspace.completeOpen(addProcess(700, probe, std::chrono::seconds(0)), std::nullopt);
    scheduler.runPending();
    EXPECT_EQ(message(), kFallback);

    // The text is read without a refresh from here on, to show that changing a setting updates it
    // at once. Going back to Asia/Tokyo below makes the settings match the running process again.
    ASSERT_TRUE(model->setTimeZone("Europe/Paris", probe.id));
    EXPECT_EQ(model->compatibilityMessages().at(probe.id),
              "请按当前配置重新启动应用，兼容模式或时区的更改才能生效。");
    ASSERT_TRUE(model->setTimeZone("Asia/Tokyo", probe.id));

    model->setCompatibilityMode(false, probe.id);
    EXPECT_EQ(model->compatibilityMessages().at(probe.id),
              "兼容模式已关闭；请重新启动应用，让已加载的兼容组件退出。");
    // Once the process has ended, nothing is left to restart, and the text changes from asking for
    // a restart to describing the mode as off.
    workspace.exitProcess(700);
    scheduler.runPending();
    EXPECT_EQ(message(),
              "兼容模式未开启。基础托管仅传入时区配置，部分内嵌网页和日历可能仍使用其他时区。");
}

TEST_F(ReceiptTest, OnlyApplicationsOnTheListHaveAText) {
    // Has compatibility mode switched on just like the probe, yet gets no entry: the flag alone
    // does not give an application a text.
    auto other = record("Other", "com.meridel.webkittest");
    other.usesCompatibilityMode = true;
    writeConfiguration({probe, other});
    makeModel();
    EXPECT_EQ(model->compatibilityMessages().size(), 1u);
    EXPECT_TRUE(model->compatibilityMessages().count(probe.id));
}

TEST_F(ReceiptTest, NoNoticeWhenNothingChanged) {
    const Uuid token = launch(700);
    writeReceipt(token, validReceipt(700, token).dump());
    // Brings the text up to date before observing, so that the first reading of the receipt is not
    // counted as a change.
    model->refreshStatuses();
    int notices = 0;
    auto subscription = model->observe([&](Property property) {
        if (property == Property::compatibilityMessages)
            ++notices;
    });
    model->refreshStatuses();
    EXPECT_EQ(notices, 0);
    // A count of 2 instead of 0 replaces the waiting text with the one naming the pools, which
    // makes exactly one change to announce.
    writeReceipt(token, edited(validReceipt(700, token), "webKitPoolOverrideCount", 2));
    model->refreshStatuses();
    EXPECT_EQ(notices, 1);
}

} // namespace
} // namespace meridel::testing
