/*
 * Writes application bundles to disk for tests and reads back the logs left inside them. The
 * setters only store values and return the builder for chaining; nothing reaches the disk until
 * build(), which writes the property list, then the executable, then the localized strings.
 * build() changes no member and overwrites the files it writes, so a builder can be adjusted and
 * built again, but files from an earlier build that it no longer writes stay in place. The record
 * functions work in the other direction, turning a log in Contents/Resources into JSON objects.
 */
#include "BundleBuilder.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <plist/plist.h>
#include <sys/stat.h>
#include <unicode/unistr.h>

namespace meridel::testing {

namespace fs = std::filesystem;

namespace {

// Creates missing parent folders first, so callers can write straight into a new .lproj folder. A
// file that cannot be opened ends in the same exception as a failed write, because the stream
// stays in its failed state.
void writeBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!stream)
        throw std::runtime_error("cannot write " + file.string());
}

std::string serialize(plist_t root, bool binary) {
    char* data = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(root, &data, &length);
    else
        plist_to_xml(root, &data, &length);
    // The library hands over an allocated buffer, so its bytes are copied before it is freed. The
    // explicit length matters for the binary format, which may contain NUL bytes.
    std::string bytes(data, length);
    std::free(data);
    return bytes;
}

// Puts a backslash before each quote and backslash, so the text cannot end the quoted string
// early: a"b becomes "a\"b". Other characters, line breaks included, pass through unchanged.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

} // namespace

BundleBuilder::BundleBuilder(fs::path bundlePath) : path_(std::move(bundlePath)) {}

BundleBuilder& BundleBuilder::identifier(std::optional<std::string> value) {
    identifier_ = std::move(value);
    return *this;
}
BundleBuilder& BundleBuilder::executableName(std::optional<std::string> value) {
    executableName_ = std::move(value);
    return *this;
}
BundleBuilder& BundleBuilder::executableFile(bool present, unsigned mode) {
    executablePresent_ = present;
    executableMode_ = mode;
    return *this;
}
BundleBuilder& BundleBuilder::executableContents(std::string contents) {
    executableContents_ = std::move(contents);
    return *this;
}
BundleBuilder& BundleBuilder::testProgram(std::string behaviour) {
    testProgram_ = true;
    behaviour_ = std::move(behaviour);
    return *this;
}
BundleBuilder& BundleBuilder::info(const std::string& key, std::string value) {
    info_[key] = std::move(value);
    return *this;
}
BundleBuilder& BundleBuilder::infoNumber(const std::string& key, long value) {
    // Storing a long selects the number alternative of the variant, which build() checks to choose
    // the node type. An earlier text value under the same key is replaced.
    info_[key] = value;
    return *this;
}
BundleBuilder& BundleBuilder::plistFormat(PlistFormat format) {
    plistFormat_ = format;
    return *this;
}
BundleBuilder& BundleBuilder::infoPlistBytes(std::string bytes) {
    infoPlistBytes_ = std::move(bytes);
    return *this;
}
BundleBuilder& BundleBuilder::localized(const std::string& language, const std::string& key,
                                        std::string value, StringsFormat format) {
    auto& table = localized_[language];
    // The format belongs to the whole language, not to one entry: the last call for a language
    // decides how its entire file is written.
    table.first = format;
    table.second[key] = std::move(value);
    return *this;
}

