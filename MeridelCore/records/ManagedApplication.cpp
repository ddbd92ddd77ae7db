#include "records/ManagedApplication.h"

#include <algorithm>
#include <optional>

namespace meridel {

namespace {

using nlohmann::json;

std::string recordName(std::size_t position) {
    return "第 " + std::to_string(position) + " 个应用";
}

// Reads an optional key of the record: absent and null give nullopt; a value of another
// type is an error naming the record, the key and the expected type.
template <class T>
Result<std::optional<T>, RecordDecodingError> optionalMember(const json& object, const char* key,
                                                             std::size_t position) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::optional<T>{};
    if constexpr (std::is_same_v<T, bool>) {
        if (found->is_boolean())
            return std::optional<T>{found->get<bool>()};
        return RecordDecodingError{recordName(position) + "的 " + key + " 应为布尔值。"};
    } else {
        if (found->is_string())
            return std::optional<T>{found->get<std::string>()};
        return RecordDecodingError{recordName(position) + "的 " + key + " 应为文本。"};
    }
}

Result<std::string, RecordDecodingError> requiredString(const json& object, const char* key,
                                                        std::size_t position) {
    auto value = optionalMember<std::string>(object, key, position);
    if (!value)
        return std::move(value).error();
    if (!value.value())
        return RecordDecodingError{recordName(position) + "缺少 " + key + "。"};
    return *std::move(value).value();
}

} // namespace

bool ManagedApplication::isDesktopEntry() const {
    return bundlePath.ends_with(".desktop");
}

std::filesystem::path ManagedApplication::bundleURL() const {
    std::filesystem::path url(bundlePath);
    if (!bundlePath.empty() && bundlePath.back() != '/' && !isDesktopEntry())
        url += "/";
    return url;
}

std::unique_ptr<icu::TimeZone> ManagedApplication::timeZone() const {
    return makeTimeZone(timeZoneIdentifier);
}

bool ManagedApplication::supportsCompatibilityMode() const {
    return std::find(kCompatibilityBundleIdentifiers.begin(), kCompatibilityBundleIdentifiers.end(),
                     bundleIdentifier) != kCompatibilityBundleIdentifiers.end();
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
    if (!object.is_object())
        return RecordDecodingError{recordName(position) + "不是对象。"};
    ManagedApplication record;

    // Keys are read in field order, so the first bad key in that order is the one reported.
    auto id = optionalMember<std::string>(object, "id", position);
    if (!id)
        return std::move(id).error();
    if (id.value()) {
        const auto parsed = Uuid::parse(*id.value());
        if (!parsed)
            return RecordDecodingError{recordName(position) + "的 id 不是有效的 UUID：" +
                                       *id.value() + "。"};
        record.id = *parsed;
    } else {
        record.id = Uuid::random();
    }

    for (const auto& [key, field] : {std::pair{"displayName", &record.displayName},
                                     std::pair{"bundleIdentifier", &record.bundleIdentifier},
                                     std::pair{"bundlePath", &record.bundlePath}}) {
        auto value = requiredString(object, key, position);
        if (!value)
            return std::move(value).error();
        *field = std::move(value).value();
    }

    auto zone = optionalMember<std::string>(object, "timeZoneIdentifier", position);
    if (!zone)
        return std::move(zone).error();
    record.timeZoneIdentifier = zone.value().value_or(std::string(kDefaultTimeZoneIdentifier));

    auto intercept = optionalMember<bool>(object, "interceptLaunches", position);
    if (!intercept)
        return std::move(intercept).error();
    record.interceptLaunches = intercept.value().value_or(true);

    auto compatibility = optionalMember<bool>(object, "usesCompatibilityMode", position);
    if (!compatibility)
        return std::move(compatibility).error();
    record.usesCompatibilityMode = compatibility.value().value_or(false);

    auto added = optionalMember<std::string>(object, "addedAt", position);
    if (!added)
        return std::move(added).error();
    if (added.value()) {
        const auto parsed = parseIso8601(*added.value());
        if (!parsed)
            return RecordDecodingError{recordName(position) + "的 addedAt 不是有效的日期：" +
                                       *added.value() + "。"};
        record.addedAt = *parsed;
    } else {
        record.addedAt = currentTimestamp();
    }
    return record;
}

} // namespace meridel

std::size_t std::hash<meridel::ManagedApplication>::operator()(
    const meridel::ManagedApplication& application) const noexcept {
    std::size_t seed = 0;
    const auto combine = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    combine(std::hash<meridel::Uuid>{}(application.id));
    combine(std::hash<std::string>{}(application.displayName));
    combine(std::hash<std::string>{}(application.bundleIdentifier));
    combine(std::hash<std::string>{}(application.bundlePath));
    combine(std::hash<std::string>{}(application.timeZoneIdentifier));
    combine(std::hash<bool>{}(application.interceptLaunches));
    combine(std::hash<bool>{}(application.usesCompatibilityMode));
    combine(std::hash<long long>{}(application.addedAt.time_since_epoch().count()));
    return seed;
}
