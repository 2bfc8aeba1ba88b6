/*
 * Checks the two UTF-8 helpers against tables of byte strings. isValidUtf8 must accept only
 * well-formed text. withReplacementCharacters must keep valid sequences, embedded zero bytes and
 * existing replacement characters unchanged, and turn each byte of an ill-formed or cut-off
 * sequence into one U+FFFD. Its output must itself pass the validator.
 */
#include "base/Utf8.h"

#include <gtest/gtest.h>

#include <string>

using corvane::isValidUtf8;
using corvane::withReplacementCharacters;

namespace {

TEST(Utf8, OnlyWellFormedTextIsValid) {
    // Strings built with an explicit length keep their embedded zero byte, which a plain literal
    // would cut off. Overlong forms, surrogates, values past the top of the range and five-byte
    // forms are rejected, as are stray continuation bytes and sequences that end early.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"ascii /Volumes/Share", true},
        {"Zürich", true},
        {"\xe2\x82\xac", true}, // U+20AC
        {"\xef\xbb\xbf"
         "bom",
         true},                     // U+FEFF
        {"\xef\xbf\xbf", true},     // U+FFFF
        {"\xf0\x9d\x84\x9e", true}, // U+1D11E
        {"\xf4\x8f\xbf\xbf", true}, // U+10FFFF
        {std::string("a\0b", 3), true},
        {"\x80", false}, // a continuation byte first
        {"\xbf\xbf"
         "abc",
         false},
        {"caf\xe9", false}, // Latin-1
        {"\xc3", false},    // cut short
        {"\xe2\x82", false},
        {"\xc0\xaf", false}, // overlong "/"
        {"\xc1\xbf", false},
        {"\xe0\x9f\xbf", false},     // overlong
        {"\xf0\x8f\xbf\xbf", false}, // overlong
        {"\xed\xa0\x80", false},     // a surrogate
        {"\xf4\x90\x80\x80", false}, // past U+10FFFF
        {"\xf5\x80\x80\x80", false},
        {"\xf8\x88\x80\x80\x80", false}, // five bytes
        {"\xff", false},
        {"ok\xc3(", false},
    };
    for (const auto& [text, valid] : cases) {
        // Printing the bytes in the trace tells which row of the table failed, since every row
        // runs in the same loop.
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_EQ(isValidUtf8(text), valid);
    }
}

TEST(Utf8, EachByteThatIsNotUtf8BecomesAReplacementCharacter) {
    const std::string r = "\xef\xbf\xbd"; // U+FFFD
    // A two-byte cut-off sequence gives two replacements, not one, and a complete sequence before
    // a cut-off one is kept whole.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Zürich \xf0\x9d\x84\x9e", "Zürich \xf0\x9d\x84\x9e"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {r, r},
        {"caf\xe9", "caf" + r},
        {"\x80\xbf"
         "abc",
         r + r + "abc"},
        {"\xe2\x82", r + r},                      // cut short
        {"\xe2\x82\xac\xe2", "\xe2\x82\xac" + r}, // cut short after a whole one
        {"\xc0\xaf", r + r},                      // overlong "/"
        {"\xed\xa0\x80", r + r + r},              // a surrogate
        {"\xf4\x90\x80\x80", r + r + r + r},
        {"ok\xc3(", "ok" + r + "("},
    };
    for (const auto& [text, mended] : cases) {
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_EQ(withReplacementCharacters(text), mended);
        // Checking the mended text again with the validator shows that replacing never leaves an
        // ill-formed sequence behind.
        EXPECT_TRUE(isValidUtf8(withReplacementCharacters(text)));
    }
}

} // namespace
