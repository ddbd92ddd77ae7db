// The time zone picker as the user meets it: opening the sheet (the whole catalog made and
// laid out) and one keystroke in its search field (filter, list reset, empty state), each read
// against the catalog work alone in the same run.
#include <QApplication>
#include <QLineEdit>
#include <benchmark/benchmark.h>
#include <cstdio>

#include "timezones/TimeZoneSearch.h"
#include "timezones/TimezoneCatalog.h"
#include "window/TimeZonePickerView.h"

namespace {

using meridel::TimezoneCatalog;
using meridel::ui::TimeZonePickerView;

void openPicker(benchmark::State& state) {
    for (auto _ : state) {
        TimeZonePickerView picker("Asia/Tokyo", [](const std::string&) {});
        picker.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(picker.list());
    }
}
BENCHMARK(openPicker)->Unit(benchmark::kMillisecond);

// Baseline of opening: the catalog alone.
void catalogAlone(benchmark::State& state) {
    for (auto _ : state) {
        auto choices = TimezoneCatalog::allChoices(TimezoneCatalog::displayLocale(),
                                                   std::chrono::system_clock::now());
        benchmark::DoNotOptimize(choices.data());
    }
}
BENCHMARK(catalogAlone)->Unit(benchmark::kMillisecond);

// Typing "beijing" one letter at a time, then clearing: one iteration is one keystroke.
void keystrokeInPicker(benchmark::State& state) {
    TimeZonePickerView picker("Asia/Tokyo", [](const std::string&) {});
    picker.show();
    QApplication::processEvents();
    const QString word = "beijing";
    int typed = 0;
    for (auto _ : state) {
        typed = typed % (word.size() + 1);
        picker.searchField()->setText(word.left(typed));
        QApplication::processEvents();
        ++typed;
    }
}
BENCHMARK(keystrokeInPicker)->Unit(benchmark::kMicrosecond);

// Baseline of a keystroke: the filter alone over the same catalog and queries.
void keystrokeFilterAlone(benchmark::State& state) {
    const auto choices = TimezoneCatalog::allChoices(TimezoneCatalog::displayLocale(),
                                                     std::chrono::system_clock::now());
    const meridel::TimeZoneSearch search;
    const auto foldedTexts = search.foldedSearchTexts(choices);
    const std::string word = "beijing";
    std::size_t typed = 0;
    for (auto _ : state) {
        typed = typed % (word.size() + 1);
        auto found = search.filter(choices, foldedTexts, word.substr(0, typed));
        benchmark::DoNotOptimize(found.data());
        ++typed;
    }
}
BENCHMARK(keystrokeFilterAlone)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform says at every dialog shown that it cannot size windows by hints.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (!message.contains("propagateSizeHints"))
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
