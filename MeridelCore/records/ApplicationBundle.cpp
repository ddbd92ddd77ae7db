/*
 * Reads an application bundle folder and answers questions about its identity, its executable and
 * its display texts. Opening parses Info.plist first, since nothing else is usable without it,
 * then picks a single .lproj folder from a ranked list of language names and loads its strings if
 * they can be read. Text lookups then go through the localized strings before Info.plist, while
 * identifier and executable come from Info.plist alone.
 */
#include "records/ApplicationBundle.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "storage/FileIO.h"

namespace meridel {

namespace {

namespace fs = std::filesystem;

// Keeps the first position of a repeated value, so rank is never lowered by a later duplicate.
// Empty values are dropped, which lets callers pass the result of legacyLanguageName without
// checking it.
void addUnique(std::vector<std::string>& list, std::string value) {
    if (!value.empty() && std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(std::move(value));
}

// Old bundles name their localizations in English ("English.lproj").
std::string legacyLanguageName(std::string_view language) {
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"en", "English"}, {"fr", "French"},  {"de", "German"}, {"ja", "Japanese"},
        {"es", "Spanish"}, {"it", "Italian"}, {"nl", "Dutch"}};
    for (const auto& [code, name] : kNames)
        if (code == language)
            return std::string(name);
    return {};
}

std::optional<PropertyList> readStrings(const fs::path& file) {
    auto bytes = readFile(file, PropertyList::kMaximumSize);
    if (!bytes)
        return std::nullopt;
    return PropertyList::parseStrings(bytes.value());
}

} // namespace

// Goes from the most specific name to the least: de_AT gives "de-AT", "de_AT", "de", "German". A
// locale without a language gives an empty list, leaving only the development region to try.
std::vector<std::string> localizationCandidates(const icu::Locale& locale) {
    const std::string language = locale.getLanguage();
    const std::string script = locale.getScript();
    const std::string country = locale.getCountry();
    std::vector<std::string> candidates;
    if (language.empty())
        return candidates;
    // Chinese is chosen by script, and the country decides only when the locale names no script.
    // So zh_HK counts as traditional and gives "zh-Hant", "zh_HK", "zh-HK", "zh_TW", "zh_Hant",
    // "zh".
    if (language == "zh") {
        const bool traditional =
            script == "Hant" ||
            (script.empty() && (country == "TW" || country == "HK" || country == "MO"));
        const std::string chineseScript = traditional ? "Hant" : "Hans";
        addUnique(candidates, "zh-" + chineseScript);
        if (!country.empty()) {
            addUnique(candidates, "zh_" + country);
            addUnique(candidates, "zh-" + country);
        }
        addUnique(candidates, traditional ? "zh_TW" : "zh_CN");
        addUnique(candidates, "zh_" + chineseScript);
        addUnique(candidates, "zh");
        return candidates;
    }
    if (!script.empty())
        addUnique(candidates, language + "-" + script);
    if (!country.empty()) {
        addUnique(candidates, language + "-" + country);
        addUnique(candidates, language + "_" + country);
    }
    addUnique(candidates, language);
    addUnique(candidates, legacyLanguageName(language));
    return candidates;
}

std::optional<ApplicationBundle> ApplicationBundle::open(const fs::path& folder) {
    return open(folder, localizationCandidates(icu::Locale::getDefault()));
}

std::optional<ApplicationBundle>
ApplicationBundle::open(const fs::path& folder, const std::vector<std::string>& languages) {
    auto bytes = readFile(folder / "Contents" / "Info.plist", PropertyList::kMaximumSize);
    if (!bytes)
        return std::nullopt;
    auto info = PropertyList::parse(bytes.value());
    if (!info)
        return std::nullopt;

    ApplicationBundle bundle;
    bundle.folder_ = folder;
    bundle.info_ = std::move(*info);

    // As the platform does, one localization is chosen: the first of the user's languages that
    // the bundle has, else its development region.
    std::vector<std::string> wanted = languages;
    // Added after the user's languages, so the region is a last resort. A region of "en" also
    // brings in "English" for bundles with old folder names.
    if (const auto region = bundle.info_.string("CFBundleDevelopmentRegion")) {
        addUnique(wanted, *region);
        addUnique(wanted, legacyLanguageName(*region));
    }
    const fs::path resources = folder / "Contents" / "Resources";
    for (const auto& language : wanted) {
        // These names become part of a path, and the region comes from the bundle itself. A slash
        // or a leading dot, as in "../Other", could lead out of Resources.
        if (language.find('/') != std::string::npos || language.starts_with('.'))
            continue;
        const fs::path localization = resources / (language + ".lproj");
        // With an error code, a folder that is missing or can't be examined reads as false instead
        // of throwing.
        std::error_code error;
        if (!fs::is_directory(localization, error))
            continue;
        // The search ends at the first folder that exists, even when its strings can't be read, so
        // texts of two languages are never mixed.
        bundle.localized_ = readStrings(localization / "InfoPlist.strings");
        break;
    }
    return bundle;
}

std::optional<std::string> ApplicationBundle::bundleIdentifier() const {
    return info_.string("CFBundleIdentifier");
}

std::optional<fs::path> ApplicationBundle::executablePath() const {
    const auto name = info_.string("CFBundleExecutable");
    // The name must stay one path component: "a/b" or ".." would leave the MacOS folder, and a NUL
    // would cut the path short once it is passed to stat as a C string.
    if (!name || name->empty() || name->find('/') != std::string::npos || *name == "." ||
        *name == ".." || name->find('\0') != std::string::npos)
        return std::nullopt;
    return folder_ / "Contents" / "MacOS" / *name;
}

std::optional<fs::path> ApplicationBundle::executableURL() const {
    const auto path = executablePath();
    if (!path)
        return std::nullopt;
    const fs::path& executable = *path;
    struct stat status {};
    // One execute bit of owner, group or others is enough; whether this process may run the file
    // is not tested.
    if (::stat(executable.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
        return std::nullopt;
    return executable;
}

std::optional<std::string> ApplicationBundle::infoString(std::string_view key) const {
    // The fallback works key by key, so a localization that lacks one key still serves the others.
    // A localized empty string counts as found.
    if (localized_) {
        if (auto value = localized_->string(key))
            return value;
    }
    return info_.string(key);
}

bool hasApplicationExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    // The cast to unsigned char matters because tolower is undefined for negative values, which
    // bytes of non-ASCII names can have.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".app";
}

// Works upward from the path: /Apps/Foo.app/Contents/MacOS/foo leads to /Apps/Foo.app. No
// languages are passed because the identifier never comes from localized strings. An empty
// identifier counts as none.
std::optional<std::string> bundleIdentifierOfExecutable(const fs::path& executable) {
    const fs::path macos = executable.parent_path();
    const fs::path contents = macos.parent_path();
    const fs::path bundle = contents.parent_path();
    if (macos.filename() != "MacOS" || contents.filename() != "Contents" ||
        !hasApplicationExtension(bundle))
        return std::nullopt;
    const auto opened = ApplicationBundle::open(bundle, {});
    if (!opened)
        return std::nullopt;
    auto identifier = opened->bundleIdentifier();
    if (identifier && identifier->empty())
        return std::nullopt;
    return identifier;
}

} // namespace meridel
