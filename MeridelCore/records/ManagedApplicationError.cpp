/*
 * Maps each reason for refusing an application to one fixed text for the user, sharing the text
 * for an invalid choice with other desktop texts.
 */
#include "records/ManagedApplicationError.h"

#include "base/DesktopTexts.h"

namespace meridel {

std::string describe(ManagedApplicationError error) {
    static constexpr Message kNotAnApplication = texts::kChooseValidApplication;
    static constexpr Message kMissingBundleIdentifier =
        MERIDEL_TEXT("Records", "这个应用没有 Bundle Identifier，无法可靠地监控运行状态。");
    static constexpr Message kCannotManageItself =
        MERIDEL_TEXT("Records", "Meridel不能把自己添加为受管应用。");
    static constexpr Message kApplicationNotFound =
        MERIDEL_TEXT("Records", "找不到这个应用，可能已被移动或删除。");
    static constexpr Message kInvalidTimeZone = MERIDEL_TEXT("Records", "所选时区无效。");
    // There is no default case, so compilers that check enum switches can warn when a new reason
    // lacks a text.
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
    // Reached only by a value outside the named cases, such as a cast integer.
    return kNotAnApplication;
}

} // namespace meridel
