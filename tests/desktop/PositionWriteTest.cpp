/*
 * Exercises DSStoreService's icon-position writing. scaledPoint turns a saved DesktopPosition into
 * the integer point for the current main screen, writeScript and escapedName build the Finder
 * script, writePosition sends it once, and writePositionWithRetry wraps that in a find, write and
 * read-back loop. The retry tests run in virtual time through a DesktopWorld subclass that records
 * when each read and write ran, so schedules are exact: a read every 500 ms until the icon is
 * listed, a one-second pause, a write, a read-back 500 ms later, and up to five writes 1.5 s
 * apart.
 */
#include "support/DesktopWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::DesktopWorld;
using DSStoreService::IconPoint;
using Level = log::Level;
using Bounds = DesktopPosition::ScreenBounds;
using Frame = platform::ScreenFrame;

namespace {

constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMin32 = std::numeric_limits<std::int32_t>::min();
const double kInf = std::numeric_limits<double>::infinity();

TEST(ScaledPoint, RescalesOnlyWhenTheScreenSizeReallyChanged) {
    struct Case {
        const char* what;
        DesktopPosition position;
        std::optional<Frame> frame;
        std::optional<IconPoint> expected;
    };
    // Saved bounds used by most cases: a 1440 × 900 screen at the origin.
    const Bounds laptop{0, 0, 1440, 900};
    // With no usable saved size (absent, zero or negative), no main screen, or a screen within two
    // points of the saved size on both axes, coordinates are only truncated toward zero (100.9
    // becomes 100, -0.9 becomes 0). Once either axis differs by three points, both axes are
    // scaled, so 720 × 2880/1440 gives 1440. Results clamp to int32, and any non-finite input,
    // factor or frame gives no point; 2880 / 1e-320 overflows to infinity.
    const Case cases[] = {
        {"double size", {720, 450, laptop}, Frame{0, 0, 2880, 1800}, IconPoint{1440, 900}},
        {"one point larger: not rescaled", {100.9, 50.7, laptop}, Frame{0, 0, 1441, 901}, IconPoint{100, 50}},
        {"height three points larger: both axes",
         {100.4, 450, laptop},
         Frame{0, 0, 1440, 903},
         IconPoint{100, 452}},
        {"two points is the same screen", {100.9, 50.7, laptop}, Frame{0, 0, 1442, 898}, IconPoint{100, 50}},
        {"three points is another screen", {1440, 0, laptop}, Frame{0, 0, 1443, 900}, IconPoint{1443, 0}},
        {"no saved bounds", {100.9, 50.2, std::nullopt}, Frame{0, 0, 2880, 1800}, IconPoint{100, 50}},
        {"saved width 0", {100.9, 50.2, Bounds{0, 0, 0, 900}}, Frame{0, 0, 2880, 1800}, IconPoint{100, 50}},
        {"saved height 0", {100.9, 50.2, Bounds{0, 0, 1440, 0}}, Frame{0, 0, 2880, 1800}, IconPoint{100, 50}},
        {"saved width negative",
         {100.9, 50.2, Bounds{0, 0, -1440, 900}},
         Frame{0, 0, 2880, 1800},
         IconPoint{100, 50}},
        {"no main screen", {100.9, 50.2, laptop}, std::nullopt, IconPoint{100, 50}},
        {"negative, unscaled: toward zero", {-10.3, -0.9, laptop}, Frame{0, 0, 1440, 900}, IconPoint{-10, 0}},
        {"about the current origin", {-1000, 100, laptop}, Frame{-1440, 0, 2880, 1800}, IconPoint{-559, 200}},
        {"saved origin takes no part",
         {720, 450, Bounds{500, 500, 1440, 900}},
         Frame{0, 0, 2880, 1800},
         IconPoint{1440, 900}},
        {"huge: clamped to 32 bits", {1e12, -1e12, std::nullopt}, std::nullopt, IconPoint{kMax32, kMin32}},
        {"beyond 64 bits: clamped",
         {1e300, -1e300, laptop},
         Frame{0, 0, 2880, 1800},
         IconPoint{kMax32, kMin32}},
        {"just inside 32 bits",
         {2147483647.9, -2147483648.9, std::nullopt},
         std::nullopt,
         IconPoint{kMax32, kMin32}},
        {"infinite x", {kInf, 10, std::nullopt}, std::nullopt, std::nullopt},
        {"infinite y, rescaled", {10, -kInf, laptop}, Frame{0, 0, 2880, 1800}, std::nullopt},
        {"not a number", {std::nan(""), 10, std::nullopt}, std::nullopt, std::nullopt},
        {"a tiny saved width makes the factor infinite",
         {100, 100, Bounds{0, 0, 1e-320, 900}},
         Frame{0, 0, 2880, 1800},
         std::nullopt},
        {"infinite frame", {100, 100, laptop}, Frame{0, 0, kInf, 1800}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DSStoreService::scaledPoint(c.position, c.frame), c.expected);
    }
}

// The script ignores Finder's reply, and the coordinates are printed as plain integers, the int32
// minimum included, with no grouping or exponent.
TEST(WriteScript, IsFiveLinesWithTheTargetInPlainDecimal) {
    EXPECT_EQ(DSStoreService::writeScript("Share", IconPoint{-10, 1234567}),
              "ignoring application responses\n"
              "    tell application \"Finder\"\n"
              "        set desktop position of item \"Share\" of desktop to {-10, 1234567}\n"
              "    end tell\n"
              "end ignoring");
    // Only the name is escaped: a quote and a backslash each gain a leading backslash inside the
    // quoted literal.
    EXPECT_EQ(DSStoreService::writeScript("a\"b\\", IconPoint{kMin32, 0}),
              "ignoring application responses\n"
              "    tell application \"Finder\"\n"
              "        set desktop position of item \"a\\\"b\\\\\" of desktop to {-2147483648, 0}\n"
              "    end tell\n"
              "end ignoring");
}

TEST(WritePosition, EscapesTheNameSoThatFinderReadsItBackExactly) {
    struct Case {
        std::string name;
        std::string escaped;
    };
    // Only double quotes and backslashes gain a backslash. Control characters and non-ASCII text
    // pass unchanged, so a name carrying its own script text stays inside one quoted literal.
    const Case cases[] = {
        {"Team Share", "Team Share"},
        {"a\"b", "a\\\"b"},
        {"a\\b", "a\\\\b"},
        {"\\\"", "\\\\\\\""},
        {"trailing\\", "trailing\\\\"},
        {"\"", "\\\""},
        {"line\nfeed", "line\nfeed"},
        {"tab\there\r", "tab\there\r"},
        {"Caf\u00e9 \u5171\u6709 \u2615", "Caf\u00e9 \u5171\u6709 \u2615"},
        {"\" of desktop to {0, 0}\nend tell\ntell application \"Finder\" to quit\n--",
         "\\\" of desktop to {0, 0}\nend tell\ntell application \\\"Finder\\\" to quit\n--"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DSStoreService::escapedName(c.name), c.escaped);
        DesktopWorld w;
        w.desktop.addItem(c.name, 0, 0);
        EXPECT_TRUE(w.run(
            DSStoreService::writePosition(w.platform, c.name, DesktopPosition{-40.7, 300.2, std::nullopt})));
        auto writes = w.desktop.writes();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].name, c.name);
        EXPECT_EQ(writes[0].x, -40);
        EXPECT_EQ(writes[0].y, 300);
        // The simulated desktop finds the item under the unescaped name, so the escaping
        // round-trips exactly.
        EXPECT_EQ(w.desktop.position(c.name), (std::pair<std::int32_t, std::int32_t>{-40, 300}));
    }
}

