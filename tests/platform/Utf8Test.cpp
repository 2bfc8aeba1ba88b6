/*
 * Tests isValidUtf8 on well-formed text and on each kind of malformed sequence. The malformed
 * kinds are stray continuation bytes, cut-short sequences, overlong forms, surrogates, code points
 * past the maximum and bytes that cannot start a sequence. An embedded NUL counts as valid, given
 * an explicit length.
 */
#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <string>

using corvane::platform::isValidUtf8;

namespace {

TEST(Utf8, OnlyWellFormedTextIsValid) {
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
        // PrintToString escapes the bytes in the trace, so a failing case can be identified.
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_EQ(isValidUtf8(text), valid);
    }
}

} // namespace
