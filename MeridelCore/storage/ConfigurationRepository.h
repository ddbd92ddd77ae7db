#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"
#include "storage/ConfigurationRepositoryError.h"
#include "storage/ConfigurationSnapshot.h"
#include "storage/FileIO.h"
#include "timezones/TimeZones.h"

namespace meridel {

// Reads, validates and writes the configuration file, and keeps a copy of a file that
// failed to load. Holds nothing but the file's location; caches nothing.
class ConfigurationRepository {
public:
    // `fileURL` as given, or the default location when none is given. `now` dates backups;
    // `zoneinfoFolder` is where accepted zones must have their file.
    explicit ConfigurationRepository(std::optional<std::filesystem::path> fileURL = std::nullopt,
                                     WallClock now = &std::chrono::system_clock::now,
                                     std::filesystem::path zoneinfoFolder = kSystemZoneinfoFolder);

    // <user data folder>/Meridel/configuration.json; nullopt when the user has no data folder.
    static std::optional<std::filesystem::path> defaultFileURL();

    // Empty when no location could be formed; loading then finds nothing and saving fails.
    const std::filesystem::path& fileURL() const { return fileURL_; }

    // A missing file is version 1 without applications. Otherwise the whole document is
    // decoded, then its version checked, then the records walked in file order: the first
    // duplicate bundle identifier or unknown zone fails the load.
    Result<ConfigurationSnapshot, ConfigurationLoadError> load() const;

    // Creates the folder if needed and replaces the file atomically.
    Status<ConfigurationSaveError> save(const ConfigurationSnapshot& snapshot) const;

    // Copies the file to "configuration-corrupt-<local yyyyMMdd-HHmmss>.json" beside it, leaving
    // the file in place. Returns the text to append to the load failure: "" when there is no
    // file, "；原文件已备份为 <name>。", or "；备份原文件失败：<why>".
    std::string backupCorruptConfiguration() const;

    // The document's exact bytes: sorted keys, two-space indentation, `"key" : value`.
    static std::string encode(const ConfigurationSnapshot& snapshot);
    static Result<ConfigurationSnapshot, ConfigurationLoadError>
    decode(std::string_view bytes,
           const std::filesystem::path& zoneinfoFolder = kSystemZoneinfoFolder);

private:
    std::filesystem::path fileURL_;
    WallClock now_;
    std::filesystem::path zoneinfoFolder_;
};

} // namespace meridel
