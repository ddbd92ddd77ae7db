/*
 * Keeps the managed applications in a JSON file. Loading reads the bytes and decodes them,
 * checking syntax, fields, records, version, and last duplicates and time zones, and stops at the
 * first problem; saving encodes a snapshot and writes it atomically. A missing file, or no known
 * place for one, loads as an empty snapshot, while an unreadable or malformed file is an error.
 * The backup copies the file beside itself and returns text that starts with a separator, ready to
 * follow another message.
 */
#include "storage/ConfigurationRepository.h"
#include "base/Messages.h"
#include "storage/JsonFields.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "base/SystemError.h"
#include "storage/FileIO.h"
#include "storage/JsonWriter.h"
#include "storage/UserFolders.h"

namespace meridel {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

ConfigurationLoadError decodingError(const std::string& detail) {
    return {ConfigurationDecodingError{
        fill(MERIDEL_TEXT("Configuration", "配置文件格式不正确，%1"), {detail})}};
}

// Line and column (from 1) of a byte offset, for syntax errors a person can find.
std::pair<std::size_t, std::size_t> lineAndColumn(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so columns
            // count characters: in "é{" the brace has byte offset 2 but column 2, not 3.
            ++column;
        }
    }
    return {line, column};
}

// The document's version: an integer, or a number with an integral value.
std::optional<std::int64_t> integerValue(const json& value) {
    // is_number_integer is also true for unsigned numbers, and the parser stores a plain 1 as
    // unsigned; those go to the next branch for their range check.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The bound lies below 2^63 (about 9.22e18), so the cast cannot overflow. 1.0 gives 1,
        // while 1.5 gives nothing.
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.0e18)
            return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

} // namespace

// A given path is used as it is, otherwise the default one. When there is no user data folder
// either, the path stays empty, and loading, saving and backing up each test for that first.
ConfigurationRepository::ConfigurationRepository(std::optional<fs::path> fileURL, WallClock now,
                                                 fs::path zoneinfoFolder)
    : fileURL_(fileURL ? std::move(*fileURL) : defaultFileURL().value_or(fs::path())),
      now_(std::move(now)), zoneinfoFolder_(std::move(zoneinfoFolder)) {}

std::optional<fs::path> ConfigurationRepository::defaultFileURL() {
    const auto folder = userDataFolder();
    if (!folder)
        return std::nullopt;
    return *folder / "Meridel" / "configuration.json";
}

std::string ConfigurationRepository::encode(const ConfigurationSnapshot& snapshot) {
    json applications = json::array();
    for (const auto& application : snapshot.applications)
        applications.push_back(application.toJson());
    return writePrettyJson(
        json{{"applications", std::move(applications)}, {"version", snapshot.version}});
}

Result<ConfigurationSnapshot, ConfigurationLoadError>
ConfigurationRepository::decode(std::string_view bytes, const fs::path& zoneinfoFolder) {
    json document;
    try {
        document = json::parse(bytes);
    } catch (const json::parse_error& error) {
        const auto [line, column] = lineAndColumn(bytes, error.byte > 0 ? error.byte - 1 : 0);
        return decodingError(
            fill(MERIDEL_TEXT("Configuration", "第 %1 行第 %2 列附近不是有效的 JSON。"),
                 {std::to_string(line), std::to_string(column)}));
    } catch (const json::exception&) {
        // A number too large for any JSON number type ("1E400") is reported without a position.
        return decodingError(
            MERIDEL_TEXT("Configuration", "文件中有超出范围的数值，不是有效的 JSON。"));
    }
    if (!document.is_object())
        return decodingError(MERIDEL_TEXT("Configuration", "文件的顶层应为对象。"));

    // Keys in the order of the document's fields: the version, then the applications.
    struct Parts {
        std::int64_t version = 0;
        // Points into the parsed document, so it is valid only while that document lives and stays
        // unchanged.
        const json* applications = nullptr;
    } parts;
    using namespace json_fields;
    const auto problem = read<Parts>(document, parts,
                                     {{"version", Kind::number,
                                       [](const json& value, Parts& p) {
                                           const auto number = integerValue(value);
                                           // The 0 is only a filler: an unusable number also
                                           // returns false, which rejects the field.
                                           p.version = number.value_or(0);
                                           return number.has_value();
                                       },
                                       nullptr},
                                      {"applications", Kind::array,
                                       [](const json& value, Parts& p) {
                                           p.applications = &value;
                                           return true;
                                       },
                                       nullptr}});
    if (problem) {
        if (problem->problem == Problem::missing)
            return decodingError(fill(MERIDEL_TEXT("Configuration", "缺少 %1。"), {problem->key}));
        return decodingError(problem->key == "version"
                                 ? MERIDEL_TEXT("Configuration", "version 应为整数。")
                                 : MERIDEL_TEXT("Configuration", "applications 应为数组。"));
    }
    const json* list = parts.applications;

    ConfigurationSnapshot snapshot;
    snapshot.applications.reserve(list->size());
    std::size_t position = 0;
    for (const auto& element : *list) {
        // Positions are passed counting from 1, and the first record that fails ends the decoding
        // with its own description.
        auto record = ManagedApplication::fromJson(element, ++position);
        if (!record)
            return decodingError(std::move(record).error().description);
        snapshot.applications.push_back(std::move(record).value());
    }

    // Compared only after the records were read, so a file with both a bad record and another
    // version reports the record.
    if (parts.version != ConfigurationSnapshot::kCurrentVersion)
        return ConfigurationLoadError{
            ConfigurationRepositoryError::unsupportedVersion(parts.version)};

    std::set<std::string, std::less<>> seen;
    for (const auto& application : snapshot.applications) {
        // Within one record the identifier comes before the time zone: a second entry with the
        // same identifier is reported as a duplicate even if its zone is unknown too.
        if (!seen.insert(application.bundleIdentifier).second)
            return ConfigurationLoadError{ConfigurationRepositoryError::duplicateBundleIdentifier(
                application.bundleIdentifier)};
        if (!isKnownTimeZone(application.timeZoneIdentifier, zoneinfoFolder))
            return ConfigurationLoadError{
                ConfigurationRepositoryError::invalidTimeZone(application.timeZoneIdentifier)};
    }
    snapshot.version = ConfigurationSnapshot::kCurrentVersion;
    return snapshot;
}

