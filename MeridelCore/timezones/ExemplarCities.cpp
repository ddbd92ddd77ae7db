/*
 * Builds, for one locale, a map from zone identifier to the city words a search should also match.
 * The constructor walks ICU's zone identifiers, resolves each to its canonical zone, and looks up
 * the city in the locale and in English through cityIn. `of` keeps one finished instance per
 * locale name for the life of the process, and words only reads from it.
 */
#include "timezones/ExemplarCities.h"

#include <memory>
#include <mutex>

#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/tznames.h>

namespace meridel {

namespace {

std::unique_ptr<icu::TimeZoneNames> namesIn(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::TimeZoneNames> names(icu::TimeZoneNames::createInstance(locale, status));
    return U_SUCCESS(status) ? std::move(names) : nullptr;
}

std::string cityIn(const icu::TimeZoneNames* names, const icu::UnicodeString& canonical) {
    std::string city;
    if (!names)
        return city;
    icu::UnicodeString name;
    names->getExemplarLocationName(canonical, name);
    // ICU marks the name bogus when it has no city for the zone; the result then stays empty.
    if (!name.isBogus())
        name.toUTF8String(city);
    return city;
}

} // namespace

const ExemplarCities& ExemplarCities::of(const icu::Locale& locale) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<const ExemplarCities>, std::less<>> gathered;
    // Held while a locale is being gathered, so a second caller waits instead of repeating the
    // work. Entries are never removed and each object sits behind its own pointer, so the returned
    // reference stays valid as the map grows.
    const std::lock_guard lock(mutex);
    auto& cities = gathered[locale.getName()];
    if (!cities)
        cities = std::make_unique<const ExemplarCities>(locale);
    return *cities;
}

ExemplarCities::ExemplarCities(const icu::Locale& locale) {
    const auto local = namesIn(locale);
    const auto english = namesIn(icu::Locale::getEnglish());
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::StringEnumeration> identifiers(
        icu::TimeZone::createEnumeration(status));
    // Without the list of zones the object stays empty but usable: words then answers with an
    // empty view.
    if (U_FAILURE(status) || !identifiers)
        return;
    // ICU keeps a zone's names under its canonical identifier; the aliases share them.
    struct Cities {
        std::string local;
        std::string english;
    };
    std::map<std::string, Cities, std::less<>> byCanonical;
    while (const icu::UnicodeString* identifier = identifiers->snext(status)) {
        if (U_FAILURE(status))
            break;
        icu::UnicodeString canonical;
        UBool isSystem = false;
        // A status of its own, so one identifier that cannot be resolved is skipped without ending
        // the enumeration.
        UErrorCode canonicalStatus = U_ZERO_ERROR;
        icu::TimeZone::getCanonicalID(*identifier, canonical, isSystem, canonicalStatus);
        if (U_FAILURE(canonicalStatus) || canonical.isEmpty())
            continue;
        std::string key;
        canonical.toUTF8String(key);
        // Aliases of a zone reuse the cities found for the first of them, so ICU is asked once per
        // canonical zone.
        auto found = byCanonical.find(key);
        if (found == byCanonical.end())
            found = byCanonical
                        .emplace(std::move(key), Cities{cityIn(local.get(), canonical),
                                                        cityIn(english.get(), canonical)})
                        .first;
        std::string name;
        identifier->toUTF8String(name);
        // A city the identifier spells already ("Tokyo" in "Asia/Tokyo") adds nothing to search
        // but length; "New York" stays beside "America/New_York" for the space typed.
        std::string words;
        // With a Chinese locale, Pacific/Auckland takes "奥克兰" and drops "Auckland", which the
        // identifier contains. With an English one, America/New_York takes "New York" once, since
        // the second copy is already in `words`.
        for (const std::string* city : {&found->second.local, &found->second.english}) {
            if (city->empty() || name.find(*city) != std::string::npos ||
                words.find(*city) != std::string::npos)
                continue;
            if (!words.empty())
                words.push_back(' ');
            words.append(*city);
        }
        if (!words.empty())
            words_.emplace(std::move(name), std::move(words));
    }
}

// The view points into words_ and lives as long as this object. An unknown identifier and one that
// gained no words give the same empty result.
std::string_view ExemplarCities::words(std::string_view identifier) const {
    const auto found = words_.find(identifier);
    return found == words_.end() ? std::string_view() : std::string_view(found->second);
}

} // namespace meridel
