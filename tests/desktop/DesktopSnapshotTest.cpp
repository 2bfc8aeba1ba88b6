/*
 * Tests how DSStoreService reads the desktop through a Finder script on the simulated desktop of
 * DesktopWorld. The reply descriptor is parsed into a snapshot of icon positions by name, the
 * names seen more than once, and the screen bounds. The tests also cover the error lines logged
 * for each kind of failure, and isDesktopArrangementActive, which reads Finder's preferences
 * property list. The helpers at the top build reply descriptors and property-list files, so each
 * case can state exactly the input it feeds in.
 */
#include "support/DesktopWorld.h"
#include "support/PropertyLists.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <set>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::DesktopWorld;
using D = platform::ScriptDescriptor;
using Level = log::Level;
using Lines = std::vector<std::pair<Level, std::string>>;

namespace {

// The reply the parser expects is a list of exactly three lists: names, positions and bounds, with
// names and positions matched by index.
D reply(D::List names, D::List positions, D::List bounds) {
    return D::list({D::list(std::move(names)), D::list(std::move(positions)), D::list(std::move(bounds))});
}
D point(std::int64_t x, std::int64_t y) {
    return D::list({D::integer(x), D::integer(y)});
}
// The order is left, top, right, bottom. The parser keeps left and top and takes width and height
// as differences, so these become {0, 25, 1440, 875}.
D::List screen() {
    return {D::integer(0), D::integer(25), D::integer(1440), D::integer(900)};
}

// The script is checked by its shape: six lines means five newlines and none at the end. A read of
// one item then runs exactly one script, bounded at five seconds.
TEST(ReadScript, IsTheSixLinesFinderIsSentAndTheDesktopAnswersIt) {
    std::string_view script = DSStoreService::kReadScript;
    EXPECT_EQ(script.size(), 254u);
    EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 5);
    EXPECT_FALSE(script.ends_with('\n'));
    EXPECT_TRUE(script.starts_with("tell application \"Finder\"\n    set iconNames"));
    EXPECT_TRUE(script.ends_with("    return {iconNames, iconPositions, screenBounds}\nend tell"));

    DesktopWorld w;
    w.desktop.addItem("Macintosh HD", 1340, 80);
    auto snapshot = DSStoreService::readSnapshot(w.platform);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->positions.at("Macintosh HD"), (DSStoreService::IconPoint{1340, 80}));
    ASSERT_EQ(w.desktop.readCount(), 1u);
    EXPECT_EQ(w.desktop.executions()[0].bound, 5s);
}

