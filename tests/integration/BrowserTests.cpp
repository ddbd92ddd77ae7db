// Real browsers under management, end to end: Debian's Chromium (a shell script that execs the
// real program, a dozen processes) and Firefox ESR (a program with content processes and a fork
// server), each through a desktop entry of the test's own, on the real model and platform.
// A page they open reports the zone its script sees to a listener on the loopback address.
// The last runs Meridel itself, whose routed entry gives the running browser a link.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unicode/timezone.h>

#include "PrivateSessionBus.h"
#include "RealModel.h"
#include "TemporaryFolder.h"
#include "VirtualDisplay.h"
#include "base/CompatibilityContract.h"
#include "model/MeridelModel.h"
#include "processes/ProcFs.h"
#include "timezones/TimeZones.h"

namespace meridel::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using S = ApplicationRuntimeStatus;

constexpr const char* kZone = "Asia/Tokyo";
constexpr int kZoneOffsetMinutes = -540; // what getTimezoneOffset() gives in Tokyo

// What one page load saw.
struct ZoneReport {
    std::string zone;
    int offsetMinutes = 0;
    std::string page; // the query of the page's address: "?second" for "/?second"
};

// Undoes encodeURIComponent.
std::string percentDecoded(const std::string& value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            text += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            text += value[i];
        }
    }
    return text;
}

// A small HTTP listener on 127.0.0.1: "/" (with any query) is a page whose script reports
// Intl.DateTimeFormat().resolvedOptions().timeZone, the date's offset and the page's query to
// "/report".
class ZoneReports {
public:
    ZoneReports() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ZoneReports() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }
    ZoneReports(const ZoneReports&) = delete;
    ZoneReports& operator=(const ZoneReports&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::vector<ZoneReport> reports() const {
        const std::lock_guard lock(mutex_);
        return reports_;
    }
    std::size_t count() const { return reports().size(); }

private:
    void serve() {
        while (!stopping_) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            const timeval limit{2, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            answer(connection);
            ::close(connection);
        }
    }

    void answer(int connection) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const ssize_t got = ::read(connection, buffer, sizeof buffer);
            if (got <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        const auto start = request.find(' ');
        const auto end = request.find(' ', start + 1);
        const std::string path =
            start == std::string::npos ? "" : request.substr(start + 1, end - start - 1);
        std::string response;
        if (path.starts_with("/report?")) {
            record(path.substr(8));
            response = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
        } else if (path == "/" || path.starts_with("/?")) {
            const std::string page =
                "<!doctype html><meta charset=utf-8><title>zone</title><script>"
                "fetch('/report?zone=' + "
                "encodeURIComponent(Intl.DateTimeFormat().resolvedOptions().timeZone) + "
                "'&offset=' + new Date().getTimezoneOffset() + "
                "'&page=' + encodeURIComponent(location.search));</script>";
            response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                       std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
        } else {
            response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        }
        [[maybe_unused]] const auto written = ::write(connection, response.data(), response.size());
    }

    void record(const std::string& query) {
        ZoneReport report;
        for (std::size_t at = 0; at < query.size();) {
            const auto next = std::min(query.find('&', at), query.size());
            const std::string pair = query.substr(at, next - at);
            const auto equals = pair.find('=');
            const std::string key = pair.substr(0, equals);
            const std::string value = equals == std::string::npos ? "" : pair.substr(equals + 1);
            if (key == "zone") {
                report.zone = percentDecoded(value);
            } else if (key == "page") {
                report.page = percentDecoded(value);
            } else if (key == "offset") {
                report.offsetMinutes = std::atoi(value.c_str());
            }
            at = next + 1;
        }
        const std::lock_guard lock(mutex_);
        reports_.push_back(report);
    }

    int listener_ = -1;
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<ZoneReport> reports_;
};

// A process and every process below it, by id and start time.
using ProcessTree = std::vector<std::pair<pid_t, std::uint64_t>>;

ProcessTree processTree(pid_t root) {
    const ProcFs procFs;
    std::map<pid_t, std::vector<pid_t>> children;
    std::map<pid_t, std::uint64_t> starts;
    for (const pid_t pid : procFs.processIds())
        if (const auto stat = procFs.stat(pid); stat && !stat->isZombie()) {
            children[stat->parent].push_back(pid);
            starts[pid] = stat->startTicks;
        }
    ProcessTree tree;
    if (!starts.count(root))
        return tree;
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        tree.emplace_back(pid, starts[pid]);
        for (const pid_t child : children[pid])
            pending.push_back(child);
    }
    return tree;
}

