/*
 * Turns a path into a file URI and passes it to the desktop's file manager over the session bus,
 * waiting at most two seconds for the answer.
 */
#include "desktop/FileViewer.h"

#include <cstdint>
#include <cstdio>

#include "SdBus.h"

namespace meridel::linux_platform {

std::string fileUri(const std::filesystem::path& path) {
    std::string uri = "file://";
    for (const char c : path.string()) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                           byte == '_' || byte == '~' || byte == '/';
        if (plain) {
            uri.push_back(c);
        } else {
            // Exactly "%", two digits and the terminator.
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            uri.append(escape);
        }
    }
    return uri;
}

bool showItemInFileManager(const std::filesystem::path& item) {
    sdbus::Connection bus;
    if (sd_bus_open_user(&bus.bus) < 0)
        return false;
    // A file manager that does not answer must not hold up the program for long.
    sd_bus_set_method_call_timeout(bus.bus, 2'000'000);
    sdbus::Reply reply;
    const std::string uri = fileUri(item);
    // "as" takes the count 1 and the URI; the last argument fills the separate "s".
    return sd_bus_call_method(bus.bus, "org.freedesktop.FileManager1",
                              "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                              "ShowItems", &reply.error, &reply.message, "ass", 1, uri.c_str(),
                              "") >= 0;
}

} // namespace meridel::linux_platform
