/*
 * Keeps settings as one JSON object in memory and writes the whole of it out after a change. The
 * constructor loads the file once; getters then read memory alone, while setters change memory
 * first and save afterwards. Two flags carry the outcome of loading into later saves: one for
 * contents that are no JSON object, one for a file that could not be read. Problems are recorded
 * as texts, not returned, so a caller has to ask for them after a setter. The Base64 functions let
 * arbitrary bytes live in JSON strings.
 */
#include "desktop/FilePreferences.h"

#include "PlatformTexts.h"

#include <cerrno>
#include <ctime>

#include "base/SystemError.h"
#include "storage/FileIO.h"
#include "storage/JsonWriter.h"
#include "storage/UserFolders.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

std::string encodeBase64(std::string_view bytes) {
    std::string text;
    // Each group of three bytes, also a partial last one, gives four characters: 4 bytes need (4 +
    // 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The unsigned cast keeps a byte of 0x80 or more from spreading its sign over the block's
        // upper bits.
        std::uint32_t block = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            block |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            block |= static_cast<std::uint8_t>(bytes[i + 2]);
        text.push_back(kAlphabet[(block >> 18) & 63]);
        text.push_back(kAlphabet[(block >> 12) & 63]);
        // Missing bytes show as '=': the single byte "A" (0x41) gives the indices 16 and 16, hence
        // "QQ==".
        text.push_back(i + 1 < bytes.size() ? kAlphabet[(block >> 6) & 63] : '=');
        text.push_back(i + 2 < bytes.size() ? kAlphabet[block & 63] : '=');
    }
    return text;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t block = 0;
        int padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            int value;
            // Padding counts in the last two places of the final group alone. Elsewhere '=' goes
            // to the alphabet search, which does not find it, so the text is refused.
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                value = 0;
                ++padding;
            } else {
                // A character after padding, as in "QQ=A", makes the text invalid.
                if (padding)
                    return std::nullopt;
                // The length of 64 leaves out the array's terminating zero, which would otherwise
                // be accepted as a 65th character.
                const char* found = std::char_traits<char>::find(kAlphabet, 64, c);
                if (!found)
                    return std::nullopt;
                value = static_cast<int>(found - kAlphabet);
            }
            block = block << 6 | static_cast<std::uint32_t>(value);
        }
        // Four values of six bits fill 24 bits, so the shift leaves exactly the first byte. One
        // '=' drops the last byte, two drop the last two.
        bytes.push_back(static_cast<char>(block >> 16));
        if (padding < 2)
            bytes.push_back(static_cast<char>(block >> 8 & 0xFF));
        if (padding < 1)
            bytes.push_back(static_cast<char>(block & 0xFF));
    }
    return bytes;
}

// Without a config folder the path stays empty: nothing is loaded, and values live in memory. The
// clock must be set before load() runs, which may need it to name a broken file.
FilePreferences::FilePreferences(std::optional<fs::path> file, WallClock now)
    : file_(file ? std::move(*file) : defaultFile().value_or(fs::path())), now_(std::move(now)) {
    load();
}

std::optional<fs::path> FilePreferences::defaultFile() {
    const auto folder = userConfigFolder();
    if (!folder)
        return std::nullopt;
    return *folder / "Meridel" / "defaults.json";
}

void FilePreferences::load() {
    if (file_.empty())
        return;
    auto bytes = readFile(file_);
    if (!bytes) {
        // No file yet is the normal first start, not a problem to report.
        if (bytes.error().code == ENOENT)
            return;
        loadProblem_ = describeFileError(kReading, file_.filename().string(), bytes.error().code);
        unreadable_ = true;
        return;
    }
    // A document nested deeper than Meridel's own ever are is treated as broken: kept aside.
    auto document = nestsDeeperThan(bytes.value()) ? json(json::value_t::discarded)
                                                   : json::parse(bytes.value(), nullptr, false);
    if (!document.is_discarded() && document.is_object()) {
        // values_ is replaced by an object or not at all; the setters rely on this, as indexing
        // another JSON type by key throws.
        values_ = std::move(document);
        return;
    }
    // Unreadable: keep the file under another name so that nothing is lost, then start afresh.
    // Should the move fail, it is tried again at every write, and values live in memory.
    brokenFileInPlace_ = true;
    moveBrokenFileAside();
}

