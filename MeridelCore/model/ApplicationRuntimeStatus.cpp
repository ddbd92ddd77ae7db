#include "model/ApplicationRuntimeStatus.h"

#include <array>

namespace meridel {

namespace {

struct Presentation {
    std::string title;
    std::string symbolName;
};

const Presentation& presentation(ApplicationRuntimeStatus::Kind kind) {
    using Kind = ApplicationRuntimeStatus::Kind;
    static const std::array<Presentation, 7> kTable{{
        {"操作失败", "xmark.circle.fill"},
        {"未运行", "circle"},
        {"已传入时区配置", "checkmark.circle.fill"},
        {"需重新启动后接管", "exclamationmark.circle.fill"},
        {"正在安全退出…", "arrow.triangle.2.circlepath.circle.fill"},
        {"正在启动…", "arrow.triangle.2.circlepath.circle.fill"},
        {"应用已移动或删除", "xmark.circle.fill"},
    }};
    static_assert(static_cast<int>(Kind::missing) == 6, "the table follows the order of the cases");
    return kTable[static_cast<std::size_t>(kind)];
}

} // namespace

const std::string& ApplicationRuntimeStatus::title() const {
    return presentation(kind_).title;
}

const std::string& ApplicationRuntimeStatus::symbolName() const {
    return presentation(kind_).symbolName;
}

} // namespace meridel
