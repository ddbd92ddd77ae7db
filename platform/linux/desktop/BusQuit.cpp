/*
 * Asks a running application to quit through up to three bus calls: who owns the name, which
 * actions its object lists, and the activation itself. Each call is made when the one before gave
 * the wanted answer; otherwise the attempt ends with false. The same ID serves as the bus name
 * and, rewritten, as the object path, so its form is checked before the bus is opened.
 */
#include "desktop/BusQuit.h"

#include <cstdint>
#include <cstring>

#include "SdBus.h"

namespace meridel::linux_platform {

namespace {

// Each call waits this long at most: a program that does not answer is asked otherwise.
constexpr std::uint64_t kCallMicroseconds = 1'000'000;

} // namespace

bool isApplicationBusName(const std::string& name) {
    // Elements of letters, digits, '_' and '-', at least two, none starting with a digit.
    if (name.empty() || name.size() > 255 || name.front() == '.' || name.back() == '.')
        return false;
    // Counts dots plus one: "org.example.App" has three elements, while "firefox" has one and is
    // refused at the end.
    int elements = 1;
    bool atStart = true;
    for (const char c : name) {
        if (c == '.') {
            // A dot at an element's start means two dots in a row, as in "org..App".
            if (atStart)
                return false;
            ++elements;
            atStart = true;
            continue;
        }
        const bool letter =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && !atStart))
            return false;
        atStart = false;
    }
    return elements >= 2;
}

// "org.example.My-App" becomes "/org/example/My_App"; an object path may not contain '-'.
std::string applicationObjectPath(const std::string& applicationId) {
    std::string path = "/";
    for (const char c : applicationId)
        path.push_back(c == '.' ? '/' : c == '-' ? '_' : c);
    return path;
}

bool askToQuitOverBus(const std::string& applicationId, const std::set<pid_t>& pids) {
    if (!isApplicationBusName(applicationId) || pids.empty())
        return false;
    sdbus::Connection bus;
    if (sd_bus_open_user(&bus.bus) < 0)
        return false;
    // The limit holds for each call separately, so three slow answers can add up to about three
    // seconds.
    sd_bus_set_method_call_timeout(bus.bus, kCallMicroseconds);
    // The name's owner must be the instance's: another program may hold the name.
    {
        sdbus::Reply reply;
        std::uint32_t owner = 0;
        if (sd_bus_call_method(bus.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "GetConnectionUnixProcessID", &reply.error,
                               &reply.message, "s", applicationId.c_str()) < 0 ||
            sd_bus_message_read(reply.message, "u", &owner) < 0 ||
            !pids.count(static_cast<pid_t>(owner)))
            return false;
    }
    const std::string path = applicationObjectPath(applicationId);
    // It offers "quit" among its application's actions.
    {
        sdbus::Reply reply;
        if (sd_bus_call_method(bus.bus, applicationId.c_str(), path.c_str(), "org.gtk.Actions",
                               "List", &reply.error, &reply.message, "") < 0 ||
            sd_bus_message_enter_container(reply.message, 'a', "s") < 0)
            return false;
        bool offered = false;
        const char* action = nullptr;
        // Zero marks the array's end and a negative value an error; both end the loop. The action
        // text belongs to the reply, so it is compared while the reply lives.
        while (sd_bus_message_read(reply.message, "s", &action) > 0)
            offered = offered || std::strcmp(action, "quit") == 0;
        if (!offered)
            return false;
    }
    // Declared after the connection, so it is destroyed before it.
    sdbus::Reply reply;
    // The two zeros are the counts of an empty parameter array and an empty platform data
    // dictionary. Success means the call was answered without an error, not that the program has
    // ended.
    return sd_bus_call_method(bus.bus, applicationId.c_str(), path.c_str(), "org.gtk.Actions",
                              "Activate", &reply.error, &reply.message, "sava{sv}", "quit", 0,
                              0) >= 0;
}

} // namespace meridel::linux_platform
