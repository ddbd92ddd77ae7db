#include "CommandModes.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include "CommandLine.h"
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
    // The words the command line was given, read as it reads them.
    std::vector<std::string> command{"start"};
    command.insert(command.end(), words.begin(), words.end());
    const auto parsed = cli::parseCommand(command);
    if (!parsed.command)
        return failed(parsed.error);
    const cli::Command& start = *parsed.command;
    const std::string& query = start.application;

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
    open.request = StartRequest{start.arguments, error ? std::nullopt : std::optional(here)};
    if (!start.action.empty())
        open.request->action = start.action;
    open.request->autostart = start.autostart;
    if (!start.busService.empty())
        open.request->busService = start.busService;
    const auto made = linux_platform::LinuxWorkspace::entryStart(entry, open);
    if (!made)
        return failed(made.error());
    auto environment = linux_platform::mergedEnvironment(environ, open.environment);
    environment.insert(environment.end(), made.value().environment.begin(),
                       made.value().environment.end());
    const auto& program = made.value().command;
    const auto spawned = linux_platform::spawnDetached(
        program.front(), program, environment,
        made.value().workingFolder ? made.value().workingFolder : open.request->workingFolder);
    if (!spawned)
        return failed(describeSystemError(spawned.error().code));
    return 0;
}

int listOrRemoveRoutes(bool remove) {
    linux_platform::EntryRoutes routes(linux_platform::RouteFolders::ofTheSession({}));
    if (remove) {
        const auto remaining = routes.removeAll();
        for (const auto& file : remaining)
            std::printf("%s\n", file.c_str());
        return remaining.empty() ? 0 : 1;
    }
    for (const auto& [file, original] : routes.routes())
        std::printf("%s\t%s\n", file.c_str(), original.c_str());
    return 0;
}

} // namespace meridel::ui
