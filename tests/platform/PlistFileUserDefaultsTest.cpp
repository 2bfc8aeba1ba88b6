/*
 * Exercises a preferences store that keeps typed values in one property-list file. The tests check
 * that values survive a save and a fresh load, and that each save replaces the file whole, even
 * through links. They also check that files which cannot be parsed, read or written back are moved
 * aside or left untouched, with the error logged. Every test builds stores on a path in a
 * temporary folder, using a ManualScheduler clock held at kStart, so the stamp in a moved-aside
 * name is known in advance. The log lines are captured so they can be counted and read. Most tests
 * open a store and change it, then open a second store on the same path to see what reached the
 * disk.
 */
#include "platform/linux/PlistFileUserDefaults.h"
#include "platform/PropertyListBounds.h"
#include "platform/sim/CaptureLog.h"
#include "runtime/ManualScheduler.h"
#include "support/CommaLocale.h"
#include "support/DeviceNode.h"
#include "support/PropertyLists.h"
#include "support/TempFolder.h"

#include <fcntl.h>
#include <grp.h>
#include <plist/plist.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <random>

using namespace corvane;
using namespace corvane::platform;
using corvane::test::readAll;
using corvane::test::TempFolder;
using corvane::test::writeAll;

namespace {

// 2027-01-15 08:00:00 UTC
const runtime::WallTime kStart{std::chrono::seconds(1'800'000'000)};

// Gives each test a fresh temporary folder, a preferences path inside it, a clock that stays at
// kStart unless advanced, and a capture of the log lines written meanwhile.
class PlistFileUserDefaultsTest : public ::testing::Test {
  protected:
    // Builds a new store on the fixture's path each time it is called; tests call it again after
    // dropping an earlier store, so what they read comes from the file alone.
    std::unique_ptr<PlistFileUserDefaults> open() {
        return std::make_unique<PlistFileUserDefaults>(file, scheduler.clock());
    }

    // Declared before `file`, which is built from it: members initialize in declaration order, so
    // moving this below `file` would use an unbuilt folder.
    TempFolder folder;
    std::filesystem::path file = folder / "com.corvane.Corvane.plist";
    runtime::ManualScheduler scheduler{kStart};
    log::ScopedCapture capture;
};

TEST_F(PlistFileUserDefaultsTest, EveryKindOfValueReadsBackFromTheFile) {
    // Each pair is written, reloaded and compared with ==. Negative zero and NaN are set apart
    // below, because == cannot tell -0.0 from 0.0 and is false for NaN.
    const std::pair<const char*, DefaultsValue> values[] = {
        {"true", true},
        {"false", false},
        {"integer", std::int64_t{42}},
        {"negative integer", std::int64_t{-7}},
        {"largest integer", std::numeric_limits<std::int64_t>::max()},
        {"smallest integer", std::numeric_limits<std::int64_t>::min()},
        {"real", 0.1 + 0.2},
        {"huge real", 1e300},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"string", std::string("Zürich \"Team\" <&> 𝄞")},
        {"empty string", std::string()},
        {"data", Data{0, 1, 2, 0xff, 0}},
        {"empty data", Data{}},
        {"strings", StringArray{"smb://nas/Share", "/Volumes/Ä"}},
        {"no strings", StringArray{}},
    };
    {
        auto defaults = open();
        for (const auto& [key, value] : values)
            defaults->set(key, value);
        defaults->set("negative zero", -0.0);
        defaults->set("nan", std::numeric_limits<double>::quiet_NaN());
        // Setting then removing shows that a removal reaches the file. Removing a key that was
        // never set must neither fail nor log, as the empty capture below requires.
        defaults->set("removed", true);
        defaults->removeObject("removed");
        defaults->removeObject("never there");
    }
    // The inner scope has destroyed the first store, so every value read here came through the
    // file.
    auto reopened = open();
    for (const auto& [key, value] : values) {
        SCOPED_TRACE(key);
        EXPECT_EQ(reopened->object(key), value);
    }
    // signbit tells -0.0 from 0.0, which EXPECT_EQ would count as equal.
    EXPECT_TRUE(std::signbit(reopened->doubleForKey("negative zero")));
    EXPECT_TRUE(std::isnan(reopened->doubleForKey("nan")));
    EXPECT_FALSE(reopened->object("removed"));
    EXPECT_EQ(reopened->stringArrayForKey("strings"), (StringArray{"smb://nas/Share", "/Volumes/Ä"}));
    EXPECT_TRUE(capture->lines().empty());

    // A binary property list, readable by the user alone.
    EXPECT_EQ(readAll(file).substr(0, 8), "bplist00");
    // The mode is masked to its permission bits; 0600 is read and write for the owner and nothing
    // for group or others.
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The XML holds types the store does not hand out: a date, a nested dictionary and an array mixing
// strings and integers. Reads of those give nothing, yet a save must carry them into the new file.
TEST_F(PlistFileUserDefaultsTest, ReadsAnXmlFileAndKeepsWhatItCannotRepresent) {
    writeAll(file, R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>pingInterval</key><real>30</real>
    <key>autoRemountEnabled</key><false/>
    <key>count</key><integer>-3</integer>
    <key>name</key><string>Share &amp; Co</string>
    <key>trackedVolumes</key><data>W10=</data>
    <key>declinedVolumeKeys</key><array><string>smb://nas/A</string></array>
    <key>mixed</key><array><string>a</string><integer>1</integer></array>
    <key>SUSomething</key><date>2020-01-01T00:00:00Z</date>
    <key>nested</key><dict><key>a</key><true/></dict>
</dict>
</plist>
)");
    {
        auto defaults = open();
        EXPECT_EQ(defaults->doubleForKey("pingInterval"), 30);
        EXPECT_EQ(defaults->object("autoRemountEnabled"), DefaultsValue(false));
        EXPECT_EQ(defaults->integerForKey("count"), -3);
        EXPECT_EQ(defaults->stringForKey("name"), "Share & Co");
        // The data entry must come back as the bytes below, not as its base64 text.
        EXPECT_EQ(defaults->dataForKey("trackedVolumes"), (Data{'[', ']'}));
        EXPECT_EQ(defaults->stringArrayForKey("declinedVolumeKeys"), StringArray{"smb://nas/A"});
        EXPECT_FALSE(defaults->object("mixed"));
        EXPECT_FALSE(defaults->object("SUSomething"));
        EXPECT_FALSE(defaults->object("nested"));
        // One change forces a save, which rewrites the file in binary with the foreign entries
        // included.
        defaults->set("hasSeenIntroduction", true);
    }
    // Written back in binary; the date, the dictionary and the mixed array are still there.
    std::string bytes = readAll(file);
    plist_t root = nullptr;
    // The rewritten bytes are parsed directly with libplist, and root is checked before any lookup
    // on it.
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    ASSERT_TRUE(root);
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(root, "SUSomething")), PLIST_DATE);
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(root, "nested")), PLIST_DICT);
    // The mixed array still has both of its entries.
    EXPECT_EQ(plist_array_get_size(plist_dict_get_item(root, "mixed")), 2u);
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(root, "hasSeenIntroduction")), PLIST_BOOLEAN);
    plist_free(root);
}

