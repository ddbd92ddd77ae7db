#pragma once

#include <string>

namespace meridel {

// A user-facing Chinese description of an operating-system error number, for the texts
// that show a failed file operation.
std::string describeSystemError(int errorNumber);

// "无法{action}“{fileName}”：{describeSystemError(errorNumber)}"
std::string describeFileError(const std::string& action, const std::string& fileName,
                              int errorNumber);

} // namespace meridel
