/*
 * Picks one language's table when constructed, then answers each lookup by binary search in it,
 * handing back a pointer the table already holds.
 */
#include "BuiltInCatalogue.h"

#include <algorithm>
#include <cstring>

namespace meridel::cli {

std::vector<std::string> BuiltInCatalogue::languageNames() {
    std::vector<std::string> names;
    for (const auto& language : languages())
        names.emplace_back(language.name);
    return names;
}

// Without a matching name the members stay null and zero, so `find` searches an empty range and
// returns null.
BuiltInCatalogue::BuiltInCatalogue(const std::string& language) {
    for (const auto& candidate : languages()) {
        if (language == candidate.name) {
            entries_ = candidate.entries;
            count_ = candidate.count;
        }
    }
}

const char* BuiltInCatalogue::find(const char* context, const char* source) const {
    const auto before = [](const Entry& entry, const std::pair<const char*, const char*>& key) {
        const int byContext = std::strcmp(entry.context, key.first);
        return byContext != 0 ? byContext < 0 : std::strcmp(entry.source, key.second) < 0;
    };
    const Entry* end = entries_ + count_;
    const Entry* found = std::lower_bound(entries_, end, std::pair(context, source), before);
    // The search yields the first entry not below the key, which may be a different text, so both
    // strings are compared again.
    if (found == end || std::strcmp(found->context, context) != 0 ||
        std::strcmp(found->source, source) != 0)
        return nullptr;
    return found->translation;
}

} // namespace meridel::cli