// Each malformed reply gives one error line naming the count of top-level items, and a reply that
// is not a list reports zero. Names and positions that differ in count, or bounds of other than
// four entries, also count as the wrong shape, and are reported with three items.
TEST(ParseSnapshot, ARepliesOfTheWrongShapeGivesNoSnapshotAndOneErrorLine) {
    struct Case {
        const char* what;
        D reply;
        std::int64_t items;
    };
    const Case cases[] = {
        {"two items", D::list({D::list({}), D::list({})}), 2},
        {"four items", D::list({D::list({}), D::list({}), D::list(screen()), D::list({})}), 4},
        {"not a list", D::text("Finder"), 0},
        {"more names than positions", reply({D::text("A"), D::text("B")}, {point(1, 2)}, screen()), 3},
        {"more positions than names", reply({}, {point(1, 2)}, screen()), 3},
        {"three bounds", reply({}, {}, {D::integer(0), D::integer(0), D::integer(1440)}), 3},
        {"five bounds",
         reply({}, {}, {D::integer(0), D::integer(0), D::integer(1440), D::integer(900), D::integer(1)}), 3},
        {"bounds not a list", D::list({D::list({}), D::list({}), D::text("0, 0, 1440, 900")}), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DesktopWorld w;
        w.desktop.readReply = c.reply;
        EXPECT_FALSE(DSStoreService::readSnapshot(w.platform));
        EXPECT_EQ(w.lines(), (Lines{{Level::error, "readSnapshot: unexpected descriptor shape items=" +
                                                       std::to_string(c.items)}}));
    }
}

// Width and height are taken as right minus left and bottom minus top in double, so 32-bit
// extremes cannot overflow. For example, max minus min gives 4294967295, and the reversed pair
// gives its negative.
TEST(ParseSnapshot, BoundsBecomeOriginAndExactSize) {
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    struct Case {
        std::int64_t left, top, right, bottom;
        DesktopPosition::ScreenBounds expected;
    };
    // Second row traced: left -1920, right 0 give width 0 - (-1920) = 1920, and top 0, bottom 1080
    // give height 1080.
    const Case cases[] = {
        {0, 25, 1440, 900, {0, 25, 1440, 875}},
        {-1920, 0, 0, 1080, {-1920, 0, 1920, 1080}},
        {lo, 0, hi, 1, {static_cast<double>(lo), 0, 4294967295.0, 1}},
        {hi, hi, lo, lo, {static_cast<double>(hi), static_cast<double>(hi), -4294967295.0, -4294967295.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        auto snapshot = DSStoreService::parseSnapshot(reply(
            {}, {}, {D::integer(c.left), D::integer(c.top), D::integer(c.right), D::integer(c.bottom)}));
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->screenBounds, c.expected);
        EXPECT_TRUE(snapshot->positions.empty());
    }
}

// A real number, text, 2^31 (one past the 32-bit maximum) or a list as a bound rejects the whole
// snapshot, and unlike a wrong shape it logs nothing.
TEST(ParseSnapshot, ABoundThatIsNotA32BitIntegerGivesNoSnapshotWithoutALine) {
    const D bad[] = {D::real(1440.5), D::text("1440"), D::integer(std::int64_t{1} << 31), D::list({})};
    for (const auto& value : bad) {
        DesktopWorld w;
        w.desktop.readReply = reply({}, {}, {D::integer(0), D::integer(0), value, D::integer(900)});
        EXPECT_FALSE(DSStoreService::readSnapshot(w.platform));
        EXPECT_EQ(w.lines(), Lines{});
    }
}

// The bad item sits between two good ones to show that dropping it does not shift the pairing.
// "First" still gets (1, 2) and "Last" gets (-30, -40).
TEST(ParseSnapshot, AnItemWithoutANameOrWithoutTwoIntegersIsLeftOutAndTheOthersStay) {
    struct Case {
        const char* what;
        D name;
        D position;
    };
    const Case cases[] = {
        {"name is a number", D::integer(7), point(10, 20)},
        {"name is a list", D::list({D::text("Bad")}), point(10, 20)},
        {"position of three", D::text("Bad"), D::list({D::integer(1), D::integer(2), D::integer(3)})},
        {"position of one", D::text("Bad"), D::list({D::integer(1)})},
        {"position is text", D::text("Bad"), D::text("10, 20")},
        {"x is a real number", D::text("Bad"), D::list({D::real(10.5), D::integer(20)})},
        {"y is text", D::text("Bad"), D::list({D::integer(10), D::text("20")})},
        {"x beyond 32 bits", D::text("Bad"), D::list({D::integer(std::int64_t{1} << 31), D::integer(20)})},
        {"y is a list", D::text("Bad"), D::list({D::integer(10), D::list({})})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DesktopWorld w;
        w.desktop.readReply = reply({D::text("First"), c.name, D::text("Last")},
                                    {point(1, 2), c.position, point(-30, -40)}, screen());
        auto snapshot = DSStoreService::readSnapshot(w.platform);
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->positions, (std::map<std::string, DSStoreService::IconPoint>{
                                           {"First", {1, 2}}, {"Last", {-30, -40}}}));
        EXPECT_EQ(snapshot->screenBounds, (DesktopPosition::ScreenBounds{0, 25, 1440, 875}));
        EXPECT_EQ(w.lines(), Lines{});
    }
}

// The map keeps the position seen last, (300, 300), but the name is also put in ambiguousNames,
// and positionOf then returns nothing for it.
TEST(ParseSnapshot, NamesListedTwiceKeepTheLaterItemAndAreMarkedAmbiguous) {
    DesktopWorld w;
    w.desktop.addItem("Share", 100, 100);
    w.desktop.addItem("Other", 5, 6);
    w.desktop.addItem("Share", 300, 300);
    auto snapshot = DSStoreService::readSnapshot(w.platform);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->positions.at("Share"), (DSStoreService::IconPoint{300, 300}));
    EXPECT_EQ(snapshot->ambiguousNames, std::set<std::string>{"Share"});
    EXPECT_FALSE(snapshot->positionOf("Share"));
    EXPECT_EQ(snapshot->positionOf("Other"), (DSStoreService::IconPoint{5, 6}));

    // Neither captured: which of the two icons the name means cannot be told.
    EXPECT_FALSE(DSStoreService::readPosition(w.platform, "Share"));
    // These bounds come from the simulated desktop with no window bounds set; the empty-desktop
    // test below shows the same {0, 0, 1440, 900}.
    EXPECT_EQ(DSStoreService::readPosition(w.platform, "Other"),
              (DesktopPosition{5, 6, DesktopPosition::ScreenBounds{0, 0, 1440, 900}}));
}

// A name is counted as repeated before its item's position is checked. The first "Share" is
// dropped for its real-number x, yet the name still becomes ambiguous.
TEST(ParseSnapshot, AnItemLeftOutForItsPositionStillMakesItsNameAmbiguous) {
    auto snapshot =
        DSStoreService::parseSnapshot(reply({D::text("Share"), D::text("Share")},
                                            {D::list({D::real(1.5), D::integer(2)}), point(3, 4)}, screen()));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->ambiguousNames, std::set<std::string>{"Share"});
    EXPECT_FALSE(snapshot->positionOf("Share"));
}

