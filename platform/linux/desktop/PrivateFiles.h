#pragma once

// The files the model keeps for compatibility launches: the private folder the library writes
// its receipts into, the library itself, and the receipts read back.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace meridel::linux_platform {

// Creates `folder` and its missing parents, each new one with permissions 0700. An existing
// folder is used only when it is a real folder of this user, never a symbolic link to somewhere
// else or someone else's folder; group and other permissions are taken away. The failure text.
std::optional<std::string> preparePrivateFolder(const std::filesystem::path& folder);

// The private folder of the library's receipts, cleared of what writers killed while writing
// a receipt left ("<token>.json.tmp-<pid>"); the failure text.
std::optional<std::string> prepareReceiptFolder(const std::filesystem::path& folder);

// Removes the entries of `folder` (not folders) whose names `isUnwanted` picks, when `folder`
// is a real folder of this user; a link among them is removed itself, never what it names.
void removeFiles(const std::filesystem::path& folder,
                 const std::function<bool(std::string_view name)>& isUnwanted);

// Whether `file` is a regular file this user may read.
bool isReadableFile(const std::filesystem::path& file);

// The bytes of a regular file of 1 to `limit` bytes; none when it is missing, not a regular
// file, empty or larger (also when it grew between the look and the read).
std::optional<std::string> readSmallFile(const std::filesystem::path& file, std::size_t limit);

} // namespace meridel::linux_platform
