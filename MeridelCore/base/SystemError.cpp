/*
 * Turns errno values into sentences for the user. describeFileError builds on describeSystemError,
 * and both translate when called, so they follow the catalogue set at that moment.
 */
#include "base/SystemError.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace meridel {

std::string describeSystemError(int errorNumber) {
    // Can be constexpr because a Message holds just two pointers; the translation waits for str().
    // The array's size must grow with each added row.
    static constexpr std::array<std::pair<int, Message>, 15> kDescriptions{{
        {EACCES, MERIDEL_TEXT("SystemError", "没有权限")},
        {EPERM, MERIDEL_TEXT("SystemError", "不允许此操作")},
        {ENOENT, MERIDEL_TEXT("SystemError", "文件或文件夹不存在")},
        {ENOTDIR, MERIDEL_TEXT("SystemError", "路径中的某一项不是文件夹")},
        {EISDIR, MERIDEL_TEXT("SystemError", "这是一个文件夹")},
        {EEXIST, MERIDEL_TEXT("SystemError", "已存在同名的项目")},
        {ENOSPC, MERIDEL_TEXT("SystemError", "磁盘空间不足")},
        {EDQUOT, MERIDEL_TEXT("SystemError", "超出磁盘配额")},
        {EROFS, MERIDEL_TEXT("SystemError", "文件系统为只读")},
        {EIO, MERIDEL_TEXT("SystemError", "读写时发生输入输出错误")},
        {ENAMETOOLONG, MERIDEL_TEXT("SystemError", "文件名过长")},
        {ELOOP, MERIDEL_TEXT("SystemError", "符号链接层数过多")},
        {EFBIG, MERIDEL_TEXT("SystemError", "文件过大")},
        {ENOMEM, MERIDEL_TEXT("SystemError", "内存不足")},
        {ENOEXEC, MERIDEL_TEXT("SystemError", "不是可以运行的程序格式")},
    }};
    for (const auto& [number, text] : kDescriptions) {
        if (number == errorNumber)
            return text.str();
    }
    // Numbers outside the table still show their value, along with the C library's own wording.
    return fill(MERIDEL_TEXT("SystemError", "系统错误 %1（%2）"),
                {std::to_string(errorNumber), std::strerror(errorNumber)});
}

std::string describeFileError(const Message& action, const std::string& fileName, int errorNumber) {
    // The reason is completed first and then inserted as an argument, so a "%1" in the file name
    // stays untouched. Reading "a.json" with ENOENT gives, untranslated,
    // "无法读取“a.json”：文件或文件夹不存在。".
    return fill(MERIDEL_TEXT("SystemError", "无法%1“%2”：%3。"),
                {action.c_str(), fileName, describeSystemError(errorNumber)});
}

} // namespace meridel