TEST(WritePosition, RunsAsBackgroundWorkAndReportsOnlyWhetherTheScriptRan) {
    DesktopWorld w;
    w.desktop.addItem("Share", 0, 0);
    w.desktop.writeBehaviour.ignored = true;
    // Finder's answer is not awaited: an ignored write still counts as sent.
    EXPECT_TRUE(
        w.run(DSStoreService::writePosition(w.platform, "Share", DesktopPosition{10, 10, std::nullopt})));
    ASSERT_EQ(w.desktop.writes().size(), 1u);
    EXPECT_EQ(w.desktop.writes()[0].executor, "background");
    EXPECT_EQ(w.desktop.writes()[0].bound, 5s);

    // When the script cannot be built nothing is sent, and both writePosition and the lower-level
    // runAppleScript report false.
    w.desktop.scriptsCannotBeBuilt = true;
    EXPECT_FALSE(
        w.run(DSStoreService::writePosition(w.platform, "Share", DesktopPosition{10, 10, std::nullopt})));
    EXPECT_FALSE(w.run(DSStoreService::runAppleScript(w.desktop, "anything")));
}

TEST(WritePosition, ATargetThatIsNotFiniteIsNotWritten) {
    // An infinite coordinate gives no scaledPoint, so the call fails before any script runs and
    // leaves only a default-level log line.
    DesktopWorld w;
    w.desktop.addItem("Share", 0, 0);
    EXPECT_FALSE(
        w.run(DSStoreService::writePosition(w.platform, "Share", DesktopPosition{kInf, 10, std::nullopt})));
    EXPECT_TRUE(w.desktop.writes().empty());
    EXPECT_TRUE(
        w.logged(Level::defaultLevel, "writePosition: 'Share' has no finite target position — not written"));
}

