// Each input is the tracked list as the preferences hold it, and as one record: decoded, and what
// decodes is encoded and decoded again to the same volumes.

#include "FuzzTarget.h"

#include "model/MountedVolume.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (auto volumes = decodeMountedVolumes(json, &error)) {
        if (auto encoded = encodeJsonArray(*volumes)) {
            auto again = decodeMountedVolumes(*encoded, &error);
            if (!again || *again != *volumes)
                fuzz::fail("a list does not decode to itself once encoded");
        }
    }
    if (auto volume = decodeMountedVolume(json, &error)) {
        if (auto encoded = encodeJson(*volume)) {
            auto again = decodeMountedVolume(*encoded, &error);
            if (!again || *again != *volume)
                fuzz::fail("a record does not decode to itself once encoded");
        }
    }
    return 0;
}
