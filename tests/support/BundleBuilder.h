#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace meridel::testing {

// Writes a throwaway *.app bundle folder: Contents/Info.plist (XML or binary),
// Contents/MacOS/<executable>, and localized InfoPlist.strings files.
class BundleBuilder {
public:
    enum class PlistFormat { xml, binary };
    enum class StringsFormat { utf8Text, utf16Text, binaryPlist };

    explicit BundleBuilder(std::filesystem::path bundlePath);

    // CFBundleIdentifier; nullopt leaves the key out.
    BundleBuilder& identifier(std::optional<std::string> value);
    // CFBundleExecutable; nullopt leaves the key out.
    BundleBuilder& executableName(std::optional<std::string> value);
    // Whether Contents/MacOS/<executable> is written, and with which mode and contents.
    BundleBuilder& executableFile(bool present, unsigned mode = 0755);
    BundleBuilder& executableContents(std::string contents);
    // Makes the executable a copy of the test program (see TestApp.cpp), which records each
    // start in Contents/Resources/launches.jsonl; `behaviour` goes to Contents/Resources/behaviour.
    BundleBuilder& testProgram(std::string behaviour = "");
    // Any other Info.plist entry, as text or as a number.
    BundleBuilder& info(const std::string& key, std::string value);
    BundleBuilder& infoNumber(const std::string& key, long value);
    BundleBuilder& plistFormat(PlistFormat format);
    // Writes these bytes as Contents/Info.plist in place of the entries above.
    BundleBuilder& infoPlistBytes(std::string bytes);
    // An entry of Contents/Resources/<language>.lproj/InfoPlist.strings.
    BundleBuilder& localized(const std::string& language, const std::string& key, std::string value,
                             StringsFormat format = StringsFormat::utf8Text);

    // Writes the bundle and returns its path.
    std::filesystem::path build() const;

private:
    std::filesystem::path path_;
    std::optional<std::string> identifier_ = "com.example.test";
    std::optional<std::string> executableName_ = "App";
    bool executablePresent_ = true;
    unsigned executableMode_ = 0755;
    std::string executableContents_ = "#!/bin/sh\nexit 0\n";
    bool testProgram_ = false;
    std::string behaviour_;
    std::map<std::string, std::variant<std::string, long>> info_;
    PlistFormat plistFormat_ = PlistFormat::xml;
    std::optional<std::string> infoPlistBytes_;
    std::map<std::string, std::pair<StringsFormat, std::map<std::string, std::string>>> localized_;
};

// An XML Info.plist naming `identifier` and the executable "App", with a value `depth` arrays
// deep: what a hostile or broken bundle may carry.
std::string deeplyNestedInfoPlist(const std::string& identifier, std::size_t depth);

// The starts a test program recorded in its bundle, oldest first: one JSON object per start
// with "pid", "startTicks", "arguments" and "environment".
std::vector<nlohmann::json> launchRecords(const std::filesystem::path& bundle);
// The SIGTERMs it received: "pid" and "sigtermNs" (CLOCK_MONOTONIC).
std::vector<nlohmann::json> signalRecords(const std::filesystem::path& bundle);
// The helper processes it started (behaviour "helpers=N"), in the form of its launch records.
std::vector<nlohmann::json> helperRecords(const std::filesystem::path& bundle);
// What later starts handed to it (behaviour "single-instance"): "pid" of the receiver and
// "message" with the "arguments" and "workingFolder" of the start.
std::vector<nlohmann::json> handedRecords(const std::filesystem::path& bundle);

} // namespace meridel::testing
