#include "entries/EntryRoutes.h"

#include <system_error>

#include "PlatformTexts.h"
#include "base/CanonicalPath.h"
#include "base/SystemError.h"
#include "entries/DesktopEntry.h"
#include "entries/DesktopExec.h"
#include "entries/RoutedEntry.h"
#include "storage/FileIO.h"
#include "storage/UserFolders.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

namespace {

// An entry is far below this; a larger file is no entry to copy.
constexpr std::size_t kEntryLimit = 1024 * 1024;

bool isThere(const fs::path& file) {
    std::error_code error;
    return fs::exists(fs::symlink_status(file, error));
}

// The desktop entries directly in `folder`.
std::vector<fs::path> entriesIn(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".desktop")
            entries.push_back(it->path());
    return entries;
}

bool isInside(const fs::path& file, const fs::path& folder) {
    const auto relative = file.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

RouteFolders RouteFolders::ofTheSession(const fs::path& command) {
    RouteFolders folders;
    const fs::path data = userDataFolder().value_or(fs::path());
    const fs::path config = userConfigFolder().value_or(fs::path());
    if (!data.empty()) {
        folders.userApplications = data / "applications";
        folders.keptEntries = data / "Meridel" / "kept-entries";
    }
    if (!config.empty())
        folders.userAutostart = config / "autostart";
    folders.systemAutostart = systemAutostartFolders();
    folders.dataFolders = desktopDataFolders();
    folders.command = command;
    if (!data.empty())
        folders.userBusServices = data / "dbus-1" / "services";
    folders.systemBusServices = systemBusServiceFolders();
    return folders;
}

std::vector<fs::path> systemAutostartFolders() {
    std::vector<fs::path> folders;
    for (const auto& folder : searchFolders("XDG_CONFIG_DIRS", "/etc/xdg"))
        folders.push_back(folder / "autostart");
    return folders;
}

EntryRoutes::EntryRoutes(RouteFolders folders) : folders_(std::move(folders)) {}

fs::path EntryRoutes::originalOf(const fs::path& entry) {
    if (const auto mark = routedEntryMark(entry))
        return mark->original;
    return entry;
}

fs::path EntryRoutes::targetOf(const fs::path& entry) const {
    return folders_.userApplications /
           (desktopFileIdentifier(entry.lexically_normal(), folders_.dataFolders) + ".desktop");
}

std::optional<fs::path> EntryRoutes::systemAutostartOf(const fs::path& entry) const {
    return systemAutostartEntry(entry, folders_.systemAutostart);
}

std::optional<fs::path> systemAutostartEntry(const fs::path& entry,
                                             const std::vector<fs::path>& folders) {
    for (const auto& folder : folders) {
        const fs::path candidate = folder / entry.filename();
        std::error_code error;
        if (fs::is_regular_file(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

RouteOutcome EntryRoutes::route(const fs::path& original, const std::string& application,
                                const fs::path& target, bool autostart) {
    using Kind = RouteOutcome::Kind;
    auto text = routedEntryText(original, application, folders_.command, autostart);
    if (!text)
        return {Kind::notRouted, text.error().detail};
    // Written only when it would change: the desktop's caches are rebuilt on every write.
    if (const auto current = readFile(target, kEntryLimit);
        current && current.value() == text.value() && routedEntryMark(target))
        return {Kind::routed, {}};
    if (auto written = writeRoutedEntry(original, application, target, folders_.command, autostart);
        !written) {
        const auto& refusal = written.error();
        return {refusal.kind == RouteRefusal::Kind::usersOwnEntry ? Kind::usersOwnEntry
                : refusal.kind == RouteRefusal::Kind::notWritten  ? Kind::notWritten
                                                                  : Kind::notRouted,
                refusal.detail};
    }
    return {Kind::routed, {}};
}

bool EntryRoutes::unroute(const fs::path& target) {
    const auto mark = routedEntryMark(target);
    if (!mark)
        return true;
    // The user's own entry, kept while Meridel's stood in its place, goes back where it was in
    // one step: there is never a moment without an entry of that ID.
    if (!folders_.keptEntries.empty() && isInside(mark->original, folders_.keptEntries) &&
        isThere(mark->original)) {
        std::error_code error;
        fs::rename(mark->original, target, error);
        return !error;
    }
    return removeRoutedEntry(target);
}

void EntryRoutes::routeBusService(const fs::path& original, const std::string& application,
                                  std::set<fs::path>& wanted) {
    if (folders_.userBusServices.empty())
        return;
    const auto entry = readDesktopEntry(original, folders_.dataFolders);
    if (!entry || !entry.value().dbusActivatable)
        return;
    const auto service = systemBusService(desktopFileIdentifier(original, folders_.dataFolders),
                                          folders_.systemBusServices);
    if (!service)
        return;
    const fs::path target = folders_.userBusServices / service->filename();
    // A service file of the user's own is the user's.
    if (isThere(target) && !routedServiceOriginal(target))
        return;
    const auto text = routedServiceText(*service, application, folders_.command);
    if (!text)
        return;
    wanted.insert(target);
    originals_.insert(*service);
    if (const auto current = readFile(target, kEntryLimit); current && current.value() == *text)
        return;
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (writeFileAtomically(target, *text))
        busServicesChanged_ = true;
}

void EntryRoutes::unrouteBusServices(const std::set<fs::path>* wanted,
                                     std::vector<fs::path>* remaining) {
    if (folders_.userBusServices.empty())
        return;
    std::error_code error;
    for (fs::directory_iterator it(folders_.userBusServices, error), end; !error && it != end;
         it.increment(error)) {
        const fs::path file = it->path();
        if (file.extension() != ".service" || (wanted && wanted->count(file)) ||
            !routedServiceOriginal(file))
            continue;
        std::error_code removed;
        fs::remove(file, removed);
        if (!removed)
            busServicesChanged_ = true;
        else if (remaining)
            remaining->push_back(file);
    }
}

std::map<std::string, RouteOutcome> EntryRoutes::keep(const std::vector<RouteWish>& wishes) {
    using Kind = RouteOutcome::Kind;
    std::map<std::string, RouteOutcome> outcomes;
    std::set<fs::path> wanted;
    originals_.clear();
    for (const auto& wish : wishes) {
        auto& outcome = outcomes[wish.application];
        if (folders_.userApplications.empty() || folders_.command.empty()) {
            outcome = {Kind::notWritten, {}};
            continue;
        }
        const fs::path target = targetOf(wish.entry);
        fs::path original = originalOf(wish.entry);
        if (isThere(target) && !routedEntryMark(target)) {
            if (!wish.replaceUsersOwn || folders_.keptEntries.empty()) {
                outcome = {Kind::usersOwnEntry, target.string()};
                continue;
            }
            // Allowed to stand in for the user's own entry: a copy of it is kept to put back.
            const fs::path kept = folders_.keptEntries / target.filename();
            std::error_code error;
            fs::create_directories(folders_.keptEntries, error);
            const auto contents = readFile(target, kEntryLimit);
            if (!contents) {
                outcome = {Kind::notWritten, describeSystemError(contents.error().code)};
                continue;
            }
            if (auto copied = writeFileAtomically(kept, contents.value()); !copied) {
                outcome = {Kind::notWritten, describeSystemError(copied.error().code)};
                continue;
            }
            // Meridel's own entry may only replace the file it copied.
            if (fs::remove(target, error); error) {
                outcome = {Kind::notWritten, error.message()};
                continue;
            }
            original = kept;
        } else if (original == target) {
            outcome = {Kind::notRouted, target.string()}; // a route that names itself
            continue;
        } else if (const auto holder =
                       findDesktopEntry(target.stem().string(), folders_.dataFolders);
                   holder && canonicalBundlePath(*holder) != canonicalBundlePath(original)) {
            // The desktop starts another entry under that ID (Meridel's own entry of a program
            // named as an installed application is, or an entry earlier in the folders' order):
            // a route would change which program the desktop starts.
            outcome = {Kind::notRouted, texts::desktopIdTaken(holder->string())};
            continue;
        }
        outcome = route(original, wish.application, target);
        if (outcome.kind != Kind::routed)
            continue;
        wanted.insert(target);
        originals_.insert(original);
        routeBusService(original, wish.application, wanted);
        // The system starts the application at login through an autostart entry of its own
        // name: that start is routed too, unless the user keeps one of that name.
        if (folders_.userAutostart.empty())
            continue;
        if (const auto autostart = systemAutostartOf(originalOf(wish.entry))) {
            const fs::path autostartTarget = folders_.userAutostart / autostart->filename();
            if (isThere(autostartTarget) && !routedEntryMark(autostartTarget))
                continue;
            if (route(*autostart, wish.application, autostartTarget, true).kind == Kind::routed) {
                wanted.insert(autostartTarget);
                originals_.insert(*autostart);
            }
        }
    }
    for (const auto& folder : {folders_.userApplications, folders_.userAutostart}) {
        if (folder.empty())
            continue;
        for (const auto& file : entriesIn(folder))
            if (!wanted.count(file))
                unroute(file);
    }
    unrouteBusServices(&wanted);
    return outcomes;
}

std::vector<std::pair<fs::path, fs::path>> EntryRoutes::routes() const {
    std::vector<std::pair<fs::path, fs::path>> found;
    for (const auto& folder : {folders_.userApplications, folders_.userAutostart})
        for (const auto& file : entriesIn(folder))
            if (const auto mark = routedEntryMark(file))
                found.emplace_back(file, mark->original);
    std::error_code error;
    for (fs::directory_iterator it(folders_.userBusServices, error), end; !error && it != end;
         it.increment(error))
        if (const auto original = routedServiceOriginal(it->path()))
            found.emplace_back(it->path(), *original);
    return found;
}

std::vector<fs::path> EntryRoutes::removeAll() {
    std::vector<fs::path> remaining;
    for (const auto& folder : {folders_.userApplications, folders_.userAutostart}) {
        if (folder.empty())
            continue;
        for (const auto& file : entriesIn(folder))
            if (routedEntryMark(file) && !unroute(file))
                remaining.push_back(file);
    }
    unrouteBusServices(nullptr, &remaining);
    originals_.clear();
    return remaining;
}

} // namespace meridel::linux_platform