// Qt sets the process's locale from the environment; the file's numbers read the same in every one.
TEST_F(PlistFileUserDefaultsTest, XmlNumbersReadTheSameInEveryLocale) {
    // Switches the process to a locale that writes a comma as its decimal mark; where none is
    // installed the test is skipped rather than passed.
    corvane::test::ScopedCommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << corvane::test::ScopedCommaLocale::kMissing;
    writeAll(file, R"(<plist version="1.0"><dict><key>pingInterval</key><real>30.5</real></dict></plist>)");
    // A locale-dependent parse would stop at the dot and give 30, so reading 30.5 shows the XML
    // real is parsed the same in any locale.
    EXPECT_EQ(open()->doubleForKey("pingInterval"), 30.5);
}

TEST_F(PlistFileUserDefaultsTest, AWriteReplacesTheFileWholeAndLeavesNothingBehind) {
    auto defaults = open();
    defaults->set("a", std::string("first"));
    // Kept to compare with what the old file holds after the next save.
    const std::string before = readAll(file);
    // A second name for the old file: a write in place would change what it shows.
    std::filesystem::create_hard_link(file, folder / "old");

    // A save that wrote into the existing file would change what the hard link `old` shows too. A
    // save that writes a new file and renames it over the name leaves `old` with the first
    // contents.
    defaults->set("a", std::string("second"));

    EXPECT_EQ(readAll(folder / "old"), before);
    EXPECT_NE(readAll(file), before);
    // Only these two names: the save leaves no temporary file beside them.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"com.corvane.Corvane.plist", "old"}));
    EXPECT_EQ(PlistFileUserDefaults(file, scheduler.clock()).stringForKey("a"), "second");
}

TEST_F(PlistFileUserDefaultsTest, TheFolderIsMadeOnTheFirstWrite) {
    std::filesystem::path nested = folder / "config/deeper/com.corvane.Corvane.plist";
    // Construction alone must not create the missing folders; the set below creates config and
    // deeper before it writes.
    PlistFileUserDefaults defaults(nested, scheduler.clock());
    EXPECT_FALSE(std::filesystem::exists(nested));
    defaults.set("k", true);
    EXPECT_TRUE(PlistFileUserDefaults(nested, scheduler.clock()).boolForKey("k"));
}