// Window bounds of {0, 25, 1440, 900} come back as height 875. Negative coordinates pass through
// unchanged, and a name differing only in case or by a trailing space does not match.
TEST(ReadPosition, MatchesTheExactNameAndKeepsTheSignAndTheBounds) {
    DesktopWorld w;
    w.desktop.setWindowBounds({0, 25, 1440, 900});
    w.desktop.addItem("Team Share", -12, -3400);
    EXPECT_EQ(DSStoreService::readPosition(w.platform, "Team Share"),
              (DesktopPosition{-12, -3400, DesktopPosition::ScreenBounds{0, 25, 1440, 875}}));
    EXPECT_FALSE(DSStoreService::readPosition(w.platform, "team share"));
    EXPECT_FALSE(DSStoreService::readPosition(w.platform, "Team Share "));
    EXPECT_EQ(w.lines(), Lines{});
}

TEST(ReadPosition, AnEmptyDesktopGivesASnapshotWithBoundsButNoPosition) {
    DesktopWorld w;
    auto snapshot = DSStoreService::readSnapshot(w.platform);
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->positions.empty());
    EXPECT_EQ(snapshot->screenBounds, (DesktopPosition::ScreenBounds{0, 0, 1440, 900}));
    EXPECT_FALSE(DSStoreService::readPosition(w.platform, "Share"));
}

