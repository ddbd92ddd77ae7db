/*
 * Resolves what a user typed to one application's id by running a list of matchers, strictest
 * first, over all applications. The first matcher with any hit ends the search, so a later kind
 * can neither add candidates nor settle an ambiguity.
 */
#include "model/ApplicationLookup.h"

#include <functional>

#include "base/CanonicalPath.h"

namespace meridel {

namespace {

bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // Works on single bytes without the locale, so the bytes of UTF-8 characters such as Chinese
    // ones must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

} // namespace

Result<Uuid, LookupFailure> lookUpApplication(const std::vector<ManagedApplication>& applications,
                                              std::string_view query) {
    // Without this an empty query would match an application whose identifier or name is empty.
    if (query.empty())
        return LookupFailure{};
    const auto id = Uuid::parse(query);
    const bool isPath = query.find('/') != std::string_view::npos;
    const std::string location = isPath ? canonicalBundlePath(std::string(query)) : std::string();
    // The order is the precedence. A query that does not parse as a UUID, or has no slash, makes
    // the matching kind accept nothing, and the search moves on.
    const std::vector<std::function<bool(const ManagedApplication&)>> kinds = {
        [&](const ManagedApplication& application) { return id && application.id == *id; },
        [&](const ManagedApplication& application) {
            return isPath && canonicalBundlePath(application.bundleURL()) == location;
        },
        [&](const ManagedApplication& application) {
            return application.bundleIdentifier == query;
        },
        [&](const ManagedApplication& application) {
            return sameIgnoringAsciiCase(application.displayName, query);
        },
    };
    for (const auto& matches : kinds) {
        std::vector<Uuid> found;
        for (const auto& application : applications)
            if (matches(application))
                found.push_back(application.id);
        if (found.size() == 1)
            return found.front();
        // Two applications sharing the queried identifier end here as ambiguous; their names are
        // not tried.
        if (found.size() > 1)
            return LookupFailure{LookupFailure::Kind::ambiguous, std::move(found)};
    }
    return LookupFailure{};
}

} // namespace meridel
