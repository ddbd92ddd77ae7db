#pragma once

// The names of Meridel's interface on the session bus, for the program that serves it, the
// command line that calls it and their tests. The interface itself, with its signatures, is
// data/com.meridel.Meridel.xml, which the program serves as its introspection; tests hold these
// names to it. Plain constants and no includes: the command line has neither Qt nor the core.

namespace meridel::bus {

// Held by one Meridel of the user: a second start finds it taken.
inline constexpr const char* kServiceName = "com.meridel.Meridel";
inline constexpr const char* kObjectPath = "/com/meridel/Meridel";
inline constexpr const char* kInterface = "com.meridel.Meridel";

// The interface's members.
inline constexpr const char* kList = "List";
inline constexpr const char* kLaunch = "Launch";
inline constexpr const char* kShowWindow = "ShowWindow";
inline constexpr const char* kTakeoverEnabled = "TakeoverEnabled";
inline constexpr const char* kSetTakeoverEnabled = "SetTakeoverEnabled";
inline constexpr const char* kStatesChanged = "StatesChanged";
inline constexpr const char* kStart = "Start";
inline constexpr const char* kRemoveRoutes = "RemoveRoutes";

// The keys of Start's context: where the start was made (its working folder, its display) and
// the desktop's activation token it came with. Others are left out.
inline constexpr const char* kFolderKey = "folder";
// "1" for the session's start at login through the application's autostart entry.
inline constexpr const char* kAutostartKey = "autostart";
// The bus name whose service the session bus starts on demand (the application's desktop file
// ID), for that start.
inline constexpr const char* kBusServiceKey = "busService";
inline constexpr const char* kContextVariables[] = {"DISPLAY", "WAYLAND_DISPLAY",
                                                    "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"};

// The keys of an application's dictionary in List and StatesChanged: texts but "processes" (au),
// and "message" only for a failure. A reader leaves out keys it does not know.
inline constexpr const char* kIdKey = "id";
inline constexpr const char* kNameKey = "name";
inline constexpr const char* kIdentifierKey = "identifier";
inline constexpr const char* kLocationKey = "location";
inline constexpr const char* kZoneKey = "zone";
inline constexpr const char* kStateKey = "state";
inline constexpr const char* kStateTextKey = "stateText";
inline constexpr const char* kMessageKey = "message";
inline constexpr const char* kProcessesKey = "processes";

// The errors Launch answers with, whose message is the text for the user. Every error of
// Meridel's own begins with the prefix: it refused, and did nothing (but for NotSaved).
inline constexpr const char* kErrorPrefix = "com.meridel.Meridel.Error.";
inline constexpr const char* kUnknownApplication = "com.meridel.Meridel.Error.UnknownApplication";
inline constexpr const char* kAmbiguousApplication =
    "com.meridel.Meridel.Error.AmbiguousApplication";
inline constexpr const char* kLaunchFailed = "com.meridel.Meridel.Error.LaunchFailed";
inline constexpr const char* kBusy = "com.meridel.Meridel.Error.Busy";
// SetTakeoverEnabled's answer when the switch holds but could not be stored for the next start.
inline constexpr const char* kNotSaved = "com.meridel.Meridel.Error.NotSaved";

} // namespace meridel::bus