// The processes of the tree still running, each with its command line, for failure messages.
std::string survivors(const ProcessTree& tree) {
    const ProcFs procFs;
    std::string text;
    for (const auto& [pid, start] : tree) {
        const auto stat = procFs.stat(pid);
        if (!stat || stat->isZombie() || stat->startTicks != start)
            continue;
        text += "\n  " + std::to_string(pid) + " (parent " + std::to_string(stat->parent) + "):";
        for (const auto& argument : procFs.arguments(pid))
            text += " " + argument.substr(0, 60);
    }
    return text;
}

bool hasEnded(const ProcessTree& tree) {
    return survivors(tree).empty();
}

void killTree(pid_t root) {
    for (const auto& [pid, start] : processTree(root))
        ::kill(pid, SIGKILL);
}

// Zones are the same when ICU canonicalizes them alike ("Asia/Katmandu" is "Asia/Kathmandu").
std::string canonical(const std::string& zone) {
    icu::UnicodeString result;
    UBool system = false;
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(zone), result, system, status);
    std::string text;
    result.toUTF8String(text);
    return U_FAILURE(status) ? zone : text;
}

// What getTimezoneOffset() gives in the zone now: minutes behind UTC.
int offsetMinutesBehindUtc(const std::string& zone) {
    int32_t raw = 0;
    int32_t daylight = 0;
    UErrorCode status = U_ZERO_ERROR;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    makeTimeZone(zone)->getOffset(static_cast<UDate>(now), false, raw, daylight, status);
    return -(raw + daylight) / 60000;
}

// The page loads that asked for `page`.
std::vector<ZoneReport> loadsOf(const ZoneReports& reports, const std::string& page) {
    std::vector<ZoneReport> found;
    for (const auto& report : reports.reports())
        if (report.page == page)
            found.push_back(report);
    return found;
}

struct Browser {
    const char* name;
    const char* program;
    std::vector<std::string> (*arguments)(const fs::path& profile, const std::string& url);
};

void PrintTo(const Browser& browser, std::ostream* out) {
    *out << browser.name;
}

const Browser kBrowsers[] = {
    // Debian's /usr/bin/chromium is a shell script that execs /usr/lib/chromium/chromium.
    {"chromium", "/usr/bin/chromium",
     [](const fs::path& profile, const std::string& url) {
         return std::vector<std::string>{"--headless=new",
                                         "--no-sandbox",
                                         "--disable-gpu",
                                         "--no-first-run",
                                         "--user-data-dir=" + profile.string(),
                                         url};
     }},
    {"firefox", "/usr/bin/firefox-esr",
     [](const fs::path& profile, const std::string& url) {
         return std::vector<std::string>{"--headless", "--no-remote", "--profile", profile.string(),
                                         url};
     }},
};

// The real model and workspace with a browser's entry of the test's own.
class BrowserFixture : protected testing::DataHome,
                       public ::testing::Test,
                       protected testing::RealModel {
protected:
    BrowserFixture() : RealModel({.applicationFolders = {}, .waitLimit = 60s}) {}

    // A started model over what is saved; the workspace's notices go to `noticeLog`.
    void createModel() {
        RealModel::createModel();
        model->start();
        noticesSubscription = workspace.subscribe(
            [this](WorkspaceNotice notice, const RunningApplicationPointer& application) {
                const pid_t pid = application->processIdentifier();
                std::string text = notice == WorkspaceNotice::didLaunch ? "launch " : "end ";
                text += std::to_string(pid);
                if (const auto stat = ProcFs().stat(pid))
                    text += " parent " + std::to_string(stat->parent) + " flags " +
                            std::to_string(stat->flags) + " state " + stat->state;
                for (const auto& argument : ProcFs().arguments(pid))
                    text += " " + argument.substr(0, 40);
                noticeLog += "\n  " + text;
            });
    }

    std::vector<RunningApplicationPointer> instances() {
        std::vector<RunningApplicationPointer> found;
        for (const auto& running : workspace.runningApplications())
            if (running->bundleURL() == entry)
                found.push_back(running);
        return found;
    }

    // The instances the workspace sees, with their command lines, for failure messages.
    std::string instancesText() {
        std::string text;
        for (const auto& running : instances()) {
            const pid_t pid = running->processIdentifier();
            text += "\n  " + std::to_string(pid) + (running->isTerminated() ? " (ended)" : "");
            for (const auto& argument : ProcFs().arguments(pid))
                text += " " + argument.substr(0, 60);
        }
        return text;
    }

    // A browser runs helper processes below its root, which a kill of the root leaves running:
    // every instance and every start from the shell is ended whole before the common tear-down
    // reaps the starts.
    void TearDown() override {
        for (const auto& running : instances())
            killTree(running->processIdentifier());
        for (const pid_t child : children)
            killTree(child);
        stop();
    }

    Subscription noticesSubscription;
    std::string noticeLog;
    fs::path entry;

    // Writes the browser's entry: the program, its fixed arguments, then the links it is given.
    // In the applications folder of `dataFolder`: the user's data folder when none is given.
    void writeEntry(const std::string& name, const fs::path& program,
                    const std::vector<std::string>& arguments, const fs::path& dataFolder = {}) {
        std::string exec = program.string();
        for (const auto& argument : arguments)
            exec += " \"" + argument + "\"";
        const std::string file = "applications/test-" + name + ".desktop";
        const std::string text =
            "[Desktop Entry]\nType=Application\nName=Browser\nExec=" + exec + " %U\n";
        if (dataFolder.empty()) {
            entry = data.write(file, text);
            return;
        }
        entry = dataFolder / file;
        fs::create_directories(entry.parent_path());
        std::ofstream(entry) << text;
    }
};

