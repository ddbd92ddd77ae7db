#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "services/Preferences.h"
#include "storage/FileIO.h"

namespace meridel::linux_platform {

// Preferences kept in one small JSON file ($XDG_CONFIG_HOME/Meridel/defaults.json), replaced
// atomically on every change. Booleans are JSON booleans; data values are objects
// {"data": "<base64>"}. Keys Meridel does not know are kept as they are. A file that cannot be
// read is moved aside to "defaults-corrupt-<local time>.json" (never overwritten), and the
// store starts empty; `loadProblem()` then tells the user what happened. When the move fails,
// it is tried again at each write and the values are kept in memory meanwhile. Nothing here
// throws: a failure is a problem text.
class FilePreferences : public Preferences {
public:
    // `now` dates a broken file set aside.
    explicit FilePreferences(std::optional<std::filesystem::path> file = std::nullopt,
                             WallClock now = &std::chrono::system_clock::now);

    static std::optional<std::filesystem::path> defaultFile();
    const std::filesystem::path& file() const { return file_; }

    bool contains(const std::string& key) const override;
    bool boolean(const std::string& key) const override;
    std::optional<std::string> data(const std::string& key) const override;
    void setBoolean(const std::string& key, bool value) override;
    void setData(const std::string& key, const std::string& bytes) override;
    void remove(const std::string& key) override;

    // The last write's problem, else the start's.
    std::optional<std::string> problem() const override {
        return saveProblem_ ? saveProblem_ : loadProblem_;
    }

    std::optional<std::string> writeProblem() const override { return saveProblem_; }

    // What went wrong reading or writing the file, for the user; nullopt when all is well.
    const std::optional<std::string>& loadProblem() const { return loadProblem_; }
    const std::optional<std::string>& saveProblem() const { return saveProblem_; }

private:
    void load();
    void save();
    // Moves the broken file aside; false when it could not.
    bool moveBrokenFileAside();

    std::filesystem::path file_;
    WallClock now_;
    nlohmann::json values_ = nlohmann::json::object();
    std::optional<std::string> loadProblem_;
    std::optional<std::string> saveProblem_;
    bool brokenFileInPlace_ = false; // a broken file not yet moved aside
    bool unreadable_ = false;        // the file exists but could not be read
};

std::string encodeBase64(std::string_view bytes);
std::optional<std::string> decodeBase64(std::string_view text);

} // namespace meridel::linux_platform
