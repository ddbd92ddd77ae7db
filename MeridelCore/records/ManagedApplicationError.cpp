#include "records/ManagedApplicationError.h"

#include "base/DesktopTexts.h"

namespace meridel {

const std::string& describe(ManagedApplicationError error) {
    static const std::string kNotAnApplication = texts::kChooseValidApplication;
    static const std::string kMissingBundleIdentifier =
        "这个应用没有 Bundle Identifier，无法可靠地监控运行状态。";
    static const std::string kCannotManageItself = "Meridel不能把自己添加为受管应用。";
    static const std::string kApplicationNotFound = "找不到这个应用，可能已被移动或删除。";
    static const std::string kInvalidTimeZone = "所选时区无效。";
    switch (error) {
    case ManagedApplicationError::notAnApplication:
        return kNotAnApplication;
    case ManagedApplicationError::missingBundleIdentifier:
        return kMissingBundleIdentifier;
    case ManagedApplicationError::cannotManageItself:
        return kCannotManageItself;
    case ManagedApplicationError::applicationNotFound:
        return kApplicationNotFound;
    case ManagedApplicationError::invalidTimeZone:
        return kInvalidTimeZone;
    }
    return kNotAnApplication;
}

} // namespace meridel