class RealBrowser : public BrowserFixture, public ::testing::WithParamInterface<Browser> {
protected:
    // The browser's entry, opening the listener's page with a profile of the test's.
    void writeEntry(const Browser& browser, const ZoneReports& reports) {
        const fs::path profile = folder / "profile";
        fs::create_directories(profile);
        BrowserFixture::writeEntry(browser.name, browser.program,
                                   browser.arguments(profile, reports.url()));
    }
};

// The zones of the effect report: a 45-minute offset, and a zone west of UTC.
TEST_P(RealBrowser, PagesSeeEachZoneTheBrowserIsStartedIn) {
    const Browser& browser = GetParam();
    ASSERT_TRUE(fs::exists(browser.program)) << "the bootstrap installs " << browser.program;
    ZoneReports reports;
    writeEntry(browser, reports);
    createModel();
    const auto added = model->addApplication(entry);
    ASSERT_TRUE(added) << describe(added.error());
    const Uuid id = added.value();
    EXPECT_FALSE(model->supportsCompatibilityMode(model->applications()[0]));
    for (const std::string zone : {"Asia/Kathmandu", "America/New_York"}) {
        ASSERT_TRUE(model->setTimeZone(zone, id));
        const std::size_t before = reports.count();
        model->launchOrRestart(id);
        ASSERT_TRUE(waitUntil([&] {
            return model->status(id) == S::runningManaged() && reports.count() > before;
        })) << zone;
        const ZoneReport seen = reports.reports().back();
        EXPECT_EQ(canonical(seen.zone), canonical(zone)) << seen.zone;
        EXPECT_EQ(seen.offsetMinutes, offsetMinutesBehindUtc(zone)) << zone;
        std::cout << browser.name << " in " << zone << ": the page sees " << seen.zone << ", "
                  << -seen.offsetMinutes << " minutes from UTC\n";
    }
}

