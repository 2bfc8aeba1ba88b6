/*
 * Tests two lookups from the GVfs support code against tables of cases. `shareNameOf` takes the
 * share name out of an smb URI. `trackedShare` picks the tracked mount whose keys match a URI.
 * Each share name is also stored as a `MountedVolume` display name and sent through `encodeJson`
 * and `decodeMountedVolume`, to show that the name survives being stored.
 */
#include "platform/linux/gio/GioSupport.h"

#include "model/MountedVolume.h"
#include "platform/linux/gio/GvfsVolumes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace corvane;
using corvane::platform::GvfsVolumes;

namespace {

TEST(GvfsShareName, IsTheFirstComponentOfThePathUnescapedAndAlwaysUtf8) {
    const std::string r = "\xef\xbf\xbd"; // U+FFFD
    // Percent escapes are decoded. Decoded bytes that do not form UTF-8 become U+FFFD, one per bad
    // byte, so "%ED%A0%80" gives three replacement characters and "%E9%E9/x" gives two. The name
    // stops at the next slash, and a URI with no share, or no URI at all, gives an empty name.
    const std::pair<const char*, std::string> cases[] = {
        {"smb://nas/Media", "Media"},
        {"smb://alice@nas.local/media/sub/folder", "media"},
        {"smb://nas/My%20Share", "My Share"},
        {"smb://nas/Caf%C3%A9", "Caf\xc3\xa9"},
        // A share whose name is not UTF-8, as GIO writes it.
        {"smb://nas/caf%E9", "caf" + r},
        {"smb://nas/%E9%E9/x", r + r},
        {"smb://nas/%ED%A0%80", r + r + r},
        {"smb://nas", ""},
        {"smb://nas/", ""},
        {"no URI", ""},
    };
    // Every case is checked twice: once as a returned name, and once as a display name read back
    // after encoding.
    for (const auto& [uri, name] : cases) {
        SCOPED_TRACE(uri);
        EXPECT_EQ(GvfsVolumes::shareNameOf(uri), name);

        // The name becomes the stored record's display name, which reads back the same.
        MountedVolume volume;
        volume.localPath = "/run/user/1000/gvfs/smb-share:server=nas,share=x";
        volume.displayName = GvfsVolumes::shareNameOf(uri);
        auto json = encodeJson(volume);
        // `encodeJson` can fail, and that must stop this case before the decoded value is used.
        ASSERT_TRUE(json);
        EXPECT_EQ(decodeMountedVolume(*json), volume);
    }
}

TEST(GvfsTrackedShare, IsTheTrackedMountWhoseKeysTheUrlNames) {
    using platform::gio::TrackedMount;
    // Builds an smb-share mount: it sets the "type" key on the given keys, and every such mount
    // shares the same first two fields.
    auto smb = [](std::string folder, std::map<std::string, std::string> keys) {
        keys["type"] = "smb-share";
        return TrackedMount{":1.7", "/org/gtk/vfs/mount/1", std::move(folder), std::move(keys)};
    };
    // The last entry is an ftp mount whose "host" key has the same value as the media mount's
    // server. No smb URI should match it.
    const std::vector<TrackedMount> tracked = {
        smb("/run/gvfs/pub", {{"server", "127.0.0.1"}, {"share", "pub"}, {"port", "14450"}}),
        smb("/run/gvfs/share",
            {{"server", "127.0.0.1"}, {"share", "share"}, {"port", "14450"}, {"user", "bob"}}),
        smb("/run/gvfs/domain", {{"server", "127.0.0.1"},
                                 {"share", "share"},
                                 {"port", "14450"},
                                 {"user", "bob"},
                                 {"domain", "WORKGROUP"}}),
        smb("/run/gvfs/media", {{"server", "nas.local"}, {"share", "my media"}}),
        smb("/run/gvfs/v6", {{"server", "[fe80::1]"}, {"share", "data"}}),
        TrackedMount{
            ":1.9", "/org/gtk/vfs/mount/1", "/run/gvfs/ftp", {{"type", "ftp"}, {"host", "nas.local"}}},
    };
    // A match needs the server, port, user, domain and share all to agree. The host and the share
    // match without regard to case, as "NAS.local/My%20Media" shows. The domain may be written
    // with ';' or its escape "%3B". A deeper path still maps to its share. Leaving out a port that
    // the mount has, or naming another user or domain, finds nothing.
    const std::pair<const char*, std::string> cases[] = {
        {"smb://127.0.0.1:14450/pub", "/run/gvfs/pub"},
        {"smb://bob@127.0.0.1:14450/share", "/run/gvfs/share"},
        {"smb://WORKGROUP;bob@127.0.0.1:14450/share", "/run/gvfs/domain"},
        {"smb://WORKGROUP%3Bbob@127.0.0.1:14450/share", "/run/gvfs/domain"},
        {"smb://nas.local/my%20media", "/run/gvfs/media"},
        {"smb://NAS.local/My%20Media", "/run/gvfs/media"},
        {"smb://[fe80::1]/data", "/run/gvfs/v6"},
        {"smb://127.0.0.1:14450/pub/sub", "/run/gvfs/pub"},
        // Another port, user, domain or share is another mount.
        {"smb://127.0.0.1/pub", ""},
        {"smb://127.0.0.1:14451/pub", ""},
        {"smb://alice@127.0.0.1:14450/share", ""},
        {"smb://127.0.0.1:14450/share", ""},
        {"smb://OTHER;bob@127.0.0.1:14450/share", ""},
        {"smb://nas.local/other", ""},
        {"ftp://nas.local/", ""},
        {"no URI", ""},
    };
    for (const auto& [uri, folder] : cases) {
        SCOPED_TRACE(uri);
        // `trackedShare` returns a pointer into `tracked`, or null when nothing matches. Null is
        // compared as an empty folder.
        const TrackedMount* found = platform::gio::trackedShare(tracked, uri);
        EXPECT_EQ(found ? found->folder : std::string(), folder);
    }
}

} // namespace