// ---- the verified write, in virtual time

using DSStoreService::WriteOutcome;

struct Verified : DesktopWorld {
    // Member initializers run after the DesktopWorld base is built, so the scheduler exists and t0
    // marks the world's creation; every recorded time is an offset from it.
    runtime::Instant t0 = scheduler.now();

    // start returns a shared record whose result and finishedAt are filled in when the task ends,
    // so tests drive the clock and inspect it afterwards.
    std::shared_ptr<Started<WriteOutcome>> write(std::string name, DesktopPosition position) {
        return start(DSStoreService::writePositionWithRetry(platform, std::move(name), position));
    }
    // Only read executions count here; writes come from desktop.writes(), so the two schedules are
    // checked apart.
    std::vector<runtime::Duration> readTimes() const {
        std::vector<runtime::Duration> out;
        for (const auto& e : desktop.executions())
            if (e.kind == sim::SimDesktop::Execution::Kind::read)
                out.push_back(e.at - t0);
        return out;
    }
    std::vector<runtime::Duration> writeTimes() const {
        std::vector<runtime::Duration> out;
        for (const auto& e : desktop.writes())
            out.push_back(e.at - t0);
        return out;
    }
};

using Times = std::vector<runtime::Duration>;

// The icon is listed at the first read (0 ms) and written after the one-second pause (1000 ms).
// The read-back at 1500 ms already sees (300, 200), so the task ends after two reads.
TEST(WritePositionWithRetry, AnIconThatLandsAtOnceIsVerifiedAfterOneAndAHalfSeconds) {
    Verified w;
    w.desktop.addItem("Share", 1340, 200);
    auto started = w.write("Share", DesktopPosition{300, 200, Bounds{0, 0, 1440, 900}});
    w.scheduler.runUntilQuiet(1h);
    ASSERT_EQ(started->result, WriteOutcome::verified);
    EXPECT_EQ(started->finishedAt - w.t0, 1500ms);
    EXPECT_EQ(w.readTimes(), (Times{0ms, 1500ms}));
    EXPECT_EQ(w.writeTimes(), (Times{1000ms}));
    EXPECT_EQ(w.desktop.readCount(), 2u);
    for (const auto& e : w.desktop.executions()) {
        if (e.kind == sim::SimDesktop::Execution::Kind::read) {
            EXPECT_EQ(e.executor, "main");
        }
    }
    EXPECT_EQ(w.lines(),
              (std::vector<std::pair<Level, std::string>>{
                  {Level::debug, "writePositionWithRetry: 'Share' verified at (300, 200) on attempt 1"}}));
}

