/*
 * Checks propertyListHazard, which inspects binary and XML property list bytes before libplist
 * reads them, against the depth and value limits and against text libplist mishandles. The helpers
 * build trees through libplist, write them in either form, parse bytes back, and measure depth and
 * value count with shape. The check function compares the exact hazard text and, when none is
 * reported, confirms that any tree libplist builds stays within both limits. Cases sit at each
 * limit and one past it, or hide structure where a naive scan would miscount.
 */
#include "platform/PropertyListBounds.h"
#include "support/PropertyLists.h"

#include <plist/plist.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace corvane;
using namespace corvane::platform;
using corvane::test::bigEndianBytes;
using corvane::test::binaryPropertyList;
using corvane::test::doublingBinaryArrays;
using corvane::test::nestedBinaryArrays;
using corvane::test::nestedXmlArrays;

namespace {

// Boundaries follow the exported limits, but the hazard texts below spell out 64 and 100000, so
// changing a limit means updating those strings as well.
constexpr std::size_t kDepth = kPropertyListDepthLimit;
constexpr std::size_t kValues = kPropertyListValueLimit;

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Tree = std::unique_ptr<void, PlistFree>;

// The root starts null, so a Tree that tests false means libplist built nothing; later tests rely
// on this to assert that libplist refuses an input.
Tree parse(const std::string& bytes) {
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    return Tree(root);
}

std::string binary(plist_t root) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    // libplist allocates the output buffer; it is copied into the string before the matching free
    // call releases it.
    plist_to_bin(root, &bytes, &length);
    std::string out(bytes, length);
    plist_to_bin_free(bytes);
    return out;
}

std::string xml(plist_t root) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root, &bytes, &length);
    std::string out(bytes, length);
    plist_to_xml_free(bytes);
    return out;
}

// How many levels the tree libplist built has, and how many values (dictionary keys included), walked
// without recursion.
std::pair<std::size_t, std::size_t> shape(plist_t root) {
    std::size_t deepest = 0;
    std::size_t values = 0;
    // The root is at level 1. For example, an array holding one empty array gives 2 levels and 2
    // values.
    std::vector<std::pair<plist_t, std::size_t>> open{{root, 1}};
    while (!open.empty()) {
        auto [node, level] = open.back();
        open.pop_back();
        ++values;
        deepest = std::max(deepest, level);
        if (plist_get_node_type(node) == PLIST_ARRAY) {
            for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i)
                open.emplace_back(plist_array_get_item(node, i), level + 1);
        } else if (plist_get_node_type(node) == PLIST_DICT) {
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, iter, &key, &value);
                if (!key)
                    break;
                std::free(key);
                // A key counts as a value one level below its dictionary, like its value, so a
                // dictionary holding one key with a boolean gives 2 levels and 3 values.
                ++values; // the key
                deepest = std::max(deepest, level + 1);
                open.emplace_back(value, level + 1);
            }
            // The key copies and the iterator come from libplist and are released here with
            // std::free.
            std::free(iter);
        }
    }
    return {deepest, values};
}

// A dictionary as the app and Finder write them: settings, a list of strings, data, dates, nested
// dictionaries; `strings` entries in the list, the same few texts over and over.
Tree preferences(std::size_t strings) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "pingInterval", plist_new_real(30));
    plist_dict_set_item(root, "autoRemountEnabled", plist_new_bool(1));
    plist_dict_set_item(root, "trackedVolumes", plist_new_data("[]", 2));
    plist_dict_set_item(root, "SULastCheckTime", plist_new_date(700000000, 0));
    plist_t list = plist_new_array();
    for (std::size_t i = 0; i < strings; ++i) {
        // Even indices repeat one text with a non-ASCII letter and odd indices are all distinct,
        // so the list mixes repeated and unique strings.
        std::string text = i % 2 == 0 ? "smb://nas/Zürich" : "smb://nas/Share " + std::to_string(i);
        plist_array_append_item(list, plist_new_string(text.c_str()));
    }
    plist_dict_set_item(root, "declinedVolumeKeys", list);
    plist_t iconView = plist_new_dict();
    plist_dict_set_item(iconView, "arrangeBy", plist_new_string("none"));
    plist_dict_set_item(iconView, "iconSize", plist_new_uint(64));
    plist_t desktop = plist_new_dict();
    plist_dict_set_item(desktop, "IconViewSettings", iconView);
    plist_dict_set_item(root, "DesktopViewSettings", desktop);
    return Tree(root);
}

