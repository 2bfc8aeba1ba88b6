/*
 * Checks MountedVolume's value rules and its JSON form with gtest, using nlohmann::json only to
 * inspect written text. Equality and hashing are tested together, since hashed sets rely on equal
 * values having equal hashes. Status text is tested against an explicit "now", so no test depends
 * on the real clock. JSON is tested in several ways: exact written text, round trips that must
 * come back equal, documents that must be accepted, and documents that must be rejected with an
 * error string. sample() fills every field and minimal() fills only the required ones; most cases
 * start from one of them and change a single field.
 */
#include "model/MountedVolume.h"
#include "support/CommaLocale.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_set>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// referenceTime offsets from this point, and encodeJson writes lastPingedAt as seconds since it:
// referenceTime(0s) is written as 0, and unixTime(0ns) is written as -978307200.
constexpr std::int64_t kReferenceUnixSeconds = 978'307'200; // 2001-01-01 00:00:00 UTC
// Used where NaN must compare unequal to itself and where a non-finite coordinate must make
// encoding fail.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Takes nanoseconds since the Unix epoch, for cases that must name a point before the reference
// point.
runtime::WallTime unixTime(std::chrono::nanoseconds sinceEpoch) {
    return runtime::WallTime(sinceEpoch);
}

// Adds the reference offset in seconds, so referenceTime(100500ms) is written to JSON as 100.5.
runtime::WallTime referenceTime(std::chrono::nanoseconds sinceReference) {
    return unixTime(std::chrono::seconds(kReferenceUnixSeconds) + sinceReference);
}

// Every optional field is present, including isExcluded as false, so each "absent vs present" case
// below differs from it by exactly one field. The id is given in lower case with braces and is
// written upper case without braces.
MountedVolume sample() {
    MountedVolume v;
    v.id = QUuid("{6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b}");
    v.localPath = "/Volumes/Share";
    v.remountURL = Url::parse("smb://alice@nas.local/Share");
    v.displayName = "Share";
    v.isMounted = true;
    v.lastPingedAt = referenceTime(100500ms);
    v.remountCount = 3;
    v.desktopPosition = DesktopPosition{10, -20.5, DesktopPosition::ScreenBounds{0, 25, 1440, 900}};
    v.isExcluded = false;
    return v;
}

// Only the required fields are set. The JSON test below shows that isMounted and remountCount are
// written even when left at their defaults.
MountedVolume minimal() {
    MountedVolume v;
    v.id = QUuid("{00000000-0000-4000-8000-000000000001}");
    v.localPath = "/Volumes/Data";
    v.displayName = "Data";
    return v;
}

// ---- Equality and hashing ----

TEST(MountedVolumeEquality, ComparesFieldsNumericallyAndOptionalsByPresence) {
    // Each case names a pair and whether the two must compare equal.
    struct Case {
        const char* name;
        MountedVolume a;
        MountedVolume b;
        bool equal;
    };
    // Copies sample() and applies one edit to the copy, so each case differs from sample() only
    // where it says.
    auto with = [](auto edit) {
        MountedVolume v = sample();
        edit(v);
        return v;
    };
    const Case cases[] = {
        {"identical", sample(), sample(), true},
        {"0 and -0", with([](auto& v) { v.desktopPosition->x = 0.0; }),
         with([](auto& v) { v.desktopPosition->x = -0.0; }), true},
        {"0 and -0 in bounds", with([](auto& v) { v.desktopPosition->screenBounds->minX = 0.0; }),
         with([](auto& v) { v.desktopPosition->screenBounds->minX = -0.0; }), true},
        {"NaN is not equal to itself", with([](auto& v) { v.desktopPosition->y = kNaN; }),
         with([](auto& v) { v.desktopPosition->y = kNaN; }), false},
        {"excluded absent vs false", with([](auto& v) { v.isExcluded.reset(); }), sample(), false},
        {"bounds absent vs present", with([](auto& v) { v.desktopPosition->screenBounds.reset(); }), sample(),
         false},
        {"position absent vs present", with([](auto& v) { v.desktopPosition.reset(); }), sample(), false},
        {"URL absent vs present", with([](auto& v) { v.remountURL.reset(); }), sample(), false},
        {"other URL", with([](auto& v) { v.remountURL = Url::parse("smb://alice@nas.local/Other"); }),
         sample(), false},
        {"ping one nanosecond later", with([](auto& v) { *v.lastPingedAt += 1ns; }), sample(), false},
        {"other id", with([](auto& v) { v.id = QUuid::createUuid(); }), sample(), false},
        {"other count", with([](auto& v) { v.remountCount = 4; }), sample(), false},
        {"not mounted", with([](auto& v) { v.isMounted = false; }), sample(), false},
    };
    // Both orders are checked so that equality is symmetric. Hashes are compared only for equal
    // pairs, because unequal values are allowed to share a hash.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
        // The 0 and -0 cases matter most here: a hash of the raw bits would differ while == says
        // equal.
        if (c.equal) {
            EXPECT_EQ(hashValue(c.a), hashValue(c.b));
        }
    }
}