TEST_F(PlistFileUserDefaultsTest, AFileThatCannotBeParsedIsMovedAsideAndNothingIsOverwritten) {
    // None of these can be taken as a dictionary of preferences: plain text, a cut binary header,
    // unclosed XML, a root that is an array, and an empty file.
    const std::pair<const char*, std::string> cases[] = {
        {"text", "not a property list"},
        {"truncated binary", std::string("bplist00\x08\x09", 10)},
        {"unfinished XML", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"},
        {"an array at the root", "<plist version=\"1.0\"><array><string>x</string></array></plist>"},
        {"empty", ""},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // A fresh folder per case, so each moved-aside file gets the plain stamped name and never
        // a numbered one.
        TempFolder caseFolder;
        auto path = caseFolder / "com.corvane.Corvane.plist";
        writeAll(path, bytes);
        // Cleared so that the one line counted below comes from this case's load.
        capture->clear();

        PlistFileUserDefaults defaults(path, scheduler.clock());
        // The suffix is corrupt- plus a stamp of the scheduler's clock, which never moves in this
        // test.
        auto aside = caseFolder / "com.corvane.Corvane.plist.corrupt-20270115T080000Z";
        // The bad file is renamed, not copied: the folder holds only the moved-aside name, and no
        // new preferences file until a set.
        EXPECT_EQ(caseFolder.names(), std::vector<std::string>{aside.filename().string()});
        EXPECT_EQ(readAll(aside), bytes);
        EXPECT_FALSE(defaults.object("a"));
        ASSERT_EQ(capture->lines().size(), 1u);
        EXPECT_EQ(capture->lines()[0].level, log::Level::error);
        EXPECT_EQ(capture->lines()[0].category, "UserDefaults");
        EXPECT_NE(capture->lines()[0].text.find("moved aside to " + aside.string()), std::string::npos)
            << capture->lines()[0].text;
        // The full text names the moved-aside path, but its redacted form must not carry the
        // folder's path.
        EXPECT_EQ(capture->lines()[0].redacted.find(caseFolder.path().string()), std::string::npos);

        // After a set writes a new file, the moved-aside bytes stay as they were and a new store
        // reads the new value.
        defaults.set("a", true);
        EXPECT_EQ(readAll(aside), bytes);
        EXPECT_TRUE(PlistFileUserDefaults(path, scheduler.clock()).boolForKey("a"));
    }
}

// Two bad files are loaded at the same clock time, so the second moved-aside name would clash with
// the first; it gets -2 appended instead.
TEST_F(PlistFileUserDefaultsTest, ASecondBadFileInTheSameSecondGetsItsOwnName) {
    writeAll(file, "bad one");
    // The returned store is dropped at once; only the move during the load matters.
    open();
    writeAll(file, "bad two");
    open();
    EXPECT_EQ(readAll(folder / "com.corvane.Corvane.plist.corrupt-20270115T080000Z"), "bad one");
    EXPECT_EQ(readAll(folder / "com.corvane.Corvane.plist.corrupt-20270115T080000Z-2"), "bad two");
}

TEST_F(PlistFileUserDefaultsTest, ABadFileThatCannotBeMovedAsideIsNeverReplaced) {
    // With the stamp added, the name is longer than a file name may be.
    auto path = folder / (std::string(240, 'p') + ".plist");
    writeAll(path, "garbage");
    PlistFileUserDefaults defaults(path, scheduler.clock());
    ASSERT_EQ(capture->lines().size(), 1u);
    EXPECT_EQ(capture->lines()[0].level, log::Level::error);
    EXPECT_NE(capture->lines()[0].text.find("nor moved aside"), std::string::npos)
        << capture->lines()[0].text;

    // With the bad file neither parsed nor moved, a write would destroy the only copy. The value
    // is kept in memory and the file's bytes stay as they were.
    defaults.set("k", std::int64_t{5});
    EXPECT_EQ(defaults.integerForKey("k"), 5); // kept in memory
    EXPECT_EQ(readAll(path), "garbage");
}

TEST_F(PlistFileUserDefaultsTest, AFailedWriteIsLoggedAndTheValueKept) {
    writeAll(folder / "blocker", "a file where the folder should be");
    // The path's parent is a regular file, so neither the folder nor the file can be created; the
    // set must still keep the value in memory and log once.
    PlistFileUserDefaults defaults(folder / "blocker/com.corvane.Corvane.plist", scheduler.clock());
    defaults.set("k", true);
    EXPECT_TRUE(defaults.boolForKey("k"));
    ASSERT_EQ(capture->lines().size(), 1u);
    EXPECT_EQ(capture->lines()[0].level, log::Level::error);
    EXPECT_NE(capture->lines()[0].text.find("could not be written"), std::string::npos);
}

// Runs without the fixture, since it only computes a path from the environment.
TEST(PlistFileUserDefaultsPath, IsNamedAfterTheBundleInTheConfigFolder) {
    {
        // An absolute XDG_CONFIG_HOME is used as the config folder, following the XDG base
        // directory rules.
        corvane::test::ScopedEnv config("XDG_CONFIG_HOME", "/srv/config");
        EXPECT_EQ(PlistFileUserDefaults::standardPath("com.corvane.Corvane"),
                  "/srv/config/com.corvane.Corvane.plist");
    }
    corvane::test::ScopedEnv home("HOME", "/home/user");
    // A relative or empty XDG_CONFIG_HOME is ignored, and the path falls back to .config under
    // HOME.
    for (const char* ignored : {"relative/config", ""}) {
        corvane::test::ScopedEnv config("XDG_CONFIG_HOME", ignored);
        EXPECT_EQ(PlistFileUserDefaults::standardPath("com.corvane.Corvane"),
                  "/home/user/.config/com.corvane.Corvane.plist");
    }
}

TEST_F(PlistFileUserDefaultsTest, AFileThatCannotBeReadIsNeitherMovedNorWrittenOver) {
    // A folder where the file should be: reading fails, but nothing says the preferences are bad.
    std::filesystem::create_directory(file);
    {
        // Reading a folder fails, so nothing is loaded. The failure is no proof that the
        // preferences are bad, so the folder is neither moved aside nor replaced when the set
        // saves.
        auto defaults = open();
        EXPECT_FALSE(defaults->object("pingInterval"));
        defaults->set("pingInterval", 30.0);
    }
    EXPECT_TRUE(std::filesystem::is_directory(file));
    // One entry, the folder itself: no moved-aside copy and no new file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);
    ASSERT_FALSE(capture->lines().empty());
    EXPECT_EQ(capture->lines().front().level, log::Level::error);
}

// The names of everything in `folder`, with the names of subfolders' entries after a slash.
std::vector<std::string> tree(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    // recursive_directory_iterator does not follow links by default, so a link is listed under its
    // own name and its target is not walked.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        out.push_back(entry.path().lexically_relative(folder).string());
    // Sorted so the result compares equal to a sorted list of expected names.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(PlistFileUserDefaultsTest, TextThatCannotBeKeptExactlyIsRefusedAndTheFileStaysReadable) {
    // Each case hands set a key or value the store refuses: bytes that are not UTF-8, a NUL inside
    // a value, one bad entry in a string array, a key that is not UTF-8, and a key holding a NUL.
    const std::pair<const char*, std::pair<std::string, DefaultsValue>> cases[] = {
        {"Latin-1 path", {"k", std::string("/mnt/caf\xe9")}},
        {"continuation bytes first",
         {"k", std::string("\x80\xbf"
                           "abc")}},
        {"NUL inside", {"k", std::string("/mnt/a\0b", 8)}},
        {"array entry", {"k", StringArray{"ok", "caf\xe9"}}},
        {"key", {"\x80\x81k", std::string("value")}},
        {"key with a NUL", {std::string("k\0x", 3), std::string("after")}},
    };
    for (const auto& [name, entry] : cases) {
        SCOPED_TRACE(name);
        TempFolder caseFolder;
        auto path = caseFolder / "com.corvane.Corvane.plist";
        capture->clear();
        {
            PlistFileUserDefaults defaults(path, scheduler.clock());
            // Two good values are saved first, so the refused set can be shown to leave both them
            // and the file alone.
            defaults.set("k", std::string("before"));
            defaults.set("pingInterval", 30.0);
            // set reports the refusal by returning false.
            EXPECT_FALSE(defaults.set(entry.first, entry.second));
            // This key is k followed by a NUL. If keys were cut at the NUL, this would remove k,
            // and the reload below would catch that.
            defaults.removeObject(std::string("k\0", 2));
            // Only where the refused key is the plain k does an old value exist. The key with a
            // NUL compares unequal to k, because std::string counts its full length, so nothing is
            // expected for it.
            EXPECT_EQ(defaults.object(entry.first), entry.first == "k"
                                                        ? std::optional<DefaultsValue>(std::string("before"))
                                                        : std::nullopt);
        }
        // One error line in all, for the refused set and the steps after it.
        ASSERT_EQ(capture->lines().size(), 1u);
        EXPECT_EQ(capture->lines()[0].level, log::Level::error);
        PlistFileUserDefaults reopened(path, scheduler.clock());
        EXPECT_EQ(reopened.stringForKey("k"), "before");
        EXPECT_EQ(reopened.doubleForKey("pingInterval"), 30);
        // No moved-aside file: the file saved before the refusal stays readable.
        EXPECT_EQ(caseFolder.names(), std::vector<std::string>{"com.corvane.Corvane.plist"});
        EXPECT_EQ(capture->lines().size(), 1u);
    }
}

// Whether the file at `path` holds `key` at its top level.
bool fileHolds(const std::filesystem::path& path, const std::string& key) {
    std::string bytes = readAll(path);
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    // A file that does not parse counts as not holding the key; root is freed only when parsing
    // produced one.
    bool holds = root && plist_dict_get_item(root, key.c_str());
    if (root)
        plist_free(root);
    return holds;
}

// {pingInterval: 30.0, trackedVolumes: "[1]", `key`: `object`} in binary, `object` a marker and its bytes.
std::string binaryPreferences(const std::string& key, const std::string& object) {
    // The real's bits are copied out whole with memcpy and written big-endian into its object. The
    // key's marker byte is computed from the key's length, and `object` is passed on as given.
    double thirty = 30;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &thirty, sizeof bits);
    return corvane::test::binaryPropertyList(
        {std::string("\xD3\x01\x02\x03\x04\x05\x06", 7), "\x5CpingInterval", "\x5EtrackedVolumes",
         static_cast<char>(0x50 + key.size()) + key, "\x23" + corvane::test::bigEndianBytes(bits, 8),
         "\x43[1]", object},
        1);
}

