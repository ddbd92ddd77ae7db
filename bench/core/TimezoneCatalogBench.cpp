#include <benchmark/benchmark.h>

#include "TimeZones.h"
#include "TimezoneCatalog.h"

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

// The baseline the two are read against: listing the database alone.
void knownIdentifiers(benchmark::State& state) {
    for (auto _ : state) {
        auto identifiers = meridel::knownTimeZoneIdentifiers();
        benchmark::DoNotOptimize(identifiers.data());
    }
}
BENCHMARK(knownIdentifiers)->Unit(benchmark::kMillisecond);

} // namespace
