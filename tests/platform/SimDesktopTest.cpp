/*
 * Tests the simulated desktop inside SimPlatform. It covers a strict parser for the one write
 * script the desktop understands, and script execution that answers the read script, moves an item
 * on a write and records every other script as rejected. It also covers timed drifts and volume
 * icons driven by the platform's scheduler, and file-event streams and mouse monitors that can be
 * switched off. Each test builds its own SimPlatform, and time moves only when the test advances
 * the scheduler, so every timing check is exact.
 */
#include "platform/sim/SimPlatform.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;
using sim::SimDesktop;

namespace {

// The script is split around the quoted item name and the coordinate pair. This lets writeOf
// splice raw literal text and coordinate strings into an otherwise exact script, so malformed
// numbers and escapes reach the parser on their own.
const std::string kWritePrefix = "ignoring application responses\n"
                                 "    tell application \"Finder\"\n"
                                 "        set desktop position of item \"";
const std::string kWriteSuffix = "}\n"
                                 "    end tell\n"
                                 "end ignoring";

// literalBody goes between the quotes as written, so escapes appear as script source text, not as
// the name the parser should produce.
std::string writeOf(const std::string& literalBody, const std::string& x, const std::string& y) {
    return kWritePrefix + literalBody + "\" of desktop to {" + x + ", " + y + kWriteSuffix;
}

TEST(SimDesktopGrammar, ReadsTheWriteScriptOnlyInItsExactForm) {
    struct Case {
        const char* what;
        std::string source;
        std::optional<sim::WriteScriptRequest> expected;
    };
    // Each case pairs a script with the request it must parse to, or nullopt when any deviation
    // must be refused. Backslash-quote and backslash-backslash decode, while backslash-n and a
    // lone trailing backslash are refused. The minimum is written as -2147483647 - 1 because
    // 2147483648 does not fit an int literal. The carriage-return case drops the 31 characters of
    // the first line (30 letters plus its line feed) and puts the line back with CR LF.
    const Case cases[] = {
        {"plain", writeOf("Share", "10", "-20"), sim::WriteScriptRequest{"Share", 10, -20}},
        {"escapes", writeOf("a\\\"b\\\\c", "0", "0"), sim::WriteScriptRequest{"a\"b\\c", 0, 0}},
        {"line feed in the name", writeOf("a\nb", "1", "2"), sim::WriteScriptRequest{"a\nb", 1, 2}},
        {"32-bit extremes", writeOf("S", "-2147483648", "2147483647"),
         sim::WriteScriptRequest{"S", -2147483647 - 1, 2147483647}},
        {"another escape", writeOf("a\\nb", "1", "2"), std::nullopt},
        {"a bare quote ends the literal", writeOf("a\"b", "1", "2"), std::nullopt},
        {"a lone trailing backslash", writeOf("a\\", "1", "2"), std::nullopt},
        {"plus sign", writeOf("S", "+1", "2"), std::nullopt},
        {"leading zero", writeOf("S", "01", "2"), std::nullopt},
        {"minus zero", writeOf("S", "-0", "2"), std::nullopt},
        {"grouping", writeOf("S", "1,000", "2"), std::nullopt},
        {"beyond 32 bits", writeOf("S", "2147483648", "2"), std::nullopt},
        {"a fraction", writeOf("S", "1.5", "2"), std::nullopt},
        {"extra space", writeOf("S", "1", " 2"), std::nullopt},
        {"final line feed", writeOf("S", "1", "2") + "\n", std::nullopt},
        {"carriage returns", "ignoring application responses\r\n" + writeOf("S", "1", "2").substr(31),
         std::nullopt},
        {"different indent", "ignoring application responses\n  tell application \"Finder\"\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto parsed = sim::parseWriteScript(c.source);
        // ASSERT ends the whole test on a mismatch. It also keeps the code from dereferencing
        // c.expected when it holds nothing.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->name, c.expected->name);
            EXPECT_EQ(parsed->x, c.expected->x);
            EXPECT_EQ(parsed->y, c.expected->y);
        }
    }
}

// Rejected scripts come back as ScriptError and are kept in execution order. A single appended
// line feed is enough to make the read script a rejected one. A refused write leaves the item
// where it was.
TEST(SimDesktopScripts, RecordsEveryScriptItDoesNotUnderstand) {
    sim::SimPlatform sim;
    sim.desktop.addItem("Share", 0, 0);
    const std::string read = "tell application \"Finder\"\n"
                             "    set iconNames to name of items of desktop\n"
                             "    set iconPositions to desktop position of items of desktop\n"
                             "    copy the bounds of the desktop's window to screenBounds\n"
                             "    return {iconNames, iconPositions, screenBounds}\n"
                             "end tell";
    EXPECT_TRUE(std::holds_alternative<platform::ScriptDescriptor>(sim.desktop.execute(read, 5s)));
    EXPECT_TRUE(std::holds_alternative<platform::ScriptError>(sim.desktop.execute(read + "\n", 5s)));
    EXPECT_TRUE(
        std::holds_alternative<platform::ScriptError>(sim.desktop.execute(writeOf("Share", "01", "0"), 5s)));
    // Only the exact read script counts as a read.
    EXPECT_EQ(sim.desktop.readCount(), 1u);
    EXPECT_EQ(sim.desktop.rejectedScripts(),
              (std::vector<std::string>{read + "\n", writeOf("Share", "01", "0")}));
    EXPECT_EQ(sim.desktop.position("Share"), (std::pair<std::int32_t, std::int32_t>{0, 0}));
}

// Two items share a name. The write moves the one that comes first in items(), and the second
// keeps its x of 50.
TEST(SimDesktopScripts, AWriteMovesTheFirstItemOfTheName) {
    sim::SimPlatform sim;
    sim.desktop.addItem("Share", 0, 0);
    sim.desktop.addItem("Share", 50, 50);
    sim.desktop.execute(writeOf("Share", "7", "8"), 5s);
    EXPECT_EQ(sim.desktop.items()[0].x, 7);
    EXPECT_EQ(sim.desktop.items()[1].x, 50);
}

// While an arrangement other than "none" is set, a write leaves positions unchanged. setArrangeBy
// also writes the preferences file in the requested plist format, and the binary format begins
// with the "bplist00" header.
TEST(SimDesktopScripts, WritesAreIgnoredWhileFinderArrangesTheDesktop) {
    sim::SimPlatform sim;
    sim.desktop.addItem("Share", 0, 0);
    sim.desktop.setArrangeBy("name");
    sim.desktop.execute(writeOf("Share", "7", "8"), 5s);
    EXPECT_EQ(sim.desktop.position("Share"), (std::pair<std::int32_t, std::int32_t>{0, 0}));
    sim.desktop.setArrangeBy("none", SimDesktop::PlistFormat::binary);
    sim.desktop.execute(writeOf("Share", "7", "8"), 5s);
    EXPECT_EQ(sim.desktop.position("Share"), (std::pair<std::int32_t, std::int32_t>{7, 8}));
    // 1 << 20 caps the read at 1048576 bytes.
    auto bytes = sim.machine.readRegularFile(SimDesktop::preferencesPath(), 1 << 20);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->starts_with("bplist00"));
}

