#include "model/MountedVolume.h"
#include "platform/linux/gio/GvfsVolumes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace corvane;
using corvane::platform::GvfsVolumes;

namespace {

TEST(GvfsShareName, IsTheFirstComponentOfThePathUnescapedAndAlwaysUtf8) {
    const std::string r = "\xef\xbf\xbd"; // U+FFFD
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
    for (const auto& [uri, name] : cases) {
        SCOPED_TRACE(uri);
        EXPECT_EQ(GvfsVolumes::shareNameOf(uri), name);

        // The name becomes the stored record's display name, which reads back the same.
        MountedVolume volume;
        volume.localPath = "/run/user/1000/gvfs/smb-share:server=nas,share=x";
        volume.displayName = GvfsVolumes::shareNameOf(uri);
        auto json = encodeJson(volume);
        ASSERT_TRUE(json);
        EXPECT_EQ(decodeMountedVolume(*json), volume);
    }
}

} // namespace
