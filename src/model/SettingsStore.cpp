#include "model/SettingsStore.h"

#include "base/Log.h"
#include "model/DonationLinks.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace corvane {

namespace {

const log::Logger logger{"SettingsStore"};

// The build checks the addresses; a bad one stops the app at its first start rather than later.
Url constantURL(std::string_view text) {
    return Url::parse(text).value();
}

template <class T> bool assign(T& field, T value) {
    bool changed = !(field == value);
    field = std::move(value);
    return changed;
}

} // namespace

void sortByDisplayName(std::vector<MountedVolume>& volumes) {
    // NFC-normalised UTF-8 compared byte by byte orders by code point.
    std::vector<std::pair<std::string, MountedVolume>> keyed;
    keyed.reserve(volumes.size());
    for (auto& volume : volumes)
        keyed.emplace_back(
            QString::fromStdString(volume.displayName).normalized(QString::NormalizationForm_C).toStdString(),
            std::move(volume));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        volumes[i] = std::move(keyed[i].second);
}

SettingsStore::SettingsStore(platform::UserDefaults& defaults, platform::LoginItems& loginItems,
                             const platform::Bundle& bundle, QObject* parent)
    : QObject(parent),
      // An empty list, the constant donation addresses, no callbacks.
      byMeACoffeeURL_(constantURL(donation::kBuyMeACoffeeURL)), paypalURL_(constantURL(donation::kPayPalURL)),
      // Every later read and save goes to this store.
      defaults_(defaults), loginItems_(loginItems), bundle_(bundle) {
    // Only read: nothing is registered or unregistered here.
    launchAtLoginEnabled_ = loginItems_.mainAppStatus() == platform::LoginItemStatus::enabled;

    // The stored preferences are read without writing back, and run none of the setters' effects.
    if (auto keys = defaults_.stringArrayForKey(kDeclinedVolumeKeysKey))
        declinedVolumeKeys_ = std::set<std::string>(keys->begin(), keys->end());
    double interval = defaults_.doubleForKey(kPingIntervalKey);
    pingInterval_ = interval == 0 ? 60 : interval;
    auto storedBool = [this](const char* key) -> std::optional<bool> {
        auto value = defaults_.object(key);
        if (value)
            if (auto* b = std::get_if<bool>(&*value))
                return *b;
        return std::nullopt;
    };
    autoRemountEnabled_ = storedBool(kAutoRemountKey).value_or(true);
    mountAtLoginEnabled_ = storedBool(kMountAtLoginKey).value_or(false);
    openFinderWindowOnMount_ = storedBool(kOpenFinderWindowKey).value_or(false);
    hasSeenIntroduction_ = defaults_.boolForKey(kHasSeenIntroductionKey);

    // Loading the list, then dropping duplicates and migrating positions, which save: the list is
    // written at every launch.
    trackedVolumes_ = loadTrackedVolumes();
    removeDuplicates();
    migrateDesktopPositions();
}

// ---- Properties ----

void SettingsStore::setTrackedVolumes(std::vector<MountedVolume> volumes) {
    if (assign(trackedVolumes_, std::move(volumes)))
        Q_EMIT trackedVolumesChanged();
}

void SettingsStore::setDeclinedVolumeKeys(std::set<std::string> keys) {
    if (assign(declinedVolumeKeys_, std::move(keys)))
        Q_EMIT declinedVolumeKeysChanged();
}

void SettingsStore::setPaypalURL(Url url) {
    if (assign(paypalURL_, std::move(url)))
        Q_EMIT paypalURLChanged();
}

QUrl SettingsStore::byMeACoffeeQUrl() const {
    return QUrl(QString::fromStdString(byMeACoffeeURL_.absoluteString()));
}

QUrl SettingsStore::paypalQUrl() const {
    return QUrl(QString::fromStdString(paypalURL_.absoluteString()));
}

