/*
 * Decides which zone names the program may use and turns them into ICU zones. One gate,
 * isKnownTimeZone, checks a name's characters first, then ICU's data, then the disk; building a
 * zone and listing zones both go through it. A name that fails yields GMT when a zone is asked for
 * and is left out of the list. Nothing is cached, so a result follows the folder's contents at the
 * time of the call.
 */
#include "timezones/TimeZones.h"
#include "storage/FileIO.h"

#include <sstream>
#include <sys/stat.h>

#include <unicode/strenum.h>
#include <unicode/unistr.h>

namespace meridel {

namespace {

namespace fs = std::filesystem;

bool isIdentifierCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '+' || c == '-' || c == '.';
}

// Success alone is not enough: ICU also accepts custom names such as "GMT+3", which it reports
// with isSystemZone false.
bool icuKnows(std::string_view identifier) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString canonical;
    UBool isSystemZone = false;
    icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                      identifier.data(), static_cast<int32_t>(identifier.size()))),
                                  canonical, isSystemZone, status);
    return U_SUCCESS(status) && isSystemZone;
}

// stat follows symbolic links, so a zone that is a link to another zone's file counts, while a
// folder such as "America" does not.
bool hasZoneFile(std::string_view identifier, const fs::path& zoneinfoFolder) {
    struct stat status {};
    const fs::path file = zoneinfoFolder / std::string(identifier);
    return ::stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

bool hasTimeZoneIdentifierForm(std::string_view identifier) {
    // The upper bound also keeps the later casts of the length to int32_t exact.
    if (identifier.empty() || identifier.size() > 255)
        return false;
    // True before the first character and after each '/'. "/Asia" and "Asia//Tokyo" therefore fail
    // at a slash, and "Asia/" fails at the final return.
    bool segmentStart = true;
    for (const char c : identifier) {
        if (c == '/') {
            if (segmentStart)
                return false;
            segmentStart = true;
            continue;
        }
        if (!isIdentifierCharacter(c))
            return false;
        // Only the start of a segment is restricted: "Etc/GMT-5" passes, "../x" fails at its first
        // dot.
        if (segmentStart && (c == '.' || c == '-'))
            return false;
        segmentStart = false;
    }
    return !segmentStart;
}

bool isKnownTimeZone(std::string_view identifier, const fs::path& zoneinfoFolder) {
    // The form is checked first, so hasZoneFile joins only names of that form to the folder.
    return hasTimeZoneIdentifierForm(identifier) && icuKnows(identifier) &&
           hasZoneFile(identifier, zoneinfoFolder);
}

std::unique_ptr<icu::TimeZone> makeTimeZone(std::string_view identifier,
                                            const fs::path& zoneinfoFolder) {
    // ICU owns the zone getGMT returns; the caller needs a copy it can delete.
    if (!isKnownTimeZone(identifier, zoneinfoFolder))
        return std::unique_ptr<icu::TimeZone>(icu::TimeZone::getGMT()->clone());
    return std::unique_ptr<icu::TimeZone>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
            icu::StringPiece(identifier.data(), static_cast<int32_t>(identifier.size())))));
}

std::vector<std::string> knownTimeZoneIdentifiers(const fs::path& zoneinfoFolder) {
    std::vector<std::string> identifiers;
    const auto text = readFile(zoneinfoFolder / "zone.tab", 1024 * 1024);
    std::istringstream table(text ? text.value() : std::string());
    if (text) {
        // Lines: country code, coordinates, identifier, optional comment; '#' starts a comment.
        std::string line;
        while (std::getline(table, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            const auto first = line.find('\t');
            // The test for npos matters: npos + 1 wraps to 0 and would search from the line's
            // start.
            const auto second = first == std::string::npos ? first : line.find('\t', first + 1);
            if (second == std::string::npos)
                continue;
            const auto end = line.find('\t', second + 1);
            // For "CN", "+3114+12128", "Asia/Shanghai" and a comment, the tabs lie at 2, 14 and
            // 28, so 28 - 14 - 1 = 13 characters are taken from 15.
            std::string identifier = line.substr(
                second + 1, end == std::string::npos ? std::string::npos : end - second - 1);
            if (isKnownTimeZone(identifier, zoneinfoFolder))
                identifiers.push_back(std::move(identifier));
        }
    } else {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::StringEnumeration> zones(icu::TimeZone::createTimeZoneIDEnumeration(
            UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, status));
        if (U_SUCCESS(status) && zones) {
            while (const icu::UnicodeString* zone = zones->snext(status)) {
                if (U_FAILURE(status))
                    break;
                std::string identifier;
                // The enumeration owns the string and may reuse it at the next snext, so it is
                // copied out here.
                zone->toUTF8String(identifier);
                if (isKnownTimeZone(identifier, zoneinfoFolder))
                    identifiers.push_back(std::move(identifier));
            }
        }
    }
    // Both sources list places, and UTC belongs to none, so it is added separately.
    if (isKnownTimeZone("UTC", zoneinfoFolder))
        identifiers.emplace_back("UTC");
    return identifiers;
}

} // namespace meridel
