/*
 * Implements the file-system port with POSIX calls and adds a Linux way to find a path's mount
 * point. mountOnName resolves the path with realpath and reads /proc/self/mountinfo.
 * parseMountPoints cuts the fifth field out of each line and decodes its octal escapes.
 * longestMountPoint then keeps the longest mount point that is the path or one of its parent
 * folders. Directory listings run synchronously, or on a utility-priority background job through
 * listDirectory.
 */
#include "platform/linux/LinuxFileSystem.h"

#include "platform/linux/AtomicFile.h"
#include "platform/linux/XdgPaths.h"
#include "runtime/Spawn.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace corvane::platform {

std::string decodeMountInfoEscapes(std::string_view field) {
    // The kernel writes these four bytes of a path as octal escapes and every other byte as it is.
    struct Escape {
        std::string_view text;
        char byte;
    };
    static constexpr Escape escapes[] = {{"\\040", ' '}, {"\\011", '\t'}, {"\\012", '\n'}, {"\\134", '\\'}};
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\') {
            // A backslash that starts none of the four escapes is copied as it is, so "a\x" stays
            // "a\x".
            auto escape = std::find_if(std::begin(escapes), std::end(escapes),
                                       [&](const Escape& e) { return field.substr(i).starts_with(e.text); });
            if (escape != std::end(escapes)) {
                out += escape->byte;
                // Minus one because the loop's ++i also moves on: for "\040", i advances by 3 here
                // and 1 there, landing past the escape.
                i += escape->text.size() - 1;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::vector<std::string> parseMountPoints(std::string_view mountinfo) {
    // Each line: id parent major:minor root mount-point options ... The fields are separated by single
    // spaces; carriage returns, vertical tabs and form feeds are part of a path, never separators.
    std::vector<std::string> points;
    while (!mountinfo.empty()) {
        std::size_t end = mountinfo.find('\n');
        std::string_view line = mountinfo.substr(0, end);
        // A last line with no newline takes the rest of the text, so the loop ends.
        mountinfo.remove_prefix(end == std::string_view::npos ? mountinfo.size() : end + 1);
        // Drops id, parent, major:minor and root: "36 35 98:0 /a /mnt rw" leaves "/mnt rw", and
        // the mount point is cut at the next space.
        for (int field = 0; field < 4; ++field) {
            std::size_t space = line.find(' ');
            line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
        }
        // Blank lines and lines with fewer than five fields yield no mount point.
        if (line.empty())
            continue;
        points.push_back(decodeMountInfoEscapes(line.substr(0, line.find(' '))));
    }
    return points;
}

std::optional<std::string> longestMountPoint(const std::string& path,
                                             const std::vector<std::string>& mountPoints) {
    std::optional<std::string> best;
    for (const auto& point : mountPoints) {
        // "/" holds every path. Any other point must equal the path or be followed in it by '/',
        // so "/mnt" holds "/mnt/a" but not "/mntx".
        bool contains = point == "/" || path == point ||
                        (path.size() > point.size() && path.compare(0, point.size(), point) == 0 &&
                         path[point.size()] == '/');
        // Strictly longer only, so among mount points of equal length the first one listed stays.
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
    // A path that statfs cannot reach gets no name; its figures are not used further.
    if (::statfs(path.c_str(), &fs) != 0)
        return std::nullopt;
    // realpath resolves links and "..", so the prefix test runs on the real path. The buffer it
    // allocates is released with free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        return std::nullopt;
    // A mountinfo that cannot be read gives empty text, hence no mount points and no name.
    std::ifstream file("/proc/self/mountinfo", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    auto point = longestMountPoint(resolved.get(), parseMountPoints(text.str()));
    if (!point)
        return std::nullopt;
    // The whole path, byte for byte: a name cut short or re-encoded would no longer equal the mount
    // point it names, and a live mount point would pass for an empty folder.
    return point;
}

bool LinuxFileSystem::chmod(const std::string& path, mode_t mode) {
    return ::chmod(path.c_str(), mode) == 0;
}

std::optional<std::vector<std::string>> LinuxFileSystem::contentsOfDirectory(const std::string& path) const {
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return std::nullopt;
    std::vector<std::string> names;
    // readdir returns null both at the end and on error; only a changed errno tells them apart.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    // Read before closedir, which may itself change errno.
    bool failed = errno != 0;
    ::closedir(dir);
    if (failed)
        return std::nullopt;
    return names;
}

runtime::Task<std::optional<std::vector<std::string>>> LinuxFileSystem::listDirectory(std::string path) {
    // The path is captured by value so the background job has its own copy; this file system must
    // outlive the job.
    auto list = [this, path] { return contentsOfDirectory(path); };
    co_return co_await runtime::callInBackground(runtime::Priority::utility, std::move(list));
}

bool LinuxFileSystem::fileExists(const std::string& path) const {
    struct stat st {};
    // stat follows links, so a link whose target is gone counts as absent.
    return ::stat(path.c_str(), &st) == 0;
}

std::string LinuxFileSystem::homeDirectory() const {
    return xdg::homeFolder().string();
}

std::optional<std::string> LinuxFileSystem::readRegularFile(const std::string& path,
                                                            std::size_t maxBytes) const {
    auto file = readRegularFileBounded(path, maxBytes);
    // Missing, not regular, too large and failed all become none.
    if (file.status != BoundedRead::Status::read)
        return std::nullopt;
    return std::move(file.bytes);
}

} // namespace corvane::platform
