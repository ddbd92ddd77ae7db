/*
 * Finds time zones by plain substring search over folded text. Each choice's name, identifier,
 * offset, cities and aliases are joined into one string, and fold removes case and accents from it
 * and from the query alike, so both sides compare in the same form. Callers may pass the choices
 * alone or also hand in the result of foldedSearchTexts, which saves refolding the list for each
 * query.
 */
#include "timezones/TimeZoneSearch.h"

#include <cstring>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "timezones/ExemplarCities.h"

namespace meridel {

namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// Turkish and Azerbaijani treat dotted and dotless i as different letters: there "I" folds to "ı",
// elsewhere to "i". Text and query must be folded with the same option or they would not meet.
uint32_t caseOptionsFor(const icu::Locale& locale) {
    const char* language = locale.getLanguage();
    const bool turkic = std::strcmp(language, "tr") == 0 || std::strcmp(language, "az") == 0;
    return turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT;
}

const icu::Normalizer2& decomposition() {
    UErrorCode status = U_ZERO_ERROR;
    // Fetched at the first call only, while `status` is fresh at each one; the null test is what
    // catches an earlier failure on later calls.
    static const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || nfd == nullptr)
        throw std::runtime_error("ICU has no NFD normalizer");
    return *nfd;
}

// Joins the parts that are not empty with single spaces, so the end of one part and the start of
// the next do not run together into a false match.
std::string joinedSearchText(const TimezoneChoice& choice, const ExemplarCities& cities) {
    const auto& table = TimeZoneSearch::aliases();
    // Aliases are found by exact identifier, so another identifier of the same zone does not
    // receive them.
    const auto alias = table.find(choice.identifier);
    const std::string_view parts[] = {choice.localizedName, choice.identifier, choice.offsetText,
                                      cities.words(choice.identifier),
                                      alias == table.end() ? std::string_view() : alias->second};
    std::string text;
    text.reserve(choice.localizedName.size() + choice.identifier.size() + 96);
    for (const std::string_view part : parts) {
        if (part.empty())
            continue;
        if (!text.empty())
            text.push_back(' ');
        text.append(part);
    }
    return text;
}

} // namespace

const std::map<std::string, std::string, std::less<>>& TimeZoneSearch::aliases() {
    static const std::map<std::string, std::string, std::less<>> table = {
        {"Asia/Shanghai", "北京 北京时间 中国 上海 China Beijing"},
        {"Asia/Hong_Kong", "香港 Hong Kong"},
        {"Asia/Tokyo", "东京 日本 Japan Tokyo"},
        {"Asia/Singapore", "新加坡 Singapore"},
        {"Europe/London", "伦敦 英国 UK London"},
        {"Europe/Paris", "巴黎 法国 France Paris"},
        {"America/New_York", "纽约 美东 Eastern New York"},
        {"America/Los_Angeles", "洛杉矶 美西 Pacific Los Angeles"},
        {"UTC", "协调世界时 世界标准时间 GMT"},
    };
    return table;
}

TimeZoneSearch::TimeZoneSearch() : TimeZoneSearch(icu::Locale::getDefault()) {}

TimeZoneSearch::TimeZoneSearch(const icu::Locale& locale, const icu::Locale& cityLocale)
    : caseOptions_(caseOptionsFor(locale)), cityLocale_(cityLocale) {}

bool TimeZoneSearch::isBlank(std::string_view text) {
    int32_t index = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (index < length) {
        UChar32 c = 0;
        // U8_NEXT moves the index past a whole character and sets c negative for malformed bytes,
        // which count as content. Empty text never enters the loop and is blank.
        U8_NEXT(text.data(), index, length, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            return false;
    }
    return true;
}

// Case is folded first, then letters are decomposed, then marks dropped: "São" becomes "são", then
// "s", "a", U+0303, "o", and finally "sao".
icu::UnicodeString TimeZoneSearch::fold(std::string_view text) const {
    icu::UnicodeString folded = fromUtf8(text);
    folded.foldCase(caseOptions_);
    // Decomposing splits a letter from its accents ("ã" into "a" and U+0303); the marks are
    // then dropped. Most texts here (ASCII, Chinese) are already decomposed and skip the copy.
    const icu::Normalizer2& nfd = decomposition();
    UErrorCode status = U_ZERO_ERROR;
    if (!nfd.isNormalized(folded, status) || U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        folded = nfd.normalize(folded, status);
        // If decomposing fails, the text is still matched without regard to case, only with its
        // accents kept.
        if (U_FAILURE(status))
            return fromUtf8(text).foldCase(caseOptions_);
    }
    bool hasMarks = false;
    // Steps by code point, not by UTF-16 unit, so a character outside the basic plane is
    // classified whole. The first mark ends the scan, and a text without marks is returned with no
    // second copy built.
    for (int32_t i = 0; i < folded.length() && !hasMarks; i = folded.moveIndex32(i, 1))
        hasMarks = u_charType(folded.char32At(i)) == U_NON_SPACING_MARK;
    if (!hasMarks)
        return folded;
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < folded.length(); i = folded.moveIndex32(i, 1)) {
        const UChar32 c = folded.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            stripped.append(c);
    }
    return stripped;
}

std::string TimeZoneSearch::searchText(const TimezoneChoice& choice) const {
    return joinedSearchText(choice, ExemplarCities::of(cityLocale_));
}

std::vector<icu::UnicodeString>
TimeZoneSearch::foldedSearchTexts(const std::vector<TimezoneChoice>& choices) const {
    // Taken once for the whole list, since each call to `of` locks and looks up the locale.
    const ExemplarCities& cities = ExemplarCities::of(cityLocale_);
    std::vector<icu::UnicodeString> texts;
    texts.reserve(choices.size());
    // The texts come out in the order of `choices`; filter pairs the two lists by index.
    for (const auto& choice : choices)
        texts.push_back(fold(joinedSearchText(choice, cities)));
    return texts;
}

std::vector<TimezoneChoice> TimeZoneSearch::filter(const std::vector<TimezoneChoice>& choices,
                                                   std::string_view query) const {
    // Tested here as well as in the overload below, so a blank query does not pay for folding the
    // whole list.
    if (isBlank(query))
        return choices;
    return filter(choices, foldedSearchTexts(choices), query);
}

std::vector<TimezoneChoice>
TimeZoneSearch::filter(const std::vector<TimezoneChoice>& choices,
                       const std::vector<icu::UnicodeString>& foldedTexts,
                       std::string_view query) const {
    if (isBlank(query))
        return choices;
    // `foldedTexts` must come from foldedSearchTexts for these same choices, with the same case
    // option as this object, or matches would be credited to the wrong zones or missed.
    const icu::UnicodeString foldedQuery = fold(query);
    std::vector<TimezoneChoice> found;
    // If the lists differ in length, choices beyond the shorter one are left out. Matches keep the
    // order of `choices`, and the query must occur as one piece, spaces included.
    for (std::size_t i = 0; i < choices.size() && i < foldedTexts.size(); ++i)
        if (foldedTexts[i].indexOf(foldedQuery) >= 0)
            found.push_back(choices[i]);
    return found;
}

} // namespace meridel
