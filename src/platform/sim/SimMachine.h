#pragma once

#include "platform/FileSystem.h"
#include "platform/Keychain.h"
#include "platform/NetFs.h"
#include "platform/ProcessLauncher.h"
#include "platform/Url.h"
#include "platform/VolumeCatalog.h"
#include "platform/Workspace.h"
#include "runtime/Resumer.h"
#include "runtime/Scheduler.h"
#include "runtime/Time.h"

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvane::sim {

// A simulated Mac with SMB servers, for every test of the engine and the coordinator. It reports only
// what a real machine would: volumes under "/Volumes" (a taken folder makes the system pick a numeric
// suffix), mounts and unmounts that take virtual time, notifications posted on the main thread, a file
// system with owners, links and mount points, a keychain, and the programs the system runs. It takes no
// locks: it runs on the manual scheduler, whose executors all run on the one thread of the test, so
// its volume table may be read from any of them as the port allows.
class SimMachine final : public platform::Workspace,
                         public platform::VolumeCatalog,
                         public platform::FileSystem,
                         public platform::NetFs,
                         public platform::Keychain,
                         public platform::ProcessLauncher {
  public:
    static constexpr uid_t kUser = 501;
    static constexpr uid_t kRoot = 0;
    // The machine's program that forces a volume off: "unmount" "force" <path>.
    static constexpr const char* kForceUnmountProgram = "/usr/sbin/diskutil";
    static constexpr const char* kHome = "/Users/alice";

    struct Timings {
        runtime::Duration mount = std::chrono::seconds(1);
        runtime::Duration unmount = std::chrono::milliseconds(200);
        runtime::Duration forceUnmount = std::chrono::milliseconds(500);
        runtime::Duration passwordPanel = std::chrono::seconds(5);
        runtime::Duration listing = std::chrono::milliseconds(10);
        // How long a listing of a share whose server went away takes to fail (when it does not hang).
        runtime::Duration deadListing = std::chrono::seconds(2);
    };

    // What the user does when the system's password panel asks.
    enum class PanelAnswer { enterAndSave, enterOnce, cancel };

    struct Share {
        bool requiresPassword = true;
        std::vector<std::string> contents{"Documents"};
    };

    explicit SimMachine(runtime::Scheduler& scheduler);

    // ---- scripting
    Timings timings;
    PanelAnswer panelAnswer = PanelAnswer::enterAndSave;
    // Answers for the next panels, one each, in order; `panelAnswer` once they are used up.
    std::deque<PanelAnswer> panelAnswers;
    // The system's own words with a mount that fails; none unless a test gives some.
    std::string mountFailureMessage;

    void addServer(const std::string& host);
    void addShare(const std::string& host, const std::string& share);
    void addShare(const std::string& host, const std::string& share, Share options);
    // The server stops (or starts again) answering. A listing of one of its shares then hangs when
    // `listingsHang`, else fails after `timings.deadListing`.
    void setReachable(const std::string& host, bool reachable, bool listingsHang = false);
    void savePassword(const std::string& host, const std::string& account);
    void forgetPassword(const std::string& host, const std::string& account);
    // Every lookup for this server and account answers `status`, whatever is saved (a locked or
    // unavailable keychain answers with statuses of its own).
    void setKeychainStatus(const std::string& host, const std::string& account, std::int32_t status) {
        keychainStatuses_[{host, account}] = status;
    }
    void clearKeychainStatus(const std::string& host, const std::string& account) {
        keychainStatuses_.erase({host, account});
    }

    // The user connects a share right now (as with "Connect to Server"); returns the mount path.
    std::string connectNow(const std::string& url);
    // The share is mounted right now at exactly `path` (a folder name the system chose earlier, or one
    // with a suffix of another form), even when another mount of it exists.
    void connectAt(const std::string& url, const std::string& path);
    // The share at `path` drops: the volume goes away and the did-unmount notification is posted.
    // With `leaveFolder`, an empty folder of the user's stays at the path.
    void dropShare(const std::string& path, bool leaveFolder = false);
    // Another kind of volume (AFP, NFS, a disk image) mounted at `path`.
    void mountOther(const std::string& path, const std::string& typeName, const std::string& name);
    // The volume at `path` refuses a normal unmount (something holds it open).
    void setBusy(const std::string& path, bool busy);
    // The forced unmount of `path` leaves it mounted.
    void setForceUnmountFails(const std::string& path, bool fails);
    // An unmount of `path` is accepted, but the volume stays listed for `lingers` before it goes.
    void setUnmountLingers(const std::string& path, runtime::Duration lingers);
    // Unmounts of `path`, normal and forced, never finish (a server that no longer answers), until
    // `releaseHungUnmounts` makes every hung one fail.
    void setUnmountHangs(const std::string& path, bool hangs);
    void releaseHungUnmounts();
    // The next unmount request of `path` fails with an error instead of an answer (an adapter that
    // breaks once), whether or not anything is mounted there.
    void throwOnNextUnmount(const std::string& path) { throwingUnmounts_.insert(path); }
    // Reads of a volume's resources fail.
    void setUnreadable(const std::string& path, bool type, bool name, bool remountURL);
    // A share mounted without a remount URL.
    void clearRemountURL(const std::string& path);
    void setCatalogAvailable(bool available) { catalogAvailable_ = available; }
    // The forced-unmount program is not on this machine.
    void setDiskutilMissing(bool missing) { diskutilMissing_ = missing; }

    void addFolder(const std::string& path, uid_t owner = kUser, mode_t permissions = 0755);
    void addFile(const std::string& path, uid_t owner = kUser);
    // A regular file with `contents` (replacing whatever was at the path).
    void writeFile(const std::string& path, std::string contents, uid_t owner = kUser);
    // Whatever is at `path` goes (not what is below it).
    void removeFile(const std::string& path);
    // An application starts (the did-launch-application notification is posted).
    void launchApplication(const std::string& bundleIdentifier);
    void addSymlink(const std::string& path, const std::string& target);
    // The system announces that it will power off (or restart, or log out).
    void announcePowerOff() {
        post(Notification{NotificationName::willPowerOff, std::nullopt, std::nullopt});
    }
    // The displays went to sleep.
    void sleepScreens() { post(Notification{NotificationName::screensDidSleep, std::nullopt, std::nullopt}); }
    // A did-mount notification whose user information has no volume URL.
    void postMountWithoutURL() { post(Notification{NotificationName::didMount, std::nullopt, std::nullopt}); }

    // ---- observations
    bool isMounted(const std::string& path) const;
    std::vector<std::string> mountedPaths() const;
    std::optional<mode_t> permissions(const std::string& path) const;
    struct Launch {
        std::string executable;
        std::vector<std::string> arguments;
        runtime::Instant at;
    };
    const std::vector<Launch>& launches() const { return launches_; }
    struct MountCall {
        std::string url;
        std::optional<std::string> mountDirectory;
        platform::MountOptionDictionary openOptions;
        platform::MountOptionDictionary mountOptions;
        runtime::Instant at;
    };
    const std::vector<MountCall>& mountCalls() const { return mountCalls_; }
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    const std::vector<std::string>& unmountRequests() const { return unmountRequests_; }
    int panelsShown() const { return panelsShown_; }
    std::size_t observerCount() const { return observers_.size(); }
    const std::vector<platform::KeychainQuery>& keychainQueries() const { return keychainQueries_; }

    // ---- Workspace
    void addObserver(NotificationName name, Observer observer) override;
    runtime::Task<bool> unmountAndEject(Url volumeURL) override;
    bool openURL(const Url& url) override;
    // ---- VolumeCatalog
    std::optional<std::vector<Url>> mountedVolumeURLs() const override;
    std::optional<std::string> volumeTypeName(const Url& volumeURL) const override;
    std::optional<std::string> volumeName(const Url& volumeURL) const override;
    std::optional<Url> volumeURLForRemounting(const Url& volumeURL) const override;
    // ---- FileSystem
    std::optional<Stat> lstat(const std::string& path) const override;
    uid_t currentUserId() const override { return kUser; }
    std::optional<std::string> mountOnName(const std::string& path) const override;
    bool chmod(const std::string& path, mode_t mode) override;
    std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path) const override;
    runtime::Task<std::optional<std::vector<std::string>>> listDirectory(std::string path) override;
    bool fileExists(const std::string& path) const override;
    std::string homeDirectory() const override { return kHome; }
    std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes) const override;
    // ---- NetFs
    runtime::Task<platform::MountReply> mountURL(Url url, std::optional<Url> mountDirectory,
                                                 platform::MountOptionDictionary openOptions,
                                                 platform::MountOptionDictionary mountOptions) override;
    // ---- Keychain
    std::int32_t copyMatching(const platform::KeychainQuery& query) const override;
    // ---- ProcessLauncher
    runtime::Task<std::optional<int>> launchAndWait(std::string executable,
                                                    std::vector<std::string> arguments) override;

  private:
    struct Node {
        enum class Kind { directory, file, symlink } kind = Kind::directory;
        uid_t owner = kUser;
        mode_t permissions = 0755;
        std::string target;
    };
    struct Volume {
        std::string path;
        std::string typeName;
        std::string name;
        std::optional<Url> remountURL;
        std::string host; // empty for volumes that are not network shares
        bool busy = false;
        bool forceUnmountFails = false;
        bool unmountHangs = false;
        runtime::Duration unmountLingers{0};
        bool typeReadable = true;
        bool nameReadable = true;
        bool remountURLReadable = true;
    };
    struct Server {
        bool reachable = true;
        bool listingsHang = false;
        std::map<std::string, Share> shares;
    };
    using Listing = std::optional<std::vector<std::string>>;

    const Volume* volumeAt(const std::string& path) const;
    Volume* volumeAt(const std::string& path);
    const Volume* volumeHolding(const std::string& path) const;
    std::string pickMountPath(const std::string& shareName) const;
    // The URL and share name of a share some server of this machine offers; throws otherwise.
    std::pair<Url, std::string> requireShare(const std::string& urlText) const;
    // Mounts a checked share at `path` and tells the observers.
    void connectShare(const Url& url, const std::string& shareName, const std::string& path);
    // Mounts at once. Without a saved password (and none typed into the panel) it fails with the
    // authentication status, and `panel` tells whether the system would ask the user.
    platform::MountReply replyTo(std::int32_t status) const;
    std::int32_t mountNow(const Url& url, const std::optional<std::string>& onto, bool allowUI,
                          bool passwordGiven, bool& panel);
    void removeVolume(const std::string& path, bool removeFolder);
    void post(NotificationName name, const std::string& path);
    void post(Notification notification);
    std::optional<std::string> resolve(const std::string& path) const;
    void failHungListings(const std::string& host);
    // Suspends the caller until `releaseHungUnmounts`; resumes with false.
    runtime::Task<bool> hang();

    runtime::Scheduler& scheduler_;
    std::map<std::string, Server> servers_;
    std::set<std::pair<std::string, std::string>> passwords_;
    std::map<std::pair<std::string, std::string>, std::int32_t> keychainStatuses_;
    mutable std::vector<platform::KeychainQuery> keychainQueries_;
    std::map<std::string, Node> nodes_;
    // What the regular files written with writeFile hold (others are empty).
    std::map<std::string, std::string> contents_;
    std::vector<Volume> volumes_;
    std::multimap<NotificationName, Observer> observers_;
    std::vector<std::pair<std::string, runtime::Resumer<Listing>>> hungListings_;
    std::vector<runtime::Resumer<bool>> hungUnmounts_;
    bool catalogAvailable_ = true;
    bool diskutilMissing_ = false;
    std::set<std::string> throwingUnmounts_;
    std::vector<Launch> launches_;
    std::vector<MountCall> mountCalls_;
    std::vector<std::string> openedURLs_;
    std::vector<std::string> unmountRequests_;
    int panelsShown_ = 0;
};

} // namespace corvane::sim
