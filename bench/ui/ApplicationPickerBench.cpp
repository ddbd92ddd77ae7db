// The application picker with 300 installed entries: opening it until the list is first painted,
// and one keystroke of search, each with the entries' icons (PNG from the theme, SVG by path)
// and against the same entries without icons in the same run. Icons load on the loader's
// thread, so the two should cost the same.
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QSignalSpy>
#include <benchmark/benchmark.h>
#include <fstream>

#include "UiWorld.h"
#include "window/ApplicationPicker.h"
#include "window/InstalledApplicationModel.h"

namespace {

namespace fs = std::filesystem;
using meridel::linux_platform::InstalledApplicationFolders;
using meridel::ui::ApplicationPickerDialog;

constexpr int kEntries = 300;

// Two trees of 300 entries each, one with icons and one without, below one throwaway folder.
struct Installed {
    Installed() {
        folder.write("with/icons/hicolor/index.theme",
                     "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n"
                     "[48x48/apps]\nSize=48\nType=Fixed\n");
        for (int i = 0; i < kEntries; ++i) {
            const std::string name = "app-" + std::to_string(i);
            std::string icon;
            if (i % 2 == 0) {
                QImage image(48, 48, QImage::Format_ARGB32);
                image.fill(QColor::fromHsv(i % 360, 180, 220));
                const fs::path file = folder / ("with/icons/hicolor/48x48/apps/" + name + ".png");
                fs::create_directories(file.parent_path());
                image.save(QString::fromStdString(file.string()));
                icon = name;
            } else {
                icon = folder
                           .write("svg/" + name + ".svg",
                                  "<svg xmlns='http://www.w3.org/2000/svg' width='48' "
                                  "height='48'><circle cx='24' cy='24' r='20' fill='#3a7'/></svg>")
                           .string();
            }
            const std::string keys =
                "[Desktop Entry]\nType=Application\nExec=/bin/sh\nName=Entry " + std::to_string(i) +
                "\nGenericName=Tool\nKeywords=bench;\n";
            folder.write("with/applications/" + name + ".desktop", keys + "Icon=" + icon + "\n");
            folder.write("without/applications/" + name + ".desktop", keys);
        }
    }

    InstalledApplicationFolders folders(bool icons) const {
        InstalledApplicationFolders result;
        result.systemData = {folder / (icons ? "with" : "without")};
        return result;
    }

    meridel::testing::TemporaryFolder folder;
    // The icon theme is looked up in the data folders.
    meridel::testing::ScopedEnvironment dataDirs{"XDG_DATA_DIRS",
                                                 (folder / "with").string().c_str()};
};

Installed& installed() {
    static Installed tree;
    return tree;
}

void waitUntilLoaded(ApplicationPickerDialog& picker) {
    if (picker.isLoaded())
        return;
    QSignalSpy loaded(&picker, &ApplicationPickerDialog::applicationsLoaded);
    loaded.wait(10000);
}

// From the dialog's construction to its list first painted with every application.
void openApplicationPicker(benchmark::State& state) {
    const bool icons = state.range(0) != 0;
    meridel::testing::UiWorld world;
    const auto folders = installed().folders(icons);
    for (auto _ : state) {
        ApplicationPickerDialog picker(*world.model, folders);
        picker.show();
        waitUntilLoaded(picker);
        QImage painted(picker.list()->viewport()->size(), QImage::Format_ARGB32);
        QPainter painter(&painted);
        picker.list()->viewport()->render(&painter);
        benchmark::DoNotOptimize(painted.bits());
        if (picker.list()->model()->rowCount() != kEntries)
            state.SkipWithError("the picker did not list every entry");
    }
}
BENCHMARK(openApplicationPicker)->ArgName("icons")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Typing "entry 12" one letter at a time, then clearing, with the icons in view loading: one
// iteration is one keystroke, filtered and the list painted.
void keystrokeInApplicationPicker(benchmark::State& state) {
    const bool icons = state.range(0) != 0;
    meridel::testing::UiWorld world;
    ApplicationPickerDialog picker(*world.model, installed().folders(icons));
    picker.show();
    waitUntilLoaded(picker);
    const QString word = "entry 12";
    int typed = 0;
    QImage painted(picker.list()->viewport()->size(), QImage::Format_ARGB32);
    for (auto _ : state) {
        typed = typed % (word.size() + 1);
        picker.searchField()->setText(word.left(typed));
        QPainter painter(&painted);
        picker.list()->viewport()->render(&painter);
        ++typed;
    }
}
BENCHMARK(keystrokeInApplicationPicker)
    ->ArgName("icons")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);

} // namespace
