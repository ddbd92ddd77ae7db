#pragma once

#include <memory>
#include <string_view>

#include <unicode/coll.h>
#include <unicode/locid.h>

namespace meridel {

// The Finder-like order of texts in a locale: letters without regard to case, runs of digits
// by numeric value ("Item 2" before "Item 10"). Texts that collate equal are ordered by their
// bytes, so the order is total and sorting is deterministic.
class LocalizedStandardOrder {
public:
    // The user's locale (ICU's default locale, which follows the process's locale settings).
    LocalizedStandardOrder();
    explicit LocalizedStandardOrder(const icu::Locale& locale);

    // Negative, zero or positive as a sorts before, with or after b.
    int compare(std::string_view a, std::string_view b) const;
    bool operator()(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }
    // The collator's verdict alone: zero for texts a person sees as equal ("abc" and "ABC"), so
    // that a stable sort keeps such texts in their order.
    int collate(std::string_view a, std::string_view b) const;

private:
    std::shared_ptr<const icu::Collator> collator_;
};

} // namespace meridel
