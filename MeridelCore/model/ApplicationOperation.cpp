/*
 * Words a refused compatibility launch for the user; any value other than unsupportedApplication
 * reads as the missing library.
 */
#include "model/ApplicationOperation.h"
#include "model/ModelTexts.h"

namespace meridel {

std::string describe(CompatibilityLaunchError error) {
    return error == CompatibilityLaunchError::unsupportedApplication
               ? model_texts::kCompatibilityUnsupported.str()
               : model_texts::kCompatibilityLibraryMissing.str();
}

} // namespace meridel
