#include "LinuxWorkspace.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "Launcher.h"
#include "PlatformTexts.h"
#include "base/CanonicalPath.h"
#include "base/CompatibilityContract.h"
#include "base/SystemError.h"
#include "desktop/FileViewer.h"
#include "desktop/OwnBundle.h"
#include "desktop/PrivateFiles.h"
#include "desktop/SystemdScope.h"
#include "entries/ApplicationPrograms.h"
#include "entries/DesktopEntry.h"
#include "entries/DesktopExec.h"
#include "entries/EntryRoutes.h"
#include "entries/RoutedEntry.h"
#include "records/ApplicationBundle.h"
#include "records/BundleChecks.h"

extern char** environ;

namespace meridel::linux_platform {

namespace fs = std::filesystem;

LinuxWorkspace::LinuxWorkspace(Scheduler& scheduler)
    : LinuxWorkspace(scheduler, Options{.learnedPrograms = defaultLearnedProgramsFile(),
                                        .logs = ProgramLogs::forUser()}) {}

LinuxWorkspace::LinuxWorkspace(Scheduler& scheduler, Options options)
    : scheduler_(scheduler), options_(std::move(options)), table_(ProcFs(options_.procRoot)),
      logs_(options_.logs) {
    reaper_.setHousekeeping([this] { logs_.trim(); });
    if (options_.applicationFolders.empty())
        options_.applicationFolders = defaultApplicationFolders();
    table_.setKnownBundles(installedBundles(options_.applicationFolders));
    if (options_.learnedPrograms)
        table_.setLearnedProgramsFile(*options_.learnedPrograms);

    // Notices are handed to the main thread; the observer list is read there only.
    std::weak_ptr<Observers> weakObservers = observers_;
    monitor_ = std::make_unique<ProcessMonitor>(
        table_,
        [this, weakObservers](WorkspaceNotice notice,
                              const std::shared_ptr<LinuxRunningApplication>& handle) {
            if (notice == WorkspaceNotice::didLaunch)
                keepActivationToken(*handle);
            scheduler_.post([weakObservers, notice, handle] {
                const auto observers = weakObservers.lock();
                if (!observers)
                    return;
                const auto current = *observers;
                for (const auto& [key, observer] : current)
                    if (observers->count(key))
                        observer(notice, handle);
            });
        },
        options_.scanInterval);
}

LinuxWorkspace::~LinuxWorkspace() {
    monitor_.reset();
}

namespace {

// The variables through which a desktop lets a started program bring its window forward: the
// Wayland activation token and the X11 startup notification id.
constexpr const char* kActivationVariables[] = {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"};
// How long the token of an ordinary start is kept for the start that replaces it.
constexpr auto kActivationTokenLifetime = std::chrono::seconds(30);

} // namespace

void LinuxWorkspace::keepActivationToken(const LinuxRunningApplication& process) {
    const auto location = process.bundleURL();
    if (!location || table_.isOwnLaunch(process))
        return; // a start of Meridel's own
    // One read, so that the marker and the token come from the same program: read piecemeal
    // while the process execs, Meridel's own start could lose its marker and keep its token.
    const auto values = table_.procFs().environmentValues(
        process.processIdentifier(),
        {contract::kManagedVariable, kActivationVariables[0], kActivationVariables[1]});
    if (!values || values->count(contract::kManagedVariable))
        return;
    ActivationToken token{std::chrono::steady_clock::now(), {}};
    for (const char* variable : kActivationVariables)
        if (const auto value = values->find(variable); value != values->end())
            token.variables.push_back(std::string(variable) + "=" + value->second);
    if (token.variables.empty())
        return;
    const std::lock_guard lock(activationMutex_);
    activationTokens_[canonicalBundlePath(*location)] = std::move(token);
}

std::vector<std::string> LinuxWorkspace::takeActivationToken(const fs::path& application) {
    const std::lock_guard lock(activationMutex_);
    const auto found = activationTokens_.find(canonicalBundlePath(application));
    if (found == activationTokens_.end())
        return {};
    auto variables = std::move(found->second.variables);
    const bool fresh =
        std::chrono::steady_clock::now() - found->second.seen < kActivationTokenLifetime;
    activationTokens_.erase(found);
    return fresh ? variables : std::vector<std::string>{};
}

std::vector<RunningApplicationPointer> LinuxWorkspace::runningApplications() {
    const auto handles = table_.scan();
    return {handles.begin(), handles.end()};
}

RunningApplicationPointer LinuxWorkspace::runningApplication(ProcessIdentifier processIdentifier) {
    return table_.find(processIdentifier);
}

std::optional<fs::path> LinuxWorkspace::urlForApplication(const std::string& bundleIdentifier) {
    return locateApplication(bundleIdentifier, options_.applicationFolders);
}

RunningApplicationPointer LinuxWorkspace::runningInstance(const fs::path& bundleURL) {
    const std::string location = canonicalBundlePath(bundleURL);
    for (const auto& running : table_.scan()) {
        const auto url = running->bundleURL();
        if (!running->isTerminated() && url && canonicalBundlePath(*url) == location)
            return running;
    }
    return nullptr;
}

namespace {

// The command a start of the entry runs, as the desktop or the bus made it: the command of the
// application's bus service, of its system autostart entry at login, of one of its actions (an
// action the entry does not have is refused rather than run as the entry's own start), or the
// entry's own, with what the start was asked where the desktop puts files.
Result<std::vector<std::string>, std::string>
startCommand(const DesktopEntry& entry, const fs::path& entryURL,
             const std::optional<StartRequest>& request) {
    if (request && request->busService) {
        // Only the service named as the application is.
        const std::string& name = *request->busService;
        const auto service = name == entry.identifier
                                 ? systemBusService(name, systemBusServiceFolders())
                                 : std::nullopt;
        if (auto command = service ? busServiceCommand(*service) : std::nullopt)
            return std::move(*command);
        return texts::noBusService(name);
    }
    const std::string* exec = &entry.exec;
    std::optional<DesktopEntry> autostart;
    if (request && request->autostart)
        if (const auto file = systemAutostartEntry(entryURL, systemAutostartFolders()))
            if (auto read = readDesktopEntry(*file, desktopDataFolders())) {
                autostart = std::move(read).value();
                exec = &autostart->exec;
            }
    if (request && request->action) {
        const auto action = entry.actionExecs.find(*request->action);
        if (action == entry.actionExecs.end())
            return texts::unknownAction(*request->action);
        exec = &action->second;
    }
    if (auto expanded =
            expandDesktopExec(*exec, {entry.name, entry.icon, entryURL.string()},
                              request ? request->arguments : std::vector<std::string>{}))
        return std::move(*expanded);
    return std::string(texts::kEntryWithoutCommand);
}

} // namespace

Result<LinuxWorkspace::Start, std::string>
LinuxWorkspace::entryStart(const fs::path& entryURL, const OpenConfiguration& configuration) {
    // Meridel runs the entry's command itself (also for a D-Bus-activatable entry, since bus
    // activation would drop the zone from the environment).
    const auto entry = readDesktopEntry(entryURL, desktopDataFolders());
    if (!entry)
        return entry.error() == DesktopEntryProblem::programMissing
                   ? describeSystemError(ENOENT)
                   : std::string(texts::kEntryWithoutCommand);
    const auto command = startCommand(entry.value(), entryURL, configuration.request);
    if (!command)
        return command.error();
    const bool asService = configuration.request && configuration.request->busService;
    Start start;
    start.command = command.value();
    if (configuration.environment && configuration.environment->count("TZ"))
        start.command =
            withFlatpakTimeZone(std::move(start.command), configuration.environment->at("TZ"));
    // A program that asks for a terminal runs in the one the system names: Debian's
    // alternatives point x-terminal-emulator at the user's choice, and every terminal it offers
    // takes the command after "-e".
    if (entry.value().terminal && !asService)
        start.command.insert(start.command.begin(), {"x-terminal-emulator", "-e"});
    const auto program = findProgram(start.command.front(), std::nullopt);
    if (!program)
        return describeSystemError(ENOENT);
    start.command.front() = program->string();
    if (!entry.value().workingFolder.empty() && !asService)
        start.workingFolder = entry.value().workingFolder;
    // Names the entry, as GIO's launcher does (what Meridel's own start left is not in the
    // merged environment).
    start.environment.push_back("GIO_LAUNCHED_DESKTOP_FILE=" + entryURL.string());
    // The compatibility library acts in the process started here and what it execs into, never
    // in its children; it knows that process by its parent, this launcher.
    if (configuration.environment &&
        configuration.environment->count(contract::kCompatibilityVariable))
        start.environment.push_back(std::string(contract::kLauncherPidVariable) + "=" +
                                    std::to_string(::getpid()));
    start.identifier = entry.value().identifier;
    start.name = entry.value().name;
    return start;
}

Result<LinuxWorkspace::Start, std::string>
LinuxWorkspace::bundleStart(const fs::path& bundleURL, const OpenConfiguration& configuration) {
    const auto bundle = ApplicationBundle::open(bundleURL);
    if (!bundle)
        return describeSystemError(ENOENT);
    // A missing or non-executable program is left to the exec, which reports it.
    const auto executable = bundle->executablePath();
    if (!executable)
        return std::string(texts::kBundleWithoutExecutable);
    Start start;
    start.command = {executable->string()};
    if (configuration.request)
        start.command.insert(start.command.end(), configuration.request->arguments.begin(),
                             configuration.request->arguments.end());
    start.identifier = bundle->bundleIdentifier().value_or("application");
    start.name = displayName(*bundle, bundleURL);
    return start;
}

std::vector<std::string> LinuxWorkspace::startEnvironment(const fs::path& bundleURL,
                                                          const OpenConfiguration& configuration,
                                                          const Start& start) {
    auto environment = mergedEnvironment(environ, configuration.environment);
    environment.insert(environment.end(), start.environment.begin(), start.environment.end());
    // An ordinary start of the application that Meridel just quit to start it in its zone came
    // with the desktop's activation token: the start in its place takes it over, so its window
    // comes to the front, unless it is to start in the background. Meridel's own token (if it
    // was given one) is never passed on.
    std::erase_if(environment, [](const std::string& variable) {
        return std::any_of(
            std::begin(kActivationVariables), std::end(kActivationVariables),
            [&](const char* name) { return variable.starts_with(std::string(name) + "="); });
    });
    // A start routed through Meridel brings the token the desktop gave it.
    if (configuration.activates && configuration.request && configuration.request->activation) {
        takeActivationToken(bundleURL);
        for (const auto& variable : *configuration.request->activation)
            if (std::any_of(std::begin(kActivationVariables), std::end(kActivationVariables),
                            [&](const char* known) { return variable.first == known; }))
                environment.push_back(variable.first + "=" + variable.second);
    } else if (configuration.activates) {
        for (auto& variable : takeActivationToken(bundleURL))
            environment.push_back(std::move(variable));
    }
    // The start in place of an ordinary one shows where that one was made: on its display
    // (another X server, another Wayland compositor), not necessarily Meridel's.
    if (configuration.request && configuration.request->display) {
        std::erase_if(environment, [](const std::string& variable) {
            return variable.starts_with("DISPLAY=") || variable.starts_with("WAYLAND_DISPLAY=");
        });
        for (const auto& [name, value] : *configuration.request->display)
            environment.push_back(name + "=" + value);
    }
    return environment;
}

void LinuxWorkspace::openApplication(const fs::path& bundleURL,
                                     const OpenConfiguration& configuration,
                                     OpenCompletion completion) {
    const auto finish = [&](RunningApplicationPointer started, std::optional<std::string> error) {
        scheduler_.post([completion = std::move(completion), started = std::move(started),
                         error = std::move(error)] { completion(started, error); });
    };
    // Asked for no new instance, a running instance of the application is the answer.
    if (!configuration.createsNewApplicationInstance)
        if (auto running = runningInstance(bundleURL))
            return finish(std::move(running), std::nullopt);

    auto start = isDesktopEntryPath(bundleURL) ? entryStart(bundleURL, configuration)
                                               : bundleStart(bundleURL, configuration);
    if (!start)
        return finish(nullptr, start.error());
    const auto environment = startEnvironment(bundleURL, configuration, start.value());
    // In the folder the ordinary start it replaces was made in, so that relative names given to
    // it still lead where they did.
    auto workingFolder = start.value().workingFolder;
    if (configuration.request && configuration.request->workingFolder)
        workingFolder = configuration.request->workingFolder;
    const auto& command = start.value().command;
    // Its output goes to the journal or its log, not into Meridel's.
    const auto output = logs_.open(start.value().identifier);
    const OutputStreams streams =
        output ? OutputStreams{output->output.get(), output->error.get()} : OutputStreams{};
    const auto started = std::chrono::steady_clock::now();
    const ChildReaper::ExpectedChild expected(reaper_);
    const auto spawned =
        spawnDetached(command.front(), command, environment, workingFolder, streams);
    if (!spawned)
        return finish(nullptr, describeSystemError(spawned.error().code));
    const pid_t child = spawned.value();

    // The child is the application launched, whatever /proc shows of it while its exec is under
    // way; recorded before the reaper may take an early exit away.
    std::optional<std::string> marker;
    if (configuration.environment)
        if (const auto found = configuration.environment->find(contract::kManagedVariable);
            found != configuration.environment->end())
            marker = found->second;
    const auto handle = table_.recordLaunch(child, bundleURL, marker);
    if (handle) {
        handle->setStarted(started, output ? std::optional(output->where) : std::nullopt);
        reaper_.adopt(child, [handle](const siginfo_t& ended) { handle->recordExit(ended); });
    } else {
        reaper_.adopt(child);
    }
    // The scope is asked for on the side: the launch never waits for the user's systemd.
    bus_.post([child, identifier = start.value().identifier, name = start.value().name] {
        moveIntoTransientScope(child, identifier, name);
    });
    finish(std::move(handle), std::nullopt);
}

void LinuxWorkspace::revealInFileViewer(const fs::path& bundleURL) {
    // Without its trailing slash, so that file managers select the bundle instead of opening it.
    fs::path item = bundleURL.lexically_normal();
    if (!item.has_filename() && item.has_relative_path())
        item = item.parent_path();
    std::weak_ptr<int> alive = alive_;
    bus_.post([this, alive, item] {
        if (showItemInFileManager(item))
            return;
        // No file manager on the bus: open the containing folder with the desktop's handler.
        scheduler_.post([this, alive, item] {
            if (!alive.lock())
                return;
            const fs::path folder = fs::path(canonicalBundlePath(item)).parent_path();
            const auto opened = spawnDetached("/usr/bin/xdg-open", {"xdg-open", folder.string()},
                                              mergedEnvironment(environ, std::nullopt));
            if (opened)
                reaper_.adopt(opened.value());
        });
    });
}

Subscription LinuxWorkspace::subscribe(WorkspaceObserver observer) {
    const int key = nextObserver_++;
    (*observers_)[key] = std::move(observer);
    std::weak_ptr<Observers> weak = observers_;
    return Subscription([weak, key] {
        if (auto observers = weak.lock())
            observers->erase(key);
    });
}

void LinuxWorkspace::watchBundles(const std::vector<fs::path>& bundleURLs) {
    auto known = installedBundles(options_.applicationFolders);
    known.insert(known.begin(), bundleURLs.begin(), bundleURLs.end());
    table_.setKnownBundles(known);
    monitor_->watchBundles(bundleURLs);
}

Result<DesktopEntryCandidate, DesktopEntryRefusal>
LinuxWorkspace::checkDesktopEntry(const fs::path& entryPath) {
    const auto refuse = [](ManagedApplicationError kind, std::optional<std::string> text = {}) {
        return DesktopEntryRefusal{kind, text.value_or(describe(kind))};
    };
    const fs::path standardized = standardizedPath(entryPath);
    const auto read = readDesktopEntry(standardized, desktopDataFolders());
    if (!read) {
        switch (read.error()) {
        case DesktopEntryProblem::unreadable:
        case DesktopEntryProblem::notAnApplication:
            return refuse(ManagedApplicationError::notAnApplication);
        case DesktopEntryProblem::noCommand:
            return refuse(ManagedApplicationError::missingBundleIdentifier,
                          texts::kEntryWithoutCommand);
        case DesktopEntryProblem::programMissing:
            return refuse(ManagedApplicationError::applicationNotFound);
        }
    }
    const DesktopEntry& entry = read.value();
    std::string program;
    if (entry.flatpakId) {
        program = "flatpak:" + *entry.flatpakId;
    } else if (const auto file = applicationProgram(standardized)) {
        struct stat status {};
        struct stat own {};
        if (::stat(file->c_str(), &status) == 0) {
            if (::stat(kOwnProgramLink, &own) == 0 && own.st_dev == status.st_dev &&
                own.st_ino == status.st_ino)
                return refuse(ManagedApplicationError::cannotManageItself);
            program = "file:" + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
        }
    }
    return DesktopEntryCandidate{entry.identifier, entry.name, standardized.string(), program};
}

bool LinuxWorkspace::applicationExists(const fs::path& application) {
    std::error_code error;
    return fs::exists(application, error);
}

std::optional<std::string> LinuxWorkspace::prepareReceiptFolder(const fs::path& folder) {
    return linux_platform::prepareReceiptFolder(folder);
}

bool LinuxWorkspace::isReadableFile(const fs::path& file) {
    return linux_platform::isReadableFile(file);
}

std::optional<std::string> LinuxWorkspace::readSmallFile(const fs::path& file, std::size_t limit) {
    return linux_platform::readSmallFile(file, limit);
}

void LinuxWorkspace::removeFiles(const fs::path& folder,
                                 const std::function<bool(std::string_view name)>& isUnwanted) {
    linux_platform::removeFiles(folder, isUnwanted);
}

bool LinuxWorkspace::acceptsInsertedLibrary(const fs::path& application) {
    if (!isDesktopEntryPath(application))
        return true;
    std::error_code error;
    const auto modified = fs::last_write_time(application, error);
    auto& cached = sandboxedEntries_[application];
    if (error || cached.first != modified) {
        const auto signals = applicationSignals(application);
        cached = {modified, signals.flatpakId.has_value() || signals.snapName.has_value()};
    }
    return !cached.second;
}

std::optional<fs::path> LinuxWorkspace::urlForDesktopEntry(const std::string& identifier) {
    return findDesktopEntry(identifier, desktopDataFolders());
}

} // namespace meridel::linux_platform
