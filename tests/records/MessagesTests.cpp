// The texts' catalogue, the filling of their arguments, and the choice of language.
#include <gtest/gtest.h>
#include <map>

#include "base/LanguageChoice.h"
#include "base/Messages.h"
#include "model/ModelTexts.h"

namespace meridel {
namespace {

class TableCatalogue final : public MessageCatalogue {
public:
    std::map<std::pair<std::string, std::string>, std::string> entries;

    const char* find(const char* context, const char* source) const override {
        const auto found = entries.find({context, source});
        return found == entries.end() ? nullptr : found->second.c_str();
    }
};

// Sets a catalogue for the life of the object.
struct ScopedCatalogue {
    explicit ScopedCatalogue(const MessageCatalogue& catalogue) { setMessageCatalogue(&catalogue); }
    ~ScopedCatalogue() { setMessageCatalogue(nullptr); }
};

TEST(Messages, FillsEachPlaceholderOnceInOnePass) {
    const struct {
        std::string_view pattern;
        std::vector<std::string_view> arguments;
        std::string filled;
    } cases[] = {
        {"无法启动 %1：%2", {"Notes", "没有权限"}, "无法启动 Notes：没有权限"},
        {"%2 before %1", {"one", "two"}, "two before one"},
        {"%1%1", {"a"}, "aa"},
        // An argument's own "%2" is not filled again.
        {"%1 and %2", {"%2", "b"}, "%2 and b"},
        {"100% of %1", {"x"}, "100% of x"},
        {"%3 has no argument", {"a"}, "%3 has no argument"},
        {"%0 and %% stay", {"a"}, "%0 and %% stay"},
        {"ends with %", {}, "ends with %"},
    };
    for (const auto& c : cases) {
        std::string filled;
        switch (c.arguments.size()) {
        case 0:
            filled = fill(c.pattern, {});
            break;
        case 1:
            filled = fill(c.pattern, {c.arguments[0]});
            break;
        default:
            filled = fill(c.pattern, {c.arguments[0], c.arguments[1]});
            break;
        }
        EXPECT_EQ(filled, c.filled) << c.pattern;
    }
}

TEST(Messages, TextsFollowTheCatalogueSetWhenTheyAreShown) {
    EXPECT_EQ(model_texts::kStatusNotRunning.str(), "未运行");
    EXPECT_EQ(model_texts::quitRefused("Notes"),
              "Notes 拒绝退出。请先在应用内正常退出，再从Meridel启动。");
    TableCatalogue english;
    english.entries[{"Model", "未运行"}] = "Not running";
    english.entries[{"Model", "%1 拒绝退出。请先在应用内正常退出，再从Meridel启动。"}] =
        "%1 refused to quit.";
    {
        const ScopedCatalogue scoped(english);
        EXPECT_EQ(model_texts::kStatusNotRunning.str(), "Not running");
        EXPECT_EQ(model_texts::quitRefused("Notes"), "Notes refused to quit.");
        // A text the catalogue lacks shows as written; the context is part of the key.
        EXPECT_EQ(model_texts::kStatusLaunching.str(), "正在启动…");
        EXPECT_STREQ(translate("Window", "未运行"), "未运行");
    }
    EXPECT_EQ(model_texts::kStatusNotRunning.str(), "未运行");
}

TEST(LanguageChoice, FollowsTheLocaleVariablesAsGettextDoes) {
    const std::vector<std::string> catalogues{"en", "pt_BR", "de"};
    const struct {
        std::map<std::string, std::string> variables;
        std::string catalogue;
        std::string formats;
    } cases[] = {
        // Chinese as written for Chinese, C, POSIX and no locale, whatever LANGUAGE says.
        {{}, "", "zh_Hans_CN"},
        {{{"LANG", "zh_CN.UTF-8"}}, "", "zh_Hans_CN"},
        {{{"LANG", "zh_TW.Big5"}}, "", "zh_Hans_CN"},
        {{{"LANG", "C.UTF-8"}}, "", "zh_Hans_CN"},
        {{{"LANG", "POSIX"}, {"LANGUAGE", "de"}}, "", "zh_Hans_CN"},
        {{{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, "", "zh_Hans_CN"},
        // A language with a catalogue, by its territory or its language alone.
        {{{"LANG", "de_AT.UTF-8"}}, "de", "de_AT"},
        {{{"LANG", "pt_BR.UTF-8"}}, "pt_BR", "pt_BR"},
        {{{"LANG", "pt_PT.UTF-8"}}, "en", "pt_PT"},
        // English for every other language; the formats stay the user's.
        {{{"LANG", "fr_FR.UTF-8@euro"}}, "en", "fr_FR"},
        {{{"LANG", "en_GB.UTF-8"}}, "en", "en_GB"},
        // LC_ALL before LC_MESSAGES before LANG; LC_TIME for the formats.
        {{{"LC_MESSAGES", "de_DE.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, "de", "zh_CN"},
        {{{"LC_ALL", "de_DE.UTF-8"}, {"LC_MESSAGES", "zh_CN.UTF-8"}}, "de", "de_DE"},
        {{{"LANG", "en_US.UTF-8"}, {"LC_TIME", "C"}}, "en", "en_US"},
        {{{"LANG", "en_US.UTF-8"}, {"LC_TIME", "en_DK.UTF-8"}}, "en", "en_DK"},
        // LANGUAGE's list, best first, its empty entries and unknown languages passed over.
        {{{"LANGUAGE", "fr::de:en"}, {"LANG", "fr_FR.UTF-8"}}, "de", "fr_FR"},
        {{{"LANGUAGE", "zh_CN:en"}, {"LANG", "en_US.UTF-8"}}, "", "zh_Hans_CN"},
        {{{"LANGUAGE", "en:zh_CN"}, {"LANG", "zh_CN.UTF-8"}}, "en", "zh_CN"},
        {{{"LANGUAGE", ""}, {"LANG", "de_DE.UTF-8"}}, "de", "de_DE"},
        // Empty variables count as unset.
        {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "de_DE.UTF-8"}}, "de", "de_DE"},
    };
    for (const auto& c : cases) {
        const auto variable = [&](std::string_view name) -> std::optional<std::string> {
            const auto found = c.variables.find(std::string(name));
            return found == c.variables.end() ? std::nullopt : std::optional(found->second);
        };
        const auto choice = chooseLanguage(variable, catalogues);
        std::string shown;
        for (const auto& [name, value] : c.variables)
            shown += name + "=" + value + " ";
        EXPECT_EQ(choice.catalogue, c.catalogue) << shown;
        EXPECT_EQ(choice.formatLocale, c.formats) << shown;
    }
    // Without an English catalogue, the texts as written.
    const auto german = [](std::string_view name) -> std::optional<std::string> {
        return name == "LANG" ? std::optional<std::string>("fr_FR.UTF-8") : std::nullopt;
    };
    EXPECT_TRUE(chooseLanguage(german, {}).chinese());
}

} // namespace
} // namespace meridel
