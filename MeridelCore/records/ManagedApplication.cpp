/*
 * Gives a managed application record its derived properties, its JSON form and its hash. Reading
 * goes through a table of fields, each with its type and, where allowed, a default; the first
 * problem found is turned into a message that names the record and the key. Writing uses the same
 * key names and the text forms of id and date that reading parses, so names must change on both
 * sides together.
 */
#include "records/ManagedApplication.h"
#include "base/CompatibilityContract.h"
#include "base/Messages.h"
#include "storage/JsonFields.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace meridel {

namespace {

using nlohmann::json;

std::string recordName(std::size_t position) {
    return fill(MERIDEL_TEXT("Records", "第 %1 个应用"), {std::to_string(position)});
}

} // namespace

// The match is case-sensitive and looks only at the stored path, never at the disk.
bool ManagedApplication::isDesktopEntry() const {
    return bundlePath.ends_with(".desktop");
}

std::filesystem::path ManagedApplication::bundleURL() const {
    std::filesystem::path url(bundlePath);
    // An empty path stays empty, because adding a slash would turn it into the root folder. Using
    // += appends to the text itself, so "/Apps/Foo.app" becomes "/Apps/Foo.app/".
    if (!bundlePath.empty() && bundlePath.back() != '/' && !isDesktopEntry())
        url += "/";
    return url;
}

std::unique_ptr<icu::TimeZone> ManagedApplication::timeZone() const {
    return makeTimeZone(timeZoneIdentifier);
}

bool ManagedApplication::supportsCompatibilityMode() const {
    // The identifier must match a list entry exactly, including case.
    return std::find(std::begin(contract::kCompatibilityBundleIdentifiers),
                     std::end(contract::kCompatibilityBundleIdentifiers),
                     bundleIdentifier) != std::end(contract::kCompatibilityBundleIdentifiers);
}

bool ManagedApplication::isDingTalk() const {
    return std::find(std::begin(contract::kDingTalkBundleIdentifiers),
                     std::end(contract::kDingTalkBundleIdentifiers),
                     bundleIdentifier) != std::end(contract::kDingTalkBundleIdentifiers);
}

json ManagedApplication::toJson() const {
    return json{
        {"addedAt", formatIso8601(addedAt)},
        {"bundleIdentifier", bundleIdentifier},
        {"bundlePath", bundlePath},
        {"displayName", displayName},
        {"id", id.toString()},
        {"interceptLaunches", interceptLaunches},
        {"timeZoneIdentifier", timeZoneIdentifier},
        {"usesCompatibilityMode", usesCompatibilityMode},
    };
}

Result<ManagedApplication, RecordDecodingError> ManagedApplication::fromJson(const json& object,
                                                                             std::size_t position) {
    // Checked before the keys are read, since a number or an array has no keys to look up.
    if (!object.is_object())
        return RecordDecodingError{
            fill(MERIDEL_TEXT("Records", "%1不是对象。"), {recordName(position)})};
    using namespace json_fields;
    using R = ManagedApplication;
    // Filled field by field and returned only when no problem was found, so a half-read record
    // never reaches the caller.
    ManagedApplication record;
    // Keys are read in field order, so the first bad key in that order is the one reported.
    const auto problem = read<R>(object, record,
                                 {{"id", Kind::text,
                                   [](const json& value, R& r) {
                                       // Returning false rejects the text, and the record's id is
                                       // then left unset. An absent id gets a random one instead,
                                       // so reading the same object twice gives two different ids.
                                       const auto parsed = Uuid::parse(value.get<std::string>());
                                       if (parsed)
                                           r.id = *parsed;
                                       return parsed.has_value();
                                   },
                                   [](R& r) { r.id = Uuid::random(); }},
                                  text("displayName", &R::displayName),
                                  text("bundleIdentifier", &R::bundleIdentifier),
                                  text("bundlePath", &R::bundlePath),
                                  text("timeZoneIdentifier", &R::timeZoneIdentifier,
                                       std::string(kDefaultTimeZoneIdentifier)),
                                  flag("interceptLaunches", &R::interceptLaunches, true),
                                  flag("usesCompatibilityMode", &R::usesCompatibilityMode, false),
                                  {"addedAt", Kind::text,
                                   [](const json& value, R& r) {
                                       // An absent date becomes the time of reading, so such a
                                       // record compares unequal when read again later, unless it
                                       // was written back with its date.
                                       const auto parsed = parseIso8601(value.get<std::string>());
                                       if (parsed)
                                           r.addedAt = *parsed;
                                       return parsed.has_value();
                                   },
                                   [](R& r) { r.addedAt = currentTimestamp(); }}});
    if (!problem)
        return record;
    const std::string& key = problem->key;
    switch (problem->problem) {
    case Problem::missing:
        return RecordDecodingError{
            fill(MERIDEL_TEXT("Records", "%1缺少 %2。"), {recordName(position), key})};
    case Problem::wrongType:
        // The expected kind picks the wording: a flag holding text is reported as needing a
        // boolean, other fields as needing text.
        return RecordDecodingError{fill(problem->expected == Kind::boolean
                                            ? MERIDEL_TEXT("Records", "%1的 %2 应为布尔值。")
                                            : MERIDEL_TEXT("Records", "%1的 %2 应为文本。"),
                                        {recordName(position), key})};
    // Leaves the switch for the shared return below, which also quotes the rejected value.
    case Problem::invalid:
        break;
    }
    // Only id and addedAt have a parser that can reject text, so a key other than "id" must be the
    // date. Another parsed field would need its own message here.
    return RecordDecodingError{fill(key == "id"
                                        ? MERIDEL_TEXT("Records", "%1的 %2 不是有效的 UUID：%3。")
                                        : MERIDEL_TEXT("Records", "%1的 %2 不是有效的日期：%3。"),
                                    {recordName(position), key, problem->given})};
}

} // namespace meridel

// Covers the same eight fields that equality compares, so equal records hash alike. Changing a
// field changes the hash, so a record must not be altered while it is a key in an unordered
// container.
std::size_t std::hash<meridel::ManagedApplication>::operator()(
    const meridel::ManagedApplication& application) const noexcept {
    std::size_t seed = 0;
    const auto combine = [&seed](std::size_t value) {
        // The shifts of the running seed make order count: swapping displayName and
        // bundleIdentifier normally gives another hash. The added constant lets even a zero value
        // change a zero seed, and unsigned overflow simply wraps.
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    combine(std::hash<meridel::Uuid>{}(application.id));
    combine(std::hash<std::string>{}(application.displayName));
    combine(std::hash<std::string>{}(application.bundleIdentifier));
    combine(std::hash<std::string>{}(application.bundlePath));
    combine(std::hash<std::string>{}(application.timeZoneIdentifier));
    combine(std::hash<bool>{}(application.interceptLaunches));
    combine(std::hash<bool>{}(application.usesCompatibilityMode));
    // The time point is hashed through its tick count, widened to a fixed integer type.
    combine(std::hash<long long>{}(application.addedAt.time_since_epoch().count()));
    return seed;
}
