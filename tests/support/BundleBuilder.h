#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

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
    // Any other Info.plist entry, as text or as a number.
    BundleBuilder& info(const std::string& key, std::string value);
    BundleBuilder& infoNumber(const std::string& key, long value);
    BundleBuilder& plistFormat(PlistFormat format);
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
    std::map<std::string, std::variant<std::string, long>> info_;
    PlistFormat plistFormat_ = PlistFormat::xml;
    std::map<std::string, std::pair<StringsFormat, std::map<std::string, std::string>>> localized_;
};

} // namespace meridel::testing