TEST_F(PlistFileUserDefaultsTest, TextThatCannotBeWrittenBackIsMendedOrDroppedAndTheRestIsSaved) {
    // Files written by another program or by hand: libplist reads them, but writes their text in a form
    // that it cannot read back (or reads back changed). One such value, in any key, once stopped every
    // save for good.
    const std::string fffd = "\xEF\xBF\xBD";
    // Wraps one entry in a dictionary that also holds two of the app's keys, so each case can show
    // those still load and save.
    auto xml = [](const std::string& entry) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>pingInterval</key><real>30</real><key>trackedVolumes</key><data>WzFd</data>" +
               entry + "</dict></plist>\n";
    };
    struct Case {
        const char* name;
        std::string file;
        std::string key;
        std::optional<DefaultsValue> kept; // none: dropped
    };
    // Bad text in a string or a list entry is mended and kept. Bad text in a key, even a key
    // inside a nested dictionary, drops the whole top-level entry.
    const Case cases[] = {
        {"Latin-1 string under a key the app does not use", xml("<key>note</key><string>caf\xe9</string>"),
         "note", std::string("caf" + fffd)},
        {"string starting with continuation bytes", xml("<key>s</key><string>\x80\x80v</string>"), "s",
         fffd + fffd + "v"},
        {"Latin-1 string in the app's list",
         xml("<key>declinedVolumeKeys</key><array><string>smb://nas/A</string>"
             "<string>smb://nas/caf\xe9</string></array>"),
         "declinedVolumeKeys", StringArray{"smb://nas/A", "smb://nas/caf" + fffd}},
        {"binary text marked ASCII with a byte past it",
         binaryPreferences("k", "\x53"
                                "ca\xe9"),
         "k", std::string("ca" + fffd)},
        {"key starting with continuation bytes", xml("<key>\x80\x81k</key><string>v</string>"), "\x80\x81k",
         std::nullopt},
        {"Latin-1 key in a dictionary", xml("<key>nested</key><dict><key>caf\xe9</key><true/></dict>"),
         "nested", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder caseFolder;
        auto path = caseFolder / "com.corvane.Corvane.plist";
        writeAll(path, c.file);
        capture->clear();
        {
            PlistFileUserDefaults defaults(path, scheduler.clock());
            // The load logs exactly once. The line names the key as escaped for a log line and
            // says whether the entry was mended or dropped.
            ASSERT_EQ(capture->lines().size(), 1u);
            const auto line = capture->lines()[0];
            EXPECT_EQ(line.level, log::Level::error);
            EXPECT_NE(line.text.find('"' + log::escapedForLine(c.key) + '"'), std::string::npos) << line.text;
            EXPECT_NE(line.text.find(c.kept ? "U+FFFD" : "dropped"), std::string::npos) << line.text;
            EXPECT_EQ(line.redacted.find(caseFolder.path().string()), std::string::npos);
            EXPECT_EQ(defaults.doubleForKey("pingInterval"), 30);
            EXPECT_EQ(defaults.dataForKey("trackedVolumes"), (Data{'[', '1', ']'}));
            if (c.kept) {
                EXPECT_EQ(defaults.object(c.key), c.kept);
            }

            // The app's own keys change, and are saved.
            EXPECT_TRUE(defaults.set("hasSeenIntroduction", true));
            EXPECT_TRUE(defaults.set("trackedVolumes", Data{'[', '2', ']'}));
            EXPECT_TRUE(defaults.set("pingInterval", 45.0));
        }
        // The saves add no line.
        EXPECT_EQ(capture->lines().size(), 1u);

        PlistFileUserDefaults reopened(path, scheduler.clock());
        // The file written back holds only text that reads back the same, so a second load finds
        // nothing to log.
        EXPECT_EQ(capture->lines().size(), 1u); // nothing left to mend
        EXPECT_TRUE(reopened.boolForKey("hasSeenIntroduction"));
        EXPECT_EQ(reopened.dataForKey("trackedVolumes"), (Data{'[', '2', ']'}));
        EXPECT_EQ(reopened.doubleForKey("pingInterval"), 45);
        // A dropped entry is gone from the file itself, not only hidden from reads.
        EXPECT_EQ(fileHolds(path, c.key), c.kept.has_value());
        if (c.kept) {
            EXPECT_EQ(reopened.object(c.key), c.kept);
        }
        EXPECT_EQ(caseFolder.names(), std::vector<std::string>{"com.corvane.Corvane.plist"});
    }
}

