#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// libplist 2.2 reads a binary property list by recursing once for every level of nesting (and checks
// each object against every one above it), builds a separate node each time an object is referred to,
// and frees and writes every tree it holds by recursion. So a binary file of a few hundred kilobytes
// can overflow the stack or, through objects that refer to one another many times over, grow into
// billions of nodes; an XML file nested deeply enough reads, then crashes when it is freed. The app's
// preferences nest two levels and Finder's a handful, with a few hundred values at most: these bounds
// are far beyond that and far within what the reader copes with.
inline constexpr std::size_t kPropertyListDepthLimit = 64;
inline constexpr std::size_t kPropertyListValueLimit = 100'000;

// Why `bytes` must not be handed to libplist: values nested more than kPropertyListDepthLimit levels
// deep (the root value is level 1; a container's items and a dictionary's keys are one level below
// it), more than kPropertyListValueLimit values once every reference is followed, a binary object that
// holds itself, a binary layout that cannot be followed, or text with a NUL character in it (a key or
// string of the binary form; anywhere in XML, which cannot hold the character). libplist keeps such text
// cut short at the NUL but with its whole length: it asserts on such a key, aborting the process, and
// reads past the end of such a string. None when the reader may be given it, which
// does not say that it parses. Bytes that start as a binary property list are walked as one (the
// offset table, every reference); anything else as XML, tag by tag, the way libplist's XML reader
// skips comments, character data, processing instructions and the document type.
std::optional<std::string> propertyListHazard(std::string_view bytes);

} // namespace corvane::platform
