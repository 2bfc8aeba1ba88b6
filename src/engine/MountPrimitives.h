#pragma once

#include "engine/MountResult.h"
#include "platform/FileSystem.h"
#include "platform/Keychain.h"
#include "platform/NetFs.h"
#include "platform/Url.h"
#include "runtime/Task.h"

#include <optional>
#include <string>

namespace corvane {

// Mounts a share through the network file system, onto `mountPath` when that is a reusable leftover
// folder, else wherever the system chooses. No credentials are passed: a silent mount (`allowUI`
// false) relies on a saved password. Call it on a background executor (runInBackground): its checks of
// the leftover folder are file-system calls that may block.
runtime::Task<MountResult> mountShare(platform::FileSystem& fileSystem, platform::NetFs& netFs, Url url,
                                      std::optional<std::string> mountPath, bool allowUI);

// The mount alone, for a caller that has already found `leftoverFolder` reusable (isReusableLeftoverFolder)
// and mounts onto it; wherever the system chooses without one. Touches no file system of its own.
runtime::Task<MountResult> mountShareOnto(platform::NetFs& netFs, Url url,
                                          std::optional<std::string> leftoverFolder, bool allowUI);

// True when `path` is an empty folder of the current user with nothing mounted on it, so a share may be
// mounted onto it. Tightens the folder's permissions to 0700 once it got that far.
bool isReusableLeftoverFolder(platform::FileSystem& fileSystem, const std::string& path);

// The same test without changing anything: for a folder that is only being considered (a mount onto it
// then tightens it through isReusableLeftoverFolder).
bool looksLikeReusableLeftoverFolder(const platform::FileSystem& fileSystem, const std::string& path);

// The saved-password lookup for a share URL; none without a host, or for a share that mounts as a guest.
std::optional<platform::KeychainQuery> keychainQuery(const Url& url);

} // namespace corvane