// Both readSnapshot and readPosition run in each case, and each logs the failure once, hence twice
// the expected count. A script that cannot be built logs nothing. In the persistent log, every
// line's error text is redacted.
TEST(ReadSnapshot, FailuresOfTheRunGiveNoSnapshot) {
    struct Case {
        const char* what;
        void (*setUp)(sim::SimDesktop&);
        Lines lines;
    };
    const Case cases[] = {
        {"automation refused",
         [](sim::SimDesktop& d) { d.automationAllowed = false; },
         {{Level::error, "readSnapshot error: Not authorized to send Apple events to Finder. (-1743)"}}},
        {"Finder does not answer",
         [](sim::SimDesktop& d) { d.readsHang = true; },
         {{Level::error, "readSnapshot error: AppleEvent timed out. (-1712)"}}},
        {"no script can be built", [](sim::SimDesktop& d) { d.scriptsCannotBeBuilt = true; }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DesktopWorld w;
        w.desktop.addItem("Share", 1, 2);
        c.setUp(w.desktop);
        EXPECT_FALSE(DSStoreService::readSnapshot(w.platform));
        EXPECT_FALSE(DSStoreService::readPosition(w.platform, "Share"));
        EXPECT_EQ(w.lines().size(), 2 * c.lines.size());
        if (!c.lines.empty()) {
            EXPECT_EQ(w.lines()[0], c.lines[0]);
        }
        // The error dictionary is private in the persistent log.
        for (const auto& line : w.sim.log->lines())
            EXPECT_EQ(line.redacted, "readSnapshot error: <private>");
    }
}

// The hang is cut off after one execution at kScriptBound, with no retry, and the bound itself is
// pinned to five seconds.
TEST(ReadSnapshot, ARunThatHangsIsBoundedAtFiveSeconds) {
    DesktopWorld w;
    w.desktop.readsHang = true;
    EXPECT_FALSE(DSStoreService::readSnapshot(w.platform));
    ASSERT_EQ(w.desktop.readCount(), 1u);
    EXPECT_EQ(w.desktop.executions()[0].bound, DSStoreService::kScriptBound);
    EXPECT_EQ(DSStoreService::kScriptBound, 5s);
}

// ---- Finder's "Sort By" setting

std::string serialize(plist_t root, bool binary) {
    // Writes the tree as binary or XML, frees libplist's buffer with the matching free function,
    // and frees the root. The caller hands over the tree and must not use it afterwards.
    char* data = nullptr;
    std::uint32_t length = 0;
    if (binary)
        plist_to_bin(root, &data, &length);
    else
        plist_to_xml(root, &data, &length);
    std::string bytes(data, length);
    binary ? plist_to_bin_free(data) : plist_to_xml_free(data);
    plist_free(root);
    return bytes;
}

// {DesktopViewSettings: {IconViewSettings: {arrangeBy: value}}}, with `value` taken over.
plist_t finderPreferences(plist_t arrangeBy) {
    // A null arrangeBy leaves the key out, so the file has the nesting but no setting. Each value
    // set into a dictionary belongs to it, so freeing the root frees them all.
    plist_t iconView = plist_new_dict();
    if (arrangeBy)
        plist_dict_set_item(iconView, "arrangeBy", arrangeBy);
    plist_t desktop = plist_new_dict();
    plist_dict_set_item(desktop, "IconViewSettings", iconView);
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "DesktopViewSettings", desktop);
    return root;
}

