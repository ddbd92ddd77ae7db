#pragma once

#include <string>

#include "base/Messages.h"

namespace meridel {

// What was being done to a file when it failed, for describeFileError.
inline constexpr Message kReading = MERIDEL_TEXT("SystemError", "读取");
inline constexpr Message kWriting = MERIDEL_TEXT("SystemError", "写入");
inline constexpr Message kCreatingFolder = MERIDEL_TEXT("SystemError", "创建文件夹");
inline constexpr Message kSettingPermissions = MERIDEL_TEXT("SystemError", "设置权限");

// A user-facing description of an operating-system error number, in the user's language, for
// the texts that show a failed file operation.
std::string describeSystemError(int errorNumber);

// The sentence "无法{action}“{fileName}”：{describeSystemError(errorNumber)}。"
std::string describeFileError(const Message& action, const std::string& fileName, int errorNumber);

} // namespace meridel
