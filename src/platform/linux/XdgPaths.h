#pragma once

#include <filesystem>

namespace corvane::platform::xdg {

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::filesystem::path configHome();

} // namespace corvane::platform::xdg