TEST_P(RealBrowser, IsOneInstanceInItsZoneTakenOverOnceAndRestartedWhole) {
    const Browser& browser = GetParam();
    ASSERT_TRUE(fs::exists(browser.program)) << "the bootstrap installs " << browser.program;
    ZoneReports reports;
    writeEntry(browser, reports);
    const fs::path profile = folder / "profile";
    const fs::path ownProfile = folder / "own-profile";
    fs::create_directories(ownProfile);

    // Added to Meridel in a zone of its own; then Meridel quits.
    createModel();
    const auto added = model->addApplication(entry);
    ASSERT_TRUE(added) << describe(added.error());
    const Uuid id = added.value();
    ASSERT_TRUE(model->setTimeZone(kZone, id));
    model.reset();

    // A browser the user already had open when Meridel starts is left alone.
    const pid_t early =
        startFromShell(browser.program, browser.arguments(ownProfile, reports.url()));
    ASSERT_GT(early, 0);
    ASSERT_TRUE(waitUntil([&] { return reports.count() == 1; }));
    createModel();
    // A pause, not a wait: it shows that nothing happens to the browser over the model's first
    // two-second pass, the one that would take it over.
    pause(2500ms);
    EXPECT_EQ(::kill(early, 0), 0);
    EXPECT_EQ(model->status(id), S::runningNeedsRestart()) << model->status(id).title();
    ASSERT_EQ(instances().size(), 1u);
    EXPECT_EQ(instances()[0]->processIdentifier(), early);

    // Started from Meridel: the open one is quit with all its processes; the new one is one
    // instance, and its page sees the zone.
    const auto earlyTree = processTree(early);
    ASSERT_GT(earlyTree.size(), 2u) << "a browser runs helper processes";
    model->launchOrRestart(id);
    ASSERT_TRUE(waitUntil([&] {
        return model->status(id) == S::runningManaged() && reports.count() == 2 &&
               hasEnded(earlyTree);
    })) << model->status(id).title()
        << ", " << reports.count() << " reports; still running:" << survivors(earlyTree);
    ASSERT_EQ(instances().size(), 1u) << instancesText();
    EXPECT_EQ(reports.reports()[1].zone, kZone);
    EXPECT_EQ(reports.reports()[1].offsetMinutes, kZoneOffsetMinutes);

    // Quit, then started from a shell as a user would: taken over once, back in its zone.
    const pid_t managed = instances()[0]->processIdentifier();
    const auto managedTree = processTree(managed);
    ASSERT_GT(managedTree.size(), 2u);
    ::kill(managed, SIGTERM);
    ASSERT_TRUE(waitUntil([&] {
        return model->status(id) == S::notRunning() && hasEnded(managedTree);
    })) << model->status(id).title()
        << "; still running:" << survivors(managedTree) << "; instances:" << instancesText()
        << "; notices:" << noticeLog;
    const std::size_t before = reports.count();
    const pid_t ordinary =
        startFromShell(browser.program, browser.arguments(profile, reports.url()));
    ASSERT_GT(ordinary, 0);
    ASSERT_TRUE(waitUntil([&] {
        return model->status(id) == S::runningManaged() && reports.count() > before;
    })) << model->status(id).title();
    int status = 0;
    ASSERT_EQ(::waitpid(ordinary, &status, 0), ordinary) << "the ordinary start was quit";
    const auto taken = instances();
    ASSERT_EQ(taken.size(), 1u) << instancesText();
    EXPECT_NE(taken[0]->processIdentifier(), ordinary);
    EXPECT_TRUE(model->managedProcessConfigurations().count(taken[0]->processIdentifier()));
    // A pause, not a wait: it shows that no second takeover follows over a pass and more.
    pause(3s);
    ASSERT_EQ(instances().size(), 1u);
    EXPECT_EQ(instances()[0]->processIdentifier(), taken[0]->processIdentifier());
    const auto afterTakeover = reports.reports();
    ASSERT_GT(afterTakeover.size(), before);
    for (std::size_t i = before; i < afterTakeover.size(); ++i) {
        EXPECT_EQ(afterTakeover[i].zone, kZone) << "page load " << i;
        EXPECT_EQ(afterTakeover[i].offsetMinutes, kZoneOffsetMinutes) << "page load " << i;
    }

    // Restarted from Meridel: every process of the old instance ends.
    const auto takenTree = processTree(taken[0]->processIdentifier());
    const std::size_t beforeRestart = reports.count();
    model->launchOrRestart(id);
    ASSERT_TRUE(waitUntil([&] {
        return model->status(id) == S::runningManaged() && reports.count() > beforeRestart &&
               hasEnded(takenTree);
    })) << model->status(id).title()
        << "; still running:" << survivors(takenTree);
    ASSERT_EQ(instances().size(), 1u);
    EXPECT_NE(instances()[0]->processIdentifier(), taken[0]->processIdentifier());
    EXPECT_EQ(reports.reports().back().zone, kZone);
}

INSTANTIATE_TEST_SUITE_P(Browsers, RealBrowser, ::testing::ValuesIn(kBrowsers),
                         [](const auto& info) { return std::string(info.param.name); });

// A browser on a desktop: a display and a session bus of the test's own, on which a second start
// finds the running instance (Chromium through the singleton socket in its profile, Firefox
// through its remote service on the session bus) and hands its link over.
struct DesktopBrowser {
    const char* name;
    // Lays the browser out in `folder` as its vendor ships it; the program a user starts.
    fs::path (*install)(const fs::path& folder);
    // The fixed arguments of its entry.
    std::vector<std::string> (*arguments)(const fs::path& profile);
};

void PrintTo(const DesktopBrowser& browser, std::ostream* out) {
    *out << browser.name;
}