TEST_F(PlistFileUserDefaultsTest, AFileTheNextLaunchWouldRefuseIsNeverWritten) {
    auto defaults = open();
    defaults->set("trackedVolumes", Data{'[', '1', ']'});
    const std::string before = readAll(file);
    capture->clear();

    // Data of kFileSizeLimit bytes fills the limit by itself, so with the other entries the file
    // would exceed what a load accepts. The save is refused and logged, rather than writing a file
    // the next launch would move aside.
    defaults->set("junk", Data(PlistFileUserDefaults::kFileSizeLimit, 'x'));
    ASSERT_EQ(capture->lines().size(), 1u);
    EXPECT_EQ(capture->lines()[0].level, log::Level::error);
    EXPECT_NE(
        capture->lines()[0].text.find("the next launch could not read the file (larger than 4194304 bytes)"),
        std::string::npos)
        << capture->lines()[0].text;
    // The file still holds what the earlier save wrote.
    EXPECT_EQ(readAll(file), before);

    // Once the oversized entry is removed, saves work again with no further log line, and a reload
    // shows the new value and no junk.
    defaults->removeObject("junk");
    defaults->set("pingInterval", 45.0);
    EXPECT_EQ(capture->lines().size(), 1u);
    auto reopened = open();
    EXPECT_EQ(reopened->dataForKey("trackedVolumes"), (Data{'[', '1', ']'}));
    EXPECT_EQ(reopened->doubleForKey("pingInterval"), 45);
    EXPECT_FALSE(reopened->object("junk"));
}

// Runs `body` in a child process as the user `uid`, with its failures reported as this test's own.
void runAsUser(uid_t uid, const std::function<void()>& body) {
    // The child writes its failures into the pipe and the parent reads them, because results
    // recorded in a forked child never reach the parent's test runner.
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        std::string report;
        {
            ::testing::TestPartResultArray results;
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
            // Groups are dropped and the group id is set before the user id, because after setuid
            // to a plain user the process can no longer change them. The uid serves as the gid
            // too.
            if (::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0)
                body();
            else
                report = "cannot become user " + std::to_string(uid) + "\n";
            // Only failed results are copied, each as file, line and message.
            for (int i = 0; i < results.size(); ++i) {
                const auto& result = results.GetTestPartResult(i);
                if (result.failed())
                    report += std::string(result.file_name() ? result.file_name() : "") + ":" +
                              std::to_string(result.line_number()) + ": " + result.message() + "\n";
            }
        }
        // write may send only part of the report, so it loops until all is sent or a write fails.
        for (std::size_t written = 0; written < report.size();) {
            ssize_t n = ::write(channel[1], report.data() + written, report.size() - written);
            if (n <= 0)
                break;
            written += static_cast<std::size_t>(n);
        }
        // No destructors, no exit handlers: they belong to the parent.
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[4096];
    // The parent closed its write end above, so the read sees end of file once the child exits.
    // EINTR is retried; any other error or end of file stops the loop.
    for (;;) {
        ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    // Reaps the child, retrying when a signal interrupts the wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal or exiting nonzero fails here, apart from any failures in its
    // report.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    if (!report.empty())
        ADD_FAILURE() << "as user " << uid << ":\n" << report;
}

// What is at `path` without following a link: its type, and what it holds or leads to.
std::string entryAt(const std::filesystem::path& path) {
    struct stat info {};
    // lstat looks at the entry itself, so a link is reported with its target and is never opened.
    if (::lstat(path.c_str(), &info) != 0)
        return "nothing";
    if (S_ISLNK(info.st_mode))
        return "link to " + std::filesystem::read_symlink(path).string();
    if (S_ISFIFO(info.st_mode))
        return "pipe";
    if (S_ISDIR(info.st_mode))
        return "folder";
    if (S_ISREG(info.st_mode)) {
        // Owner read is added for the read and then removed, so a file of mode 000 can be shown.
        // The mode printed is the one lstat saw.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read,
                                     std::filesystem::perm_options::add);
        std::string bytes = readAll(path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_read,
                                     std::filesystem::perm_options::remove);
        // The mode is printed in decimal, and the bytes follow the first colon and space.
        return "file of mode " + std::to_string(info.st_mode & 0777) + ": " + bytes;
    }
    return "other";
}

