#pragma once

#include "model/MountedVolume.h"
#include "platform/Bundle.h"
#include "platform/LoginItems.h"
#include "platform/Url.h"
#include "platform/UserDefaults.h"
#include "runtime/Time.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

// Local paths: the keys of every per-volume set.
using PathSet = std::set<std::string>;

// The user's tracked volumes and every preference, kept in the user defaults, and the switch for launch
// at login. One exists for the whole process; the views bind to its properties and the coordinator
// installs the three callbacks. Main thread only.
//
// Notifications: assigning a property a value equal to the current one notifies nobody (a NaN interval
// is never equal); the operations' in-place edits of the list or the declined keys always notify, even
// when they change nothing. Operations persist first and call their callback last.
class SettingsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::vector<corvane::MountedVolume> trackedVolumes READ trackedVolumes WRITE setTrackedVolumes
                   NOTIFY trackedVolumesChanged)
    Q_PROPERTY(std::set<std::string> declinedVolumeKeys READ declinedVolumeKeys WRITE setDeclinedVolumeKeys
                   NOTIFY declinedVolumeKeysChanged)
    Q_PROPERTY(QUrl byMeACoffeeURL READ byMeACoffeeQUrl NOTIFY byMeACoffeeURLChanged)
    Q_PROPERTY(QUrl paypalURL READ paypalQUrl NOTIFY paypalURLChanged)
    Q_PROPERTY(double pingInterval READ pingInterval WRITE setPingInterval NOTIFY pingIntervalChanged)
    Q_PROPERTY(bool autoRemountEnabled READ autoRemountEnabled WRITE setAutoRemountEnabled NOTIFY
                   autoRemountEnabledChanged)
    Q_PROPERTY(bool mountAtLoginEnabled READ mountAtLoginEnabled WRITE setMountAtLoginEnabled NOTIFY
                   mountAtLoginEnabledChanged)
    Q_PROPERTY(bool openFinderWindowOnMount READ openFinderWindowOnMount WRITE setOpenFinderWindowOnMount
                   NOTIFY openFinderWindowOnMountChanged)
    Q_PROPERTY(bool hasSeenIntroduction READ hasSeenIntroduction WRITE setHasSeenIntroduction NOTIFY
                   hasSeenIntroductionChanged)
    Q_PROPERTY(bool launchAtLoginEnabled READ launchAtLoginEnabled WRITE setLaunchAtLoginEnabled NOTIFY
                   launchAtLoginEnabledChanged)

  public:
    // Keys in the user defaults.
    static constexpr const char* kTrackedVolumesKey = "trackedVolumes";
    // Where a stored list that cannot be read is kept (further ones under ".2", ".3", ...), so that the
    // list written at launch does not destroy it.
    static constexpr const char* kUnreadableTrackedVolumesKey = "trackedVolumes.unreadable";
    static constexpr const char* kDeclinedVolumeKeysKey = "declinedVolumeKeys";
    static constexpr const char* kPingIntervalKey = "pingInterval";
    static constexpr const char* kAutoRemountKey = "autoRemountEnabled";
    static constexpr const char* kMountAtLoginKey = "mountAtLogin";
    static constexpr const char* kOpenFinderWindowKey = "openFinderWindowOnMount";
    static constexpr const char* kHasSeenIntroductionKey = "hasSeenIntroduction";
    static constexpr const char* kPositionsMigratedKey = "desktopPositionsMigratedV2";

    // Reads every preference and the tracked list, drops duplicate shares, clears the saved icon
    // positions once per user account, and writes the list back. Registers nothing at the login items.
    SettingsStore(platform::UserDefaults& defaults, platform::LoginItems& loginItems,
                  const platform::Bundle& bundle, QObject* parent = nullptr);
    // The store keeps a reference to the bundle: a temporary one would not outlive it.
    SettingsStore(platform::UserDefaults&, platform::LoginItems&, const platform::Bundle&&,
                  QObject* = nullptr) = delete;

    // Installed by the coordinator; none until then. Replacing one notifies nobody.
    std::function<void(bool)> onAutoRemountChange;
    std::function<void(bool)> onOpenFinderWindowChange;
    std::function<void(const PathSet&)> onManagedPathsChange;

    const std::vector<MountedVolume>& trackedVolumes() const { return trackedVolumes_; }
    // Stores nothing in the user defaults; only the operations below persist the list.
    void setTrackedVolumes(std::vector<MountedVolume> volumes);

    const std::set<std::string>& declinedVolumeKeys() const { return declinedVolumeKeys_; }
    // Stores nothing in the user defaults.
    void setDeclinedVolumeKeys(std::set<std::string> keys);

    const Url& byMeACoffeeURL() const { return byMeACoffeeURL_; }
    const Url& paypalURL() const { return paypalURL_; }
    void setPaypalURL(Url url);
    QUrl byMeACoffeeQUrl() const;
    QUrl paypalQUrl() const;

    // Seconds; taken as stored, a negative or non-finite value too.
    double pingInterval() const { return pingInterval_; }
    // The ping interval as a period that is safe to sleep, for the keep-alive and the periodic
    // reconcile: not finite or not positive gives 60 s, more than a day gives a day.
    runtime::Duration effectivePingInterval() const;
    void setPingInterval(double seconds);
    bool autoRemountEnabled() const { return autoRemountEnabled_; }
    // Also calls onAutoRemountChange, on every assignment.
    void setAutoRemountEnabled(bool enabled);
    bool mountAtLoginEnabled() const { return mountAtLoginEnabled_; }
    void setMountAtLoginEnabled(bool enabled);
    bool openFinderWindowOnMount() const { return openFinderWindowOnMount_; }
    // Also calls onOpenFinderWindowChange, on every assignment.
    void setOpenFinderWindowOnMount(bool enabled);
    bool hasSeenIntroduction() const { return hasSeenIntroduction_; }
    void setHasSeenIntroduction(bool seen);
    // Read from the login items once, at construction.
    bool launchAtLoginEnabled() const { return launchAtLoginEnabled_; }
    // Registers or unregisters the app at the login items; when that fails the flag goes back.
    void setLaunchAtLoginEnabled(bool enabled);

    // Brings the tracked list up to date with the volumes the engine knows (mounted or not): each
    // tracked entry takes the known volume with its path, else the one with its remount URL (following a
    // share to another mount path), keeping its own position and exclusion; an entry with no match is
    // marked not mounted. Returns the known volumes that are neither tracked nor declined.
    std::vector<MountedVolume> sync(const std::vector<MountedVolume>& knownVolumes);
    // No tracked entry has the volume's path or remount URL, and the user has not declined it.
    bool isNewVolume(const MountedVolume& volume) const;
    // The tracked entry with this path, if any. Valid until the list next changes.
    const MountedVolume* trackedVolume(const std::string& localPath) const;
    // Adds the volume unless its path is tracked already; forgets that it was declined.
    void track(const MountedVolume& volume);
    // Remembers the volume's key so that sync no longer offers it.
    void decline(const MountedVolume& volume);
    // Stops tracking every entry with this path.
    void remove(const std::string& localPath);
    void setExcluded(bool excluded, const std::string& localPath);
    void setDesktopPosition(const DesktopPosition& position, const std::string& localPath);

    // The paths of the tracked volumes that are not excluded.
    PathSet managedPaths() const;
    // The bundle's name, else "Unknown name".
    std::string appName() const;

  Q_SIGNALS:
    void trackedVolumesChanged();
    void declinedVolumeKeysChanged();
    void byMeACoffeeURLChanged();
    void paypalURLChanged();
    void pingIntervalChanged();
    void autoRemountEnabledChanged();
    void mountAtLoginEnabledChanged();
    void openFinderWindowOnMountChanged();
    void hasSeenIntroductionChanged();
    void launchAtLoginEnabledChanged();

  private:
    std::vector<MountedVolume> loadTrackedVolumes();
    void keepUnreadable(const platform::DefaultsValue& stored, const std::string& reason);
    void saveTrackedVolumes();
    void saveDeclinedVolumeKeys();
    void removeDuplicates();
    void migrateDesktopPositions();
    void applyLaunchAtLogin(bool enabled);
    void reportManagedPaths();

    // In-place edits: they always notify.
    template <class Edit> void editTrackedVolumes(Edit edit);
    template <class Edit> void editDeclinedVolumeKeys(Edit edit);

    std::vector<MountedVolume> trackedVolumes_;
    std::set<std::string> declinedVolumeKeys_;
    Url byMeACoffeeURL_;
    Url paypalURL_;
    double pingInterval_ = 60;
    bool autoRemountEnabled_ = true;
    bool mountAtLoginEnabled_ = false;
    bool openFinderWindowOnMount_ = false;
    bool hasSeenIntroduction_ = false;
    bool launchAtLoginEnabled_ = false;

    platform::UserDefaults& defaults_;
    platform::LoginItems& loginItems_;
    const platform::Bundle& bundle_;
};

// Stable, ascending by display name compared code point by code point after canonical normalisation:
// not localised and case-sensitive, so "Beta" comes before "alpha".
void sortByDisplayName(std::vector<MountedVolume>& volumes);

} // namespace corvane
