#pragma once

// The command line's texts in the user's language, from a table built from Meridel's catalogues
// (translations/*.ts) at build time: the command answers in milliseconds, without reading a
// catalogue file or loading the toolkit that the program's own translator needs.

#include <cstddef>
#include <string>
#include <vector>

#include "base/Messages.h"

namespace meridel::cli {

class BuiltInCatalogue final : public MessageCatalogue {
public:
    struct Entry {
        const char* context;
        const char* source;
        const char* translation;
    };
    struct Language {
        const char* name;
        const Entry* entries;
        std::size_t count;
    };

    // Every language with a table, each sorted by context and source, byte by byte.
    static const std::vector<Language>& languages();
    static std::vector<std::string> languageNames();

    // The table of `language`; empty where there is none.
    explicit BuiltInCatalogue(const std::string& language);

    const char* find(const char* context, const char* source) const override;

private:
    const Entry* entries_ = nullptr;
    std::size_t count_ = 0;
};

} // namespace meridel::cli
