// What each kind of program sees when Meridel launches it: a small program of each kind in a
// throwaway bundle, started by the real model on the real platform in a zone, reports the zone
// it believes in and the local offset it computes. Each kind runs with a plain launch and with
// the compatibility library; "Asia/Kathmandu" (a 45-minute offset) and "America/New_York".
//
// A kind whose runtime is missing is reported as not run, with the reason. With
// MERIDEL_EFFECT_TABLE set, the results are also written there as a Markdown table
// (scripts/effect-report).
#include <fstream>
#include <map>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unicode/timezone.h>

#include "BundleBuilder.h"
#include "RealModel.h"
#include "VirtualDisplay.h"
#include "desktop/SystemTimeZone.h"
#include "model/MeridelModel.h"
#include "timezones/TimeZones.h"
#include "timezones/TimezoneChoice.h"

namespace meridel::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const char* const kZones[] = {"Asia/Kathmandu", "America/New_York"};

enum class Mode { plain, compatibility };

struct Kind {
    const char* name;
    const char* title;
    // The program: a built executable, or a script run through its "#!" line.
    std::string program;
    // The command whose absence means the kind cannot run here; empty for built programs.
    std::string runtime;
    bool needsDisplay = false;
    // Extra variables for the program (inherited through Meridel's own environment).
    std::vector<std::pair<std::string, std::string>> variables;
    // False for a program that sets its own TZ: a plain launch cannot reach it, and it keeps
    // its own zone (UTC); only the compatibility launch overrides it.
    bool plainLaunchReaches = true;
};

void PrintTo(const Kind& kind, std::ostream* out) {
    *out << kind.name;
}

std::vector<Kind> kinds() {
    return {
        {"c", "C (glibc localtime)", MERIDEL_EFFECT_C, "", false, {}},
        {"icu", "C++ (ICU default zone)", MERIDEL_EFFECT_ICU, "", false, {}},
        {"python",
         "Python (datetime.now().astimezone())",
         MERIDEL_EFFECT_SCRIPTS "/effect.py",
         "python3",
         false,
         {}},
        {"node", "Node.js (Intl, Date)", MERIDEL_EFFECT_SCRIPTS "/effect.js", "node", false, {}},
        {"java",
         "Java (TimeZone.getDefault())",
         MERIDEL_EFFECT_SCRIPTS "/Effect.java",
         "java",
         false,
         {}},
        {"qt", "Qt (QTimeZone::systemTimeZoneId())", MERIDEL_EFFECT_QT, "", false, {}},
        {"glib", "GLib (g_time_zone_new_local())", MERIDEL_EFFECT_GLIB, "", false, {}},
        {"webkit", "WebKitGTK web content (JavaScript)", MERIDEL_EFFECT_WEBKIT, "", true, {}},
        {"webkit-reset-tz",
         "WebKitGTK web content, program resets its TZ",
         MERIDEL_EFFECT_WEBKIT,
         "",
         true,
         {{"MERIDEL_EFFECT_RESET_TZ", "1"}},
         false},
    };
}

// The cell of the report for each kind (and "c-files") and mode.
std::map<std::string, std::map<Mode, std::string>>& reportCells() {
    static std::map<std::string, std::map<Mode, std::string>> cells;
    return cells;
}

bool commandExists(const std::string& command) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = folders.find(':', start);
        const std::string folder =
            folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!folder.empty() && ::access((fs::path(folder) / command).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// Zones are the same when ICU canonicalizes them alike ("Asia/Katmandu" is "Asia/Kathmandu").
std::string canonical(const std::string& zone) {
    icu::UnicodeString result;
    UBool system = false;
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(zone), result, system, status);
    if (U_FAILURE(status))
        return zone;
    std::string text;
    result.toUTF8String(text);
    return text;
}

int expectedOffsetMinutes(const std::string& zone) {
    const auto timeZone = makeTimeZone(zone);
    int32_t raw = 0, daylight = 0;
    UErrorCode status = U_ZERO_ERROR;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    timeZone->getOffset(static_cast<UDate>(now), false, raw, daylight, status);
    return (raw + daylight) / 60000;
}

