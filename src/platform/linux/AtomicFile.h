#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// Replaces `path` with `bytes` so that the file is, at every moment and after a crash, either the old
// one or the new one in full: a temporary file in the same folder, flushed to disk, renamed over the
// old one. Creates the folder when missing. None on success, else why it failed (nothing is replaced).
std::optional<std::string> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                               mode_t mode);

} // namespace corvane::platform
