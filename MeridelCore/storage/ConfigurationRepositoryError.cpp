/*
 * Words a failed load for the user: the outer description() picks the error held, and a refused
 * document goes on to the inner one, which fills a message template with the offending version,
 * identifier or zone.
 */
#include "storage/ConfigurationRepositoryError.h"

#include "base/Messages.h"
#include "base/Overloaded.h"

namespace meridel {

std::string ConfigurationRepositoryError::description() const {
    // There is no catch-all, so a reason added to the variant without its own lambda stops the
    // build.
    return std::visit(Overloaded{
                          [](const UnsupportedVersion& error) {
                              return fill(
                                  MERIDEL_TEXT("Configuration", "配置文件版本 %1 暂不受支持。"),
                                  {std::to_string(error.version)});
                          },
                          [](const DuplicateBundleIdentifier& error) {
                              return fill(MERIDEL_TEXT("Configuration", "配置中存在重复应用：%1。"),
                                          {error.bundleIdentifier});
                          },
                          [](const InvalidTimeZone& error) {
                              return fill(MERIDEL_TEXT("Configuration", "配置中存在无效时区：%1。"),
                                          {error.timeZoneIdentifier});
                          },
                      },
                      reason);
}

std::string ConfigurationLoadError::description() const {
    // The non-template lambda wins for ConfigurationRepositoryError, whose description is a
    // method; the generic one reads the stored string of the others.
    return std::visit(
        Overloaded{
            [](const ConfigurationRepositoryError& error) { return error.description(); },
            [](const auto& error) { return error.description; },
        },
        reason);
}

} // namespace meridel
