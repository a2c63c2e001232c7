// Per-user locations on this platform: home, "~" expansion, data, state and downloads directories.
#pragma once

#include <filesystem>
#include <string_view>

namespace murvel::paths {

/// $HOME, else the password database entry of the current user, else "/".
std::filesystem::path home();

/// "~" alone or a leading "~/" becomes the home directory; anything else is returned as is.
std::filesystem::path expandTilde(std::string_view path);

/// Where per-user application data goes: $XDG_DATA_HOME, else ~/.local/share
/// (~/Library/Application Support on macOS).
std::filesystem::path userDataDirectory();

/// Where per-user state that is not worth a backup goes (what a program remembers between
/// runs): $XDG_STATE_HOME, else ~/.local/state (~/Library/Application Support on macOS).
std::filesystem::path userStateDirectory();

/// The user's Downloads folder: XDG_DOWNLOAD_DIR from $XDG_CONFIG_HOME/user-dirs.dirs
/// (default ~/.config/user-dirs.dirs), else ~/Downloads (always ~/Downloads on macOS).
std::filesystem::path downloadsDirectory();

}  // namespace murvel::paths
