#include <benchmark/benchmark.h>

#include "timezones/ExemplarCities.h"
#include "timezones/LocalTimeText.h"
#include "timezones/TimeZoneSearch.h"
#include "timezones/TimeZones.h"
#include "timezones/TimezoneCatalog.h"

namespace {

using meridel::TimezoneCatalog;
using meridel::TimezoneChoice;

// The picker rebuilds the whole list each time it opens.
void allChoices(benchmark::State& state) {
    for (auto _ : state) {
        auto choices = TimezoneCatalog::allChoices(TimezoneCatalog::displayLocale(),
                                                   std::chrono::system_clock::now());
        benchmark::DoNotOptimize(choices.data());
    }
}
BENCHMARK(allChoices)->Unit(benchmark::kMillisecond);

// The detail pane's label of one configured zone.
void oneChoice(benchmark::State& state) {
    for (auto _ : state) {
        auto choice = TimezoneChoice::make("America/New_York", TimezoneCatalog::displayLocale(),
                                           std::chrono::system_clock::now());
        benchmark::DoNotOptimize(choice.offsetText.data());
    }
}
BENCHMARK(oneChoice)->Unit(benchmark::kMicrosecond);

// One keystroke in the picker: the whole catalog searched, its texts folded beforehand. The
// argument picks the query: a short prefix that keeps most zones, an alias word, an offset,
// nothing found.
const char* const kQueries[] = {"a", "beijing", "utc+08", "são", "xyz"};

void filterKeystroke(benchmark::State& state) {
    const auto choices = TimezoneCatalog::allChoices(TimezoneCatalog::displayLocale(),
                                                     std::chrono::system_clock::now());
    const meridel::TimeZoneSearch search;
    const auto foldedTexts = search.foldedSearchTexts(choices);
    const char* query = kQueries[state.range(0)];
    for (auto _ : state) {
        auto found = search.filter(choices, foldedTexts, query);
        benchmark::DoNotOptimize(found.data());
    }
    state.SetLabel(query);
}
BENCHMARK(filterKeystroke)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// What the picker does once when it opens: every search text folded.
void foldSearchTexts(benchmark::State& state) {
    const auto choices = TimezoneCatalog::allChoices(TimezoneCatalog::displayLocale(),
                                                     std::chrono::system_clock::now());
    const meridel::TimeZoneSearch search;
    for (auto _ : state) {
        auto texts = search.foldedSearchTexts(choices);
        benchmark::DoNotOptimize(texts.data());
    }
}
BENCHMARK(foldSearchTexts)->Unit(benchmark::kMicrosecond);

// What the first picker opened in a display locale does once more: every zone's city gathered
// in that locale and in English (ICU's own caches warm after the first iteration).
void gatherCities(benchmark::State& state) {
    for (auto _ : state) {
        const meridel::ExemplarCities cities(TimezoneCatalog::displayLocale());
        benchmark::DoNotOptimize(cities.words("Pacific/Auckland").data());
    }
}
BENCHMARK(gatherCities)->Unit(benchmark::kMillisecond);

// Its baseline: the same search texts joined and searched byte for byte, without folding.
void filterWithoutFolding(benchmark::State& state) {
    const auto choices = TimezoneCatalog::allChoices(TimezoneCatalog::displayLocale(),
                                                     std::chrono::system_clock::now());
    const meridel::TimeZoneSearch search;
    for (auto _ : state) {
        std::vector<TimezoneChoice> found;
        for (const auto& choice : choices)
            if (search.searchText(choice).find("beijing") != std::string::npos)
                found.push_back(choice);
        benchmark::DoNotOptimize(found.data());
    }
}
BENCHMARK(filterWithoutFolding)->Unit(benchmark::kMicrosecond);

// The baseline the two are read against: listing the database alone.
void knownIdentifiers(benchmark::State& state) {
    for (auto _ : state) {
        auto identifiers = meridel::knownTimeZoneIdentifiers();
        benchmark::DoNotOptimize(identifiers.data());
    }
}
BENCHMARK(knownIdentifiers)->Unit(benchmark::kMillisecond);

// The detail's clock ticks every second while it shows: one tick with the formatters kept for
// the zone, against its baseline, one tick that makes them anew.
void clockTickKeptFormatters(benchmark::State& state) {
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone("Asia/Kathmandu"));
    const meridel::LocalTimeText text(*zone);
    for (auto _ : state) {
        const auto now = std::chrono::system_clock::now();
        auto time = text.time(now);
        auto date = text.date(now);
        benchmark::DoNotOptimize(time.data());
        benchmark::DoNotOptimize(date.data());
    }
}
BENCHMARK(clockTickKeptFormatters)->Unit(benchmark::kMicrosecond);

void clockTickNewFormatters(benchmark::State& state) {
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone("Asia/Kathmandu"));
    for (auto _ : state) {
        const auto now = std::chrono::system_clock::now();
        auto time = meridel::formattedTime(now, *zone);
        auto date = meridel::formattedDate(now, *zone);
        benchmark::DoNotOptimize(time.data());
        benchmark::DoNotOptimize(date.data());
    }
}
BENCHMARK(clockTickNewFormatters)->Unit(benchmark::kMicrosecond);

} // namespace