TEST(MountedVolumeEquality, HashesAgreeWithEqualityInHashedSets) {
    MountedVolume zero = sample();
    zero.desktopPosition->x = 0.0;
    MountedVolume negativeZero = sample();
    negativeZero.desktopPosition->x = -0.0;
    MountedVolume excludedAbsent = sample();
    excludedAbsent.isExcluded.reset();

    // zero and negativeZero are one element; the flag's absence and sample()'s x of 10 make two more.
    std::unordered_set<MountedVolume> set{zero, negativeZero, excludedAbsent, sample()};
    // If -0.0 hashed differently from 0.0, the set would keep four elements instead of three.
    EXPECT_EQ(set.size(), 3u);
    // Looking up the -0.0 copy must find the element that was inserted with 0.0.
    EXPECT_TRUE(set.contains(negativeZero));
}

// a and b differ only in the sign of each zero, in both the position and the bounds. Both types
// must hash the same whenever they compare equal.
TEST(MountedVolumeEquality, PositionsAndBoundsHashLikeTheirEquality) {
    DesktopPosition a{0.0, -0.0, DesktopPosition::ScreenBounds{-0.0, 0.0, 1, 2}};
    DesktopPosition b{-0.0, 0.0, DesktopPosition::ScreenBounds{0.0, -0.0, 1, 2}};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<DesktopPosition>()(a), std::hash<DesktopPosition>()(b));
    EXPECT_EQ(std::hash<DesktopPosition::ScreenBounds>()(*a.screenBounds),
              std::hash<DesktopPosition::ScreenBounds>()(*b.screenBounds));
    // A missing screenBounds is unequal to any present one, even when x and y match.
    DesktopPosition noBounds{0, 0, std::nullopt};
    EXPECT_NE(a, noBounds);
}

// ---- Status text and key ----

TEST(MountedVolumeStatus, CountsWholeSecondsThenWholeMinutes) {
    // Each case gives the time elapsed since the ping and the text expected at that moment.
    struct Case {
        const char* name;
        std::chrono::nanoseconds sincePing;
        const char* text;
    };
    // The counts are truncated, not rounded: 59.9 s gives 59s and 119.9 s gives 1m. There is no
    // hours form, and a negative elapsed time reads as 0s.
    const Case cases[] = {
        {"right after the ping", 400ms, "Pinged 0s ago"},
        {"59.9 s", 59900ms, "Pinged 59s ago"},
        {"60 s", 60s, "Pinged 1m ago"},
        {"119.9 s", 119900ms, "Pinged 1m ago"},
        {"120 s", 120s, "Pinged 2m ago"},
        {"one hour has no hours form", 1h, "Pinged 60m ago"},
        {"3 h", 3h, "Pinged 180m ago"},
        {"a ping 5 s in the future counts as just now", -5s, "Pinged 0s ago"},
        {"a ping 0.5 s in the future", -500ms, "Pinged 0s ago"},
    };
    // A ping far from the reference point, so that adding a negative sincePing stays well inside
    // the range.
    const runtime::WallTime pinged = referenceTime(800'000'000s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MountedVolume v = minimal();
        v.isMounted = true;
        v.lastPingedAt = pinged;
        // statusText compares the ping against the time passed in, not against the clock.
        EXPECT_EQ(v.statusText(pinged + c.sincePing), c.text);
    }
}