std::string offsetText(int minutes) {
    return formatUtcOffset(minutes * 60).substr(3);
}

// FNV-1a of a file, as the C program computes it.
std::string fileHash(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::uint64_t hash = 1469598103934665603ULL;
    for (std::istreambuf_iterator<char> it(file), end; it != end; ++it) {
        hash ^= static_cast<unsigned char>(*it);
        hash *= 1099511628211ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// One launch: a model with one record of the program's bundle, in `zone`, launched and waited
// for until the program has written its lines.
class Launch {
public:
    Launch(const Kind& kind, const std::string& zone, Mode mode) {
        const fs::path bundle = testing::BundleBuilder(real.folder / "Applications/Effect.app")
                                    .identifier("com.meridel.probe")
                                    .executableName("Effect")
                                    .executableFile(false)
                                    .build();
        const fs::path executable = bundle / "Contents/MacOS/Effect";
        fs::copy_file(kind.program, executable);
        fs::permissions(executable, fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);

        auto record = testing::RealModel::recordOf(bundle, zone);
        record.usesCompatibilityMode = mode == Mode::compatibility;
        record.interceptLaunches = false;
        real.saveRecords({record});
        std::optional<fs::path> library;
        if (mode == Mode::compatibility)
            library = fs::path(MERIDEL_SHIM);
        const auto model = real.createModel(library);
        model->start();

        output = real.folder / "effect.jsonl";
        ::setenv("MERIDEL_EFFECT_OUTPUT", output.c_str(), 1);
        for (const auto& [name, value] : kind.variables)
            ::setenv(name.c_str(), value.c_str(), 1);
        model->launchOrRestart(model->applications()[0].id);
        const std::size_t wanted = std::string(kind.name) == "c" ? 2 : 1;
        real.waitUntil([&] { return readLines().size() >= wanted; }, 90s);
        ::unsetenv("MERIDEL_EFFECT_OUTPUT");
        for (const auto& [name, value] : kind.variables)
            ::unsetenv(name.c_str());
        failure = model->alertMessage();
    }

    // The program's lines by kind.
    std::map<std::string, json> readLines() const {
        std::map<std::string, json> lines;
        std::ifstream file(output);
        for (std::string line; std::getline(file, line);) {
            auto value = json::parse(line, nullptr, false);
            if (value.is_object() && value.contains("kind"))
                lines[value["kind"].get<std::string>()] = value;
        }
        return lines;
    }

    // The model and its folder; what it started is killed when the launch goes away.
    testing::RealModel real{{.applicationFolders = {"Applications"}}};
    fs::path output;
    std::optional<std::string> failure;
};

class Effect : public ::testing::TestWithParam<std::tuple<Kind, Mode>> {
protected:
    static void SetUpTestSuite() { display = new testing::VirtualDisplay; }
    static void TearDownTestSuite() {
        delete display;
        display = nullptr;
    }
    static testing::VirtualDisplay* display;
};
testing::VirtualDisplay* Effect::display = nullptr;

TEST_P(Effect, ProgramSeesTheConfiguredZone) {
    const auto& [kind, mode] = GetParam();
    auto& cell = reportCells()[kind.title][mode];
    if (!kind.runtime.empty() && !commandExists(kind.runtime)) {
        cell = "not run: `" + kind.runtime + "` is not installed";
        GTEST_SKIP() << cell;
    }
    if (kind.needsDisplay) {
        if (display->name().empty()) {
            cell = "not run: no X display (" + display->failure() + ")";
            GTEST_SKIP() << cell;
        }
        ::setenv("DISPLAY", display->name().c_str(), 1);
    }
    const bool reached = mode == Mode::compatibility || kind.plainLaunchReaches;
    std::vector<std::string> seen;
    bool allMatch = true;
    for (const std::string zone : kZones) {
        SCOPED_TRACE(zone);
        Launch launch(kind, zone, mode);
        ASSERT_FALSE(launch.failure) << *launch.failure;
        const auto lines = launch.readLines();
        ASSERT_TRUE(lines.count(kind.name)) << "the program reported nothing";
        const json& line = lines.at(kind.name);
        const std::string wanted = reached ? zone : "UTC";
        const int offset = line["offsetMinutes"].get<int>();
        const int expected = expectedOffsetMinutes(wanted);
        EXPECT_EQ(offset, expected);
        std::string shown = offsetText(offset);
        if (line["zone"].is_string()) {
            const std::string believed = line["zone"].get<std::string>();
            EXPECT_EQ(canonical(believed), canonical(wanted));
            shown = believed + " " + shown;
            allMatch &= canonical(believed) == canonical(wanted);
        }
        allMatch &= offset == expected;
        seen.push_back(shown);

        // The zone files read directly: the system's own in a plain launch, the configured
        // zone's with the compatibility library.
        if (std::string(kind.name) == "c") {
            ASSERT_TRUE(lines.count("c-files"));
            const json& files = lines.at("c-files");
            const std::string zoneFile = (kSystemZoneinfoFolder / zone).string();
            auto& filesCell = reportCells()["C reading /etc/timezone and /etc/localtime"][mode];
            if (mode == Mode::compatibility) {
                EXPECT_EQ(files["etcTimezone"], zone);
                EXPECT_EQ(files["localtimeLink"], zoneFile);
                EXPECT_EQ(files["localtimeHash"], fileHash(zoneFile));
                const bool ok = files["etcTimezone"] == zone &&
                                files["localtimeLink"] == zoneFile &&
                                files["localtimeHash"] == fileHash(zoneFile);
                filesCell += (filesCell.empty() ? "" : ", ") + std::string(ok ? "✓ " : "✗ ") +
                             files["etcTimezone"].get<std::string>();
            } else {
                EXPECT_EQ(files["localtimeHash"], fileHash("/etc/localtime"));
                filesCell =
                    "system zone (" + systemTimeZoneIdentifier() + "): the files are not changed";
            }
        }
    }
    cell.clear();
    if (!reached) {
        cell = std::string(allMatch ? "" : "✗ ") + seen.front() +
               " both times: the program's own TZ wins (as expected without the library)";
        return;
    }
    for (std::size_t i = 0; i < seen.size(); ++i)
        cell += (i ? ", " : "") + std::string(allMatch ? "✓ " : "✗ ") + seen[i];
}

std::string testName(const ::testing::TestParamInfo<std::tuple<Kind, Mode>>& info) {
    std::string name = std::get<0>(info.param).name;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name + (std::get<1>(info.param) == Mode::plain ? "_plain" : "_compatibility");
}

INSTANTIATE_TEST_SUITE_P(Kinds, Effect,
                         ::testing::Combine(::testing::ValuesIn(kinds()),
                                            ::testing::Values(Mode::plain, Mode::compatibility)),
                         testName);

// Writes the table when asked, after every test has run.
class ReportTable : public ::testing::Environment {
public:
    void TearDown() override {
        const char* path = std::getenv("MERIDEL_EFFECT_TABLE");
        if (!path)
            return;
        std::ofstream table(path);
        table << "| kind | plain launch | compatibility launch |\n|---|---|---|\n";
        std::vector<std::string> order;
        for (const auto& kind : kinds()) {
            order.push_back(kind.title);
            if (std::string(kind.name) == "c")
                order.push_back("C reading /etc/timezone and /etc/localtime");
        }
        for (const auto& title : order) {
            auto& modes = reportCells()[title];
            table << "| " << title << " | " << modes[Mode::plain] << " | "
                  << modes[Mode::compatibility] << " |\n";
        }
    }
};
const auto* const kReportTable = ::testing::AddGlobalTestEnvironment(new ReportTable);

} // namespace
} // namespace meridel::linux_platform
