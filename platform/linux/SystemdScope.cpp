/*
 * Asks the user's systemd instance to start a new scope unit around a process that already runs.
 * The unit's name is built first, then the StartTransientUnit call is assembled step by step and
 * sent. Once the connection is open, each failure falls through to one shared cleanup.
 */
#include "SystemdScope.h"

#include <cstdint>
#include <cstdio>

#include <systemd/sd-bus.h>

namespace meridel::linux_platform {

std::string transientScopeName(const std::string& bundleIdentifier, pid_t pid) {
    std::string name = "app-meridel-";
    for (const char c : bundleIdentifier) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == ':' || byte == '_' ||
                           byte == '.';
        if (plain) {
            name.push_back(c);
        } else {
            // "-" separates the name's parts, so it is escaped like everything else.
            char escape[8];
            // The unsigned byte is at most 255, so four characters and the terminator fit. With
            // pid 42, "com.a-b" gives "app-meridel-com.a\x2db-42.scope".
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            name.append(escape);
        }
    }
    return name + "-" + std::to_string(pid) + ".scope";
}

bool moveIntoTransientScope(pid_t pid, const std::string& bundleIdentifier,
                            const std::string& description) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return false;
    sd_bus_set_method_call_timeout(bus, 2'000'000);
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error{}; // SD_BUS_ERROR_NULL, without its C compound literal
    const std::string name = transientScopeName(bundleIdentifier, pid);

    // The arguments must follow the method's signature, ssa(sv)a(sa(sv)): name, job mode,
    // properties, auxiliary units. After a failed step result stays negative and the remaining
    // steps are skipped.
    int result = sd_bus_message_new_method_call(
        bus, &call, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
        "org.freedesktop.systemd1.Manager", "StartTransientUnit");
    if (result >= 0)
        result = sd_bus_message_append(call, "ss", name.c_str(), "fail");
    if (result >= 0)
        result = sd_bus_message_open_container(call, 'a', "(sv)");
    if (result >= 0)
        result =
            sd_bus_message_append(call, "(sv)", "PIDs", "au", 1, static_cast<std::uint32_t>(pid));
    // Lets systemd unload the scope even after it failed, so that no dead unit lingers under this
    // name.
    if (result >= 0)
        result = sd_bus_message_append(call, "(sv)", "CollectMode", "s", "inactive-or-failed");
    if (result >= 0)
        result = sd_bus_message_append(call, "(sv)", "Description", "s", description.c_str());
    if (result >= 0)
        result = sd_bus_message_close_container(call);
    // The count of zero still has to be appended: without this array the signature would not
    // match.
    if (result >= 0)
        result = sd_bus_message_append(call, "a(sa(sv))", 0);
    if (result >= 0)
        result = sd_bus_call(bus, call, 0, &error, &reply);

    // After an early failure call or reply is still null, which the unref functions accept.
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
    return result >= 0;
}

} // namespace meridel::linux_platform
