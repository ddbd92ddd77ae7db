/*
 * Sorts programs into roles by file name alone. An exact name is looked up in a fixed table first,
 * then names of the python and electron families are recognised with a version after them, and
 * other names get no role. Roles are bits of one mask, so a program can have several, and the
 * yes-or-no questions at the end test bits of that same answer. The kind of a transparent wrapper
 * also points to a constant that describes its command line.
 */
#include "entries/ProgramCatalog.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace meridel::linux_platform {

namespace {

using Role = ProgramRole;

// The result is a plain mask, as a combination is no enumerator: shell and scriptInterpreter give
// 1 | 2 = 3. A third role cannot be chained on, since no operator takes a mask and a role.
constexpr std::uint32_t operator|(Role a, Role b) {
    return static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b);
}
constexpr std::uint32_t only(Role role) {
    return static_cast<std::uint32_t>(role);
}

// The table keeps pointers to these constants, so they must live as long as it does. This one
// suits wrappers for which no option with a separate value is listed.
const WrapperSyntax kPlain{};
// In "env -u LANG A=1 app", LANG is the value of -u and A=1 an assignment, so app is the command.
// Without -u in the list, LANG would pass for the command.
const WrapperSyntax kEnv{{"-u", "--unset", "-C", "--chdir", "-S", "--split-string"}, 0, true};
const WrapperSyntax kNice{{"-n", "--adjustment"}, 0, false};
const WrapperSyntax kIonice{{"-c", "--class", "-n", "--classdata"}, 0, false};
// In "taskset -c 0-3 app", -c takes no value of its own; 0-3 is the one leading word and app the
// command.
const WrapperSyntax kTaskset{{}, 1, false};
const WrapperSyntax kChrt{{"-T", "-P", "-D"}, 1, false};
const WrapperSyntax kStdbuf{{"-i", "-o", "-e", "--input", "--output", "--error"}, 0, false};
const WrapperSyntax kTorsocks{{"-u", "-p", "-a", "-P"}, 0, false};
const WrapperSyntax kSystemdRun{{"-p", "--property", "-E", "--setenv", "-u", "--unit", "--slice",
                                 "--description", "--uid", "--gid", "--nice", "--working-directory",
                                 "-D"},
                                0,
                                false};