// isMounted is checked before lastPingedAt: a ping time alone does not avoid "Disconnected".
TEST(MountedVolumeStatus, DisconnectedAndWaitingComeFirst) {
    MountedVolume v = minimal();
    v.isMounted = false;
    v.lastPingedAt = referenceTime(0s);
    EXPECT_EQ(v.statusText(referenceTime(10s)), "Disconnected");
    v.isMounted = true;
    v.lastPingedAt.reset();
    // Mounted without any ping gives the waiting text, which ends in an ellipsis character rather
    // than three dots.
    EXPECT_EQ(v.statusText(referenceTime(10s)), "Waiting for first ping\u2026");
}

TEST(MountedVolumeStatus, ExtremeTimesGiveATextWithoutOverflow) {
    MountedVolume v = minimal();
    v.isMounted = true;
    v.lastPingedAt = runtime::WallTime::min();
    // 153722867 is the whole-minute count of 2^63−1 nanoseconds (about 9.22e9 s divided by 60). So
    // the span from min to max is held at that size rather than wrapping.
    EXPECT_EQ(v.statusText(runtime::WallTime::max()), "Pinged 153722867m ago");
    v.lastPingedAt = runtime::WallTime::max();
    // The reversed span is negative and reads as 0s, like a ping in the future.
    EXPECT_EQ(v.statusText(runtime::WallTime::min()), "Pinged 0s ago");
}

TEST(MountedVolumeKey, IsTheRemountURLElseTheLocalPath) {
    // The remount URL's text is used when present, otherwise the local path.
    EXPECT_EQ(sample().volumeKey(), "smb://alice@nas.local/Share");
    EXPECT_EQ(minimal().volumeKey(), "/Volumes/Data");
}

// ---- JSON ----

TEST(MountedVolumeJson, WritesTheCompactFormWithEscapedSlashesAndUpperCaseId) {
    // The exact text fixes key order, the escaping of each / as \/, the absence of spaces, and
    // whole doubles such as 10 and 0 being written without a fraction.
    EXPECT_EQ(encodeJson(sample()),
              R"({"id":"6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B","localPath":"\/Volumes\/Share",)"
              R"("remountURL":"smb:\/\/alice@nas.local\/Share","displayName":"Share","isMounted":true,)"
              R"("lastPingedAt":100.5,"remountCount":3,"desktopPosition":{"x":10,"y":-20.5,)"
              R"("screenBounds":{"minX":0,"minY":25,"width":1440,"height":900}},"isExcluded":false})");
}

// Absent optionals are left out of the text entirely, never written as null.
TEST(MountedVolumeJson, LeavesAbsentOptionalsOut) {
    auto text = encodeJson(minimal());
    ASSERT_TRUE(text);
    auto object = nlohmann::json::parse(*text);
    std::set<std::string> keys;
    for (const auto& item : object.items())
        keys.insert(item.key());
    // These five keys are the ones always written.
    EXPECT_EQ(keys, (std::set<std::string>{"id", "localPath", "displayName", "isMounted", "remountCount"}));
    EXPECT_EQ(text->find("null"), std::string::npos);

    // A position without bounds writes only x and y, and it must still decode back equal.
    MountedVolume noBounds = minimal();
    noBounds.desktopPosition = DesktopPosition{1, 2, std::nullopt};
    auto positionText = encodeJson(noBounds);
    ASSERT_TRUE(positionText);
    EXPECT_NE(positionText->find(R"("desktopPosition":{"x":1,"y":2})"), std::string::npos) << *positionText;
    EXPECT_EQ(decodeMountedVolume(*positionText), noBounds);
}

