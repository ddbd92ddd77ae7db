/*
 * Maps each runtime status to a title and a symbol name through one table indexed by the status
 * kind. Titles are translated at each call, while symbol names are returned by reference into the
 * table, which lives until the program ends.
 */
#include "model/ApplicationRuntimeStatus.h"
#include "model/ModelTexts.h"

#include <array>

namespace meridel {

namespace {

struct Presentation {
    Message title;
    std::string symbolName;
};

const Presentation& presentation(ApplicationRuntimeStatus::Kind kind) {
    using Kind = ApplicationRuntimeStatus::Kind;
    static const std::array<Presentation, 7> kTable{{
        {model_texts::kStatusFailed, "xmark.circle.fill"},
        {model_texts::kStatusNotRunning, "circle"},
        {model_texts::kStatusRunningManaged, "checkmark.circle.fill"},
        {model_texts::kStatusRunningNeedsRestart, "exclamationmark.circle.fill"},
        {model_texts::kStatusQuitting, "arrow.triangle.2.circlepath.circle.fill"},
        {model_texts::kStatusLaunching, "arrow.triangle.2.circlepath.circle.fill"},
        {model_texts::kStatusMissing, "xmark.circle.fill"},
    }};
    // Pins only the last case's position, so enumerators that change places need their rows moved
    // by hand; a new case needs a row and a larger array.
    static_assert(static_cast<int>(Kind::missing) == 6, "the table follows the order of the cases");
    return kTable[static_cast<std::size_t>(kind)];
}

} // namespace

std::string ApplicationRuntimeStatus::title() const {
    return presentation(kind_).title.str();
}

const std::string& ApplicationRuntimeStatus::symbolName() const {
    return presentation(kind_).symbolName;
}

} // namespace meridel