// The drift fires exactly at now + 7s. After 6999ms the item has not moved, and the next 1ms
// reaches the drift time.
TEST(SimDesktopScripts, AnItemDriftsAtItsTime) {
    sim::SimPlatform sim;
    sim.desktop.addItem("Share", 0, 0);
    sim.desktop.driftAt(sim.scheduler.now() + 7s, "Share", 90, 91);
    sim.scheduler.advance(6999ms);
    EXPECT_EQ(sim.desktop.position("Share"), (std::pair<std::int32_t, std::int32_t>{0, 0}));
    sim.scheduler.advance(1ms);
    EXPECT_EQ(sim.desktop.position("Share"), (std::pair<std::int32_t, std::int32_t>{90, 91}));
}

TEST(SimDesktopVolumes, AMountedShareGetsAnIconThatGoesWithTheUnmount) {
    sim::SimPlatform sim;
    sim.machine.addServer("nas");
    sim.machine.addShare("nas", "Media");
    sim.machine.addShare("nas", "Docs");
    sim.machine.savePassword("nas", "alice");
    auto start = sim.scheduler.now();
    std::string media = sim.machine.connectNow("smb://alice@nas/Media");
    std::string docs = sim.machine.connectNow("smb://alice@nas/Docs");
    // Advancing 499ms and then 1ms shows that icons appear exactly 500ms after the connect. They
    // appear in connect order and at different positions.
    sim.scheduler.advance(499ms);
    EXPECT_TRUE(sim.desktop.items().empty());
    sim.scheduler.advance(1ms);
    ASSERT_EQ(sim.desktop.items().size(), 2u);
    EXPECT_EQ(sim.desktop.items()[0].name, "Media");
    EXPECT_EQ(sim.desktop.items()[1].name, "Docs");
    EXPECT_NE(sim.desktop.position("Media"), sim.desktop.position("Docs"));
    EXPECT_EQ(sim.scheduler.now() - start, 500ms);

    sim.machine.dropShare(media);
    sim.scheduler.runUntilIdle();
    ASSERT_EQ(sim.desktop.items().size(), 1u);
    EXPECT_EQ(sim.desktop.items()[0].name, "Docs");

    // A share that is gone again before its icon would show gets none.
    media = sim.machine.connectNow("smb://alice@nas/Media");
    // The share is dropped 100ms after connecting, before its 500ms delay ends. Its pending icon
    // is discarded, so the count stays at the one Docs icon.
    sim.scheduler.advance(100ms);
    sim.machine.dropShare(media);
    sim.scheduler.advance(1s);
    EXPECT_EQ(sim.desktop.items().size(), 1u);
}

