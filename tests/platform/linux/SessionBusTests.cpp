/*
 * Runs the session-bus code against a private bus on which one server thread plays both the file
 * manager and systemd. The fixture puts the bus address in the environment, so the code under test
 * connects by its ordinary route, and the handlers store what they were asked in one shared record
 * that the tests read back. What is done on the side is polled for before it is checked. Two
 * further groups need no bus: one points the environment at nothing and expects refusal, the other
 * checks unit names alone.
 */
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include "BundleBuilder.h"
#include "EventLoop.h"
#include "LinuxWorkspace.h"
#include "PlatformTestSupport.h"
#include "PrivateSessionBus.h"
#include "TemporaryFolder.h"
#include "desktop/FileViewer.h"
#include "desktop/SystemdScope.h"

namespace meridel::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the stand-in services on the private bus were asked.
struct Calls {
    // Guards the four plain fields below, which the server thread writes and the test thread
    // reads; the two atomics are used without it.
    std::mutex mutex;
    std::vector<std::string> shownItems;
    std::string scopeName;
    std::string scopeMode;
    std::vector<std::uint32_t> scopePids;
    // While set, the services take each call and answer nothing: a hung peer.
    std::atomic<bool> hang{false};
    // Counted before the wait, so a test can tell that a call has arrived while it is still
    // unanswered.
    std::atomic<int> received{0};
};

