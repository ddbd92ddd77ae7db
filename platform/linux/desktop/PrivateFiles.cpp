/*
 * Makes folders private to this user, sweeps unwanted entries out of them and reads small files
 * under a size limit. A receipt folder is made private first and swept only when that succeeded.
 * Failures in preparing come back as text, while sweeping is silent and reading gives none.
 */
#include "desktop/PrivateFiles.h"

#include "PlatformTexts.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/ReceiptFiles.h"
#include "base/SystemError.h"
#include "storage/FileIO.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

std::optional<std::string> preparePrivateFolder(const fs::path& folder) {
    fs::path built;
    for (const auto& part : folder) {
        // "/a/b" is tried as "/", "/a" and "/a/b", so missing parents are made on the way down.
        built /= part;
        if (::mkdir(built.c_str(), 0700) == 0) {
            ::chmod(built.c_str(), 0700); // the umask may have taken bits away
            continue;
        }
        // A file or a link in that place gives EEXIST too; for the last part the checks after the
        // loop tell them apart.
        if (errno != EEXIST)
            return describeFileError(kCreatingFolder, built.string(), errno);
    }
    struct stat status {};
    // lstat looks at the entry itself; stat would follow a link and the next check could never see
    // one.
    if (::lstat(folder.c_str(), &status) != 0)
        return describeFileError(kCreatingFolder, folder.string(), errno);
    if (S_ISLNK(status.st_mode))
        return texts::folderIsALink(folder.string());
    if (!S_ISDIR(status.st_mode))
        return describeFileError(kCreatingFolder, folder.string(), ENOTDIR);
    if (status.st_uid != ::geteuid())
        return texts::folderOfAnotherUser(folder.string());
    // Mode 0750 leaves 050 under the mask and is reset to 0700; a folder with no group or other
    // bits is left as it is.
    if ((status.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return describeFileError(kSettingPermissions, folder.string(), errno);
    return std::nullopt;
}

std::optional<std::string> prepareReceiptFolder(const fs::path& folder) {
    if (auto failure = preparePrivateFolder(folder))
        return failure;
    removeAbandonedTemporaries(folder, isReceiptTemporaryName);
    return std::nullopt;
}

void removeFiles(const fs::path& folder,
                 const std::function<bool(std::string_view name)>& isUnwanted) {
    // Opened once, not followed if a link: every removal is made in the folder looked at.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return;
    // Once this succeeds the listing owns the descriptor, and closing the listing closes both;
    // only the failed case closes it by hand.
    DIR* listing = ::fdopendir(descriptor);
    if (!listing) {
        ::close(descriptor);
        return;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && status.st_uid == ::geteuid()) {
        // The names are gathered first, so that the folder is not changed by these removals while
        // it is still being listed.
        std::vector<std::string> unwanted;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name(entry->d_name);
            if (name != "." && name != ".." && isUnwanted(name))
                unwanted.emplace_back(name);
        }
        for (const auto& name : unwanted)
            ::unlinkat(descriptor, name.c_str(), 0);
    }
    ::closedir(listing);
}

bool isReadableFile(const fs::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(file.c_str(), R_OK) == 0;
}

std::optional<std::string> readSmallFile(const fs::path& file, std::size_t limit) {
    struct stat status {};
    // The size is checked to be at least 1 before the cast, as a negative one would turn into a
    // huge unsigned number.
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 1 ||
        static_cast<std::size_t>(status.st_size) > limit)
        return std::nullopt;
    auto bytes = readFile(file);
    // The file may have been replaced between the two looks: the limit holds for what was read.
    if (!bytes || bytes.value().empty() || bytes.value().size() > limit)
        return std::nullopt;
    return std::move(bytes.value());
}

} // namespace meridel::linux_platform
