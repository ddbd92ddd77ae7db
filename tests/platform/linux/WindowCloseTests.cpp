#include "desktop/BusQuit.h"
#include "desktop/X11Windows.h"
#include "processes/InstanceTree.h"

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "PlatformTestSupport.h"
#include "PrivateSessionBus.h"
#include "TemporaryFolder.h"
#include "TestProcess.h"
#include "VirtualDisplay.h"

namespace meridel::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TestProcess;

std::vector<std::string> windowReport(const fs::path& report) {
    std::vector<std::string> words;
    std::istringstream text(testing::readText(report));
    for (std::string word; std::getline(text, word);)
        words.push_back(word);
    return words;
}

// Whether the window manager of `display` manages a window of `pid` (lists it in
// _NET_CLIENT_LIST and offers _NET_CLOSE_WINDOW).
bool managerManages(const std::string& display, pid_t pid) {
    X11Windows windows(display);
    if (windows.windowsOf({pid}).empty())
        return false;
    xcb_connection_t* x = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    auto* name = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, 16, "_NET_CLIENT_LIST"), nullptr);
    auto* list = xcb_get_property_reply(
        x, xcb_get_property(x, 0, root, name->atom, XCB_ATOM_WINDOW, 0, 1024), nullptr);
    const bool listed = list && xcb_get_property_value_length(list) > 0;
    std::free(list);
    std::free(name);
    xcb_disconnect(x);
    return listed;
}

// Quits the one-process instance `program` with these requests and checks what the program went
// through (its report) and whether it ended; one that refused is never signalled after.
void expectQuit(TestProcess& program, const fs::path& report, std::chrono::milliseconds limit,
                std::optional<std::string> display, std::optional<std::string> busName,
                const std::vector<std::string>& expected, bool ends) {
    const ProcFs procFs;
    const auto stat = procFs.stat(program.pid());
    ASSERT_TRUE(stat);
    const auto quit = InstanceQuit::start(procFs, {{program.pid(), stat->startTicks, 0, false}},
                                          limit, std::move(display), std::move(busName));
    ASSERT_TRUE(quit) << "nothing could be asked";
    const auto ended = program.wait(limit + 1s);
    EXPECT_EQ(ended.has_value(), ends);
    EXPECT_EQ(windowReport(report), expected);
    if (!ends) {
        EXPECT_TRUE(testing::eventually([&] { return quit->finished(); }));
        EXPECT_EQ(windowReport(report), expected) << "a program that refused was signalled";
    }
}

enum class Manager { none, openbox };
struct CloseCase {
    const char* name;
    Manager manager;
    const char* onClose;
    std::vector<std::string> report; // what the program went through
    bool ends;
};

// A quit asks the instance's windows to close, as their close button does, through the window
// manager where there is one: a program that saves and ends on it is never signalled; one that
// keeps running without its window (in the tray) is asked with SIGTERM after a grace; one whose
// window stays open (asking the user, or refusing) is sent nothing more.
const CloseCase kCloseCases[] = {
    {"aProgramThatQuitsOnClose", Manager::none, "quit", {"shown", "closed"}, true},
    {"throughTheWindowManager", Manager::openbox, "quit", {"shown", "closed"}, true},
    {"aProgramThatStaysInTheTray", Manager::none, "hide", {"shown", "closed", "terminated"}, true},
    {"aProgramThatStaysInTheTrayUnderAManager",
     Manager::openbox,
     "hide",
     {"shown", "closed", "terminated"},
     true},
    {"aProgramThatRefuses", Manager::none, "ignore", {"shown", "closed"}, false},
};

class WindowClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(WindowClose, IsTheFirstRequestOfAQuit) {
    const CloseCase& c = GetParam();
    testing::VirtualDisplay display;
    if (display.name().empty())
        GTEST_SKIP() << "no X server: " << display.failure();
    std::optional<TestProcess> manager;
    if (c.manager == Manager::openbox) {
        if (!fs::exists("/usr/bin/openbox"))
            GTEST_SKIP() << "openbox is not installed";
        manager.emplace(TestProcess::Options{.arguments = {"/usr/bin/openbox", "--sm-disable"},
                                             .variables = {{"DISPLAY", display.name()}}});
        std::this_thread::sleep_for(300ms);
    }
    testing::TemporaryFolder folder;
    const fs::path report = folder / "report";
    TestProcess program({.arguments = {MERIDEL_TEST_WINDOW, "--report=" + report.string(),
                                       std::string("--on-close=") + c.onClose},
                         .variables = {{"DISPLAY", display.name()}}});
    ASSERT_TRUE(testing::eventually([&] { return !windowReport(report).empty(); }));
    if (c.manager == Manager::openbox) {
        // On a machine starved of CPU (the test run beside the sanitizer build) openbox was seen
        // to set its root properties and then to hold no connection to the display, managing
        // nothing: that says nothing of the close, so the case is skipped then.
        if (!testing::eventually([&] { return managerManages(display.name(), program.pid()); },
                                 15s))
            GTEST_SKIP() << "openbox never managed the window";
    }