fs::path BundleBuilder::build() const {
    fs::create_directories(path_ / "Contents" / "MacOS");

    // Each node set below becomes the property of its dictionary, so the single plist_free on the
    // root releases them all.
    plist_t root = plist_new_dict();
    if (identifier_)
        plist_dict_set_item(root, "CFBundleIdentifier", plist_new_string(identifier_->c_str()));
    if (executableName_)
        plist_dict_set_item(root, "CFBundleExecutable", plist_new_string(executableName_->c_str()));
    // These come after the identifier and executable name, so an entry with one of those keys
    // replaces the value set above.
    for (const auto& [key, value] : info_) {
        if (const auto* text = std::get_if<std::string>(&value))
            plist_dict_set_item(root, key.c_str(), plist_new_string(text->c_str()));
        else
            plist_dict_set_item(root, key.c_str(),
                                plist_new_uint(static_cast<uint64_t>(std::get<long>(value))));
    }
    // Given bytes win over the dictionary completely, and the chosen plist format then has no
    // effect.
    writeBytes(path_ / "Contents" / "Info.plist",
               infoPlistBytes_ ? *infoPlistBytes_
                               : serialize(root, plistFormat_ == PlistFormat::binary));
    plist_free(root);

    // Without a name there is no path to write to, so a missing CFBundleExecutable also means no
    // executable file. The mode is set last, as a separate step, because creating a file applies
    // the umask and copying one brings the source's permissions.
    if (executablePresent_ && executableName_) {
        const fs::path executable = path_ / "Contents" / "MacOS" / *executableName_;
        if (testProgram_) {
            // Copying does not create folders; it relies on the MacOS folder made at the start of
            // build().
            fs::copy_file(MERIDEL_TEST_APP_PATH, executable, fs::copy_options::overwrite_existing);
            writeBytes(path_ / "Contents" / "Resources" / "behaviour", behaviour_);
        } else {
            writeBytes(executable, executableContents_);
        }
        ::chmod(executable.c_str(), executableMode_);
    }

    for (const auto& [language, table] : localized_) {
        const fs::path file =
            path_ / "Contents" / "Resources" / (language + ".lproj") / "InfoPlist.strings";
        const auto& [format, entries] = table;
        if (format == StringsFormat::binaryPlist) {
            plist_t strings = plist_new_dict();
            for (const auto& [key, value] : entries)
                plist_dict_set_item(strings, key.c_str(), plist_new_string(value.c_str()));
            writeBytes(file, serialize(strings, true));
            plist_free(strings);
            continue;
        }
        std::string text = "/* Localized versions of Info.plist keys */\n\n";
        for (const auto& [key, value] : entries)
            text += quoted(key) + " = " + quoted(value) + ";\n";
        if (format == StringsFormat::utf16Text) {
            const auto unicode = icu::UnicodeString::fromUTF8(text);
            // Starts with the little-endian byte order mark, then writes each 16-bit unit low byte
            // first: U+00E9 becomes E9 00. A character beyond U+FFFF takes two units, and both are
            // written in order.
            std::string bytes = "\xFF\xFE";
            for (int32_t i = 0; i < unicode.length(); ++i) {
                const char16_t unit = unicode.charAt(i);
                bytes.push_back(static_cast<char>(unit & 0xFF));
                bytes.push_back(static_cast<char>(unit >> 8));
            }
            text = std::move(bytes);
        }
        writeBytes(file, text);
    }
    return path_;
}

namespace {

std::vector<nlohmann::json> jsonLines(const fs::path& file) {
    std::vector<nlohmann::json> records;
    // A log that does not exist yet gives a stream that reads nothing, so the result is empty
    // rather than an error.
    std::ifstream stream(file);
    std::string line;
    while (std::getline(stream, line)) {
        // With exceptions turned off, a line that is not valid JSON, such as one only partly
        // written, comes back as discarded and is skipped.
        auto record = nlohmann::json::parse(line, nullptr, false);
        if (!record.is_discarded())
            records.push_back(std::move(record));
    }
    return records;
}

} // namespace

// Assembles the XML as text, so no plist tree of that depth has to be built here. The identifier
// is inserted without escaping and must not contain XML markup characters.
std::string deeplyNestedInfoPlist(const std::string& identifier, std::size_t depth) {
    std::string text = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>"
                       "<key>CFBundleIdentifier</key><string>" +
                       identifier +
                       "</string><key>CFBundleExecutable</key><string>App</string>"
                       "<key>Deep</key>";
    // One level costs 15 characters, 7 for the opening tag and 8 for the closing one; the extra 32
    // leave room for the 16-character ending.
    text.reserve(text.size() + depth * 15 + 32);
    for (std::size_t i = 0; i < depth; ++i)
        text += "<array>";
    for (std::size_t i = 0; i < depth; ++i)
        text += "</array>";
    return text + "</dict></plist>\n";
}

std::vector<nlohmann::json> launchRecords(const fs::path& bundle) {
    return jsonLines(bundle / "Contents" / "Resources" / "launches.jsonl");
}

std::vector<nlohmann::json> signalRecords(const fs::path& bundle) {
    return jsonLines(bundle / "Contents" / "Resources" / "signals.jsonl");
}

std::vector<nlohmann::json> helperRecords(const fs::path& bundle) {
    return jsonLines(bundle / "Contents" / "Resources" / "helpers.jsonl");
}

std::vector<nlohmann::json> handedRecords(const fs::path& bundle) {
    return jsonLines(bundle / "Contents" / "Resources" / "handed.jsonl");
}

} // namespace meridel::testing
