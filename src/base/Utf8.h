#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at text[i], or 0 when the bytes there
// are not one: a stray continuation byte, a cut or overlong sequence, an encoded surrogate, or a code
// point beyond U+10FFFF.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i);

// Whether the whole text is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// The text with each byte that is not part of a well-formed sequence replaced by U+FFFD; well-formed
// text comes back unchanged.
std::string withReplacementCharacters(std::string_view text);

} // namespace corvane
