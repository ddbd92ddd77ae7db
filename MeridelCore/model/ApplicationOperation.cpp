#include "model/ApplicationOperation.h"

namespace meridel {

const std::string& describe(CompatibilityLaunchError error) {
    static const std::string kUnsupported =
        "兼容模式目前仅支持钉钉和Meridel Probe。请关闭兼容模式后重试。";
    static const std::string kMissingLibrary = "找不到网页与日历兼容组件。请使用完整打包的新版Merid"
                                               "el，或关闭兼容模式后重试。应用尚未被退出。";
    return error == CompatibilityLaunchError::unsupportedApplication ? kUnsupported
                                                                     : kMissingLibrary;
}

} // namespace meridel