// Each case pairs a time with its exact text, which is checked in place just before the following
// comma.
TEST(MountedVolumeJson, WritesPointsInTimeAsExactSecondsSinceTheReferenceDate) {
    struct Case {
        runtime::WallTime time;
        const char* text;
    };
    // 819158400.123456789 has more digits than a double keeps, so it shows that seconds and
    // nanoseconds are written exactly. -1s-250ms gives -1.25, with the sign applying to the whole
    // value and no floor split into -2 plus 0.75.
    const Case cases[] = {
        {referenceTime(0s), "0"},
        {referenceTime(819'158'400s + 123'456'789ns), "819158400.123456789"},
        {referenceTime(1s + 500ms), "1.5"},
        {referenceTime(-250ms), "-0.25"},
        {referenceTime(-1s - 250ms), "-1.25"},
        {unixTime(0ns), "-978307200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MountedVolume v = minimal();
        v.lastPingedAt = c.time;
        auto text = encodeJson(v);
        ASSERT_TRUE(text);
        EXPECT_NE(text->find(std::string("\"lastPingedAt\":") + c.text + ","), std::string::npos) << *text;
        EXPECT_EQ(decodeMountedVolume(*text), v);
    }
}

// Each of the six coordinates is tried with NaN, +inf and -inf. Any one of them must make encoding
// fail.
TEST(MountedVolumeJson, ANonFinitePositionOrBoundCannotBeWritten) {
    const double bad[] = {kNaN, kInfinity, -kInfinity};
    for (double value : bad) {
        for (int field = 0; field < 6; ++field) {
            SCOPED_TRACE(field);
            MountedVolume v = sample();
            // The pointer table is rebuilt on each pass because v is a fresh copy each time.
            double* fields[] = {&v.desktopPosition->x,
                                &v.desktopPosition->y,
                                &v.desktopPosition->screenBounds->minX,
                                &v.desktopPosition->screenBounds->minY,
                                &v.desktopPosition->screenBounds->width,
                                &v.desktopPosition->screenBounds->height};
            *fields[field] = value;
            // The failure is reported as an empty result, and the array encoder fails as a whole
            // even though its first element is valid.
            EXPECT_FALSE(encodeJson(v));
            std::vector<MountedVolume> list{minimal(), v};
            EXPECT_FALSE(encodeJsonArray(list));
        }
    }
}

// Each case must decode equal and must re-encode to the identical text, so the written form is
// stable across a round trip.
TEST(MountedVolumeJson, RecordsReadBackEqual) {
    auto with = [](auto edit) {
        MountedVolume v = sample();
        edit(v);
        return v;
    };
    const std::pair<const char*, MountedVolume> cases[] = {
        {"every field", sample()},
        {"only required fields", minimal()},
        {"nanosecond ping time",
         with([](auto& v) { v.lastPingedAt = unixTime(1'765'888'123'987'654'321ns); })},
        {"ping before 2001", with([](auto& v) { v.lastPingedAt = unixTime(123'456'789ns); })},
        {"negative zero and awkward doubles", with([](auto& v) {
             // These values test that doubles are printed precisely enough to read back:
             // subnormals, the negative of the largest double, and 0.1 + 0.2.
             v.desktopPosition = DesktopPosition{
                 -0.0, 0.1 + 0.2,
                 DesktopPosition::ScreenBounds{1e-310, -1.7976931348623157e308, 5e-324, 123456789.123456789}};
         })},
        {"integer limits", with([](auto& v) { v.remountCount = std::numeric_limits<std::int64_t>::min(); })},
        {"integer limits (max)",
         with([](auto& v) { v.remountCount = std::numeric_limits<std::int64_t>::max(); })},
        {"text that needs escapes", with([](auto& v) {
             // Quote, backslash, slash, tab, newline, a control byte, non-ASCII letters and a
             // character outside the Basic Multilingual Plane all need correct escaping or
             // encoding.
             v.displayName = "Zürich \"Team\" \\ back/slash \t\n\x01 𝄞";
             v.localPath = "/Volumes/Zürich \"Team\"";
         })},
        {"excluded", with([](auto& v) { v.isExcluded = true; })},
        {"null UUID", with([](auto& v) { v.id = QUuid(); })},
    };
    for (const auto& [name, volume] : cases) {
        SCOPED_TRACE(name);
        auto text = encodeJson(volume);
        ASSERT_TRUE(text);
        std::string error;
        auto decoded = decodeMountedVolume(*text, &error);
        ASSERT_TRUE(decoded) << error << "\n" << *text;
        EXPECT_EQ(*decoded, volume);
        EXPECT_EQ(encodeJson(*decoded), text);
        // -0.0 == 0.0, so the equality check above cannot see a lost sign; signbit can.
        if (volume.desktopPosition) {
            EXPECT_EQ(std::signbit(decoded->desktopPosition->x), std::signbit(volume.desktopPosition->x));
        }
    }

    // A two-element list must round trip through the array form, and an empty list is written as
    // "[]".
    std::vector<MountedVolume> list{sample(), minimal()};
    auto arrayText = encodeJsonArray(list);
    ASSERT_TRUE(arrayText);
    EXPECT_EQ(decodeMountedVolumes(*arrayText), list);
    EXPECT_EQ(encodeJsonArray(std::vector<MountedVolume>{}), "[]");
}

TEST(MountedVolumeJson, RemountUrlsAndTheirNamesReadBackEqual) {
    // URLs as GIO and the user write them: escapes of bytes that are not UTF-8, text that is.
    const char* texts[] = {
        "smb://nas/Share",
        "smb://alice@nas.local/Media",
        "smb://dom%3Bbob@nas:445/My%20Share",
        "smb://nas/caf%E9",
        "smb://caf%E9@nas/x",
        "smb://ali%C3%A9e@nas/Caf%C3%A9",
        "smb://nas/%ED%A0%80",
        "smb://nas/Z\xc3\xbcrich",
        "smb://nas/\xef\xbf\xbf",
        "smb://nas/a\xc2\x85"
        "b",
        "smb://[fe80::1%25eth0]/Share",
    };
    // Each URL must be parsed, stored, and read back so that absoluteString is the original text
    // byte for byte. The same holds for account(), and for displayName when it is taken from
    // lastPathComponent.
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        auto url = Url::parse(text);
        ASSERT_TRUE(url);
        MountedVolume volume = minimal();
        volume.remountURL = url;
        volume.displayName = url->lastPathComponent();
        auto json = encodeJson(volume);
        ASSERT_TRUE(json);
        std::string error;
        auto decoded = decodeMountedVolume(*json, &error);
        ASSERT_TRUE(decoded) << error;
        EXPECT_EQ(*decoded, volume);
        EXPECT_EQ(decoded->remountURL->absoluteString(), text);
        EXPECT_EQ(decoded->remountURL->account(), url->account());
    }
}

