// What a C++ program sees through ICU's default zone.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unicode/timezone.h>

// Appends one JSON line with the default zone's ID and current offset, or prints it when no output
// file is named.
int main() {
    const char* output = std::getenv("MERIDEL_EFFECT_OUTPUT");
    FILE* out = output ? std::fopen(output, "a") : stdout;
    if (!out)
        return 1;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    std::string identifier;
    icu::UnicodeString id;
    zone->getID(id).toUTF8String(identifier);
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    int32_t raw = 0, daylight = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The false says the time passed is UTC, not local. The standard offset and the daylight
    // saving come back separately in milliseconds, so both are added: -18000000 + 3600000 gives
    // -240 minutes.
    zone->getOffset(static_cast<UDate>(now), false, raw, daylight, status);
    std::fprintf(out, "{\"kind\":\"icu\",\"zone\":\"%s\",\"offsetMinutes\":%d}\n",
                 identifier.c_str(), (raw + daylight) / 60000);
    std::fclose(out);
    return 0;
}
