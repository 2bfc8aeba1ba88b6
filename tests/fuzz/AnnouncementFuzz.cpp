// Each input is the announcement feed's document: decoded, and a notice that decodes is encoded and
// decoded again to the same notice.

#include "FuzzTarget.h"

#include "announcements/Announcement.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    auto decoding = Announcement::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (decoding.announcement) {
        auto again = Announcement::decode(decoding.announcement->encode());
        if (!again.announcement || *again.announcement != *decoding.announcement)
            fuzz::fail("a notice does not decode to itself once encoded");
    }
    return 0;
}
