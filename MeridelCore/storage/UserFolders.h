#pragma once

#include <filesystem>
#include <optional>

namespace meridel {

// The user's home folder: $HOME when absolute, else the password database's entry.
std::optional<std::filesystem::path> userHomeFolder();

// The user's data folder, $XDG_DATA_HOME or ~/.local/share: Meridel's application support
// folder. nullopt when neither an absolute XDG_DATA_HOME nor a home folder is known.
std::optional<std::filesystem::path> userDataFolder();

// The user's configuration folder, $XDG_CONFIG_HOME or ~/.config.
std::optional<std::filesystem::path> userConfigFolder();

// The user's state folder, $XDG_STATE_HOME or ~/.local/state: what Meridel learns as it runs.
std::optional<std::filesystem::path> userStateFolder();

} // namespace meridel
