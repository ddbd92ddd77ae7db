#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/timezone.h>

namespace meridel {

// The zone of every new record and of every stored record that has none.
inline constexpr std::string_view kDefaultTimeZoneIdentifier = "Asia/Shanghai";

// Where the C library of a launched program reads its zone files.
inline const std::filesystem::path kSystemZoneinfoFolder = "/usr/share/zoneinfo";

// True for text of the IANA identifier form: segments of letters, digits, '_', '+', '-' and
// '.' separated by single '/', none empty or starting with '.' or '-', no leading '/'. This
// keeps a stored identifier from ever naming a path outside the zoneinfo folder.
bool hasTimeZoneIdentifierForm(std::string_view identifier);

// The platform knows a zone when it has the identifier form, ICU knows it, and the zoneinfo
// folder has its file (the launched program's C library reads that file).
bool isKnownTimeZone(std::string_view identifier,
                     const std::filesystem::path& zoneinfoFolder = kSystemZoneinfoFolder);

// The zone named by `identifier`, or the zone with offset zero from UTC when the platform
// does not know it.
std::unique_ptr<icu::TimeZone>
makeTimeZone(std::string_view identifier,
             const std::filesystem::path& zoneinfoFolder = kSystemZoneinfoFolder);

// Every zone the platform lists as known, in the database's order: the locations of the
// zoneinfo folder's zone.tab, then "UTC"; each also known by ICU. Without zone.tab, ICU's
// canonical locations that have a file.
std::vector<std::string>
knownTimeZoneIdentifiers(const std::filesystem::path& zoneinfoFolder = kSystemZoneinfoFolder);

} // namespace meridel
