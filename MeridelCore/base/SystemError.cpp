#include "base/SystemError.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace meridel {

std::string describeSystemError(int errorNumber) {
    static constexpr std::array<std::pair<int, const char*>, 15> kDescriptions{{
        {EACCES, "没有权限"},
        {EPERM, "不允许此操作"},
        {ENOENT, "文件或文件夹不存在"},
        {ENOTDIR, "路径中的某一项不是文件夹"},
        {EISDIR, "这是一个文件夹"},
        {EEXIST, "已存在同名的项目"},
        {ENOSPC, "磁盘空间不足"},
        {EDQUOT, "超出磁盘配额"},
        {EROFS, "文件系统为只读"},
        {EIO, "读写时发生输入输出错误"},
        {ENAMETOOLONG, "文件名过长"},
        {ELOOP, "符号链接层数过多"},
        {EFBIG, "文件过大"},
        {ENOMEM, "内存不足"},
        {ENOEXEC, "不是可以运行的程序格式"},
    }};
    for (const auto& [number, text] : kDescriptions) {
        if (number == errorNumber)
            return text;
    }
    return std::string("系统错误 ") + std::to_string(errorNumber) + "（" +
           std::strerror(errorNumber) + "）";
}

std::string describeFileError(const std::string& action, const std::string& fileName,
                              int errorNumber) {
    return "无法" + action + "“" + fileName + "”：" + describeSystemError(errorNumber);
}

} // namespace meridel
