/*
 * Tests the in-memory user defaults and the C library's numeric locale. Typed reads convert
 * whatever is stored: a leading number in a string, words for booleans, zero for data and arrays.
 * Missing keys read as zero, false or nothing. Numeric strings read with a point in any locale,
 * and ClassicNumbers switches the C library's numbers only while it lives. A write whose key or
 * string is not valid UTF-8, or holds a NUL, is refused with one error log line, and the stored
 * values stay as they were.
 */
#include "platform/ClassicNumbers.h"
#include "platform/sim/CaptureLog.h"
#include "platform/sim/InMemoryUserDefaults.h"
#include "support/CommaLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace corvane::platform;

namespace {

// Each case holds one stored value and the boolean, real and integer readings expected from it.
struct Reading {
    const char* name;
    DefaultsValue stored;
    bool asBool;
    double asDouble;
    std::int64_t asInteger;
};

// " 42.5s" reads as 42.5 and 42: leading space is skipped and trailing text is ignored. The
// integer reading drops the fraction toward zero, so -5.5 gives -5. "YES" and "true" are true as
// booleans but read 0 as numbers, and "0x10" and "inf" are not numbers at all.
TEST(UserDefaultsReadings, ReadWhateverIsStoredAsFoundationDoes) {
    const Reading cases[] = {
        {"true", true, true, 1, 1},
        {"false", false, false, 0, 0},
        {"integer", std::int64_t{30}, true, 30, 30},
        {"zero", std::int64_t{0}, false, 0, 0},
        {"negative real", -5.5, true, -5.5, -5},
        {"string YES", std::string("YES"), true, 0, 0},
        {"string true", std::string("true"), true, 0, 0},
        {"string no", std::string("no"), false, 0, 0},
        {"numeric string", std::string(" 42.5s"), true, 42.5, 42},
        {"signed zeros then digit", std::string("-003"), true, -3, -3},
        {"hexadecimal is not a number", std::string("0x10"), false, 0, 0},
        {"word", std::string("inf"), false, 0, 0},
        {"data", Data{1, 2}, false, 0, 0},
        {"array", StringArray{"a"}, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryUserDefaults defaults;
        defaults.set("k", c.stored);
        EXPECT_EQ(defaults.boolForKey("k"), c.asBool);
        EXPECT_DOUBLE_EQ(defaults.doubleForKey("k"), c.asDouble);
        EXPECT_EQ(defaults.integerForKey("k"), c.asInteger);
    }
}

TEST(UserDefaultsReadings, MissingValuesReadAsZeroFalseOrNothing) {
    InMemoryUserDefaults defaults;
    EXPECT_FALSE(defaults.boolForKey("missing"));
    EXPECT_EQ(defaults.doubleForKey("missing"), 0);
    EXPECT_EQ(defaults.integerForKey("missing"), 0);
    EXPECT_FALSE(defaults.stringForKey("missing"));
    EXPECT_FALSE(defaults.dataForKey("missing"));
    EXPECT_FALSE(defaults.stringArrayForKey("missing"));
}

// stringForKey turns the integer 7 into "7" but refuses data. dataForKey and stringArrayForKey
// return only their own kind. After removeObject the key holds nothing.
TEST(UserDefaultsReadings, TypedReadsOnlyAcceptTheirKinds) {
    InMemoryUserDefaults defaults;
    defaults.set("s", std::string("x"));
    defaults.set("n", std::int64_t{7});
    defaults.set("d", Data{9});
    defaults.set("a", StringArray{"p", "q"});
    EXPECT_EQ(defaults.stringForKey("n"), "7");
    EXPECT_FALSE(defaults.stringForKey("d"));
    EXPECT_FALSE(defaults.dataForKey("s"));
    EXPECT_EQ(defaults.dataForKey("d"), Data{9});
    EXPECT_FALSE(defaults.stringArrayForKey("s"));
    EXPECT_EQ(defaults.stringArrayForKey("a"), (StringArray{"p", "q"}));
    defaults.removeObject("a");
    EXPECT_FALSE(defaults.object("a"));
}

// Qt sets the process's locale from the environment; stored numbers are read with a point regardless.
TEST(UserDefaultsReadings, NumericStringsReadTheSameInEveryLocale) {
    // This switches the process to a locale with a decimal comma for the scope of the test, and
    // skips the test when the system has no such locale. The stored string must still read as
    // 42.5, not 42.
    corvane::test::ScopedCommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << corvane::test::ScopedCommaLocale::kMissing;
    InMemoryUserDefaults defaults;
    defaults.set("k", std::string(" 42.5s"));
    EXPECT_EQ(defaults.doubleForKey("k"), 42.5);
}

// While a ClassicNumbers object lives, strtod and snprintf use a point. Once it is destroyed, the
// comma locale is back, so "30,5" reads as 30.5.
TEST(ClassicNumbers, TheCLibraryReadsAPointInsideAndTheUsersLocaleComesBackAfter) {
    corvane::test::ScopedCommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << corvane::test::ScopedCommaLocale::kMissing;
    ASSERT_EQ(std::strtod("30.5", nullptr), 30); // what the C library does under a decimal comma
    {
        corvane::platform::ClassicNumbers classicNumbers;
        EXPECT_EQ(std::strtod("30.5", nullptr), 30.5);
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 2.5);
        EXPECT_STREQ(text, "2.5");
    }
    EXPECT_EQ(std::strtod("30,5", nullptr), 30.5);
}

// Keys and strings that a property list cannot hold exactly: each would come back cut or changed.
struct Unstorable {
    const char* name;
    std::string key;
    DefaultsValue value;
    const char* reason;
};

// Strings with a NUL pass an explicit length, such as 12 for "/Volumes/a\0b". Without it, the
// constructor would stop at the NUL. Array entries in the reasons are counted from 1, so the
// second entry is "string 2".
const Unstorable kUnstorable[] = {
    {"Latin-1 string", "k", std::string("/mnt/caf\xe9"), "the string is not UTF-8"},
    {"string starting with continuation bytes", "k",
     std::string("\x80\xbf"
                 "abc"),
     "the string is not UTF-8"},
    {"string cut short", "k", std::string("Z\xc3"), "the string is not UTF-8"},
    {"overlong slash", "k", std::string("/a\xc0\xaf"), "the string is not UTF-8"},
    {"encoded surrogate", "k", std::string("\xed\xa0\x80"), "the string is not UTF-8"},
    {"string with a NUL", "k", std::string("/Volumes/a\0b", 12), "the string holds a NUL character"},
    {"array entry not UTF-8", "k", StringArray{"smb://nas/A", "/mnt/caf\xe9"},
     "string 2 of the array is not UTF-8"},
    {"array entry with a NUL", "k", StringArray{std::string("a\0", 2)},
     "string 1 of the array holds a NUL character"},
    {"key starting with continuation bytes", "\x80\x81k", true, "the key is not UTF-8"},
    {"key with a NUL", std::string("k\0x", 3), true, "the key holds a NUL character"},
};

// Each case first stores "before" under "k", so a refused write can be seen not to touch it.
// Exactly one error line in the "UserDefaults" category must name the reason.
TEST(UserDefaultsWrites, AValueThatCannotBeKeptExactlyIsRefusedAndLogged) {
    for (const auto& c : kUnstorable) {
        SCOPED_TRACE(c.name);
        corvane::log::ScopedCapture capture;
        InMemoryUserDefaults defaults;
        ASSERT_TRUE(defaults.set("k", std::string("before")));

        EXPECT_EQ(UserDefaults::unstorableReason(c.key, c.value), c.reason);
        EXPECT_FALSE(defaults.set(c.key, c.value));
        // Neither the value under the key nor one under the key cut at its NUL has changed.
        EXPECT_EQ(defaults.object("k"), DefaultsValue(std::string("before")));
        // For keys other than "k", the full key must stay absent as well.
        if (c.key != "k") {
            EXPECT_FALSE(defaults.object(c.key));
        }
        ASSERT_EQ(capture->lines().size(), 1u);
        const auto line = capture->lines()[0];
        EXPECT_EQ(line.level, corvane::log::Level::error);
        EXPECT_EQ(line.category, "UserDefaults");
        EXPECT_NE(line.text.find(c.reason), std::string::npos) << line.text;
    }
}

// These cases are stored and read back equal. They include the highest code point, an empty
// string, an empty key and a key that is not ASCII.
TEST(UserDefaultsWrites, EveryValueThatCanBeKeptExactlyIsStored) {
    const std::pair<std::string, DefaultsValue> cases[] = {
        {"k", std::string("Zürich \xef\xbb\xbf \xf4\x8f\xbf\xbf 𝄞")},
        {"k", std::string()},
        {"k", StringArray{"", "é"}},
        {"k", Data{0, 0x80, 0xff}}, // data is bytes, not text
        {"clé ✓", true},
        {"", std::int64_t{1}},
    };
    // The capture spans all cases, so a log line from any write fails the final check.
    corvane::log::ScopedCapture capture;
    for (const auto& [key, value] : cases) {
        InMemoryUserDefaults defaults;
        EXPECT_FALSE(UserDefaults::unstorableReason(key, value));
        EXPECT_TRUE(defaults.set(key, value));
        EXPECT_EQ(defaults.object(key), value);
    }
    EXPECT_TRUE(capture->lines().empty());
}

} // namespace
