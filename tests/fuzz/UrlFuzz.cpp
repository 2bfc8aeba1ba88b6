// Each input is a URL as a share, a preference or the announcement feed gives it: parsed, each part
// read, and a URL that parses parses again from its own text to itself.

#include "FuzzTarget.h"

#include "platform/Url.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)Url::percentDecoded(text);
    if (auto url = Url::parse(text)) {
        (void)url->scheme();
        (void)url->host();
        (void)url->port();
        (void)url->user();
        (void)url->account();
        (void)url->path();
        (void)url->lastPathComponent();
        auto again = Url::parse(url->absoluteString());
        if (!again || *again != *url)
            fuzz::fail("a URL does not parse to itself from its own text");
    }
    if (text.starts_with('/')) {
        (void)Url::fileURL(text, false);
        (void)Url::fileURL(text, true);
    }
    return 0;
}
