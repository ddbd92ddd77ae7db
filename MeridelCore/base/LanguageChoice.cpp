/*
 * Picks the text catalogue and the format locale from environment variables read through a
 * callback, so the decision itself never touches the process environment; the second overload
 * supplies getenv. The messages locale is checked first and can end the search with Chinese.
 * Otherwise the wanted languages are tried in order, and the time locale is looked at only once a
 * catalogue has been settled.
 */
#include "base/LanguageChoice.h"

#include <algorithm>
#include <cstdlib>

namespace meridel {

namespace {

constexpr std::string_view kChineseFormats = "zh_Hans_CN";
constexpr std::string_view kEnglish = "en";

// "de_DE.UTF-8@euro" → "de_DE": the language and territory, without encoding or modifier.
std::string withoutEncoding(std::string_view locale) {
    return std::string(locale.substr(0, locale.find_first_of(".@")));
}

// The encoding goes first, so "C.UTF-8" counts as plain just like "C".
bool isPlainLocale(std::string_view locale) {
    const auto name = withoutEncoding(locale);
    return name.empty() || name == "C" || name == "POSIX";
}

// A variable set to an empty string is passed over as if it were unset.
std::string firstSet(const std::function<std::optional<std::string>(std::string_view)>& variable,
                     std::initializer_list<std::string_view> names) {
    for (const auto name : names) {
        const auto value = variable(name);
        if (value && !value->empty())
            return *value;
    }
    return {};
}

} // namespace

LanguageChoice
chooseLanguage(const std::function<std::optional<std::string>(std::string_view)>& variable,
               const std::vector<std::string>& catalogues) {
    const auto has = [&](std::string_view name) {
        return std::find(catalogues.begin(), catalogues.end(), name) != catalogues.end();
    };
    const std::string messages = firstSet(variable, {"LC_ALL", "LC_MESSAGES", "LANG"});
    const LanguageChoice chinese{{}, std::string(kChineseFormats)};
    if (isPlainLocale(messages))
        return chinese;

    std::vector<std::string> wanted;
    const std::string list = variable("LANGUAGE").value_or("");
    // Splits at colons and skips empty items: "de::fr" gives "de" and "fr". At the last item end
    // is list.size(), so start moves past it and the loop ends, also for an empty list.
    for (std::size_t start = 0; start <= list.size();) {
        const auto end = std::min(list.find(':', start), list.size());
        if (end > start)
            wanted.push_back(withoutEncoding(std::string_view(list).substr(start, end - start)));
        start = end + 1;
    }
    wanted.push_back(withoutEncoding(messages));

    std::string catalogue;
    for (const auto& name : wanted) {
        if (isPlainLocale(name))
            continue;
        const auto language = name.substr(0, name.find('_'));
        // Order matters here: "zh:en" gives Chinese, while "en:zh" gives English if it has a
        // catalogue.
        if (language == "zh")
            return chinese;
        // The exact name wins over the bare language: "pt_BR" takes its own catalogue if there is
        // one, else "pt".
        if (has(name) || has(language)) {
            catalogue = has(name) ? name : language;
            break;
        }
    }
    if (catalogue.empty()) {
        if (!has(kEnglish))
            return chinese;
        catalogue = kEnglish;
    }
    const std::string time = firstSet(variable, {"LC_ALL", "LC_TIME", "LANG"});
    return {catalogue, isPlainLocale(time) ? std::string("en_US") : withoutEncoding(time)};
}

LanguageChoice chooseLanguage(const std::vector<std::string>& catalogues) {
    return chooseLanguage(
        [](std::string_view name) -> std::optional<std::string> {
            const char* value = std::getenv(std::string(name).c_str());
            return value ? std::optional<std::string>(value) : std::nullopt;
        },
        catalogues);
}

} // namespace meridel
