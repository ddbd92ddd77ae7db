/*
 * Loads the toolkit's and Meridel's catalogues into two translators, installs those that load, and
 * registers this object as the core's catalogue, whose lookups `find` answers through a cache. Two
 * flags record which translators were installed, so the destructor removes just those. The locales
 * are set whether or not a catalogue loads, so dates follow the choice even where texts stay as
 * written.
 */
#include "ProgramTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <unicode/locid.h>

#include "timezones/TimezoneCatalog.h"

namespace meridel::qt_platform {

namespace {

const QString kPrefix = QStringLiteral("meridel_");
const QString kSuffix = QStringLiteral(".qm");

} // namespace

ProgramTranslations::ProgramTranslations(const LanguageChoice& choice, const QString& folder) {
    const QString formats = QString::fromStdString(choice.formatLocale);
    const QString toolkitLanguage =
        choice.chinese() ? QStringLiteral("zh_CN") : QString::fromStdString(choice.catalogue);
    // Qt's own texts are English as written.
    if (!toolkitLanguage.startsWith(QStringLiteral("en")) &&
        toolkit_.load(QStringLiteral("qtbase_") + toolkitLanguage,
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&toolkit_);
        toolkitLoaded_ = true;
    }
    if (!choice.chinese() &&
        meridel_.load(kPrefix + QString::fromStdString(choice.catalogue) + kSuffix, folder)) {
        QCoreApplication::installTranslator(&meridel_);
        loaded_ = true;
        setMessageCatalogue(this);
    }
    QLocale::setDefault(QLocale(formats));
    TimezoneCatalog::setDisplayLocale(icu::Locale(choice.formatLocale.c_str()));
}

ProgramTranslations::~ProgramTranslations() {
    // Another object may have registered itself since; its catalogue then stays in place.
    if (messageCatalogue() == this)
        setMessageCatalogue(nullptr);
    if (loaded_)
        QCoreApplication::removeTranslator(&meridel_);
    if (toolkitLoaded_)
        QCoreApplication::removeTranslator(&toolkit_);
    QLocale::setDefault(QLocale::system());
    TimezoneCatalog::setDisplayLocale(icu::Locale(TimezoneCatalog::kDesignedLocale));
}

std::vector<std::string> ProgramTranslations::available(const QString& folder) {
    std::vector<std::string> languages;
    const auto names =
        QDir(folder).entryList({kPrefix + QStringLiteral("*") + kSuffix}, QDir::Files);
    // From "meridel_pt_BR.qm", 16 characters less 8 of prefix and 3 of suffix leave the 5 of
    // "pt_BR".
    for (const auto& name : names)
        languages.push_back(
            name.mid(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size()).toStdString());
    return languages;
}

QString ProgramTranslations::bundledFolder() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/translations");
}

const char* ProgramTranslations::find(const char* context, const char* source) const {
    const std::lock_guard lock(mutex_);
    auto [entry, added] = found_.try_emplace({context, source});
    // A text without a translation is kept as an empty entry, so it too is looked up only once.
    if (added) {
        const QString translation = meridel_.translate(context, source);
        if (!translation.isEmpty())
            entry->second = translation.toStdString();
    }
    // The pointer outlives the lock: map entries do not move when others are added, and none is
    // changed or erased once filled, so it holds as long as this object.
    return entry->second ? entry->second->c_str() : nullptr;
}

} // namespace meridel::qt_platform
