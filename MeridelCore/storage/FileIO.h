#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/Result.h"

namespace meridel {

// An operating-system error number from a failed file operation.
struct OsError {
    int code = 0;
    bool operator==(const OsError&) const = default;
};

// The time a file set aside as broken is named by: the wall clock, or a fixed moment in tests.
using WallClock = std::function<std::chrono::system_clock::time_point()>;
// `moment` in local time as set-aside files are named: "20260102-120405".
std::string setAsideStamp(std::chrono::system_clock::time_point moment);

// The largest file the readers accept; larger ones fail with EFBIG instead of exhausting memory.
inline constexpr std::size_t kMaximumReadSize = 64 * 1024 * 1024;

// Reads a whole regular file (symbolic links followed). Anything else fails at once: a folder
// with EISDIR, a FIFO, socket or device with EINVAL (without waiting for a writer), one larger
// than `limit` bytes with EFBIG (before anything is read).
Result<std::string, OsError> readFile(const std::filesystem::path& path,
                                      std::size_t limit = kMaximumReadSize);
// The first `count` bytes of a regular file (fewer when it is shorter), on the same terms.
Result<std::string, OsError> readFileStart(const std::filesystem::path& path, std::size_t count);

// Replaces `path` with `contents` so that a crash at any moment leaves either the old or the
// new file: a temporary file in the same folder is written, flushed to disk and renamed over
// the old one, and the folder is flushed. An existing file keeps its permissions; a new one
// gets the default permissions (umask), or with `mode` exactly those, from its creation on. No
// temporary file is left behind on failure, and one that a killed writer left is removed by the
// next save.
Status<OsError> writeFileAtomically(const std::filesystem::path& path, std::string_view contents,
                                    std::optional<mode_t> mode = std::nullopt);

// Removes from `folder` the temporary files that writers killed half-way left behind: every
// regular file whose name `isTemporary` accepts and that no live writer holds locked (writers
// lock their temporary file from its creation until it is renamed). Each save above does this
// for its own file first, so such files never pile up.
void removeAbandonedTemporaries(const std::filesystem::path& folder,
                                const std::function<bool(std::string_view name)>& isTemporary);

// Creates `path` with `contents`, failing with EEXIST when something already lies there.
// The file appears complete or not at all.
Status<OsError> createFileExclusively(const std::filesystem::path& path, std::string_view contents);

} // namespace meridel
