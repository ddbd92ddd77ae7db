// The probe application: reports what time zone it sees through every channel a program may
// use, as one JSON line appended to $XDG_STATE_HOME/MeridelProbe/observations.jsonl (default
// ~/.local/state) and printed on standard output, so a user, or a test, can check a launch.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <nlohmann/json.hpp>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json optionalText(const char* value) {
    return value ? json(value) : json(nullptr);
}

// Reads through the C library's own calls, so that whatever the program's libraries would see
// (including a preloaded library's answers) is what is reported.
json readSmall(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::string contents;
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0 && contents.size() < 65536)
        contents.append(buffer, static_cast<std::size_t>(count));
    ::close(fd);
    return contents;
}

json readLink(const char* path) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path, target, sizeof target - 1);
    if (length < 0)
        return nullptr;
    return std::string(target, static_cast<std::size_t>(length));
}

std::optional<fs::path> stateFolder() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return fs::path(state);
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return fs::path(home) / ".local/state";
    return std::nullopt;
}

} // namespace

// Shows the observation in a small window until the user closes it, when a display exists.
int showWindow(int argc, char** argv, const json& observation) {
    QApplication application(argc, argv);
    QLabel label(QString::fromStdString(observation.dump(2)));
    label.setWindowTitle(QStringLiteral("Meridel 时区探针"));
    label.setTextInteractionFlags(Qt::TextSelectableByMouse);
    label.setFont(QFont(QStringLiteral("monospace")));
    label.setMargin(16);
    label.show();
    return application.exec();
}

bool hasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

int main(int argc, char** argv) {
    json observation;
    observation["pid"] = ::getpid();
    observation["time"] = static_cast<long long>(std::time(nullptr));
    observation["TZ"] = optionalText(std::getenv("TZ"));
    observation["LD_PRELOAD"] = optionalText(std::getenv("LD_PRELOAD"));

    json markers = json::object();
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        if (text.rfind("MERIDEL_", 0) != 0)
            continue;
        const auto equals = text.find('=');
        markers[text.substr(0, equals)] = text.substr(equals + 1);
    }
    observation["markers"] = markers;

    ::tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    observation["libcOffsetSeconds"] = local.tm_gmtoff;
    observation["libcZoneAbbreviation"] = optionalText(local.tm_zone);

    const json link = readLink("/etc/localtime");
    const json localtimeFile = readSmall("/etc/localtime");
    observation["etcLocaltimeLink"] = link;
    observation["etcLocaltimeIsZoneFile"] =
        localtimeFile.is_string() && localtimeFile.get<std::string>().rfind("TZif", 0) == 0;
    observation["etcTimezone"] = readSmall("/etc/timezone");

    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString zoneId;
    std::string zoneText;
    zone->getID(zoneId).toUTF8String(zoneText);
    observation["icuDefaultZone"] = zoneText;

    const std::string line = observation.dump() + "\n";
    std::fputs(line.c_str(), stdout);
    bool recorded = true;
    if (const auto folder = stateFolder()) {
        std::error_code error;
        fs::create_directories(*folder / "MeridelProbe", error);
        const fs::path file = *folder / "MeridelProbe" / "observations.jsonl";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        // One write of the whole line, so concurrent probes never interleave.
        recorded =
            fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        if (fd >= 0)
            ::close(fd);
    }
    // The line is recorded before the window opens, so a launch is on file at once.
    std::fflush(stdout);
    if (hasDisplay())
        showWindow(argc, argv, observation);
    return recorded ? 0 : 1;
}
