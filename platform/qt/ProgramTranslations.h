#pragma once

// The program's texts in the user's language: Meridel's catalogue (meridel_<language>.qm) and the
// toolkit's own (its file dialog, its standard buttons), installed in the application so that
// QCoreApplication::translate finds them, and set as the core's catalogue so that the model's,
// the records' and the platform's texts follow. The dates, times and zone names follow the
// choice's locale.

#include <QString>
#include <QTranslator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/LanguageChoice.h"
#include "base/Messages.h"

namespace meridel::qt_platform {

class ProgramTranslations final : public MessageCatalogue {
public:
    // Installs `choice` from the catalogues in `folder`. Chinese installs only the toolkit's
    // Chinese texts; a language whose catalogue cannot be read leaves the texts as written.
    ProgramTranslations(const LanguageChoice& choice, const QString& folder);
    // Removes what it installed; the core's texts show as written again.
    ~ProgramTranslations() override;
    ProgramTranslations(const ProgramTranslations&) = delete;
    ProgramTranslations& operator=(const ProgramTranslations&) = delete;

    // The languages with a catalogue in `folder` ("en", "pt_BR"), for chooseLanguage.
    static std::vector<std::string> available(const QString& folder);
    // Contents/Resources/translations of the bundle the program runs from.
    static QString bundledFolder();

    // Whether Meridel's catalogue of the chosen language is in use.
    bool loaded() const { return loaded_; }

    const char* find(const char* context, const char* source) const override;

private:
    QTranslator meridel_;
    QTranslator toolkit_;
    bool loaded_ = false;
    bool toolkitLoaded_ = false;
    mutable std::mutex mutex_;
    mutable std::map<std::pair<std::string, std::string>, std::optional<std::string>> found_;
};

} // namespace meridel::qt_platform