// `levels` dictionaries, each the value of the key "k" in the one above; the innermost holds a key.
Tree nestedDictionaries(std::size_t levels) {
    plist_t inner = plist_new_dict();
    plist_dict_set_item(inner, "leaf", plist_new_bool(1));
    // With levels 1 only the innermost dictionary exists, and each pass wraps it once more. Its
    // key adds a level, so shape reports levels + 1, which is why kDepth - 1 dictionaries sit
    // exactly at the limit.
    for (std::size_t i = 1; i < levels; ++i) {
        plist_t outer = plist_new_dict();
        plist_dict_set_item(outer, "k", inner);
        inner = outer;
    }
    return Tree(inner);
}

struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string> hazard;
};

// Each accepted input that libplist reads gives a tree within the bounds.
void check(const Case& c) {
    SCOPED_TRACE(c.name);
    auto hazard = propertyListHazard(c.bytes);
    // The whole text must match, so a refusal for the wrong reason fails as well.
    EXPECT_EQ(hazard, c.hazard);
    if (hazard)
        return;
    // An input with no hazard that libplist still rejects passes; only trees libplist actually
    // builds are measured.
    if (auto tree = parse(c.bytes)) {
        auto [levels, values] = shape(tree.get());
        EXPECT_LE(levels, kDepth);
        EXPECT_LE(values, kValues);
    }
}

const std::string kTooDeep = "nested more than 64 levels deep";
const std::string kTooMany = "more than 100000 values";
const std::string kUnfollowable = "a binary object table that cannot be followed";

TEST(PropertyListBounds, WhatLibplistWritesIsReadBothWays) {
    // 600 list entries, half of them one text: references of two bytes, counts written after the marker.
    for (std::size_t strings : {0, 3, 600}) {
        auto tree = preferences(strings);
        // Each tree is written in both forms, and both must be accepted and read back with an
        // unchanged shape.
        for (const auto& bytes : {binary(tree.get()), xml(tree.get())}) {
            // The first eight bytes are enough to tell the binary form from XML in the trace.
            SCOPED_TRACE(bytes.substr(0, 8) + " " + std::to_string(strings));
            EXPECT_EQ(propertyListHazard(bytes), std::nullopt);
            auto parsed = parse(bytes);
            ASSERT_TRUE(parsed);
            EXPECT_EQ(shape(parsed.get()), shape(tree.get()));
        }
    }
}

