/*
 * Looks for the zone in a link's target, then in a text file's first line, both below the given
 * root. A source that is missing or whose text lacks the form of an identifier is passed over for
 * the next, so the caller gets a name in every case.
 */
#include "desktop/SystemTimeZone.h"

#include <sstream>

#include "storage/FileIO.h"
#include "timezones/TimeZones.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

std::string systemTimeZoneIdentifier(const fs::path& root) {
    std::error_code error;
    const fs::path link = fs::read_symlink(root / "etc/localtime", error);
    if (!error) {
        // "/usr/share/zoneinfo/Asia/Tokyo" or "../usr/share/zoneinfo/Asia/Tokyo": the part after
        // the last "zoneinfo" segment (zoneinfo/posix/… and zoneinfo/right/… name the same zone).
        const std::string text = link.lexically_normal().string();
        const std::string marker = "zoneinfo/";
        auto at = text.rfind(marker);
        if (at != std::string::npos) {
            std::string identifier = text.substr(at + marker.size());
            // "posix/Asia/Tokyo" becomes "Asia/Tokyo"; a name without either prefix stays whole.
            for (const char* prefix : {"posix/", "right/"})
                if (identifier.rfind(prefix, 0) == 0)
                    identifier.erase(0, std::char_traits<char>::length(prefix));
            if (hasTimeZoneIdentifierForm(identifier))
                return identifier;
        }
    }
    const auto text = readFile(root / "etc/timezone", 4096);
    std::istringstream file(text ? text.value() : std::string());
    std::string line;
    if (text && std::getline(file, line)) {
        // getline takes off only the newline, so "Asia/Tokyo \r" still has to lose its end before
        // its form is checked.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.pop_back();
        if (hasTimeZoneIdentifierForm(line))
            return line;
    }
    return "UTC";
}

} // namespace meridel::linux_platform
