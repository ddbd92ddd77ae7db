// Opening the main window on ten managed applications until it is first laid out and painted,
// with the English catalogue installed (every text looked up in it) against the texts as written.
// The two alternate within each iteration, so that both meet the same caches and the same
// process; the counters give each one's mean and what the catalogue adds. Loading the catalogue,
// which the program does once at start, is measured apart. Goal: the catalogue adds at most 5 ms.
#include <QApplication>
#include <benchmark/benchmark.h>
#include <chrono>

#include "ProgramTranslations.h"
#include "UiWorld.h"
#include "base/LanguageChoice.h"
#include "window/ContentView.h"

namespace {

using meridel::LanguageChoice;
using meridel::qt_platform::ProgramTranslations;

const LanguageChoice kEnglish{"en", "en_US"};
const LanguageChoice kChinese{{}, "zh_Hans_CN"};

// Opens the window once in `language`; the seconds it took.
double openWindowIn(const LanguageChoice& language, meridel::testing::UiWorld& world) {
    const ProgramTranslations translations(language, MERIDEL_CATALOGUES);
    const auto start = std::chrono::steady_clock::now();
    {
        meridel::ui::ContentView window(*world.adapter);
        window.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.grab());
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return took.count();
}

void openWindow(benchmark::State& state) {
    if (!ProgramTranslations(kEnglish, MERIDEL_CATALOGUES).loaded()) {
        state.SkipWithError("the English catalogue is not built");
        return;
    }
    meridel::testing::UiWorld world;
    for (int i = 0; i < 10; ++i)
        world.add("Application " + std::to_string(i), "com.example.app" + std::to_string(i));
    world.settle();
    double written = 0;
    double translated = 0;
    for (auto _ : state) {
        written += openWindowIn(kChinese, world);
        translated += openWindowIn(kEnglish, world);
    }
    const double count = double(state.iterations());
    state.counters["asWritten_ms"] = written / count * 1e3;
    state.counters["withCatalogue_ms"] = translated / count * 1e3;
    state.counters["catalogueAdds_ms"] = (translated - written) / count * 1e3;
}
BENCHMARK(openWindow)->Unit(benchmark::kMillisecond);

// Choosing the language and loading its catalogue, as the program does at start.
void loadCatalogue(benchmark::State& state) {
    for (auto _ : state) {
        const ProgramTranslations translations(kEnglish, MERIDEL_CATALOGUES);
        benchmark::DoNotOptimize(translations.loaded());
    }
}
BENCHMARK(loadCatalogue)->Unit(benchmark::kMillisecond);

} // namespace