// Both handlers call this first, on the one server thread, so a held call also keeps the next one
// from being taken.
void hangWhileAsked(Calls* calls) {
    ++calls->received;
    while (calls->hang)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int showItems(sd_bus_message* message, void* data, sd_bus_error*) {
    auto* calls = static_cast<Calls*>(data);
    hangWhileAsked(calls);
    char** uris = nullptr;
    const char* startup = nullptr;
    // The array and its strings are allocated for the handler, which must free them; startup
    // points into the message and must not be freed.
    if (sd_bus_message_read_strv(message, &uris) < 0 ||
        sd_bus_message_read(message, "s", &startup) < 0)
        return -EINVAL;
    {
        const std::lock_guard lock(calls->mutex);
        // Stops at the null entry that ends the list and copies each string, because the originals
        // are freed below.
        for (char** uri = uris; uri && *uri; ++uri)
            calls->shownItems.emplace_back(*uri);
    }
    for (char** uri = uris; uri && *uri; ++uri)
        free(*uri);
    free(uris);
    // Answered only once the record is complete, so a caller that waited for the reply finds the
    // item already stored.
    return sd_bus_reply_method_return(message, "");
}

int startTransientUnit(sd_bus_message* message, void* data, sd_bus_error*) {
    auto* calls = static_cast<Calls*>(data);
    hangWhileAsked(calls);
    const char* name = nullptr;
    const char* mode = nullptr;
    if (sd_bus_message_read(message, "ss", &name, &mode) < 0)
        return -EINVAL;
    std::vector<std::uint32_t> pids;
    sd_bus_message_enter_container(message, 'a', "(sv)");
    // Entering gives 0 at the end of the array, which ends the loop. With the properties
    // Description and PIDs = [4242], the first pass skips a variant and the second leaves pids as
    // {4242}.
    while (sd_bus_message_enter_container(message, 'r', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(message, "s", &key);
        if (std::string(key) == "PIDs") {
            sd_bus_message_enter_container(message, 'v', "au");
            sd_bus_message_enter_container(message, 'a', "u");
            std::uint32_t pid = 0;
            while (sd_bus_message_read(message, "u", &pid) > 0)
                pids.push_back(pid);
            sd_bus_message_exit_container(message);
            sd_bus_message_exit_container(message);
        } else {
            // A container can be left only when it has been read to its end, so a value of no
            // interest still has to be passed over.
            sd_bus_message_skip(message, "v");
        }
        sd_bus_message_exit_container(message);
    }
    {
        const std::lock_guard lock(calls->mutex);
        calls->scopeName = name;
        calls->scopeMode = mode;
        calls->scopePids = pids;
    }
    // The reply must be an object path to match the declared signature; nothing is registered at
    // this one.
    return sd_bus_reply_method_return(message, "o", "/org/freedesktop/systemd1/job/1");
}

const sd_bus_vtable kFileManager[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("ShowItems", "ass", "", showItems, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};
const sd_bus_vtable kSystemd[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("StartTransientUnit", "ssa(sv)a(sa(sv))", "o", startTransientUnit,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// A private session bus (its own dbus-daemon) with stand-ins for the desktop's file manager and
// the user's systemd, served from a thread; the test process talks to it as its session bus.
class PrivateSessionBus : public ::testing::Test {
protected:
    // The order matters: the address must be in the environment before sd_bus_open_user looks for
    // it, and the objects are in place before the names are taken. The thread comes last, because
    // a bus connection must not be used by two threads at once.
    void SetUp() override {
        bus.emplace();
        ASSERT_FALSE(bus->address().empty()) << bus->failure() << " (the bootstrap installs it)";
        environment.emplace("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str());

        ASSERT_GE(sd_bus_open_user(&serviceBus), 0);
        ASSERT_GE(sd_bus_add_object_vtable(serviceBus, nullptr, "/org/freedesktop/FileManager1",
                                           "org.freedesktop.FileManager1", kFileManager, &calls),
                  0);
        ASSERT_GE(sd_bus_add_object_vtable(serviceBus, nullptr, "/org/freedesktop/systemd1",
                                           "org.freedesktop.systemd1.Manager", kSystemd, &calls),
                  0);
        ASSERT_GE(sd_bus_request_name(serviceBus, "org.freedesktop.FileManager1", 0), 0);
        ASSERT_GE(sd_bus_request_name(serviceBus, "org.freedesktop.systemd1", 0), 0);
        server = std::thread([this] {
            while (!stopping) {
                const int processed = sd_bus_process(serviceBus, nullptr);
                if (processed < 0)
                    break;
                // A positive result means something was handled and more may be queued, so the
                // loop goes straight round. At 0 it sleeps for at most 20,000 microseconds, which
                // bounds how long a stop goes unnoticed.
                if (processed == 0)
                    sd_bus_wait(serviceBus, 20'000);
            }
        });
    }

    void TearDown() override {
        // Released first: a handler still held in hangWhileAsked would never get back to the loop
        // that checks stopping, and the join would wait for ever.
        calls.hang = false;
        stopping = true;
        // TearDown also runs after a SetUp that failed halfway, when there may be no thread or
        // connection yet. The join precedes the close because the thread uses the connection.
        if (server.joinable())
            server.join();
        if (serviceBus)
            sd_bus_flush_close_unref(serviceBus);
        environment.reset();
        bus.reset();
    }

    Calls calls;
    sd_bus* serviceBus = nullptr;
    std::thread server;
    std::atomic<bool> stopping{false};
    std::optional<testing::PrivateSessionBus> bus;
    std::optional<testing::ScopedEnvironment> environment;
};

TEST_F(PrivateSessionBus, RevealAsksTheFileManagerToShowTheItem) {
    EXPECT_TRUE(showItemInFileManager("/Applications/My Notes.app"));
    const std::lock_guard lock(calls.mutex);
    // The space must arrive as %20. The list is read without polling, so the test counts on the
    // call returning after the item was stored.
    EXPECT_EQ(calls.shownItems, std::vector<std::string>{"file:///Applications/My%20Notes.app"});
}

TEST_F(PrivateSessionBus, LaunchedProgramsGoIntoTransientScopes) {
    testing::TemporaryFolder folder;
    const auto bundle = testing::BundleBuilder(folder / "Scoped.app")
                            .identifier("com.example.scoped-app")
                            .testProgram()
                            .build();
    testing::EventLoop loop;
    LinuxWorkspace workspace(loop, {.applicationFolders = {folder / "Applications"}});
    RunningApplicationPointer launched;
    bool completed = false;
    workspace.openApplication(bundle, {}, [&](RunningApplicationPointer application, auto) {
        launched = std::move(application);
        completed = true;
    });
    ASSERT_TRUE(loop.runUntil([&] { return completed; }, 10s));
    ASSERT_TRUE(launched);
    testing::ProcessReaperGuard guard;
    guard.add(launched->processIdentifier());

    // The scope is asked for on the side, after the launch.
    ASSERT_TRUE(testing::eventually([&] {
        const std::lock_guard lock(calls.mutex);
        return !calls.scopePids.empty();
    }));
    const std::lock_guard lock(calls.mutex);
    const auto pid = static_cast<std::uint32_t>(launched->processIdentifier());
    // The dash inside the identifier is written \x2d, which keeps it apart from the dashes that
    // separate the parts of the name.
    EXPECT_EQ(calls.scopeName,
              "app-meridel-com.example.scoped\\x2dapp-" + std::to_string(pid) + ".scope");
    EXPECT_EQ(calls.scopeMode, "fail");
    EXPECT_EQ(calls.scopePids, std::vector<std::uint32_t>{pid});
}

// A peer that takes calls and never answers holds up neither the launch nor the reveal: the
// calls wait on the side (each gives up after its own 2-second limit).
TEST_F(PrivateSessionBus, AHungPeerDelaysNeitherTheLaunchNorTheReveal) {
    testing::TemporaryFolder folder;
    const auto bundle = testing::BundleBuilder(folder / "Hung.app")
                            .identifier("com.example.hung")
                            .testProgram()
                            .build();
    testing::EventLoop loop;
    LinuxWorkspace workspace(loop, {.applicationFolders = {folder / "Applications"}});
    // Set before either request is made, so whichever reaches the server first is held.
    calls.hang = true;
    const auto started = std::chrono::steady_clock::now();
    // Appending an empty part gives the path a trailing slash, which the URI checked at the end
    // must have lost.
    workspace.revealInFileViewer(bundle / "");
    RunningApplicationPointer launched;
    workspace.openApplication(bundle, {}, [&](RunningApplicationPointer application, auto) {
        launched = std::move(application);
    });
    ASSERT_TRUE(loop.runUntil([&] { return launched != nullptr; }, 10s));
    testing::ProcessReaperGuard guard;
    guard.add(launched->processIdentifier());
    // Both calls return long before the peer's 2-second limit would have passed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    // One, not two: the second call cannot be taken until the first is let go.
    ASSERT_TRUE(testing::eventually([&] { return calls.received >= 1; }));
    calls.hang = false;
    // The file manager was asked for the bundle itself, without a trailing slash.
    ASSERT_TRUE(testing::eventually([&] {
        const std::lock_guard lock(calls.mutex);
        return !calls.shownItems.empty();
    }));
    const std::lock_guard lock(calls.mutex);
    EXPECT_EQ(calls.shownItems, std::vector<std::string>{fileUri(bundle)});
    EXPECT_EQ(calls.shownItems[0].back(), 'p');
}

TEST(SessionBusAbsent, NoBusMeansNoScopeAndNoFileManager) {
    // sd-bus finds the user's bus by this address or, when none is set, by a socket in the runtime
    // folder, so both are pointed at nothing.
    const testing::ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    const testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", "/nonexistent");
    EXPECT_FALSE(moveIntoTransientScope(::getpid(), "com.example.x", "x"));
    EXPECT_FALSE(showItemInFileManager("/Applications/X.app"));
}

TEST(SystemdScope, UnitNamesAreEscaped) {
    EXPECT_EQ(transientScopeName("com.alibaba.DingTalkMac", 42),
              "app-meridel-com.alibaba.DingTalkMac-42.scope");
    // Dash, space and slash become their hexadecimal codes 2d, 20 and 2f, while the dots in the
    // name above stay as they are.
    EXPECT_EQ(transientScopeName("a-b c/d", 7), "app-meridel-a\\x2db\\x20c\\x2fd-7.scope");
}

} // namespace
} // namespace meridel::linux_platform
