#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// Replaces `path` with `bytes` so that the file is, at every moment and after a crash, either the old
// one or the new one in full: a temporary file in the same folder (".<name>.XXXXXX"), flushed to disk and
// read back, renamed over the old one. When `path` is a symbolic link, the file it leads to is replaced
// and the link stays. Creates the folder when missing. None on success, else why it failed (nothing is
// replaced).
std::optional<std::string> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                               mode_t mode);

// What readRegularFileBounded found at a path.
struct BoundedRead {
    enum class Status { read, missing, notRegular, tooLarge, failed };
    Status status = Status::missing;
    std::string bytes; // the whole file, when read
    int error = 0;     // errno, when failed
};

// The whole content of the regular file at `path` (symbolic links followed) when it holds at most
// `maxBytes` bytes. Never blocks on what is at the path (a pipe nobody writes to, a device) and never
// reads more than `maxBytes` + 1 bytes. A path that leads nowhere, or through a file as if it were a
// folder, is missing.
BoundedRead readRegularFileBounded(const std::filesystem::path& path, std::size_t maxBytes);

// Appends what `fd` holds from its offset to its end, or stops once more than `limit` bytes were read
// in all. False on a read error, with errno as the read left it.
bool readToEnd(int fd, std::string& bytes, std::size_t limit = static_cast<std::size_t>(-1));

// The file `path` leads to: symbolic links in its last component followed (a relative target taken from
// the link's folder), `path` itself when it is no link or does not exist. None with `error` set on a
// loop of links or a link that cannot be read.
std::optional<std::filesystem::path> followLinks(const std::filesystem::path& path, std::string& error);

// Removes the temporary files that writes to `path` (a file, not a link) left behind when they were
// interrupted: regular files of this user named as writeFileAtomically names them, in the file's own
// folder and nowhere else, unless a write is still using them. Returns how many were removed.
std::size_t removeStaleTemporaryFiles(const std::filesystem::path& path);

} // namespace corvane::platform
