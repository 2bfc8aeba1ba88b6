#include "platform/Url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using corvane::Url;

namespace {

struct AuthorityCase {
    const char* text;
    std::string host;
    std::optional<std::string> user;
    std::optional<std::string> account;
};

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

} // namespace
