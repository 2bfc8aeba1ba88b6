#include "platform/linux/LinuxFileSystem.h"

#include "platform/linux/XdgPaths.h"
#include "runtime/Spawn.h"

#include <QString>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace corvane::platform {

std::string decodeMountInfoEscapes(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        auto octal = [](char c) { return c >= '0' && c <= '7'; };
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

std::vector<std::string> parseMountPoints(std::string_view mountinfo) {
    // Each line: id parent major:minor root mount-point options ...
    std::vector<std::string> points;
    std::istringstream lines{std::string(mountinfo)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 5 && fields >> field; ++i)
            if (i == 4)
                points.push_back(decodeMountInfoEscapes(field));
    }
    return points;
}

std::optional<std::string> longestMountPoint(const std::string& path,
                                             const std::vector<std::string>& mountPoints) {
    std::optional<std::string> best;
    for (const auto& point : mountPoints) {
        bool contains = point == "/" || path == point ||
                        (path.size() > point.size() && path.compare(0, point.size(), point) == 0 &&
                         path[point.size()] == '/');
        if (contains && (!best || point.size() > best->size()))
            best = point;
    }
    return best;
}

std::optional<FileSystem::Stat> LinuxFileSystem::lstat(const std::string& path) const {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return Stat{st.st_mode, st.st_uid};
}

uid_t LinuxFileSystem::currentUserId() const {
    return ::getuid();
}

std::optional<std::string> LinuxFileSystem::mountOnName(const std::string& path) const {
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0)
        return std::nullopt;
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return std::nullopt;
    std::ifstream file("/proc/self/mountinfo");
    std::stringstream text;
    text << file.rdbuf();
    auto point = longestMountPoint(resolved, parseMountPoints(text.str()));
    if (!point)
        return std::nullopt;
    // As the platform's fixed-size name: at most 1024 bytes, invalid UTF-8 repaired.
    std::string name = point->substr(0, 1024);
    return QString::fromUtf8(name.data(), qsizetype(name.size())).toStdString();
}

bool LinuxFileSystem::chmod(const std::string& path, mode_t mode) {
    return ::chmod(path.c_str(), mode) == 0;
}

std::optional<std::vector<std::string>> LinuxFileSystem::contentsOfDirectory(const std::string& path) const {
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return std::nullopt;
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    bool failed = errno != 0;
    ::closedir(dir);
    if (failed)
        return std::nullopt;
    return names;
}

runtime::Task<std::optional<std::vector<std::string>>> LinuxFileSystem::listDirectory(std::string path) {
    auto list = [this, path] { return contentsOfDirectory(path); };
    co_return co_await runtime::runBlocking(runtime::Priority::utility, std::move(list));
}

bool LinuxFileSystem::fileExists(const std::string& path) const {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string LinuxFileSystem::homeDirectory() const {
    return xdg::homeFolder().string();
}

std::optional<std::string> LinuxFileSystem::readRegularFile(const std::string& path,
                                                            std::size_t maxBytes) const {
    // O_NONBLOCK: opening a pipe whose other end nobody holds would otherwise wait for a writer. The
    // type is tested on the opened file, so nothing can be swapped in between the test and the read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    // The file may grow while it is read: read at most one byte past the limit to notice.
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > maxBytes) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

} // namespace corvane::platform
