/*
 * Tests the logger's format strings and its privacy rules. `Logger` calls fill in conversions, and
 * string and `%@` arguments appear as "<private>" unless they are marked public, while numbers and
 * bools are shown. Each record keeps both a redacted and a revealed text. `ScopedCapture` routes
 * records to a capture sink for as long as it is in scope. `StderrSink` writes the redacted text
 * unless it was built to show private arguments, and it escapes text so that each record stays on
 * one line. `sinkChoiceFrom` and `installSink` choose and install the sink the app uses.
 */
#include "base/Log.h"
#include "platform/linux/JournalLog.h"
#include "platform/sim/CaptureLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace corvane::log;

namespace {

// One expected line: `redacted` is what a log shows by default, and `revealed` is the text with
// every argument filled in.
struct FormatCase {
    const char* name;
    std::string redacted;
    std::string revealed;
};

class LogFormat : public ::testing::Test {
  protected:
    // Captures every line logged while the fixture exists; `->` reaches the capture sink.
    ScopedCapture capture;
    Logger logger{"MountManager"};
    CaptureSink::Line last() { return capture->lines().back(); }
};

TEST_F(LogFormat, FollowsTheDefaultPrivacyOfEachConversion) {
    const std::string path = "/Volumes/Share";
    // `%s` with a std::string is private by default, and `debug` logs at the debug level.
    logger.debug("observeUnmounts: shutting down, ignoring unmount for %s", path);
    logger.log("cleanup failed for %s (attempt %ld/%ld), retrying", path, 2L, 5L);
    // `%{public}s` shows the argument, `%{bool}d` prints false or true, and a plain `%d` is shown.
    logger.error(
        "mount %{public}s (allowUI: %{bool}d, onto leftover folder: %{bool}d): status %d, %{public}s",
        std::string("smb://host/share"), false, true, -6003, "failed(-6003)");
    // `%@` is private. `%%` writes a single percent, and `%{public}ld` takes a plain int here.
    logger.log("script error %@ at %{public}ld%%", "Finder got an error", 3);

    const FormatCase cases[] = {
        {"private string", "observeUnmounts: shutting down, ignoring unmount for <private>",
         "observeUnmounts: shutting down, ignoring unmount for /Volumes/Share"},
        {"numbers are public", "cleanup failed for <private> (attempt 2/5), retrying",
         "cleanup failed for /Volumes/Share (attempt 2/5), retrying"},
        {"public and bool",
         "mount smb://host/share (allowUI: false, onto leftover folder: true): status -6003, failed(-6003)",
         "mount smb://host/share (allowUI: false, onto leftover folder: true): status -6003, failed(-6003)"},
        {"objects are private; percent escape", "script error <private> at 3%",
         "script error Finder got an error at 3%"},
    };
    auto lines = capture->lines();
    // There are exactly four records, one per call, in the order the calls were made.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(lines[i].redacted, cases[i].redacted);
        EXPECT_EQ(lines[i].text, cases[i].revealed);
        EXPECT_EQ(lines[i].category, "MountManager");
    }
    EXPECT_EQ(lines[0].level, Level::debug);
    EXPECT_EQ(lines[1].level, Level::defaultLevel);
    EXPECT_EQ(lines[2].level, Level::error);
    EXPECT_TRUE(capture->contains("MountManager", Level::debug,
                                  "observeUnmounts: shutting down, ignoring unmount for /Volumes/Share"));
}

TEST_F(LogFormat, PrivateArgumentsNeverReachTheStandardErrorLog) {
    StderrSink sink;
    ::testing::internal::CaptureStderr();
    // The fields are level, subsystem, category, redacted text and revealed text. Only the fourth
    // field should reach standard error.
    Record record{
        Level::error, kSubsystem, "AppServices",
        format("unmount %s failed", std::array<detail::Arg, 1>{std::string_view("/Volumes/Secret")}, false),
        "unused"};
    sink.write(record);
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("[AppServices] unmount <private> failed"), std::string::npos) << out;
    EXPECT_NE(out.find("error"), std::string::npos);
    EXPECT_EQ(out.find("Secret"), std::string::npos);
}

TEST_F(LogFormat, TheCaptureIsRemovedWithItsScope) {
    auto outer = capture->lines().size();
    {
        // The inner capture takes over while it is in scope, so "inner" never reaches the outer
        // capture, which grows by exactly one line.
        ScopedCapture inner;
        logger.log("inner");
        EXPECT_EQ(inner->texts("MountManager"), std::vector<std::string>{"inner"});
    }
    logger.log("outer");
    EXPECT_EQ(capture->lines().size(), outer + 1);
    EXPECT_EQ(last().text, "outer");
}

