/*
 * Tests Url parsing and construction. Host and user come only from the authority after "//", and
 * mountsAsGuest decides guest access from the user part. fileURL percent-escapes a path so that it
 * parses back to the same path. parse refuses raw bytes that are not UTF-8 but keeps the same
 * bytes when they are percent-escaped.
 */
#include "platform/Url.h"
#include "base/Utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

using corvane::Url;

namespace {

// user keeps percent-escapes as written, while account holds the decoded form: "dom%3Bbob" gives
// the account "dom;bob".
struct AuthorityCase {
    const char* text;
    std::string host;
    std::optional<std::string> user;
    std::optional<std::string> account;
};

// The host excludes any user, password and port, and keeps the brackets of an IPv6 literal. A URL
// without "//", or with "//" only inside its path, query or fragment, has an empty host and no
// user.
TEST(Url, HostAndUserComeFromTheAuthorityOnly) {
    const AuthorityCase cases[] = {
        {"smb://nas/Share", "nas", std::nullopt, std::nullopt},
        {"smb://bob@NAS.local/Share", "NAS.local", "bob", "bob"},
        {"smb://bob:pw@nas:445/Share", "nas", "bob", "bob"},
        {"smb://dom%3Bbob@nas/Share", "nas", "dom%3Bbob", "dom;bob"},
        {"smb://[fe80::1]:445/Share", "[fe80::1]", std::nullopt, std::nullopt},
        {"smb://nas", "nas", std::nullopt, std::nullopt},
        // A second URL inside the path, query or fragment names no server.
        {"smb:share?next=smb://bob@other/x", "", std::nullopt, std::nullopt},
        {"smb:/share/smb://bob@other/x", "", std::nullopt, std::nullopt},
        {"smb://nas/x?next=smb://bob@other/y", "nas", std::nullopt, std::nullopt},
        {"smb://nas?next=bob@other", "nas", std::nullopt, std::nullopt},
        {"smb://nas#bob@other", "nas", std::nullopt, std::nullopt},
        {"mailto:bob@example.com", "", std::nullopt, std::nullopt},
        {"file:///Volumes/Share", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = Url::parse(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->user(), c.user);
        EXPECT_EQ(url->account(), c.account);
    }
}

// Guest access ignores case, any password and a domain before ";", and it decodes escapes first.
// So "gu%65st" and "WORKGROUP%3BGuest" count as guest, and an empty user counts as no user. A name
// that only contains "guest", or a domain named guest before another user, does not count.
TEST(Url, AShareMountsAsAGuestWithoutAUserOrAsTheGuestAccount) {
    const std::pair<const char*, bool> cases[] = {
        {"smb://nas/pub", true},
        {"smb://@nas/pub", true},
        {"smb://guest@nas/pub", true},
        {"smb://Guest@nas/pub", true},
        {"smb://GUEST:@nas:445/pub", true},
        {"smb://WORKGROUP;guest@nas/pub", true},
        {"smb://WORKGROUP%3BGuest@nas/pub", true},
        {"smb://WORKGROUP;@nas/pub", true},
        {"smb://gu%65st@nas/pub", true},
        {"smb://alice@nas/share", false},
        {"smb://WORKGROUP;alice@nas/share", false},
        {"smb://guest;alice@nas/share", false},
        {"smb://guests@nas/share", false},
        {"smb://guest2@nas/share", false},
        {"smb://xguest@nas/share", false},
    };
    for (const auto& [text, guest] : cases) {
        SCOPED_TRACE(text);
        auto url = Url::parse(text);
        ASSERT_TRUE(url);
        EXPECT_EQ(corvane::mountsAsGuest(*url), guest);
    }
}

struct FileCase {
    const char* path;
    bool isDirectory;
    const char* text;
};

TEST(Url, AFileUrlKeepsTheWholePathAsItsPath) {
    const FileCase cases[] = {
        {"/", true, "file:///"},
        {"/Volumes/Share", true, "file:///Volumes/Share/"},
        {"/Volumes/Share", false, "file:///Volumes/Share"},
        {"/Volumes/My Share/100%#?", false, "file:///Volumes/My%20Share/100%25%23%3F"},
        {"/Volumes/Zürich", true, "file:///Volumes/Z%C3%BCrich/"},
        {"//server/share", true, "file:////server/share/"},
        {"//server/share", false, "file:////server/share"},
        {"///x", false, "file://///x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Url url = Url::fileURL(c.path, c.isDirectory);
        EXPECT_EQ(url.absoluteString(), c.text);
        auto reparsed = Url::parse(url.absoluteString());
        ASSERT_TRUE(reparsed);
        EXPECT_EQ(reparsed->scheme(), "file");
        EXPECT_EQ(reparsed->host(), "");
        EXPECT_EQ(reparsed->path(), c.path);
    }
}

// The escaped forms come back unchanged, with upper-case hex.
TEST(Url, TextThatIsNotUtf8IsRefusedAndTheSameBytesEscapedAreKept) {
    // Each raw text next to the same URL as GIO writes it, its bytes percent-escaped.
    const std::pair<const char*, const char*> cases[] = {
        {"smb://nas/caf\xe9", "smb://nas/caf%E9"},
        {"smb://caf\xe9@nas/Share", "smb://caf%E9@nas/Share"},
        {"smb://ali\xe3"
         "e@nas.local/Media",
         "smb://ali%E3e@nas.local/Media"},
        {"smb://nas/\x90\x9d"
         "x",
         "smb://nas/%90%9Dx"},
        {"smb://nas/\xc0\xaf", "smb://nas/%C0%AF"},        // overlong
        {"smb://nas/\xed\xa0\x80", "smb://nas/%ED%A0%80"}, // a surrogate
    };
    for (const auto& [raw, escaped] : cases) {
        SCOPED_TRACE(escaped);
        EXPECT_FALSE(Url::parse(raw));
        auto url = Url::parse(escaped);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), escaped);
        // What is shown and looked up from it is UTF-8 as well.
        EXPECT_TRUE(corvane::isValidUtf8(url->lastPathComponent()));
        EXPECT_TRUE(corvane::isValidUtf8(url->account().value_or("")));
    }
}

} // namespace