TEST_F(PlistFileUserDefaultsTest, AHostileFileIsSetAsideOrLeftAloneAndTheAppStarts) {
    // Each ends with one error line and a store that works, with the defaults. A file that may be good
    // is never replaced, and a file moved aside keeps every byte.
    const uid_t user = 65534;
    // A binary file with a tracked list, and with `junkBytes` of data beside it.
    const auto trackedListFile = [](std::size_t junkBytes) {
        plist_t root = plist_new_dict();
        plist_dict_set_item(root, "trackedVolumes", plist_new_data("[1]", 3));
        if (junkBytes > 0) {
            std::string junk(junkBytes, 'x');
            plist_dict_set_item(root, "junk", plist_new_data(junk.data(), junk.size()));
        }
        char* bytes = nullptr;
        std::uint32_t length = 0;
        plist_to_bin(root, &bytes, &length);
        std::string out(bytes, length);
        plist_to_bin_free(bytes);
        plist_free(root);
        return out;
    };
    const std::string good = trackedListFile(0);
    // Junk of kFileSizeLimit bytes makes the whole file larger than the limit, although it parses.
    const std::string huge = trackedListFile(PlistFileUserDefaults::kFileSizeLimit);
    // The fixed seed gives the same bytes on every run. One byte past the limit means the size
    // alone rejects them.
    std::mt19937 noise(7);
    std::string random(PlistFileUserDefaults::kFileSizeLimit + 1, '\0');
    std::generate(random.begin(), random.end(), [&] { return static_cast<char>(noise()); });
    // Turns a byte string into a maker that writes it at a case's path.
    auto content = [](std::string bytes) {
        return [bytes](const std::filesystem::path& path) { writeAll(path, bytes); };
    };
    // A device of the test's own for the link to lead to: nothing the store does can reach a real one.
    TempFolder devices;
    const auto zero = devices / "zero";
    std::string noDevice;
    // On failure, noDevice holds the reason, which is reported when the test skips at the end.
    const bool haveDevice = corvane::test::makeZeroDevice(zero, noDevice);
    // Found by fuzzing: libplist asserts on the first (the process aborts) and reads past the end of the
    // text in the second.
    const std::string corpus = CORVANE_FUZZ_CORPUS "/preferences/";
    const std::string nulKeyFile = readAll(corpus + "key-with-nul-asserts.bplist");
    const std::string nulStringFile = readAll(corpus + "string-with-nul-over-reads.xml");
    // Checks that the corpus files are the ones these cases rely on.
    ASSERT_EQ(nulKeyFile.size(), 645u);
    ASSERT_NE(nulStringFile.find('\0'), std::string::npos);
    const std::string nul = "text with a NUL character in it";
    // The NUL is joined in separately, because a C string literal would end at it.
    const std::string xmlWithNul =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                    "<dict><key>pingInterval</key><real>30</real><key>auto") +
        '\0' + "Remount</key><true/></dict></plist>\n";

    // movedAside: the file is renamed with the stamp and a new file is saved. leftAlone: whatever
    // is at the path stays as it was.
    enum class Fate { movedAside, leftAlone };
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        Fate fate;
        // Text the log line must hold in parentheses.
        std::string reason;
        // Runs in a child as `user` when the test has root, since root reads a file whatever its
        // mode.
        bool asUser = false;
    };
    const Case cases[] = {
        {"binary nested 100 000 levels deep", content(corvane::test::nestedBinaryArrays(100'000)),
         Fate::movedAside, "nested more than 64 levels deep"},
        {"XML nested 200 000 levels deep", content(corvane::test::nestedXmlArrays(200'000)), Fate::movedAside,
         "nested more than 64 levels deep"},
        {"binary objects that refer to one another over and over",
         content(corvane::test::doublingBinaryArrays(40)), Fate::movedAside, "more than 100000 values"},
        {"random bytes past the size limit", content(random), Fate::movedAside, "larger than 4194304 bytes"},
        {"a binary key with NUL characters", content(nulKeyFile), Fate::movedAside, nul},
        {"an XML string with a NUL character", content(nulStringFile), Fate::movedAside, nul},
        {"an XML key with a NUL character", content(xmlWithNul), Fate::movedAside, nul},
        {"a binary UTF-16 string holding U+0000",
         content(binaryPreferences("k", "\x62" + std::string("\0a\0\0", 4))), Fate::movedAside, nul},
        {"a property list past the size limit", content(huge), Fate::movedAside, "larger than 4194304 bytes"},
        {"a pipe", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, Fate::leftAlone,
         "not a regular file"},
        {"a link to a device", [&](const auto& path) { std::filesystem::create_symlink(zero, path); },
         Fate::leftAlone, "not a regular file"},
        {"a folder", [](const auto& path) { std::filesystem::create_directory(path); }, Fate::leftAlone,
         "not a regular file"},
        {"mode 000, as its user",
         [&](const auto& path) {
             // The good file is made unreadable. Under root, file and folder are given to `user`,
             // so the permission bits are what stop the read.
             writeAll(path, good);
             std::filesystem::permissions(path, std::filesystem::perms::none);
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(path.c_str(), user, user), 0);
                 ASSERT_EQ(::chown(path.parent_path().c_str(), user, user), 0);
             }
         },
         Fate::leftAlone, "Permission denied", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Skipped when no device could be made; the skip is reported after the loop.
        if (std::string_view(c.name) == "a link to a device" && !haveDevice)
            continue;
        TempFolder caseFolder;
        const auto path = caseFolder / "com.corvane.Corvane.plist";
        c.make(path);
        // Recorded before the load, to compare with the moved-aside copy or the untouched entry
        // afterwards.
        const std::string before = entryAt(path);
        capture->clear();

        // Each launch must log one error naming the reason and the fate, load nothing from the
        // file, and still take and return a new value.
        auto launch = [&] {
            PlistFileUserDefaults defaults(path, scheduler.clock());
            ASSERT_EQ(capture->lines().size(), 1u);
            const auto line = capture->lines()[0];
            EXPECT_EQ(line.level, log::Level::error);
            EXPECT_EQ(line.category, "UserDefaults");
            EXPECT_NE(line.text.find("(" + c.reason + ")"), std::string::npos) << line.text;
            EXPECT_NE(
                line.text.find(c.fate == Fate::movedAside ? "moved aside to" : "leaving the file untouched"),
                std::string::npos)
                << line.text;
            EXPECT_EQ(line.redacted.find(caseFolder.path().string()), std::string::npos);
            EXPECT_FALSE(defaults.object("trackedVolumes"));
            EXPECT_TRUE(defaults.set("pingInterval", 45.0));
            EXPECT_EQ(defaults.doubleForKey("pingInterval"), 45);
        };
        // Under root the mode-000 file would be read, so that case runs in a child as `user`.
        if (c.asUser && ::geteuid() == 0)
            runAsUser(user, launch);
        else
            launch();

        if (c.fate == Fate::movedAside) {
            const auto aside = caseFolder / "com.corvane.Corvane.plist.corrupt-20270115T080000Z";
            EXPECT_EQ(caseFolder.names(),
                      (std::vector<std::string>{"com.corvane.Corvane.plist", aside.filename().string()}));
            // Stripping the prefix up to the first colon and space leaves the original bytes.
            // EXPECT_TRUE avoids printing megabytes of file on a failure.
            EXPECT_TRUE(readAll(aside) == before.substr(before.find(": ") + 2))
                << "the file moved aside changed";
            // The launch's set saved a new file, and a later load reads its value.
            EXPECT_EQ(PlistFileUserDefaults(path, scheduler.clock()).doubleForKey("pingInterval"), 45);
        } else {
            EXPECT_EQ(caseFolder.names(), std::vector<std::string>{"com.corvane.Corvane.plist"});
            EXPECT_TRUE(entryAt(path) == before) << "what is at the path changed";
        }
    }
    // Reported only after every other case has run.
    if (!haveDevice)
        GTEST_SKIP() << "the case of a link to a device was not run: " << noDevice;
    // The link's target is still a device: nothing was written through the link.
    EXPECT_TRUE(corvane::test::isCharacterDevice(zero));
}

// The processor time this thread has used: what the work took, whatever else the machine runs.
std::chrono::duration<double> threadTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Whole seconds and nanoseconds are summed into one count of seconds as a double.
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST_F(PlistFileUserDefaultsTest, AFileOfAsManyKeysAsTheBoundsAllowLoadsInTimeInProportionToItsSize) {
    // As many keys as a file may hold (with their values, within the value limit), and long enough for
    // the XML form to come close to the size limit. A step that takes time in proportion to the number
    // of keys for each key (as finding a key in a dictionary read from a binary file once did) makes a
    // launch with such a file take minutes of processor time, and a hundred times as long as with a
    // tenth of the keys; done in proportion to the file, seconds, ten times as long. It fails only when
    // both bounds, each far from what the work takes, are passed.
    constexpr std::size_t kKeys = (kPropertyListValueLimit - 1) / 2 - 1; // and the key set below
    // The padding lengthens every key, so the XML form of all the keys comes close to the size
    // limit.
    const std::string padding(48, '.');
    auto keyOf = [&](std::size_t i) { return std::to_string(i) + padding; };
    // The processor time a launch with `keys` keys takes, in the binary or the XML form.
    auto launch = [&](std::size_t keys, bool isXml) {
        plist_t root = plist_new_dict();
        for (std::size_t i = 0; i < keys; ++i)
            plist_dict_set_item(root, keyOf(i).c_str(), plist_new_bool(i % 2));
        char* bytes = nullptr;
        std::uint32_t length = 0;
        if (isXml)
            plist_to_xml(root, &bytes, &length);
        else
            plist_to_bin(root, &bytes, &length);
        std::string form(bytes, length);
        if (isXml)
            plist_to_xml_free(bytes);
        else
            plist_to_bin_free(bytes);
        plist_free(root);
        // One text to mend in the XML form: the mending, too, looks at every key.
        const std::string mendedKey = keyOf(keys - 1);
        if (isXml) {
            const auto at = form.find("<key>" + mendedKey + "</key>");
            // The last key's self-closing boolean, up to and including its />, becomes a string
            // holding a Latin-1 byte, which the load must mend.
            const auto valueEnd = form.find("/>", at) + 2;
            form.replace(at, valueEnd - at, "<key>" + mendedKey + "</key><string>caf\xe9</string>");
        }
        // The file must stay within the bounds a load accepts; otherwise it would be moved aside
        // instead of loaded and timed.
        EXPECT_LE(form.size(), PlistFileUserDefaults::kFileSizeLimit);
        EXPECT_EQ(propertyListHazard(form), std::nullopt);
        writeAll(file, form);
        capture->clear();

        const auto start = threadTime();
        {
            auto defaults = open();
            // Only the XML form carries text to mend, so only it logs.
            EXPECT_EQ(capture->lines().size(), isXml ? 1u : 0u);
            // A launch reads a few keys and saves a few times; every key is read here, and each save
            // writes the whole file and reads it back.
            for (std::size_t i = 0; i + 1 < keys; ++i)
                EXPECT_EQ(defaults->object(keyOf(i)), DefaultsValue(i % 2 == 1)) << i;
            if (isXml) {
                EXPECT_EQ(defaults->stringForKey(mendedKey), "caf\xEF\xBF\xBD");
            }
            // Four saves alternate the flag and end on true, which the reload checks.
            for (int i = 0; i < 4; ++i)
                EXPECT_TRUE(defaults->set("hasSeenIntroduction", i % 2 == 1));
        }
        auto reopened = open();
        EXPECT_TRUE(reopened->boolForKey("hasSeenIntroduction"));
        EXPECT_EQ(reopened->object(keyOf(0)), DefaultsValue(false));
        // The time covers the load, every read, the saves and the reload.
        const double took = (threadTime() - start).count();
        EXPECT_EQ(capture->lines().size(), isXml ? 1u : 0u);
        std::printf("%s, %zu keys, %zu bytes: %.2f s of processor time\n", isXml ? "XML" : "binary", keys,
                    form.size(), took);
        return took;
    };

    for (bool isXml : {false, true}) {
        SCOPED_TRACE(isXml ? "XML" : "binary");
        // A tenth of the keys runs first, giving the ratio to judge the full run against.
        const double tenth = launch(kKeys / 10, isXml);
        const double all = launch(kKeys, isXml);
        // Fails only if both bounds are passed. With a tenth taking 0.5 s: 20 s passes the first
        // bound, while 40 s misses 30 s and also 30 * 0.5 = 15 s, so it fails.
        EXPECT_TRUE(all < 30.0 || all < 30 * tenth)
            << all << " s of processor time for all the keys, " << tenth << " s for a tenth of them";
    }
}

TEST_F(PlistFileUserDefaultsTest, ForeignValuesThatReadBackTheSameDoNotStopASave) {
    // A date with microseconds comes back from the binary form up to one microsecond off.
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "SULastCheckTime", plist_new_date(123456789, 123457));
    // A NaN never equals itself, so a comparison of the value read back must still accept it, as
    // it must an empty array inside a nested dictionary.
    plist_dict_set_item(root, "nan", plist_new_real(std::numeric_limits<double>::quiet_NaN()));
    plist_t nested = plist_new_dict();
    plist_dict_set_item(nested, "list", plist_new_array());
    plist_dict_set_item(root, "nested", nested);
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    writeAll(file, std::string(bytes, length));
    plist_to_bin_free(bytes);
    plist_free(root);

    // Two stores save in turn. Each loads the file the previous save wrote, foreign values
    // included, and neither logs.
    open()->set("k", true);
    open()->set("k", false);
    EXPECT_TRUE(capture->lines().empty());
    EXPECT_EQ(open()->object("k"), DefaultsValue(false));
}

TEST_F(PlistFileUserDefaultsTest, TemporaryFilesOfInterruptedSavesAreRemovedAtStart) {
    const std::string name = "com.corvane.Corvane.plist";
    std::filesystem::create_directory(folder / "sub");
    // A folder named like a leftover, which must not be removed.
    std::filesystem::create_directory(folder / ("." + name + ".Dir123"));
    // Three names of exactly six letters or digits after the file's name: these are the leftovers
    // to remove.
    for (const std::string& leftover :
         {"." + name + ".AbC123", "." + name + ".zzzzzz", "." + name + ".000000"})
        writeAll(folder / leftover, "half a save");
    // Each differs from that pattern by length, by a hyphen, by a missing leading dot, by another
    // file's name, or by lying in a subfolder.
    const std::vector<std::string> others = {
        "." + name + ".AbC12", // not the temporary pattern
        "." + name + ".AbC1234",    "." + name + ".Ab-123", name + ".AbC123", ".other.plist.AbC123",
        "sub/." + name + ".AbC123", // another folder
    };
    for (const auto& other : others)
        writeAll(folder / other, "not ours");
    writeAll(folder / "target", "kept");
    // A link named like a leftover must stay, and its target with it.
    std::filesystem::create_symlink(folder / "target", folder / ("." + name + ".Lnk123"));
    // A save in progress in another process holds its file locked.
    writeAll(folder / ("." + name + ".Busy12"), "being written");
    // The exclusive flock stands for another process's save in progress; it is held until the
    // store has loaded.
    int busy = ::open((folder / ("." + name + ".Busy12")).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);
    writeAll(file, "<plist version=\"1.0\"><dict><key>k</key><true/></dict></plist>");

    auto defaults = open();
    ::close(busy);

    EXPECT_TRUE(defaults->boolForKey("k"));
    std::vector<std::string> expected = others;
    expected.insert(expected.end(), {"sub", "target", name, "." + name + ".Lnk123", "." + name + ".Busy12",
                                     "." + name + ".Dir123"});
    std::sort(expected.begin(), expected.end());
    // Everything but the three leftovers remains, with the link listed and not followed.
    EXPECT_EQ(tree(folder.path()), expected);
    EXPECT_EQ(readAll(folder / "target"), "kept");
    // One line that counts the removed files and names the preferences path.
    EXPECT_EQ(
        capture->texts("UserDefaults"),
        std::vector<std::string>{"removed 3 temporary files left by interrupted saves of " + file.string()});
}

// Links to build in a case folder, and the path relative to it where the file must end up.
struct LinkCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links; // link name, target as written
    std::string target;                                     // where the file really is
};