// An invalid byte does not make encoding fail. It is written as the replacement character, whose
// UTF-8 bytes are what decoding returns.
TEST(MountedVolumeJson, InvalidUtf8IsWrittenAsReplacementCharacters) {
    MountedVolume v = minimal();
    v.displayName = "bad\xff name";
    auto text = encodeJson(v);
    ASSERT_TRUE(text);
    auto decoded = decodeMountedVolume(*text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->displayName, "bad\xEF\xBF\xBD name");
}

// isMounted true and remountCount 2 differ from minimal()'s defaults, so a case can tell whether
// these fields were read.
const std::string kMinimalBody =
    R"("localPath":"/Volumes/Data","displayName":"Data","isMounted":true,"remountCount":2)";
const std::string kId = R"("id":"00000000-0000-4000-8000-000000000001")";

// extra is appended after the required keys, so it must begin with a comma; document("") is the
// smallest valid record.
std::string document(const std::string& extra) {
    return "{" + kId + "," + kMinimalBody + extra + "}";
}

// Each case pairs an input with a check run on the decoded volume.
TEST(MountedVolumeJson, AcceptedDocuments) {
    struct Case {
        const char* name;
        std::string json;
        std::function<void(const MountedVolume&)> check;
    };
    const Case cases[] = {
        {"unescaped slashes and unknown keys", document(R"(,"colour":"blue","nested":{"a":[1,2.5]})"),
         [](const MountedVolume& v) {
             // Unknown keys, including nested ones, are ignored, and unescaped slashes read the
             // same as escaped ones.
             EXPECT_EQ(v, [] {
                 auto m = minimal();
                 m.isMounted = true;
                 m.remountCount = 2;
                 return m;
             }());
         }},
        {"null optionals read as absent",
         document(R"(,"remountURL":null,"lastPingedAt":null,"desktopPosition":null,"isExcluded":null)"),
         [](const MountedVolume& v) {
             EXPECT_FALSE(v.remountURL);
             EXPECT_FALSE(v.lastPingedAt);
             EXPECT_FALSE(v.desktopPosition);
             EXPECT_FALSE(v.isExcluded);
         }},
        {"bounds null", document(R"(,"desktopPosition":{"x":1,"y":2,"screenBounds":null})"),
         [](const MountedVolume& v) {
             EXPECT_EQ(v.desktopPosition, (DesktopPosition{1, 2, std::nullopt}));
         }},
        {"excluded false is present", document(R"(,"isExcluded":false)"),
         [](const MountedVolume& v) { EXPECT_EQ(v.isExcluded, std::optional<bool>(false)); }},
        {"lower-case id", R"({"id":"6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b",)" + kMinimalBody + "}",
         [](const MountedVolume& v) { EXPECT_EQ(v.id, QUuid("{6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B}")); }},
        {"ping time as an integer", document(R"(,"lastPingedAt":0)"),
         [](const MountedVolume& v) { EXPECT_EQ(v.lastPingedAt, referenceTime(0s)); }},
        {"ping time with an exponent", document(R"(,"lastPingedAt":8.191584001e8)"),
         [](const MountedVolume& v) { EXPECT_EQ(v.lastPingedAt, referenceTime(819'158'400'100ms)); }},
        {"ping time beyond nanoseconds rounds to the nearest", document(R"(,"lastPingedAt":1.0000000015)"),
         [](const MountedVolume& v) { EXPECT_EQ(v.lastPingedAt, referenceTime(1'000'000'002ns)); }},
        {"ping time far in the future is held at the end of the range", document(R"(,"lastPingedAt":1e300)"),
         [](const MountedVolume& v) { EXPECT_EQ(v.lastPingedAt, runtime::WallTime::max()); }},
        {"a whole count written with a fraction", document(R"(,"remountCount":7.0)"),
         [](const MountedVolume& v) { EXPECT_EQ(v.remountCount, 7); }},
        {"a count with an exponent", document(R"(,"remountCount":1e2)"),
         [](const MountedVolume& v) { EXPECT_EQ(v.remountCount, 100); }},
        {"the smallest count", document(R"(,"remountCount":-9223372036854775808)"),
         [](const MountedVolume& v) { EXPECT_EQ(v.remountCount, std::numeric_limits<std::int64_t>::min()); }},
        {"integer coordinates beyond 64 bits",
         document(R"(,"desktopPosition":{"x":18446744073709551616,"y":-1e-400})"),
         [](const MountedVolume& v) {
             EXPECT_EQ(v.desktopPosition->x, 18446744073709551616.0);
             EXPECT_EQ(v.desktopPosition->y, 0.0);
         }},
        {"a repeated key: the last counts", document(R"(,"isExcluded":true,"isExcluded":false)"),
         [](const MountedVolume& v) { EXPECT_EQ(v.isExcluded, std::optional<bool>(false)); }},
    };
    // A failed decode prints its error, so a case that should pass shows the reason it did not.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto v = decodeMountedVolume(c.json, &error);
        ASSERT_TRUE(v) << error;
        c.check(*v);
    }
}

TEST(MountedVolumeJson, RejectedDocuments) {
    const std::string id = kId;
    const std::pair<const char*, std::string> cases[] = {
        {"not JSON", "{"},
        {"trailing text", document("") + "x"},
        {"an array", "[" + document("") + "]"},
        {"no id", "{" + kMinimalBody + "}"},
        {"id null", R"({"id":null,)" + kMinimalBody + "}"},
        {"id not a UUID", R"({"id":"not-a-uuid",)" + kMinimalBody + "}"},
        {"id in braces", R"({"id":"{00000000-0000-4000-8000-000000000001}",)" + kMinimalBody + "}"},
        {"id a number", R"({"id":1,)" + kMinimalBody + "}"},
        {"no localPath", "{" + id + R"(,"displayName":"D","isMounted":true,"remountCount":0})"},
        {"no displayName", "{" + id + R"(,"localPath":"/V","isMounted":true,"remountCount":0})"},
        {"no isMounted", "{" + id + R"(,"localPath":"/V","displayName":"D","remountCount":0})"},
        {"no remountCount", "{" + id + R"(,"localPath":"/V","displayName":"D","isMounted":true})"},
        {"remountCount null",
         "{" + id + R"(,"localPath":"/V","displayName":"D","isMounted":true,"remountCount":null})"},
        {"isMounted a number",
         "{" + id + R"(,"localPath":"/V","displayName":"D","isMounted":1,"remountCount":0})"},
        {"localPath a number",
         "{" + id + R"(,"localPath":5,"displayName":"D","isMounted":true,"remountCount":0})"},
        {"fractional remountCount", document(R"(,"remountCount":2.5)")},
        {"remountCount a string", document(R"(,"remountCount":"2")")},
        {"remountCount beyond 64 bits", document(R"(,"remountCount":9223372036854775808)")},
        {"remountCount far beyond 64 bits", document(R"(,"remountCount":1e30)")},
        {"empty remountURL", document(R"(,"remountURL":"")")},
        {"remountURL a number", document(R"(,"remountURL":42)")},
        {"lastPingedAt a string", document(R"(,"lastPingedAt":"yesterday")")},
        {"isExcluded a string", document(R"(,"isExcluded":"yes")")},
        {"position without y", document(R"(,"desktopPosition":{"x":1})")},
        {"position x null", document(R"(,"desktopPosition":{"x":null,"y":1})")},
        {"position x a string", document(R"(,"desktopPosition":{"x":"1","y":1})")},
        {"position x beyond doubles", document(R"(,"desktopPosition":{"x":1e400,"y":1})")},
        {"position an array", document(R"(,"desktopPosition":[1,2])")},
        {"bounds without height",
         document(R"(,"desktopPosition":{"x":1,"y":2,"screenBounds":{"minX":0,"minY":0,"width":1}})")},
        {"bounds a number", document(R"(,"desktopPosition":{"x":1,"y":2,"screenBounds":3})")},
        {"invalid UTF-8",
         "{" + id + ",\"localPath\":\"/V\xff\",\"displayName\":\"D\",\"isMounted\":true,\"remountCount\":0}"},
        // The C calls that take a path or an address would act on the part before the NUL.
        {"localPath with a NUL",
         "{" + id +
             R"(,"localPath":"/Volumes/Share\u0000/..","displayName":"D","isMounted":true,)"
             R"("remountCount":0})"},
        {"remountURL with a NUL", document(R"(,"remountURL":"smb://nas.local/Share\u0000x")")},
        // A reader that stops at the first NUL would take the part before it for the whole document.
        {"a NUL after the document", document("") + '\0'},
        {"text after a NUL", document("") + '\0' + "garbage"},
        {"a NUL before the document", '\0' + document("")},
    };
    // The input is printed on failure so that the offending document is visible.
    for (const auto& [name, json] : cases) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(decodeMountedVolume(json, &error)) << json;
        EXPECT_FALSE(error.empty());
    }
}

// The second record's count of 0.5 is not whole. The error names it as record 1, counting from
// zero.
TEST(MountedVolumeJson, OneBadRecordFailsTheWholeArray) {
    std::string error;
    EXPECT_FALSE(
        decodeMountedVolumes("[" + document("") + "," + document(R"(,"remountCount":0.5)") + "]", &error));
    EXPECT_NE(error.find("record 1"), std::string::npos) << error;
    // A single object, an empty text, and text after a NUL are each rejected where an array is
    // expected; "[]" is the only empty success.
    EXPECT_FALSE(decodeMountedVolumes(document(""), &error));
    EXPECT_FALSE(decodeMountedVolumes("", &error));
    EXPECT_FALSE(decodeMountedVolumes("[" + document("") + "]" + '\0' + "]", &error));
    auto empty = decodeMountedVolumes("[]");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// Qt sets the process's locale from the environment; JSON numbers are read the same in every one.
TEST(MountedVolumeJson, NumbersReadTheSameInEveryLocale) {
    // Switches to a locale whose decimal mark is a comma, and the test is skipped where no such
    // locale is installed.
    corvane::test::ScopedCommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << corvane::test::ScopedCommaLocale::kMissing;
    // Under a comma locale, a reader that follows the locale would misread 1.5; it must still give
    // 1500 ms and 2.5.
    auto v = decodeMountedVolume(document(R"(,"lastPingedAt":1.5,"desktopPosition":{"x":2.5,"y":-1e1})"));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->lastPingedAt, referenceTime(1500ms));
    EXPECT_EQ(v->desktopPosition, (DesktopPosition{2.5, -10, std::nullopt}));
}

// Both a string that is not a UUID and a bare token that is not JSON must produce errors that
// leave out the offending text.
TEST(MountedVolumeJson, ErrorsNameKeysButNeverValues) {
    std::string error;
    EXPECT_FALSE(decodeMountedVolume(R"({"id":"secret-text",)" + kMinimalBody + "}", &error));
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    EXPECT_FALSE(decodeMountedVolume(R"({"id":secret})", &error));
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
}

} // namespace