const DesktopBrowser kDesktopBrowsers[] = {
    // Chrome's own layout: a wrapper script that finds its folder and execs the program there
    // under the script's name.
    {"chromium_behind_chrome_wrapper",
     [](const fs::path& folder) {
         const fs::path files = folder / "opt/chrome";
         fs::create_directories(files);
         fs::create_symlink("/usr/lib/chromium/chromium", files / "chrome");
         const fs::path wrapper = files / "google-chrome";
         std::ofstream(wrapper) << "#!/bin/bash\n"
                                   "HERE=\"$(dirname \"$(readlink -f \"$0\")\")\"\n"
                                   "exec -a \"$0\" \"$HERE/chrome\" \"$@\"\n";
         fs::permissions(wrapper, fs::perms::owner_all);
         return wrapper;
     },
     [](const fs::path& profile) {
         return std::vector<std::string>{
             "--no-sandbox",           "--disable-gpu",
             "--no-first-run",         "--no-default-browser-check",
             "--password-store=basic", "--user-data-dir=" + profile.string()};
     }},
    {"firefox", [](const fs::path&) { return fs::path("/usr/bin/firefox-esr"); },
     [](const fs::path& profile) {
         // No first-run pages or questions, and no offer to restore the session Meridel quit.
         std::ofstream(profile / "user.js")
             << "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                "user_pref(\"browser.sessionstore.resume_from_crash\", false);\n";
         return std::vector<std::string>{"--profile", profile.string()};
     }},
};

// A display and a session bus, in the environment before the workspace's threads start.
struct DesktopSession {
    testing::VirtualDisplay display;
    testing::PrivateSessionBus bus;
    testing::ScopedEnvironment displayVariable{"DISPLAY", display.name().c_str()};
    testing::ScopedEnvironment busVariable{"DBUS_SESSION_BUS_ADDRESS", bus.address().c_str()};
    testing::ScopedEnvironment noWayland{"WAYLAND_DISPLAY", nullptr};
};

class BrowserHandOver : protected DesktopSession,
                        public BrowserFixture,
                        public ::testing::WithParamInterface<DesktopBrowser> {
protected:
};

// A link given to an ordinary start while the browser is closed opens after the takeover, in the
// zone; a second link while it runs opens in that same instance, which runs on.
TEST_P(BrowserHandOver, ALinkOpensInTheZoneAndASecondLinkInTheSameInstance) {
    const DesktopBrowser& browser = GetParam();
    ASSERT_FALSE(display.name().empty()) << display.failure();
    ASSERT_FALSE(bus.address().empty()) << bus.failure();
    ZoneReports reports;
    const fs::path program = browser.install(folder.path());
    ASSERT_TRUE(fs::exists(program)) << "the bootstrap installs " << program;
    const fs::path profile = folder / "profile";
    fs::create_directories(profile);
    const auto arguments = browser.arguments(profile);
    writeEntry(browser.name, program, arguments);
    createModel();
    const auto added = model->addApplication(entry);
    ASSERT_TRUE(added) << describe(added.error());
    const Uuid id = added.value();
    ASSERT_TRUE(model->setTimeZone(kZone, id));
    const auto startWith = [&](const std::string& page) {
        auto withLink = arguments;
        withLink.push_back(reports.url() + page);
        return startFromShell(program, withLink);
    };

    // The ordinary start may load its link, outside the zone, before it is quit; the load that
    // counts is the one after the takeover.
    const auto openedInTheZone = [&](const std::string& page) {
        const auto loads = loadsOf(reports, page);
        return std::any_of(loads.begin(), loads.end(),
                           [](const ZoneReport& load) { return load.zone == kZone; });
    };
    const pid_t first = startWith("?first");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(waitUntil([&] {
        return model->status(id) == S::runningManaged() && openedInTheZone("?first");
    })) << model->status(id).title()
        << "; instances:" << instancesText() << "; loads:" << reports.count();
    EXPECT_TRUE(waitUntil([&] { return ::waitpid(first, nullptr, WNOHANG) == first; }, 15s))
        << "the ordinary start was not quit";
    const auto taken = instances();
    ASSERT_EQ(taken.size(), 1u) << instancesText();
    const pid_t running = taken[0]->processIdentifier();
    EXPECT_TRUE(model->managedProcessConfigurations().count(running));
    // Nothing loads the link outside the zone after the takeover.
    const ZoneReport opened = loadsOf(reports, "?first").back();
    EXPECT_EQ(opened.zone, kZone);
    EXPECT_EQ(opened.offsetMinutes, kZoneOffsetMinutes);

    const pid_t second = startWith("?second");
    ASSERT_GT(second, 0);
    ASSERT_TRUE(waitUntil([&] { return !loadsOf(reports, "?second").empty(); }))
        << model->status(id).title() << "; instances:" << instancesText()
        << "; notices:" << noticeLog;
    int status = 0;
    EXPECT_TRUE(waitUntil([&] { return ::waitpid(second, &status, WNOHANG) == second; }, 15s))
        << "the second start did not hand its link over and end";
    for (const auto& load : loadsOf(reports, "?second")) {
        EXPECT_EQ(load.zone, kZone);
        EXPECT_EQ(load.offsetMinutes, kZoneOffsetMinutes);
    }
    // A pause, not a wait: over a pass and more, the running instance is left as it is.
    pause(2500ms);
    ASSERT_EQ(instances().size(), 1u) << instancesText();
    EXPECT_EQ(instances()[0]->processIdentifier(), running) << "the instance was restarted";
    EXPECT_EQ(model->status(id), S::runningManaged()) << model->status(id).title();
    std::cout << browser.name << ": " << reports.count() << " page loads, the second link in "
              << loadsOf(reports, "?second").back().zone << "\n";
}

INSTANTIATE_TEST_SUITE_P(Browsers, BrowserHandOver, ::testing::ValuesIn(kDesktopBrowsers),
                         [](const auto& info) { return std::string(info.param.name); });

// Meridel itself on that desktop, in the folders of a home of the test's own (its configuration,
// state and lock there), with the browser installed as a package installs it: its entry in a
// system data folder, so that Meridel's routed entry of the same desktop file ID, in the user's
// applications folder, stands in for it. In the environment before the workspace's threads start.
struct MeridelHome {
    testing::TemporaryFolder meridelHome;
    fs::path systemData = meridelHome / "system/share";
    std::string dataFolders = systemData.string() + ":/usr/local/share:/usr/share";
    testing::ScopedEnvironment dataFoldersVariable{"XDG_DATA_DIRS", dataFolders.c_str()};
    testing::ScopedEnvironment configVariable{"XDG_CONFIG_HOME", (meridelHome / "config").c_str()};
    testing::ScopedEnvironment stateVariable{"XDG_STATE_HOME", (meridelHome / "state").c_str()};
    testing::ScopedEnvironment runtimeVariable{"XDG_RUNTIME_DIR", meridelHome.path().c_str()};
    testing::ScopedEnvironment toolkitVariable{"QT_QPA_PLATFORM", "xcb"};
};

// Debian's Chromium as its package starts it (the script that execs the program), and Firefox ESR.
const DesktopBrowser kRoutedBrowsers[] = {
    {"chromium", [](const fs::path&) { return fs::path("/usr/bin/chromium"); },
     kDesktopBrowsers[0].arguments},
    kDesktopBrowsers[1],
};

// Starts a program with this process's environment, reading nothing, its output and errors going
// to `output`; 0 when it could not be started.
pid_t startWritingTo(const std::vector<std::string>& command, const fs::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv;
    for (const auto& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? 0 : pid;
}

class RoutedBrowserStart : protected DesktopSession,
                           protected MeridelHome,
                           public BrowserFixture,
                           public ::testing::WithParamInterface<DesktopBrowser> {
protected:
    using Clock = std::chrono::steady_clock;

    struct Outcome {
        int status = -1; // the exit status, 128 and the signal for one that was killed
        std::string output;
    };
    // Runs a program to its end (a minute at most); its status, output and errors.
    Outcome run(const std::vector<std::string>& command) {
        const fs::path output = meridelHome / ("output-" + std::to_string(runs++) + ".txt");
        Outcome outcome;
        const pid_t pid = startWritingTo(command, output);
        if (pid <= 0) {
            outcome.output = "could not start " + command[0];
            return outcome;
        }
        const auto limit = Clock::now() + 60s;
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0) {
            if (Clock::now() > limit) {
                ::kill(pid, SIGKILL);
                ended = ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        if (ended == pid)
            outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.output = testing::readText(output);
        fs::remove(output);
        return outcome;
    }

    // The application as the running Meridel lists it: its run state ("runningManaged" …) and
    // its instances' processes; none when Meridel does not answer.
    struct Listed {
        std::string state;
        std::vector<pid_t> processes;
    };
    std::optional<Listed> listed() {
        const Outcome outcome = run({MERIDEL_COMMAND, "list", "--json", "--no-start"});
        if (outcome.status != 0)
            return std::nullopt;
        const auto document = nlohmann::json::parse(outcome.output, nullptr, false);
        if (document.is_discarded() || !document.contains("applications") ||
            document["applications"].size() != 1)
            return std::nullopt;
        const auto& application = document["applications"][0];
        Listed found{application.value("state", ""), {}};
        for (const auto& pid : application.value("processes", nlohmann::json::array()))
            found.processes.push_back(pid.get<pid_t>());
        return found;
    }

    // Meridel in the tray as at login, over the configuration the model saved; once it answers
    // on the bus and has written the routed entry, the entry's text. Empty when it did not.
    std::string startMeridel(const fs::path& routed) {
        fs::create_directories(data / "Meridel");
        fs::copy_file(folder / "data/Meridel/configuration.json",
                      data / "Meridel/configuration.json");
        meridel = startWritingTo({MERIDEL_PROGRAM, "--autostart"}, meridelHome / "meridel.log");
        if (meridel <= 0)
            return {};
        children.push_back(meridel); // ended whole with what it started by the tear-down
        std::string text;
        waitUntil(
            [&] {
                text = testing::readText(routed);
                // Written whole (renamed into place): once marked, it is complete.
                return text.find("X-Meridel-Routed=true") != std::string::npos &&
                       run({MERIDEL_COMMAND, "list", "--no-start"}).status == 0;
            },
            30s);
        return text.find("X-Meridel-Routed=true") != std::string::npos ? text : std::string();
    }

    // The processes that came under Meridel since `watchStarts`, beside those that ran before:
    // those it started, and those re-parented to it (it is a child subreaper), with the zone each
    // was given.
    struct Start {
        std::optional<std::string> zone; // its TZ, once its environment could be read
        std::string program;
        bool ended = false;
    };
    void watchStarts() {
        before = ProcFs().taskChildren(meridel);
        starts.clear();
        states.clear();
        commandStatuses.clear();
        lastListing = {};
    }
    // One look: Meridel's new children and their ends, the `meridel start` commands that came
    // to this process and their exit statuses, and (every tenth of a second) the run state
    // Meridel lists.
    void look() {
        const ProcFs procFs;
        const auto current = procFs.taskChildren(meridel);
        for (const pid_t pid : current) {
            if (std::find(before.begin(), before.end(), pid) != before.end())
                continue;
            Start& start = starts[pid];
            // Only the environment of a launch of Meridel's, which marks it: until its exec the
            // process shows Meridel's own, and Chromium writes its process title over it.
            if (!start.zone)
                if (const auto values =
                        procFs.environmentValues(pid, {"TZ", contract::kManagedVariable});
                    values && values->count(contract::kManagedVariable))
                    start.zone = values->count("TZ") ? values->at("TZ") : "(none)";
            if (const auto arguments = procFs.arguments(pid); !arguments.empty())
                start.program = arguments[0].substr(0, 60);
        }
        for (auto& [pid, start] : starts) {
            const auto stat = procFs.stat(pid);
            start.ended = std::find(current.begin(), current.end(), pid) == current.end() ||
                          !stat || stat->isZombie();
        }
        // GIO starts the entry's command through a process that exits at once: the command
        // comes to this process, a child subreaper (as the workspace makes it), in its session.
        for (const pid_t pid : procFs.taskChildren(::getpid()))
            if (const auto stat = procFs.stat(pid); stat && stat->name == "meridel") {
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) == pid)
                    commandStatuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status)
                                                                : 128 + WTERMSIG(status));
            }
        if (Clock::now() - lastListing >= 100ms) {
            lastListing = Clock::now();
            if (const auto found = listed()) {
                states.insert(found->state);
                mostInstances = std::max(mostInstances, found->processes.size());
            } else {
                states.insert("(no answer)");
            }
        }
    }
    bool startsEnded() const {
        return std::all_of(starts.begin(), starts.end(),
                           [](const auto& start) { return start.second.ended; });
    }
    std::string startsText() const {
        std::string text;
        for (const auto& [pid, start] : starts)
            text += "\n  " + std::to_string(pid) + " " + start.program + ", TZ " +
                    start.zone.value_or("(unread)") + (start.ended ? ", ended" : ", runs");
        return text;
    }
    std::string statesText() const {
        std::string text;
        for (const auto& state : states)
            text += " " + state;
        return text;
    }
    std::string meridelLog() const {
        const std::string text = testing::readText(meridelHome / "meridel.log");
        return text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
    }

    pid_t meridel = 0;
    int runs = 0;
    std::vector<pid_t> before;
    std::map<pid_t, Start> starts;
    std::set<std::string> states;
    std::size_t mostInstances = 0;
    std::vector<int> commandStatuses;
    Clock::time_point lastListing;
};

