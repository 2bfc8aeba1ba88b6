/*
 * Checks SettingsStore with gtest against an in-memory defaults store that logs every write, plus
 * simulated login items and a fixed bundle. The fixture's launch() builds a store over the shared
 * defaults and then clears the write log, so each test sees only the writes its own calls cause.
 * Building a second store over the same defaults stands in for the next launch. Qt signals are
 * counted with QSignalSpy, callbacks are counted by lambdas, and log output is read from the
 * captured lines. Most tests check three things: the list in memory, the list saved in the
 * defaults, and who was told of a change and in what order.
 */
#include "model/SettingsStore.h"
#include "platform/sim/CaptureLog.h"
#include "platform/sim/InMemoryUserDefaults.h"
#include "platform/sim/SimLoginItems.h"
#include "support/SampleVolume.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

using namespace corvane;
using namespace corvane::platform;
using namespace std::chrono_literals;

using corvane::test::sampleVolume;

namespace {

// The in-memory store, with every write recorded in order.
class RecordingDefaults final : public UserDefaults {
  public:
    // Reads go straight to the in-memory store and are not logged; only writes are.
    std::optional<DefaultsValue> object(const std::string& key) const override { return store.object(key); }
    // A removal is logged with a leading "-", so it can be told apart from a write of the same
    // key.
    void removeObject(const std::string& key) override {
        writes.push_back("-" + key);
        store.removeObject(key);
    }
    // Logs the key and then stores the value, so the log's order is the order of the store's
    // calls.
    void storeObject(const std::string& key, DefaultsValue value) override {
        writes.push_back(key);
        store.set(key, std::move(value));
    }

    // Holds the values; tests seed it directly, which bypasses the write log.
    InMemoryUserDefaults store;
    // Each entry is a key written or a "-key" removed, in call order.
    std::vector<std::string> writes;
};

// Stored lists are data values, so text is turned into bytes before being set.
Data bytes(std::string_view text) {
    return Data(text.begin(), text.end());
}

std::vector<std::string> names(const std::vector<MountedVolume>& volumes) {
    std::vector<std::string> out;
    for (const auto& v : volumes)
        out.push_back(v.displayName);
    return out;
}

std::vector<std::string> paths(const std::vector<MountedVolume>& volumes) {
    std::vector<std::string> out;
    for (const auto& v : volumes)
        out.push_back(v.localPath);
    return out;
}

class SettingsStoreTest : public ::testing::Test {
  protected:
    // Construction can itself write the list and the migration flag. Clearing afterwards leaves
    // only the test's own writes in the log.
    std::unique_ptr<SettingsStore> launch() {
        auto store = std::make_unique<SettingsStore>(defaults, loginItems, bundle);
        defaults.writes.clear();
        return store;
    }

    // Stores a list as the app would have, with the position reset already done.
    void storeList(const std::vector<MountedVolume>& volumes) {
        // Dereferences the encoder's result, so the list must be encodable, with no non-finite
        // coordinate. Setting the flag stops the first-launch position reset from clearing
        // positions the test stored.
        defaults.store.set(SettingsStore::kTrackedVolumesKey, bytes(*encodeJsonArray(volumes)));
        defaults.store.set(SettingsStore::kPositionsMigratedKey, true);
    }

    // Returns the list as the defaults now hold it. A missing key gives an empty list; data that
    // does not decode fails the test and also gives an empty list.
    std::vector<MountedVolume> storedList() {
        auto data = defaults.store.dataForKey(SettingsStore::kTrackedVolumesKey);
        if (!data)
            return {};
        auto list = decodeMountedVolumes(std::string(data->begin(), data->end()));
        EXPECT_TRUE(list);
        return list.value_or(std::vector<MountedVolume>{});
    }

    // A launch tracking `volumes` (stored, then read back).
    std::unique_ptr<SettingsStore> launchTracking(const std::vector<MountedVolume>& volumes) {
        storeList(volumes);
        return launch();
    }

