#pragma once

#include <string>
#include <string_view>

namespace corvane {

// When a mount folder's name is taken, the system mounts under the name with a numeric suffix: a hyphen
// or one white-space character, then decimal digits, at the very end ("Share-1", "Share 2"). White space
// and digits count in the Unicode sense: a no-break space or Arabic-Indic digits make a suffix as well;
// "Share_2" and "Share-2a" have none.
bool hasNumericSuffix(std::string_view text);

// The path with the numeric suffix at its end removed; unchanged when it has none.
std::string withoutNumericSuffix(std::string_view path);

// The last component of a local path ("" for the root).
std::string folderName(std::string_view path);

} // namespace corvane