runtime::Duration SettingsStore::effectivePingInterval() const {
    // Only a hand-edited or damaged preferences file gets here: a period that is not a number, or that
    // is not positive, would overflow the conversion or make the loops spin.
    constexpr double oneDay = 24.0 * 60 * 60;
    if (!std::isfinite(pingInterval_) || pingInterval_ <= 0)
        return std::chrono::seconds(60);
    if (pingInterval_ > oneDay)
        return std::chrono::hours(24);
    return runtime::fromSeconds(pingInterval_);
}

void SettingsStore::setPingInterval(double seconds) {
    if (assign(pingInterval_, seconds))
        Q_EMIT pingIntervalChanged();
    defaults_.set(kPingIntervalKey, seconds);
}

void SettingsStore::setAutoRemountEnabled(bool enabled) {
    if (assign(autoRemountEnabled_, enabled))
        Q_EMIT autoRemountEnabledChanged();
    defaults_.set(kAutoRemountKey, enabled);
    // A copy: the callback may replace itself.
    if (auto callback = onAutoRemountChange)
        callback(enabled);
}

void SettingsStore::setMountAtLoginEnabled(bool enabled) {
    if (assign(mountAtLoginEnabled_, enabled))
        Q_EMIT mountAtLoginEnabledChanged();
    defaults_.set(kMountAtLoginKey, enabled);
}

void SettingsStore::setOpenFinderWindowOnMount(bool enabled) {
    if (assign(openFinderWindowOnMount_, enabled))
        Q_EMIT openFinderWindowOnMountChanged();
    defaults_.set(kOpenFinderWindowKey, enabled);
    if (auto callback = onOpenFinderWindowChange)
        callback(enabled);
}

void SettingsStore::setHasSeenIntroduction(bool seen) {
    if (assign(hasSeenIntroduction_, seen))
        Q_EMIT hasSeenIntroductionChanged();
    defaults_.set(kHasSeenIntroductionKey, seen);
}

void SettingsStore::setLaunchAtLoginEnabled(bool enabled) {
    if (assign(launchAtLoginEnabled_, enabled))
        Q_EMIT launchAtLoginEnabledChanged();
    applyLaunchAtLogin(enabled);
}

void SettingsStore::applyLaunchAtLogin(bool enabled) {
    auto result = enabled ? loginItems_.registerMainApp() : loginItems_.unregisterMainApp();
    if (result)
        return;
    // Show what is true again, without asking the service a second time.
    if (assign(launchAtLoginEnabled_, !enabled))
        Q_EMIT launchAtLoginEnabledChanged();
}

// ---- Operations ----

template <class Edit> void SettingsStore::editTrackedVolumes(Edit edit) {
    edit(trackedVolumes_);
    Q_EMIT trackedVolumesChanged();
}

template <class Edit> void SettingsStore::editDeclinedVolumeKeys(Edit edit) {
    edit(declinedVolumeKeys_);
    Q_EMIT declinedVolumeKeysChanged();
}