    // Shared by every launch in a test, so a second launch reads what the first one saved.
    RecordingDefaults defaults;
    SimLoginItems loginItems;
    // appName comes from this key; the nameless bundle below shows the fallback.
    StaticBundle bundle{{{"CFBundleName", "Corvane"}}};
    // Log records written during the test are collected here and read back through lines() and
    // contains().
    log::ScopedCapture capture;
};

// ---- Construction ----

TEST_F(SettingsStoreTest, NothingStoredGivesTheDefaultsAndWritesTheListAndTheMigrationFlag) {
    // Nothing is stored, so every getter shows its default: a 60 s interval, and automatic remount
    // on with the other flags off.
    SettingsStore store(defaults, loginItems, bundle);
    EXPECT_TRUE(store.trackedVolumes().empty());
    EXPECT_TRUE(store.declinedVolumeKeys().empty());
    EXPECT_EQ(store.pingInterval(), 60);
    EXPECT_TRUE(store.autoRemountEnabled());
    EXPECT_FALSE(store.mountAtLoginEnabled());
    EXPECT_FALSE(store.openFinderWindowOnMount());
    EXPECT_FALSE(store.hasSeenIntroduction());
    EXPECT_FALSE(store.launchAtLoginEnabled());
    EXPECT_FALSE(store.onAutoRemountChange);
    EXPECT_FALSE(store.onOpenFinderWindowChange);
    EXPECT_FALSE(store.onManagedPathsChange);
    // A fresh launch still saves an empty list and sets the migration flag, so the next launch
    // does not run the position reset.
    EXPECT_EQ(defaults.store.dataForKey("trackedVolumes"), bytes("[]"));
    EXPECT_EQ(defaults.store.object("desktopPositionsMigratedV2"), DefaultsValue(true));
    // Reading the preferences writes none of them back: the list by removeDuplicates, then by the
    // position reset, then its flag.
    EXPECT_EQ(defaults.writes,
              (std::vector<std::string>{"trackedVolumes", "trackedVolumes", "desktopPositionsMigratedV2"}));
    // Only reading the login item status happens at construction; nothing is registered or
    // unregistered.
    EXPECT_EQ(loginItems.registerCalls + loginItems.unregisterCalls, 0);
    EXPECT_TRUE(capture->lines().empty());
}

// Each case stores one value of some kind under one key, launches a store, and checks the getter.
// Wrong kinds fall back to the default rather than being converted, except where a case shows
// otherwise.
TEST_F(SettingsStoreTest, ReadsEachPreferenceAsItsKindAllows) {
    struct Case {
        const char* name;
        const char* key;
        DefaultsValue stored;
        std::function<void(const SettingsStore&)> check;
    };
    auto interval = [](double expected) {
        return [expected](const SettingsStore& s) { EXPECT_EQ(s.pingInterval(), expected); };
    };
    // The interval accepts doubles, integers and numeric strings. 0 becomes 60, while -5 is kept
    // here and replaced only by effectivePingInterval. hasSeenIntroduction accepts the string
    // "YES" as true, whereas the other flags ignore strings and integers and keep their defaults.
    const Case cases[] = {
        {"interval 0 gives 60", "pingInterval", 0.0, interval(60)},
        {"interval 30", "pingInterval", 30.0, interval(30)},
        {"interval -5 stays", "pingInterval", -5.0, interval(-5)},
        {"interval as an integer", "pingInterval", std::int64_t{45}, interval(45)},
        {"interval as a numeric string", "pingInterval", std::string("90"), interval(90)},
        {"interval as a word", "pingInterval", std::string("often"), interval(60)},
        {"interval as data", "pingInterval", bytes("30"), interval(60)},
        {"automatic remount as a string", "autoRemountEnabled", std::string("NO"),
         [](const SettingsStore& s) { EXPECT_TRUE(s.autoRemountEnabled()); }},
        {"automatic remount as 0", "autoRemountEnabled", std::int64_t{0},
         [](const SettingsStore& s) { EXPECT_TRUE(s.autoRemountEnabled()); }},
        {"automatic remount off", "autoRemountEnabled", false,
         [](const SettingsStore& s) { EXPECT_FALSE(s.autoRemountEnabled()); }},
        {"mount at login as 1", "mountAtLogin", std::int64_t{1},
         [](const SettingsStore& s) { EXPECT_FALSE(s.mountAtLoginEnabled()); }},
        {"mount at login on", "mountAtLogin", true,
         [](const SettingsStore& s) { EXPECT_TRUE(s.mountAtLoginEnabled()); }},
        {"open Finder as a string", "openFinderWindowOnMount", std::string("YES"),
         [](const SettingsStore& s) { EXPECT_FALSE(s.openFinderWindowOnMount()); }},
        {"open Finder on", "openFinderWindowOnMount", true,
         [](const SettingsStore& s) { EXPECT_TRUE(s.openFinderWindowOnMount()); }},
        {"introduction read as a Boolean", "hasSeenIntroduction", std::string("YES"),
         [](const SettingsStore& s) { EXPECT_TRUE(s.hasSeenIntroduction()); }},
        {"introduction as 0", "hasSeenIntroduction", std::int64_t{0},
         [](const SettingsStore& s) { EXPECT_FALSE(s.hasSeenIntroduction()); }},
        {"declined keys", "declinedVolumeKeys", StringArray{"smb://a/b", "/Volumes/C", "smb://a/b"},
         [](const SettingsStore& s) {
             // Duplicate keys in the stored array collapse into the set.
             EXPECT_EQ(s.declinedVolumeKeys(), (std::set<std::string>{"smb://a/b", "/Volumes/C"}));
         }},
        {"declined keys as a string", "declinedVolumeKeys", std::string("smb://a/b"),
         [](const SettingsStore& s) { EXPECT_TRUE(s.declinedVolumeKeys().empty()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh defaults object per case, so one case's key never affects the next.
        RecordingDefaults fresh;
        fresh.store.set(c.key, c.stored);
        SettingsStore store(fresh, loginItems, bundle);
        c.check(store);
        // Reading a value of the wrong kind does not replace it in the defaults.
        EXPECT_EQ(fresh.store.object(c.key), c.stored); // never written back
    }

    // A stored NaN is kept as NaN, unlike 0, which becomes 60.
    RecordingDefaults nan;
    nan.store.set("pingInterval", std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(SettingsStore(nan, loginItems, bundle).pingInterval()));
}

// Each stored interval is mapped to the duration actually slept. Values above zero and up to 86400
// s are used as given (0.5 gives 500 ms). Zero, negatives, NaN and infinities give 60 s. Anything
// larger is held at 24 h.
TEST_F(SettingsStoreTest, TheEffectivePingIntervalReplacesPeriodsThatCannotBeSleptSafely) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double stored;
        runtime::Duration expected;
    } cases[] = {
        {60, 60s},           {15, 15s},  {0.5, 500ms}, {86400, 24h}, {0, 60s},     {-5, 60s},
        {std::nan(""), 60s}, {inf, 60s}, {-inf, 60s},  {86401, 24h}, {1e300, 24h},
    };
    // A local defaults object shadows the fixture's, so this store starts from the defaults and
    // only the setter changes the interval.
    RecordingDefaults defaults;
    SettingsStore store(defaults, loginItems, bundle);
    for (const auto& c : cases) {
        store.setPingInterval(c.stored);
        EXPECT_EQ(store.effectivePingInterval(), c.expected) << "stored " << c.stored;
    }
}

TEST_F(SettingsStoreTest, LaunchAtLoginIsReadFromTheLoginItemsWithoutChangingThem) {
    // Only the enabled status reads as on; requiresApproval and notFound read as off.
    const std::pair<LoginItemStatus, bool> cases[] = {
        {LoginItemStatus::enabled, true},
        {LoginItemStatus::notRegistered, false},
        {LoginItemStatus::requiresApproval, false},
        {LoginItemStatus::notFound, false},
    };
    for (auto [status, expected] : cases) {
        SimLoginItems items(status);
        SettingsStore store(defaults, items, bundle);
        EXPECT_EQ(store.launchAtLoginEnabled(), expected);
        // Reading the status registers and unregisters nothing.
        EXPECT_EQ(items.registerCalls + items.unregisterCalls, 0);
    }
}

// first and second share a remount URL, so second is dropped as a duplicate. Launch does not sort:
// A, Share, B keep their stored order, and that order is saved back.
TEST_F(SettingsStoreTest, DuplicateSharesAreDroppedAtLaunchKeepingTheFirst) {
    auto first = sampleVolume("/Volumes/Share", "Share", "smb://nas/Share");
    auto second = sampleVolume("/Volumes/Share-1", "Share", "smb://nas/Share");
    auto plainA = sampleVolume("/Volumes/A", "A");
    auto plainB = sampleVolume("/Volumes/B", "B");
    auto store = launchTracking({plainA, first, plainB, second});
    EXPECT_EQ(paths(store->trackedVolumes()),
              (std::vector<std::string>{"/Volumes/A", "/Volumes/Share", "/Volumes/B"}));
    EXPECT_EQ(storedList(), store->trackedVolumes());
}

// No migration flag is stored, so this first launch clears the stored position, saves the list,
// and sets the flag.
TEST_F(SettingsStoreTest, SavedPositionsAreClearedOnceAtTheFirstLaunch) {
    auto placed = sampleVolume("/Volumes/Share", "Share", "smb://nas/Share");
    placed.desktopPosition = DesktopPosition{100, 200, std::nullopt};

    defaults.store.set("trackedVolumes", bytes(*encodeJsonArray(std::vector{placed})));
    auto first = launch();
    EXPECT_FALSE(first->trackedVolumes().at(0).desktopPosition);
    EXPECT_FALSE(storedList().at(0).desktopPosition);
    EXPECT_TRUE(defaults.store.boolForKey("desktopPositionsMigratedV2"));

    // With the flag now set, a position set after the reset survives the next launch.
    first->setDesktopPosition(DesktopPosition{5, 6, std::nullopt}, "/Volumes/Share");
    auto second = launch();
    EXPECT_EQ(second->trackedVolumes().at(0).desktopPosition, (DesktopPosition{5, 6, std::nullopt}));
}

// ---- An unreadable stored list is kept ----

TEST_F(SettingsStoreTest, AnUnreadableListIsKeptUnderASecondKeyAndSurvivesTheLaunch) {
    // A record that lacks displayName, isMounted and remountCount. The first missing one met,
    // displayName, is the one named in the log line.
    const Data garbage =
        bytes(R"([{"id":"00000000-0000-4000-8000-000000000001","localPath":"/Volumes/Data"}])");
    defaults.store.set("trackedVolumes", garbage);
    auto store = launch();

    // The launch starts from an empty list and saves "[]", while the original bytes are copied
    // under the .unreadable key and one error is logged.
    EXPECT_TRUE(store->trackedVolumes().empty());
    EXPECT_EQ(defaults.store.dataForKey("trackedVolumes"), bytes("[]"));
    EXPECT_EQ(defaults.store.dataForKey("trackedVolumes.unreadable"), garbage);
    ASSERT_EQ(capture->lines().size(), 1u);
    EXPECT_EQ(capture->lines()[0].level, log::Level::error);
    EXPECT_EQ(capture->lines()[0].category, "SettingsStore");
    EXPECT_EQ(capture->lines()[0].text,
              "loadTrackedVolumes: the stored list cannot be read (record 0: No value for required key "
              "\"displayName\"); kept under trackedVolumes.unreadable");

    // The next launch reads the empty list and leaves the kept bytes alone.
    capture->clear();
    auto next = launch();
    // The kept bytes are not touched, and no error is logged because "[]" reads without trouble.
    EXPECT_EQ(defaults.store.dataForKey("trackedVolumes.unreadable"), garbage);
    EXPECT_TRUE(capture->lines().empty());

    // A later unreadable list does not replace the one kept before.
    const Data other = bytes("not JSON");
    defaults.store.set("trackedVolumes", other);
    // The .unreadable key is taken, so the new bytes go to .unreadable.2 and the first copy stays
    // as it was.
    launch();
    EXPECT_EQ(defaults.store.dataForKey("trackedVolumes.unreadable"), garbage);
    EXPECT_EQ(defaults.store.dataForKey("trackedVolumes.unreadable.2"), other);
}

// A string where data is expected counts as unreadable, and it is kept as the same string value,
// not converted to bytes.
TEST_F(SettingsStoreTest, AListStoredAsAnotherKindIsKeptToo) {
    defaults.store.set("trackedVolumes", std::string("[]"));
    auto store = launch();
    EXPECT_TRUE(store->trackedVolumes().empty());
    EXPECT_EQ(defaults.store.object("trackedVolumes.unreadable"), DefaultsValue(std::string("[]")));
    EXPECT_TRUE(
        capture->contains("SettingsStore", log::Level::error,
                          "loadTrackedVolumes: the stored list cannot be read (not a data value); kept under "
                          "trackedVolumes.unreadable"));
}

// ---- sync ----

TEST_F(SettingsStoreTest, SyncFollowsAShareToItsSuffixedPathKeepingPositionAndExclusion) {
    // The tracked entry and the known share have the same URL but different paths, so the entry
    // follows the URL. It takes the path, id, ping time, count and mounted state from the known
    // volume, and keeps its own position and exclusion.
    auto tracked = sampleVolume("/Volumes/Share", "Share", "smb://nas/Share");
    tracked.desktopPosition = DesktopPosition{10, 20, std::nullopt};
    tracked.isExcluded = false;
    auto store = launchTracking({tracked});

    auto known = sampleVolume("/Volumes/Share-1", "Share", "smb://nas/Share");
    known.lastPingedAt = runtime::WallTime(1'800'000'000s);
    known.remountCount = 4;
    std::vector<PathSet> reported;
    store->onManagedPathsChange = [&](const PathSet& p) { reported.push_back(p); };

    // A known volume that matched an entry is not returned as new.
    auto fresh = store->sync({known});

    EXPECT_TRUE(fresh.empty());
    ASSERT_EQ(store->trackedVolumes().size(), 1u);
    const auto& entry = store->trackedVolumes()[0];
    EXPECT_EQ(entry.localPath, "/Volumes/Share-1");
    EXPECT_EQ(entry.id, known.id);
    EXPECT_EQ(entry.lastPingedAt, known.lastPingedAt);
    EXPECT_EQ(entry.remountCount, 4);
    EXPECT_TRUE(entry.isMounted);
    EXPECT_EQ(entry.desktopPosition, (DesktopPosition{10, 20, std::nullopt}));
    EXPECT_EQ(entry.isExcluded, std::optional<bool>(false));
    EXPECT_EQ(storedList(), store->trackedVolumes());
    // The managed paths changed from /Volumes/Share to /Volumes/Share-1, and they are reported
    // once.
    EXPECT_EQ(reported, (std::vector<PathSet>{{"/Volumes/Share-1"}}));

    // The same input again: nothing changes, nobody is told.
    QSignalSpy changed(store.get(), &SettingsStore::trackedVolumesChanged);
    store->sync({known});
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(reported.size(), 1u);
}

// setTrackedVolumes changes the list in memory without saving it, and allows two entries for one
// URL.
TEST_F(SettingsStoreTest, SyncPrefersTheSamePathAndNeverMergesEntries) {
    auto a = sampleVolume("/Volumes/A", "A", "smb://nas/Share");
    auto b = sampleVolume("/Volumes/B", "B", "smb://nas/Share");
    auto store = launch();
    store->setTrackedVolumes({a, b}); // two entries for one share, as only a hand-edited list has

    auto knownB = sampleVolume("/Volumes/B", "B", "smb://nas/Share");
    store->sync({knownB});
    // A follows the URL to B's path, B matches its own path; both stay.
    EXPECT_EQ(paths(store->trackedVolumes()), (std::vector<std::string>{"/Volumes/B", "/Volumes/B"}));
}

// The known share sits at the tracked entry's path but has a different URL, so a path match is not
// taken. The entry keeps its own URL and is marked not mounted.
TEST_F(SettingsStoreTest, SyncNeverGivesATrackedEntryTheURLOfAnotherShareAtItsPath) {
    // Another server's share took the plain path while the tracked share is away.
    auto store = launchTracking({sampleVolume("/Volumes/Share", "Share", "smb://nas/Share")});
    store->sync({sampleVolume("/Volumes/Share", "Share", "smb://other/Share")});
    ASSERT_EQ(store->trackedVolumes().size(), 1u);
    EXPECT_EQ(store->trackedVolumes()[0].remountURL, Url::parse("smb://nas/Share"));
    EXPECT_FALSE(store->trackedVolumes()[0].isMounted);
    EXPECT_EQ(storedList(), store->trackedVolumes());

    // When the tracked share is back elsewhere, the entry follows its own URL there.
    store->sync({sampleVolume("/Volumes/Share", "Share", "smb://other/Share"),
                 sampleVolume("/Volumes/Share-1", "Share", "smb://nas/Share")});
    EXPECT_EQ(paths(store->trackedVolumes()), (std::vector<std::string>{"/Volumes/Share-1"}));
    EXPECT_EQ(store->trackedVolumes()[0].remountURL, Url::parse("smb://nas/Share"));
}

// Each case leaves the URL off one side or both. With no URL to compare, the match falls back to
// the path, and the known count and mounted state are copied.
TEST_F(SettingsStoreTest, SyncStillMatchesByPathWhenEitherSideHasNoURL) {
    struct Case {
        std::optional<std::string> trackedURL, knownURL;
    };
    for (const Case& c : {Case{std::nullopt, "smb://nas/Share"}, Case{"smb://nas/Share", std::nullopt},
                          Case{std::nullopt, std::nullopt}}) {
        SCOPED_TRACE(c.trackedURL.value_or("-") + " / " + c.knownURL.value_or("-"));
        auto tracked = sampleVolume("/Volumes/Share", "Share", c.trackedURL);
        auto known = sampleVolume("/Volumes/Share", "Share", c.knownURL);
        known.remountCount = 3;
        auto store = launchTracking({tracked});
        EXPECT_TRUE(store->sync({known}).empty());
        ASSERT_EQ(store->trackedVolumes().size(), 1u);
        EXPECT_EQ(store->trackedVolumes()[0].remountCount, 3);
        EXPECT_TRUE(store->trackedVolumes()[0].isMounted);
    }
}

// With nothing known, every entry is marked not mounted but keeps its path, so the managed paths
// do not change and the callback is not called.
TEST_F(SettingsStoreTest, SyncWithNothingKnownMarksEveryVolumeNotMounted) {
    auto store =
        launchTracking({sampleVolume("/Volumes/A", "A", "smb://nas/A"), sampleVolume("/Volumes/B", "B")});
    int calls = 0;
    store->onManagedPathsChange = [&](const PathSet&) { ++calls; };
    auto fresh = store->sync({});
    EXPECT_TRUE(fresh.empty());
    for (const auto& v : store->trackedVolumes())
        EXPECT_FALSE(v.isMounted);
    EXPECT_EQ(paths(store->trackedVolumes()), (std::vector<std::string>{"/Volumes/A", "/Volumes/B"}));
    EXPECT_EQ(calls, 0);
}

// One entry has a URL and one does not, and two keys are declined, one by URL and one by path. Of
// the seven known volumes, only those that match neither an entry nor a declined key are returned,
// in input order.
TEST_F(SettingsStoreTest, SyncReturnsOnlyVolumesThatAreNeitherTrackedNorDeclined) {
    auto store = launchTracking({sampleVolume("/Volumes/Tracked", "Tracked", "smb://nas/Tracked"),
                                 sampleVolume("/Volumes/Plain", "Plain")});
    store->decline(sampleVolume("/Volumes/Old", "Old", "smb://nas/Declined"));
    store->decline(sampleVolume("/Volumes/NoURL", "NoURL"));

    const std::vector<MountedVolume> known{
        sampleVolume("/Volumes/Tracked", "Tracked", "smb://nas/Tracked"),    // same path
        sampleVolume("/Volumes/Elsewhere", "Tracked", "smb://nas/Tracked"),  // same URL as an entry
        sampleVolume("/Volumes/Declined", "Declined", "smb://nas/Declined"), // declined by URL
        sampleVolume("/Volumes/NoURL", "NoURL"),                             // declined by path
        sampleVolume("/Volumes/Plain", "Plain"), // same path as the entry without a URL
        sampleVolume("/Volumes/Other", "Other",
                     "smb://nas/Plain"), // an entry without a URL never matches by URL
        sampleVolume("/Volumes/New", "New"),
    };
    auto fresh = store->sync(known);
    // Other is returned even though its URL's last part is Plain, because Plain's entry has no URL
    // to match against.
    EXPECT_EQ(paths(fresh), (std::vector<std::string>{"/Volumes/Other", "/Volumes/New"}));
}

// B is excluded, so its path is not managed and a move of B does not alter what is reported.
TEST_F(SettingsStoreTest, SyncReportsManagedPathsOnlyWhenTheyChanged) {
    auto store = launchTracking(
        {sampleVolume("/Volumes/A", "A", "smb://nas/A"), sampleVolume("/Volumes/B", "B", "smb://nas/B")});
    store->setExcluded(true, "/Volumes/B");
    std::vector<PathSet> reported;
    store->onManagedPathsChange = [&](const PathSet& p) { reported.push_back(p); };

    // An excluded entry moving changes no managed path.
    store->sync(
        {sampleVolume("/Volumes/A", "A", "smb://nas/A"), sampleVolume("/Volumes/B-1", "B", "smb://nas/B")});
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(paths(store->trackedVolumes()), (std::vector<std::string>{"/Volumes/A", "/Volumes/B-1"}));

    // B is missing from this input, but it stays tracked, and only A's new path is reported.
    store->sync({sampleVolume("/Volumes/A-1", "A", "smb://nas/A")});
    EXPECT_EQ(reported, (std::vector<PathSet>{{"/Volumes/A-1"}}));
}

// ---- track, decline, remove ----

TEST_F(SettingsStoreTest, TrackForgetsTheDeclinedKeyPersistsFirstAndCallsBackLast) {
    // Declining a volume that has a URL remembers the URL as its key.
    auto store = launch();
    auto share = sampleVolume("/Volumes/Share", "Share", "smb://nas/Share");
    store->decline(share);
    EXPECT_EQ(defaults.store.stringArrayForKey("declinedVolumeKeys"), (StringArray{"smb://nas/Share"}));
    defaults.writes.clear();

    QSignalSpy listChanged(store.get(), &SettingsStore::trackedVolumesChanged);
    QSignalSpy keysChanged(store.get(), &SettingsStore::declinedVolumeKeysChanged);
    std::vector<PathSet> reported;
    // The callback checks that the list is already saved when it runs, so a listener that reads
    // the defaults sees the new entry.
    store->onManagedPathsChange = [&](const PathSet& p) {
        EXPECT_EQ(storedList().size(), 1u); // saved before the call
        reported.push_back(p);
    };
    // track drops the share's declined key, saves the keys and then the list, and calls back last.
    // The list signal fires twice, once for the append and once for the sort.
    store->track(share);

    EXPECT_TRUE(store->declinedVolumeKeys().empty());
    EXPECT_EQ(defaults.store.stringArrayForKey("declinedVolumeKeys"), StringArray{});
    EXPECT_EQ(store->trackedVolumes(), std::vector{share});
    EXPECT_EQ(storedList(), std::vector{share});
    EXPECT_EQ(defaults.writes, (std::vector<std::string>{"declinedVolumeKeys", "trackedVolumes"}));
    EXPECT_EQ(reported, (std::vector<PathSet>{{"/Volumes/Share"}}));
    EXPECT_EQ(keysChanged.count(), 1);
    EXPECT_EQ(listChanged.count(), 2); // appended, then sorted
}

// The path is already tracked, so a different name and URL are ignored: nothing is written,
// signalled or called back.
TEST_F(SettingsStoreTest, TrackingATrackedPathDoesNothingAtAll) {
    auto store = launchTracking({sampleVolume("/Volumes/Share", "Share", "smb://nas/Share")});
    QSignalSpy listChanged(store.get(), &SettingsStore::trackedVolumesChanged);
    QSignalSpy keysChanged(store.get(), &SettingsStore::declinedVolumeKeysChanged);
    int calls = 0;
    store->onManagedPathsChange = [&](const PathSet&) { ++calls; };

    store->track(sampleVolume("/Volumes/Share", "Other name", "smb://nas/Other"));
    EXPECT_EQ(names(store->trackedVolumes()), std::vector<std::string>{"Share"});
    EXPECT_TRUE(defaults.writes.empty());
    EXPECT_EQ(listChanged.count() + keysChanged.count() + calls, 0);
}

// B is saved at launch; A is added only in memory and then removed. The arguments passed to remove
// and track are references into the store's own list, which these calls must handle.
TEST_F(SettingsStoreTest, TrackAcceptsAnEntryOfItsOwnList) {
    auto store = launchTracking({sampleVolume("/Volumes/B", "B")});
    auto copy = store->trackedVolumes()[0];
    copy.localPath = "/Volumes/A";
    copy.displayName = "A";
    store->setTrackedVolumes({store->trackedVolumes()[0], copy});
    store->remove(store->trackedVolumes()[1].localPath);
    store->track(store->trackedVolumes()[0]); // already tracked: nothing
    EXPECT_EQ(paths(store->trackedVolumes()), std::vector<std::string>{"/Volumes/B"});
}

// A volume with a URL is declined under its URL; one without a URL is declined under its path. The
// stored array is in sorted order, and "/" sorts before "s".
TEST_F(SettingsStoreTest, DeclineRemembersTheURLOrThePath) {
    auto store = launch();
    QSignalSpy keysChanged(store.get(), &SettingsStore::declinedVolumeKeysChanged);
    store->decline(sampleVolume("/Volumes/A", "A", "smb://nas/A"));
    store->decline(sampleVolume("/Volumes/B", "B"));
    // Declining a key already present still writes and signals, which gives three of each.
    store->decline(sampleVolume("/Volumes/B", "B")); // in place: notifies again
    EXPECT_EQ(store->declinedVolumeKeys(), (std::set<std::string>{"/Volumes/B", "smb://nas/A"}));
    EXPECT_EQ(defaults.store.stringArrayForKey("declinedVolumeKeys"),
              (StringArray{"/Volumes/B", "smb://nas/A"}));
    EXPECT_EQ(keysChanged.count(), 3);
    EXPECT_EQ(defaults.writes, (std::vector<std::string>(3, "declinedVolumeKeys")));
}

// The declined key set before clearing the log is for a path that is not tracked, so it shows that
// remove leaves declined keys alone.
TEST_F(SettingsStoreTest, RemoveSavesAndReportsEvenWhenNothingMatches) {
    auto store = launchTracking({sampleVolume("/Volumes/A", "A"), sampleVolume("/Volumes/B", "B")});
    store->decline(sampleVolume("/Volumes/X", "X"));
    defaults.writes.clear();
    QSignalSpy listChanged(store.get(), &SettingsStore::trackedVolumesChanged);
    std::vector<PathSet> reported;
    store->onManagedPathsChange = [&](const PathSet& p) { reported.push_back(p); };

    // No entry matches, yet the list is saved, signalled and reported as A and B.
    store->remove("/Volumes/Missing");
    store->remove("/Volumes/A");

    EXPECT_EQ(paths(store->trackedVolumes()), std::vector<std::string>{"/Volumes/B"});
    EXPECT_EQ(reported, (std::vector<PathSet>{{"/Volumes/A", "/Volumes/B"}, {"/Volumes/B"}}));
    EXPECT_EQ(defaults.writes, (std::vector<std::string>{"trackedVolumes", "trackedVolumes"}));
    EXPECT_EQ(listChanged.count(), 2);
    EXPECT_EQ(store->declinedVolumeKeys(), std::set<std::string>{"/Volumes/X"});
}

// ---- setExcluded, setDesktopPosition ----

TEST_F(SettingsStoreTest, SetExcludedChangesTheManagedPathsItReports) {
    auto store = launchTracking({sampleVolume("/Volumes/A", "A"), sampleVolume("/Volumes/B", "B")});
    std::vector<PathSet> reported;
    store->onManagedPathsChange = [&](const PathSet& p) { reported.push_back(p); };
    QSignalSpy listChanged(store.get(), &SettingsStore::trackedVolumesChanged);

    store->setExcluded(true, "/Volumes/A");
    store->setExcluded(false, "/Volumes/B");
    store->setExcluded(true, "/Volumes/Missing");

    EXPECT_EQ(reported, (std::vector<PathSet>{{"/Volumes/B"}, {"/Volumes/B"}}));
    EXPECT_EQ(store->trackedVolumes()[0].isExcluded, std::optional<bool>(true));
    EXPECT_EQ(store->trackedVolumes()[1].isExcluded, std::optional<bool>(false));
    EXPECT_EQ(storedList(), store->trackedVolumes());
    EXPECT_EQ(defaults.writes.size(), 2u);
    EXPECT_EQ(listChanged.count(), 2);
    // managedPaths holds the tracked paths that are not excluded.
    EXPECT_EQ(store->managedPaths(), PathSet{"/Volumes/B"});
}

// A missing path writes nothing. A found one saves the position without the managed-paths
// callback, since positions do not change which paths are managed.
TEST_F(SettingsStoreTest, SetDesktopPositionSavesWithoutACallback) {
    auto store = launchTracking({sampleVolume("/Volumes/A", "A")});
    int calls = 0;
    store->onManagedPathsChange = [&](const PathSet&) { ++calls; };
    DesktopPosition position{12, 34, DesktopPosition::ScreenBounds{0, 0, 1920, 1080}};

    store->setDesktopPosition(position, "/Volumes/Missing");
    EXPECT_TRUE(defaults.writes.empty());
    store->setDesktopPosition(position, "/Volumes/A");
    EXPECT_EQ(storedList().at(0).desktopPosition, position);
    EXPECT_EQ(calls, 0);
}

// A NaN position makes the list unencodable, so each later save is skipped and the stored bytes
// stay as they were at launch.
TEST_F(SettingsStoreTest, AListThatCannotBeEncodedLeavesTheStoredOneInPlace) {
    auto store = launchTracking({sampleVolume("/Volumes/A", "A")});
    const auto before = defaults.store.dataForKey("trackedVolumes");
    int calls = 0;
    store->onManagedPathsChange = [&](const PathSet&) { ++calls; };

    store->setDesktopPosition(DesktopPosition{std::numeric_limits<double>::quiet_NaN(), 0, std::nullopt},
                              "/Volumes/A");
    // setExcluded still updates the entry in memory and calls back once, even though its save
    // found nothing it could write.
    store->setExcluded(true, "/Volumes/A");

    EXPECT_EQ(defaults.store.dataForKey("trackedVolumes"), before);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(store->trackedVolumes()[0].isExcluded, std::optional<bool>(true));
}

// ---- Preferences ----

TEST_F(SettingsStoreTest, PreferenceWritesStoreAndCallBackOnEveryAssignmentButNotifyOnlyOnChange) {
    // Setters of stored preferences write and call back on every assignment, even one of the
    // current value, but signal only when the value changes. That is why each pair here gives two
    // writes and at most one signal.
    auto store = launch();
    QSignalSpy remountChanged(store.get(), &SettingsStore::autoRemountEnabledChanged);
    QSignalSpy finderChanged(store.get(), &SettingsStore::openFinderWindowOnMountChanged);
    QSignalSpy intervalChanged(store.get(), &SettingsStore::pingIntervalChanged);
    QSignalSpy loginChanged(store.get(), &SettingsStore::mountAtLoginEnabledChanged);
    QSignalSpy introChanged(store.get(), &SettingsStore::hasSeenIntroductionChanged);
    std::vector<bool> remountCalls, finderCalls;
    // The callback reads the defaults, so it shows the value is stored before the callback runs.
    store->onAutoRemountChange = [&](bool v) {
        EXPECT_EQ(defaults.store.object("autoRemountEnabled"), DefaultsValue(v)); // stored before the call
        remountCalls.push_back(v);
    };
    store->onOpenFinderWindowChange = [&](bool v) { finderCalls.push_back(v); };

    store->setAutoRemountEnabled(true); // its current value
    store->setAutoRemountEnabled(false);
    store->setOpenFinderWindowOnMount(false);
    store->setOpenFinderWindowOnMount(true);
    store->setPingInterval(60);
    store->setPingInterval(120);
    store->setMountAtLoginEnabled(false);
    store->setMountAtLoginEnabled(true);
    store->setHasSeenIntroduction(true);
    // The first call changes false to true and signals; the second signals nothing but is written
    // again.
    store->setHasSeenIntroduction(true);

    EXPECT_EQ(remountCalls, (std::vector<bool>{true, false}));
    EXPECT_EQ(finderCalls, (std::vector<bool>{false, true}));
    EXPECT_EQ(remountChanged.count(), 1);
    EXPECT_EQ(finderChanged.count(), 1);
    EXPECT_EQ(intervalChanged.count(), 1);
    EXPECT_EQ(loginChanged.count(), 1);
    EXPECT_EQ(introChanged.count(), 1);
    EXPECT_EQ(defaults.writes, (std::vector<std::string>{
                                   "autoRemountEnabled", "autoRemountEnabled", "openFinderWindowOnMount",
                                   "openFinderWindowOnMount", "pingInterval", "pingInterval", "mountAtLogin",
                                   "mountAtLogin", "hasSeenIntroduction", "hasSeenIntroduction"}));
    EXPECT_EQ(defaults.store.object("pingInterval"), DefaultsValue(120.0));
    EXPECT_EQ(defaults.store.object("mountAtLogin"), DefaultsValue(true));

    // Properties work through Qt's property system too, as the views use them.
    EXPECT_TRUE(store->setProperty("pingInterval", 45.0));
    EXPECT_EQ(store->pingInterval(), 45);
    EXPECT_EQ(store->property("autoRemountEnabled").toBool(), false);
    // A tracked volume is added so that the list property is compared while it is non-empty.
    store->track(sampleVolume("/Volumes/A", "A"));
    EXPECT_EQ(store->property("trackedVolumes").value<std::vector<MountedVolume>>(), store->trackedVolumes());
    EXPECT_EQ(store->property("declinedVolumeKeys").value<std::set<std::string>>(), std::set<std::string>{});
}

TEST_F(SettingsStoreTest, ANaNIntervalAlwaysCountsAsAChange) {
    auto store = launch();
    QSignalSpy intervalChanged(store.get(), &SettingsStore::pingIntervalChanged);
    store->setPingInterval(std::numeric_limits<double>::quiet_NaN());
    store->setPingInterval(std::numeric_limits<double>::quiet_NaN());
    store->setPingInterval(-0.0);
    store->setPingInterval(0.0);
    EXPECT_EQ(intervalChanged.count(), 3);
}

// These setters replace whole values: assigning the current value signals nothing, and no
// assignment writes to the defaults.
TEST_F(SettingsStoreTest, AssigningWholeValuesNotifiesOnlyOnChangeAndStoresNothing) {
    auto store = launchTracking({sampleVolume("/Volumes/A", "A")});
    QSignalSpy listChanged(store.get(), &SettingsStore::trackedVolumesChanged);
    QSignalSpy keysChanged(store.get(), &SettingsStore::declinedVolumeKeysChanged);
    QSignalSpy urlChanged(store.get(), &SettingsStore::paypalURLChanged);

    store->setTrackedVolumes(store->trackedVolumes());
    store->setDeclinedVolumeKeys({});
    store->setPaypalURL(store->paypalURL());
    EXPECT_EQ(listChanged.count() + keysChanged.count() + urlChanged.count(), 0);

    store->setTrackedVolumes({});
    store->setDeclinedVolumeKeys({"k"});
    store->setPaypalURL(*Url::parse("https://example.com/donate"));
    EXPECT_EQ(listChanged.count(), 1);
    EXPECT_EQ(keysChanged.count(), 1);
    EXPECT_EQ(urlChanged.count(), 1);
    EXPECT_TRUE(defaults.writes.empty());
}

// When registration fails, the property turns on and then back off, giving two signals from one
// request with no retry and no log line. When unregistration fails, it stays on.
TEST_F(SettingsStoreTest, LaunchAtLoginFailingToRegisterGoesBackAfterOneRequest) {
    auto store = launch();
    QSignalSpy changed(store.get(), &SettingsStore::launchAtLoginEnabledChanged);
    loginItems.registrationFails = true;

    store->setLaunchAtLoginEnabled(true);
    EXPECT_FALSE(store->launchAtLoginEnabled());
    EXPECT_EQ(loginItems.registerCalls, 1);
    EXPECT_EQ(loginItems.unregisterCalls, 0);
    EXPECT_EQ(changed.count(), 2); // on, then back off
    EXPECT_TRUE(capture->lines().empty());

    loginItems.registrationFails = false;
    store->setLaunchAtLoginEnabled(true);
    EXPECT_TRUE(store->launchAtLoginEnabled());
    EXPECT_EQ(loginItems.mainAppStatus(), LoginItemStatus::enabled);

    loginItems.unregistrationFails = true;
    store->setLaunchAtLoginEnabled(false);
    EXPECT_TRUE(store->launchAtLoginEnabled());
    EXPECT_EQ(loginItems.unregisterCalls, 1);
    // Launch at login is kept by the login items service only, never in the defaults.
    EXPECT_TRUE(defaults.writes.empty());
}

// The service is already enabled, yet setting true asks it again. The value does not change, so
// nothing is signalled.
TEST_F(SettingsStoreTest, AssigningTheCurrentLaunchAtLoginValueStillAsksTheService) {
    SimLoginItems items(LoginItemStatus::enabled);
    SettingsStore store(defaults, items, bundle);
    QSignalSpy changed(&store, &SettingsStore::launchAtLoginEnabledChanged);
    store.setLaunchAtLoginEnabled(true);
    EXPECT_EQ(items.registerCalls, 1);
    EXPECT_EQ(changed.count(), 0);
}

// ---- Sorting, names, addresses ----

TEST(SortByDisplayName, OrdersByCodePointsOfNormalisedNamesAndIsStable) {
    // Builds one volume per name, with a path that records the original index, so that stability
    // can be checked.
    auto named = [](std::vector<std::string> list) {
        std::vector<MountedVolume> out;
        for (std::size_t i = 0; i < list.size(); ++i) {
            MountedVolume v;
            v.displayName = list[i];
            v.localPath = "/Volumes/" + std::to_string(i);
            out.push_back(v);
        }
        return out;
    };
    auto list = named({"beta", "Alpha", "alpha", "Beta"});
    // Upper-case letters have lower code points than lower-case ones, so both capitalised names
    // come first.
    sortByDisplayName(list);
    EXPECT_EQ(names(list), (std::vector<std::string>{"Alpha", "Beta", "alpha", "beta"}));

    // A decomposed "é" sorts as the composed one (after "z"), and equal names keep their order.
    list = named({"\u00e9t\u00e9", "zeta", "e\u0301clair", "same", "same"});
    sortByDisplayName(list);
    EXPECT_EQ(names(list),
              (std::vector<std::string>{"same", "same", "zeta", "e\u0301clair", "\u00e9t\u00e9"}));
    // The two "same" entries came from indexes 3 and 4 and keep that order.
    EXPECT_EQ(list[0].localPath, "/Volumes/3");
    EXPECT_EQ(list[1].localPath, "/Volumes/4");

    // Code points, not UTF-16 units: U+1F600 comes after U+FF21.
    list = named({"\U0001F600", "\uFF21"});
    sortByDisplayName(list);
    EXPECT_EQ(names(list), (std::vector<std::string>{"\uFF21", "\U0001F600"}));
}

// Each track re-sorts the list, so the order is by code point whatever the insertion order.
TEST_F(SettingsStoreTest, TrackAndSyncKeepTheListSorted) {
    auto store = launch();
    store->track(sampleVolume("/Volumes/b", "beta"));
    store->track(sampleVolume("/Volumes/A", "Alpha"));
    store->track(sampleVolume("/Volumes/a", "alpha"));
    store->track(sampleVolume("/Volumes/B", "Beta"));
    EXPECT_EQ(names(store->trackedVolumes()), (std::vector<std::string>{"Alpha", "Beta", "alpha", "beta"}));
    // The entry at /Volumes/A takes the known volume's name, zulu, and the list is sorted again.
    // The other entries stay, marked not mounted.
    store->sync({sampleVolume("/Volumes/A", "zulu")});
    EXPECT_EQ(names(store->trackedVolumes()), (std::vector<std::string>{"Beta", "alpha", "beta", "zulu"}));
}

// appName is the bundle's name, and a bundle without one gives "Unknown name".
TEST_F(SettingsStoreTest, AppNameComesFromTheBundle) {
    auto store = launch();
    EXPECT_EQ(store->appName(), "Corvane");
    StaticBundle nameless;
    SettingsStore other(defaults, loginItems, nameless);
    EXPECT_EQ(other.appName(), "Unknown name");
}

// Both donation URLs must use https with a host, and must convert to a valid QUrl whose text
// matches absoluteString.
TEST_F(SettingsStoreTest, DonationAddressesAreSecureWebAddresses) {
    auto store = launch();
    for (const Url& url : {store->byMeACoffeeURL(), store->paypalURL()}) {
        EXPECT_EQ(url.scheme(), "https");
        EXPECT_FALSE(url.host().empty());
    }
    EXPECT_TRUE(store->paypalQUrl().isValid());
    EXPECT_EQ(store->property("byMeACoffeeURL").toUrl().toString().toStdString(),
              store->byMeACoffeeURL().absoluteString());
}

} // namespace