Result<ConfigurationSnapshot, ConfigurationLoadError> ConfigurationRepository::load() const {
    if (fileURL_.empty())
        return ConfigurationSnapshot{};
    auto bytes = readFile(fileURL_);
    if (!bytes) {
        const int code = bytes.error().code;
        // Only a file that does not exist counts as an empty configuration. Any other failure,
        // such as denied permission, must stay an error, or the caller would take an unreadable
        // file for one without applications.
        if (code == ENOENT)
            return ConfigurationSnapshot{};
        return ConfigurationLoadError{ConfigurationReadError{
            describeFileError(kReading, fileURL_.filename().string(), code)}};
    }
    return decode(bytes.value(), zoneinfoFolder_);
}

Status<ConfigurationSaveError>
ConfigurationRepository::save(const ConfigurationSnapshot& snapshot) const {
    // Unlike loading, saving without a path fails, since the snapshot would otherwise be lost
    // without a word.
    if (fileURL_.empty())
        return ConfigurationSaveError{
            MERIDEL_TEXT("Configuration", "找不到用户的数据文件夹，无法确定配置文件的位置。")};
    const fs::path folder = fileURL_.parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    // create_directories returns false for a folder that already exists, so the error code decides
    // here and not the result.
    if (error)
        return ConfigurationSaveError{
            describeFileError(kCreatingFolder, folder.string(), error.value())};
    const auto written = writeFileAtomically(fileURL_, encode(snapshot));
    if (!written)
        return ConfigurationSaveError{
            describeFileError(kWriting, fileURL_.filename().string(), written.error().code)};
    return Success{};
}

// Empty text means there was nothing to copy; otherwise the text names the copy or tells why
// copying failed. The original stays in place either way.
std::string ConfigurationRepository::backupCorruptConfiguration() const {
    if (fileURL_.empty())
        return {};
    std::error_code error;
    if (!fs::exists(fileURL_, error))
        return {};

    const std::string name = "configuration-corrupt-" + setAsideStamp(now_()) + ".json";
    const std::string original = fileURL_.filename().string();
    const auto failure = [&](int code) {
        return fill(MERIDEL_TEXT("Configuration", "；备份原文件失败：无法将“%1”拷贝为“%2”：%3。"),
                    {original, name, describeSystemError(code)});
    };
    auto bytes = readFile(fileURL_);
    if (!bytes)
        return failure(bytes.error().code);
    // Created exclusively, so an earlier copy with the same name is never overwritten; the clash
    // comes back as a failure and is reported in the text.
    const auto copied = createFileExclusively(fileURL_.parent_path() / name, bytes.value());
    if (!copied)
        return failure(copied.error().code);
    return fill(MERIDEL_TEXT("Configuration", "；原文件已备份为 %1。"), {name});
}

} // namespace meridel
