#include "CommandModes.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include "Launcher.h"
#include "LinuxWorkspace.h"
#include "base/SystemError.h"
#include "entries/DesktopEntry.h"
#include "entries/EntryRoutes.h"
#include "entries/RoutedEntry.h"
#include "model/ApplicationLookup.h"
#include "storage/ConfigurationRepository.h"

extern char** environ;

namespace meridel::ui {

namespace fs = std::filesystem;

namespace {

int failed(const std::string& text) {
    std::fprintf(stderr, "Meridel: %s\n", text.c_str());
    return 1;
}

} // namespace

int startDirectly(const std::vector<std::string>& words) {
    std::size_t next = 0;
    if (words.empty())
        return failed("no application to start");
    const std::string query = words[next++];
    std::optional<std::string> action;
    if (next + 1 < words.size() && words[next] == "--action") {
        action = words[next + 1];
        next += 2;
    }
    const bool autostart = next < words.size() && words[next] == "--autostart";
    if (autostart)
        ++next;
    std::optional<std::string> busService;
    if (next + 1 < words.size() && words[next] == "--bus-service") {
        busService = words[next + 1];
        next += 2;
    }
    if (next < words.size() && words[next] == "--")
        ++next;
    const std::vector<std::string> arguments(words.begin() + static_cast<std::ptrdiff_t>(next),
                                             words.end());

    const auto configuration = ConfigurationRepository().load();
    if (!configuration)
        return failed("the configuration could not be read");
    const auto& applications = configuration.value().applications;
    const auto found = lookUpApplication(applications, query);
    if (!found)
        return failed("no application \"" + query + "\"");
    const auto application =
        std::find_if(applications.begin(), applications.end(),
                     [&](const auto& item) { return item.id == found.value(); });
    const fs::path entry = application->bundlePath;
    if (!application->isDesktopEntry())
        return failed(entry.string() + " is no desktop entry");

    std::error_code error;
    const fs::path here = fs::current_path(error);
    OpenConfiguration open;
    open.environment = std::map<std::string, std::string>{{"TZ", application->timeZoneIdentifier}};
    open.request = StartRequest{arguments, error ? std::nullopt : std::optional(here)};
    open.request->action = action;
    open.request->autostart = autostart;
    open.request->busService = busService;
    const auto start = linux_platform::LinuxWorkspace::entryStart(entry, open);
    if (!start)
        return failed(start.error());
    auto environment = linux_platform::mergedEnvironment(environ, open.environment);
    environment.insert(environment.end(), start.value().environment.begin(),
                       start.value().environment.end());
    const auto& command = start.value().command;
    const auto spawned = linux_platform::spawnDetached(
        command.front(), command, environment,
        start.value().workingFolder ? start.value().workingFolder : open.request->workingFolder);
    if (!spawned)
        return failed(describeSystemError(spawned.error().code));
    return 0;
}

int listOrRemoveRoutes(bool remove) {
    using linux_platform::EntryRoutes;
    using linux_platform::RouteFolders;
    EntryRoutes routes(RouteFolders::ofTheSession({}));
    const auto folders = RouteFolders::ofTheSession({});
    if (remove) {
        const auto remaining = routes.removeAll();
        for (const auto& file : remaining)
            std::printf("%s\n", file.c_str());
        return remaining.empty() ? 0 : 1;
    }
    for (const auto& folder : {folders.userApplications, folders.userAutostart}) {
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error))
            if (const auto mark = linux_platform::routedEntryMark(it->path()))
                std::printf("%s\t%s\n", it->path().c_str(), mark->original.c_str());
    }
    return 0;
}

} // namespace meridel::ui
