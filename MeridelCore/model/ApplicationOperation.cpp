#include "model/ApplicationOperation.h"
#include "model/ModelTexts.h"

namespace meridel {

const std::string& describe(CompatibilityLaunchError error) {
    static const std::string kUnsupported = model_texts::kCompatibilityUnsupported;
    static const std::string kMissingLibrary = model_texts::kCompatibilityLibraryMissing;
    return error == CompatibilityLaunchError::unsupportedApplication ? kUnsupported
                                                                     : kMissingLibrary;
}

} // namespace meridel
