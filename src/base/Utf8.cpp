/*
 * Checks and repairs UTF-8. utf8SequenceLength measures the one well-formed sequence at an offset.
 * The other two functions walk the text by those lengths: isValidUtf8 stops at the first bad byte,
 * and withReplacementCharacters writes U+FFFD for each bad byte and moves on by one.
 */
#include "base/Utf8.h"

namespace corvane {

std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    // Lead bytes 0x80 to 0xc1 and 0xf5 and above give 0: they are continuation bytes or could only
    // begin overlong or out-of-range forms.
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xc2 && lead <= 0xdf ? 2
                         : lead >= 0xe0 && lead <= 0xef ? 3
                         : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                        : 0;
    if (length == 0 || i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xc0) != 0x80)
            return 0;
    // The lead bytes whose full range of second bytes would allow overlong forms, surrogates or code
    // points past U+10FFFF.
    unsigned char second = length > 1 ? byte(i + 1) : 0;
    // For example, E0 80 80 has second byte 0x80 < 0xa0, an overlong form, so it gives 0.
    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) ||
        (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f))
        return 0;
    return length;
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = utf8SequenceLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string withReplacementCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Advancing one byte turns a cut sequence such as E2 82 at the end into two
            // replacement characters.
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

} // namespace corvane
