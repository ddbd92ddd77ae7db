/*
 * Writes and reads the unit names under which desktop programs run. One way, an identifier is
 * escaped into a scope name and the user's systemd is asked over D-Bus to put a process there; the
 * other way, a cgroup path is searched from its innermost segment outwards and the first fitting
 * unit name is split into its parts. Both rest on one rule: dashes separate the parts, so a dash
 * within an ID is written as \x2d.
 */
#include "desktop/SystemdScope.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "SdBus.h"

namespace meridel::linux_platform {

std::string transientScopeName(const std::string& bundleIdentifier, pid_t pid) {
    std::string name = "app-meridel-";
    for (const char c : bundleIdentifier) {
        // Unsigned, so that a byte such as 0xC3 is printed as \xc3; a negative char would widen to
        // ffffffc3.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == ':' || byte == '_' ||
                           byte == '.';
        if (plain) {
            name.push_back(c);
        } else {
            // "-" separates the name's parts, so it is escaped like everything else.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            name.append(escape);
        }
    }
    // "org.example.my-app" with pid 42 gives "app-meridel-org.example.my\x2dapp-42.scope".
    return name + "-" + std::to_string(pid) + ".scope";
}

namespace {

// A unit name's \xNN escapes taken back.
std::string unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs all four characters with two hex digits; anything less is copied as it
        // stands, which also keeps stoi from throwing.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            out.push_back(
                static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The desktop unit a unit name stands for, or none.
std::optional<DesktopScope> desktopUnit(std::string_view unit) {
    if (!unit.starts_with("app-"))
        return std::nullopt;
    std::string_view name = unit.substr(4);
    if (name.ends_with(".scope")) {
        name.remove_suffix(6);
        // A scope has to end in a random part: "gnome-firefox\x2desr-2417" is cut at its last dash
        // to "gnome-firefox\x2desr", which later splits into launcher "gnome" and ID
        // "firefox-esr".
        const auto random = name.rfind('-');
        if (random == std::string_view::npos)
            return std::nullopt;
        name = name.substr(0, random);
    } else if (name.ends_with(".service")) {
        name.remove_suffix(8);
        // In a service the random part follows an "@" and may be absent, so a name without one is
        // kept whole.
        if (const auto random = name.find('@'); random != std::string_view::npos)
            name = name.substr(0, random);
    } else {
        return std::nullopt;
    }
    // The launcher, when there is one, is the part before the first "-": the ID has its own
    // dashes escaped.
    DesktopScope scope;
    if (const auto dash = name.find('-'); dash != std::string_view::npos) {
        scope.launcher = std::string(name.substr(0, dash));
        name = name.substr(dash + 1);
    }
    // A dash still left means that the name has more parts than the convention allows; it is
    // refused rather than split by guess.
    if (name.empty() || name.find('-') != std::string_view::npos)
        return std::nullopt;
    scope.applicationId = unescaped(name);
    scope.unit = std::string(unit);
    return scope;
}

} // namespace

std::optional<DesktopScope> desktopScope(std::string_view cgroup) {
    // "0::/user.slice/…/app.slice/app-gnome-firefox\x2desr-2417.scope" (unified), or
    // "1:name=systemd:/…" (the legacy systemd hierarchy).
    std::string_view path;
    // The "0::" line ends the search and replaces a systemd line met earlier; the systemd line's
    // path is used only when no "0::" line follows.
    for (std::string_view rest = cgroup; !rest.empty();) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.starts_with("0::")) {
            path = line.substr(3);
            break;
        }
        if (const auto at = line.find(":name=systemd:"); at != std::string_view::npos)
            path = line.substr(at + 14);
    }
    // The innermost desktop unit: a program may make cgroups of its own below it.
    while (!path.empty()) {
        // "/app.slice/app-x-1.scope/child" tries "child" first, then "app-x-1.scope", which gives
        // the ID "x" with no launcher.
        const auto slash = path.rfind('/');
        const std::string_view unit =
            slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (auto scope = desktopUnit(unit))
            return scope;
        if (slash == std::string_view::npos)
            break;
        path = path.substr(0, slash);
    }
    return std::nullopt;
}

// Each step runs only while the result so far is not negative, so the first failure skips the rest
// and decides the answer. True means that systemd accepted the request, not that the scope's start
// job has finished.
bool moveIntoTransientScope(pid_t pid, const std::string& bundleIdentifier,
                            const std::string& description) {
    sdbus::Connection connection;
    if (sd_bus_open_user(&connection.bus) < 0)
        return false;
    sd_bus* bus = connection.bus;
    // In microseconds: a systemd that does not answer holds the caller for about two seconds.
    sd_bus_set_method_call_timeout(bus, 2'000'000);
    sdbus::Message built;
    sdbus::Reply reply;
    // A reference, so the message created through it is stored in `built` itself.
    sd_bus_message*& call = built.message;
    const std::string name = transientScopeName(bundleIdentifier, pid);

    int result = sd_bus_message_new_method_call(
        bus, &call, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
        "org.freedesktop.systemd1.Manager", "StartTransientUnit");
    // With "fail", systemd refuses the request if it conflicts with a job already queued, instead
    // of replacing that job.
    if (result >= 0)
        result = sd_bus_message_append(call, "ss", name.c_str(), "fail");
    if (result >= 0)
        result = sd_bus_message_open_container(call, 'a', "(sv)");
    if (result >= 0)
        result =
            sd_bus_message_append(call, "(sv)", "PIDs", "au", 1, static_cast<std::uint32_t>(pid));
    // Lets systemd unload the scope even after it ended as failed, so that no dead unit stays
    // behind.
    if (result >= 0)
        result = sd_bus_message_append(call, "(sv)", "CollectMode", "s", "inactive-or-failed");
    if (result >= 0)
        result = sd_bus_message_append(call, "(sv)", "Description", "s", description.c_str());
    if (result >= 0)
        result = sd_bus_message_close_container(call);
    // The method's signature demands this array of auxiliary units; it is sent with no elements.
    if (result >= 0)
        result = sd_bus_message_append(call, "a(sa(sv))", 0);
    if (result >= 0)
        result = sd_bus_call(bus, call, 0, &reply.error, &reply.message);
    return result >= 0;
}

} // namespace meridel::linux_platform