// The main screen is twice the saved size, so the target doubles to (1440, 900), and the read-back
// is compared with that rescaled point, not the saved (720, 450).
TEST(WritePositionWithRetry, RescalesToTheCurrentScreenAndVerifiesAgainstThatTarget) {
    Verified w;
    w.desktop.setMainScreenFrame(Frame{0, 0, 2880, 1800});
    w.desktop.setWindowBounds({0, 0, 2880, 1800});
    w.desktop.addItem("Share", 2780, 80);
    auto started = w.write("Share", DesktopPosition{720, 450, Bounds{0, 0, 1440, 900}});
    w.scheduler.runUntilQuiet(1h);
    ASSERT_EQ(started->result, WriteOutcome::verified);
    EXPECT_EQ(w.desktop.position("Share"), (std::pair<std::int32_t, std::int32_t>{1440, 900}));
}

TEST(WritePositionWithRetry, FiveMismatchesFailAfterSevenAndAHalfSeconds) {
    struct Case {
        const char* what;
        sim::SimDesktop::WriteBehaviour behaviour;
        std::string actual;
    };
    // Each behaviour leaves the icon off target at every read-back: ignored writes never move it,
    // a 100-point grid snaps (330, 220) to (300, 200), and a 10 s delay lands each write after its
    // read-back.
    const Case cases[] = {
        {"writes ignored", {.ignored = true}, "(1340, 80)"},
        {"snapped to a grid", {.grid = 100}, "(300, 200)"},
        {"applied too late", {.applyDelay = 10s}, "(1340, 80)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Verified w;
        w.desktop.writeBehaviour = c.behaviour;
        w.desktop.addItem("Share", 1340, 80);
        auto started = w.write("Share", DesktopPosition{330, 220, std::nullopt});
        // Stopping one millisecond short of 7.5 s shows the outcome arrives exactly with the sixth
        // read, the fifth write's read-back, and not before.
        w.scheduler.advance(7499ms);
        EXPECT_FALSE(started->result);
        w.scheduler.advance(1ms);
        ASSERT_EQ(started->result, WriteOutcome::placedElsewhere);
        EXPECT_EQ(started->finishedAt - w.t0, 7500ms);
        // Writes are 1.5 s apart because each mismatched read-back is followed by another
        // one-second pause before the next write.
        EXPECT_EQ(w.writeTimes(), (Times{1000ms, 2500ms, 4000ms, 5500ms, 7000ms}));
        EXPECT_EQ(w.readTimes(), (Times{0ms, 1500ms, 3000ms, 4500ms, 6000ms, 7500ms}));
        std::vector<std::pair<Level, std::string>> expected;
        for (int attempt = 1; attempt <= 5; ++attempt)
            expected.emplace_back(Level::debug, "writePositionWithRetry: 'Share' mismatch attempt " +
                                                    std::to_string(attempt) +
                                                    " — target (330, 220) vs actual " + c.actual);
        expected.emplace_back(Level::defaultLevel,
                              "writePositionWithRetry: 'Share' failed verification after 5 attempts");
        EXPECT_EQ(w.lines(), expected);
        // Drains whatever the simulated desktop still has scheduled, such as the 10 s delayed
        // writes, before the world is destroyed.
        w.scheduler.runUntilQuiet(1h);
    }
}

TEST(WritePositionWithRetry, AWriteThatLandsLateIsVerifiedOnALaterAttempt) {
    Verified w;
    w.desktop.writeBehaviour.applyDelay = 2s; // the first write lands at 3 s, after its read-back at 1.5 s
    w.desktop.addItem("Share", 1340, 80);
    auto started = w.write("Share", DesktopPosition{330, 220, std::nullopt});
    w.scheduler.runUntilQuiet(1h);
    ASSERT_EQ(started->result, WriteOutcome::verified);
    // The second read-back at 3000 ms sees the first write, which lands at 3000 ms. The task ends
    // there without waiting for the second write.
    EXPECT_EQ(started->finishedAt - w.t0, 3000ms);
    EXPECT_EQ(w.writeTimes(), (Times{1000ms, 2500ms}));
    EXPECT_TRUE(
        w.logged(Level::debug, "writePositionWithRetry: 'Share' verified at (330, 220) on attempt 2"));
}

// The icon appears at 5400 ms, so checks at 0 to 5000 ms miss it and the twelfth, at 5500 ms,
// finds it. The write follows at 6500 ms and its read-back at 7000 ms confirms it.
TEST(WritePositionWithRetry, AnIconListedOnlyAtTheTwelfthCheckIsStillWritten) {
    Verified w;
    w.scheduler.clock().scheduleAt(w.t0 + 5400ms, w.scheduler.mainExecutor(),
                                   [&] { w.desktop.addItem("Share", 1340, 80); });
    auto started = w.write("Share", DesktopPosition{300, 200, std::nullopt});
    w.scheduler.runUntilQuiet(1h);
    ASSERT_EQ(started->result, WriteOutcome::verified);
    EXPECT_EQ(started->finishedAt - w.t0, 7000ms);
    Times reads;
    for (int check = 0; check < 12; ++check)
        reads.push_back(check * 500ms);
    reads.push_back(7000ms);
    EXPECT_EQ(w.readTimes(), reads);
    EXPECT_EQ(w.writeTimes(), (Times{6500ms}));
}

// Twelve checks 500 ms apart end at 5500 ms. The give-up comes a further 500 ms later, at 6000 ms,
// with no write issued.
TEST(WritePositionWithRetry, AnIconThatNeverAppearsGivesUpAfterSixSeconds) {
    Verified w;
    w.desktop.addItem("Other", 10, 10);
    auto started = w.write("Share", DesktopPosition{300, 200, std::nullopt});
    w.scheduler.runUntilQuiet(1h);
    ASSERT_EQ(started->result, WriteOutcome::notWritten);
    EXPECT_EQ(started->finishedAt - w.t0, 6000ms);
    EXPECT_EQ(w.desktop.readCount(), 12u);
    EXPECT_TRUE(w.desktop.writes().empty());
    EXPECT_EQ(w.lines(), (std::vector<std::pair<Level, std::string>>{
                             {Level::defaultLevel, "writePositionWithRetry: icon 'Share' never appeared"}}));
}

TEST(WritePositionWithRetry, AFinderThatCannotBeReadCountsAsAnIconThatNeverAppears) {
    Verified w;
    w.desktop.addItem("Share", 10, 10);
    // With automation refused every read fails, and the loop treats that like an absent icon: same
    // timing, outcome and log line.
    w.desktop.automationAllowed = false;
    auto started = w.write("Share", DesktopPosition{300, 200, std::nullopt});
    w.scheduler.runUntilQuiet(1h);
    ASSERT_EQ(started->result, WriteOutcome::notWritten);
    EXPECT_EQ(started->finishedAt - w.t0, 6000ms);
    EXPECT_TRUE(w.logged(Level::defaultLevel, "writePositionWithRetry: icon 'Share' never appeared"));
}

TEST(WritePositionWithRetry, AnIconThatVanishesAfterTheWriteFails) {
    Verified w;
    w.desktop.addItem("Share", 1340, 80);
    // The removal at 1200 ms falls between the write at 1000 ms and its read-back at 1500 ms.
    w.scheduler.clock().scheduleAt(w.t0 + 1200ms, w.scheduler.mainExecutor(),
                                   [&] { w.desktop.removeItems("Share"); });
    auto started = w.write("Share", DesktopPosition{300, 200, std::nullopt});
    w.scheduler.runUntilQuiet(1h);
    ASSERT_EQ(started->result, WriteOutcome::notWritten);
    EXPECT_EQ(started->finishedAt - w.t0, 1500ms);
    EXPECT_TRUE(w.logged(Level::defaultLevel,
                         "writePositionWithRetry: 'Share' icon vanished during verify attempt 1"));
}

TEST(WritePositionWithRetry, FivePointsOffIsVerifiedAndSixIsAMismatch) {
    struct Case {
        std::int32_t dx, dy;
        bool verified;
    };
    // Tolerance is up to five points on each axis independently. Six on either axis is a mismatch,
    // which then runs all five attempts to 7.5 s.
    const Case cases[] = {{5, 5, true},  {-5, -5, true}, {5, -5, true},
                          {6, 0, false}, {0, -6, false}, {-6, 6, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        Verified w;
        w.desktop.writeBehaviour.offsetX = c.dx;
        w.desktop.writeBehaviour.offsetY = c.dy;
        w.desktop.addItem("Share", 1340, 80);
        auto started = w.write("Share", DesktopPosition{300, 200, std::nullopt});
        w.scheduler.runUntilQuiet(1h);
        ASSERT_EQ(started->result, c.verified ? WriteOutcome::verified : WriteOutcome::placedElsewhere);
        EXPECT_EQ(started->finishedAt - w.t0, c.verified ? 1500ms : 7500ms);
        EXPECT_EQ(w.desktop.writes().size(), c.verified ? 1u : 5u);
    }
}

TEST(WritePositionWithRetry, ANameOfSeveralItemsIsNotWritten) {
    Verified w;
    // Two items share the name, so the first read at 0 ms ends the task without waiting or
    // writing.
    w.desktop.addItem("Share", 100, 100);
    w.desktop.addItem("Share", 1340, 80);
    auto started = w.write("Share", DesktopPosition{300, 200, std::nullopt});
    w.scheduler.runUntilQuiet(1h);
    ASSERT_EQ(started->result, WriteOutcome::notWritten);
    EXPECT_EQ(started->finishedAt, w.t0);
    EXPECT_TRUE(w.desktop.writes().empty());
    EXPECT_EQ(w.lines(),
              (std::vector<std::pair<Level, std::string>>{
                  {Level::defaultLevel,
                   "writePositionWithRetry: 'Share' names more than one desktop item — not written"}}));
}

TEST(WritePositionWithRetry, ASecondItemOfTheNameDuringTheVerifyFails) {
    Verified w;
    w.desktop.addItem("Share", 1340, 80);
    // The duplicate appears after the write at 1000 ms, so the read-back at 1500 ms finds two
    // items and stops.
    w.scheduler.clock().scheduleAt(w.t0 + 1200ms, w.scheduler.mainExecutor(),
                                   [&] { w.desktop.addItem("Share", 300, 200); });
    auto started = w.write("Share", DesktopPosition{300, 200, std::nullopt});
    w.scheduler.runUntilQuiet(1h);
    ASSERT_EQ(started->result, WriteOutcome::notWritten);
    EXPECT_EQ(started->finishedAt - w.t0, 1500ms);
    EXPECT_TRUE(w.logged(Level::defaultLevel,
                         "writePositionWithRetry: 'Share' names more than one desktop item — not verified"));
}

TEST(WritePositionWithRetry, ATargetThatIsNotFiniteIsNoTarget) {
    Verified w;
    w.desktop.addItem("Share", 1340, 80);
    // A saved width of 1e-320 makes the scale factor overflow to infinity, so there is no target.
    // That is found at 1000 ms, after the icon check and the one-second pause, before anything is
    // written.
    auto started = w.write("Share", DesktopPosition{100, 100, Bounds{0, 0, 1e-320, 900}});
    w.scheduler.runUntilQuiet(1h);
    ASSERT_EQ(started->result, WriteOutcome::notWritten);
    EXPECT_EQ(started->finishedAt - w.t0, 1000ms);
    EXPECT_TRUE(w.desktop.writes().empty());
    EXPECT_TRUE(w.logged(Level::defaultLevel,
                         "writePositionWithRetry: 'Share' has no finite target position — not written"));
}

TEST(WritePositionWithRetry, InACancelledTaskItRunsToItsEndWithoutPauses) {
    Verified w;
    w.desktop.addItem("Share", 1340, 80);
    // The task is cancelled before the scheduler runs at all. Finishing with the clock still at t0
    // shows every pause was skipped rather than waited out.
    auto handle = runtime::spawn(
        w.scheduler.mainExecutor(),
        DSStoreService::writePositionWithRetry(w.platform, "Share", DesktopPosition{300, 200, std::nullopt}));
    handle.cancel();
    w.scheduler.runUntilIdle();
    EXPECT_TRUE(handle.done());
    EXPECT_EQ(w.scheduler.now(), w.t0);
    // The issued write is not stopped by the cancellation and lands.
    EXPECT_EQ(w.desktop.position("Share"), (std::pair<std::int32_t, std::int32_t>{300, 200}));
}

} // namespace
