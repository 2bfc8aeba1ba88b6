#pragma once

#include <filesystem>

namespace corvane::platform::xdg {

// The user's home folder: $HOME when it is set, else the password database's entry for the user.
std::filesystem::path homeFolder();

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::filesystem::path configHome();

} // namespace corvane::platform::xdg
