#include "MeridelBus.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "SdBus.h"
#include "base/BusInterface.h"

namespace meridel::cli {

namespace {

// A launch waits for the running instances to quit (ten seconds at most) and the start.
constexpr std::uint64_t kLaunchTimeout = 120ull * 1000 * 1000;
// A start quits nothing: it waits for the program's start alone.
constexpr std::uint64_t kStartTimeout = 30ull * 1000 * 1000;

// A call's reply, and what made it fail.
struct Reply : sdbus::Reply {
    // Expects a negative `result`. The texts are copied into strings, so the failure outlives the
    // reply it was read from.
    BusFailure failure(int result) const {
        // Set when the other side or the bus answered with an error. Otherwise the failure is
        // local, such as a reply of the wrong type, and has an errno text and an empty name.
        if (sd_bus_error_is_set(&error))
            return {error.name ? error.name : "", error.message ? error.message : ""};
        return {"", std::strerror(-result)};
    }
};

// Appends the texts to a call as an array of strings (as).
int appendTexts(sd_bus_message* call, const std::vector<std::string>& texts) {
    int result = sd_bus_message_open_container(call, 'a', "s");
    for (const auto& text : texts)
        if (result >= 0)
            result = sd_bus_message_append(call, "s", text.c_str());
    return result >= 0 ? sd_bus_message_close_container(call) : result;
}

// Reads one dictionary of the list (a{sv}) into an application.
int readApplication(sd_bus_message* message, ListedApplication& application) {
    // Reading a message moves a cursor through it, so every container entered here has to be read
    // to its end and left again before the next entry can be read.
    int result = sd_bus_message_enter_container(message, 'a', "{sv}");
    if (result < 0)
        return result;
    // Gives 0 at the end of the dictionary and a negative value on an error; the check after the
    // loop tells them apart.
    while ((result = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((result = sd_bus_message_read(message, "s", &key)) < 0)
            return result;
        // Looks at the type inside the variant without moving the cursor, so that the branch can
        // be chosen before anything is read.
        const char* contents = nullptr;
        if ((result = sd_bus_message_peek_type(message, nullptr, &contents)) < 0)
            return result;
        const std::string name(key);
        if (std::strcmp(contents, "s") == 0) {
            const char* text = nullptr;
            // Reading "v" with "s" enters the variant, takes the string and leaves the variant in
            // one step. A string under a key not named below is thereby consumed too, and dropped.
            if ((result = sd_bus_message_read(message, "v", "s", &text)) < 0)
                return result;
            std::string value(text);
            if (name == bus::kIdKey)
                application.id = value;
            else if (name == bus::kNameKey)
                application.name = value;
            else if (name == bus::kIdentifierKey)
                application.identifier = value;
            else if (name == bus::kLocationKey)
                application.location = value;
            else if (name == bus::kZoneKey)
                application.zone = value;
            else if (name == bus::kStateKey)
                application.state = value;
            else if (name == bus::kStateTextKey)
                application.stateText = value;
            else if (name == bus::kMessageKey)
                application.message = value;
        } else if (std::strcmp(contents, "au") == 0 && name == bus::kProcessesKey) {
            // An array in a variant has to be entered by hand, the variant first. With processes
            // 101 and 202, the read below succeeds twice and then gives 0 at the end of the array.
            if ((result = sd_bus_message_enter_container(message, 'v', "au")) < 0 ||
                (result = sd_bus_message_enter_container(message, 'a', "u")) < 0)
                return result;
            std::uint32_t pid = 0;
            while ((result = sd_bus_message_read(message, "u", &pid)) > 0)
                application.processes.push_back(pid);
            // The first exit leaves the array, the second the variant.
            if (result < 0 || (result = sd_bus_message_exit_container(message)) < 0 ||
                (result = sd_bus_message_exit_container(message)) < 0)
                return result;
        } else if ((result = sd_bus_message_skip(message, "v")) < 0) {
            return result; // a key of a later version: left out
        }
        // Leaves the key and value pair. This fails if part of the pair is still unread, which is
        // why unknown values are skipped above rather than ignored.
        if ((result = sd_bus_message_exit_container(message)) < 0)
            return result;
    }
    if (result < 0)
        return result;
    return sd_bus_message_exit_container(message);
}

} // namespace

std::optional<MeridelBus> MeridelBus::connect(std::string& failure) {
    sd_bus* bus = nullptr;
    const int result = sd_bus_open_user(&bus);
    if (result < 0) {
        failure = std::strerror(-result);
        return std::nullopt;
    }
    // The new object owns the connection from here on and closes it in its destructor.
    return MeridelBus(bus);
}

// The source gives up its pointer; otherwise both destructors would close the same connection.
MeridelBus::MeridelBus(MeridelBus&& other) noexcept : bus_(other.bus_) {
    other.bus_ = nullptr;
}

MeridelBus::~MeridelBus() {
    // Sends what is still queued before closing. A moved-from object passes null here, which
    // sd-bus accepts.
    sd_bus_flush_close_unref(bus_);
}

std::optional<bool> MeridelBus::hasOwner(const char* name) {
    Reply reply;
    // sd-bus writes a boolean as an int, so a bool variable here would be overrun.
    int owned = 0;
    if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", &reply.error, &reply.message,
                           "s", name) < 0 ||
        sd_bus_message_read(reply.message, "b", &owned) < 0)
        return std::nullopt;
    return owned != 0;
}