std::vector<MountedVolume> SettingsStore::sync(const std::vector<MountedVolume>& knownVolumes) {
    // Remembered to tell afterwards whether the managed paths changed.
    const PathSet managedBefore = managedPaths();

    // The known volumes by path (in their order) and by remount URL (the first one), so that a long
    // list is matched in one pass.
    std::unordered_map<std::string_view, std::vector<const MountedVolume*>> knownByPath;
    std::unordered_map<Url, const MountedVolume*> knownByURL;
    for (const auto& known : knownVolumes) {
        knownByPath[known.localPath].push_back(&known);
        if (known.remountURL)
            knownByURL.try_emplace(*known.remountURL, &known);
    }

    // One entry per tracked volume, in list order; never merged, added or dropped.
    std::vector<MountedVolume> updated;
    updated.reserve(trackedVolumes_.size());
    for (const auto& tracked : trackedVolumes_) {
        const MountedVolume* match = nullptr;
        // Another share can mount at the plain path while the tracked one is away: the path alone must
        // not hand the tracked entry that share's URL, or its own is lost.
        if (auto atPath = knownByPath.find(tracked.localPath); atPath != knownByPath.end()) {
            for (const MountedVolume* k : atPath->second) {
                if (!k->remountURL || !tracked.remountURL || *k->remountURL == *tracked.remountURL) {
                    match = k;
                    break;
                }
            }
        }
        if (!match && tracked.remountURL)
            if (auto withURL = knownByURL.find(*tracked.remountURL); withURL != knownByURL.end())
                match = withURL->second;
        if (match) {
            MountedVolume entry = *match;
            entry.desktopPosition = tracked.desktopPosition;
            entry.isExcluded = tracked.isExcluded;
            updated.push_back(std::move(entry));
        } else {
            MountedVolume entry = tracked;
            entry.isMounted = false;
            updated.push_back(std::move(entry));
        }
    }

    // Stored sorted; observers hear of it only when the list really changed.
    sortByDisplayName(updated);
    setTrackedVolumes(std::move(updated));
    saveTrackedVolumes();

    // The known volumes that no entry stands for and the user has not declined are new (the rule of
    // isNewVolume, against an index of the list).
    std::unordered_set<std::string_view> trackedPaths;
    std::unordered_set<Url> trackedURLs;
    for (const auto& entry : trackedVolumes_) {
        trackedPaths.insert(entry.localPath);
        if (entry.remountURL)
            trackedURLs.insert(*entry.remountURL);
    }
    std::vector<MountedVolume> newVolumes;
    std::copy_if(knownVolumes.begin(), knownVolumes.end(), std::back_inserter(newVolumes),
                 [&](const MountedVolume& known) {
                     const bool isTracked = trackedPaths.contains(known.localPath) ||
                                            (known.remountURL && trackedURLs.contains(*known.remountURL));
                     return !isTracked && !declinedVolumeKeys_.contains(known.volumeKey());
                 });

    // The callback owes the engine only a real change of the managed paths.
    PathSet managedAfter = managedPaths();
    if (managedAfter != managedBefore)
        if (auto callback = onManagedPathsChange)
            callback(managedAfter);

    // The new volumes go back to the caller, which decides what to offer.
    return newVolumes;
}

bool SettingsStore::isNewVolume(const MountedVolume& volume) const {
    // An entry without a remount URL never matches by URL.
    const bool tracked =
        std::any_of(trackedVolumes_.begin(), trackedVolumes_.end(), [&](const MountedVolume& entry) {
            return entry.localPath == volume.localPath ||
                   (volume.remountURL && entry.remountURL && *entry.remountURL == *volume.remountURL);
        });
    return !tracked && !declinedVolumeKeys_.contains(volume.volumeKey());
}

const MountedVolume* SettingsStore::trackedVolume(const std::string& localPath) const {
    auto it = std::find_if(trackedVolumes_.begin(), trackedVolumes_.end(),
                           [&](const MountedVolume& v) { return v.localPath == localPath; });
    return it == trackedVolumes_.end() ? nullptr : &*it;
}

void SettingsStore::track(const MountedVolume& volume) {
    if (std::any_of(trackedVolumes_.begin(), trackedVolumes_.end(),
                    [&](const MountedVolume& t) { return t.localPath == volume.localPath; }))
        return;
    MountedVolume added = volume; // the argument may live in the list that is about to grow
    editDeclinedVolumeKeys([&](auto& keys) { keys.erase(added.volumeKey()); });
    saveDeclinedVolumeKeys();
    editTrackedVolumes([&](auto& list) { list.push_back(std::move(added)); });
    editTrackedVolumes([](auto& list) { sortByDisplayName(list); });
    saveTrackedVolumes();
    reportManagedPaths();
}

void SettingsStore::decline(const MountedVolume& volume) {
    std::string key = volume.volumeKey();
    editDeclinedVolumeKeys([&](auto& keys) { keys.insert(std::move(key)); });
    saveDeclinedVolumeKeys();
}

void SettingsStore::remove(const std::string& localPath) {
    const std::string path = localPath; // may refer into the list
    editTrackedVolumes([&](auto& list) {
        std::erase_if(list, [&](const MountedVolume& v) { return v.localPath == path; });
    });
    saveTrackedVolumes();
    reportManagedPaths();
}