TEST(PropertyListBounds, NestingIsBoundedInBothForms) {
    // A dictionary's keys are one level below it, as its values are.
    auto dictionaries = [](std::size_t levels, bool asXml) {
        auto tree = nestedDictionaries(levels);
        return asXml ? xml(tree.get()) : binary(tree.get());
    };
    // n open arrays plus an innermost empty <array/> make n + 1 levels, even though the deepest
    // one has no closing tag.
    auto emptyInside = [](std::size_t levels) {
        std::string out = "<plist version=\"1.0\">";
        for (std::size_t i = 0; i < levels; ++i)
            out += "<array>";
        out += "<array/>";
        for (std::size_t i = 0; i < levels; ++i)
            out += "</array>";
        return out + "</plist>";
    };
    auto bare = [](const std::string& withPlist) {
        // 21 is the length of the opening plist tag; stripping it and the closing tag tests depth
        // counting when no plist element is present.
        auto begin = withPlist.find("<plist version=\"1.0\">") + 21;
        return withPlist.substr(begin, withPlist.rfind("</plist>") - begin);
    };
    const Case cases[] = {
        {"binary arrays at the limit", nestedBinaryArrays(kDepth), std::nullopt},
        {"binary arrays one deeper", nestedBinaryArrays(kDepth + 1), kTooDeep},
        {"binary arrays 100 000 deep", nestedBinaryArrays(100'000), kTooDeep},
        {"XML arrays at the limit", nestedXmlArrays(kDepth), std::nullopt},
        {"XML arrays one deeper", nestedXmlArrays(kDepth + 1), kTooDeep},
        {"XML arrays 200 000 deep", nestedXmlArrays(200'000), kTooDeep},
        {"XML arrays at the limit, no <plist>", bare(nestedXmlArrays(kDepth)), std::nullopt},
        {"XML arrays one deeper, no <plist>", bare(nestedXmlArrays(kDepth + 1)), kTooDeep},
        {"binary dictionaries with their keys at the limit", dictionaries(kDepth - 1, false), std::nullopt},
        {"binary dictionaries one deeper", dictionaries(kDepth, false), kTooDeep},
        {"XML dictionaries with their keys at the limit", dictionaries(kDepth - 1, true), std::nullopt},
        {"XML dictionaries one deeper", dictionaries(kDepth, true), kTooDeep},
        {"XML, an empty array one deeper", emptyInside(kDepth), kTooDeep},
    };
    for (const auto& c : cases)
        check(c);
}

TEST(PropertyListBounds, XmlNestingCannotHideWhereTheReaderLooksPast) {
    // Each level with something the reader skips that holds a closing tag, or opens levels the reader
    // never sees.
    auto levels = [](std::size_t count, const std::string& between) {
        std::string out = "<plist version=\"1.0\">";
        for (std::size_t i = 0; i < count; ++i)
            out += "<array>" + between;
        for (std::size_t i = 0; i < count; ++i)
            out += "</array>";
        return out + "</plist>";
    };
    // 200 opening tags, far more than the limit; they are hidden where the reader skips text, so
    // nullopt shows they are not counted.
    std::string opens;
    for (int i = 0; i < 200; ++i)
        opens += "<array>";
    // In the first five cases the arrays really are one level too deep, and fake closing tags
    // would hide that from a scan that counted them. The two unterminated inputs report no hazard;
    // check then measures them only if libplist builds a tree.
    const Case cases[] = {
        {"closing tags in comments", levels(kDepth + 1, "<!-- </array></array> -->"), kTooDeep},
        {"closing tags in character data",
         levels(kDepth + 1, "<string><![CDATA[</array></array>]]></string>"), kTooDeep},
        {"closing tags in a quoted processing instruction", levels(kDepth + 1, "<?x a=\"?></array>\" ?>"),
         kTooDeep},
        {"closing tags in a quoted attribute", levels(kDepth + 1, "<string a=\"></array>\">x</string>"),
         kTooDeep},
        {"closing tags in a document type", levels(kDepth + 1, "<!DOCTYPE x [ <!ENTITY a \"]></array>\"> ]>"),
         kTooDeep},
        {"opening tags in comments", levels(2, " <!--" + opens + "-->"), std::nullopt},
        {"opening tags in character data", levels(2, "<string><![CDATA[" + opens + "]]></string>"),
         std::nullopt},
        {"opening tags in a processing instruction", levels(2, "<?x " + opens + "?>"), std::nullopt},
        {"opening tags in a document type", levels(2, "<!DOCTYPE x [" + opens + "]>"), std::nullopt},
        {"a comment that never ends", "<plist><array><!-- " + opens, std::nullopt},
        {"a tag that never ends", "<plist><array a=\"" + opens, std::nullopt},
    };
    for (const auto& c : cases)
        check(c);
}

TEST(PropertyListBounds, ValuesAreCountedWithEveryReferenceFollowed) {
    // One array holding count values is count + 1 values in all, so kValues - 1 trues sit exactly
    // at the limit.
    auto trues = [](std::size_t count) {
        std::string out = "<plist version=\"1.0\"><array>";
        for (std::size_t i = 0; i < count; ++i)
            out += "<true/>";
        return out + "</array></plist>";
    };
    // 2^16 - 1 and 2^17 - 1 values.
    const Case cases[] = {
        {"references that double 16 times", doublingBinaryArrays(16), std::nullopt},
        {"references that double 17 times", doublingBinaryArrays(17), kTooMany},
        {"references that double 64 times", doublingBinaryArrays(64), kTooMany},
        {"XML values at the limit", trues(kValues - 1), std::nullopt},
        {"XML values one more", trues(kValues), kTooMany},
    };
    // With every reference counted, 16 doublings give 65535 values, under 100000, and 17 give
    // 131071, over it.
    for (const auto& c : cases)
        check(c);
}

TEST(PropertyListBounds, TextWithANulCharacterIsRefusedInBothForms) {
    // libplist keeps such text cut short at the NUL but with its whole length: it asserts on such a key
    // and reads past the end of such a string.
    const std::string nul = "text with a NUL character in it";
    // Built as a one-character string because a NUL inside a C string literal would end it when
    // converted to std::string.
    const std::string zero(1, '\0');
    auto dictionary = [](const std::string& key, const std::string& value) {
        return binaryPropertyList({"\xD1\x01\x02", key, value}, 1);
    };
    auto xmlDictionary = [](const std::string& entry) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entry +
               "</dict></plist>\n";
    };
    // 20 characters, the count written after the marker.
    const std::string longText = "abcdefghij" + zero + "klmnopqrs";
    // Literals are split right after a hex escape so that the following letter is not read as part
    // of that escape.
    const Case cases[] = {
        {"a binary ASCII key", dictionary("\x53k" + zero + "y", "\x09"), nul},
        {"a binary ASCII string",
         dictionary("\x51k", "\x53"
                             "a" +
                                 zero + "b"),
         nul},
        {"a binary ASCII string with its count after the marker",
         dictionary("\x51k", "\x5F\x10\x14" + longText), nul},
        {"a binary ASCII string ending in NUL",
         dictionary("\x51k", "\x52"
                             "a" +
                                 zero),
         nul},
        {"a binary UTF-16 key holding U+0000", dictionary("\x62" + zero + "k" + zero + zero, "\x09"), nul},
        {"a binary UTF-16 string holding U+0000", dictionary("\x51k", "\x61" + zero + zero), nul},
        {"a binary string in a list",
         binaryPropertyList({"\xA2\x01\x02",
                             "\x51"
                             "a",
                             "\x51" + zero},
                            1),
         nul},
        {"a binary UTF-16 string of U+0100 and U+0001",
         dictionary("\x51k", "\x62\x01" + zero + zero + "\x01"), std::nullopt},
        {"binary data with NUL bytes", dictionary("\x51k", "\x43" + zero + zero + zero), std::nullopt},
        {"a binary string that no reference reaches", binaryPropertyList({"\xA0", "\x51" + zero}, 1),
         std::nullopt},
        {"an XML key", xmlDictionary("<key>a" + zero + "b</key><true/>"), nul},
        {"an XML string", xmlDictionary("<key>k</key><string>ab" + zero + "cd</string>"), nul},
        {"XML character data", xmlDictionary("<key>k</key><string><![CDATA[a" + zero + "]]></string>"), nul},
        {"an XML comment", xmlDictionary("<!-- " + zero + " -->"), nul},
        {"after the XML document", xmlDictionary("") + zero, nul},
    };
    // The nullopt cases show that only a NUL character in text reachable from the root is refused;
    // NUL bytes inside UTF-16 units or data are accepted.
    for (const auto& c : cases)
        check(c);
    // Text without one, in both encodings.
    EXPECT_EQ(propertyListHazard(dictionary("\x53key", "\x62" + zero + "a" + zero + "b")), std::nullopt);
}

TEST(PropertyListBounds, ABinaryTableThatCannotBeFollowedIsRefused) {
    // Each is refused by libplist as well: nothing that it reads is lost to the walk.
    const std::string empty = "\xA0";
    // A root array with one-byte references to the empty array; every refused case below is built
    // from it or alongside it.
    const std::string valid = binaryPropertyList({"\xA1\x01", empty}, 1);
    auto withByte = [&](std::size_t at, char byte) {
        std::string out = valid;
        out[at] = byte;
        return out;
    };
    // Offsets here and below count back from the end of valid, so each mutated case changes one
    // byte near its end; each case's name says what that change breaks.
    const std::size_t refSizeAt = valid.size() - 25;
    const Case cases[] = {
        {"an array that holds itself", binaryPropertyList({std::string("\xA1\x00", 2)}, 1),
         "a binary object that holds itself"},
        {"a loop through two arrays", binaryPropertyList({"\xA1\x01", std::string("\xA1\x00", 2)}, 1),
         "a binary object that holds itself"},
        {"a reference past the table", binaryPropertyList({"\xA1\x05", empty}, 1), kUnfollowable},
        {"references past the objects", binaryPropertyList({"\xAF\x10\x7F\x01", empty}, 1), kUnfollowable},
        {"a count that is no integer", binaryPropertyList({"\xAF\x50\x01\x01", empty}, 1), kUnfollowable},
        {"an offset into the table", withByte(valid.size() - 32 - 8 + 3, '\x30'), kUnfollowable},
        {"no objects", withByte(valid.size() - 17, '\0'), kUnfollowable},
        {"the root past the objects", withByte(valid.size() - 9, '\x02'), kUnfollowable},
        {"references of no size", withByte(refSizeAt, '\0'), kUnfollowable},
        {"cut short", valid.substr(0, 30), kUnfollowable},
        {"a table past the end", withByte(valid.size() - 1, '\x7F'), kUnfollowable},
    };
    // Confirms the offset still lands on the reference size valid was built with, so the mutations
    // below change the bytes they mean to.
    ASSERT_EQ(valid[refSizeAt], '\x01');
    // The unmodified list must pass both the hazard check and libplist; otherwise the refusals
    // below would prove nothing.
    ASSERT_EQ(propertyListHazard(valid), std::nullopt);
    ASSERT_TRUE(parse(valid));
    for (const auto& c : cases) {
        check(c);
        // Each refused input must also fail in libplist, so the walk never turns away bytes
        // libplist would have read.
        EXPECT_FALSE(parse(c.bytes)) << c.name;
    }
    // References and offsets of sizes that no writer makes are not followed.
    for (char size : {'\x05', '\x07', '\x09'}) {
        SCOPED_TRACE(static_cast<int>(size));
        EXPECT_EQ(propertyListHazard(withByte(refSizeAt, size)), kUnfollowable);
        EXPECT_EQ(propertyListHazard(withByte(refSizeAt - 1, size)), kUnfollowable);
    }
    // Three-byte references are: libplist writes them.
    auto three = binaryPropertyList({"\xA1" + bigEndianBytes(1, 3), empty}, 3);
    EXPECT_EQ(propertyListHazard(three), std::nullopt);
    EXPECT_TRUE(parse(three));
}

} // namespace