// Built on first use and kept for the life of the process. std::less<> lets a string_view be
// looked up without making a string of it.
const std::map<std::string, ProgramKind, std::less<>>& catalog() {
    // Shells are not shared runtimes, unlike the interpreters below: bash answers no to
    // isSharedRuntime, node yes.
    const auto shell = Role::shell | Role::scriptInterpreter;
    const auto interpreter = Role::scriptInterpreter | Role::sharedRuntime;
    // Takes the syntax by reference and keeps its address, so it must be given one of the
    // constants above, not a temporary.
    const auto wrapper = [](const WrapperSyntax& syntax) {
        return ProgramKind{only(Role::transparentWrapper), &syntax};
    };
    const auto intermediary = ProgramKind{only(Role::launchIntermediary)};
    static const std::map<std::string, ProgramKind, std::less<>> kPrograms = {
        // shells
        {"sh", {shell}},
        {"bash", {shell}},
        {"dash", {shell}},
        {"zsh", {shell}},
        {"ksh", {shell}},
        {"mksh", {shell}},
        // interpreters of scripts, which are shared runtimes too
        {"perl", {interpreter}},
        {"ruby", {interpreter}},
        {"node", {interpreter}},
        {"nodejs", {interpreter}},
        {"gjs", {interpreter}},
        // runtimes that run no script of a "#!" line
        {"java", {only(Role::sharedRuntime)}},
        {"electron", {only(Role::sharedRuntime)}},
        {"wine", {only(Role::sharedRuntime)}},
        {"wine64", {only(Role::sharedRuntime)}},
        {"wine-preloader", {only(Role::sharedRuntime)}},
        {"wine64-preloader", {only(Role::sharedRuntime)}},
        {"mono", {only(Role::sharedRuntime)}},
        {"dotnet", {only(Role::sharedRuntime)}},
        // transparent wrappers
        {"env", wrapper(kEnv)},
        {"nice", wrapper(kNice)},
        {"ionice", wrapper(kIonice)},
        {"taskset", wrapper(kTaskset)},
        {"chrt", wrapper(kChrt)},
        {"nohup", wrapper(kPlain)},
        {"setsid", wrapper(kPlain)},
        {"stdbuf", wrapper(kStdbuf)},
        {"prime-run", wrapper(kPlain)},
        {"gamemoderun", wrapper(kPlain)},
        {"firejail", wrapper(kPlain)},
        {"torsocks", wrapper(kTorsocks)},
        {"flatpak-spawn", wrapper(kPlain)},
        {"systemd-run", wrapper(kSystemdRun)},
        // launch intermediaries (a portal's name is cut to 15 bytes as the kernel keeps it)
        {"xdg-open", intermediary},
        {"xdg-email", intermediary},
        {"gio", intermediary},
        {"gvfs-open", intermediary},
        {"gtk-launch", intermediary},
        {"gtk4-launch", intermediary},
        {"kioclient", intermediary},
        {"kioclient5", intermediary},
        {"kioclient6", intermediary},
        {"kde-open", intermediary},
        {"kde-open5", intermediary},
        {"kde-open6", intermediary},
        {"kfmclient", intermediary},
        {"exo-open", intermediary},
        {"gnome-open", intermediary},
        {"mimeopen", intermediary},
        {"xdg-desktop-portal", intermediary},
        {"xdg-desktop-portal-gtk", intermediary},
        {"xdg-desktop-portal-gnome", intermediary},
        {"xdg-desktop-portal-kde", intermediary},
        {"xdg-desktop-portal-wlr", intermediary},
        {"flatpak-portal", intermediary},
        // package runners, bus clients, terminal launchers
        {"flatpak", {only(Role::packageRunner)}},
        {"snap", {only(Role::packageRunner)}},
        {"bwrap", {only(Role::packageRunner)}},
        {"dbus-send", {only(Role::busClient)}},
        {"gdbus", {only(Role::busClient)}},
        {"x-terminal-emulator", {only(Role::terminalLauncher)}},
    };
    return kPrograms;
}

// True for empty text too, which lets plain "python" through. Dots count as digits: "3.11" passes,
// "3-config" does not. The unsigned char matters because isdigit is undefined for negative values.
bool hasDigitsOnly(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0 || c == '.'; });
}

} // namespace

// The table comes before the families, so a name listed there keeps exactly the roles it has
// there. The comparison is case-sensitive.
ProgramKind programKind(std::string_view fileName) {
    if (const auto found = catalog().find(fileName); found != catalog().end())
        return found->second;
    // Families named with a version: python, python3, python3.11; electron12, electron25.
    if (fileName.starts_with("python") && hasDigitsOnly(fileName.substr(6)))
        return {Role::scriptInterpreter | Role::sharedRuntime};
    // Something must follow "electron" here, as the bare name is in the table. "electron25" leaves
    // "25" and matches; "electron-builder" leaves "-builder" and does not.
    if (fileName.size() > 8 && fileName.starts_with("electron") &&
        hasDigitsOnly(fileName.substr(8)))
        return {only(Role::sharedRuntime)};
    // An empty mask makes every role test false, and there is no wrapper syntax to read.
    return {};
}

// Being a shared runtime is not enough: java gives false, while python3 gives true as a script
// interpreter. Only the last part of the path counts, so /usr/bin/env is judged as env.
bool isSharedLauncher(const std::filesystem::path& program) {
    const auto kind = programKind(program);
    return kind.is(Role::shell) || kind.is(Role::scriptInterpreter) ||
           kind.is(Role::transparentWrapper) || kind.is(Role::launchIntermediary) ||
           kind.is(Role::packageRunner) || kind.is(Role::busClient) ||
           kind.is(Role::terminalLauncher);
}

bool isSharedRuntime(const std::filesystem::path& program) {
    return programKind(program).is(Role::sharedRuntime);
}

// True for shells as well, since their mask includes this role.
bool isScriptInterpreter(std::string_view fileName) {
    return programKind(fileName).is(Role::scriptInterpreter);
}

} // namespace meridel::linux_platform