void SettingsStore::setExcluded(bool excluded, const std::string& localPath) {
    auto it = std::find_if(trackedVolumes_.begin(), trackedVolumes_.end(),
                           [&](const MountedVolume& v) { return v.localPath == localPath; });
    if (it == trackedVolumes_.end())
        return;
    editTrackedVolumes([&](auto&) { it->isExcluded = excluded; });
    saveTrackedVolumes();
    reportManagedPaths();
}

void SettingsStore::setDesktopPosition(const DesktopPosition& position, const std::string& localPath) {
    auto it = std::find_if(trackedVolumes_.begin(), trackedVolumes_.end(),
                           [&](const MountedVolume& v) { return v.localPath == localPath; });
    if (it == trackedVolumes_.end())
        return;
    DesktopPosition saved = position;
    editTrackedVolumes([&](auto&) { it->desktopPosition = saved; });
    saveTrackedVolumes();
}

PathSet SettingsStore::managedPaths() const {
    PathSet paths;
    for (const auto& volume : trackedVolumes_)
        if (!volume.isExcluded.value_or(false))
            paths.insert(volume.localPath);
    return paths;
}

std::string SettingsStore::appName() const {
    return bundle_.infoString("CFBundleName").value_or("Unknown name");
}

void SettingsStore::reportManagedPaths() {
    if (auto callback = onManagedPathsChange)
        callback(managedPaths());
}

// ---- Persistence ----

std::vector<MountedVolume> SettingsStore::loadTrackedVolumes() {
    auto stored = defaults_.object(kTrackedVolumesKey);
    if (!stored)
        return {};
    auto* bytes = std::get_if<platform::Data>(&*stored);
    if (!bytes) {
        keepUnreadable(*stored, "not a data value");
        return {};
    }
    std::string reason;
    auto volumes = decodeMountedVolumes(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), &reason);
    if (!volumes) {
        keepUnreadable(*stored, reason);
        return {};
    }
    return std::move(*volumes);
}

void SettingsStore::keepUnreadable(const platform::DefaultsValue& stored, const std::string& reason) {
    // The list saved during construction replaces what is stored now: keep it under a key of its own,
    // next to any kept at an earlier launch.
    std::string key = kUnreadableTrackedVolumesKey;
    for (int n = 2;; ++n) {
        auto existing = defaults_.object(key);
        if (!existing)
            break;
        if (*existing == stored) {
            logger.error(
                "loadTrackedVolumes: the stored list cannot be read (%{public}s); already kept under "
                "%{public}s",
                reason, key);
            return;
        }
        key = std::string(kUnreadableTrackedVolumesKey) + "." + std::to_string(n);
    }
    defaults_.set(key, stored);
    logger.error("loadTrackedVolumes: the stored list cannot be read (%{public}s); kept under %{public}s",
                 reason, key);
}

void SettingsStore::saveTrackedVolumes() {
    // A position that is not finite cannot be written; the list stored before then stays.
    auto json = encodeJsonArray(trackedVolumes_);
    if (!json)
        return;
    defaults_.set(kTrackedVolumesKey, platform::Data(json->begin(), json->end()));
}

void SettingsStore::saveDeclinedVolumeKeys() {
    defaults_.set(kDeclinedVolumeKeysKey,
                  platform::StringArray(declinedVolumeKeys_.begin(), declinedVolumeKeys_.end()));
}

void SettingsStore::removeDuplicates() {
    // The stored list may be long (a damaged or hand-made file): each share is looked up among the ones
    // kept so far, not compared with every one of them.
    std::vector<MountedVolume> kept;
    std::set<std::string_view> keptURLs;
    for (const auto& volume : trackedVolumes_) {
        if (volume.remountURL && !keptURLs.insert(volume.remountURL->absoluteString()).second)
            continue;
        kept.push_back(volume);
    }
    setTrackedVolumes(std::move(kept));
    saveTrackedVolumes();
}

void SettingsStore::migrateDesktopPositions() {
    if (defaults_.boolForKey(kPositionsMigratedKey))
        return;
    editTrackedVolumes([](auto& list) {
        for (auto& volume : list)
            volume.desktopPosition.reset();
    });
    saveTrackedVolumes();
    defaults_.set(kPositionsMigratedKey, true);
}

} // namespace corvane