bool FilePreferences::moveBrokenFileAside() {
    const fs::path aside =
        file_.parent_path() / ("defaults-corrupt-" + setAsideStamp(now_()) + ".json");
    std::error_code error;
    // rename() replaces an existing target, so a name already in use, or one that cannot be
    // checked, counts as a failed move.
    if (!fs::exists(aside, error) && !error && ::rename(file_.c_str(), aside.c_str()) == 0) {
        brokenFileInPlace_ = false;
        loadProblem_ = texts::preferencesSetAside(aside.filename().string());
        return true;
    }
    loadProblem_ = texts::kPreferencesNotSetAside;
    return false;
}

void FilePreferences::save() {
    if (file_.empty()) {
        saveProblem_ = texts::kNoPreferencesFolder;
        return;
    }
    // This retries a move that failed at load. Once it succeeds the flag is cleared and the write
    // goes ahead.
    if (brokenFileInPlace_ && !moveBrokenFileAside()) {
        // Never overwrite the broken file; the values stay in memory until it can be moved.
        saveProblem_ = *loadProblem_;
        return;
    }
    std::error_code error;
    if (unreadable_ && (fs::exists(file_, error) || error)) {
        // A file that could not be read is never overwritten.
        saveProblem_ = *loadProblem_;
        return;
    }
    fs::create_directories(file_.parent_path(), error);
    // Exceptions from serializing or writing become a problem text here, so they do not reach the
    // setter's caller.
    try {
        const std::string text = writePrettyJson(values_);
        if (text.size() > kMaximumReadSize) {
            // What the next start could not read is never written: it would be kept as
            // unreadable for ever, and every later setting lost.
            saveProblem_ = describeFileError(kWriting, file_.filename().string(), EFBIG);
            return;
        }
        const auto written = writeFileAtomically(file_, text);
        if (!written)
            saveProblem_ =
                describeFileError(kWriting, file_.filename().string(), written.error().code);
        else
            saveProblem_.reset();
    } catch (const std::exception&) {
        saveProblem_ = describeFileError(kWriting, file_.filename().string(), EIO);
    }
}

bool FilePreferences::contains(const std::string& key) const {
    return values_.contains(key);
}

// False stands for a missing key and for a value of another type too; contains() tells a missing
// key apart.
bool FilePreferences::boolean(const std::string& key) const {
    const auto found = values_.find(key);
    return found != values_.end() && found->is_boolean() && found->get<bool>();
}

// None covers a missing key, another shape of value and invalid Base64 alike.
std::optional<std::string> FilePreferences::data(const std::string& key) const {
    const auto found = values_.find(key);
    if (found == values_.end() || !found->is_object())
        return std::nullopt;
    const auto encoded = found->find("data");
    if (encoded == found->end() || !encoded->is_string())
        return std::nullopt;
    return decodeBase64(encoded->get_ref<const std::string&>());
}

// The new value holds in memory even if the save fails, and the next successful save writes it
// too.
void FilePreferences::setBoolean(const std::string& key, bool value) {
    values_[key] = value;
    save();
}

void FilePreferences::setData(const std::string& key, const std::string& bytes) {
    // A list of one pair that starts with a string becomes a JSON object, the shape data() looks
    // for.
    values_[key] = json{{"data", encodeBase64(bytes)}};
    save();
}

void FilePreferences::remove(const std::string& key) {
    if (values_.erase(key) == 0)
        return; // nothing changed: nothing to write
    save();
}

} // namespace meridel::linux_platform
