#include "platform/linux/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace corvane::platform {

namespace {

std::string describe(const char* step, int error) {
    std::string text = step;
    text += ": ";
    text += std::error_code(error, std::generic_category()).message();
    return text;
}

} // namespace

std::optional<std::string> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                               mode_t mode) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return describe("create folder", ec.value());

    std::string name = (folder / ".").string();
    name += path.filename().string();
    name += ".XXXXXX";
    std::vector<char> temporary(name.begin(), name.end());
    temporary.push_back('\0');
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return describe("create temporary file", errno);

    auto abandon = [&](const char* step, int error) {
        ::close(fd);
        ::unlink(temporary.data());
        return describe(step, error);
    };
    if (fchmod(fd, mode) != 0)
        return abandon("set permissions", errno);
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return abandon("write", errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (fsync(fd) != 0)
        return abandon("flush", errno);
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.data());
        return describe("close", error);
    }
    if (::rename(temporary.data(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.data());
        return describe("rename", error);
    }
    // The rename itself is durable only once the folder is flushed; failing that loses nothing.
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

} // namespace corvane::platform
