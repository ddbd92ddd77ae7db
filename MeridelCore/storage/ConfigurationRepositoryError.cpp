#include "storage/ConfigurationRepositoryError.h"

#include "base/Overloaded.h"

namespace meridel {

std::string ConfigurationRepositoryError::description() const {
    return std::visit(Overloaded{
                          [](const UnsupportedVersion& error) {
                              return "配置文件版本 " + std::to_string(error.version) +
                                     " 暂不受支持。";
                          },
                          [](const DuplicateBundleIdentifier& error) {
                              return "配置中存在重复应用：" + error.bundleIdentifier + "。";
                          },
                          [](const InvalidTimeZone& error) {
                              return "配置中存在无效时区：" + error.timeZoneIdentifier + "。";
                          },
                      },
                      reason);
}

std::string ConfigurationLoadError::description() const {
    return std::visit(
        Overloaded{
            [](const ConfigurationRepositoryError& error) { return error.description(); },
            [](const auto& error) { return error.description; },
        },
        reason);
}

} // namespace meridel