// Observers receive notifications on the main executor, so nothing arrives until runUntilIdle.
// Then the relaunch notification comes before the other launch, in posting order.
TEST(SimDesktopFinder, ARelaunchPostsTheLaunchNotification) {
    sim::SimPlatform sim;
    std::vector<std::optional<std::string>> launched;
    sim.machine.addObserver(platform::Workspace::NotificationName::didLaunchApplication,
                            [&](const auto& n) { launched.push_back(n.applicationBundleIdentifier); });
    sim.desktop.relaunchFinder();
    sim.machine.launchApplication("com.example.other");
    EXPECT_TRUE(launched.empty()); // delivered on the main executor
    sim.scheduler.runUntilIdle();
    EXPECT_EQ(launched, (std::vector<std::optional<std::string>>{"com.apple.finder", "com.example.other"}));
}

// The first touch is made at the start, and the second joins it 100ms later. Both are delivered in
// one batch 300ms after the start. Paths outside the roots are dropped, and "/VolumesX" is dropped
// even though its text starts with "/Volumes".
TEST(SimDesktopEvents, FileEventsComeInOneBatchPerLatencyAndStopWithTheStream) {
    sim::SimPlatform sim;
    std::vector<std::pair<runtime::Duration, std::vector<std::string>>> batches;
    auto start = sim.scheduler.now();
    auto stream =
        sim.desktop.startStream({"/Users/alice/Desktop", "/Volumes"}, 300ms, [&](const auto& paths) {
            batches.emplace_back(sim.scheduler.now() - start, paths);
        });
    ASSERT_TRUE(stream);
    sim.desktop.touchFile("/Users/alice/Desktop/.DS_Store");
    sim.scheduler.advance(100ms);
    sim.desktop.touchFile("/Volumes/Media/.DS_Store");
    sim.desktop.touchFile("/Users/alice/Documents/.DS_Store"); // not watched
    sim.desktop.touchFile("/VolumesX/.DS_Store");              // not under /Volumes
    sim.scheduler.advance(1s);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].first, 300ms);
    EXPECT_EQ(batches[0].second,
              (std::vector<std::string>{"/Users/alice/Desktop/.DS_Store", "/Volumes/Media/.DS_Store"}));

    sim.desktop.touchFile("/Volumes/Media/.DS_Store");
    // Resetting the stream discards the event still waiting and unregisters the stream, so no
    // second batch arrives and the stream count is 0.
    stream.reset();
    sim.scheduler.advance(1s);
    EXPECT_EQ(batches.size(), 1u);
    EXPECT_EQ(sim.desktop.fileEventStreams(), 0u);

    sim.desktop.fileEventsAvailable = false;
    EXPECT_FALSE(sim.desktop.startStream({"/Volumes"}, 300ms, [](const auto&) {}));
}

// Monitors fire in event order. Once monitors are unavailable, addGlobalMonitor fails and the
// count stays at the two added before.
TEST(SimDesktopEvents, MouseMonitorsSeeDragsAndReleases) {
    sim::SimPlatform sim;
    std::vector<std::string> seen;
    using Event = platform::MouseMonitors::Event;
    EXPECT_TRUE(sim.desktop.addGlobalMonitor(Event::leftMouseDragged, [&] { seen.push_back("drag"); }));
    EXPECT_TRUE(sim.desktop.addGlobalMonitor(Event::leftMouseUp, [&] { seen.push_back("up"); }));
    sim.desktop.drag();
    sim.desktop.drag();
    sim.desktop.mouseUp();
    EXPECT_EQ(seen, (std::vector<std::string>{"drag", "drag", "up"}));
    sim.desktop.mouseMonitorsAvailable = false;
    EXPECT_FALSE(sim.desktop.addGlobalMonitor(Event::leftMouseUp, [] {}));
    EXPECT_EQ(sim.desktop.mouseMonitorCount(), 2u);
}

} // namespace