// The desktop opens a link with the browser's entry while the browser, started by Meridel, runs:
// the desktop file ID finds Meridel's routed entry, whose `meridel start` has the running
// Meridel start the browser once more in its zone with the link, quitting nothing. That second
// process hands the link to the running instance and ends; the instance opens it in the zone and
// runs on, the same process, never asked to quit.
TEST_P(RoutedBrowserStart, ALinkFromTheRoutedEntryOpensInTheRunningInstanceWhichRunsOn) {
    const DesktopBrowser& browser = GetParam();
    ASSERT_FALSE(display.name().empty()) << display.failure();
    ASSERT_FALSE(bus.address().empty()) << bus.failure();
    const fs::path program = browser.install(folder.path());
    if (!fs::exists(program))
        GTEST_SKIP() << program << " is not installed (the bootstrap installs it)";
    if (!fs::exists("/usr/bin/gio"))
        GTEST_SKIP() << "/usr/bin/gio is not installed (libglib2.0-bin): the desktop's start "
                        "of an entry cannot be made";
    ZoneReports reports;
    const fs::path profile = folder / "profile";
    fs::create_directories(profile);
    writeEntry(browser.name, program, browser.arguments(profile), systemData);
    const fs::path routed = data / ("applications/test-" + std::string(browser.name) + ".desktop");

    // Added to Meridel in a zone of its own; then Meridel runs in the tray with what was saved.
    createModel();
    const auto added = model->addApplication(entry);
    ASSERT_TRUE(added) << describe(added.error());
    const std::string id = added.value().toString();
    ASSERT_TRUE(model->setTimeZone(kZone, added.value()));
    model.reset();
    const std::string route = startMeridel(routed);
    ASSERT_FALSE(route.empty()) << "no routed entry at " << routed << "; Meridel's log:\n"
                                << meridelLog();
    EXPECT_NE(route.find(std::string("Exec=") + MERIDEL_COMMAND + " start " + id + " -- %U\n"),
              std::string::npos)
        << route;

    // Started from Meridel with a first link: one instance, in the zone.
    const Outcome launched = run({MERIDEL_COMMAND, "launch", id, reports.url() + "?first"});
    ASSERT_EQ(launched.status, 0) << launched.output;
    std::optional<Listed> listing;
    ASSERT_TRUE(waitUntil([&] {
        if (loadsOf(reports, "?first").empty())
            return false;
        listing = listed();
        return listing && listing->state == "runningManaged" && listing->processes.size() == 1;
    })) << (listing
                ? listing->state + ", " + std::to_string(listing->processes.size()) + " instances"
                : "Meridel does not answer")
        << "; loads: " << reports.count() << "; Meridel's log:\n"
        << meridelLog();
    EXPECT_EQ(loadsOf(reports, "?first").back().zone, kZone);
    const pid_t running = listing->processes[0];
    const auto runningStat = ProcFs().stat(running);
    ASSERT_TRUE(runningStat);

    // The desktop's start of the entry with a second link, as `gio launch` makes it; watched
    // from the start, since the second process may hand the link over within a tenth of a second.
    watchStarts();
    const auto asked = Clock::now();
    const fs::path gioOutput = meridelHome / "gio.txt";
    const pid_t gio =
        startWritingTo({"gio", "launch", routed.string(), reports.url() + "?second"}, gioOutput);
    ASSERT_GT(gio, 0);
    int gioStatus = -1;
    std::optional<Clock::time_point> loaded;
    const bool handedOver = waitUntil([&] {
        look();
        if (int status = 0; gioStatus < 0 && ::waitpid(gio, &status, WNOHANG) == gio)
            gioStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (!loaded && !loadsOf(reports, "?second").empty())
            loaded = Clock::now();
        return loaded && gioStatus >= 0 && startsEnded() && !commandStatuses.empty();
    });
    const auto ended = Clock::now();
    EXPECT_EQ(gioStatus, 0) << testing::readText(gioOutput);
    ASSERT_TRUE(loaded) << "the second link was not opened; new under Meridel:" << startsText()
                        << "; states:" << statesText() << "; Meridel's log:\n"
                        << meridelLog();
    EXPECT_TRUE(handedOver) << "the second start did not hand its link over and end, or "
                               "`meridel start` did not end; new under Meridel:"
                            << startsText();
    EXPECT_EQ(commandStatuses, std::vector<int>{0}) << "`meridel start` exits 0 once started";
    for (const auto& load : loadsOf(reports, "?second")) {
        EXPECT_EQ(load.zone, kZone);
        EXPECT_EQ(load.offsetMinutes, kZoneOffsetMinutes);
    }
    // Each process that came under Meridel for the link ran in the zone.
    for (const auto& [pid, start] : starts)
        EXPECT_EQ(start.zone.value_or(kZone), kZone) << pid << " " << start.program;

    // A pause, not a wait: over a pass and more, the running instance is left as it is.
    pause(2500ms);
    look();
    const auto stat = ProcFs().stat(running);
    ASSERT_TRUE(stat && !stat->isZombie() && stat->startTicks == runningStat->startTicks)
        << "the running instance ended";
    listing = listed();
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->processes, std::vector<pid_t>{running}) << "one instance, the same";
    EXPECT_EQ(listing->state, "runningManaged");
    // Never quitting at any look: the instance was not asked to quit.
    EXPECT_EQ(states, std::set<std::string>{"runningManaged"}) << statesText();
    EXPECT_TRUE(startsEnded()) << startsText();
    EXPECT_EQ(loadsOf(reports, "?first").size(), 1u) << "the first link was opened again";
    const auto milliseconds = [&](Clock::time_point at) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(at - asked).count();
    };
    std::cout << browser.name << ": the link opened in the running instance " << running
              << " after " << milliseconds(*loaded) << " ms, the start Meridel made for it "
              << "had ended after " << milliseconds(ended) << " ms (at most " << mostInstances
              << " instances listed); new under Meridel:" << startsText() << "\n";
}

INSTANTIATE_TEST_SUITE_P(Browsers, RoutedBrowserStart, ::testing::ValuesIn(kRoutedBrowsers),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace meridel::linux_platform