// The rule the cases pin down is that the arrangement is active only when arrangeBy is a string
// other than exactly "none". That includes empty text and "None", in XML or binary. A missing key,
// a non-string value, wrong nesting, an unreadable or pathologically nested file, or a folder
// gives false, while a link to a file is followed.
TEST(DesktopArrangement, IsReadFromFindersPreferencesFile) {
    const std::string path = sim::SimDesktop::preferencesPath();
    ASSERT_EQ(path, "/Users/alice/Library/Preferences/com.apple.finder.plist");
    using Format = sim::SimDesktop::PlistFormat;
    struct Case {
        const char* what;
        std::function<void(DesktopWorld&)> setUp;
        bool expected;
    };
    // Writes raw bytes at the preferences path, for cases that the simulated desktop's own setter
    // cannot produce.
    auto file = [path](std::string bytes) {
        return [path, bytes](DesktopWorld& w) { w.machine.writeFile(path, bytes); };
    };
    const Case cases[] = {
        {"XML, none", [](DesktopWorld& w) { w.desktop.setArrangeBy("none", Format::xml); }, false},
        {"XML, name", [](DesktopWorld& w) { w.desktop.setArrangeBy("name", Format::xml); }, true},
        {"XML, empty text", [](DesktopWorld& w) { w.desktop.setArrangeBy("", Format::xml); }, true},
        {"binary, kind", [](DesktopWorld& w) { w.desktop.setArrangeBy("kind", Format::binary); }, true},
        {"binary, none", [](DesktopWorld& w) { w.desktop.setArrangeBy("none", Format::binary); }, false},
        {"binary, None", [](DesktopWorld& w) { w.desktop.setArrangeBy("None", Format::binary); }, true},
        {"no arrangeBy", [](DesktopWorld& w) { w.desktop.setArrangeBy(std::nullopt); }, false},
        {"arrangeBy a number", file(serialize(finderPreferences(plist_new_uint(1)), false)), false},
        {"arrangeBy a Boolean", file(serialize(finderPreferences(plist_new_bool(1)), true)), false},
        {"no IconViewSettings",
         file(serialize(
             [] {
                 plist_t root = plist_new_dict();
                 plist_dict_set_item(root, "DesktopViewSettings", plist_new_dict());
                 return root;
             }(),
             false)),
         false},
        {"DesktopViewSettings a text",
         file(serialize(
             [] {
                 plist_t root = plist_new_dict();
                 plist_dict_set_item(root, "DesktopViewSettings", plist_new_string("name"));
                 return root;
             }(),
             true)),
         false},
        {"root an array",
         file(serialize(
             [] {
                 plist_t root = plist_new_array();
                 plist_array_append_item(root, finderPreferences(plist_new_string("name")));
                 return root;
             }(),
             false)),
         false},
        {"missing", [](DesktopWorld&) {}, false},
        {"empty file", file(""), false},
        {"not a property list", file("arrangeBy = name\n"), false},
        {"cut-off XML", file(serialize(finderPreferences(plist_new_string("name")), false).substr(0, 120)),
         false},
        // What the parser cannot be given: it would overflow the stack, or build billions of values.
        {"binary nested 100 000 levels deep", file(test::nestedBinaryArrays(100'000)), false},
        {"XML nested 60 000 levels deep", file(test::nestedXmlArrays(60'000)), false},
        {"binary objects that refer to one another over and over", file(test::doublingBinaryArrays(40)),
         false},
        {"a folder", [path](DesktopWorld& w) { w.machine.addFolder(path); }, false},
        {"a link to a folder",
         [path](DesktopWorld& w) {
             w.machine.addFolder("/Users/alice/elsewhere");
             w.machine.addSymlink(path, "/Users/alice/elsewhere");
         },
         false},
        {"a link to a file",
         [path](DesktopWorld& w) {
             w.machine.writeFile("/Users/alice/dotfiles/finder.plist",
                                 serialize(finderPreferences(plist_new_string("name")), false));
             w.machine.addSymlink(path, "/Users/alice/dotfiles/finder.plist");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DesktopWorld w;
        c.setUp(w);
        EXPECT_EQ(DSStoreService::isDesktopArrangementActive(w.platform), c.expected);
        // No case writes a log line, so a bad or missing preferences file only ever reads as "not
        // arranged".
        EXPECT_EQ(w.sim.log->lines().size(), 0u);
    }
}

TEST(DesktopArrangement, AFileOverTheSizeLimitIsNotRead) {
    // A valid property list of exactly the limit is read; one byte more is not.
    std::string base = serialize(finderPreferences(plist_new_string("name")), false);
    ASSERT_LT(base.size(), DSStoreService::kPreferencesFileLimit);
    // The padding is newlines after the closing tag, which keep the XML valid, so the only
    // difference between the two reads is size: 1024 * 1024 bytes is read, and one byte more is
    // refused.
    std::string atLimit = base + std::string(DSStoreService::kPreferencesFileLimit - base.size(), '\n');
    ASSERT_EQ(atLimit.size(), 1024u * 1024u);

    DesktopWorld w;
    w.machine.writeFile(sim::SimDesktop::preferencesPath(), atLimit);
    EXPECT_TRUE(DSStoreService::isDesktopArrangementActive(w.platform));
    w.machine.writeFile(sim::SimDesktop::preferencesPath(), atLimit + "\n");
    EXPECT_FALSE(DSStoreService::isDesktopArrangementActive(w.platform));
}

} // namespace