TEST_F(PlistFileUserDefaultsTest, ALinkedFileIsWrittenThroughTheLink) {
    // A target starting with @ means the case folder's absolute path. Other targets are written as
    // given, so dotfiles/link leading to corvane.plist resolves inside dotfiles.
    const LinkCase cases[] = {
        {"relative link",
         {{"com.corvane.Corvane.plist", "dotfiles/corvane.plist"}},
         "dotfiles/corvane.plist"},
        {"absolute link",
         {{"com.corvane.Corvane.plist", "@/dotfiles/corvane.plist"}},
         "dotfiles/corvane.plist"},
        {"two links",
         {{"com.corvane.Corvane.plist", "middle"}, {"middle", "dotfiles/corvane.plist"}},
         "dotfiles/corvane.plist"},
        {"link into another folder's link",
         {{"com.corvane.Corvane.plist", "dotfiles/link"}, {"dotfiles/link", "corvane.plist"}},
         "dotfiles/corvane.plist"},
    };
    for (const auto& c : cases) {
        // Each case runs with the target file present and absent; when it is absent, the save must
        // create it at the links' end.
        for (bool targetExists : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (targetExists ? "" : ", no file yet"));
            TempFolder caseFolder;
            std::filesystem::create_directory(caseFolder / "dotfiles");
            for (const auto& [link, target] : c.links) {
                std::string written = target;
                if (written.starts_with('@'))
                    written = caseFolder.path().string() + written.substr(1);
                std::filesystem::create_symlink(written, caseFolder / link);
            }
            // A store opened directly on the target saves a first key, which the save through the
            // link must keep.
            if (targetExists)
                PlistFileUserDefaults(caseFolder / c.target, scheduler.clock()).set("before", true);
            const auto before = tree(caseFolder.path());

            PlistFileUserDefaults(caseFolder / "com.corvane.Corvane.plist", scheduler.clock())
                .set("k", std::string("through the link"));

            // A save that renamed over a link would leave a regular file there; each link must
            // still be a link.
            for (const auto& [link, target] : c.links)
                EXPECT_TRUE(std::filesystem::is_symlink(caseFolder / link)) << link;
            PlistFileUserDefaults target(caseFolder / c.target, scheduler.clock());
            EXPECT_EQ(target.stringForKey("k"), "through the link");
            EXPECT_EQ(target.boolForKey("before"), targetExists);
            // The only new entry allowed is the target, and only when it did not exist before.
            auto after = before;
            if (!targetExists)
                after.push_back(c.target);
            std::sort(after.begin(), after.end());
            EXPECT_EQ(tree(caseFolder.path()), after);
        }
    }
    // No errors in any case.
    EXPECT_TRUE(capture->lines().empty());
}

TEST_F(PlistFileUserDefaultsTest, ABadFileBehindALinkIsMovedAsideWhereItIs) {
    std::filesystem::create_directory(folder / "dotfiles");
    std::filesystem::create_symlink("dotfiles/corvane.plist", file);
    writeAll(folder / "dotfiles/corvane.plist", "garbage");

    // The link is followed to the bad file, which is renamed beside it in dotfiles; the new file
    // is saved there too, and the link stays.
    open()->set("k", true);

    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(readAll(folder / "dotfiles/corvane.plist.corrupt-20270115T080000Z"), "garbage");
    EXPECT_TRUE(open()->boolForKey("k"));
}

TEST_F(PlistFileUserDefaultsTest, ALoopOfLinksIsNeverReplaced) {
    std::filesystem::create_symlink("loop", file);
    std::filesystem::create_symlink("com.corvane.Corvane.plist", folder / "loop");
    // The path cannot be resolved through the loop. An error is logged and neither link is
    // replaced by a file.
    open()->set("k", true);
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "loop"));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"com.corvane.Corvane.plist", "loop"}));
    ASSERT_FALSE(capture->lines().empty());
    EXPECT_EQ(capture->lines()[0].level, log::Level::error);
}

} // namespace