TEST(PrivateLog, TheSwitchIsOnlyTheValueOne) {
    // The first value chooses the sink, and "stderr" sends output to standard error. The second
    // value shows private arguments only when it is exactly "1": empty, "0" and "yes" do not.
    EXPECT_FALSE(sinkChoiceFrom("", "").showPrivate);
    EXPECT_FALSE(sinkChoiceFrom("", "0").showPrivate);
    EXPECT_FALSE(sinkChoiceFrom("", "yes").showPrivate);
    EXPECT_TRUE(sinkChoiceFrom("", "1").showPrivate);
    EXPECT_TRUE(sinkChoiceFrom("stderr", "").toStderr);
    EXPECT_FALSE(sinkChoiceFrom("journal", "1").toStderr);
}

TEST(PrivateLog, TheStandardErrorSinkShowsPrivateArgumentsWhenAskedTo) {
    StderrSink sink(true);
    ::testing::internal::CaptureStderr();
    // The revealed text ends in a newline, which is written as "\n" so the record takes one line.
    sink.write(Record{Level::defaultLevel, kSubsystem, "GVfs", "mounted <private>", "mounted /run/user/1\n"});
    std::string out = ::testing::internal::GetCapturedStderr();
    // Shown, and still one escaped line.
    EXPECT_TRUE(out.ends_with(" default [GVfs] mounted /run/user/1\\n\n")) << out;
}

// Installs a sink on standard error as the app does, logs through it, and puts the previous sink back.
std::string logThroughInstalledSink(bool showPrivate) {
    // Clears the current sink and keeps it to restore later. Capture starts before `installSink`
    // because installing can itself log the notice checked below.
    auto previous = setSink(nullptr);
    ::testing::internal::CaptureStderr();
    installSink(SinkChoice{.toStderr = true, .showPrivate = showPrivate});
    Logger("MountManager")
        .log("remounting %s as %s", "/run/user/1000/gvfs/smb-share:server=nas,share=photos", "alice");
    std::string out = ::testing::internal::GetCapturedStderr();
    setSink(previous);
    return out;
}

TEST(PrivateLog, PrivateArgumentsAreRedactedByDefault) {
    std::string out = logThroughInstalledSink(false);
    EXPECT_NE(out.find("[MountManager] remounting <private> as <private>\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("photos"), std::string::npos) << out;
    EXPECT_EQ(out.find("alice"), std::string::npos) << out;
    EXPECT_EQ(out.find("CORVANE_LOG_PRIVATE"), std::string::npos) << out;
}

TEST(PrivateLog, TheSwitchShowsThemAndSaysSoOnceAtTheDefaultLevel) {
    std::string out = logThroughInstalledSink(true);
    EXPECT_NE(
        out.find(
            "[MountManager] remounting /run/user/1000/gvfs/smb-share:server=nas,share=photos as alice\n"),
        std::string::npos)
        << out;
    const std::string notice =
        " default [App] Private log arguments are shown in the clear (CORVANE_LOG_PRIVATE=1)";
    // The notice must appear exactly once: a second search that starts past the first occurrence
    // finds nothing.
    auto first = out.find(notice);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(notice, first + 1), std::string::npos) << out;
    // The notice comes first, before any argument is shown.
    EXPECT_LT(first, out.find("remounting"));
}

TEST(StderrLog, TextFromOutsideStaysOnItsOwnLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text, Zürich 𝄞", "plain text, Zürich 𝄞"},
        {"line one\nfake 12:00 error [AppServices] forged",
         "line one\\nfake 12:00 error [AppServices] forged"},
        {"carriage\rreturn\ttab", "carriage\\rreturn\\ttab"},
        {"\x1b[31mred\x07", "\\x1b[31mred\\x07"},
        {std::string("nul\0inside", 10), "nul\\x00inside"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xc2\x9b"
         "31m \xc2\x85 \xc2\xa0",
         "c1 \\u009b31m \\u0085 \xc2\xa0"},
        {"not utf-8: caf\xe9 \x80\xbf", "not utf-8: caf\\xe9 \\x80\\xbf"},
        {"back\\slash", "back\\\\slash"},
        {"", ""},
    };
    for (const auto& [text, escaped] : cases) {
        SCOPED_TRACE(escaped);
        EXPECT_EQ(escapedForLine(text), escaped);

        StderrSink sink;
        ::testing::internal::CaptureStderr();
        sink.write(Record{Level::defaultLevel, kSubsystem, "Announcements", text, "unused"});
        std::string out = ::testing::internal::GetCapturedStderr();
        // A forged second line such as "fake 12:00 error ..." must not appear: the whole record
        // ends in its single line feed.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_TRUE(out.ends_with(" default [Announcements] " + escaped + "\n")) << out;
    }
}

} // namespace
