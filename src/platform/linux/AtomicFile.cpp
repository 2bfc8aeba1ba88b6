#include "platform/linux/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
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

// mkostemp's six letters and digits.
constexpr std::size_t kRandomLength = 6;

bool isTemporaryNameOf(std::string_view candidate, std::string_view fileName) {
    if (candidate.size() != fileName.size() + 2 + kRandomLength || !candidate.starts_with('.') ||
        candidate.substr(1, fileName.size()) != fileName || candidate[fileName.size() + 1] != '.')
        return false;
    for (char c : candidate.substr(fileName.size() + 2)) {
        bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric)
            return false;
    }
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `fd` is still the file named `name` in the folder `dir`.
bool stillNamed(int dir, const char* name, int fd) {
    struct stat byName {};
    struct stat open {};
    return fstatat(dir, name, &byName, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &open) == 0 &&
           sameFile(byName, open);
}

bool readsBack(int fd, std::string_view bytes) {
    std::vector<char> buffer(65536);
    std::size_t offset = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return offset == bytes.size();
        if (offset + static_cast<std::size_t>(n) > bytes.size() ||
            std::memcmp(buffer.data(), bytes.data() + offset, static_cast<std::size_t>(n)) != 0)
            return false;
        offset += static_cast<std::size_t>(n);
    }
}

} // namespace

std::optional<std::filesystem::path> followLinks(const std::filesystem::path& path, std::string& error) {
    std::filesystem::path current = path;
    // The kernel's own limit on links followed while resolving one name.
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::vector<char> target(PATH_MAX + 1);
        ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0) {
            error = describe("read link", errno);
            return std::nullopt;
        }
        if (static_cast<std::size_t>(n) >= target.size()) {
            error = describe("read link", ENAMETOOLONG);
            return std::nullopt;
        }
        std::filesystem::path next(std::string(target.data(), static_cast<std::size_t>(n)));
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    error = describe("follow links", ELOOP);
    return std::nullopt;
}

std::size_t removeStaleTemporaryFiles(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    const std::string fileName = path.filename().string();
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR* dir = fdopendir(::dup(dirFd));
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    std::vector<std::string> candidates;
    while (dirent* entry = ::readdir(dir))
        if (isTemporaryNameOf(entry->d_name, fileName))
            candidates.emplace_back(entry->d_name);
    ::closedir(dir);

    std::size_t removed = 0;
    for (const auto& name : candidates) {
        int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        // A write in progress holds its lock until the file has its final name or is gone; a file
        // that the name no longer leads to has been renamed into place meanwhile.
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(dirFd, name.c_str(), fd) &&
            ::unlinkat(dirFd, name.c_str(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::close(dirFd);
    return removed;
}

bool readToEnd(int fd, std::string& bytes, std::size_t limit) {
    char buffer[65536];
    std::size_t read = 0;
    while (read <= limit) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        read += static_cast<std::size_t>(n);
    }
    return true;
}

BoundedRead readRegularFileBounded(const std::filesystem::path& path, std::size_t maxBytes) {
    BoundedRead result;
    // O_NONBLOCK: opening a pipe whose other end nobody holds would otherwise wait for a writer. The
    // type is tested on the opened file, so nothing can be swapped in between the test and the read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // ENOTDIR: a folder on the way is a file, so there is no file either.
        if (errno != ENOENT && errno != ENOTDIR) {
            result.status = BoundedRead::Status::failed;
            result.error = errno;
        }
        return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        result.status = BoundedRead::Status::failed;
        result.error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        result.status = BoundedRead::Status::notRegular;
    } else if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        result.status = BoundedRead::Status::tooLarge;
    } else if (!readToEnd(fd, result.bytes, maxBytes)) {
        result.status = BoundedRead::Status::failed;
        result.error = errno;
        result.bytes.clear();
    } else if (result.bytes.size() > maxBytes) {
        // The file grew while it was read.
        result.status = BoundedRead::Status::tooLarge;
        result.bytes.clear();
    } else {
        result.status = BoundedRead::Status::read;
    }
    ::close(fd);
    return result;
}

std::optional<std::string> writeFileAtomically(const std::filesystem::path& requested, std::string_view bytes,
                                               mode_t mode) {
    // Replacing a link by a file would cut the user's link to where the file really lives.
    std::string linkError;
    auto resolved = followLinks(requested, linkError);
    if (!resolved)
        return linkError;
    const std::filesystem::path& path = *resolved;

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
    std::vector<char> temporary;
    int fd = -1;
    // Locked from its creation on, so that a clean-up of leftovers never takes it for one; a clean-up
    // that came between creating and locking has removed it, and then another one is made.
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary.assign(name.begin(), name.end());
        temporary.push_back('\0');
        fd = mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0)
            return describe("create temporary file", errno);
        if (::flock(fd, LOCK_EX) != 0) {
            int error = errno;
            ::close(fd);
            ::unlink(temporary.data());
            return describe("lock temporary file", error);
        }
        if (!stillNamed(AT_FDCWD, temporary.data(), fd)) {
            ::close(fd);
            fd = -1;
            if (attempt == 10)
                return describe("create temporary file", EAGAIN);
        }
    }

    auto abandon = [&](const char* step, int error) {
        ::unlink(temporary.data());
        ::close(fd);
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
    if (!readsBack(fd, bytes))
        return abandon("read back", EIO);
    if (::rename(temporary.data(), path.c_str()) != 0)
        return abandon("rename", errno);
    // Closed only now, so the lock is let go once the file has its final name. An error of close
    // loses nothing: the data was flushed and read back before the rename.
    ::close(fd);
    // The rename itself is durable only once the folder is flushed; failing that loses nothing.
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

} // namespace corvane::platform
