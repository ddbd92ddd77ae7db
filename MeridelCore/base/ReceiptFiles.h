#pragma once

// The names of the files in the receipts' folder, for the model that reads receipts and the
// platform that clears the folder.

#include <string_view>

#include "base/CompatibilityContract.h"

namespace meridel {

// The name of a receipt's temporary file ("<token>.json.tmp-<pid>"): the library writes the
// whole receipt there and renames it into place.
inline bool isReceiptTemporaryName(std::string_view fileName) {
    constexpr std::string_view extension = contract::kReceiptExtension;
    constexpr std::string_view suffix = contract::kReceiptTemporarySuffix;
    for (std::size_t at = fileName.find(extension); at != std::string_view::npos;
         at = fileName.find(extension, at + 1))
        if (fileName.substr(at + extension.size()).starts_with(suffix))
            return true;
    return false;
}

} // namespace meridel
