#pragma once

// Which language Meridel speaks, decided at start from the locale variables the way gettext
// decides it: the messages locale is the first set of LC_ALL, LC_MESSAGES and LANG; where it is
// C or POSIX (or unset) the texts show as written, in Chinese; otherwise LANGUAGE's list, then
// the messages locale, name the languages wanted, best first. Chinese ("zh…") is the language
// the texts are written in; every other language shows its catalogue where there is one, and
// English where none of the wanted ones has a catalogue.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meridel {

struct LanguageChoice {
    // The catalogue to load ("en", "pt_BR"), or empty for the texts as written.
    std::string catalogue;
    // The ICU locale of dates, times and zone names: Simplified Chinese with the Chinese texts,
    // else the user's time locale (LC_ALL, LC_TIME, LANG), English where that is C or unset.
    std::string formatLocale;

    bool chinese() const { return catalogue.empty(); }
    bool operator==(const LanguageChoice&) const = default;
};

// `variable` reads one environment variable (none where unset); `catalogues` names the
// languages that have a catalogue.
LanguageChoice
chooseLanguage(const std::function<std::optional<std::string>(std::string_view)>& variable,
               const std::vector<std::string>& catalogues);

// The same from the process's environment.
LanguageChoice chooseLanguage(const std::vector<std::string>& catalogues);

} // namespace meridel
