// Saves one of Meridel's files over and over, alternating two documents, until it is killed:
//   meridel-save-loop configuration FILE DOCUMENT-A DOCUMENT-B
//       writes configuration.json through the repository; the two exact documents are written
//       first to DOCUMENT-A and DOCUMENT-B (once, for the soak to compare against)
//   meridel-save-loop defaults FILE
//       writes defaults.json through the preferences, key "soak" alternating two values
// With "--once" after FILE it saves a single time and exits.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "SaveLoop.h"
#include "desktop/FilePreferences.h"
#include "storage/ConfigurationRepository.h"

using namespace meridel;

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const std::string kind = argv[1];
    const std::filesystem::path file = argv[2];
    const bool once = argc > 3 && std::strcmp(argv[3], "--once") == 0;

    if (kind == "configuration") {
        const ConfigurationRepository repository(file);
        const ConfigurationSnapshot snapshots[] = {testing::soakSnapshot(0),
                                                   testing::soakSnapshot(1)};
        if (argc > 4) {
            std::ofstream(argv[3], std::ios::binary)
                << ConfigurationRepository::encode(snapshots[0]);
            std::ofstream(argv[4], std::ios::binary)
                << ConfigurationRepository::encode(snapshots[1]);
            return 0;
        }
        for (unsigned long i = 0;; ++i) {
            if (!repository.save(snapshots[i % 2]))
                return 1;
            if (once)
                return 0;
        }
    }
    if (kind == "defaults") {
        linux_platform::FilePreferences preferences(file);
        for (unsigned long i = 0;; ++i) {
            preferences.setData("soak", testing::soakPreference(static_cast<int>(i % 2)));
            if (preferences.saveProblem())
                return 1;
            if (once)
                return 0;
        }
    }
    return 2;
}
