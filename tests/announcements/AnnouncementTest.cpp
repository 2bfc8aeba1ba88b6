/*
 * Tests the announcement model: numeric version comparison, the active check against expiry and
 * version limits, the app version read from a bundle, field-by-field equality, the JSON form in
 * both directions, and the feed address set at build time. Two helpers build fixtures: `at` turns
 * date-time text into a WallTime, and `notice` gives a minimal announcement with no limits. Most
 * tests are tables looped under SCOPED_TRACE, so a failure names its row. Decoding results carry
 * either an announcement with an empty error, or no announcement and an error whose fixed prefix
 * the tests match.
 */
#include "announcements/Announcement.h"
#include "announcements/AnnouncementFeed.h"
#include "announcements/InternetDateTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

using namespace corvane;
using namespace std::chrono_literals;
using runtime::WallTime;
using Severity = Announcement::Severity;

namespace {

// Calls value() on the parse result, so a fixture with malformed text cannot quietly become some
// default time.
WallTime at(const char* text) {
    return parseInternetDateTime(text).value();
}

Announcement notice(std::string id = "n1") {
    // The four trailing empty braces leave every optional field absent, so this notice has no
    // version limits and no expiry.
    return Announcement{std::move(id), "Server maintenance tonight", Severity::info, {}, {}, {}, {}};
}

// ---- Version comparison

TEST(CompareVersion, ComparesNumericPiecesWithMissingAndUnreadablePiecesAsZero) {
    struct Case {
        const char* a;
        const char* b;
        // The sign of comparing a with b: -1, 0 or 1.
        int expected;
    };
    const Case cases[] = {
        {"1.2", "1.2", 0},
        {"1.2", "1.2.0", 0},
        {"1.2.0.0", "1.2", 0},
        {"1.2.1", "1.2", 1},
        {"1.2", "1.2.1", -1},
        {"1.10", "1.9", 1}, // by number, not by characters
        {"1.9", "1.10", -1},
        {"2", "10", -1},
        {"2.0-beta", "2.0", 0},
        {"2.0-beta", "2", 0},
        {"2.1b", "2.1", -1},
        {"2.1b", "2.0", 0},
        {"1.-1", "1", -1},
        {"1.-1", "1.0", -1},
        {"-1", "", -1},
        {"1..2", "1.2", 0},
        {".1.2", "1.2", 0},
        {"1.2.", "1.2", 0},
        {"", "", 0},
        {"", "0", 0},
        {"", "0.0.1", -1},
        {"...", "0", 0},
        {"+3", "3", 0},
        {"-0", "0", 0},
        {"007", "7", 0},
        {"+", "0", 0},
        {"-", "0", 0},
        {"+-1", "0", 0},
        {"1e3", "0", 0},
        {" 1", "0", 0},
        {"1 ", "0", 0},
        {"0x10", "0", 0},
        {"9223372036854775807", "9223372036854775806", 1},
        {"9223372036854775808", "0", 0}, // too large for 64 bits
        {"-9223372036854775808", "0", -1},
        {"-9223372036854775809", "0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(compareVersion(c.a, c.b), c.expected);
        // Every row is also checked with its arguments swapped, which requires the result to flip
        // sign exactly.
        EXPECT_EQ(compareVersion(c.b, c.a), -c.expected);
    }
}

// ---- Active test

TEST(AnnouncementIsActive, HonoursExpiryAndInclusiveVersionLimits) {
    // A fixed now, so every expiry below is an offset from a known instant.
    const WallTime now = at("2025-06-01T12:00:00Z");
    struct Case {
        const char* name;
        std::optional<std::string> min;
        std::optional<std::string> max;
        std::optional<WallTime> expiresAt;
        const char* app;
        bool active;
    };
    // Expiry is exclusive: expiresAt equal to now is already inactive, while now plus 1ns is still
    // active. Version limits are inclusive and go through compareVersion, so minimum "1.2.0"
    // admits app "1.2" and maximum "1.9" rejects "1.10". Every condition must hold at once, so a
    // version in range with an expiry in the past is inactive.
    const Case cases[] = {
        {"no limits", {}, {}, {}, "1.0", true},
        {"no limits, no version", {}, {}, {}, "0", true},
        {"expires exactly now", {}, {}, now, "1.0", false},
        {"expired a second ago", {}, {}, now - 1s, "1.0", false},
        {"expires in a second", {}, {}, now + 1s, "1.0", true},
        {"expires in a nanosecond", {}, {}, now + 1ns, "1.0", true},
        {"minimum equal", "1.2.0", {}, {}, "1.2", true},
        {"below minimum", "1.2.1", {}, {}, "1.2", false},
        {"above minimum", "1.2", {}, {}, "1.10", true},
        {"maximum equal", {}, "1.2", {}, "1.2.0", true},
        {"above maximum", {}, "1.2", {}, "1.2.1", false},
        {"1.10 above maximum 1.9", {}, "1.9", {}, "1.10", false},
        {"beta reads as its numbers", {}, "2.0", {}, "2.0-beta", true},
        {"inside both limits", "1.0", "2.0", {}, "1.5", true},
        {"negative piece below minimum 1", "1", {}, {}, "1.-1", false},
        {"app version 0 below any positive minimum", "0.0.1", {}, {}, "0", false},
        {"app version 0 under a maximum", {}, "1.0", {}, "0", true},
        {"in range but expired", "1.0", "2.0", now - 1h, "1.5", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from the same notice, so only the three fields set here differ between
        // rows.
        Announcement a = notice();
        a.minAppVersion = c.min;
        a.maxAppVersion = c.max;
        a.expiresAt = c.expiresAt;
        EXPECT_EQ(a.isActive(c.app, now), c.active);
    }
}

// The result is the short version string; with it removed the result is "0" even though
// CFBundleVersion still holds "87", so the build number is not a fallback.
TEST(AppVersion, IsTheShortVersionStringOrZero) {
    platform::StaticBundle bundle({{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", "87"}});
    EXPECT_EQ(appVersion(bundle), "1.4.2");
    // Setting nullopt removes the key from the bundle.
    bundle.set("CFBundleShortVersionString", std::nullopt);
    EXPECT_EQ(appVersion(bundle), "0");
}

// ---- Equality

TEST(AnnouncementEquality, EveryFieldCounts) {
    // The base has expiry, minimum and link set so each can be changed or removed by the table
    // below.
    Announcement base = notice();
    base.minAppVersion = "1.0";
    base.expiresAt = at("2025-06-01T12:00:00Z");
    base.link = Url::parse("https://corvane.example.com/news");
    EXPECT_EQ(base, base);

    // The same instant written with another offset is the same expiry.
    Announcement sameInstant = base;
    // Equality compares expiries as instants: 14:00 at +02:00 is 12:00Z, so the two notices are
    // equal.
    sameInstant.expiresAt = at("2025-06-01T14:00:00+02:00");
    EXPECT_EQ(base, sameInstant);

    struct Change {
        const char* name;
        // A plain function pointer, which each captureless lambda below converts to.
        void (*apply)(Announcement&);
    };
    // Each row alters one field and equality must notice it. "1.0.0" differs from "1.0" although
    // compareVersion calls them equal, so versions are compared as text; an empty maximum also
    // differs from an absent one. The expiry row dereferences expiresAt, which only works because
    // the base sets it.
    const Change changes[] = {
        {"id", [](Announcement& a) { a.id = "n2"; }},
        {"message", [](Announcement& a) { a.message += "!"; }},
        {"severity", [](Announcement& a) { a.severity = Severity::warning; }},
        {"minimum", [](Announcement& a) { a.minAppVersion = "1.0.0"; }},
        {"minimum absent", [](Announcement& a) { a.minAppVersion.reset(); }},
        {"maximum present", [](Announcement& a) { a.maxAppVersion = "9"; }},
        {"maximum empty vs absent", [](Announcement& a) { a.maxAppVersion = ""; }},
        {"expiry", [](Announcement& a) { *a.expiresAt += 1s; }},
        {"expiry absent", [](Announcement& a) { a.expiresAt.reset(); }},
        {"link", [](Announcement& a) { a.link = Url::parse("https://corvane.example.com/news2"); }},
        {"link absent", [](Announcement& a) { a.link.reset(); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        Announcement other = base;
        change.apply(other);
        EXPECT_NE(base, other);
    }
}

// ---- JSON form

TEST(AnnouncementDecoding, ReadsEveryField) {
    // Also covers an offset on expiresAt and an unknown key, "extra", whose nested value is read
    // and discarded.
    auto decoded = Announcement::decode(R"({
        "id": "maint-2025-06",
        "message": "Maintenance tonight",
        "severity": "warning",
        "minAppVersion": "1.2",
        "maxAppVersion": "1.9.9",
        "expiresAt": "2025-06-02T00:00:00+02:00",
        "link": "https://corvane.example.com/maintenance",
        "extra": {"ignored": [1, 2, 3]}
    })");
    // Streams the decoder's reason into the failure message when no announcement came back.
    ASSERT_TRUE(decoded.announcement.has_value()) << decoded.error;
    EXPECT_TRUE(decoded.error.empty());
    const Announcement& a = *decoded.announcement;
    EXPECT_EQ(a.id, "maint-2025-06");
    EXPECT_EQ(a.message, "Maintenance tonight");
    EXPECT_EQ(a.severity, Severity::warning);
    EXPECT_EQ(a.minAppVersion, "1.2");
    EXPECT_EQ(a.maxAppVersion, "1.9.9");
    // Midnight on 2 June at +02:00 is two hours earlier in UTC: 22:00 on 1 June.
    EXPECT_EQ(a.expiresAt, at("2025-06-01T22:00:00Z"));
    ASSERT_TRUE(a.link.has_value());
    EXPECT_EQ(a.link->absoluteString(), "https://corvane.example.com/maintenance");
}

// A missing key and an explicit null both decode to an absent field; with all four absent the
// notice is active for any version, even "0", and any time, even in 2100.
TEST(AnnouncementDecoding, OptionalKeysMayBeMissingOrNullAndThenTheNoticeIsAlwaysActive) {
    for (const char* json : {
             R"({"id": "a", "message": "m", "severity": "critical"})",
             R"({"id": "a", "message": "m", "severity": "critical", "minAppVersion": null,
                 "maxAppVersion": null, "expiresAt": null, "link": null})",
         }) {
        SCOPED_TRACE(json);
        auto decoded = Announcement::decode(json);
        ASSERT_TRUE(decoded.announcement.has_value()) << decoded.error;
        EXPECT_EQ(*decoded.announcement, (Announcement{"a", "m", Severity::critical, std::nullopt,
                                                       std::nullopt, std::nullopt, std::nullopt}));
        for (const char* version : {"0", "1.0", "99.99"})
            EXPECT_TRUE(decoded.announcement->isActive(version, at("2100-01-01T00:00:00Z")));
    }
}

// Only the three lowercase words are accepted; case, leading space, empty and other words are all
// refused with an error quoting the word.
TEST(AnnouncementDecoding, SeverityIsOneOfThreeExactWords) {
    struct Case {
        const char* word;
        std::optional<Severity> severity;
    };
    const Case cases[] = {
        {"info", Severity::info},   {"warning", Severity::warning}, {"critical", Severity::critical},
        {"Critical", std::nullopt}, {"INFO", std::nullopt},         {" info", std::nullopt},
        {"", std::nullopt},         {"error", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // Splices the word into the JSON text; none of the words holds a quote or backslash, so
        // the text stays valid JSON.
        auto decoded =
            Announcement::decode(std::string(R"({"id":"a","message":"m","severity":")") + c.word + "\"}");
        if (c.severity) {
            ASSERT_TRUE(decoded.announcement.has_value()) << decoded.error;
            EXPECT_EQ(decoded.announcement->severity, *c.severity);
        } else {
            EXPECT_FALSE(decoded.announcement.has_value());
            EXPECT_EQ(decoded.error, std::string("Unknown severity \"") + c.word + "\"");
        }
    }
}

// The first failing check decides the reason: an empty object reports "id", showing id is checked
// first. JSON syntax and limits are checked over the whole text before any key, so an out-of-range
// number under an unknown key still rejects the notice. An escaped NUL inside a string is valid
// JSON but is refused as a link value, while a raw NUL byte in the data is refused as invalid
// JSON.
TEST(AnnouncementDecoding, AnyMalformedValueRejectsTheWholeDocument) {
    struct Case {
        const char* name;
        std::string json;
        const char* error; // the start of the reason
    };
    // Appending '\0' to a std::string keeps the byte, because the string tracks its length rather
    // than stopping at a terminator.
    const std::string valid = R"({"id":"a","message":"m","severity":"info"})";
    const Case cases[] = {
        {"empty object", "{}", "No value for required key \"id\""},
        {"id missing", R"({"message":"m","severity":"info"})", "No value for required key \"id\""},
        {"id null", R"({"id":null,"message":"m","severity":"info"})", "No value for required key \"id\""},
        {"id a number", R"({"id":7,"message":"m","severity":"info"})", "Expected a string for key \"id\""},
        {"message missing", R"({"id":"a","severity":"info"})", "No value for required key \"message\""},
        {"message an array", R"({"id":"a","message":["m"],"severity":"info"})",
         "Expected a string for key \"message\""},
        {"severity missing", R"({"id":"a","message":"m"})", "No value for required key \"severity\""},
        {"severity a number", R"({"id":"a","message":"m","severity":2})",
         "Expected a string for key \"severity\""},
        {"minimum a number", R"({"id":"a","message":"m","severity":"info","minAppVersion":1.2})",
         "Expected a string for key \"minAppVersion\""},
        {"maximum a Boolean", R"({"id":"a","message":"m","severity":"info","maxAppVersion":true})",
         "Expected a string for key \"maxAppVersion\""},
        {"expiry without zone",
         R"({"id":"a","message":"m","severity":"info","expiresAt":"2025-06-01T12:00:00"})",
         "Invalid date-time \"2025-06-01T12:00:00\" for key \"expiresAt\""},
        {"expiry a date only", R"({"id":"a","message":"m","severity":"info","expiresAt":"2025-06-01"})",
         "Invalid date-time"},
        {"expiry a number", R"({"id":"a","message":"m","severity":"info","expiresAt":1750000000})",
         "Expected a string for key \"expiresAt\""},
        {"link empty", R"({"id":"a","message":"m","severity":"info","link":""})",
         "Invalid URL \"\" for key \"link\""},
        {"link with a space in the host",
         R"({"id":"a","message":"m","severity":"info","link":"https://ex ample.com/"})", "Invalid URL"},
        {"link an object", R"({"id":"a","message":"m","severity":"info","link":{}})",
         "Expected a string for key \"link\""},
        {"an array of notices", R"([{"id":"a","message":"m","severity":"info"}])",
         "Expected a JSON object for the announcement"},
        {"a string", R"("notice")", "Expected a JSON object"},
        {"not JSON", "<html>maintenance</html>", "The data is not valid JSON"},
        {"truncated", R"({"id":"a","message":"m")", "The data is not valid JSON"},
        {"white space only", " \n", "The data is not valid JSON"},
        {"a number beyond doubles under an unknown key",
         R"({"id":"a","message":"m","severity":"info","extra":1e400})",
         "The data is not valid JSON: number out of range at byte"},
        {"a negative number beyond doubles deep inside",
         R"({"id":"a","message":"m","severity":"info","extra":{"list":[1,[-1e400]]}})",
         "The data is not valid JSON: number out of range at byte"},
        {"an integer with more digits than any double holds",
         R"({"id":"a","message":"m","severity":"info","extra":1)" + std::string(400, '0') + "}",
         "The data is not valid JSON: number out of range at byte"},
        {"a NUL after the document", valid + '\0', "The data is not valid JSON: NUL byte at byte"},
        {"text after a NUL", valid + '\0' + "]]]", "The data is not valid JSON: NUL byte at byte"},
        {"link with a NUL",
         R"({"id":"a","message":"m","severity":"info","link":"https://corvane.example.com/\u0000x"})",
         "NUL character in the value for key \"link\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = Announcement::decode(c.json);
        EXPECT_FALSE(decoded.announcement.has_value());
        // rfind with start position 0 can only match at the front, so this checks that the error
        // begins with the expected reason.
        EXPECT_EQ(decoded.error.rfind(c.error, 0), 0u) << decoded.error;
    }
}

// A notice with `levels` arrays and objects around a number under an unknown key: `levels` + 1 deep
// with the notice's own object.
std::string noticeNesting(std::size_t levels, bool arrays) {
    std::string open, close;
    // Builds matching opening and closing runs; for example, levels 2 with arrays gives
    // "extra":[[1]], three deep counting the notice's own object.
    for (std::size_t i = 0; i < levels; ++i) {
        open += arrays ? "[" : R"({"k":)";
        close += arrays ? "]" : "}";
    }
    return R"({"id":"a","message":"m","severity":"info","extra":)" + open + "1" + close + "}";
}

// nestingLimit - 1 levels plus the notice object is 64 deep and decodes; nestingLimit levels is 65
// deep and is refused. Five million bare brackets get the nesting reason rather than a syntax
// error, because depth is checked as each bracket opens.
TEST(AnnouncementDecoding, ReadsNestingUpToTheLimitAndRefusesOneLevelMore) {
    const std::string refused = "The data is not valid JSON: nested more than 64 levels deep";
    struct Case {
        const char* name;
        std::string json;
        bool decodes;
    };
    const Case cases[] = {
        {"arrays to the limit", noticeNesting(Announcement::nestingLimit - 1, true), true},
        {"objects to the limit", noticeNesting(Announcement::nestingLimit - 1, false), true},
        {"arrays one level more", noticeNesting(Announcement::nestingLimit, true), false},
        {"objects one level more", noticeNesting(Announcement::nestingLimit, false), false},
        {"a hundred thousand levels inside a notice", noticeNesting(100000, true), false},
        // Refused at the 65th bracket, before the missing ends could be noticed.
        {"five million open brackets", std::string(5000000, '['), false},
        {"65 open brackets alone", std::string(65, '['), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = Announcement::decode(c.json);
        EXPECT_EQ(decoded.announcement.has_value(), c.decodes) << decoded.error;
        // A success must leave the error empty; every refusal must give exactly the nesting reason
        // and nothing more.
        EXPECT_EQ(decoded.error, c.decodes ? "" : refused);
    }
    // 64 open brackets are within the limit: what is wrong with them is that they never close.
    EXPECT_EQ(
        Announcement::decode(std::string(64, '[')).error.rfind("The data is not valid JSON: syntax error", 0),
        0u);
}

// Encoding writes keys in alphabetical order with no white space, the expiry as UTC text ending in
// Z, and omits absent fields. Decoding the encoded text must give back an equal notice.
TEST(AnnouncementEncoding, WritesTheSameFormWithAbsentFieldsLeftOut) {
    Announcement full = notice();
    full.severity = Severity::critical;
    full.minAppVersion = "1.0";
    full.maxAppVersion = "2.0";
    full.expiresAt = at("2025-06-01T12:00:00Z");
    full.link = Url::parse("https://corvane.example.com/news");
    EXPECT_EQ(full.encode(),
              R"({"expiresAt":"2025-06-01T12:00:00Z","id":"n1","link":"https://corvane.example.com/news",)"
              R"("maxAppVersion":"2.0","message":"Server maintenance tonight","minAppVersion":"1.0",)"
              R"("severity":"critical"})");
    EXPECT_EQ(notice().encode(), R"({"id":"n1","message":"Server maintenance tonight","severity":"info"})");
    for (const Announcement& a : {full, notice()}) {
        auto decoded = Announcement::decode(a.encode());
        ASSERT_TRUE(decoded.announcement.has_value()) << decoded.error;
        EXPECT_EQ(*decoded.announcement, a);
    }
}

// ---- Feed address

// The address is a build setting (CORVANE_ANNOUNCEMENT_FEED_URL, handed to this test as it is to the
// library), empty unless a packager names one.
TEST(AnnouncementFeed, IsTheBuildsAddressOrNone) {
    const std::optional<Url>& url = announcementFeedURL();
    // Equal addresses show every call hands back the same stored value rather than a fresh one.
    EXPECT_EQ(&url, &announcementFeedURL());
    const std::string setting = CORVANE_ANNOUNCEMENT_FEED_URL;
    // An empty build setting means there is no feed; otherwise the address must be exactly the
    // setting, over https, with the production path and a host.
    if (setting.empty()) {
        EXPECT_FALSE(url.has_value());
        return;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->absoluteString(), setting);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->path(), "/announcements/production.json");
    EXPECT_FALSE(url->host().empty());
}

} // namespace
