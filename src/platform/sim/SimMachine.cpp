/*
 * Implements the simulated machine behind the workspace, volume catalog, file system, network
 * mounts, keychain and process launcher. nodes_ is a path-keyed tree of folders, files and
 * symlinks, volumes_ holds the mounted volumes in mount order, and servers_ the hosts and their
 * shares; test setup calls and platform calls share this state, so a volume mounted by mountURL or
 * connectNow shows in the catalog, the listings and the unmounts alike. Calls that take time sleep
 * for the matching entry of timings in virtual time, and hung unmounts and listings park their
 * resumers until released. Notifications reach the observers through a job posted to the main
 * executor.
 */
#include "platform/sim/SimMachine.h"

#include "runtime/DelayedWork.h"
#include "runtime/Wait.h"

#include <algorithm>
#include <stdexcept>
#include <sys/stat.h>

namespace corvane::sim {

namespace {
// Parent of an absolute path; a path with no slash or only a leading one gives "/", so "/a" gives
// "/" and "/a/b" gives "/a".
std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

// The folder itself counts and "/" holds every path; "/Volumes/a" holds "/Volumes/a" and
// "/Volumes/a/b" but not "/Volumes/ab".
bool isWithin(const std::string& path, const std::string& folder) {
    if (folder == "/")
        return true;
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// The first path component after any leading slashes: "/Share/dir" and "//Share" give "Share",
// while "/" and "" give "".
std::string firstComponent(const std::string& path) {
    std::size_t begin = path.find_first_not_of('/');
    if (begin == std::string::npos)
        return "";
    return path.substr(begin, path.find('/', begin) - begin);
}
} // namespace

SimMachine::SimMachine(runtime::Scheduler& scheduler) : scheduler_(scheduler) {
    // Only these folders and the home folder exist at first; the home folder belongs to the user,
    // the others to root.
    nodes_["/"] = {Node::Kind::directory, kRoot, 0755, {}};
    nodes_["/Volumes"] = {Node::Kind::directory, kRoot, 0755, {}};
    nodes_["/Users"] = {Node::Kind::directory, kRoot, 0755, {}};
    nodes_[kHome] = {Node::Kind::directory, kUser, 0755, {}};
}

// ---- scripting

void SimMachine::addServer(const std::string& host) {
    // Creates a server with default settings and no shares, or leaves an existing one untouched.
    servers_[host];
}

void SimMachine::addShare(const std::string& host, const std::string& share) {
    addShare(host, share, Share());
}

void SimMachine::addShare(const std::string& host, const std::string& share, Share options) {
    // Replaces the options of an existing share of that name; the server is created when needed.
    servers_[host].shares[share] = std::move(options);
}

void SimMachine::setReachable(const std::string& host, bool reachable, bool listingsHang) {
    auto& server = servers_[host];
    server.reachable = reachable;
    // Listings hang only while the host is unreachable; making it reachable ends every listing
    // parked for it with no result, not with its contents.
    server.listingsHang = !reachable && listingsHang;
    if (reachable)
        failHungListings(host);
}

void SimMachine::savePassword(const std::string& host, const std::string& account) {
    passwords_.emplace(host, account);
}

void SimMachine::forgetPassword(const std::string& host, const std::string& account) {
    passwords_.erase({host, account});
}

// Throws std::invalid_argument for text that is not a URL, for an unknown host, and for a share
// the host lacks; the share is the first component of the URL's path.
std::pair<Url, std::string> SimMachine::requireShare(const std::string& urlText) const {
    auto url = Url::parse(urlText);
    if (!url)
        throw std::invalid_argument("not a URL: " + urlText);
    auto server = servers_.find(url->host());
    std::string shareName = firstComponent(url->path());
    if (server == servers_.end() || !server->second.shares.count(shareName))
        throw std::invalid_argument("no such share: " + urlText);
    return {std::move(*url), std::move(shareName)};
}

void SimMachine::connectShare(const Url& url, const std::string& shareName, const std::string& path) {
    // The mount point becomes a fresh 0700 folder of the user's, replacing any node at that path;
    // the volume is SMB and keeps the URL and host, which the catalog, listings and mounts use.
    nodes_[path] = {Node::Kind::directory, kUser, 0700, {}};
    volumes_.push_back({path, platform::kSMBVolumeTypeName, shareName, url, url.host()});
    post(NotificationName::didMount, path);
}

std::string SimMachine::connectNow(const std::string& urlText) {
    auto [url, shareName] = requireShare(urlText);
    std::string path = pickMountPath(shareName);
    connectShare(url, shareName, path);
    return path;
}

void SimMachine::connectAt(const std::string& urlText, const std::string& path) {
    auto [url, shareName] = requireShare(urlText);
    // Refuses a path that is already a mount point; a plain folder there is replaced.
    if (volumeAt(path))
        throw std::invalid_argument("something is mounted at " + path);
    connectShare(url, shareName, path);
}

void SimMachine::dropShare(const std::string& path, bool leaveFolder) {
    if (!volumeAt(path))
        throw std::invalid_argument("nothing mounted at " + path);
    // With leaveFolder the folder is put back as a plain 0755 folder, so the mount point stays
    // behind after the volume goes.
    removeVolume(path, !leaveFolder);
    if (leaveFolder)
        nodes_[path] = {Node::Kind::directory, kUser, 0755, {}};
    post(NotificationName::didUnmount, path);
}

void SimMachine::mountOther(const std::string& path, const std::string& typeName, const std::string& name) {
    nodes_[path] = {Node::Kind::directory, kUser, 0755, {}};
    // No remount URL and an empty host: such a volume lists as empty and never depends on a
    // server.
    volumes_.push_back({path, typeName, name, std::nullopt, ""});
    post(NotificationName::didMount, path);
}

void SimMachine::setBusy(const std::string& path, bool busy) {
    // This and the setters below do nothing when nothing is mounted at the path.
    if (auto* v = volumeAt(path))
        v->busy = busy;
}

void SimMachine::setForceUnmountFails(const std::string& path, bool fails) {
    if (auto* v = volumeAt(path))
        v->forceUnmountFails = fails;
}

void SimMachine::setUnmountLingers(const std::string& path, runtime::Duration lingers) {
    if (auto* v = volumeAt(path))
        v->unmountLingers = lingers;
}

void SimMachine::setUnmountHangs(const std::string& path, bool hangs) {
    if (auto* v = volumeAt(path))
        v->unmountHangs = hangs;
}

void SimMachine::releaseHungUnmounts() {
    // Taken out before resuming, so a resumed call that hangs again parks in the fresh list and
    // waits for the next release; each resumed hang yields false.
    auto hung = std::move(hungUnmounts_);
    hungUnmounts_.clear();
    for (auto& resumer : hung)
        resumer.resume(false);
}

runtime::Task<bool> SimMachine::hang() {
    // Parks the caller's resumer in hungUnmounts_; only releaseHungUnmounts resumes it.
    auto park = [this](runtime::Resumer<bool> resumer) { hungUnmounts_.push_back(std::move(resumer)); };
    co_return co_await runtime::withResumer<bool>(std::move(park));
}

void SimMachine::setUnreadable(const std::string& path, bool type, bool name, bool remountURL) {
    if (auto* v = volumeAt(path)) {
        // Each flag set makes that attribute unreadable, and each flag left false makes it
        // readable again.
        v->typeReadable = !type;
        v->nameReadable = !name;
        v->remountURLReadable = !remountURL;
    }
}

void SimMachine::clearRemountURL(const std::string& path) {
    if (auto* v = volumeAt(path))
        v->remountURL.reset();
}

void SimMachine::addFolder(const std::string& path, uid_t owner, mode_t permissions) {
    nodes_[path] = {Node::Kind::directory, owner, permissions, {}};
}

void SimMachine::addFile(const std::string& path, uid_t owner) {
    nodes_[path] = {Node::Kind::file, owner, 0644, {}};
    // Stored contents are dropped, so the file reads as empty.
    contents_.erase(path);
}

void SimMachine::writeFile(const std::string& path, std::string contents, uid_t owner) {
    nodes_[path] = {Node::Kind::file, owner, 0644, {}};
    contents_[path] = std::move(contents);
}

void SimMachine::removeFile(const std::string& path) {
    nodes_.erase(path);
    contents_.erase(path);
}

void SimMachine::launchApplication(const std::string& bundleIdentifier) {
    post(Notification{NotificationName::didLaunchApplication, std::nullopt, bundleIdentifier});
}

void SimMachine::addSymlink(const std::string& path, const std::string& target) {
    // The link belongs to the user; a relative target is taken from the link's folder when
    // resolved.
    nodes_[path] = {Node::Kind::symlink, kUser, 0755, target};
}

// ---- observations

bool SimMachine::isMounted(const std::string& path) const {
    return volumeAt(path) != nullptr;
}

std::vector<std::string> SimMachine::mountedPaths() const {
    std::vector<std::string> paths;
    for (const auto& v : volumes_)
        paths.push_back(v.path);
    return paths;
}

// The node's own mode, without following a symlink; none when no node is at the path.
std::optional<mode_t> SimMachine::permissions(const std::string& path) const {
    auto it = nodes_.find(path);
    if (it == nodes_.end())
        return std::nullopt;
    return it->second.permissions;
}

// ---- Workspace

void SimMachine::addObserver(NotificationName name, Observer observer) {
    // Several observers may share a name, and each gets the notification.
    observers_.emplace(name, std::move(observer));
}

runtime::Task<bool> SimMachine::unmountAndEject(Url volumeURL) {
    std::string path = volumeURL.path();
    // Every request is recorded, including ones that later fail or hang.
    unmountRequests_.push_back(path);
    co_await runtime::sleepFor(timings.unmount);
    // A throwing unmount fires once: its entry is erased as it throws.
    if (throwingUnmounts_.erase(path) > 0)
        throw std::runtime_error("simulated failure of the unmount of " + path);
    // Looked up after the sleep, since the volume may have gone or changed meanwhile.
    Volume* volume = volumeAt(path);
    if (volume && volume->unmountHangs)
        co_return co_await hang();
    // A busy volume, or a path with nothing mounted, answers false before willUnmount, so no
    // notification is posted.
    if (!volume || volume->busy)
        co_return false;
    post(NotificationName::willUnmount, path);
    if (volume->unmountLingers > runtime::Duration::zero()) {
        // Accepted; the volume goes a while later.
        auto goes = [this, path] {
            if (!volumeAt(path))
                return;
            removeVolume(path, true);
            post(NotificationName::didUnmount, path);
        };
        runtime::DelayedWork::schedule(scheduler_.mainExecutor(), volume->unmountLingers, std::move(goes));
        co_return true;
    }
    removeVolume(path, true);
    post(NotificationName::didUnmount, path);
    co_return true;
}

bool SimMachine::openURL(const Url& url) {
    openedURLs_.push_back(url.absoluteString());
    // True when the path exists, following symlinks; every URL is recorded either way.
    return fileExists(url.path());
}

// ---- VolumeCatalog

std::optional<std::vector<Url>> SimMachine::mountedVolumeURLs() const {
    if (!catalogAvailable_)
        return std::nullopt;
    // The root volume comes first and is always listed; the mounted volumes follow in mount order.
    std::vector<Url> urls{Url::fileURL("/", true)};
    for (const auto& v : volumes_)
        urls.push_back(Url::fileURL(v.path, true));
    return urls;
}

std::optional<std::string> SimMachine::volumeTypeName(const Url& volumeURL) const {
    // The root volume has fixed answers, checked before the mounted volumes.
    if (volumeURL.path() == "/")
        return "apfs";
    const Volume* v = volumeAt(volumeURL.path());
    if (!v || !v->typeReadable)
        return std::nullopt;
    return v->typeName;
}

std::optional<std::string> SimMachine::volumeName(const Url& volumeURL) const {
    if (volumeURL.path() == "/")
        return "Macintosh HD";
    const Volume* v = volumeAt(volumeURL.path());
    if (!v || !v->nameReadable)
        return std::nullopt;
    return v->name;
}

std::optional<Url> SimMachine::volumeURLForRemounting(const Url& volumeURL) const {
    // None also when the volume keeps no remount URL, as after clearRemountURL or for a volume
    // from mountOther.
    const Volume* v = volumeAt(volumeURL.path());
    if (!v || !v->remountURLReadable)
        return std::nullopt;
    return v->remountURL;
}

// ---- FileSystem

std::optional<platform::FileSystem::Stat> SimMachine::lstat(const std::string& path) const {
    auto it = nodes_.find(path);
    if (it == nodes_.end())
        return std::nullopt;
    // Example: a 0755 folder gives S_IFDIR | 0755; a symlink describes the link itself, never its
    // target.
    mode_t type = it->second.kind == Node::Kind::directory ? S_IFDIR
                  : it->second.kind == Node::Kind::file    ? S_IFREG
                                                           : S_IFLNK;
    return Stat{static_cast<mode_t>(type | it->second.permissions), it->second.owner};
}

std::optional<std::string> SimMachine::resolve(const std::string& path) const {
    std::string current = path;
    // Follows at most 8 links, and a longer chain or a loop gives none. A relative target is
    // joined to the link's folder, so "/a/link" pointing to "docs" goes on to "/a/docs"; only the
    // whole path is looked up, so links in its earlier components are not followed.
    for (int hops = 0; hops < 8; ++hops) {
        auto it = nodes_.find(current);
        if (it == nodes_.end())
            return std::nullopt;
        if (it->second.kind != Node::Kind::symlink)
            return current;
        current = it->second.target.starts_with('/') ? it->second.target
                                                     : parentOf(current) + "/" + it->second.target;
    }
    return std::nullopt;
}

std::optional<std::string> SimMachine::mountOnName(const std::string& path) const {
    auto resolved = resolve(path);
    if (!resolved)
        return std::nullopt;
    const Volume* holder = volumeHolding(*resolved);
    // The deepest volume holding the resolved path; a path outside every volume is on "/".
    return holder ? holder->path : "/";
}

bool SimMachine::chmod(const std::string& path, mode_t mode) {
    auto resolved = resolve(path);
    if (!resolved)
        return false;
    // The resolved node exists, so this creates nothing; a node the user does not own cannot be
    // changed.
    Node& node = nodes_[*resolved];
    if (node.owner != kUser)
        return false;
    // Type bits in mode are dropped, keeping the permission, setuid, setgid and sticky bits.
    node.permissions = mode & 07777;
    return true;
}

std::optional<std::vector<std::string>> SimMachine::contentsOfDirectory(const std::string& path) const {
    auto resolved = resolve(path);
    if (!resolved)
        return std::nullopt;
    // A mount point lists its share's contents from the server, not the folder's nodes: empty for
    // a volume without a host, none when the server is unknown or unreachable, and empty when the
    // share is missing.
    if (const Volume* v = volumeAt(*resolved)) {
        if (v->host.empty())
            return std::vector<std::string>{};
        auto server = servers_.find(v->host);
        if (server == servers_.end() || !server->second.reachable)
            return std::nullopt;
        auto share = server->second.shares.find(v->name);
        return share == server->second.shares.end() ? std::vector<std::string>{} : share->second.contents;
    }
    // resolve only returns paths present in nodes_, so at finds the node.
    if (nodes_.at(*resolved).kind != Node::Kind::directory)
        return std::nullopt;
    std::vector<std::string> names;
    // Direct children only, found by scanning the sorted keys from the prefix: for "/Volumes" it
    // lists "/Volumes/a" as "a" and skips "/Volumes/a/b"; upper_bound skips a key equal to the
    // prefix, such as "/" itself.
    std::string prefix = *resolved == "/" ? "/" : *resolved + "/";
    for (auto it = nodes_.upper_bound(prefix); it != nodes_.end() && it->first.starts_with(prefix); ++it)
        if (it->first.find('/', prefix.size()) == std::string::npos)
            names.push_back(it->first.substr(prefix.size()));
    return names;
}

runtime::Task<SimMachine::Listing> SimMachine::listDirectory(std::string path) {
    // The delay comes first, so even an unreachable host's listing takes timings.listing before it
    // fails or hangs.
    co_await runtime::sleepFor(timings.listing);
    const Volume* holder = volumeHolding(path);
    // Only a path inside a volume with a host depends on its server; local paths and mountOther
    // volumes list straight after the delay.
    if (holder && !holder->host.empty()) {
        const Server& server = servers_[holder->host];
        if (!server.reachable) {
            // Parked until setReachable makes the host reachable, which ends the listing with no
            // result.
            if (server.listingsHang) {
                std::string host = holder->host;
                auto hang = [this, host](runtime::Resumer<Listing> resumer) {
                    hungListings_.emplace_back(host, std::move(resumer));
                };
                co_return co_await runtime::withResumer<Listing>(std::move(hang));
            }
            // An unreachable host that does not hang answers none after the extra deadListing
            // delay.
            co_await runtime::sleepFor(timings.deadListing);
            co_return std::nullopt;
        }
    }
    co_return contentsOfDirectory(path);
}

void SimMachine::failHungListings(const std::string& host) {
    std::vector<runtime::Resumer<Listing>> answered;
    // Collected first and resumed after the erase, so resumed code that lists the same host again
    // and hangs is neither erased nor resumed in this pass.
    std::erase_if(hungListings_, [&](auto& entry) {
        if (entry.first != host)
            return false;
        answered.push_back(std::move(entry.second));
        return true;
    });
    for (auto& resumer : answered)
        resumer.resume(std::nullopt);
}

bool SimMachine::fileExists(const std::string& path) const {
    return resolve(path).has_value();
}

std::optional<std::string> SimMachine::readRegularFile(const std::string& path, std::size_t maxBytes) const {
    auto resolved = resolve(path);
    if (!resolved)
        return std::nullopt;
    if (nodes_.at(*resolved).kind != Node::Kind::file)
        return std::nullopt;
    auto contents = contents_.find(*resolved);
    // A file without written contents reads as empty; a file exactly maxBytes long is still read.
    std::string bytes = contents == contents_.end() ? std::string() : contents->second;
    if (bytes.size() > maxBytes)
        return std::nullopt;
    return bytes;
}

// ---- NetFs

platform::MountReply SimMachine::replyTo(std::int32_t status) const {
    // Only failures carry mountFailureMessage; mounted and alreadyMounted answer an empty message.
    const bool failed =
        status != platform::MountStatus::mounted && status != platform::MountStatus::alreadyMounted;
    return {status, failed ? mountFailureMessage : std::string()};
}

runtime::Task<platform::MountReply> SimMachine::mountURL(Url url, std::optional<Url> mountDirectory,
                                                         platform::MountOptionDictionary openOptions,
                                                         platform::MountOptionDictionary mountOptions) {
    // Recorded with the time of the call, before the mount delay.
    mountCalls_.push_back({url.absoluteString(),
                           mountDirectory ? std::optional(mountDirectory->absoluteString()) : std::nullopt,
                           openOptions, mountOptions, scheduler_.clock().now()});
    co_await runtime::sleepFor(timings.mount);

    bool allowUI = false;
    // The panel may show only when UIOption is the string "AllowUI"; any other type or value
    // disallows it.
    if (auto it = openOptions.find("UIOption"); it != openOptions.end())
        allowUI = std::get_if<std::string>(&it->second) && std::get<std::string>(it->second) == "AllowUI";
    std::optional<std::string> onto;
    // Mounting onto mountDirectory needs both the directory and MountAtMountDir set to true;
    // otherwise mountNow picks a path under /Volumes.
    if (auto it = mountOptions.find("MountAtMountDir"); it != mountOptions.end() && mountDirectory)
        if (auto* flag = std::get_if<bool>(&it->second); flag && *flag)
            onto = mountDirectory->path();

    bool panel = false;
    // The first attempt is made without a password; mountNow sets panel only when it wants one and
    // the UI is allowed.
    std::int32_t status = mountNow(url, onto, allowUI, /*passwordGiven*/ false, panel);
    if (!panel)
        co_return replyTo(status);
    // The system's password panel is on screen until the user answers.
    ++panelsShown_;
    co_await runtime::sleepFor(timings.passwordPanel);
    // Queued answers in panelAnswers are used first, each once; when none remain, panelAnswer
    // answers every panel.
    PanelAnswer answer = panelAnswer;
    if (!panelAnswers.empty()) {
        answer = panelAnswers.front();
        panelAnswers.pop_front();
    }
    if (answer == PanelAnswer::cancel)
        co_return replyTo(platform::MountStatus::userCancelled);
    if (answer == PanelAnswer::enterAndSave)
        if (auto account = url.account())
            passwords_.emplace(url.host(), *account);
    // The second attempt counts as having a password, so it cannot ask again, though it can still
    // fail, for example on an unusable mount directory.
    co_return replyTo(mountNow(url, onto, allowUI, /*passwordGiven*/ true, panel));
}

std::int32_t SimMachine::mountNow(const Url& url, const std::optional<std::string>& onto, bool allowUI,
                                  bool passwordGiven, bool& panel) {
    panel = false;
    auto server = servers_.find(url.host());
    // Checks run in this order and the first that fails decides the status: host, share, already
    // mounted, password, mount directory.
    if (server == servers_.end() || !server->second.reachable)
        return platform::MountStatus::hostUnreachable;
    std::string shareName = firstComponent(url.path());
    auto share = server->second.shares.find(shareName);
    if (share == server->second.shares.end())
        return platform::MountStatus::noSuchShare;
    // Already mounted means some volume's remount URL equals this URL.
    for (const auto& v : volumes_)
        if (v.remountURL == url)
            return platform::MountStatus::alreadyMounted;
    if (share->second.requiresPassword && !passwordGiven) {
        // A saved password is looked up by host and the URL's account, with an empty account when
        // the URL has none.
        if (!passwords_.count({url.host(), url.account().value_or("")})) {
            // Without a saved password the system asks, when it may show its panel.
            panel = allowUI;
            return platform::MountStatus::authenticationError;
        }
    }
    std::string path;
    if (onto) {
        auto node = nodes_.find(*onto);
        auto contents = contentsOfDirectory(*onto);
        // The directory must be an existing folder that is not a mount point and lists as empty;
        // anything else is mountDirectoryUnusable.
        if (node == nodes_.end() || node->second.kind != Node::Kind::directory || volumeAt(*onto) ||
            !contents || !contents->empty())
            return platform::MountStatus::mountDirectoryUnusable;
        path = *onto;
    } else {
        path = pickMountPath(shareName);
        // A picked path gets a fresh 0700 folder of the user's.
        nodes_[path] = {Node::Kind::directory, kUser, 0700, {}};
    }
    volumes_.push_back({path, platform::kSMBVolumeTypeName, shareName, url, url.host()});
    post(NotificationName::didMount, path);
    return platform::MountStatus::mounted;
}

// ---- Keychain

std::int32_t SimMachine::copyMatching(const platform::KeychainQuery& query) const {
    // Every query is recorded; a status set for the same server and account overrides the saved
    // passwords.
    keychainQueries_.push_back(query);
    if (auto it = keychainStatuses_.find({query.server, query.account}); it != keychainStatuses_.end())
        return it->second;
    return passwords_.count({query.server, query.account}) ? platform::errSecSuccess
                                                           : platform::errSecItemNotFound;
}

// ---- ProcessLauncher

runtime::Task<std::optional<int>> SimMachine::launchAndWait(std::string executable,
                                                            std::vector<std::string> arguments) {
    launches_.push_back({executable, arguments, scheduler_.clock().now()});
    // Any program but kForceUnmountProgram, or that one while it is missing, gives no exit status;
    // the launch is still recorded.
    if (executable != kForceUnmountProgram || diskutilMissing_)
        co_return std::nullopt;
    // Only the arguments "unmount", "force" and a path are understood; any others exit with 1.
    if (arguments.size() != 3 || arguments[0] != "unmount" || arguments[1] != "force")
        co_return 1;
    const std::string& path = arguments[2];
    if (const Volume* hung = volumeAt(path); hung && hung->unmountHangs) {
        // A hang is checked before the delay; once released, the launch exits with 1.
        co_await hang();
        co_return 1;
    }
    co_await runtime::sleepFor(timings.forceUnmount);
    Volume* volume = volumeAt(path);
    // A busy volume still goes here, and no willUnmount is posted, unlike unmountAndEject.
    if (!volume || volume->forceUnmountFails)
        co_return 1;
    removeVolume(path, true);
    post(NotificationName::didUnmount, path);
    co_return 0;
}

// ---- internals

const SimMachine::Volume* SimMachine::volumeAt(const std::string& path) const {
    // Exact path match only; a path inside a volume is not found here, which volumeHolding
    // handles.
    for (const auto& v : volumes_)
        if (v.path == path)
            return &v;
    return nullptr;
}

SimMachine::Volume* SimMachine::volumeAt(const std::string& path) {
    // Shares the const lookup and drops const from its result, which points into volumes_ of this
    // non-const machine.
    return const_cast<Volume*>(static_cast<const SimMachine*>(this)->volumeAt(path));
}

const SimMachine::Volume* SimMachine::volumeHolding(const std::string& path) const {
    const Volume* best = nullptr;
    for (const auto& v : volumes_)
        if (isWithin(path, v.path) && (!best || v.path.size() > best->path.size()))
            best = &v;
    return best;
}

std::string SimMachine::pickMountPath(const std::string& shareName) const {
    std::string base = "/Volumes/" + shareName;
    // Any node counts, so a leftover folder also moves the name on: "/Volumes/Share", then
    // "/Volumes/Share-1", "/Volumes/Share-2" and so on.
    if (!nodes_.count(base))
        return base;
    for (int n = 1;; ++n) {
        std::string candidate = base + "-" + std::to_string(n);
        if (!nodes_.count(candidate))
            return candidate;
    }
}

void SimMachine::removeVolume(const std::string& path, bool removeFolder) {
    // Removes every volume at the path.
    std::erase_if(volumes_, [&](const Volume& v) { return v.path == path; });
    if (removeFolder)
        nodes_.erase(path);
}

void SimMachine::post(NotificationName name, const std::string& path) {
    post(Notification{name, Url::fileURL(path, true), std::nullopt});
}

void SimMachine::post(Notification notification) {
    // Receivers are copied when posting and called from a job on the main executor, so an observer
    // added after the post does not get this notification.
    std::vector<Observer> receivers;
    auto [first, last] = observers_.equal_range(notification.name);
    for (auto it = first; it != last; ++it)
        receivers.push_back(it->second);
    scheduler_.mainExecutor().post([receivers = std::move(receivers), notification] {
        for (const auto& receiver : receivers)
            receiver(notification);
    });
}

} // namespace corvane::sim