    expectQuit(program, report, InstanceQuit::kWindowlessGrace + 2s, display.name(), std::nullopt,
               c.report, c.ends);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowClose, ::testing::ValuesIn(kCloseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Windows of other programs, and a program without windows, are nothing to close: the quit then
// asks with SIGTERM.
TEST(WindowClose, OnlyTheInstancesWindowsAndSignalsWithoutThem) {
    testing::VirtualDisplay display;
    if (display.name().empty())
        GTEST_SKIP() << "no X server: " << display.failure();
    testing::TemporaryFolder folder;
    TestProcess other(
        {.arguments = {MERIDEL_TEST_WINDOW, "--report=" + (folder / "other").string()},
         .variables = {{"DISPLAY", display.name()}}});
    ASSERT_TRUE(testing::eventually([&] { return !windowReport(folder / "other").empty(); }));
    TestProcess windowless({.arguments = {"/bin/sleep", "30"}});
    X11Windows windows(display.name());
    EXPECT_TRUE(windows.windowsOf({windowless.pid()}).empty());
    EXPECT_EQ(windows.windowsOf({other.pid()}).size(), 1u);

    const ProcFs procFs;
    const auto stat = procFs.stat(windowless.pid());
    ASSERT_TRUE(stat);
    const auto quit = InstanceQuit::start(procFs, {{windowless.pid(), stat->startTicks, 0, false}},
                                          2s, display.name());
    ASSERT_TRUE(quit);
    const auto ended = windowless.wait(3s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->signal, SIGTERM);
    EXPECT_EQ(windowReport(folder / "other"), std::vector<std::string>{"shown"});
}

struct BusCase {
    const char* name;
    const char* onQuit;
    // The ID the quit asks under, and whether the program holds it.
    const char* askedId;
    std::vector<std::string> report;
    bool ends;
};

// Without windows (on Wayland, say), a quit asks the program's own Quit over the session bus,
// under the application's ID, when the instance owns that name: a program that ends on it is
// never signalled; one that refuses (still asking the user) is sent nothing more; an ID that is
// not the instance's name, or no bus name at all, leaves SIGTERM.
const BusCase kBusCases[] = {
    {"aProgramThatQuits", "quit", "org.example.Notes", {"running", "quit"}, true},
    {"aProgramThatRefuses", "refuse", "org.example.Notes", {"running", "quit"}, false},
    {"aNameItDoesNotHold", "quit", "org.example.Other", {"running", "terminated"}, true},
};

class BusQuit : public ::testing::TestWithParam<BusCase> {};

TEST_P(BusQuit, IsTheRequestOfAProgramWithoutWindows) {
    const BusCase& c = GetParam();
    testing::PrivateSessionBus bus;
    if (bus.address().empty())
        GTEST_SKIP() << "no session bus: " << bus.failure();
    const testing::ScopedEnvironment onBus("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    testing::TemporaryFolder folder;
    const fs::path report = folder / "report";
    TestProcess program(
        {.arguments = {MERIDEL_TEST_BUS_APP, "--id=org.example.Notes",
                       "--report=" + report.string(), std::string("--on-quit=") + c.onQuit},
         .variables = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}});
    ASSERT_TRUE(testing::eventually([&] { return !windowReport(report).empty(); }));

    expectQuit(program, report, 3s, std::nullopt, std::string(c.askedId), c.report, c.ends);
}

INSTANTIATE_TEST_SUITE_P(Cases, BusQuit, ::testing::ValuesIn(kBusCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BusQuit, TheObjectPathIsTheApplicationsIdAsAPath) {
    EXPECT_EQ(applicationObjectPath("org.gnome.Calculator"), "/org/gnome/Calculator");
    EXPECT_EQ(applicationObjectPath("org.example.my-app"), "/org/example/my_app");
    // No bus name, nothing asked.
    EXPECT_FALSE(askToQuitOverBus("notes", {::getpid()}));
    EXPECT_FALSE(askToQuitOverBus("org..example", {::getpid()}));
}

} // namespace
} // namespace meridel::linux_platform
