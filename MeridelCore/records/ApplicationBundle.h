#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/locid.h>

#include "records/PropertyList.h"

namespace meridel {

// An opened application bundle folder (Foo.app/Contents/Info.plist, Contents/MacOS/<executable>,
// Contents/Resources/<language>.lproj/InfoPlist.strings).
class ApplicationBundle {
public:
    // Opens the bundle at `folder`, localized for `languages` (folder names of .lproj
    // localizations, best first). Fails when the folder has no readable Info.plist dictionary.
    static std::optional<ApplicationBundle> open(const std::filesystem::path& folder,
                                                 const std::vector<std::string>& languages);
    // Localized for the user's locale.
    static std::optional<ApplicationBundle> open(const std::filesystem::path& folder);

    const std::filesystem::path& folder() const { return folder_; }

    // CFBundleIdentifier when it is text.
    std::optional<std::string> bundleIdentifier() const;
    // Contents/MacOS/<CFBundleExecutable> when that is a regular executable file (links
    // followed). A CFBundleExecutable that is not a plain file name yields nothing, so the
    // executable can never lie outside the bundle.
    std::optional<std::filesystem::path> executableURL() const;
    // Where the executable should be, Contents/MacOS/<CFBundleExecutable>, whether or not a file
    // is there; nothing when CFBundleExecutable is absent or not a plain file name.
    std::optional<std::filesystem::path> executablePath() const;
    // An information value as text: the bundle's localization for the key first, then Info.plist.
    // A value that is not text counts as absent.
    std::optional<std::string> infoString(std::string_view key) const;

private:
    std::filesystem::path folder_;
    PropertyList info_;
    std::optional<PropertyList> localized_;
};

// True when the last path component ends in ".app", in any case ("Foo.APP" too).
bool hasApplicationExtension(const std::filesystem::path& path);

// The .lproj folder names that suit `locale`, best first ("zh-Hans", "zh_CN", … "zh" for
// Simplified Chinese).
std::vector<std::string> localizationCandidates(const icu::Locale& locale);

// The bundle identifier of the *.app bundle whose Contents/MacOS folder holds `executable`;
// nullopt when it runs outside a bundle.
std::optional<std::string> bundleIdentifierOfExecutable(const std::filesystem::path& executable);

} // namespace meridel