// A unique name, such as ":1.42", belongs to one connection and is not given out again while the
// bus runs. It therefore identifies this very Meridel, even if another one later takes the service
// name.
std::string MeridelBus::owner() {
    Reply reply;
    const char* unique = nullptr;
    if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetNameOwner", &reply.error, &reply.message,
                           "s", bus::kServiceName) < 0 ||
        sd_bus_message_read(reply.message, "s", &unique) < 0)
        return {};
    return unique;
}

bool MeridelBus::isRunning() {
    // A bus that could not say counts as not running.
    return hasOwner(bus::kServiceName).value_or(false);
}

bool MeridelBus::waitUntilRunning(int milliseconds) {
    return waitUntilOwned(bus::kServiceName, milliseconds);
}

bool MeridelBus::waitUntilOwned(const std::string& name, int milliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!hasOwner(name.c_str()).value_or(false)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

Answer<std::vector<ListedApplication>> MeridelBus::list() {
    Reply reply;
    int result = sd_bus_call_method(bus_, bus::kServiceName, bus::kObjectPath, bus::kInterface,
                                    bus::kList, &reply.error, &reply.message, "");
    if (result < 0)
        return {std::nullopt, reply.failure(result)};
    std::vector<ListedApplication> applications;
    if ((result = sd_bus_message_enter_container(reply.message, 'a', "a{sv}")) < 0)
        return {std::nullopt, reply.failure(result)};
    // Gives 0 while the array has entries left and a positive value at its end.
    while ((result = sd_bus_message_at_end(reply.message, false)) == 0) {
        ListedApplication application;
        // One unreadable entry fails the whole list; the entries read before it are not returned.
        if ((result = readApplication(reply.message, application)) < 0)
            return {std::nullopt, reply.failure(result)};
        applications.push_back(std::move(application));
    }
    if (result < 0)
        return {std::nullopt, reply.failure(result)};
    return {std::move(applications), {}};
}

Answer<bool> MeridelBus::launch(const std::string& application,
                                const std::vector<std::string>& arguments) {
    // The connection asked, so that its end can be told apart from a failed call: a launch
    // that Meridel began may have started the application before Meridel ended.
    const std::string asked = owner();
    Reply reply;
    sdbus::Message built;
    sd_bus_message*& call = built.message;
    int result = sd_bus_message_new_method_call(bus_, &call, bus::kServiceName, bus::kObjectPath,
                                                bus::kInterface, bus::kLaunch);
    if (result >= 0)
        result = sd_bus_message_append(call, "s", application.c_str());
    if (result >= 0)
        result = appendTexts(call, arguments);
    if (result >= 0)
        result = sd_bus_call(bus_, call, kLaunchTimeout, &reply.error, &reply.message);
    if (result >= 0)
        return {true, {}};
    BusFailure failure = reply.failure(result);
    // Meridel's own refusals, and calls the bus could not deliver, did nothing.
    const bool delivered = !failure.name.starts_with(bus::kErrorPrefix) &&
                           failure.name != SD_BUS_ERROR_SERVICE_UNKNOWN &&
                           failure.name != SD_BUS_ERROR_NAME_HAS_NO_OWNER;
    failure.ended = delivered && !asked.empty() && hasOwner(asked.c_str()) == false;
    return {std::nullopt, failure};
}

Answer<bool> MeridelBus::start(const std::string& application, const std::string& action,
                               const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& context) {
    Reply reply;
    sdbus::Message built;
    sd_bus_message*& call = built.message;
    int result = sd_bus_message_new_method_call(bus_, &call, bus::kServiceName, bus::kObjectPath,
                                                bus::kInterface, bus::kStart);
    if (result >= 0)
        result = sd_bus_message_append(call, "ss", application.c_str(), action.c_str());
    if (result >= 0)
        result = appendTexts(call, arguments);
    if (result >= 0)
        result = sd_bus_message_open_container(call, 'a', "{ss}");
    for (const auto& [key, value] : context)
        if (result >= 0)
            result = sd_bus_message_append(call, "{ss}", key.c_str(), value.c_str());
    if (result >= 0)
        result = sd_bus_message_close_container(call);
    if (result >= 0)
        result = sd_bus_call(bus_, call, kStartTimeout, &reply.error, &reply.message);
    if (result >= 0)
        return {true, {}};
    BusFailure failure = reply.failure(result);
    // Not delivered, or to a Meridel that has no Start (an older one): nothing was started.
    failure.ended = failure.name != SD_BUS_ERROR_SERVICE_UNKNOWN &&
                    failure.name != SD_BUS_ERROR_NAME_HAS_NO_OWNER &&
                    failure.name != SD_BUS_ERROR_UNKNOWN_METHOD &&
                    failure.name != SD_BUS_ERROR_UNKNOWN_OBJECT &&
                    failure.name != SD_BUS_ERROR_UNKNOWN_INTERFACE &&
                    !failure.name.starts_with(bus::kErrorPrefix);
    return {std::nullopt, failure};
}

Answer<std::vector<std::string>> MeridelBus::removeRoutes() {
    Reply reply;
    int result = sd_bus_call_method(bus_, bus::kServiceName, bus::kObjectPath, bus::kInterface,
                                    bus::kRemoveRoutes, &reply.error, &reply.message, "");
    if (result < 0)
        return {std::nullopt, reply.failure(result)};
    std::vector<std::string> remaining;
    if ((result = sd_bus_message_enter_container(reply.message, 'a', "s")) < 0)
        return {std::nullopt, reply.failure(result)};
    const char* path = nullptr;
    while ((result = sd_bus_message_read(reply.message, "s", &path)) > 0)
        remaining.emplace_back(path);
    if (result < 0)
        return {std::nullopt, reply.failure(result)};
    return {std::move(remaining), {}};
}

Answer<bool> MeridelBus::showWindow() {
    Reply reply;
    const int result =
        sd_bus_call_method(bus_, bus::kServiceName, bus::kObjectPath, bus::kInterface,
                           bus::kShowWindow, &reply.error, &reply.message, "");
    if (result < 0)
        return {std::nullopt, reply.failure(result)};
    return {true, {}};
}

Answer<bool> MeridelBus::takeoverEnabled() {
    Reply reply;
    // An int for the same reason as in hasOwner; the property's value is written straight into it.
    int enabled = 0;
    const int result =
        sd_bus_get_property_trivial(bus_, bus::kServiceName, bus::kObjectPath, bus::kInterface,
                                    bus::kTakeoverEnabled, &reply.error, 'b', &enabled);
    if (result < 0)
        return {std::nullopt, reply.failure(result)};
    return {enabled != 0, {}};
}

Answer<bool> MeridelBus::setTakeoverEnabled(bool enabled) {
    Reply reply;
    const int result = sd_bus_call_method(bus_, bus::kServiceName, bus::kObjectPath,
                                          bus::kInterface, bus::kSetTakeoverEnabled, &reply.error,
                                          &reply.message, "b", static_cast<int>(enabled));
    if (result < 0)
        return {std::nullopt, reply.failure(result)};
    // This is the value that was asked for, returned once Meridel accepted the call; it is not
    // read back.
    return {enabled, {}};
}

} // namespace meridel::cli
