#include "engine/MountPrimitives.h"

#include "base/Log.h"

#include <sys/stat.h>

namespace corvane {

namespace {
const log::Logger& mountLogger() {
    static const log::Logger logger("Mount");
    return logger;
}
} // namespace

// The ports by reference, against the rule for coroutine parameters: they are interfaces (nothing to copy)
// of the platform bundle, which the composition root keeps for the whole run, past every task.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
runtime::Task<MountResult> mountShare(platform::FileSystem& fileSystem, platform::NetFs& netFs, Url url,
                                      std::optional<std::string> mountPath, bool allowUI) {
    if (mountPath && !isReusableLeftoverFolder(fileSystem, *mountPath))
        mountPath.reset();
    co_return co_await mountShareOnto(netFs, std::move(url), std::move(mountPath), allowUI);
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): as mountShare's
runtime::Task<MountResult> mountShareOnto(platform::NetFs& netFs, Url url,
                                          std::optional<std::string> leftoverFolder, bool allowUI) {
    platform::MountOptionDictionary openOptions{{"UIOption", std::string(allowUI ? "AllowUI" : "NoUI")}};
    platform::MountOptionDictionary mountOptions;
    std::optional<Url> mountDirectory;
    if (leftoverFolder) {
        mountDirectory = Url::fileURL(*leftoverFolder, true);
        mountOptions.emplace("MountAtMountDir", true);
    }
    const platform::MountReply reply =
        co_await netFs.mountURL(url, mountDirectory, openOptions, mountOptions);
    MountResult result = MountResult::fromStatus(reply.status);
    // Built in one go: assigning the literal to a string made before trips g++ 12's -Wrestrict once
    // the assignment is inlined here.
    const std::string urlHost = url.host();
    const std::string host = urlHost.empty() ? std::string("?") : urlHost;
    // The system's words may name the share, its server or its user: private, as paths are.
    if (reply.message.empty())
        mountLogger().log(
            "mount %{public}s (allowUI: %{bool}d, onto leftover folder: %{bool}d): status %d, %{public}s",
            host, allowUI, mountDirectory.has_value(), reply.status, result.text());
    else
        mountLogger().log(
            "mount %{public}s (allowUI: %{bool}d, onto leftover folder: %{bool}d): status %d, %{public}s: %s",
            host, allowUI, mountDirectory.has_value(), reply.status, result.text(), reply.message);
    co_return result;
}

namespace {
// A folder of the current user (not a link) with nothing mounted on it.
bool isUnmountedFolderOfUser(const platform::FileSystem& fileSystem, const std::string& path) {
    auto stat = fileSystem.lstat(path);
    if (!stat)
        return false;
    if (!S_ISDIR(stat->mode))
        return false;
    if (stat->owner != fileSystem.currentUserId())
        return false;
    auto mountOn = fileSystem.mountOnName(path);
    if (!mountOn)
        return false;
    return *mountOn != path;
}

bool isEmptyFolder(const platform::FileSystem& fileSystem, const std::string& path) {
    auto contents = fileSystem.contentsOfDirectory(path);
    // A folder that cannot be listed counts as empty.
    return !contents || contents->empty();
}
} // namespace

bool isReusableLeftoverFolder(platform::FileSystem& fileSystem, const std::string& path) {
    if (!isUnmountedFolderOfUser(fileSystem, path))
        return false;
    fileSystem.chmod(path, S_IRWXU);
    return isEmptyFolder(fileSystem, path);
}

bool looksLikeReusableLeftoverFolder(const platform::FileSystem& fileSystem, const std::string& path) {
    return isUnmountedFolderOfUser(fileSystem, path) && isEmptyFolder(fileSystem, path);
}

std::optional<platform::KeychainQuery> keychainQuery(const Url& url) {
    std::string host = url.host();
    if (host.empty())
        return std::nullopt;
    if (mountsAsGuest(url))
        return std::nullopt;
    platform::KeychainQuery query;
    query.server = host;
    query.account = *url.account();
    query.port = url.port();
    return query;
}

} // namespace corvane
